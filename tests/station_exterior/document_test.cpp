// The exterior document: its checks in order, mating geometry, branch
// removal and rotation, centring and the anchored build.

#include "station_exterior/document.h"

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/matrix.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tervanix::station_exterior {
namespace {

// Small station documents are built in memory, passed through building, previewing, branch removal
// and rotation, and checked against exact error text or resulting geometry. A document holds a
// core, module 0, and a list of additions in which entry i becomes module i + 1, so parents are
// given by module index and must come earlier in the list. Failures are folded into plain strings,
// so one comparison covers both an unexpected success and a wrong message. Each test makes its own
// documents and shares no state with the others. Geometry is compared within tolerances, except
// where an anchored core must sit exactly at the origin.
std::string assembly_failure(Result<Assembly> const& result)
{
    return result ? std::string("built") : result.error().one_line();
}

// Same folding for results of any value type. A success turns into "succeeded", which matches no
// expected message, so a call that should have failed shows up as a plain string mismatch.
template<typename T>
std::string failure_of(Result<T> const& result)
{
    return result ? std::string("succeeded") : result.error().one_line();
}

// A straight line of one kind. Addition i names module i as its parent and becomes module i + 1,
// so count additions give count + 1 modules: 63 additions make 64 modules. Nothing is validated
// here, which lets callers build chains that are over a limit.
Document chain(ModuleKind kind, size_t count, std::string const& parent_socket, std::string const& child_socket)
{
    Document document = create_document(kind);
    for (size_t i = 0; i < count; ++i)
        document.additions.push_back(Attachment { i, parent_socket, kind, child_socket, 0 });
    return document;
}

// Hub on the core's "out", Habitat on module 1's "out", Cargo on the core's
// "port", Cargo on module 3's "out", each by its "in" socket.
Document branching()
{
    Document document = create_document(ModuleKind::Hub);
    document.additions = {
        Attachment { 0, "out", ModuleKind::Hub, "in", 0 },
        Attachment { 1, "out", ModuleKind::Habitat, "in", 0 },
        Attachment { 0, "port", ModuleKind::Cargo, "in", 0 },
        Attachment { 3, "out", ModuleKind::Cargo, "in", 0 },
    };
    return document;
}

// glm matrices are column-major, so the first index is the column and the printed position reads
// [column][row]. A mismatch is reported per element without stopping the test.
void expect_matrix_near(glm::mat4 const& actual, glm::mat4 const& expected, float tolerance, std::string const& what)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << what << " [" << c << "][" << r << "]";
}

// Placement of one module in the frame of another. World placement cancels out, so two assemblies
// can be compared even when their cores are turned or shifted differently. Both indices must be
// valid, as nothing checks them here.
glm::mat4 relative(Assembly const& assembly, size_t from, size_t to)
{
    return glm::inverse(assembly.modules[from].transform) * assembly.modules[to].transform;
}

TEST(Document, EveryKindBuildsAsACore)
{
    for (ModuleKind const kind : all_module_kinds) {
        auto const assembly = build(create_document(kind));
        // The assertion has to stop the test here, because the lines below dereference the result.
        ASSERT_TRUE(assembly) << assembly_failure(assembly);
        EXPECT_EQ(assembly->modules.size(), 1u);
        EXPECT_TRUE(std::isfinite(assembly->radius));
        EXPECT_GT(assembly->radius, 0.0f);
        // Display numbers start at one and have two digits, so module index 0 is shown as "01".
        EXPECT_EQ(assembly->modules[0].name, std::string(kind_label(kind)) + " 01");
    }
    Document const fresh = create_document(ModuleKind::Relay);
    EXPECT_EQ(fresh.version, 1u);
    EXPECT_EQ(fresh.name, "Untitled station");
    // The order is x, y, z, w, so the last element is the real part and this is the identity
    // rotation.
    EXPECT_EQ(fresh.core_rotation, (std::array<float, 4> { 0, 0, 0, 1 }));
    EXPECT_TRUE(fresh.additions.empty());
}

TEST(Document, RejectsVersionNameAndRotation)
{
    struct Case {
        char const* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*edit)(Document&);
        char const* message;
    };
    char const* const rotation = "core rotation must be a finite unit quaternion";
    char const* const name = "station name must contain 1 to 96 bytes and no control characters";
    for (Case const c : {
             // The offending version is echoed in the message, unlike the fixed texts for name and
             // rotation.
             Case { "version 2", [](Document& d) { d.version = 2; }, "unsupported station document version 2" },
             Case { "zero rotation", [](Document& d) { d.core_rotation = { 0, 0, 0, 0 }; }, rotation },
             Case { "NaN rotation", [](Document& d) { d.core_rotation = { NAN, 0, 0, 1 }; }, rotation },
             Case { "long rotation", [](Document& d) { d.core_rotation = { 0, 0, 0, 2 }; }, rotation },
             Case { "empty name", [](Document& d) { d.name = ""; }, name },
             Case { "blank name", [](Document& d) { d.name = "   "; }, name },
             Case { "line feed", [](Document& d) { d.name = "Station\nOne"; }, name },
             Case { "C1 control", [](Document& d) { d.name = "Station \u0085"; }, name },
             Case { "97 bytes", [](Document& d) { d.name = std::string(97, 'a'); }, name },
             Case { "not UTF-8", [](Document& d) { d.name = "Station \xff"; }, name },
         }) {
        // A fresh document per case keeps one edit from hiding behind another.
        Document document = create_document(ModuleKind::Hub);
        c.edit(document);
        EXPECT_EQ(assembly_failure(build(document)), c.message) << c.what;
    }
    Document fits = create_document(ModuleKind::Hub);
    // 96 bytes is the longest name allowed, the other side of the 97-byte case above.
    fits.name = std::string(96, 'a');
    EXPECT_TRUE(build(fits));
    // Spaces at either end are accepted as long as something else is there, and so are letters
    // that take more than one byte.
    fits.name = " Ångström station ";
    EXPECT_TRUE(build(fits));
    // The squared length is about 1.00008, so the check has to leave room for rounding in stored
    // rotations.
    fits.core_rotation = { 0, 0, 0, 1.00004f }; // within the squared-length tolerance
    EXPECT_TRUE(build(fits));
}

