/*
 * Checks how reliable server messages and snapshots change the client's `GameState`, and which
 * `StateChange` each message reports. A test builds its own state, usually with `flying_game`,
 * passes messages to `apply_server_reliable` and snapshots to `apply_snapshot`, and then reads the
 * state's fields. Many tests first fill the fields that a message should clear or keep, since
 * checking an untouched field would prove nothing. Table tests make a new state for each case, so
 * no case depends on the one before.
 */
#include "client/game_state/game_state.h"

#include "tests/client/game_fixture.h"
#include "tests/support/character_samples.h"
#include "tests/support/server_samples.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tervanix::client {
namespace {

namespace sr = net::server_reliable;
namespace sc = state_change;
namespace es = net::entity_static;
using namespace fixture;

// The id is fixed and the other details stay empty, so two calls with the same callsign compare
// equal, which the check of the killer in the kill feed test relies on.
net::ActorIdentity npc(std::string callsign)
{
    return net::actor_identity::Npc { net::NpcIdentity { net::NpcId { 3 }, std::move(callsign), {}, {} } };
}

net::ActorIdentity player(std::string name)
{
    return net::actor_identity::Player { net::PilotId { 8 }, std::move(name) };
}

// The three welcomes all carry `own_id`, yet the state keeps it just for the pilot in space: one
// who is docked or on foot has no own ship to follow. When docked, the 1234 credits of the station
// view win over the 900 of the welcome.
TEST(GameStateWelcome, InSpaceDockedAndOnFoot)
{
    struct Case {
        const char* name;
        sr::Welcome welcome;
        std::optional<net::NetId> own_net_id;
        int64_t credits;
    };
    // Setting the character world is the sole difference from the welcome in space, so it alone
    // accounts for the missing own ship id.
    sr::Welcome on_foot = welcome_in_space();
    on_foot.character_world = net::character_world_key::Station { net::StationId { 7 } };
    std::vector<Case> const cases = {
        { "in space", welcome_in_space(), own_id, 900 },
        { "docked: credits from the view", welcome_docked(), std::nullopt, 1234 },
        { "on foot", on_foot, std::nullopt, 900 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        GameState game;
        EXPECT_EQ(apply_server_reliable(game, c.welcome), StateChange { sc::Welcome {} });
        EXPECT_EQ(game.own_net_id, c.own_net_id);
        EXPECT_EQ(game.credits, c.credits);
        EXPECT_EQ(game.pilot_id, net::PilotId { 42 });
        EXPECT_EQ(game.pilot_name, "Ada");
        EXPECT_EQ(game.server_tick, 100u);
        EXPECT_EQ(game.hull_stats, hull_stats());
        // An assertion rather than an expectation, because the next check dereferences the zone.
        ASSERT_TRUE(game.zone);
        EXPECT_EQ(game.zone->id, home_zone);
        EXPECT_EQ(game.docked, c.welcome.docked);
        EXPECT_EQ(game.character_world, c.welcome.character_world);
    }
}

// A second welcome to a running game must not throw away what the client already knows, but it
// must accept snapshot ticks that start over.
TEST(GameStateWelcome, KeepsEntitiesFeedAndHoldButRestartsSnapshotAssembly)
{
    GameState game = flying_game();
    apply_server_reliable(game, spawn(5, ship("Bo")));
    apply_server_reliable(game, sr::Hold { { { "ore", 3.0f } }, 50.0f });
    // Puts one line in the kill feed, which the check after the second welcome counts.
    apply_server_reliable(game, sr::YouDied { std::nullopt, 90 });
    // Tick 400 makes the snapshot after the second welcome, at tick 101, a step back of 299 ticks.
    ASSERT_TRUE(apply_snapshot(game, snapshot(400, { entity_at(5, 1, 2) })));

    apply_server_reliable(game, welcome_in_space());
    EXPECT_TRUE(game.entities.contains(net::NetId { 5 }));
    EXPECT_EQ(game.kill_feed.size(), 1u);
    EXPECT_EQ(game.hold.size(), 1u);
    // The server's tick count may start again after a welcome.
    EXPECT_TRUE(apply_snapshot(game, snapshot(101, { entity_at(5, 1, 2) })));
}

TEST(GameStateEntities, SpawnReplacesAndDespawnRemoves)
{
    GameState game = flying_game();
    EXPECT_EQ(apply_server_reliable(game, spawn(5, ship("Bo"))), StateChange { sc::Spawn { net::NetId { 5 } } });
    ASSERT_TRUE(apply_snapshot(game, snapshot(101, { entity_at(5, 10, 0) })));
    // Shows that the track holds something first; otherwise finding it empty after the second
    // spawn would prove nothing.
    ASSERT_EQ(game.entities.at(net::NetId { 5 }).track.size(), 1u);

    // A second spawn for a live id starts its track afresh.
    apply_server_reliable(game, spawn(5, asteroid(0, 0, 50)));
    // The reference lasts until the despawn below erases the entry, so the checks on the record
    // come before it.
    EntityRecord const& record = game.entities.at(net::NetId { 5 });
    EXPECT_TRUE(record.track.empty());
    EXPECT_FALSE(record.latest);
    EXPECT_TRUE(std::holds_alternative<es::Scenery>(record.static_data));

    EXPECT_EQ(apply_server_reliable(game, sr::Despawn { net::NetId { 5 } }), StateChange { sc::Despawn { net::NetId { 5 } } });
    EXPECT_FALSE(game.entities.contains(net::NetId { 5 }));
    // An unknown id does nothing.
    apply_server_reliable(game, sr::Despawn { net::NetId { 77 } });
}

// The message names a ship but gives no position, so the event takes the one from the ship's
// latest snapshot, here (30, -40).
TEST(GameStateEvents, ShipDestroyedRecordsWhereTheShipWas)
{
    GameState game = flying_game();
    apply_server_reliable(game, spawn(5, ship("Bo")));
    apply_server_reliable(game, spawn(6, ship("Cy")));
    ASSERT_TRUE(apply_snapshot(game, snapshot(101, { entity_at(5, 30, -40) })));

    // The victim comes before the killer: this message reads "Ada destroyed Bo" in the kill feed.
    sr::ShipDestroyed seen { net::NetId { 5 }, 120, player("Bo"), player("Ada") };
    EXPECT_EQ(apply_server_reliable(game, seen), StateChange { sc::ShipDestroyed { net::NetId { 5 } } });
    EXPECT_EQ(game.flight_events.at(net::NetId { 5 }),
        (FlightEvent { std::nullopt, 120, { 30, -40 }, FlightEventKind::ShipDestroyed }));

    // Never in a snapshot: at the origin.
    apply_server_reliable(game, sr::ShipDestroyed { net::NetId { 6 }, 121, player("Cy"), std::nullopt });
    EXPECT_EQ(game.flight_events.at(net::NetId { 6 }).position, glm::dvec2(0, 0));

    // The record stays until the event is shown.
    apply_server_reliable(game, sr::Despawn { net::NetId { 5 } });
    // Id 5 still has an entry in `flight_events`. An entity without one, as in
    // SpawnReplacesAndDespawnRemoves, is gone as soon as the despawn arrives.
    EXPECT_TRUE(game.entities.contains(net::NetId { 5 }));
    // Lines stand in order of arrival. The second message named no killer and gets the shorter
    // wording.
    EXPECT_EQ(game.kill_feed, (std::vector<std::string> { "Ada destroyed Bo", "Cy was destroyed" }));
}

// A hit on the own ship is stored with tick 0 in place of the message's 130, so that it is due at
// once; other detonations keep their server tick.
TEST(GameStateEvents, MissileHittingTheOwnShipShowsAtOnce)
{
    struct Case {
        const char* name;
        bool welcomed_in_space;
        std::optional<net::NetId> victim;
        uint64_t expected_tick;
    };
    std::vector<Case> const cases = {
        { "own ship hit", true, own_id, 0 },
        { "another ship hit", true, net::NetId { 9 }, 130 },
        { "nothing hit", true, std::nullopt, 130 },
        { "own id unknown", false, own_id, 130 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case starts from an empty state, whose own ship id is unset. The victim then
        // cannot be recognised as the own ship, and the event keeps tick 130 although the id is
        // `own_id`.
        GameState game = c.welcomed_in_space ? flying_game() : GameState {};
        sr::MissileDetonated missile { net::NetId { 40 }, 130, { 5, 6 }, c.victim };
        EXPECT_EQ(apply_server_reliable(game, missile), StateChange { sc::MissileDetonated { net::NetId { 40 } } });
        EXPECT_EQ(game.flight_events.at(net::NetId { 40 }),
            (FlightEvent { c.victim, c.expected_tick, { 5, 6 }, FlightEventKind::MissileDetonated }));
    }
}

// Flight events are keyed by net id, so an id has at most one waiting. The depletion at tick 150
// takes over the tick, position and kind that the drone's event at tick 140 had stored under id 8.
TEST(GameStateEvents, DroneAndDepositEventsAndNewerEventReplaces)
{
    GameState game = flying_game();
    apply_server_reliable(game, sr::DroneDestroyed { { net::NetId { 8 }, 140, { 1, 2 } } });
    EXPECT_EQ(game.flight_events.at(net::NetId { 8 }).kind, FlightEventKind::DroneDestroyed);
    apply_server_reliable(game, sr::DepositDepleted { { net::NetId { 8 }, 150, { 3, 4 } } });
    EXPECT_EQ(game.flight_events.size(), 1u);
    EXPECT_EQ(game.flight_events.at(net::NetId { 8 }),
        (FlightEvent { std::nullopt, 150, { 3, 4 }, FlightEventKind::DepositDepleted }));
}

TEST(GameStateKillFeed, KillLinesAndTheLimitOfTwenty)
{
    GameState game = flying_game();
    // The same net id is used throughout: the feed gains a line per message even though these
    // events share one entry in `flight_events`.
    for (int i = 0; i < 20; ++i)
        apply_server_reliable(game, sr::ShipDestroyed { net::NetId { 5 }, 1, npc("Raider " + std::to_string(i)), player("Bo") });
    ASSERT_EQ(game.kill_feed.size(), 20u);
    EXPECT_EQ(game.kill_feed.front(), "Bo destroyed Raider 0");

    EXPECT_EQ(apply_server_reliable(game, sr::YouDied { npc("Vex"), 90 }), StateChange { sc::YouDied {} });
    ASSERT_EQ(game.kill_feed.size(), 20u);
    EXPECT_EQ(game.kill_feed.front(), "Bo destroyed Raider 1");
    // The message carries just the killer; the victim's name "Ada" is the pilot name stored from
    // the welcome.
    EXPECT_EQ(game.kill_feed.back(), "Vex destroyed Ada");
    ASSERT_TRUE(game.death);
    EXPECT_EQ(game.death->killer, npc("Vex"));
    EXPECT_EQ(game.respawn_ticks, 90u);
    EXPECT_EQ(game.deaths, 1u);

    // A death without a killer still counts, and the feed falls back to the wording without one.
    apply_server_reliable(game, sr::YouDied { std::nullopt, 60 });
    EXPECT_EQ(game.kill_feed.back(), "Ada was destroyed");
    EXPECT_EQ(game.deaths, 2u);
}

// Which entity kinds each reset keeps, and what else it clears.
TEST(GameStateResets, RespawnJumpedAndDocked)
{
    // The position in this list is the index into `kept` and also gives the net id: kind i is
    // spawned as 10 + i. These ids stay clear of the own ship 1, the drone event 99 and the new
    // own ids 70 and 71.
    std::vector<net::EntityStatic> const kinds = net::samples::entity_statics(); // ship, scenery, missile, drone, cloud, wreck
    net::StationView view = net::samples::station_view();
    // Unlike the 900 of the welcome, so the docked case shows that the credits came from the view.
    view.credits = 777;
    net::ZoneInfo const next_zone = zone(net::ZoneId { 501 }, "Vesk");
    net::HullStats new_stats = hull_stats();
    // Differs from the 120 of `hull_stats`, which lets the checks tell stats taken from the
    // message from stats left as they were.
    new_stats.max_speed = 300;

    struct Case {
        const char* name;
        net::ServerReliable message;
        StateChange change;
        std::vector<bool> kept; // per kind, in variant order
        bool hold_kept;
        // Tracked apart from the contents: a respawn empties the hold but leaves its capacity at
        // 50, while docking clears both.
        float capacity;
        std::optional<net::NetId> own_net_id;
        uint64_t server_tick;
        net::ZoneId zone;
    };
    std::vector<Case> cases;
    // A respawn drops the spawned entities and the cargo, and takes the own id, tick and hull from
    // the message. The zone stays the same.
    cases.push_back({ "respawn", sr::Respawn { net::NetId { 70 }, 900, new_stats }, sc::Respawn {},
        { false, false, false, false, false, false }, false, 50.0f, net::NetId { 70 }, 900, home_zone });
    // A jump drops the entities as a respawn does, but the cargo travels along and the zone is
    // replaced.
    cases.push_back({ "jumped", sr::Jumped { next_zone, net::NetId { 71 }, 901, new_stats }, sc::Jumped {},
        { false, false, false, false, false, false }, true, 50.0f, net::NetId { 71 }, 901, net::ZoneId { 501 } });
    // Docking keeps scenery, gas cloud and wreck, at indexes 1, 4 and 5, and drops ship, missile
    // and drone. The expected tick stays at 200, the one set by the snapshot below.
    cases.push_back({ "docked", sr::Docked { { view } }, sc::Docked {}, { false, true, false, false, true, true }, false,
        0.0f, std::nullopt, 200, home_zone });

    // Not const, because the message is moved out of the case when it is applied.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameState game = flying_game();
        for (size_t i = 0; i < kinds.size(); ++i)
            apply_server_reliable(game, spawn(static_cast<uint32_t>(10 + i), kinds[i]));
        // From here to the snapshot, the setup fills the hold, the death, a flight event and the
        // own ship's server state, so the checks below show that the reset cleared or kept them.
        apply_server_reliable(game, sr::Hold { { { "ore", 3.0f } }, 50.0f });
        apply_server_reliable(game, sr::YouDied { std::nullopt, 30 });
        apply_server_reliable(game, sr::DroneDestroyed { { net::NetId { 99 }, 140, { 1, 2 } } });
        // Entity 1 is the own ship, so this fills `own_ship_server`; it also raises the server
        // tick from 100 to 200.
        ASSERT_TRUE(apply_snapshot(game, snapshot(200, { entity_at(1, 0, 0) })));
        ASSERT_TRUE(game.own_ship_server);

        EXPECT_EQ(apply_server_reliable(game, std::move(c.message)), c.change);
        for (size_t i = 0; i < kinds.size(); ++i)
            EXPECT_EQ(game.entities.contains(net::NetId { static_cast<uint32_t>(10 + i) }), c.kept[i]) << "kind " << i;
        EXPECT_EQ(!game.hold.empty(), c.hold_kept);
        EXPECT_EQ(game.hold_capacity, c.capacity);
        EXPECT_EQ(game.own_net_id, c.own_net_id);
        EXPECT_EQ(game.server_tick, c.server_tick);
        EXPECT_EQ(game.zone->id, c.zone);
        EXPECT_FALSE(game.own_ship_server);
        EXPECT_FALSE(game.death);
        EXPECT_TRUE(game.flight_events.empty());
        EXPECT_FALSE(game.character_world);
        if (std::holds_alternative<sc::Docked>(c.change)) {
            EXPECT_EQ(game.docked, view);
            EXPECT_EQ(game.credits, 777);
            // Docking brings no hull stats, so those from the welcome remain.
            EXPECT_EQ(game.hull_stats, hull_stats());
        } else {
            EXPECT_FALSE(game.docked);
            EXPECT_EQ(game.hull_stats, new_stats);
        }
    }
}

// The respawn reports tick 20, far below the 500 already applied, and the snapshot at tick 21 must
// still be taken.
TEST(GameStateResets, SnapshotsOfAnEarlierTickApplyAfterARespawn)
{
    GameState game = flying_game();
    ASSERT_TRUE(apply_snapshot(game, snapshot(500, { entity_at(1, 0, 0) })));
    apply_server_reliable(game, sr::Respawn { own_id, 20, hull_stats() });
    EXPECT_TRUE(apply_snapshot(game, snapshot(21, { entity_at(1, 0, 0) })));
}

// The pilot is in space here, so the test also shows that an update sets the station view without
// an earlier docking message.
TEST(GameStateStation, StationUpdatedTakesTheViewAndCredits)
{
    GameState game = flying_game();
    net::StationView view = net::samples::station_view();
    view.credits = 4321;
    EXPECT_EQ(apply_server_reliable(game, sr::StationUpdated { { view } }), StateChange { sc::StationUpdated {} });
    EXPECT_EQ(game.docked, view);
    EXPECT_EQ(game.credits, 4321);
}

// Changes that do not fit their target, such as a deposit change for a ship, leave the entity as
// it was but are still reported with its id.
TEST(GameStateStaticUpdates, DepositAndWreckChanges)
{
    GameState game = flying_game();
    apply_server_reliable(game, spawn(5, asteroid(0, 0, 40)));
    apply_server_reliable(game, spawn(6, net::samples::entity_statics()[4])); // gas cloud
    apply_server_reliable(game, spawn(7, ship("Bo")));
    apply_server_reliable(game, spawn(8, wreck(0, 0, 10)));
    apply_server_reliable(game, spawn(9, asteroid(0, 0, 40, false)));

    // The amount is a share of 255, so 51 gives 51 / 255 = 0.2. Ids 5 and 6 have something to
    // deplete; 7 is a ship, 9 a rock without a deposit, and 77 does not exist.
    for (uint32_t id : { 5u, 6u, 7u, 9u, 77u })
        EXPECT_EQ(apply_server_reliable(game, sr::DepositChanged { net::NetId { id }, 51 }),
            StateChange { sc::DepositChanged { net::NetId { id } } });
    EXPECT_FLOAT_EQ(std::get<es::Scenery>(game.entities.at(net::NetId { 5 }).static_data).deposit->fraction, 0.2f);
    EXPECT_FLOAT_EQ(std::get<es::GasCloud>(game.entities.at(net::NetId { 6 }).static_data).fraction, 0.2f);
    // A change must not create a deposit on a rock that had none.
    EXPECT_FALSE(std::get<es::Scenery>(game.entities.at(net::NetId { 9 }).static_data).deposit);

    std::vector<net::CargoLine> const cargo { { "scrap", 2.0f } };
    apply_server_reliable(game, sr::WreckChanged { net::NetId { 8 }, cargo });
    EXPECT_EQ(std::get<es::Wreck>(game.entities.at(net::NetId { 8 }).static_data).cargo, cargo);
    // Not a wreck, or unknown: dropped.
    EXPECT_EQ(apply_server_reliable(game, sr::WreckChanged { net::NetId { 7 }, cargo }),
        StateChange { sc::WreckChanged { net::NetId { 7 } } });
    apply_server_reliable(game, sr::WreckChanged { net::NetId { 77 }, cargo });
    // Comparing the whole ship shows that neither the deposit change nor the wreck change touched
    // it.
    EXPECT_EQ(std::get<es::Ship>(game.entities.at(net::NetId { 7 }).static_data), std::get<es::Ship>(ship("Bo")));
}

TEST(GameStateHold, UsedVolumeAndFullHold)
{
    struct Case {
        float capacity;
        std::vector<float> units;
        float used;
        bool full;
    };
    std::vector<Case> const cases = {
        { 0, { 30 }, 30, false }, // unknown capacity is never full
        { 10, { 9.5f }, 9.5f, true },
        { 10, { 9.4f }, 9.4f, false },
        { 10, { 4, 5.5f }, 9.5f, true },
        { 10, {}, 0, false },
        { -1, { 5 }, 5, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << ", used " << c.used);
        GameState game;
        sr::Hold hold;
        hold.capacity = c.capacity;
        // Lines of the same commodity are not merged here, so the case with 4 and 5.5 also checks
        // that the used volume sums over lines.
        for (float units : c.units)
            hold.units.push_back({ "ore", units });
        EXPECT_EQ(apply_server_reliable(game, hold), StateChange { sc::Hold {} });
        EXPECT_FLOAT_EQ(hold_used_volume(game), c.used);
        EXPECT_EQ(is_hold_full(game), c.full);
    }
}

// A refused catalogue reports the same change as an accepted one. Code that reacts to the change
// has to read the stored catalogue to learn whether it is new.
TEST(GameStateCatalogue, ARefusedCatalogueKeepsTheOldOne)
{
    GameState game;
    net::UniverseCatalogInfo const valid = net::samples::universe_catalog();
    EXPECT_EQ(apply_server_reliable(game, sr::UniverseCatalog { valid }), StateChange { sc::UniverseCatalog {} });
    EXPECT_EQ(game.universe_catalog, valid);

    net::UniverseCatalogInfo duplicate = valid;
    duplicate.generation = 10;
    // Two systems with one id make the catalogue invalid. Apart from this and the generation it
    // equals the valid one, so the repeated id is what the refusal is about.
    duplicate.systems[1].id = duplicate.systems[0].id;
    EXPECT_EQ(apply_server_reliable(game, sr::UniverseCatalog { duplicate }), StateChange { sc::UniverseCatalog {} });
    EXPECT_EQ(game.universe_catalog, valid);

    net::UniverseCatalogInfo empty;
    // A default-constructed catalogue is refused too and does not wipe the stored one.
    apply_server_reliable(game, sr::UniverseCatalog { empty });
    EXPECT_EQ(game.universe_catalog, valid);
}

TEST(GameStateChanges, RefusalsCarryTheirReasonAndOtherFeaturesAreIgnored)
{
    GameState game = flying_game();
    // A second game built the same way serves as the reference for the fields that must not move.
    GameState const before = flying_game();
    EXPECT_EQ(apply_server_reliable(game, sr::Kick { { "bye" } }), StateChange { sc::Kick { "bye" } });
    EXPECT_EQ(apply_server_reliable(game, sr::TravelRefused { { "busy" } }), StateChange { sc::TravelRefused { "busy" } });
    EXPECT_EQ(apply_server_reliable(game, sr::LandingRefused { { "no" } }), StateChange { sc::LandingRefused { "no" } });
    EXPECT_EQ(apply_server_reliable(game, sr::StationRefused { { "full" } }), StateChange { sc::StationRefused { "full" } });
    // These two messages belong to other features: they yield `Ignored`, and the checks below find
    // credits, zone and own ship id as before.
    EXPECT_EQ(apply_server_reliable(game, sr::PrepareSpace { net::samples::prepare_space() }), StateChange { sc::Ignored {} });
    EXPECT_EQ(apply_server_reliable(game, sr::Auth { net::auth_server::SignedOut {} }), StateChange { sc::Ignored {} });
    EXPECT_EQ(game.credits, before.credits);
    EXPECT_EQ(game.zone, before.zone);
    EXPECT_EQ(game.own_net_id, before.own_net_id);
}

// The on-foot family, technology views included, is routed elsewhere: the
// game state takes none of it.
TEST(GameStateChanges, TheOnFootFamilyChangesNothing)
{
    GameState game = flying_game();
    GameState const before = flying_game();
    // The samples go into one game in turn, so the checks after the loop cover their combined
    // effect. On a failure the first 40 characters of the message's text tell which sample it was.
    for (const net::CharacterServerReliable& message : net::samples::character_server_messages())
        EXPECT_EQ(apply_server_reliable(game, sr::Character { message }), StateChange { sc::Ignored {} })
            << net::wire_text(message).substr(0, 40);
    EXPECT_EQ(game.credits, before.credits);
    EXPECT_EQ(game.zone, before.zone);
    EXPECT_EQ(game.own_net_id, before.own_net_id);
    EXPECT_EQ(game.character_world, before.character_world);
}

TEST(GameStateQueries, OwnShipModeAndShipActor)
{
    GameState game = flying_game();
    // Before the first snapshot nothing is known of the own ship's drive, and the answer is `None`
    // rather than an error.
    EXPECT_EQ(own_ship_mode(game), net::DriveMode::None);
    net::QuantEntity own = entity_at(1, 0, 0);
    // The wire value 2 stands for `Cruise`. The entity has id 1, the own ship, which is why its
    // drive answers the query.
    own.drive = 2;
    ASSERT_TRUE(apply_snapshot(game, snapshot(101, { own })));
    EXPECT_EQ(own_ship_mode(game), net::DriveMode::Cruise);

    apply_server_reliable(game, spawn(5, ship("Bo")));
    apply_server_reliable(game, spawn(6, asteroid(0, 0, 10)));
    // Stops the test on null, since the next line dereferences the result.
    ASSERT_NE(ship_actor(game, net::NetId { 5 }), nullptr);
    EXPECT_EQ(actor_name(*ship_actor(game, net::NetId { 5 })), "Bo");
    // Null has two causes that callers cannot tell apart: id 6 is an asteroid, which has no actor,
    // and id 7 was not spawned.
    EXPECT_EQ(ship_actor(game, net::NetId { 6 }), nullptr);
    EXPECT_EQ(ship_actor(game, net::NetId { 7 }), nullptr);
}

} // namespace
} // namespace tervanix::client
