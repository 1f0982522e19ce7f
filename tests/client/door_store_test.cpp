/*
 * Checks the client's door store, which merges door states sent by the server with openings the
 * client predicts from a character's position. From each door's history, looked up by tick, come
 * its phase, its wall colliders and the slide of its parts; new states also queue sounds. The door
 * tests install groups for one visit, feed in states or positions, then query at chosen ticks. The
 * last test covers a separate matter, when a character may start the interaction at a relay and
 * how soon it may ask again.
 */
#include "client/ground/door_store.h"

#include "tests/character/character_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;
namespace fixtures = character::fixtures;

// The default epoch is the one that `installed` uses, so any other epoch passed here stands for a
// different visit.
net::WorldVisit visit(uint64_t epoch = 5)
{
    net::WorldVisit v;
    v.epoch = epoch;
    return v;
}

// The expected numbers below rest on these values: the trigger is centred at (10, 0, 1), and the
// part slides 1.5 along y in 10 ticks, 0.15 a tick.
net::DoorGroupInfo door_group(uint64_t id, float radius = 2, uint16_t duration = 10)
{
    net::DoorGroupInfo group;
    group.id = id;
    group.parts = { { "door_a", "left" } };
    group.trigger = { 10, 0, 1 };
    group.trigger_radius = radius;
    group.open_displacement = { 0, 1.5f, 0 };
    group.duration_ticks = duration;
    group.open_sound = "audio/door_open";
    group.close_sound = "audio/door_close";
    return group;
}

// A wall quad across x = 10, the door's one piece.
DoorColliderTable wall_piece(uint64_t door)
{
    DoorPartCollider part;
    part.vertices = std::make_shared<const std::vector<character::Point3>>(
        std::vector<character::Point3> { { 10, -1, 0 }, { 10, 1, 0 }, { 10, 1, 2 }, { 10, -1, 2 } });
    part.triangles = std::make_shared<const std::vector<character::TriangleIndices>>(
        std::vector<character::TriangleIndices> { { 0, 1, 2 }, { 0, 2, 3 } });
    DoorColliderTable table;
    // The key must equal the group's id, since that is how a piece finds its door on install.
    table[door].push_back(part);
    return table;
}

DoorStore installed(std::vector<net::DoorGroupInfo> groups = { door_group(1) }, DoorColliderTable colliders = {})
{
    DoorStore store;
    install_door_groups(store, visit(), groups, std::move(colliders));
    return store;
}

TEST(DoorStore, ServerStates)
{
    struct Step {
        net::DoorPhase phase;
        uint64_t started;
        bool applied;
        size_t sounds; // queued so far
    };
    using enum net::DoorPhase;
    // The rows run in order on one store. A state is applied if it starts later than the last
    // applied one, or at the same tick with another phase. Opening and Closing each queue a sound;
    // Open and Closed leave the count as it was.
    const Step steps[] = {
        { Opening, 40, true, 1 },
        { Opening, 40, false, 1 }, // a repeat
        { Open, 40, true, 1 },     // the same start, another phase
        { Closing, 39, false, 1 }, // older than what was applied
        { Closing, 70, true, 2 },
        { Closed, 80, true, 2 },
        { Opening, 90, true, 3 },
    };
    DoorStore store = installed();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.started);
        EXPECT_EQ(apply_server_door_state(store, visit(), { 1, step.phase, step.started }), step.applied);
        EXPECT_EQ(store.sound_events.size(), step.sounds);
    }
    EXPECT_EQ(store.sound_events[1], (DoorSoundEvent { "audio/door_close", 1, { 10, 0, 1 }, 70, Closing }));
    // The lookup goes by tick, not by the newest state: Closing from 70 still holds at 75, though
    // Closed at 80 and Opening at 90 have been applied since.
    EXPECT_EQ(door_phase_at(store, 1, 75), Closing);
    // Opening and Open both start at 40, and the one applied later wins.
    EXPECT_EQ(door_phase_at(store, 1, 40), Open);
    EXPECT_EQ(door_phase_at(store, 99, 40), Closed);

    // Tick 100 is newer than everything applied, so these refusals come from the visit, the
    // unknown door and the reset, not from the order of ticks.
    EXPECT_FALSE(apply_server_door_state(store, visit(6), { 1, Open, 100 }));
    EXPECT_FALSE(apply_server_door_state(store, visit(), { 2, Open, 100 }));
    reset_door_store(store);
    EXPECT_FALSE(apply_server_door_state(store, visit(), { 1, Open, 100 }));
}

TEST(DoorStore, ServerStateSupersedesPredictions)
{
    DoorStore store = installed();
    predict_door_triggers(store, visit(), 100, { 10, 0, 1 });
    ASSERT_EQ(door_phase_at(store, 1, 100), net::DoorPhase::Opening);
    ASSERT_EQ(store.sound_events.size(), 1u);

    // The server's start, 98, lies before the predicted 100 and is still applied: a prediction
    // does not count as an applied state when starts are compared. It replaces the predicted entry
    // instead of joining it.
    ASSERT_TRUE(apply_server_door_state(store, visit(), { 1, net::DoorPhase::Opening, 98 }));
    auto state = door_state_at(store.doors.at(1), 100);
    EXPECT_EQ(state, (DoorStateEntry { 1, 98, net::DoorPhase::Opening, true }));
    EXPECT_EQ(store.doors.at(1).history.size(), 2u); // the installed Closed and the server's
    EXPECT_EQ(store.sound_events.size(), 1u);        // already cued by the prediction
}

