// Spawned entity content: each kind of static description becomes its visual
// record, unknown definitions leave none, and a re-used net id never shows
// or loses another entity's record.

#include "client/play/flight_effects.h"
#include "client/play/play_events.h"
#include "client/play/spawn_content.h"
#include "tests/client/game_fixture.h"
#include "tests/client/play_fixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace tervanix::client::play {
namespace {

namespace es = net::entity_static;
namespace cf = client::fixture;

// Each test feeds server messages through the real event handler and then reads the resulting
// records in m_play.visuals. m_assets notes what the handler asks for, so a test can also prove
// that nothing was requested. The constructor first delivers a welcome in space, and the messages
// of a test build on the state that leaves behind.
class SpawnContentTest : public ::testing::Test {
protected:
    SpawnContentTest()
        : m_play(fixture::play_state(m_commands))
        , m_bound(m_assets.bind())
    {
        receive(cf::welcome_in_space());
    }

    void receive(net::ServerReliable message)
    {
        handle_play_event(m_play, m_bound, PlayClock::now(), net_event::Reliable { std::move(message) });
    }
    void spawn(uint32_t id, net::EntityStatic data) { receive(cf::spawn(id, std::move(data))); }

    static es::Ship ship(std::string hull)
    {
        return es::Ship { std::move(hull), "rust", net::actor_identity::Player { net::PilotId { 9 }, "Bea" }, {} };
    }