// Each case breaks one check and every check after it: the earliest wins.
TEST(Document, FirstFailingCheckInOrderWins)
{
    // 64 additions plus the core make 65 modules, one over the limit. The edits below add three
    // more faults, which are then repaired one at a time in the order they are reported.
    Document broken = chain(ModuleKind::Connector, 64, "out", "in");
    broken.version = 7;
    broken.name = "";
    broken.core_rotation = { 0, 0, 0, 0 };
    EXPECT_EQ(assembly_failure(build(broken)), "unsupported station document version 7");
    broken.version = 1;
    EXPECT_EQ(assembly_failure(build(broken)), "station name must contain 1 to 96 bytes and no control characters");
    broken.name = "Depot";
    EXPECT_EQ(assembly_failure(build(broken)), "station module limit is 64");
    // Dropping one addition leaves 64 modules, which is allowed. The rotation has been wrong all
    // along, so the count must be checked before it.
    broken.additions.pop_back();
    EXPECT_EQ(assembly_failure(build(broken)), "core rotation must be a finite unit quaternion");

    struct Case {
        Attachment addition;
        char const* message;
    };
    for (Case const& c : {
             // The first addition is module 1, so parent 1 would be itself. Each later row repairs
             // the fault just reported and keeps later ones, which fixes the order as parent,
             // roll, name length, parent socket, child socket, interface.
             Case { { 1, "nope", ModuleKind::Solar, std::string(33, 'x'), 9 }, "module 1 must attach to an earlier parent" },
             Case { { 0, "nope", ModuleKind::Solar, std::string(33, 'x'), 9 }, "module 1 roll must be 0, 1, 2 or 3" },
             Case { { 0, "nope", ModuleKind::Solar, std::string(33, 'x'), 3 }, "module 1 socket name is too long" },
             Case { { 0, std::string(33, 'x'), ModuleKind::Solar, "in", 3 }, "module 1 socket name is too long" },
             Case { { 0, "nope", ModuleKind::Solar, "nope", 3 }, "parent 0 has no socket nope" },
             Case { { 0, "out", ModuleKind::Solar, "nope", 3 }, "Solar array has no socket nope" },
             Case { { 0, "out", ModuleKind::Solar, "in", 3 }, "module 1 sockets have incompatible pressure/utility interfaces" },
         }) {
        Document document = create_document(ModuleKind::Hub);
        document.additions.push_back(c.addition);
        EXPECT_EQ(assembly_failure(build(document)), c.message);
    }
    Document document = create_document(ModuleKind::Hub);
    // A 32-byte name passes the length check and fails one step later, when the hub is searched
    // for it. The changed message is the proof that the limit is inclusive.
    document.additions.push_back(Attachment { 0, std::string(32, 'x'), ModuleKind::Solar, "in", 0 });
    EXPECT_EQ(assembly_failure(build(document)), "parent 0 has no socket " + std::string(32, 'x')) << "32 bytes is allowed";
}

