/*
 * Checks the client's prediction of the player's own ship against states that come from the
 * server. A step moves the predicted ship at once and queues its input under a tick; reconciling
 * goes back to a server state, drops the acknowledged inputs and replays the others. The jump this
 * causes is either carried in a visual offset or counted as a hard correction. Reset and seed both
 * take over a server state, but only reset clears the queue and the offset. One further test
 * covers which world entities become collision circles.
 */
#include "client/game_state/own_ship_predictor.h"

#include "client/game_state/game_state.h"
#include "tests/client/game_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace tervanix::client {
namespace {

using namespace fixture;

// Throttle and turn are both nonzero, so a step changes position and heading, and a replay that
// missed or repeated an input would end somewhere else.
net::FlightInput forward(double aim_x = 0, double aim_y = 0)
{
    net::FlightInput input;
    input.throttle = 1.0f;
    input.turn = 0.5f;
    input.aim_x = aim_x;
    input.aim_y = aim_y;
    return input;
}

double distance(glm::dvec2 a, net::Vec2 b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

TEST(OwnShipPredictor, InitAndReset)
{
    OwnShipPredictor predictor = init_own_ship_predictor({ 3, 4 }, 0.5, hull_stats());
    EXPECT_EQ(predictor.pose.position, glm::dvec2(3, 4));
    EXPECT_EQ(predictor.pose.heading, 0.5);
    EXPECT_EQ(predictor.motion.velocity, glm::dvec2(0, 0));
    EXPECT_TRUE(predictor.pending_inputs.empty());

    // The step fills the queue, and the offset and correction are set by hand, so the empty and
    // zero values checked after the reset cannot be left over from init.
    step_own_ship_predictor(predictor, 1, forward());
    predictor.visual_offset = { 0.3, 0.1 };
    predictor.last_correction = 0.4;
    net::EntityState server = state_at(100, 50, 7, -3);
    server.heading = 1.25;
    server.angular_velocity = 0.75;
    reset_own_ship_predictor(predictor, server);
    EXPECT_EQ(predictor.pose.position, glm::dvec2(100, 50));
    EXPECT_EQ(predictor.pose.heading, 1.25);
    EXPECT_EQ(predictor.motion.velocity, glm::dvec2(7, -3));
    EXPECT_EQ(predictor.motion.angular_velocity, 0.75);
    EXPECT_TRUE(predictor.pending_inputs.empty());
    EXPECT_EQ(predictor.visual_offset, glm::dvec2(0, 0));
    EXPECT_EQ(predictor.last_correction, 0);
}

TEST(OwnShipPredictor, StepKeepsAtMost256PendingInputs)
{
    OwnShipPredictor predictor = init_own_ship_predictor({ 0, 0 }, 0, hull_stats());
    // Ticks start at 1, so the returned queue length equals the tick until the limit is reached.
    for (uint64_t tick = 1; tick <= 256; ++tick)
        EXPECT_EQ(step_own_ship_predictor(predictor, tick, forward()), tick);
    // The 257th input pushes out the oldest: the length stays 256 and the queue now runs from tick
    // 2 to tick 257.
    EXPECT_EQ(step_own_ship_predictor(predictor, 257, forward()), 256u);
    EXPECT_EQ(predictor.pending_inputs.front().tick, 2u);
    EXPECT_EQ(predictor.pending_inputs.back().tick, 257u);
}

TEST(OwnShipPredictor, ReconcileReplaysTheUnacknowledgedInputs)
{
    OwnShipPredictor predictor = init_own_ship_predictor({ 0, 0 }, 0, hull_stats());
    for (uint64_t tick = 1; tick <= 10; ++tick)
        step_own_ship_predictor(predictor, tick, forward());

    // The server applied inputs 1..6 and arrived here; 7..10 are replayed
    // from its state, exactly as a fresh predictor stepping them would.
    net::EntityState server = state_at(20, 1, 40, 2);
    server.heading = 0.2;
    OwnShipPredictor expected = init_own_ship_predictor({ 20, 1 }, 0.2, hull_stats());
    // A new predictor starts at rest, so the server's velocity has to be put in before the
    // comparison steps run.
    expected.motion.velocity = { 40, 2 };
    for (uint64_t tick = 7; tick <= 10; ++tick)
        step_own_ship_predictor(expected, tick, forward());

    // Reconciling overwrites the pose, so the old prediction is kept here; the correction is its
    // distance to the replayed position.
    glm::dvec2 const before = predictor.pose.position;
    double const correction = reconcile_own_ship(predictor, server, 6);
    EXPECT_EQ(predictor.pending_inputs.size(), 4u);
    EXPECT_EQ(predictor.pending_inputs.front().tick, 7u);
    // Compared without a tolerance, because both predictors take the same four steps from the same
    // state.
    EXPECT_EQ(predictor.pose.position, expected.pose.position);
    EXPECT_EQ(predictor.pose.heading, expected.pose.heading);
    EXPECT_EQ(predictor.motion.velocity, expected.motion.velocity);
    EXPECT_DOUBLE_EQ(correction, std::hypot(before.x - expected.pose.position.x, before.y - expected.pose.position.y));
    EXPECT_EQ(predictor.reconciles, 1u);
    EXPECT_EQ(predictor.last_correction, correction);
}

TEST(OwnShipPredictor, SmallCorrectionsAreSmoothedLargeOnesSnap)
{
    // The limit is a distance of 1.0, itself still smoothed. With 0.5 already in the offset, a
    // prediction of 10.8 against the server's 10 gives 0.5 + 0.8 = 1.3, and 11.0 gives 1.5; 11.2
    // is off by 1.2 and snaps.
    struct Case {
        double predicted_x;
        glm::dvec2 offset;
        uint32_t hard;
    };
    // All inputs acknowledged: the ship lands on the server's state.
    for (Case const c : { Case { 10.8, { 0.8, 0 }, 0 }, Case { 11.2, { 0, 0 }, 1 }, Case { 11.0, { 1.0, 0 }, 0 } }) {
        SCOPED_TRACE(c.predicted_x);
        OwnShipPredictor predictor = init_own_ship_predictor({ c.predicted_x, 0 }, 0, hull_stats());
        predictor.visual_offset = { 0.5, 0 };
        step_own_ship_predictor(predictor, 5, net::FlightInput {});
        // The step was only needed to queue tick 5. It may have moved the ship, so the position is
        // put back to make the correction exactly the case's distance.
        predictor.pose.position = { c.predicted_x, 0 };
        net::EntityState const server = state_at(10, 0);
        double const correction = reconcile_own_ship(predictor, server, 5);
        EXPECT_TRUE(predictor.pending_inputs.empty());
        EXPECT_EQ(predictor.pose.position, glm::dvec2(10, 0));
        EXPECT_NEAR(correction, c.predicted_x - 10, 1e-9);
        // A snap also drops the 0.5 that was there before, rather than just adding nothing to it.
        glm::dvec2 const expected_offset = c.hard ? glm::dvec2(0, 0) : glm::dvec2(0.5, 0) + c.offset;
        EXPECT_NEAR(predictor.visual_offset.x, expected_offset.x, 1e-9);
        EXPECT_EQ(predictor.hard_corrections, c.hard);
    }
}

TEST(OwnShipPredictor, TurretAnglesFollowTheServerOnlyWhenTheCountsMatch)
{
    // The angle after each mount's position is where its turret rests. Only "a" can turn all the
    // way round, which is why the slew check below uses it.
    auto const hardpoints = std::make_shared<const std::vector<sim::HardpointMount>>(std::vector<sim::HardpointMount> {
        { "a", { 0, 0 }, 0, -std::numbers::pi, std::numbers::pi },
        { "b", { 0, 0 }, std::numbers::pi / 2, -1, 1 },
        { "c", { 0, 0 }, -std::numbers::pi / 2, -1, 1 },
    });
    OwnShipPredictor predictor = init_own_ship_predictor({ 0, 0 }, 0, hull_stats());
    set_predictor_mounts(predictor, hardpoints, { 1.0, 1.0, 1.0 });
    std::vector<double> const rest { 0, std::numbers::pi / 2, -std::numbers::pi / 2 };
    EXPECT_EQ(predictor.turret_angles, rest);
    EXPECT_EQ(predictor.previous_turret_angles, rest);

    net::EntityState server = state_at(0, 0);
    // Two angles cannot be matched to three mounts, so the reset leaves the turrets at rest.
    server.turrets = { 0.1, 0.2 };
    reset_own_ship_predictor(predictor, server);
    EXPECT_EQ(predictor.turret_angles, rest);
    server.turrets = { 0.1, 0.2, 0.3 };
    reset_own_ship_predictor(predictor, server);
    EXPECT_EQ(predictor.turret_angles, (std::vector<double> { 0.1, 0.2, 0.3 }));
    EXPECT_EQ(predictor.previous_turret_angles, predictor.turret_angles);

    // A step turns the free turret toward the aim point, within its slew rate.
    step_own_ship_predictor(predictor, 1, forward(0, 1000));
    // The previous angles are those from before the step, so the pair spans exactly one step.
    EXPECT_EQ(predictor.previous_turret_angles, (std::vector<double> { 0.1, 0.2, 0.3 }));
    // The aim lies much further round than one step can turn, so the turret moves by its full
    // rate: 1.0 / 30, from 0.1 to about 0.133.
    EXPECT_NEAR(predictor.turret_angles[0], 0.1 + 1.0 / 30, 1e-9);
}

TEST(OwnShipPredictor, CollisionCirclesPushTheShipOut)
{
    OwnShipPredictor predictor = init_own_ship_predictor({ 0, 0 }, 0, hull_stats());
    // The ship starts 30 from the circle's centre, already overlapping it by 10.
    predictor.collision_circles = { { { 30, 0 }, 20 } };
    step_own_ship_predictor(predictor, 1, forward());
    // Pushed back to touching distance: 20 + the hull's 20 from the centre.
    EXPECT_NEAR(std::hypot(predictor.pose.position.x - 30, predictor.pose.position.y), 40, 1e-6);
}

TEST(NearbyObstacleCircles, SceneryAndWrecksWithin600OfTheirEdge)
{
    GameState game = flying_game();
    // The edge is at 649.9 - 50 = 599.9, just inside the range; the next asteroid's edge is at
    // exactly 600 and is left out.
    apply_server_reliable(game, spawn(5, asteroid(649.9, 0, 50)));
    apply_server_reliable(game, spawn(6, asteroid(650, 0, 50)));
    apply_server_reliable(game, spawn(7, wreck(0, -100, 5)));
    apply_server_reliable(game, spawn(8, ship("Bo")));
    apply_server_reliable(game, spawn(9, net::entity_static::GasCloud { { { 0, 0 }, 0 }, 100, "xenon", 1 }));
    std::vector<sim::ObstacleCircle> const circles = nearby_obstacle_circles(game, { 0, 0 });
    // The ship and the gas cloud add no circle either. The checks below go by index, so they also
    // rely on the asteroid coming before the wreck.
    ASSERT_EQ(circles.size(), 2u);
    EXPECT_EQ(circles[0].center, glm::dvec2(649.9, 0));
    EXPECT_EQ(circles[0].radius, 50);
    EXPECT_EQ(circles[1].center, glm::dvec2(0, -100));
}

TEST(OwnShipPredictor, SeedTakesTheStateAndKeepsTheInputs)
{
    OwnShipPredictor predictor = init_own_ship_predictor({ 0, 0 }, 0, hull_stats());
    step_own_ship_predictor(predictor, 1, forward());
    // Unlike a reset, seeding must leave this offset and the queued input alone.
    predictor.visual_offset = { 0.2, 0 };
    seed_own_ship_predictor(predictor, state_at(5, 5, 1, 1));
    EXPECT_EQ(predictor.pose.position, glm::dvec2(5, 5));
    EXPECT_EQ(predictor.pending_inputs.size(), 1u);
    EXPECT_EQ(predictor.visual_offset, glm::dvec2(0.2, 0));
    EXPECT_EQ(distance(predictor.pose.position, net::Vec2 { 5, 5 }), 0);
}

} // namespace
} // namespace tervanix::client