    // Members are initialised in this order, not in that of the constructor's list: m_play is
    // built from m_commands and m_bound from m_assets, so each source has to be declared before
    // its user.
    Receiver<NetCommand> m_commands;
    PlayState m_play;
    fixture::RecordingAssets m_assets;
    PlayAssets m_bound;
};

TEST_F(SpawnContentTest, ShipGetsMountsWeaponsAndPrefabs)
{
    spawn(20, ship("corvette"));
    ASSERT_TRUE(m_play.visuals.ships.contains(net::NetId { 20 }));
    ShipVisual const& visual = m_play.visuals.ships.at(net::NetId { 20 });
    auto const hull = sim::find_hull_def(*m_play.game_data, "corvette");
    ASSERT_EQ(visual.mounts->size(), hull->hardpoints.size());
    EXPECT_EQ(visual.turret_weapons.size(), hull->hardpoints.size());
    EXPECT_EQ(visual.turret_yaws, sim::initial_turret_yaws(*visual.mounts));
    EXPECT_EQ(visual.color, "rust");
    EXPECT_EQ(visual.hull_prefab, m_assets.handles.at(hull->prefab));
    EXPECT_TRUE(std::ranges::count(m_assets.prefab_requests, "weapons/pulse_laser") > 0);
}

TEST_F(SpawnContentTest, OwnShipHandsItsMountsToThePredictor)
{
    ASSERT_TRUE(m_play.predictor);
    // The spawn uses the player's own id, and that is what ties this ship to the predictor the
    // welcome made.
    spawn(cf::own_id.value, ship("skiff"));
    auto const& predictor = *m_play.predictor;
    ASSERT_TRUE(predictor.hardpoints);
    EXPECT_EQ(predictor.hardpoints->size(), 2u);
    EXPECT_EQ(predictor.slew_rates.size(), 2u);
    EXPECT_EQ(predictor.turret_angles, sim::initial_turret_yaws(*predictor.hardpoints));
}

TEST_F(SpawnContentTest, UnknownDefinitionsLeaveNoRecord)
{
    struct Case {
        const char* name;
        net::EntityStatic data;
    };
    Case const cases[] = {
        { "hull", ship("no_such_hull") },
        { "missile", es::Missile { "no_such_missile", cf::own_id } },
        { "drone", es::Drone { "no_such_drone", cf::own_id, 0 } },
    };
    uint32_t id = 30;
    for (auto const& c : cases) {
        spawn(++id, c.data);
        net::NetId const net_id { id };
        // All three maps are searched for each row, so a record filed under the wrong kind fails
        // as well.
        EXPECT_FALSE(m_play.visuals.ships.contains(net_id) || m_play.visuals.missiles.contains(net_id)
            || m_play.visuals.drones.contains(net_id))
            << c.name;
    }
    EXPECT_TRUE(m_assets.prefab_requests.empty());
}

TEST_F(SpawnContentTest, UnknownHullOnAReusedIdDropsTheOldRecord)
{
    spawn(40, ship("skiff"));
    ASSERT_TRUE(m_play.visuals.ships.contains(net::NetId { 40 }));
    // No Despawn comes between the two spawns. The second one makes no record of its own, yet it
    // still has to clear the skiff's, or the id would go on showing a ship that is gone.
    spawn(40, ship("no_such_hull"));
    EXPECT_FALSE(m_play.visuals.ships.contains(net::NetId { 40 }));
}

TEST_F(SpawnContentTest, DroneFiresItsOwnersAdjustedWeaponOrTheCatalogues)
{
    auto const catalogue = sim::find_weapon_def(*m_play.game_data, "drone_zapper");
    // Id 999 was never spawned, so there is no owner whose weapon could be used.
    spawn(50, es::Drone { "guard_drone", net::NetId { 999 }, 1 });
    ASSERT_TRUE(m_play.visuals.drones.contains(net::NetId { 50 }));
    EXPECT_EQ(m_play.visuals.drones.at(net::NetId { 50 }).weapon, catalogue) << "no owner: the catalogue weapon";

    spawn(51, ship("corvette"));
    // The owner has to be spawned first: drone 52 names ship 51, and its weapon is taken from
    // there.
    spawn(52, es::Drone { "guard_drone", net::NetId { 51 }, 0 });
    auto const& owned = m_play.visuals.drones.at(net::NetId { 52 });
    // Different from the catalogue's entry, while the next line finds the same weapon id: the
    // drone holds a changed form of drone_zapper, not another weapon.
    EXPECT_NE(owned.weapon, catalogue) << "an owned drone fires the owner's adjusted weapon";
    EXPECT_EQ(owned.weapon->id, "drone_zapper");
}

TEST_F(SpawnContentTest, CloudsWrecksAndSceneryTakeTheirTints)
{
    spawn(100, es::GasCloud { { { 0, 0 }, 0 }, 300, "xenon", 0.5f });
    spawn(97, es::GasCloud { { { 0, 0 }, 0 }, 300, "no_such_gas", 0.5f });
    EXPECT_NEAR(m_play.visuals.gas_clouds.at(net::NetId { 100 }).phase, 1.83f, 1e-5);
    EXPECT_EQ(m_play.visuals.gas_clouds.at(net::NetId { 97 }).phase, 0.0f);
    EXPECT_EQ(m_play.visuals.gas_clouds.at(net::NetId { 100 }).tint, glm::vec3(0.56f, 0.62f, 1.0f));
    // A gas the game data lacks gives plain white instead of dropping the record, unlike an
    // unknown hull, missile or drone.
    EXPECT_EQ(m_play.visuals.gas_clouds.at(net::NetId { 97 }).tint, glm::vec3(1.0f));

    // One wreck is changed and spawned three times. spawn takes it by value, so a later change of
    // cargo cannot reach a record made before.
    es::Wreck wreck { "wrecks/hull_debris", { { 10, 0 }, 0 }, 30, {}, 0 };
    spawn(60, wreck);
    wreck.cargo = { { "no_such_ore", 3.0f } };
    spawn(61, wreck);
    wreck.cargo = { { "iron_ore", 3.0f } };
    spawn(62, wreck);
    // No cargo means no tint at all, unknown cargo means white, and iron ore means its own colour.
    // The first two differ: an empty optional against one holding 1, 1, 1.
    EXPECT_FALSE(m_play.visuals.statics.at(net::NetId { 60 }).tint);
    EXPECT_EQ(m_play.visuals.statics.at(net::NetId { 61 }).tint, glm::vec3(1.0f));
    EXPECT_EQ(m_play.visuals.statics.at(net::NetId { 62 }).tint, glm::vec3(0.55f, 0.42f, 0.36f));

    size_t const requests = m_assets.prefab_requests.size();
    es::Scenery station;
    station.kind = net::SceneryKind::Station;
    station.prefab = "stations/player/v1/12/3";
    station.radius = 400;
    spawn(70, station);
    auto const& visual = m_play.visuals.statics.at(net::NetId { 70 });
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(std::get<StationExteriorRef>(visual.content), (StationExteriorRef { 12, 3 }));
    EXPECT_EQ(m_assets.prefab_requests.size(), requests) << "a player station asks for no prefab";
}

// What a scenery object's prefab id resolves to: a player station's exterior
// for a well-formed player station id only; every other id, a malformed
// player station id included, asks for a prefab of that id.
TEST_F(SpawnContentTest, SceneryPrefabIdsResolveToExteriorsOrPrefabs)
{
    // The largest 64-bit value, 18446744073709551615, still parses; the row ending in 616 is one
    // more and falls back to a prefab.
    constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
    struct Case {
        std::string prefab;
        std::optional<StationExteriorRef> exterior; // else a prefab is asked for
        bool procedural = false;
    };
    // The rows step through the ways an id can fail. Station 0 is refused but revision 0 is
    // accepted, as "1/0" shows, and numbers must be in their plain decimal form, so "012" and "+3"
    // fail.
    std::vector<Case> const cases {
        { "stations/player/v1/12/3", StationExteriorRef { 12, 3 } },
        { "stations/player/v1/1/0", StationExteriorRef { 1, 0 } },
        { "stations/player/v1/18446744073709551615/18446744073709551615", StationExteriorRef { max, max } },
        { "stations/player/v1/0/3", std::nullopt },     // station 0
        { "stations/player/v1/012/3", std::nullopt },   // leading zero
        { "stations/player/v1/12/+3", std::nullopt },   // sign
        { "stations/player/v1/12/3/4", std::nullopt },  // sixth field
        { "stations/player/v1/12", std::nullopt },      // no revision
        { "stations/player/v2/12/3", std::nullopt },    // other version
        { "stations/player", std::nullopt },
        { "stations/player/v1/1/18446744073709551616", std::nullopt }, // past 64 bits
        { "stations/playerish/v1/12/3", std::nullopt }, // not a player station id
        { "stations/procedural/v1/civilian/00000000000000ff", std::nullopt, true },
        { "stations/procedural/v1/civilian/ff", std::nullopt, false }, // malformed recipe
        { "scenery/beacon", std::nullopt },
    };
    uint32_t id = 300;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.prefab);
        // m_assets gathers requests over all rows, so each row measures its own from here.
        size_t const requests = m_assets.prefab_requests.size();
        es::Scenery station;
        station.kind = net::SceneryKind::Station;
        station.prefab = c.prefab;
        station.radius = 400;
        spawn(++id, station);
        ASSERT_TRUE(m_play.visuals.statics.contains(net::NetId { id }));
        StaticVisual const& visual = m_play.visuals.statics.at(net::NetId { id });
        // Being procedural is separate from the content: the well-formed recipe sets the flag and
        // still asks for a prefab under its id.
        EXPECT_EQ(visual.procedural, c.procedural);
        if (c.exterior) {
            ASSERT_TRUE(std::holds_alternative<StationExteriorRef>(visual.content));
            EXPECT_EQ(std::get<StationExteriorRef>(visual.content), *c.exterior);
            EXPECT_EQ(m_assets.prefab_requests.size(), requests) << "an exterior asks for no prefab";
        } else {
            ASSERT_TRUE(std::holds_alternative<engine::AssetHandle>(visual.content));
            EXPECT_EQ(std::get<engine::AssetHandle>(visual.content), m_assets.handles.at(c.prefab));
            ASSERT_EQ(m_assets.prefab_requests.size(), requests + 1);
            EXPECT_EQ(m_assets.prefab_requests.back(), c.prefab);
        }
    }
}