TEST(Document, ModuleAndPartBudgets)
{
    Document const full = chain(ModuleKind::Connector, 63, "out", "in");
    auto const built = build(full);
    ASSERT_TRUE(built) << assembly_failure(built);
    EXPECT_EQ(built->modules.size(), 64u);
    EXPECT_EQ(built->connections.size(), 63u);
    EXPECT_EQ(built->connections[62], (Connection { 62, "out", 63, "in" }));
    // The document already has 64 modules, so the attachment would be the 65th. A preview is bound
    // by the same limit as a build.
    EXPECT_EQ(failure_of(preview_attach(full, 63, "out", ModuleKind::Connector, "in", 0)), "station module limit is 64");

    // 21 rings are well under the module limit but come to 21 x 540 = 11340 parts, so the part
    // limit is what fails.
    EXPECT_EQ(assembly_failure(build(chain(ModuleKind::Ring, 20, "fore", "aft"))), "station part limit is 6000");
    EXPECT_TRUE(build(chain(ModuleKind::Ring, 10, "fore", "aft"))); // 11 x 540 = 5940 parts
    // One ring more than the line above gives 12 x 540 = 6480 parts, which puts the boundary
    // between 11 and 12 rings.
    EXPECT_EQ(assembly_failure(build(chain(ModuleKind::Ring, 11, "fore", "aft"))), "station part limit is 6000");
}

TEST(Document, OccupiedSocketsAndFailedPreviewsLeaveTheDocument)
{
    Document document = create_document(ModuleKind::Hub);
    // The new hub is mounted by its own "port", so this single joint uses up two sockets: "out" on
    // module 0 and "port" on module 1.
    document.additions.push_back(Attachment { 0, "out", ModuleKind::Hub, "port", 0 });
    Document const before = document;
    EXPECT_EQ(failure_of(preview_attach(document, 0, "out", ModuleKind::Habitat, "in", 0)),
        "module 0 socket out is already occupied");
    // A socket used as the child end of a joint counts as occupied too, not just sockets that
    // carry a child.
    EXPECT_EQ(failure_of(preview_attach(document, 1, "port", ModuleKind::Habitat, "in", 0)),
        "module 1 socket port is already occupied");
    EXPECT_EQ(failure_of(preview_attach(document, 0, "aft", ModuleKind::Habitat, "in", 0)), "parent 0 has no socket aft");
    EXPECT_EQ(failure_of(preview_attach(document, 0, "in", ModuleKind::Habitat, "aft", 0)), "Habitat has no socket aft");
    // Messages about the attachment itself use the index it would have received, here 2, since
    // modules 0 and 1 exist.
    EXPECT_EQ(failure_of(preview_attach(document, 0, "in", ModuleKind::Solar, "in", 0)),
        "module 2 sockets have incompatible pressure/utility interfaces");
    EXPECT_EQ(failure_of(preview_attach(document, 0, "in", ModuleKind::Habitat, "in", 4)),
        "module 2 roll must be 0, 1, 2 or 3");
    // Six previews have failed by this point, and none may leave a trace in the document passed
    // in.
    EXPECT_EQ(document, before);

    auto const preview = preview_attach(document, 1, "out", ModuleKind::Habitat, "in", 2);
    ASSERT_TRUE(preview) << failure_of(preview);
    EXPECT_EQ(preview->document.additions.size(), 2u);
    EXPECT_EQ(preview->document.additions[1], (Attachment { 1, "out", ModuleKind::Habitat, "in", 2 }));
    EXPECT_EQ(preview->assembly.modules.size(), 3u);
    EXPECT_EQ(preview->assembly.modules[2].name, "Habitat 03");
    // A successful preview works on its own copy as well. The caller adopts the change by taking
    // the returned document.
    EXPECT_EQ(document, before);
}

