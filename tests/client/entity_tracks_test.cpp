/*
 * Checks how the client keeps a short history of snapshots for each entity and reads positions,
 * velocities and flight events back out of it. Some tests push samples into an EntityTrack by hand
 * and read it by index or through sample_interpolated. Others drive a GameState, where reliable
 * messages spawn entities, apply_snapshot fills their tracks and take_due_flight_events samples
 * those tracks at an event's tick. In these an entity has to be spawned before a snapshot names
 * it, or its state is skipped. Tests share no state, since each builds its own track or game.
 */
#include "client/game_state/entity_tracks.h"

#include "client/game_state/game_state.h"
#include "tests/client/game_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace tervanix::client {
namespace {

namespace sr = net::server_reliable;
using namespace fixture;

// Sets x alone, which then serves as a label: the tests read it back to tell which push a stored
// sample came from.
net::EntityState at_x(double x)
{
    net::EntityState state;
    state.position = { x, 0 };
    return state;
}

// Each pilot gets the same PilotId 1, so destroyed ships in these tests differ by NetId and name.
net::ActorIdentity pilot(std::string name)
{
    return net::actor_identity::Player { net::PilotId { 1 }, std::move(name) };
}

// Reads through the track's own index, so the list comes out in logical order, oldest first,
// wherever the ring currently starts.
std::vector<uint64_t> ticks_of(const EntityTrack& track)
{
    std::vector<uint64_t> ticks;
    for (size_t i = 0; i < track.size(); ++i)
        ticks.push_back(track[i].tick);
    return ticks;
}

// Both ends are included: 969 to 1000 gives 32 ticks. A first above last gives an empty list.
std::vector<uint64_t> tick_range(uint64_t first, uint64_t last)
{
    std::vector<uint64_t> ticks;
    for (uint64_t t = first; t <= last; ++t)
        ticks.push_back(t);
    return ticks;
}

TEST(EntityTrack, PushKeepsTicksOrderedAndUnique)
{
    EntityTrack track;
    push_snapshot(track, 10, at_x(1));
    push_snapshot(track, 12, at_x(2));
    push_snapshot(track, 11, at_x(3)); // late: lands in order
    push_snapshot(track, 12, at_x(4)); // same tick: replaces
    // Four pushes leave three samples, because the second push at 12 overwrites x 2 with x 4
    // instead of adding an entry.
    EXPECT_EQ(ticks_of(track), (std::vector<uint64_t> { 10, 11, 12 }));
    EXPECT_EQ(track[1].state.position.x, 3);
    EXPECT_EQ(track[2].state.position.x, 4);
}

TEST(EntityTrack, OverflowDropsTheOldest)
{
    EntityTrack track;
    // Fills the track to its capacity of 32 with even ticks 2 to 64, leaving odd gaps into which a
    // late tick can be inserted.
    for (uint64_t tick = 1; tick <= 32; ++tick)
        push_snapshot(track, tick * 2, at_x(static_cast<double>(tick)));
    ASSERT_EQ(track.size(), 32u);

    // The 33rd distinct tick drops the oldest, however far the ring has turned.
    push_snapshot(track, 66, at_x(33));
    EXPECT_EQ(track.size(), 32u);
    EXPECT_EQ(track.front().tick, 4u);
    EXPECT_EQ(track.back().tick, 66u);

    // A late tick between kept ones is inserted, the oldest making room.
    push_snapshot(track, 9, at_x(-1));
    // The track held 4, 6, 8, 10 and so on. Taking in 9 pushes out 4, so the front reads 6, 8, 9.
    EXPECT_EQ(track.front().tick, 6u);
    EXPECT_EQ(track[1].tick, 8u);
    EXPECT_EQ(track[2].tick, 9u);
    EXPECT_EQ(track[2].state.position.x, -1);

    // Older than every kept sample: dropped at once.
    push_snapshot(track, 5, at_x(-2));
    // Tick 5 lies before the front tick 6 of a full track, so storing it would cost a newer
    // sample. Front and size both stay as they were.
    EXPECT_EQ(track.front().tick, 6u);
    EXPECT_EQ(track.size(), 32u);

    for (size_t i = 1; i < track.size(); ++i)
        EXPECT_LT(track[i - 1].tick, track[i].tick);
}

TEST(EntityTrack, ManyTurnsOfTheRing)
{
    EntityTrack track;
    for (uint64_t tick = 1; tick <= 1000; ++tick)
        push_snapshot(track, tick, at_x(static_cast<double>(tick)));
    // The last 32 of 1000 ticks start at 1000 - 32 + 1 = 969. As 1000 is 31 rounds of 32 plus 8,
    // the pushes stop partway through a round.
    EXPECT_EQ(ticks_of(track), tick_range(969, 1000));
    EXPECT_EQ(track.back().state.position.x, 1000);
}

TEST(SampleInterpolated, BeforeBetweenAndAfterTheSamples)
{
    EntityTrack track;
    EXPECT_FALSE(sample_interpolated(track, 5));

    net::EntityState first = state_at(0, 0, 30, 0);
    first.hp = 0.5f;
    net::EntityState last = state_at(10, 20, 30, 0);
    last.hp = 0.25f;
    push_snapshot(track, 100, first);
    push_snapshot(track, 110, last);

    // At or before the first sample the state comes back unchanged; there is no extrapolation into
    // the past.
    EXPECT_EQ(sample_interpolated(track, 50), first);
    EXPECT_EQ(sample_interpolated(track, 100), first);

    // 102.5 is a quarter of the way from 100 to 110, so x is 0.25 * 10 and y is 0.25 * 20. A
    // blended hp would be 0.4375, but hp is taken whole from the later sample.
    auto const middle = sample_interpolated(track, 102.5);
    ASSERT_TRUE(middle);
    EXPECT_DOUBLE_EQ(middle->position.x, 2.5);
    EXPECT_DOUBLE_EQ(middle->position.y, 5);
    EXPECT_EQ(middle->hp, 0.25f); // from the later sample

    // Extrapolation along the velocity, at most 0.25 s.
    struct Case {
        double render_tick;
        double x;
    };
    // With 30 ticks a second, a velocity of 30 moves one unit per tick: tick 113 is 3 past the
    // last sample, so x is 10 + 3. The 0.25 s limit is 7.5 ticks, which holds x at 17.5 for 120
    // and 500 alike.
    for (Case const c : { Case { 110, 10 }, Case { 113, 13 }, Case { 120, 17.5 }, Case { 500, 17.5 } }) {
        SCOPED_TRACE(c.render_tick);
        auto const sample = sample_interpolated(track, c.render_tick);
        ASSERT_TRUE(sample);
        EXPECT_NEAR(sample->position.x, c.x, 1e-12);
        EXPECT_EQ(sample->position.y, 20);
    }
}

TEST(SampleInterpolated, FindsTheBracketInALongTrack)
{
    EntityTrack track;
    // Of the 40 ticks 0 to 117, the first eight are pushed out and 24 becomes the oldest. The
    // times below reach from just after it to just before 117, and since x equals the tick, the
    // expected x is the time itself.
    for (uint64_t tick = 0; tick < 40; ++tick)
        push_snapshot(track, tick * 3, at_x(static_cast<double>(tick * 3)));
    for (double t : { 25.0, 26.5, 60.0, 100.2, 116.9 }) {
        auto const sample = sample_interpolated(track, t);
        ASSERT_TRUE(sample);
        EXPECT_NEAR(sample->position.x, t, 1e-9) << t;
    }
}

TEST(BlendEntityStates, ShortestArcAndTurretCounts)
{
    net::EntityState a;
    net::EntityState b;
    a.heading = 3.0;
    b.heading = -3.0;
    // The headings 3.0 and -3.0 are about 0.28 apart across the half-turn, not 6. Their middle is
    // pi or -pi, the same direction, hence the absolute value; a plain average would give 0.
    net::EntityState const half = blend_entity_states(a, b, 0.5);
    EXPECT_NEAR(std::abs(half.heading), std::numbers::pi, 1e-12);

    a.turrets = { 0.1, 0.2 };
    b.turrets = { 0.3, 0.4, 0.5 };
    // Lists of two and three turrets cannot be paired up, so the later state's list is used whole.
    EXPECT_EQ(blend_entity_states(a, b, 0.5).turrets, b.turrets);

    a.turrets = { 3.0, -0.5 };
    b.turrets = { -3.0, 0.5 };
    net::EntityState const turned = blend_entity_states(a, b, 0.25);
    // The first turret crosses the half-turn and goes from 3.0 to about 3.07; the second takes the
    // plain way, -0.5 + 0.25 * 1.0 = -0.25.
    EXPECT_NEAR(turned.turrets[0], 3.0 + 0.25 * (2 * std::numbers::pi - 6.0), 1e-12);
    EXPECT_NEAR(turned.turrets[1], -0.25, 1e-12);

    // The fraction is clamped.
    a.position = { 0, 0 };
    b.position = { 10, 0 };
    EXPECT_EQ(blend_entity_states(a, b, 2.0).position.x, 10);
    EXPECT_EQ(blend_entity_states(a, b, -1.0).position.x, 0);
    // NaN compares false with both bounds and would slip through an ordinary clamp, so it has to
    // be turned into 0 explicitly.
    EXPECT_EQ(blend_entity_states(a, b, std::nan("")).position.x, 0);
}

TEST(ApplySnapshot, RefusedForAnotherZoneDockedOrOnFoot)
{
    GameState game = flying_game();
    EXPECT_FALSE(apply_snapshot(game, snapshot(200, { entity_at(1, 5, 5) }, 7, net::ZoneId { 999 })));
    // A refused snapshot leaves no trace: the tick stays at the 100 that flying_game starts with.
    EXPECT_EQ(game.server_tick, 100u);
    EXPECT_EQ(game.snapshots_applied, 0u);
    EXPECT_FALSE(game.own_ship_server);

    GameState docked;
    apply_server_reliable(docked, welcome_docked());
    EXPECT_FALSE(apply_snapshot(docked, snapshot(200, { entity_at(1, 5, 5) })));

    GameState nowhere;
    EXPECT_FALSE(apply_snapshot(nowhere, snapshot(200, { entity_at(1, 5, 5) })));
}

TEST(ApplySnapshot, OwnShipTracksAndUnspawnedEntities)
{
    GameState game = flying_game();
    apply_server_reliable(game, spawn(1, ship("Ada")));
    apply_server_reliable(game, spawn(5, ship("Bo")));

    // Entity 1 is the own ship, whose state goes both to own_ship_server and to its track. Entity
    // 6 has no spawn, and a snapshot does not create it.
    EXPECT_TRUE(apply_snapshot(game, snapshot(200, { entity_at(1, 5, 6), entity_at(5, -7, 8), entity_at(6, 1, 1) }, 190)));
    EXPECT_EQ(game.snapshots_applied, 1u);
    EXPECT_EQ(game.server_tick, 200u);
    EXPECT_EQ(game.last_input_tick, 190u);
    ASSERT_TRUE(game.own_ship_server);
    EXPECT_EQ(game.own_ship_server->tick, 200u);
    EXPECT_EQ(game.own_ship_server->last_input_tick, 190u);
    EXPECT_EQ(game.own_ship_server->state.position, (net::Vec2 { 5, 6 }));
    EXPECT_EQ(game.entities.at(own_id).track.size(), 1u);
    EXPECT_EQ(game.entities.at(net::NetId { 5 }).latest->position, (net::Vec2 { -7, 8 }));
    EXPECT_FALSE(game.entities.contains(net::NetId { 6 }));

    // The parts of a split snapshot apply once the last one arrives.
    net::Snapshot first = snapshot(201, { entity_at(1, 6, 6) }, 195);
    net::Snapshot second = snapshot(201, { entity_at(5, -8, 8) }, 195);
    // Parts count from 0. The second part comes first here and is held back, so server_tick stays
    // at 200 until the other one completes the pair.
    first.parts = second.parts = 2;
    second.part = 1;
    EXPECT_FALSE(apply_snapshot(game, std::move(second)));
    EXPECT_EQ(game.server_tick, 200u);
    EXPECT_TRUE(apply_snapshot(game, std::move(first)));
    EXPECT_EQ(game.server_tick, 201u);
    EXPECT_EQ(game.entities.at(net::NetId { 5 }).track.size(), 2u);

    // A repeat of a delivered tick changes nothing.
    EXPECT_FALSE(apply_snapshot(game, snapshot(201, { entity_at(5, 0, 0) })));
    // Counts whole snapshots, not parts: tick 200 and the joined tick 201 make 2.
    EXPECT_EQ(game.snapshots_applied, 2u);
}

TEST(ApplySnapshot, WithoutTracksOnlyTheLatestStateIsKept)
{
    GameState game = flying_game();
    game.keep_entity_tracks = false;
    apply_server_reliable(game, spawn(5, ship("Bo")));
    ASSERT_TRUE(apply_snapshot(game, snapshot(200, { entity_at(5, 1, 2) })));
    ASSERT_TRUE(apply_snapshot(game, snapshot(201, { entity_at(5, 3, 4) })));
    EXPECT_TRUE(game.entities.at(net::NetId { 5 }).track.empty());
    EXPECT_EQ(game.entities.at(net::NetId { 5 }).latest->position, (net::Vec2 { 3, 4 }));
    EXPECT_EQ(game.server_tick, 201u);
    // Velocity is sampled from the track and does not fall back to the latest state.
    EXPECT_FALSE(sample_entity_velocity(game, net::NetId { 5 }, 201));
}

TEST(EntityTrack, CopiesAreDeepAndMovesLeaveAnEmptyTrack)
{
    EntityTrack track;
    push_snapshot(track, 1, at_x(1));
    push_snapshot(track, 2, at_x(2));
    EntityTrack copy = track;
    push_snapshot(copy, 3, at_x(3));
    EXPECT_EQ(ticks_of(track), (std::vector<uint64_t> { 1, 2 }));
    EXPECT_EQ(ticks_of(copy), (std::vector<uint64_t> { 1, 2, 3 }));

    EntityTrack moved = std::move(copy);
    EXPECT_EQ(moved.size(), 3u);
    EXPECT_TRUE(copy.empty()); // NOLINT(bugprone-use-after-move): a moved-from track is empty
    EXPECT_FALSE(sample_interpolated(copy, 2));
    // A moved-from track can be filled again, and assigning over it replaces what it holds, so
    // tick 9 is gone afterwards.
    push_snapshot(copy, 9, at_x(9));
    EXPECT_EQ(ticks_of(copy), std::vector<uint64_t> { 9 });
    copy = track;
    EXPECT_EQ(ticks_of(copy), (std::vector<uint64_t> { 1, 2 }));
}

TEST(SampleEntityVelocity, UnknownEmptyAndSampled)
{
    GameState game = flying_game();
    apply_server_reliable(game, spawn(5, ship("Bo")));
    // A spawned entity with no snapshot yet gives no value, just like the unknown id 6.
    EXPECT_FALSE(sample_entity_velocity(game, net::NetId { 5 }, 200));
    EXPECT_FALSE(sample_entity_velocity(game, net::NetId { 6 }, 200));
    ASSERT_TRUE(apply_snapshot(game, snapshot(200, { entity_at(5, 0, 0, 4, -2) })));
    EXPECT_EQ(sample_entity_velocity(game, net::NetId { 5 }, 200), glm::dvec2(4, -2));
}

TEST(TakeDueFlightEvents, InNetIdOrderWithSampledPositions)
{
    GameState game = flying_game();
    apply_server_reliable(game, spawn(9, ship("Bo")));
    apply_server_reliable(game, spawn(4, ship("Cy")));
    apply_server_reliable(game, spawn(6, ship("Di")));
    ASSERT_TRUE(apply_snapshot(game, snapshot(200, { entity_at(9, 0, 0, 30, 0), entity_at(4, 100, 0) })));
    ASSERT_TRUE(apply_snapshot(game, snapshot(210, { entity_at(9, 10, 0, 30, 0), entity_at(4, 100, 0) })));

    apply_server_reliable(game, sr::ShipDestroyed { net::NetId { 9 }, 205, pilot("Bo"), std::nullopt });
    apply_server_reliable(game, sr::ShipDestroyed { net::NetId { 4 }, 206, pilot("Cy"), std::nullopt });
    apply_server_reliable(game, sr::ShipDestroyed { net::NetId { 6 }, 300, pilot("Di"), std::nullopt });
    // Despawned before its moment: shown at the event's own position.
    apply_server_reliable(game, sr::DroneDestroyed { { net::NetId { 7 }, 100, { -3, -4 } } });
    apply_server_reliable(game, sr::Despawn { net::NetId { 4 } });

    EXPECT_TRUE(take_due_flight_events(game, 99.5).empty());
    std::vector<DueFlightEvent> const due = take_due_flight_events(game, 207);
    // At 207 the events of ticks 100, 205 and 206 are due and 300 waits. They come out by NetId as
    // 4, 7, 9, although their ticks then run 206, 100, 205.
    ASSERT_EQ(due.size(), 3u);
    EXPECT_EQ(due[0].net_id, net::NetId { 4 });
    EXPECT_EQ(due[0].position, glm::dvec2(100, 0));
    EXPECT_EQ(due[1].net_id, net::NetId { 7 });
    EXPECT_EQ(due[1].position, glm::dvec2(-3, -4));
    EXPECT_EQ(due[1].velocity, glm::dvec2(0, 0));
    EXPECT_EQ(due[1].kind, FlightEventKind::DroneDestroyed);
    EXPECT_EQ(due[2].net_id, net::NetId { 9 });
    EXPECT_EQ(due[2].tick, 205u);
    EXPECT_EQ(due[2].event_position, glm::dvec2(10, 0)); // the latest state when the message came
    EXPECT_NEAR(due[2].position.x, 5, 1e-12);            // sampled at the event tick
    EXPECT_EQ(due[2].velocity, glm::dvec2(30, 0));

    // Ship 9 had no Despawn message; its destruction alone removes it. Ship 6 stays while its
    // event at 300 is pending.
    EXPECT_FALSE(game.entities.contains(net::NetId { 9 }));
    EXPECT_FALSE(game.entities.contains(net::NetId { 4 }));
    EXPECT_TRUE(game.entities.contains(net::NetId { 6 }));
    EXPECT_EQ(game.flight_events.size(), 1u);
    // Taking an event consumes it, so asking again for the same tick gives nothing.
    EXPECT_TRUE(take_due_flight_events(game, 207).empty());
}

TEST(TakeDueFlightEvents, AMissileHittingTheOwnShipIsDueAtOnce)
{
    GameState game = flying_game();
    apply_server_reliable(game, sr::MissileDetonated { net::NetId { 40 }, 5000, { 1, 1 }, own_id });
    // The message carries tick 5000, yet the event is due at render tick 0 and comes back with
    // tick 0, because the victim is the own ship.
    std::vector<DueFlightEvent> const due = take_due_flight_events(game, 0);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].victim, own_id);
    EXPECT_EQ(due[0].tick, 0u);
}

} // namespace
} // namespace tervanix::client