TEST(DoorStore, TriggerSphere)
{
    struct Case {
        const char* name;
        float radius;
        net::Vec3 position;
        bool opens;
    };
    const double nan = std::nan("");
    // The surface belongs to the sphere: with the centre at x = 10 and radius 2, x = 12 opens the
    // door and 12.001 does not. A radius of zero opens nothing, even at distance zero.
    const Case cases[] = {
        { "inside", 2, { 10.5, 0, 1 }, true },
        { "on the surface", 2, { 12, 0, 1 }, true },
        { "just outside", 2, { 12.001, 0, 1 }, false },
        { "zero radius at the centre", 0, { 10, 0, 1 }, false },
        { "radius not a number", std::nanf(""), { 10, 0, 1 }, false },
        { "position not a number", 2, { nan, 0, 1 }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case, so that a door opened by one cannot pass for the next.
        DoorStore store = installed({ door_group(1, c.radius) });
        predict_door_triggers(store, visit(), 50, c.position);
        EXPECT_EQ(door_phase_at(store, 1, 50), c.opens ? net::DoorPhase::Opening : net::DoorPhase::Closed);
    }

    DoorStore store = installed();
    predict_door_triggers(store, visit(9), 50, { 10, 0, 1 }); // another visit
    EXPECT_EQ(door_phase_at(store, 1, 50), net::DoorPhase::Closed);
    predict_door_triggers(store, visit(), 50, { 10, 0, 1 });
    predict_door_triggers(store, visit(), 51, { 10, 0, 1 }); // already opening
    // The installed Closed and one prediction; the second tick inside the sphere adds no entry.
    EXPECT_EQ(store.doors.at(1).history.size(), 2u);
}

TEST(DoorStore, CollidersFollowThePhase)
{
    character::CharacterCollisionWorld world = character::new_physics_world();
    DoorStore store = installed({ door_group(1) }, wall_piece(1));
    // A reference, so the loop below sees the collider id that advance_door_colliders writes into
    // the store.
    const auto& part = store.doors.at(1).part_colliders.at(0);
    // Both states are in the history before the colliders first advance, which shows that they
    // follow the tick passed in: at 49 the installed Closed still blocks, whatever came later.
    ASSERT_TRUE(apply_server_door_state(store, visit(), { 1, net::DoorPhase::Opening, 50 }));
    ASSERT_TRUE(apply_server_door_state(store, visit(), { 1, net::DoorPhase::Closed, 80 }));

    struct Step {
        uint64_t tick;
        bool blocks;
    };
    std::optional<character::StaticColliderId> first;
    // The piece leaves the world on the first tick of Opening, not at the end of the slide, and
    // returns on the tick of Closed.
    for (const Step& step : { Step { 49, true }, Step { 50, false }, Step { 79, false }, Step { 80, true } }) {
        advance_door_colliders(store, step.tick, world);
        EXPECT_EQ(part.collider.has_value(), step.blocks) << step.tick;
        EXPECT_EQ(character::static_collider_count(world), step.blocks ? 1u : 0u) << step.tick;
        if (step.tick == 49)
            first = part.collider;
    }
    EXPECT_NE(part.collider, first); // added back under a new id
    advance_door_colliders(store, 81, world);
    EXPECT_EQ(character::static_collider_count(world), 1u); // not added twice
}

TEST(DoorStore, BadDoorPieceLeavesTheDoorOpen)
{
    DoorColliderTable table = wall_piece(1);
    DoorPartCollider& part = table[1][0];
    // One vertex is not a number while the triangles stay valid. The piece then gets no collider,
    // so the door does not block even though its phase is Closed.
    part.vertices = std::make_shared<const std::vector<character::Point3>>(
        std::vector<character::Point3> { { 10, -1, 0 }, { std::nan(""), 1, 0 }, { 10, 1, 2 }, { 10, -1, 2 } });
    character::CharacterCollisionWorld world = character::new_physics_world();
    DoorStore store = installed({ door_group(1) }, std::move(table));
    advance_door_colliders(store, 10, world);
    EXPECT_FALSE(store.doors.at(1).part_colliders[0].collider);
    EXPECT_EQ(character::static_collider_count(world), 0u);
}

TEST(DoorStore, PartOffsets)
{
    struct Case {
        uint16_t duration;
        double time;
        double slide; // along y
    };
    // Opening starts at 20, so with 10 ticks the slide is half done at 25, 0.75, and stays at 1.5
    // from 30 on. A duration of 0 gives no slide at the start tick and the full slide one tick
    // later.
    for (const Case& c : { Case { 10, 20, 0 }, Case { 10, 25, 0.75 }, Case { 10, 30, 1.5 }, Case { 10, 45, 1.5 },
             Case { 0, 20, 0 }, Case { 0, 21, 1.5 }, Case { 10, 60.5, 0.75 } }) {
        DoorStore store = installed({ door_group(1, 2, c.duration) });
        apply_server_door_state(store, visit(), { 1, net::DoorPhase::Opening, 20 });
        apply_server_door_state(store, visit(), { 1, net::DoorPhase::Closing, 55 });
        auto offset = door_part_offset(store, "door_a", "left", c.time);
        ASSERT_TRUE(offset);
        // From 55 on the expected slide of the 10 tick door is worked out here, not read from the
        // table: at 60.5 it is 1.5 * (1 - 5.5 / 10) = 0.675.
        EXPECT_NEAR(offset->y, c.duration == 10 && c.time >= 55 ? 1.5 * (1 - (c.time - 55) / 10) : c.slide, 1e-6)
            << c.duration << " at " << c.time;
    }
    DoorStore store = installed();
    // An unknown part gives no value, whereas a known part before its first state gives a zero
    // offset.
    EXPECT_FALSE(door_part_offset(store, "door_a", "right", 5));
    EXPECT_EQ(door_part_offset(store, "door_a", "left", -1), net::Vec3 {}); // before any state
}

TEST(DoorStore, InstallKeepsTheLaterGroupAndItsPieces)
{
    net::DoorGroupInfo later = door_group(1);
    later.trigger = { 0, 0, 0 };
    // Id 1 comes twice, and the later group replaces the earlier one, as its moved trigger shows.
    // Door 2 has no entry in the collider table and gets an empty list.
    DoorStore store = installed({ door_group(1), door_group(2), later }, wall_piece(1));
    ASSERT_EQ(store.doors.size(), 2u);
    EXPECT_EQ(store.doors.at(1).trigger, (net::Vec3 { 0, 0, 0 }));
    EXPECT_EQ(store.doors.at(2).part_colliders.size(), 0u);
    // Install seeds the history with Closed at tick 0, so a lookup from then on finds a state
    // before the server has sent any.
    EXPECT_EQ(store.doors.at(1).history.front(), (DoorStateEntry { 1, 0, net::DoorPhase::Closed, true }));
}

TEST(RelayReach, Rules)
{
    // A fixed time instead of the real clock lets the one second wait be tested to the
    // millisecond.
    const auto now = std::chrono::steady_clock::time_point {} + 100s;
    GroundObjectiveState base;
    base.relay_position = net::Vec3 { 0, 0, 0 };
    base.status = net::GroundObjectiveStatus {};
    base.visit = visit();
    struct Case {
        const char* name;
        std::function<void(GroundObjectiveState&, character::CharacterState&)> change;
        bool in_reach;
    };
    // Each change is made to a copy of a state that is in reach, so a refusal has one cause. The
    // limit itself counts as in reach: (1.5, 2, 0) lies exactly 2.5 m from the relay at the
    // origin.
    const Case cases[] = {
        { "exactly 2.5 m", [](auto&, auto& c) { c.position = { 1.5, 2, 0 }; }, true },
        { "just beyond", [](auto&, auto& c) { c.position = { 2.5001, 0, 0 }; }, false },
        { "dead", [](auto&, auto& c) { c.combat.counters[0] = 0; }, false },
        { "guards left", [](auto& o, auto&) { o.status->guards_remaining = 1; }, false },
        { "someone channelling", [](auto& o, auto&) { o.status->activator = net::NetId { 3 }; }, false },
        { "commander active", [](auto& o, auto&) { o.status->phase = net::GroundObjectivePhase::CommanderActive; },
            false },
        { "no relay", [](auto& o, auto&) { o.relay_position.reset(); }, false },
        { "asked 0.5 s ago", [&](auto& o, auto&) { o.last_request = now - 500ms; }, false },
        { "asked 1 s ago", [&](auto& o, auto&) { o.last_request = now - 1s; }, true },
    };
    for (const Case& c : cases) {
        GroundObjectiveState objective = base;
        character::CharacterState character = fixtures::standing_character(1, 0);
        c.change(objective, character);
        EXPECT_EQ(interaction_in_reach(objective, character, now), c.in_reach) << c.name;
    }

    GroundObjectiveState objective = base;
    int sent = 0;
    auto send = [&](const net::WorldVisit&) { ++sent; };
    auto pilot = fixtures::standing_character(1, 0);
    // The refused call for another visit must not start the wait, or the next call, at the same
    // `now`, would be refused too.
    EXPECT_FALSE(try_start_interaction(objective, visit(8), pilot, now, send));
    EXPECT_TRUE(try_start_interaction(objective, visit(), pilot, now, send));
    EXPECT_FALSE(try_start_interaction(objective, visit(), pilot, now + 999ms, send));
    EXPECT_TRUE(try_start_interaction(objective, visit(), pilot, now + 1s, send));
    // Two of the four calls return true, and those are the ones that send.
    EXPECT_EQ(sent, 2);
}

} // namespace
} // namespace tervanix::client
