/*
 * Pins down how a bot turns its position, heading and tick into flight input. The choosers for
 * ships and for waypoints fall back on wander_steering when they have nothing to head for, so
 * several checks compare whole inputs with its result instead of with fixed numbers. The zone
 * functions then decide from points and gates whether to warp, jump or steer. Most cases build
 * their surroundings by hand; the last one collects ships and circles from a game state fed with
 * spawn messages and a snapshot. Angles are in radians, and many limits are probed from both
 * sides.
 */
#include "client/bots/bot_steering.h"

#include "client/game_state/game_state.h"
#include "tests/client/game_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace tervanix::client {
namespace {

using namespace fixture;
constexpr double pi = std::numbers::pi;

// cruise_ticks stays 0, since a cruising pilot ignores targets. Equal arguments give equal pilots,
// which is what lets a chooser's result be compared with a separate wander_steering call.
SteeringPilot pilot_at(glm::dvec2 position, double heading = 0, uint64_t bot_tick = 100)
{
    return SteeringPilot { .id = 7, .bot_tick = bot_tick, .cruise_ticks = 0, .position = position, .heading = heading };
}

TEST(Fnv1a, KnownVectors)
{
    // With no bytes to mix in, the hash stays at its starting value.
    EXPECT_EQ(fnv1a_hash_bytes(std::string_view {}), 14695981039346656037ull);
    EXPECT_EQ(fnv1a_hash_bytes("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(fnv1a_hash_bytes("foobar"), 0x85944171f73967e8ull);
}

TEST(TurnToward, TwiceTheShortestAngleClamped)
{
    struct Case {
        double bearing;
        double heading;
        float turn;
    };
    // The turn is twice the shortest angle, held within -1 and 1. From -pi + 0.1 to pi - 0.1 the
    // plain difference is 2 pi - 0.2, but the short way is -0.2, hence -0.4. Ten pi are five full
    // turns and drop out, leaving 0.1 and a turn of 0.2.
    for (Case const c : {
             Case { 0.25, 0, 0.5f },
             Case { -0.25, 0, -0.5f },
             Case { 2, 0, 1 },
             Case { -2, 0, -1 },
             Case { pi - 0.1, -pi + 0.1, -0.4f }, // across the wrap
             Case { 10 * pi + 0.1, 0, 0.2f },
         }) {
        SCOPED_TRACE(testing::Message() << c.bearing << " from " << c.heading);
        EXPECT_NEAR(turn_toward(c.bearing, c.heading), c.turn, 1e-6);
    }
}

TEST(WanderSteering, CruiseFliesOutOnTheSeedBearing)
{
    // 1360: phase 360 x 0.37, bearing 280 degrees.
    double const bearing = 280 * pi / 180;
    SteeringPilot pilot { .id = 1360, .bot_tick = 0, .cruise_ticks = 10, .position = { 5, 5 }, .heading = 0 };
    net::FlightInput input = wander_steering(pilot);
    EXPECT_EQ(input.throttle, 1.0f);
    EXPECT_FALSE(input.boost);
    EXPECT_EQ(input.turn, -1.0f); // 80 degrees to the right
    // The aim point lies 300 ahead of the ship and swings by up to 0.6 radians around its heading,
    // here 0, and not around the cruise bearing.
    double const theta = 0.6 * std::sin(133.2);
    EXPECT_NEAR(input.aim_x, 5 + 300 * std::cos(theta), 1e-9);
    EXPECT_NEAR(input.aim_y, 5 + 300 * std::sin(theta), 1e-9);
    EXPECT_FALSE(input.target);

    // From here the heading is set relative to the bearing: 0.25 short of it gives 0.5, and 0.6
    // past it would give -1.2 and is held at -1.
    pilot.heading = bearing - 0.25;
    EXPECT_NEAR(wander_steering(pilot).turn, 0.5f, 1e-6);
    pilot.heading = bearing + 0.6;
    EXPECT_EQ(wander_steering(pilot).turn, -1.0f);
}

TEST(WanderSteering, WeaveAndTheBoostWindow)
{
    // With this id the sine waves start at zero, so the formulas below need no phase term.
    SteeringPilot pilot { .id = 1000, .bot_tick = 0, .cruise_ticks = 0, .position = { 0, 0 }, .heading = 0 };
    for (uint64_t tick = 0; tick < 800; ++tick) {
        pilot.bot_tick = tick;
        net::FlightInput const input = wander_steering(pilot);
        // Boost is on for 90 ticks out of every 360. 800 ticks cover two whole periods and the
        // start of a third.
        bool const window = tick < 90 || (tick >= 360 && tick < 450) || (tick >= 720);
        ASSERT_EQ(input.boost, window) << tick;
        double const t = static_cast<double>(tick);
        ASSERT_NEAR(input.throttle, 0.6 + 0.4 * std::sin(0.05 * t), 1e-6);
        ASSERT_NEAR(input.turn, 0.8 * std::sin(0.02 * t), 1e-6);
    }
    // The next id is a quarter period ahead: at tick 0 it is already past its boost window, and
    // the next one opens at tick 270.
    pilot.id = 1001;
    pilot.bot_tick = 0;
    EXPECT_FALSE(wander_steering(pilot).boost);
    pilot.bot_tick = 3 * 90;
    EXPECT_TRUE(wander_steering(pilot).boost);
}

TEST(ChooseBotHeading, Thresholds)
{
    struct Case {
        double distance;
        bool chased;
        float throttle;
        bool boost;
        bool fire;
    };
    // Each limit is tried at its exact value and, where it matters, 0.001 beyond. Chasing reaches
    // to 3000 and firing to 800, both inclusive; boost needs more than 400, and at 150 or less the
    // throttle drops to 0.3. In the row that is not chased, the last three values are not looked
    // at.
    for (Case const c : {
             Case { 3000, true, 1.0f, true, false },
             Case { 3000.001, false, 0, false, false },
             Case { 800.001, true, 1.0f, true, false },
             Case { 800, true, 1.0f, true, true },
             Case { 400.001, true, 1.0f, true, true },
             Case { 400, true, 1.0f, false, true },
             Case { 150.001, true, 1.0f, false, true },
             Case { 150, true, 0.3f, false, true },
         }) {
        SCOPED_TRACE(c.distance);
        std::vector<TargetShip> const targets { { { 0, c.distance }, net::NetId { 9 } } };
        // The targets lie straight up the y axis and the heading is pi / 2, so the turn is exactly
        // 0 and only the distance matters.
        net::FlightInput const input = choose_bot_heading(pilot_at({ 0, 0 }, pi / 2), targets);
        if (!c.chased) {
            EXPECT_EQ(input, wander_steering(pilot_at({ 0, 0 }, pi / 2)));
            continue;
        }
        EXPECT_EQ(input.target, net::NetId { 9 });
        EXPECT_EQ(input.aim_x, 0);
        EXPECT_EQ(input.aim_y, c.distance);
        EXPECT_EQ(input.throttle, c.throttle);
        EXPECT_EQ(input.turn, 0);
        EXPECT_EQ(input.boost, c.boost);
        EXPECT_EQ(input.fire, c.fire);
        EXPECT_FALSE(input.mine);
    }
}

TEST(ChooseBotHeading, NearestFirstOnTiesAndWanderWhileCruising)
{
    // Ships 2 and 3 are both 200 away, and the one earlier in the list wins. Ship 1 comes first
    // but is farther off.
    std::vector<TargetShip> const targets {
        { { 500, 0 }, net::NetId { 1 } },
        { { 0, 200 }, net::NetId { 2 } },
        { { -200, 0 }, net::NetId { 3 } },
    };
    EXPECT_EQ(choose_bot_heading(pilot_at({ 0, 0 }), targets).target, net::NetId { 2 });
    SteeringPilot cruising = pilot_at({ 0, 0 });
    cruising.cruise_ticks = 200;
    EXPECT_EQ(choose_bot_heading(cruising, targets), wander_steering(cruising));
    EXPECT_EQ(choose_bot_heading(pilot_at({ 0, 0 }), {}), wander_steering(pilot_at({ 0, 0 })));
}

TEST(ChooseNearestWaypoint, DepositsFieldsAndStations)
{
    WorldCircles circles;
    circles.deposits = { { { 0, 300 }, net::NetId { 5 }, 100 }, { { 0, -2000 }, net::NetId { 6 }, 100 } };
    circles.mining_fields = { { 5000, 0, 500 } };
    circles.docking = { { -3000, 0, 200 }, { 0, 2500, 200 } };

    // Gap 200 against 80% of a 250 m range: mine.
    net::FlightInput mine = choose_nearest_waypoint(pilot_at({ 0, 0 }), circles, false, 250);
    EXPECT_EQ(mine.target, net::NetId { 5 });
    EXPECT_TRUE(mine.mine);
    EXPECT_EQ(mine.throttle, 0);
    EXPECT_EQ(mine.turn, 0);
    EXPECT_FALSE(mine.boost);
    EXPECT_EQ(mine.aim_y, 300);

    // Gap 200.5: approach.
    net::FlightInput approach = choose_nearest_waypoint(pilot_at({ 0, -0.5 }), circles, false, 250);
    EXPECT_EQ(approach.target, net::NetId { 5 });
    EXPECT_FALSE(approach.mine);
    EXPECT_EQ(approach.throttle, 1.0f);
    EXPECT_FALSE(approach.boost);
    EXPECT_EQ(approach.turn, 1.0f);

    // The second deposit is now nearer, with a gap of 1000 - 100 = 900, against 3200 for the
    // first.
    net::FlightInput far = choose_nearest_waypoint(pilot_at({ 0, -3000 }), circles, false, 250);
    EXPECT_EQ(far.target, net::NetId { 6 });
    EXPECT_TRUE(far.boost); // gap 900

    // Heading home ignores the deposit within mining range. The stations' gaps are 2800 and 2300,
    // so the second one wins. A station is only a place to aim at and leaves the target empty.
    net::FlightInput home = choose_nearest_waypoint(pilot_at({ 0, 0 }), circles, true, 250);
    EXPECT_FALSE(home.target);
    EXPECT_EQ(home.aim_x, 0);
    EXPECT_EQ(home.aim_y, 2500);
    EXPECT_TRUE(home.boost);
    EXPECT_EQ(home.throttle, 1.0f);

    circles.deposits.clear();
    net::FlightInput field = choose_nearest_waypoint(pilot_at({ 0, 0 }), circles, false, 250);
    EXPECT_EQ(field.aim_x, 5000);
    EXPECT_TRUE(field.boost);
    EXPECT_FALSE(field.target);

    circles.mining_fields.clear();
    // The stations are still there, but they do not serve as a fallback for a bot that is not
    // heading home.
    EXPECT_EQ(choose_nearest_waypoint(pilot_at({ 0, 0 }), circles, false, 250), wander_steering(pilot_at({ 0, 0 })));
    circles.docking.clear();
    EXPECT_EQ(choose_nearest_waypoint(pilot_at({ 0, 0 }), circles, true, 250), wander_steering(pilot_at({ 0, 0 })));
}

// Puts the point on the x axis. The default target is a gate even for fields and stations, since
// the search goes by kind.
net::PoiInfo point(net::PoiKind kind, double x, double arrive_radius, net::PoiTarget target = net::poi_target::Gate { net::GateId { 1 } })
{
    net::PoiInfo poi;
    poi.kind = kind;
    poi.target = target;
    poi.pos = { x, 0 };
    poi.arrive_radius = arrive_radius;
    return poi;
}

TEST(FindNearestEntityOfKind, FarPointsOfTheWantedKind)
{
    net::ZoneInfo zone;
    zone.pois = {
        point(net::PoiKind::Gate, 100, 0),
        point(net::PoiKind::Field, 4000, 799.9),
        point(net::PoiKind::Station, 9000, 500),
        point(net::PoiKind::Field, 3500, 400),
    };
    // The gaps are 3200.1 and 3100, each distance less the arrival radius, so the last field wins.
    // Far means more than 3000: from x = 100 the same field is still the choice but no longer far.
    EXPECT_EQ(find_nearest_entity_of_kind(zone, 0, 0, false, false), (WarpChoice { true, 3 })); // gap 3100
    EXPECT_EQ(find_nearest_entity_of_kind(zone, 100, 0, false, false), (WarpChoice { false, 3 })); // gap 3000
    EXPECT_EQ(find_nearest_entity_of_kind(zone, 0, 0, true, false), (WarpChoice { true, 2 }));
    EXPECT_EQ(find_nearest_entity_of_kind(zone, 0, 0, true, true), (WarpChoice { true, 2 }));
    EXPECT_FALSE(find_nearest_entity_of_kind(zone, 0, 0, false, true).far);
    EXPECT_FALSE(find_nearest_entity_of_kind(net::ZoneInfo {}, 0, 0, false, false).far);
}

TEST(FindNearestEntityOfKind, PointsBeyondTheIndexRangeNeverCount)
{
    net::ZoneInfo zone;
    // Fills the indices 0 to 65535, so the field added next gets 65536, one more than 16 bits can
    // hold, and is passed over. A field at 65535 is found although it is twice as far away.
    zone.pois.resize(65536, point(net::PoiKind::Site, 0, 0));
    zone.pois.push_back(point(net::PoiKind::Field, 10000, 0));
    EXPECT_FALSE(find_nearest_entity_of_kind(zone, 0, 0, false, false).far);
    zone.pois[65535] = point(net::PoiKind::Field, 20000, 0);
    EXPECT_EQ(find_nearest_entity_of_kind(zone, 0, 0, false, false), (WarpChoice { true, 65535 }));
}

net::GateInfo gate(uint64_t id, std::string to_zone, double x, double jump_radius = 500)
{
    return net::GateInfo { net::GateId { id }, "gate", std::move(to_zone), { x, 0 }, jump_radius };
}

TEST(ChooseGateStep, AvoidsTheZoneArrivedFrom)
{
    net::ZoneInfo zone;
    // Both gates are 1000 away and the one with the higher id is listed first. Choosing x = 1000
    // shows that the lower id breaks the tie, not the list order.
    zone.gates = { gate(20, "Onward", -1000), gate(10, "Back", 1000) };
    auto const aim_of = [](const GateStep& step) { return std::get<gate_step::Steer>(step).input.aim_x; };

    EXPECT_EQ(aim_of(choose_gate_step(zone, std::nullopt, { 0, 0 }, 0)), 1000);
    EXPECT_EQ(aim_of(choose_gate_step(zone, "Back", { 0, 0 }, 0)), -1000);
    EXPECT_EQ(aim_of(choose_gate_step(zone, "Elsewhere", { 0, 0 }, 0)), 1000);

    // When the only gate leads back to where the bot came from, it is taken all the same;
    // otherwise the bot would be stuck in the zone.
    zone.gates = { gate(10, "Back", 1000) };
    GateStep const only = choose_gate_step(zone, "Back", { 0, 0 }, 0);
    net::FlightInput const steer = std::get<gate_step::Steer>(only).input;
    EXPECT_EQ(steer.aim_x, 1000);
    EXPECT_EQ(steer.throttle, 1.0f);
    EXPECT_TRUE(steer.boost);
    EXPECT_FALSE(steer.target);

    EXPECT_EQ(choose_gate_step(net::ZoneInfo {}, std::nullopt, { 0, 0 }, 0), GateStep { gate_step::Steer {} });
}

TEST(ChooseGateStep, JumpWarpOrSteer)
{
    net::ZoneInfo zone;
    zone.gates = { gate(10, "Vesk", 10000, 600) };
    // The station stands at the gate's exact position and comes first, so a warp to index 1 proves
    // that the kind is checked as well as the place.
    zone.pois = { point(net::PoiKind::Station, 10000, 0), point(net::PoiKind::Gate, 10000, 0) };

    // Exactly 600 from the gate, equal to its jump radius, already allows the jump.
    EXPECT_EQ(choose_gate_step(zone, std::nullopt, { 9400, 0 }, 0), GateStep { gate_step::Jump {} });
    EXPECT_EQ(choose_gate_step(zone, std::nullopt, { 0, 0 }, 0), GateStep { gate_step::Warp { 1 } });
    // d - 0.7 x 600 = 3000 is not far enough.
    EXPECT_TRUE(std::holds_alternative<gate_step::Steer>(choose_gate_step(zone, std::nullopt, { 10000 - 3420, 0 }, 0)));
    EXPECT_EQ(choose_gate_step(zone, std::nullopt, { 10000 - 3420.5, 0 }, 0), GateStep { gate_step::Warp { 1 } });

    // Without a gate point at its exact position it is steered to however far.
    zone.pois[1].pos.y = 0.001;
    EXPECT_TRUE(std::holds_alternative<gate_step::Steer>(choose_gate_step(zone, std::nullopt, { -50000, 0 }, 0)));
}

TEST(CollectFromGameState, TargetsCirclesAndDockingPoints)
{
    GameState game = flying_game();
    apply_server_reliable(game, spawn(1, ship("Ada")));
    apply_server_reliable(game, spawn(4, ship("Bo")));
    apply_server_reliable(game, spawn(5, ship("Cy"))); // never in a snapshot
    apply_server_reliable(game, spawn(6, asteroid(300, 400, 25)));
    apply_server_reliable(game, spawn(7, asteroid(0, 0, 25, false)));
    // Ship 5 is not in this snapshot and so never becomes a target. Ship 1 is left out too
    // although it has a position. Asteroid 6 needs no snapshot: its place comes with the spawn
    // message.
    ASSERT_TRUE(apply_snapshot(game, snapshot(101, { entity_at(1, 0, 0), entity_at(4, 10, 20) })));

    EXPECT_EQ(collect_target_ships(game), (std::vector<TargetShip> { { { 10, 20 }, net::NetId { 4 } } }));

    WorldCircles const circles = collect_world_circles(game);
    EXPECT_EQ(circles.deposits, (std::vector<DepositCircle> { { { 300, 400 }, net::NetId { 6 }, 25 } }));
    EXPECT_EQ(circles.mining_fields, zone().mining_fields);
    EXPECT_EQ(circles.docking, (std::vector<net::Circle> { { 1000, 0, 200 } }));

    // The station's circle ends at 1000 + 200, and the edge itself still counts as inside.
    EXPECT_TRUE(point_in_any_circle(game, 1200, 0));
    EXPECT_FALSE(point_in_any_circle(game, 1200.01, 0));

    // A fresh game state must give empty results here, so callers may ask before any zone is
    // known.
    GameState nowhere;
    EXPECT_TRUE(collect_world_circles(nowhere).docking.empty());
    EXPECT_FALSE(point_in_any_circle(nowhere, 0, 0));
}

} // namespace
} // namespace tervanix::client
