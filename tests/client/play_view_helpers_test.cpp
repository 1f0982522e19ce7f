// The flight view's small readouts: range text bands, NPC labels cut by
// characters, resource names, other ships and the own drone list.

#include "client/play/view_helpers.h"
#include "tests/client/play_fixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace tervanix::client::play {
namespace {

// Checks the flight view's text and list helpers against exact results, mostly from tables that
// put a case on each side of a limit. The resource and drone tests look ids up in the shipped game
// data, so they rest on that data as well as on the helpers. No test leaves state for another.
TEST(ViewHelpers, RangeText)
{
    struct Case {
        std::optional<glm::dvec2> own;
        double x, y;
        const char* expected;
    };
    // The unit follows the unrounded distance: 999.6 stays in metres though it prints as 1000 M,
    // while exactly 1000 turns to kilometres. From -1000 to 1450 is 2450 m, shown as 2.5 KM. A NaN
    // distance reads as 0 M, and dashes stand for a missing own position.
    Case const cases[] = {
        { std::nullopt, 10, 10, "RANGE --" },
        { glm::dvec2 { 0, 0 }, 999.6, 0, "1000 M" },
        { glm::dvec2 { 0, 0 }, 1000, 0, "1.0 KM" },
        { glm::dvec2 { 100, 100 }, 100, 100, "0 M" },
        { glm::dvec2 { 0, 0 }, 3, 4, "5 M" },
        { glm::dvec2 { -1000, 0 }, 1450, 0, "2.5 KM" },
        { glm::dvec2 { 0, 0 }, std::numeric_limits<double>::quiet_NaN(), 0, "0 M" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(format_range(c.own, c.x, c.y), c.expected) << c.x;
}

TEST(ViewHelpers, NpcLabel)
{
    struct Case {
        std::string callsign;
        net::NpcFaction faction;
        net::NpcRole role;
        NpcLabel expected;
    };
    // The longest label left whole has 24 characters. One of 25 keeps its first 21 and gains three
    // dots, so it is 24 long again.
    std::string const twenty_four(24, 'a');
    std::string const twenty_five(25, 'b');
    // 25 characters of two bytes each.
    std::string wide;
    for (int i = 0; i < 25; ++i)
        wide += "\u00e9";
    std::string wide_whole; // 24 characters, 48 bytes
    for (int i = 0; i < 24; ++i)
        wide_whole += "\u00e9";
    // 21 characters are 42 bytes here. A cut made after 21 bytes would keep ten and a half of
    // these characters and leave broken UTF-8.
    std::string wide_cut;
    for (int i = 0; i < 21; ++i)
        wide_cut += "\u00e9";
    // The miner and the hauler differ in role but share the civilian status line and colour.
    Case const cases[] = {
        { twenty_four, net::NpcFaction::Civilian, net::NpcRole::Miner,
            { twenty_four, "MINER · CIVILIAN", "PROTECTED TRAFFIC", { 118, 184, 137, 255 } } },
        { twenty_five, net::NpcFaction::HollowCrown, net::NpcRole::Pirate,
            { std::string(21, 'b') + "...", "PIRATE · HOLLOW CROWN", "OUTLAW", { 211, 103, 92, 255 } } },
        { wide, net::NpcFaction::StarwardVigil, net::NpcRole::Police,
            { wide_cut + "...", "POLICE · STARWARD VIGIL", "AUTHORITY", { 100, 181, 207, 255 } } },
        { wide_whole, net::NpcFaction::Civilian, net::NpcRole::Hauler,
            { wide_whole, "HAULER · CIVILIAN", "PROTECTED TRAFFIC", { 118, 184, 137, 255 } } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(npc_label({ net::NpcId { 1 }, c.callsign, c.faction, c.role }), c.expected) << c.callsign;
}

TEST(ViewHelpers, ResourceNames)
{
    auto const data = fixture::shipped_game_data();
    EXPECT_EQ(resource_display_name(*data, "iron_ore"), "Iron Ore");
    EXPECT_EQ(resource_display_name(*data, "unobtainium"), "unobtainium");
    // The names keep the order of the cargo lines, unsorted, and an id the catalogue lacks stands
    // in for its own name.
    std::vector<net::CargoLine> const cargo { { "silicate", 3.0f }, { "mystery", 1.0f }, { "iron_ore", 2.0f } };
    EXPECT_EQ(collect_catalog_display_names(*data, cargo),
        (std::vector<std::string> { "Silicate", "mystery", "Iron Ore" }));
}

TEST(ViewHelpers, OtherShipPositions)
{
    DrawnTable<glm::dvec2> const drawn {
        { net::NetId { 3 }, { 1, 1 } }, { net::NetId { 5 }, { 2, 2 } }, { net::NetId { 8 }, { 3, 3 } } };
    EXPECT_EQ(other_ship_positions(drawn, net::NetId { 5 }), (std::vector<glm::dvec2> { { 1, 1 }, { 3, 3 } }));
    EXPECT_EQ(other_ship_positions(drawn, std::nullopt).size(), 3u);
}

TEST(ViewHelpers, OwnDroneStatus)
{
    auto const data = fixture::shipped_game_data();
    net::NetId const own { 10 };
    // Builds one map entry. Passing nullopt for the state gives a drone whose owner and slot are
    // known but which has no hull or shield values yet.
    auto drone = [](uint32_t id, std::string def, net::NetId owner, uint8_t slot,
                     std::optional<net::EntityState> latest) {
        EntityRecord record;
        record.net_id = net::NetId { id };
        record.static_data = net::entity_static::Drone { std::move(def), owner, slot };
        record.latest = std::move(latest);
        return std::pair { net::NetId { id }, std::move(record) };
    };
    auto state = [](float hp, float shield, std::optional<net::NetId> target, uint8_t firing) {
        net::EntityState s;
        s.hp = hp;
        s.shield = shield;
        s.target = target;
        s.firing = firing;
        return s;
    };
    // The map is ordered by id, and the expected list follows that order. Drone 23 belongs to ship
    // 11, so it must be missing from the result.
    std::map<net::NetId, EntityRecord> const entities {
        drone(20, "guard_drone", own, 0, std::nullopt),
        drone(21, "mining_drone", own, 1, state(1.2f, 0.0f, std::nullopt, 0)),
        drone(22, "guard_drone", own, 2, state(0.8f, 0.3f, net::NetId { 99 }, 3)),
        drone(23, "guard_drone", net::NetId { 11 }, 0, state(0.5f, 0.5f, std::nullopt, 1)),
        drone(24, "unknown_drone", own, 3, state(0.6f, 0.1f, std::nullopt, 2)),
        drone(25, "guard_drone", own, 4, state(std::numeric_limits<float>::quiet_NaN(), 0.4f, std::nullopt, 0)),
    };
    // For drone 22, hull 0.8 and shield 0.3 give 0.3, and a target with firing 3 sets both flags.
    // Drone 24 has firing 2 and no target and sets neither, so a firing value that is merely not
    // zero is not enough.
    std::vector<OwnDroneStatus> const expected {
        { 1.0f, 0, false, false }, // no state yet
        { 1.0f, 1, false, false }, // no shields: hull capped at 1
        { 0.3f, 2, true, true },   // shields: the smaller of hull and shield
        { 0.6f, 3, false, false }, // unknown definition counts as unshielded
        { 0.4f, 4, false, false }, // a NaN hull is ignored
    };
    EXPECT_EQ(own_drone_status(entities, own, *data), expected);
}

} // namespace
} // namespace tervanix::client::play
