// The construction plot check of player station exteriors, its collider
// radius, and the player station asset ids.

#include "station_exterior/construction.h"

#include <glm/gtc/quaternion.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tervanix::station_exterior {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
// 18446744073709551615, twenty digits long; the refused overflow id further down is this value
// plus one.
constexpr uint64_t u64_max = std::numeric_limits<uint64_t>::max();

// Success becomes the text "fits", so one string comparison covers both outcomes and an unexpected
// success is readable in the failure output.
std::string failure(Result<Assembly> const& result)
{
    return result ? std::string("fits") : result.error().one_line();
}

// The array is ordered x, y, z, w, whereas glm's quaternion constructor takes w first. The angle
// is in radians: an eighth turn gives about 0, 0, 0.383, 0.924.
std::array<float, 4> turned_about_z(float angle)
{
    glm::quat const q = glm::angleAxis(angle, glm::vec3 { 0, 0, 1 });
    return { q.x, q.y, q.z, q.w };
}

// The largest |x| or |y| and the largest |z| over every part corner.
std::pair<float, float> reach(Assembly const& assembly)
{
    float across = 0, up = 0;
    for (Part const& part : assembly.parts()) {
        // The corners are enough, since a box is convex and its largest coordinate along an axis
        // is always found at a corner.
        for (glm::vec3 const c : unit_box_corners(part.transform)) {
            across = std::max({ across, std::abs(c.x), std::abs(c.y) });
            up = std::max(up, std::abs(c.z));
        }
    }
    return { across, up };
}

TEST(Footprint, PlotLimits)
{
    char const* const extent_message = "station plot half-extent must be finite and between 50 and 400 metres";
    char const* const height_message = "station plot half-height must be finite and between 20 and 160 metres";
    Document const hub = create_document(ModuleKind::Hub);
    // Includes values just beyond each limit and NaN, which compares false with everything: a
    // check that only asked whether the value is below 50 or above 400 would let it through.
    for (float const extent : { NAN, inf, -inf, -200.0f, 0.0f, 49.99f, 400.01f }) {
        Footprint const plot { extent, 80 };
        ASSERT_FALSE(validate(plot));
        // The plot check on its own and the full document check must give the same message.
        EXPECT_EQ(validate(plot).error().one_line(), extent_message) << extent;
        EXPECT_EQ(failure(validate_document(plot, hub)), extent_message) << extent;
    }
    // The extent is a valid 200 here, so the message can only come from the height.
    for (float const height : { NAN, inf, -80.0f, 0.0f, 19.99f, 160.01f }) {
        Footprint const plot { 200, height };
        EXPECT_EQ(failure(validate_document(plot, hub)), height_message) << height;
    }
    // The half extent is checked first.
    EXPECT_EQ(failure(validate_document(Footprint { 0, 0 }, hub)), extent_message);
    // Both limits are inclusive, at the low end here and at the high end in the next line.
    EXPECT_TRUE((validate(Footprint { 50, 20 })));
    EXPECT_TRUE((validate(Footprint { 400, 160 })));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(Footprint {}, (Footprint { 200, 80 }));
}

TEST(Footprint, EveryBareCoreFitsTheDefaultPlot)
{
    for (ModuleKind const kind : all_module_kinds) {
        auto const assembly = validate_document(Footprint { 200, 80 }, create_document(kind));
        ASSERT_TRUE(assembly) << kind_id(kind) << ": " << failure(assembly);
        // Column 3 is the translation. The core stays at the origin, the point from which the
        // plot's half sizes are measured.
        EXPECT_EQ(glm::vec3(assembly->modules[0].transform[3]), glm::vec3(0.0f));
    }
}

TEST(Footprint, PlotEdgesAreInclusiveToTheLastMillimetre)
{
    Document across = create_document(ModuleKind::Reactor);
    // An eighth turn takes the parts off the axes, so the edge is tested with slanted corners.
    across.core_rotation = turned_about_z(3.14159265f / 4.0f);
    // The first number is the parent's index. The core is module 0 and additions count from 1, so
    // this wing is the module 1 named in the message below.
    across.additions.push_back(Attachment { 0, "port", ModuleKind::Solar, "in", 0 });
    // The limit is measured from the same document that is then checked, so the plot's edge falls
    // exactly on the outermost corner.
    float const extent = reach(*build_anchored(across)).first;
    // A smaller reach would make the plot itself invalid, and the checks below would then see the
    // extent message instead.
    ASSERT_GE(extent, 50.0f);
    EXPECT_TRUE(validate_document(Footprint(extent, 80), across)) << extent;
    // One millimetre less must be refused, so the comparison may not carry a tolerance of that
    // size.
    EXPECT_EQ(failure(validate_document(Footprint { extent - 0.001f, 80 }, across)),
        "module 1 extends outside the station construction plot");

    Document upright = create_document(ModuleKind::Hub);
    upright.additions.push_back(Attachment { 0, "dorsal", ModuleKind::Solar, "in", 1 });
    // Takes the second value of the pair, the reach along z, since the dorsal wing is there to
    // test the height.
    float const height = reach(*build_anchored(upright)).second;
    // As with the extent above, a plot lower than 20 would be refused for its own size before any
    // module is looked at.
    ASSERT_GT(height, 20.0f);
    EXPECT_TRUE(validate_document(Footprint(200, height), upright)) << height;
    EXPECT_EQ(failure(validate_document(Footprint { 200, height - 0.001f }, upright)),
        "module 1 extends outside the station construction plot");
}