TEST(Document, MatingGeometry)
{
    Document document = create_document(ModuleKind::Hub);
    document.additions.push_back(Attachment { 0, "out", ModuleKind::Relay, "keel", 3 });
    auto const assembly = build(document);
    ASSERT_TRUE(assembly) << assembly_failure(assembly);
    Module const& hub = assembly->modules[0];
    Module const& relay = assembly->modules[1];
    // Socket transforms are local to their module, so the module transform goes on the left to
    // bring them into assembly space.
    glm::mat4 const parent_frame = hub.transform * hub.socket("out").transform;
    glm::mat4 const child_frame = relay.transform * relay.socket("keel").transform;
    EXPECT_LT(glm::distance(glm::vec3(parent_frame[3]), glm::vec3(child_frame[3])), 0.001f);
    // Column 0 is the socket's x axis. Mated sockets face each other, so the two unit axes point
    // in opposite directions and their dot product is close to -1.
    EXPECT_LT(glm::dot(glm::vec3(parent_frame[0]), glm::vec3(child_frame[0])), -0.999f);
    // Position and facing alone would pass with any roll. Comparing the whole relative frame also
    // pins the roll to 3.
    expect_matrix_near(glm::inverse(parent_frame) * child_frame, mating_transform(3), 0.001f, "relative frame");

    // Roll 0 is a half turn about z; each roll adds a quarter turn about x.
    glm::mat4 const half_turn = mating_transform(0);
    EXPECT_NEAR(half_turn[0][0], -1, 1e-6);
    EXPECT_NEAR(half_turn[1][1], -1, 1e-6);
    EXPECT_NEAR(half_turn[2][2], 1, 1e-6);
    // The half turn about z leaves the z axis alone, then a quarter turn about x carries it to -y.
    // A roll in the opposite direction would give +1.
    glm::vec3 const rolled_z = glm::vec3(mating_transform(1) * glm::vec4 { 0, 0, 1, 0 });
    EXPECT_NEAR(rolled_z.y, -1, 1e-6);
}

