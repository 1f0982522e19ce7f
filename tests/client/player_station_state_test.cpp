// The player stations of the zone and their published exteriors in the game
// state, and the docking circles the bots steer for.

#include "client/bots/bot_steering.h"
#include "client/game_state/game_state.h"

#include "tests/client/game_fixture.h"
#include "tests/support/station_samples.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tervanix::client {
namespace {

namespace sr = net::server_reliable;
namespace psm = net::player_station_message;
using namespace fixture;

// Runs hand-built reliable server messages through apply_server_reliable and checks which player
// stations and exteriors the GameState holds afterwards, then which docking circles are collected
// from it. The builders wrap each message for the reliable channel, and the held_ helpers flatten
// the two maps into plain lists a case can compare. Stations are kept only for the zone the game
// is in, while exteriors are kept for other stations too and ordered by revision. Removal also
// reaches into the zone's own station and point lists.
net::ServerReliable station_message(net::PlayerStationServerMessage message)
{
    return sr::PlayerStation { std::make_unique<net::PlayerStationServerMessage>(std::move(message)) };
}

// Overrides the sample's zone, position and dock radius, so the zone filter and the docking
// circles depend on values visible here and not on the sample's.
net::PlayerStationInfo info(uint64_t id, net::ZoneId zone = home_zone, double x = 5000)
{
    net::PlayerStationInfo out = net::samples::player_station_info(id);
    out.zone = zone;
    out.pos = { x, 0 };
    out.dock_radius = 300;
    return out;
}

net::ServerReliable upsert(net::PlayerStationInfo station)
{
    return station_message(psm::StationUpsert { std::move(station) });
}

// Just the station and the revision vary, so those two alone decide whether an exterior replaces
// the one held.
net::ServerReliable exterior(uint64_t station, uint64_t revision)
{
    return station_message(psm::ExteriorUpdated { std::make_unique<net::StationExteriorView>(
        net::StationExteriorView { net::StationId { station }, { 120, 60 }, revision, std::nullopt }) });
}

net::ServerReliable removed(uint64_t station)
{
    return station_message(psm::StationRemoved { { net::StationId { station } } });
}

// A flying game whose zone lists station 7 twice among its points of interest
// and a gate between them.
GameState game_with_station_pois()
{
    GameState game = flying_game();
    net::PoiInfo station_poi { net::poi_target::Station { net::StationId { 7 } }, net::PoiKind::Station, "Halden", {},
        0, 0 };
    net::PoiInfo gate_poi { net::poi_target::Gate { net::GateId { 3 } }, net::PoiKind::Gate, "Gate", {}, 0, 0 };
    // With a station entry on each side of the gate, a prune that stopped at the first match would
    // leave one behind.
    game.zone->pois = { station_poi, gate_poi, station_poi };
    // Station 9 must outlive the removal of station 7.
    game.zone->stations.push_back({ net::StationId { 9 }, "Other", { 1, 2 }, 50 });
    return game;
}

std::vector<uint64_t> held_stations(const GameState& game)
{
    std::vector<uint64_t> out;
    for (auto const& [id, station] : game.player_stations)
        out.push_back(id.value);
    return out;
}

std::vector<std::pair<uint64_t, uint64_t>> held_exteriors(const GameState& game)
{
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (auto const& [id, view] : game.station_exteriors)
        out.emplace_back(id.value, view.revision);
    return out;
}

TEST(GameStatePlayerStations, Effects)
{
    struct Case {
        const char* name;
        // Messages are held as factories because they own their content through unique_ptr: they
        // cannot be copied out of an initializer list, and applying one uses it up.
        std::vector<std::function<net::ServerReliable()>> messages;
        std::vector<uint64_t> stations;
        std::vector<std::pair<uint64_t, uint64_t>> exteriors;
    };
    std::vector<Case> const cases = {
        { "a station of the zone is kept", { [] { return upsert(info(20)); } }, { 20 }, {} },
        { "a station of another zone is not", { [] { return upsert(info(20, net::ZoneId { 501 })); } }, {}, {} },
        { "an upsert replaces", { [] { return upsert(info(20)); }, [] { return upsert(info(20, home_zone, 9)); } },
            { 20 }, {} },
        { "a newer exterior replaces", { [] { return exterior(20, 2); }, [] { return exterior(20, 3); } }, {},
            { { 20, 3 } } },
        { "an equal exterior replaces", { [] { return exterior(20, 3); }, [] { return exterior(20, 3); } }, {},
            { { 20, 3 } } },
        { "an older exterior is dropped", { [] { return exterior(20, 3); }, [] { return exterior(20, 2); } }, {},
            { { 20, 3 } } },
        { "exteriors of any station are kept", { [] { return exterior(20, 1); }, [] { return exterior(21, 5); } }, {},
            { { 20, 1 }, { 21, 5 } } },
        { "a removal forgets station and exterior",
            { [] { return upsert(info(20)); }, [] { return upsert(info(21)); }, [] { return exterior(20, 1); },
                [] { return removed(20); } },
            { 21 }, {} },
        { "a welcome empties both",
            { [] { return upsert(info(20)); }, [] { return exterior(20, 1); },
                [] { return net::ServerReliable { welcome_in_space() }; } },
            {}, {} },
        { "a jump empties both",
            { [] { return upsert(info(20)); }, [] { return exterior(20, 1); },
                [] {
                    // Zone 501 is the foreign zone of the second case, so station 20 belongs to
                    // the zone being left.
                    return net::ServerReliable { sr::Jumped { zone(net::ZoneId { 501 }), own_id, 5, hull_stats() } };
                } },
            {}, {} },
        { "a respawn keeps both",
            { [] { return upsert(info(20)); }, [] { return exterior(20, 1); },
                [] { return net::ServerReliable { sr::Respawn { own_id, 5, hull_stats() } }; } },
            { 20 }, { { 20, 1 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameState game = flying_game();
        for (auto const& make : c.messages) {
            StateChange const change = apply_server_reliable(game, make());
            // The first message was moved into the call, so a second is built just to look at its
            // type. The check also covers messages that change nothing held, such as a station of
            // another zone or an older exterior: they are still reported as a PlayerStation
            // change.
            if (std::holds_alternative<sr::PlayerStation>(make())) {
                EXPECT_TRUE(std::holds_alternative<state_change::PlayerStation>(change));
            }
        }
        EXPECT_EQ(held_stations(game), c.stations);
        EXPECT_EQ(held_exteriors(game), c.exteriors);
    }
}

TEST(GameStatePlayerStations, TheWholeMessageGoesToTheScreens)
{
    GameState game = flying_game();
    StateChange const change = apply_server_reliable(game, upsert(info(20)));
    auto const* handed = std::get_if<state_change::PlayerStation>(&change);
    ASSERT_TRUE(handed && handed->message);
    // A second info(20) builds an equal message, so the comparison covers its whole content and
    // not just the id.
    EXPECT_EQ(*handed->message, net::PlayerStationServerMessage(psm::StationUpsert { info(20) }));
}

TEST(GameStatePlayerStations, RemovalPrunesTheZonesStationsAndPoints)
{
    GameState game = game_with_station_pois();
    apply_server_reliable(game, removed(7));
    ASSERT_TRUE(game.zone);
    ASSERT_EQ(game.zone->stations.size(), 1u);
    EXPECT_EQ(game.zone->stations[0].id, net::StationId { 9 });
    ASSERT_EQ(game.zone->pois.size(), 1u);
    EXPECT_EQ(game.zone->pois[0].name, "Gate");

    // A default GameState has no zone. The station is put in directly because an upsert would not
    // be kept, as the last check shows.
    GameState nowhere;
    nowhere.player_stations.emplace(net::StationId { 20 }, info(20));
    apply_server_reliable(nowhere, removed(20));
    EXPECT_TRUE(nowhere.player_stations.empty()) << "without a zone the station is still forgotten";
    apply_server_reliable(nowhere, upsert(info(21)));
    EXPECT_TRUE(nowhere.player_stations.empty()) << "without a zone no station is kept";
}

TEST(BotDocking, PlayerStationsFollowTheZonesStations)
{
    GameState game = flying_game();
    // Station 21 arrives before 20, yet the circles below list 20 first: the order follows the
    // ids, not the arrival. The zone's own station, at 1000 with radius 200, comes before both.
    apply_server_reliable(game, upsert(info(21, home_zone, 8000)));
    apply_server_reliable(game, upsert(info(20, home_zone, 5000)));
    WorldCircles const circles = collect_world_circles(game);
    EXPECT_EQ(circles.docking,
        (std::vector<net::Circle> { { 1000, 0, 200 }, { 5000, 0, 300 }, { 8000, 0, 300 } }));
    // The edge counts as inside: 5000 + 300 = 5300 is still docked, 5300.01 is not.
    EXPECT_TRUE(point_in_any_circle(game, 5300, 0));
    EXPECT_FALSE(point_in_any_circle(game, 5300.01, 0));

    // A held station yields no circle while there is no zone.
    GameState nowhere;
    nowhere.player_stations.emplace(net::StationId { 20 }, info(20));
    EXPECT_TRUE(collect_world_circles(nowhere).docking.empty());
}

} // namespace
} // namespace tervanix::client