TEST(Footprint, StructuralOverlapIsReportedByItsPair)
{
    Document looped = create_document(ModuleKind::Hub);
    // Addition i becomes module i + 1 and hangs from module i, so the hubs form a chain 0, 1, 2,
    // 3, 4 that turns the same way at each step.
    for (uint64_t i = 0; i < 4; ++i)
        looped.additions.push_back(Attachment { i, "port", ModuleKind::Hub, "in", 0 });
    // This connector is module 5. It follows the overlapping hub, yet the pair reported must still
    // be 0 and 4.
    looped.additions.push_back(Attachment { 4, "out", ModuleKind::Connector, "in", 0 });
    // The document by itself is valid, so the failure below comes from the geometry and not from
    // the attachment rules.
    ASSERT_TRUE(validate(looped));
    std::string const message = failure(validate_document(Footprint { 200, 80 }, looped));
    EXPECT_TRUE(message.starts_with("station modules ") && message.ends_with(" overlap structurally")) << message;
    // Four quarter turns bring module 4 back onto the core.
    EXPECT_EQ(message, "station modules 0 and 4 overlap structurally");

    // The counterpart: a branching station whose neighbours meet at their ports. Module 2, the
    // dock, hangs from the habitat and the others from the core, and contact at the ports must not
    // count as an overlap.
    Document clear = create_document(ModuleKind::Hub);
    clear.additions.push_back(Attachment { 0, "out", ModuleKind::Habitat, "in", 0 });
    clear.additions.push_back(Attachment { 1, "out", ModuleKind::Dock, "in", 0 });
    clear.additions.push_back(Attachment { 0, "port", ModuleKind::Connector, "in", 0 });
    clear.additions.push_back(Attachment { 0, "dorsal", ModuleKind::Solar, "in", 0 });
    auto const fits = validate_document(Footprint { 200, 80 }, clear);
    EXPECT_TRUE(fits) << failure(fits);
}

TEST(Footprint, DocumentFailuresPassThrough)
{
    struct Case {
        char const* what;
        Document document;
        char const* message;
    };
    Document rotation = create_document(ModuleKind::Hub);
    // Four zeros have length 0, so no rotation can be recovered from them by normalising.
    rotation.core_rotation = { 0, 0, 0, 0 };
    Document name = create_document(ModuleKind::Hub);
    // The length is fine; the line feed is the control character that gets the name refused.
    name.name = "A\nB";
    Document early = create_document(ModuleKind::Hub);
    // The first addition is module 1, so parent 1 means itself. A parent must have a smaller index
    // than its child.
    early.additions.push_back(Attachment { 1, "out", ModuleKind::Hub, "in", 0 });
    Document many = create_document(ModuleKind::Connector);
    // 64 additions and the core make 65 modules, one over the limit.
    for (uint64_t i = 0; i < 64; ++i)
        many.additions.push_back(Attachment { i, "out", ModuleKind::Connector, "in", 0 });
    Document rings = create_document(ModuleKind::Ring);
    // 21 modules stay well below the module limit, so the part limit has to be the one that trips.
    // Such a chain also runs far outside a 200 metre plot, which shows that document limits are
    // reported before plot limits.
    for (uint64_t i = 0; i < 20; ++i)
        rings.additions.push_back(Attachment { i, "fore", ModuleKind::Ring, "aft", 0 });
    for (Case const& c : {
             Case { "rotation", rotation, "core rotation must be a finite unit quaternion" },
             Case { "name", name, "station name must contain 1 to 96 bytes and no control characters" },
             Case { "parent", early, "module 1 must attach to an earlier parent" },
             Case { "modules", many, "station module limit is 64" },
             Case { "parts", rings, "station part limit is 6000" },
         }) {
        EXPECT_EQ(failure(validate_document(Footprint { 200, 80 }, c.document)), c.message) << c.what;
    }
}