TEST(Document, RemovingABranchRenumbersTheRest)
{
    Document const document = branching();
    ASSERT_TRUE(validate(document));
    // Module 2 hangs on module 1 and goes with it. Old modules 3 and 4 become 1 and 2, so the last
    // addition's parent must change from 3 to 1 as well.
    auto const removed = remove_branch(document, 1);
    ASSERT_TRUE(removed) << failure_of(removed);
    ASSERT_EQ(removed->additions.size(), 2u);
    EXPECT_EQ(removed->additions[0], (Attachment { 0, "port", ModuleKind::Cargo, "in", 0 }));
    EXPECT_EQ(removed->additions[1], (Attachment { 1, "out", ModuleKind::Cargo, "in", 0 }));
    EXPECT_EQ(removed->name, document.name);
    EXPECT_EQ(removed->core, document.core);

    auto const leaf = remove_branch(document, 4);
    ASSERT_TRUE(leaf);
    EXPECT_EQ(leaf->additions.size(), 3u);
    // Removing 3 takes 4 along. Modules 1 and 2 come before the gap, so their indices and the
    // parent reference between them stay as they were.
    auto const middle = remove_branch(document, 3);
    ASSERT_TRUE(middle);
    EXPECT_EQ(middle->additions.size(), 2u);
    EXPECT_EQ(middle->additions[1].parent, 1u);

    EXPECT_EQ(failure_of(remove_branch(document, 0)), "the station core cannot be removed");
    EXPECT_EQ(failure_of(remove_branch(document, 5)), "module 5 does not exist");
    // Adding one to this index would wrap to zero, so it tests the range check at the extreme. The
    // message must still print the full value.
    EXPECT_EQ(failure_of(remove_branch(document, std::numeric_limits<uint64_t>::max())),
        "module 18446744073709551615 does not exist");
}

TEST(Document, RotatingABranchTurnsItsRoll)
{
    Document const document = branching();
    auto const turned = rotate_branch(document, 1, -1);
    ASSERT_TRUE(turned) << failure_of(turned);
    // Rolls wrap modulo 4, so 0 - 1 gives 3 rather than -1, which validation would refuse.
    EXPECT_EQ(turned->additions[0].roll, 3);
    EXPECT_EQ(rotate_branch(*turned, 1, 1), document);
    // 3 + 127 = 130, and 130 modulo 4 is 2. With -128 below, this covers both ends of a signed
    // byte, where narrow arithmetic would overflow.
    auto const far = rotate_branch(*turned, 1, 127);
    ASSERT_TRUE(far);
    EXPECT_EQ(far->additions[0].roll, 2);
    EXPECT_EQ(rotate_branch(document, 1, -128)->additions[0].roll, 0);

    // The branch turns as one: its inner placements stay, its mount changes.
    Assembly const before = *build_anchored(document);
    Assembly const after = *build_anchored(*turned);
    // Module 2 rides on module 1, so their relative placement must survive the turn. Module 3 is
    // on another branch and must not move against the core.
    expect_matrix_near(relative(after, 1, 2), relative(before, 1, 2), 1e-3f, "module 2 on module 1");
    expect_matrix_near(relative(after, 0, 3), relative(before, 0, 3), 1e-3f, "module 3 on the core");
    // Column 2 is the z axis of module 1 seen from the core. A quarter turn moves a perpendicular
    // unit axis by about 1.41, so 0.5 is far above rounding noise.
    EXPECT_GT(glm::length(glm::vec3(relative(after, 0, 1)[2]) - glm::vec3(relative(before, 0, 1)[2])), 0.5f);

    EXPECT_EQ(failure_of(rotate_branch(document, 0, 1)), "the station core has no attachment to rotate");
    EXPECT_EQ(failure_of(rotate_branch(document, 99, 1)), "module 99 does not exist");
}

TEST(Document, BadParentsFailWithoutReadingOutsideTheModules)
{
    // The module's own index, one past it, and the largest value, which would wrap if one were
    // added.
    for (uint64_t const parent : { uint64_t { 1 }, uint64_t { 2 }, std::numeric_limits<uint64_t>::max() }) {
        Document document = create_document(ModuleKind::Hub);
        document.additions.push_back(Attachment { parent, "out", ModuleKind::Habitat, "in", 0 });
        EXPECT_EQ(assembly_failure(build(document)), "module 1 must attach to an earlier parent");
        // Removal and rotation walk the same parent references, so they must report the bad
        // document before following any of them.
        EXPECT_EQ(failure_of(remove_branch(document, 1)), "module 1 must attach to an earlier parent");
        EXPECT_EQ(failure_of(rotate_branch(document, 1, 1)), "module 1 must attach to an earlier parent");
    }
}