TEST_F(SpawnContentTest, PendingExplosionNeverRemovesTheEntityThatReusesItsId)
{
    spawn(80, ship("skiff"));
    // The event is written straight into the map, with its tick at 150. The despawn that follows
    // finds it waiting and leaves the ship's record in place.
    m_play.game.flight_events[net::NetId { 80 }] =
        FlightEvent { .victim = std::nullopt, .tick = 150, .position = { 5, 5 }, .kind = FlightEventKind::ShipDestroyed };
    receive(net::server_reliable::Despawn { net::NetId { 80 } });
    EXPECT_TRUE(m_play.visuals.ships.contains(net::NetId { 80 })) << "kept until the explosion plays";

    // The asteroid's record goes in another map than the ship's, so both could be present under
    // the old id at once; only the ship's may go.
    spawn(80, cf::asteroid(300, 0, 40, false));
    m_play.render_tick = 200;
    // Tick 200 lies past 150, so the explosion is due. It must play without removing id 80, which
    // by now names the asteroid.
    play_due_flight_events(m_play);
    EXPECT_TRUE(m_play.game.entities.contains(net::NetId { 80 }));
    EXPECT_TRUE(m_play.visuals.statics.contains(net::NetId { 80 }));
    EXPECT_FALSE(m_play.visuals.ships.contains(net::NetId { 80 }));
    EXPECT_EQ(m_play.particles.particles.size(), 134u) << "the explosion still plays";
    EXPECT_TRUE(m_play.detached_flight_events.empty());
}

TEST_F(SpawnContentTest, DueExplosionRemovesTheDestroyedShip)
{
    spawn(81, ship("skiff"));
    // No Despawn is sent here. The event on its own has to take away both the visual and the
    // entity when it falls due.
    m_play.game.flight_events[net::NetId { 81 }] =
        FlightEvent { .victim = std::nullopt, .tick = 150, .position = { 5, 5 }, .kind = FlightEventKind::ShipDestroyed };
    m_play.render_tick = 149;
    play_due_flight_events(m_play);
    EXPECT_TRUE(m_play.visuals.ships.contains(net::NetId { 81 })) << "not yet due";
    // Due means render_tick has reached the event's tick: 149 is too early, 150 is enough.
    m_play.render_tick = 150;
    play_due_flight_events(m_play);
    EXPECT_FALSE(m_play.visuals.ships.contains(net::NetId { 81 }));
    EXPECT_FALSE(m_play.game.entities.contains(net::NetId { 81 }));
}

} // namespace
} // namespace tervanix::client::play