TEST(Footprint, ColliderRadiusReservesEveryCorner)
{
    // The distance to a plot corner, sqrt(200² + 200² + 80²), is about 293.9 and becomes 300. For
    // 50 and 20 it is 73.5 and becomes 80; for 400 and 160 it is 587.9 and becomes 590. Rounding
    // to the nearest ten would give 290 in the first case and leave the corners outside.
    EXPECT_EQ((collider_radius(Footprint { 200, 80 })), 300.0);
    EXPECT_EQ((collider_radius(Footprint { 50, 20 })), 80.0);
    EXPECT_EQ((collider_radius(Footprint { 400, 160 })), 590.0);
    // A height of 0 is not a valid plot, so the radius is computed without checking the limits
    // first.
    EXPECT_EQ((collider_radius(Footprint { 50, 0 })), 80.0);   // 70.7 raised
    EXPECT_EQ((collider_radius(Footprint { 60, 80 })), 120.0); // exactly 116.6 raised
}

TEST(PlayerAssetId, FormsAndParsesBack)
{
    EXPECT_EQ(player_asset_id(1, 0), "stations/player/v1/1/0");
    // Stations start at 1 because 0 is refused as an identity, while revision 0 is allowed.
    for (uint64_t const station : { uint64_t { 1 }, u64_max }) {
        for (uint64_t const revision : { uint64_t { 0 }, uint64_t { 1 }, u64_max }) {
            std::string const id = player_asset_id(station, revision);
            EXPECT_LE(id.size(), MAX_PLAYER_ASSET_ID_BYTES);
            auto const parsed = parse_player_asset_id(id);
            ASSERT_TRUE(parsed) << id << ": " << parsed.error().one_line();
            EXPECT_EQ(*parsed, (PlayerAssetId { station, revision })) << id;
        }
    }
    // The prefix takes 19 bytes, each number up to 20 and the slash between them 1: 19 + 20 + 1 +
    // 20 = 60.
    EXPECT_EQ(player_asset_id(u64_max, u64_max).size(), 60u);
}

TEST(PlayerAssetId, OtherIdsPassThrough)
{
    // Whole path segments are compared: "playerx" starts with "player" but is a different segment,
    // so it is not a player id.
    for (char const* id : { "stations/legacy", "stations/procedural/v1/player/0000000000000000", "stations/playerx/v1/1/1",
             "station/player/v1/1/1", "" }) {
        auto const parsed = parse_player_asset_id(id);
        ASSERT_TRUE(parsed) << id;
        // Two layers: the outer result succeeds, and the empty optional inside it says that the id
        // belongs to some other kind of asset.
        EXPECT_FALSE(parsed->has_value()) << id;
    }
}

TEST(PlayerAssetId, MalformedIdsAreRefused)
{
    struct Case {
        std::string id;
        char const* message;
    };
    // The order of the checks shows in the cases. The id with forty ones is 21 + 40 = 61 bytes,
    // one more than the longest valid id, and is refused for its length before its number is read.
    // The sixty x characters likewise report length and not version.
    for (Case const& c : {
             Case { "stations/player", "unsupported player station asset version" },
             Case { "stations/player/", "unsupported player station asset version" },
             Case { "stations/player/v2/1/1", "unsupported player station asset version" },
             Case { "stations/player/v1", "missing player station asset identity" },
             Case { "stations/player/v1/0/1", "player station identity must be positive" },
             Case { "stations/player/v1/1", "missing player station asset identity" },
             Case { "stations/player/v1/1/1/extra", "malformed player station asset ID" },
             Case { "stations/player/v1/1/1/", "malformed player station asset ID" },
             Case { "stations/player/v1/1/-1", "player station asset identity must contain decimal digits" },
             Case { "stations/player/v1/1/+1", "player station asset identity must contain decimal digits" },
             Case { "stations/player/v1/1/ 1", "player station asset identity must contain decimal digits" },
             Case { "stations/player/v1//1", "player station asset identity must contain decimal digits" },
             Case { "stations/player/v1/01/1", "player station asset identity must be canonical decimal" },
             Case { "stations/player/v1/1/00", "player station asset identity must be canonical decimal" },
             Case { "stations/player/v1/1/18446744073709551616",
                 "player station asset identity exceeds u64: number too large to fit in target type" },
             Case { "stations/player/v1/1/" + std::string(40, '1'), "player station asset ID is too long" },
             Case { "stations/player/" + std::string(60, 'x'), "player station asset ID is too long" },
         }) {
        auto const parsed = parse_player_asset_id(c.id);
        // Fatal, because the next line reads the error, which exists only when parsing failed.
        ASSERT_FALSE(parsed) << c.id;
        EXPECT_EQ(parsed.error().one_line(), c.message) << c.id;
    }
    auto const overflow = parse_player_asset_id("stations/player/v1/1/18446744073709551616");
    ASSERT_FALSE(overflow);
    // The chain holds the message of this parser and, beneath it, the cause from the number
    // conversion. one_line() joins the two with a colon, while message() gives the outer one
    // alone.
    EXPECT_EQ(overflow.error().chain().size(), 2u);
    EXPECT_EQ(overflow.error().message(), "player station asset identity exceeds u64");
}

} // namespace
} // namespace tervanix::station_exterior