TEST(Document, AnchoredBuildKeepsEarlierModulesFixed)
{
    glm::quat const turn = glm::angleAxis(3.14159265f / 4.0f, glm::vec3 { 0, 0, 1 });
    Document document = create_document(ModuleKind::Hub);
    // Stored order is x, y, z, w. The core is turned by 45 degrees so that an anchored build is
    // not tested with the identity alone.
    document.core_rotation = { turn.x, turn.y, turn.z, turn.w };
    document.additions.push_back(Attachment { 0, "out", ModuleKind::Habitat, "in", 0 });
    auto const small = build_anchored(document);
    ASSERT_TRUE(small) << assembly_failure(small);
    // Exact equality is intended: anchoring applies no centring shift, so there is no rounding to
    // allow for.
    EXPECT_EQ(glm::vec3(small->modules[0].transform[3]), glm::vec3(0.0f));

    auto const grown_preview = preview_attach(document, 1, "out", ModuleKind::Dock, "in", 0);
    ASSERT_TRUE(grown_preview);
    auto const grown = build_anchored(grown_preview->document);
    ASSERT_TRUE(grown) << assembly_failure(grown);
    EXPECT_EQ(glm::vec3(grown->modules[0].transform[3]), glm::vec3(0.0f));
    for (size_t m = 0; m < small->modules.size(); ++m) {
        // Growing the station may add modules but must not shift existing ones, and the loop below
        // asks the same of their parts.
        expect_matrix_near(grown->modules[m].transform, small->modules[m].transform, 1e-4f, "module");
        for (size_t p = 0; p < small->modules[m].parts.size(); ++p)
            expect_matrix_near(grown->modules[m].parts[p].transform, small->modules[m].parts[p].transform, 1e-4f,
                "part");
    }
    auto const centred = build(grown_preview->document);
    ASSERT_TRUE(centred);
    // The ordinary build does recentre, so in the same grown document the core ends up away from
    // the origin. This shows that the two builds really differ.
    EXPECT_GT(glm::length(glm::vec3(centred->modules[0].transform[3])), 1.0f);
}

TEST(Document, RadiusEnclosesEveryPartCorner)
{
    Document document = branching();
    document.additions.push_back(Attachment { 2, "dorsal", ModuleKind::Solar, "in", 1 });
    for (bool const anchored : { false, true }) {
        auto const assembly = anchored ? build_anchored(document) : build(document);
        ASSERT_TRUE(assembly) << assembly_failure(assembly);
        float farthest = 0;
        glm::vec3 low { INFINITY }, high { -INFINITY };
        for (Part const& part : assembly->parts()) {
            // Parts are unit cubes centred on their own origin and shaped by their transform, so
            // the eight corners at plus and minus one half bound the whole part.
            for (float const x : { -0.5f, 0.5f })
                for (float const y : { -0.5f, 0.5f })
                    for (float const z : { -0.5f, 0.5f }) {
                        glm::vec3 const corner { part.transform * glm::vec4 { x, y, z, 1 } };
                        farthest = std::max(farthest, glm::length(corner));
                        low = glm::min(low, corner);
                        high = glm::max(high, corner);
                    }
        }
        // The radius is measured from the origin, and it must hold for the anchored build too,
        // where the station may lie to one side.
        EXPECT_LE(farthest, assembly->radius + 0.001f) << anchored;
        if (!anchored) {
            // Centring uses the middle of the bounding box of the corners, not an average of
            // module positions. The anchored build is exempt because its origin belongs to the
            // core.
            glm::vec3 const centre = (low + high) / 2.0f;
            EXPECT_LT(glm::length(centre), 1e-3f);
        }
    }
    Assembly const built = *build(document);
    size_t count = 0;
    for ([[maybe_unused]] Part const& part : built.parts())
        ++count;
    // Terms follow module order: two hubs, a habitat, two cargo modules and the solar array, 742
    // parts in total.
    EXPECT_EQ(count, 95u + 95u + 94u + 125u + 125u + 208u);
}

} // namespace
} // namespace tervanix::station_exterior
