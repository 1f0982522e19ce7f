// The flight view's draw lists: what each kind of entity puts in the list,
// beams ending on the first circle along the ray, the shield bubble's
// effect, turret angles interpolated across +-pi and the culling of far
// objects' small parts.

#include "client/play/flight_render.h"
#include "client/play/backdrop_layers.h"
#include "client/play/flight_markers.h"
#include "client/play/ship_effects.h"
#include "client/play/play_events.h"
#include "client/play/spawn_content.h"
#include "client/play/station_exteriors.h"
#include "station_exterior/construction.h"
#include "tests/client/game_fixture.h"
#include "tests/client/play_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <numbers>

namespace tervanix::client::play {
namespace {

namespace es = net::entity_static;
namespace cf = client::fixture;

// A quarter turn sweep may cross the seam at pi, where the raw difference misleads: from 3.0 to
// -3.1 it is -6.1, but the short way is 2 pi - 6.1 = +0.183. Halfway is then 3.0916, while a plain
// lerp would give -0.05 and swing the turret almost the whole way round.
TEST(LerpAnglesShortest, TakesTheShortWayAcrossPi)
{
    struct Case {
        double a, b, t, expected;
    };
    // The second case runs the first one backwards and expects the same value. Going down from
    // -3.1 by half of 0.183 gives -3.1916, so the result has to be wrapped back into the +-pi
    // range to come out as 3.0916. The last two cases stay clear of the seam, where the result is
    // an ordinary lerp.
    Case const cases[] = {
        { 3.0, -3.1, 0.5, 3.0 + (2 * std::numbers::pi - 6.1) / 2 },
        { -3.1, 3.0, 0.5, 3.0 + (2 * std::numbers::pi - 6.1) / 2 },
        { 0.0, 1.0, 0.25, 0.25 },
        { 1.0, 1.0, 0.7, 1.0 },
    };
    for (auto const& c : cases) {
        double const a[] = { c.a };
        double const b[] = { c.b };
        auto const out = lerp_angles_shortest(a, b, c.t);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_NEAR(out[0], c.expected, 1e-9) << c.a << " -> " << c.b;
    }
    // The same midpoint as a plain literal, so that a mistake in the formula of the table above
    // cannot hide one in the function.
    EXPECT_NEAR(lerp_angles_shortest(std::vector { 3.0 }, std::vector { -3.1 }, 0.5)[0], 3.0916, 1e-4);
}

TEST(FirstHitAlongRay, NearestCircleInRange)
{
    // The farther circle comes first in the list, so returning the first match instead of the
    // nearest would fail. With the centre on the ray the hit distance is the centre distance minus
    // the radius: 100 - 10 = 90 and 60 - 10 = 50. The third circle's centre lies 30 off the ray
    // with a radius of 10, so the ray misses it.
    std::vector<HitCircle> const circles {
        { { 100, 0 }, net::NetId { 1 }, 10 },  // hit at 90
        { { 60, 0 }, net::NetId { 2 }, 10 },   // hit at 50
        { { 60, 30 }, net::NetId { 3 }, 10 },  // off the ray
        { { -50, 0 }, net::NetId { 4 }, 10 },  // behind
    };
    struct Case {
        const char* name;
        glm::dvec2 origin;
        double max_distance;
        // An empty function means that no circle is skipped; otherwise a circle for whose id it
        // returns true is passed over and the ray goes on to the next one.
        std::function<bool(net::NetId)> skip;
        // The id of the circle that is hit, not its index; empty when the ray hits nothing, in
        // which case distance is not looked at.
        std::optional<uint32_t> hit;
        double distance;
    };
    // The range is compared with the near edge at 50, so 40 finds nothing. From x = 58 the ray
    // starts inside circle 2, which spans 50 to 70, and the hit is at distance 0 rather than at
    // the far edge.
    Case const cases[] = {
        { "nearest", { 0, 0 }, 500, nullptr, 2, 50 },
        { "skipped", { 0, 0 }, 500, [](net::NetId id) { return id.value == 2; }, 1, 90 },
        { "out of range", { 0, 0 }, 40, nullptr, std::nullopt, 0 },
        { "origin inside", { 58, 0 }, 500, nullptr, 2, 0 },
    };
    for (auto const& c : cases) {
        auto const hit = first_hit_along_ray(circles, c.origin, { 1, 0 }, c.max_distance, c.skip);
        // Both sides must agree on whether there is a hit before either optional is read below.
        ASSERT_EQ(hit.has_value(), c.hit.has_value()) << c.name;
        if (hit) {
            EXPECT_EQ(circles[hit->index].id.value, *c.hit) << c.name;
            EXPECT_NEAR(hit->distance, c.distance, 1e-9) << c.name;
        }
    }
    // Two circles at the same place give equal distances, so a later circle has to be strictly
    // nearer to replace the one found. This keeps the result independent of anything but list
    // order.
    std::vector<HitCircle> const twins { { { 50, 0 }, net::NetId { 7 }, 5 }, { { 50, 0 }, net::NetId { 8 }, 5 } };
    EXPECT_EQ(first_hit_along_ray(twins, { 0, 0 }, { 1, 0 }, 100, nullptr)->index, 0u) << "a tie keeps the first";
}

// The effect compares the shield fraction of this call with the one of the call before, so the
// order of the steps matters. The arguments are the state, the fraction, the frame time in seconds
// and whether the bubble is kept faintly visible; the return value is the visibility to draw.
TEST(ShieldEffect, BreakRestoreAndFade)
{
    // A ship that is first seen with its shield already down must not flash as if it had just
    // broken, so the first call records the fraction and shows nothing.
    ShieldEffect shield;
    EXPECT_EQ(step_shield_effect(shield, 0.0f, 0.016f, false), 0.0f) << "the first frame only initialises";
    EXPECT_EQ(shield.break_flash, 0.0f);

    ShieldEffect up;
    // Gives the effect a fraction above zero to fall from; without this call the next one would be
    // the initialising frame and no break would be seen.
    step_shield_effect(up, 0.5f, 0.016f, false);
    float const broken = step_shield_effect(up, 0.0f, 0.016f, false);
    EXPECT_EQ(up.break_flash, 1.0f);
    EXPECT_EQ(up.change_flash, 1.0f);
    EXPECT_EQ(broken, 1.0f);
    float visibility = broken;
    int frames = 0;
    // Each step takes 0.1 / 1.2 of the flash, so twelve steps use it up. The threshold of 0.001
    // absorbs the rounding left after the last step, and the limit of 1000 frames ends the loop if
    // the flash never fades.
    while (visibility > 0.001f && frames < 1000) {
        visibility = step_shield_effect(up, 0.0f, 0.1f, false);
        ++frames;
    }
    EXPECT_EQ(frames, 12) << "the change flash fades over 1.2 s";

    // Any rise from zero counts as a restore, even to a tenth of the shield.
    step_shield_effect(up, 0.1f, 0.016f, false);
    EXPECT_EQ(up.restore_flash, 1.0f);

    ShieldEffect steady;
    step_shield_effect(steady, 0.8f, 0.016f, false);
    // An unchanged fraction raises no flash, so the bubble stays hidden. The flag in the next call
    // then lifts the visibility to its floor of 0.2 without any change in the shield.
    EXPECT_EQ(step_shield_effect(steady, 0.8f, 2.0f, false), 0.0f);
    EXPECT_FLOAT_EQ(step_shield_effect(steady, 0.8f, 0.016f, true), 0.2f) << "own ship or target: faintly shown";
}

// Builds a prefab with one part per role, each at the prefab's origin. Handles start at 1000 in
// every prefab made here, so they tell the parts of one prefab apart but not those of two prefabs.
engine::PrefabAsset prefab_with(std::vector<assetfmt::PartRole> roles, float radius = 10.0f)
{
    engine::PrefabAsset prefab;
    prefab.radius = radius;
    engine::AssetHandle handle = 1000;
    for (auto role : roles)
        prefab.parts.push_back({ glm::mat4(1.0f), handle++, role });
    return prefab;
}

TEST(SubmitPrefabCulled, FarSmallPartsAndOffViewObjectsAreLeftOut)
{
    // The eye sits at the origin and looks along +y with z up, so the distance passed to the
    // helper below is the depth and its side value moves the object along x.
    engine::Camera const camera = engine::camera_look_at({ 0, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, 1.0, 1.0, 0.5);
    fixture::RecordingAssets assets;
    PlayAssets const bound = assets.bind();
    auto const prefab = prefab_with({ assetfmt::PartRole::Hull, assetfmt::PartRole::Hull }, 10.0f);
    auto const at = [](double distance, double side = 0) {
        glm::mat4 model(1.0f);
        model[3] = glm::vec4(float(side), float(distance), 0.0f, 1.0f);
        return model;
    };
    // The part radius is what the asset store reports for the mesh. It is separate from the
    // prefab's radius of 10, which stands for the whole object.
    struct Case {
        const char* name;
        double distance, side;
        float part_radius;
        size_t expected;
    };
    // At 1000 px height and fov 1 rad, view height = 1.0926 x depth.
    Case const cases[] = {
        { "near: every part", 50, 0, 0.01f, 2 },
        { "far, parts under 0.7 px", 2000, 0, 0.01f, 0 },
        { "far, parts above 0.7 px", 2000, 0, 5.0f, 2 },
        { "behind", -200, 0, 5.0f, 0 },
        { "far to the side", 100, 1000, 5.0f, 0 },
    };
    // At depth 2000 the view is about 2185 high, or 0.46 px per metre: a radius of 0.01 gives
    // 0.005 px and 5 gives 2.3 px. At depth 50 the 0.01 part is still just 0.18 px and yet is
    // drawn, so the size test applies to far objects only. To the side, x = 1000 is far beyond the
    // half width of 55 at depth 100.
    for (auto const& c : cases) {
        assets.part_radius = c.part_radius;
        engine::DrawList draw;
        // The return value is the number of parts submitted, so it has to match the growth of the
        // list, which starts empty here.
        EXPECT_EQ(submit_prefab_culled(bound, prefab, at(c.distance, c.side), camera, 1000, draw), c.expected) << c.name;
        EXPECT_EQ(draw.rigid.size(), c.expected) << c.name;
    }
}

// Feeds a play state through the same event handler for messages and snapshots, then draws one
// frame from it. The usual order in a test is to spawn entities, load their prefabs with load_all,
// set input or state by hand and call render. Effects such as particles live in the play state and
// carry over from one render to the next, while the draw list is new each time.
class FlightRenderTest : public ::testing::Test {
protected:
    FlightRenderTest()
        : m_play(fixture::play_state(m_commands))
        , m_bound(m_assets.bind())
    {
        // The welcome comes before anything a test does, because it supplies the zone that several
        // tests read or change.
        receive(cf::welcome_in_space());
        m_frame.orbit.distance = 300;
        // Sets how much time one render call stands for. Particle counts in the tests are this
        // value times a rate, so tests that need whole numbers replace it.
        m_frame.dt = 1.0f / 60.0f;
        m_frame.width = 1280;
        m_frame.height = 720;
    }

    void receive(net::ServerReliable message)
    {
        handle_play_event(m_play, m_bound, PlayClock::now(), net_event::Reliable { std::move(message) });
    }
    void snapshot(uint64_t tick, std::vector<net::QuantEntity> entities)
    {
        handle_play_event(m_play, m_bound, PlayClock::now(), net_event::Snapshot { cf::snapshot(tick, std::move(entities)) });
    }
    // Every prefab asked for so far loads with these parts.
    void load_all(std::vector<assetfmt::PartRole> roles)
    {
        // Covers the prefabs requested up to now, so call it after the spawns; a prefab requested
        // later needs another call. They all get the same parts and a radius of 10, whatever they
        // depict.
        for (auto const& [id, handle] : m_assets.handles)
            m_assets.loaded[handle] = prefab_with(roles);
    }
    engine::DrawList render()
    {
        engine::DrawList draw;
        // The own ship's pose is worked out anew for each frame from the play state, so input or
        // predictor changes made just before the call take effect.
        submit_flight_render(m_play, m_bound, m_frame, draw, own_ship_visual_pose(m_play));
        return draw;
    }

    // The declaration order matters: members are constructed in this order, and the play state is
    // built from the command receiver, as the bound assets are from the recording assets.
    Receiver<NetCommand> m_commands;
    PlayState m_play;
    fixture::RecordingAssets m_assets;
    PlayAssets m_bound;
    FlightFrame m_frame;
};

TEST_F(FlightRenderTest, EachKindOfEntityFillsItsLists)
{
    // The ship comes before the missile, which names it as its owner by net id.
    receive(cf::spawn(20, es::Ship { "skiff", "rust", net::actor_identity::Player { net::PilotId { 9 }, "Bea" }, {} }));
    receive(cf::spawn(21, es::Missile { "seeker", net::NetId { 20 } }));
    receive(cf::spawn(22, cf::asteroid(400, 0, 50, false)));
    receive(cf::spawn(23, es::GasCloud { { { -500, 0 }, 0 }, 300, "xenon", 0.25f }));
    // The two snapshots give remote entities a pair of ticks to be placed between, and the render
    // tick set below falls on the newer one. The missile moves from 150 to 151 in that time.
    snapshot(10, { cf::entity_at(20, 100, 0), cf::entity_at(21, 150, 0, 50, 0) });
    snapshot(11, { cf::entity_at(20, 100, 0), cf::entity_at(21, 151, 0, 50, 0) });
    load_all({ assetfmt::PartRole::Hull, assetfmt::PartRole::Flare });
    m_play.render_tick = 11;

    engine::DrawList const draw = render();
    // Ship: its hull part, two turrets of two parts each (flare parts of a
    // turret are drawn as meshes); missile and asteroid: both parts.
    EXPECT_EQ(draw.rigid.size(), 1u + 4u + 2u + 2u);
    // The missile and the asteroid were loaded with a flare part too, but it went into the rigid
    // list with their hulls, so the ship alone adds to this one.
    EXPECT_EQ(draw.flares.size(), 1u) << "the ship's engine flare";
    ASSERT_EQ(draw.gas_clouds.size(), 1u);
    EXPECT_FLOAT_EQ(draw.gas_clouds[0].fill, 0.25f);
    EXPECT_EQ(draw.gas_clouds[0].radius, 300.0f);
    EXPECT_TRUE(m_play.drawn_ships.contains(net::NetId { 20 }));
    EXPECT_EQ(m_play.last_drawn_ship->source, "remote");
    // 70 / 60 is 1.17, of which the whole part is emitted in this frame.
    EXPECT_EQ(m_play.particles.particles.size(), 1u) << "missile exhaust at 70 per second over 1/60 s";
}

TEST_F(FlightRenderTest, RocksAndWrecksAreDrawnAtTheirOwnRadius)
{
    receive(cf::spawn(22, cf::asteroid(400, 0, 50, false)));
    // The wreck's radius of 15 differs from the prefab's 10, as the rock's 50 does, so neither can
    // pass with a scale of 1.
    receive(cf::spawn(24, es::Wreck { "wrecks/hull", { { -300, 0 }, 0 }, 15, {}, 0 }));
    load_all({ assetfmt::PartRole::Hull }); // prefabs of radius 10
    engine::DrawList const draw = render();
    ASSERT_EQ(draw.rigid.size(), 2u);
    std::vector<float> scales;
    // The length of a model matrix's first column is its scale along x, whatever the rotation.
    // Sorting afterwards keeps the test free of the order in which rocks and wrecks are drawn.
    for (auto const& instance : draw.rigid)
        scales.push_back(glm::length(glm::vec3(instance.model[0])));
    std::ranges::sort(scales);
    EXPECT_NEAR(scales[0], 1.5f, 1e-5f) << "the wreck of radius 15";
    EXPECT_NEAR(scales[1], 5.0f, 1e-5f) << "the rock of radius 50";
    EXPECT_FLOAT_EQ(static_object_scale(40, 0), 40000.0f) << "an empty prefab counts as 1 mm";
}

TEST_F(FlightRenderTest, StarValuesComeFromTheZone)
{
    net::ZoneInfo zone = cf::zone();
    // The length of 2 and the sign are both deliberate: the draw list holds the unit vector
    // pointing the opposite way, so (0, 0, -2) becomes (0, 0, 1). The colour is multiplied by the
    // intensity, which may take a channel above 1, as 1.0 * 2 does for red.
    zone.star_direction = { 0, 0, -2 };
    zone.star_color = { 1.0f, 0.5f, 0.25f };
    zone.star_intensity = 2;
    m_play.game.zone = zone;
    engine::DrawList draw = render();
    EXPECT_EQ(draw.star_dir, glm::vec3(0, 0, 1));
    EXPECT_EQ(draw.star_color, glm::vec3(2.0f, 1.0f, 0.5f));

    // A zero vector has no direction and dividing by its length would give NaN; it must come
    // through as zero.
    m_play.game.zone->star_direction = { 0, 0, 0 };
    draw = render();
    EXPECT_EQ(draw.star_dir, glm::vec3(0.0f));
}

TEST_F(FlightRenderTest, OwnBeamEndsOnTheFirstCircleAndShieldsShow)
{
    receive(cf::spawn(cf::own_id.value, es::Ship { "skiff", "rust", net::actor_identity::Player { net::PilotId { 42 }, "Ada" }, {} }));
    receive(cf::spawn(30, cf::asteroid(200, 0, 40, false)));
    load_all({ assetfmt::PartRole::Hull });
    // No snapshot arrives in this test, so the beam follows from the local fire input and the
    // predictor's turret angles alone.
    m_play.predictor_seeded = true;
    m_play.current_input.fire = true;
    auto& predictor = *m_play.predictor;
    // Every turret looks straight ahead along +x.
    std::fill(predictor.turret_angles.begin(), predictor.turret_angles.end(), 0.0);
    // Drawing may blend the previous step's angles with the current ones. With both at zero the
    // blend is zero too, whatever the moment within the step.
    predictor.previous_turret_angles = predictor.turret_angles;

    engine::DrawList const draw = render();
    ASSERT_FALSE(draw.beams.empty());
    auto const* weapon = m_play.visuals.ships.at(cf::own_id).turret_weapons[0].weapon.get();
    // The beam check below makes sense for a laser only, so a change of the skiff's weapon in the
    // content fails here with a clear cause.
    ASSERT_TRUE(std::holds_alternative<sim::Laser>(weapon->kind));
    // The asteroid's near edge is at x = 160, camera-relative.
    glm::vec3 const edge = engine::orbit_relative_point(m_frame.orbit, 160, 0);
    // One beam on the rock is enough. A turret mounted off the centre line meets the circle a
    // little later: 5 m aside it would be at 200 - sqrt(40^2 - 5^2) = 160.3, hence the tolerance
    // of 2.
    bool ends_on_rock = false;
    for (auto const& beam : draw.beams)
        ends_on_rock = ends_on_rock || std::abs(beam.end.x - edge.x) < 2.0f;
    EXPECT_TRUE(ends_on_rock);
    ASSERT_EQ(draw.shields.size(), 1u) << "the own ship's shield is faintly shown";
    EXPECT_FLOAT_EQ(draw.shields[0].visibility, 0.2f);
    // The bubble is drawn 6 percent wider than the collision circle of the hull.
    EXPECT_FLOAT_EQ(draw.shields[0].radius, float(m_play.visuals.ships.at(cf::own_id).hull->stats.collision_radius) * 1.06f);
}

// Tells kinds of beam apart by their width, since a beam in the draw list has no kind. The
// comparison is exact, so the constants below must be the same float values as those the drawing
// code sets.
size_t beams_of_width(const engine::DrawList& draw, float width)
{
    return size_t(std::ranges::count_if(draw.beams, [&](auto const& beam) { return beam.width == width; }));
}

constexpr float mining_width = 0.4f;
constexpr float drone_beam_width = 0.28f;

// Adds the own ship to the fixture, with its predictor marked as seeded and a server state holding
// a full shield. The base constructor has handled the welcome by then, so the spawn meets a zone
// that is already known.
class OwnShipRenderTest : public FlightRenderTest {
protected:
    OwnShipRenderTest()
    {
        receive(cf::spawn(cf::own_id.value, es::Ship { "skiff", "rust", net::actor_identity::Player { net::PilotId { 42 }, "Ada" }, {} }));
        m_play.predictor_seeded = true;
        // Has to exist before drive is called, because that writes into the optional without
        // checking it.
        m_play.game.own_ship_server = OwnShipServerState {};
        m_play.game.own_ship_server->state.shield = 1;
    }
    void drive(net::DriveMode mode) { m_play.game.own_ship_server->state.drive = uint8_t(mode); }
};

TEST_F(OwnShipRenderTest, OwnMiningBeamReachesTheLockedRockInRangeAndSight)
{
    struct Case {
        const char* name;
        double rock_x;
        bool mining;
        // The single stack in the hold, set against the capacity of 10. The hold counts as full
        // from 9.5 on, so 9.5 stops the beam and 9.4 does not.
        float hold_used; // of 10
        bool blocker;    // another rock between ship and target
        size_t beams;
    };
    Case const cases[] = {
        { "in range and sight", 200, true, 0, false, 1 },
        { "not mining", 200, false, 0, false, 0 },
        { "hold at capacity - 0.5 is full", 200, true, 9.5f, false, 0 },
        { "hold just below", 200, true, 9.4f, false, 1 },
        { "out of range", 400, true, 0, false, 0 },
        { "another rock in the way", 200, true, 0, true, 0 },
    };
    // The cases share one play state and reuse ids 30 and 31. Without removing the rocks and their
    // visuals, a blocker or an old position could leak into the next case.
    for (auto const& c : cases) {
        m_play.game.entities.erase(net::NetId { 30 });
        m_play.game.entities.erase(net::NetId { 31 });
        m_play.visuals.statics.clear();
        receive(cf::spawn(30, cf::asteroid(c.rock_x, 0, 40)));
        if (c.blocker)
            receive(cf::spawn(31, cf::asteroid(100, 0, 20)));
        // Repeated in each pass, after the spawns, so that the prefabs requested for this case's
        // rocks are loaded as well.
        load_all({ assetfmt::PartRole::Hull });
        m_play.game.hold_capacity = 10;
        m_play.game.hold = { { "ore", c.hold_used } };
        m_play.target_lock = net::NetId { 30 };
        m_play.current_input.mine = c.mining;
        engine::DrawList const draw = render();
        ASSERT_EQ(beams_of_width(draw, mining_width), c.beams) << c.name;
        if (c.beams) {
            auto const beam = *std::ranges::find(draw.beams, mining_width, &engine::BeamInstance::width);
            // The beam stops at the rock's surface: 200 - 40 = 160. The blocker at 100 with radius
            // 20 would cover 80 to 120 on the same line.
            glm::vec3 const edge = engine::orbit_relative_point(m_frame.orbit, c.rock_x - 40, 0);
            EXPECT_NEAR(beam.end.x, edge.x, 0.01f) << c.name;
            EXPECT_EQ(beam.color, glm::vec3(1.0f, 0.75f, 0.3f)) << c.name;
        }
    }
}

TEST_F(OwnShipRenderTest, GasIsHarvestedWithoutABeam)
{
    // The ship is 50 from the centre of a cloud with a radius of 300, so it is well inside. No
    // target is locked in this test, and the harvest still shows.
    receive(cf::spawn(23, es::GasCloud { { { 50, 0 }, 0 }, 300, "xenon", 0.5f }));
    load_all({ assetfmt::PartRole::Hull });
    m_play.current_input.mine = true;
    m_frame.dt = 0.1f; // 6 particles at 60 per second
    // The count is taken before the frame so that the check below measures what this frame adds,
    // not what was there already.
    size_t const before = m_play.particles.particles.size();
    engine::DrawList const draw = render();
    EXPECT_EQ(beams_of_width(draw, mining_width), 0u);
    ASSERT_EQ(m_play.particles.particles.size() - before, 6u);
    auto const& particle = m_play.particles.particles.back();
    EXPECT_NEAR(glm::length(glm::dvec2(particle.position)), 26.0, 1e-6) << "the gas starts 26 m around the ship";
}

TEST_F(OwnShipRenderTest, JumpChargeRingsTheShip)
{
    load_all({ assetfmt::PartRole::Hull });
    drive(net::DriveMode::Jump);
    // 80 * 0.05 is a whole number, so nothing should be left in the accumulator, which carries the
    // unfinished fraction of a particle to the next frame. The check further down allows for
    // rounding.
    m_frame.dt = 0.05f; // 4 particles at 80 per second
    render();
    ASSERT_EQ(m_play.particles.particles.size(), 4u);
    for (auto const& particle : m_play.particles.particles)
        EXPECT_NEAR(glm::length(glm::dvec2(particle.position)), 30.0, 1e-6);
    EXPECT_NEAR(m_play.visuals.ships.at(cf::own_id).jump_accumulator, 0.0f, 1e-5f);

    drive(net::DriveMode::None);
    // The particles from the charge may still be alive, so they are removed first; what is then
    // found after the render could only be new.
    m_play.particles.particles.clear();
    render();
    EXPECT_TRUE(m_play.particles.particles.empty()) << "no ring outside the jump drive";
}

TEST_F(OwnShipRenderTest, HullTakesItsColourVariantOnceTheStoreHasIt)
{
    // The second part has another role and shows that the colour variant replaces the hull mesh
    // alone.
    load_all({ assetfmt::PartRole::Hull, assetfmt::PartRole::Static });
    std::vector<std::string> asked;
    bool ready = false;
    // Replaces the lookup in the bound assets, which is what render passes on. It records each
    // request and gives an answer only for rust and only once ready is set, like a store still
    // working on the variant.
    m_bound.prefab_variant = [&](engine::AssetHandle, std::string_view color) -> std::optional<engine::AssetHandle> {
        asked.emplace_back(color);
        if (!ready || color != "rust")
            return std::nullopt;
        return engine::AssetHandle { 777 };
    };
    auto const hull_handles = [](const engine::DrawList& draw) {
        return size_t(std::ranges::count(draw.rigid, engine::AssetHandle { 777 }, &engine::RigidInstance::handle));
    };
    EXPECT_EQ(hull_handles(render()), 0u) << "not ready: the prefab's own mesh";
    ready = true;
    EXPECT_EQ(hull_handles(render()), 1u) << "only the hull part";
    render();
    // Three frames lead to two requests: the first is turned down, the second returns 777 and the
    // third uses the handle kept from it.
    EXPECT_EQ(asked, (std::vector<std::string> { "rust", "rust" })) << "kept once returned";

    // Changing the colour makes the kept handle invalid. The old 777 must not show under the new
    // colour, and a new request goes out.
    m_play.visuals.ships.at(cf::own_id).color = "unknown";
    asked.clear();
    EXPECT_EQ(hull_handles(render()), 0u);
    render();
    EXPECT_EQ(asked.size(), 2u) << "a colour the prefab lacks is asked every frame";
}

TEST_F(FlightRenderTest, PlayerStationWithoutItsExteriorShowsAsABox)
{
    m_play.game.zone = cf::zone();
    es::Scenery station;
    station.kind = net::SceneryKind::Station;
    // The id ends in the station number 77 and the revision 3. The number links the scenery to the
    // player station record added further down.
    station.prefab = "stations/player/v1/77/3";
    station.radius = 150;
    station.transform = { { 3000, 0 }, 0 };
    receive(cf::spawn(50, station));
    engine::DrawList draw = render();
    // Four edges and four corner posts. The scenery's radius of 150 plays no part in the size: the
    // box is 200 to each side until a record is known and then uses the docking radius of that
    // record.
    ASSERT_EQ(draw.beams.size(), 8u);
    EXPECT_EQ(draw.beams[0].color, station_box_color);
    glm::vec3 const corner = engine::orbit_relative_position(m_frame.orbit, { 3000 - 200.0, -200.0, 2.0 });
    EXPECT_NEAR(draw.beams[0].start.x, corner.x, 0.01f) << "without a station record: half-size 200";

    net::PlayerStationInfo info;
    info.id = net::StationId { 77 };
    info.dock_radius = 120;
    m_play.game.player_stations[info.id] = info;
    draw = render();
    glm::vec3 const near_corner = engine::orbit_relative_position(m_frame.orbit, { 3000 - 120.0, -120.0, 2.0 });
    EXPECT_NEAR(draw.beams[0].start.x, near_corner.x, 0.01f) << "half-size: the docking radius";
}

// A player station with a published exterior, and the ways its exterior
// stays a box: no document yet, another revision, nothing published, a
// document that does not fit its plot, no station kit.
class PlayerStationExteriorTest : public FlightRenderTest {
protected:
    // Used both as the key of the published views and of the built exteriors, and as the station
    // number within the prefab id, which have to agree for an exterior to be found.
    static constexpr uint64_t station = 77;

    static station_exterior::Document fitting_document()
    {
        using station_exterior::Attachment;
        using station_exterior::ModuleKind;
        // The number in an attachment names the module it hangs on: 0 is the hub the document
        // starts with and 1 is the first addition. The dock therefore hangs on the habitat, and
        // the habitat has to be added before it.
        station_exterior::Document document = station_exterior::create_document(ModuleKind::Hub);
        document.additions.push_back(Attachment { 0, "out", ModuleKind::Habitat, "in", 0 });
        document.additions.push_back(Attachment { 1, "out", ModuleKind::Dock, "in", 0 });
        document.additions.push_back(Attachment { 0, "port", ModuleKind::Connector, "in", 0 });
        return document;
    }

    // The default plot reaches 200 to each side and 80 in height, which is enough for the fitting
    // document. Without a document the view stands for a station that has published nothing.
    static net::StationExteriorView published(uint64_t revision, std::optional<station_exterior::Document> document,
        net::Footprint plot = { 200, 80 })
    {
        return net::StationExteriorView { net::StationId { station }, plot, revision, std::move(document) };
    }

    void spawn_station(uint32_t id, uint64_t revision, glm::dvec2 position = { 0, 0 }, double heading = 0)
    {
        es::Scenery scenery;
        scenery.kind = net::SceneryKind::Station;
        // The revision is part of the asset id, so the scenery itself says which revision it
        // wants, independent of the document the client holds.
        scenery.prefab = station_exterior::player_asset_id(station, revision);
        scenery.radius = 300;
        scenery.transform = { { position.x, position.y }, heading };
        receive(cf::spawn(id, scenery));
    }

    engine::DrawList frame()
    {
        // Has to run before render: it builds, replaces or drops the exteriors that the render
        // then draws.
        refresh_station_exteriors(m_play, m_bound);
        return render();
    }

    static size_t exterior_parts(const engine::DrawList& draw)
    {
        // Works because these tests do not call load_all, whose prefabs also use handles from 1000
        // up.
        return size_t(std::ranges::count_if(draw.rigid, [](auto const& instance) { return instance.handle >= 1000; }));
    }
    static size_t box_beams(const engine::DrawList& draw)
    {
        return size_t(std::ranges::count_if(draw.beams, [](auto const& beam) { return beam.color == station_box_color; }));
    }
};

TEST_F(PlayerStationExteriorTest, DrawnFromThePublishedRevisionOnlyWhenItFits)
{
    struct Case {
        const char* name;
        std::optional<net::StationExteriorView> held;
        bool kit = true;
        bool drawn = false;
        // Separates a failure from waiting. A document that is missing or has the wrong revision
        // is not refused, so it can still be built once the right one arrives.
        bool refused = false; // warned once, never built again
    };
    auto const document = fitting_document();
    // The scenery names revision 3 in each case, and the held view must match it exactly: a newer
    // revision is no better than an older one. The last three cases hold the right revision but
    // cannot be built from it, which is why they are refused.
    std::vector<Case> const cases {
        { "the named revision", published(3, document), true, true, false },
        { "no document yet", std::nullopt, true, false, false },
        { "an older revision", published(2, document), true, false, false },
        { "a newer revision", published(4, document), true, false, false },
        { "nothing published", published(3, std::nullopt), true, false, false },
        { "outside its plot", published(3, document, { 50, 20 }), true, false, true },
        { "a plot out of range", published(3, document, { 0, 0 }), true, false, true },
        { "no station kit", published(3, document), false, false, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Refusals are remembered per station and revision, and every case uses station 77 at
        // revision 3. Without the reset a refusal in one case would block the next.
        m_play.flight_view.exteriors = {};
        m_play.game.station_exteriors.clear();
        if (c.held)
            m_play.game.station_exteriors[net::StationId { station }] = *c.held;
        m_assets.kit_available = c.kit;
        spawn_station(50, 3);

        engine::DrawList const draw = frame();
        EXPECT_EQ(exterior_parts(draw) > 0, c.drawn);
        EXPECT_EQ(box_beams(draw), c.drawn ? 0u : 8u);
        EXPECT_EQ(m_play.flight_view.exteriors.refused.contains({ station, 3 }), c.refused);

        // The number of part requests shows whether a build was attempted, so it must not move
        // during a second frame with nothing changed.
        size_t const asked = m_assets.exterior_part_requests;
        frame();
        EXPECT_EQ(m_assets.exterior_part_requests, asked) << "built or refused once, not every frame";
    }
}

TEST_F(PlayerStationExteriorTest, TheBuiltExteriorSpansItsWholePlot)
{
    m_play.game.station_exteriors[net::StationId { station }] = published(3, fitting_document());
    spawn_station(50, 3);
    frame();
    // The built exteriors are kept under the station number, not under the net id of the scenery,
    // so they can outlast a respawn.
    auto const built = m_play.flight_view.exteriors.built.find(station);
    ASSERT_NE(built, m_play.flight_view.exteriors.built.end());
    EXPECT_EQ(built->second.prefab.radius, 300.0) << "sqrt(80^2 + 2 * 200^2) = 293.9, rounded up to 10 m";
    EXPECT_EQ(published_exterior_radius({ 100, 40 }), 150.0) << "146.97";
    // 70.7 goes to 80 although it lies nearer to 70, so the rounding is upwards. Rounding to the
    // nearest step would leave the plot's corner outside the radius used for culling.
    EXPECT_EQ(published_exterior_radius({ 50, 0 }), 80.0) << "70.7";
}

TEST_F(PlayerStationExteriorTest, KitPartsStandAtTheStationsPose)
{
    m_play.game.station_exteriors[net::StationId { station }] = published(3, fitting_document());
    // An offset with both coordinates set and a heading that is no simple fraction of a turn, so
    // swapped axes or a missing rotation would show in the matrix.
    spawn_station(50, 3, { 40, -30 }, 0.5);
    engine::DrawList const draw = frame();

    // Works out the expected parts from the same plot and document, apart from the exterior built
    // by the frame.
    auto const assembly = station_exterior::validate_document({ 200, 80 }, fitting_document());
    ASSERT_TRUE(assembly);
    std::vector<station_exterior::Part> parts;
    for (station_exterior::Part const& part : assembly->parts())
        parts.push_back(part);
    ASSERT_EQ(exterior_parts(draw), parts.size()) << "near and in view: every part";
    glm::mat4 const pose = glm::rotate(
        glm::translate(glm::mat4(1.0f), engine::orbit_relative_position(m_frame.orbit, { 40, -30, 0 })), 0.5f,
        glm::vec3(0, 0, 1));
    // Relies on parts being submitted in the order of the assembly, so the first exterior instance
    // belongs to parts[0].
    auto const first = std::ranges::find_if(draw.rigid, [](auto const& instance) { return instance.handle >= 1000; });
    EXPECT_EQ(first->handle, fixture::RecordingAssets::exterior_part_handle(parts[0].shape, parts[0].paint));
    glm::mat4 const expected = pose * parts[0].transform;
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            EXPECT_NEAR(first->model[column][row], expected[column][row], 1e-3) << column << "," << row;

    BuiltExterior const& built = m_play.flight_view.exteriors.built.at(station);
    EXPECT_EQ(built.prefab.id, "stations/player/v1/77/3");
    EXPECT_EQ(built.prefab.radius, 300.0) << "the plot's corner distance, not the assembly's own radius";
}

TEST_F(PlayerStationExteriorTest, ANewRevisionRebuildsAndAGoneStationIsDropped)
{
    auto document = fitting_document();
    m_play.game.station_exteriors[net::StationId { station }] = published(3, document);
    spawn_station(50, 3);
    // The count for revision 3 is the base line for the two comparisons below.
    size_t const three_parts = exterior_parts(frame());
    ASSERT_GT(three_parts, 0u);

    // Revision 4 adds a module; the scenery is spawned anew under its id.
    document.additions.push_back(station_exterior::Attachment { 0, "dorsal", station_exterior::ModuleKind::Solar, "in", 0 });
    m_play.game.station_exteriors[net::StationId { station }] = published(4, document);
    // The held document is already at revision 4, yet the exterior built from 3 stays in use, so
    // the station does not turn into a box between the new document and the new scenery.
    EXPECT_EQ(exterior_parts(frame()), three_parts) << "the scenery still names revision 3";
    spawn_station(50, 4);
    EXPECT_GT(exterior_parts(frame()), three_parts);
    EXPECT_EQ(m_play.flight_view.exteriors.built.at(station).revision, 4u);

    receive(net::server_reliable::Despawn { net::NetId { 50 } });
    // The despawn removes the scenery, and it takes the refresh in the next frame to drop the
    // exterior built for it.
    frame();
    EXPECT_TRUE(m_play.flight_view.exteriors.built.empty());
}

TEST_F(FlightRenderTest, FiringDroneBeamsToItsTargetOrFullRange)
{
    receive(cf::spawn(20, cf::ship("Bea")));
    receive(cf::spawn(40, es::Drone { "guard_drone", net::NetId { 20 }, 0 }));
    receive(cf::spawn(30, cf::asteroid(0, 300, 20, false)));
    // A target of 0 leaves the list of hits empty, which stands for firing into open space.
    auto firing_drone = [](uint32_t target) {
        net::QuantEntity drone = cf::entity_at(40, 0, 0);
        drone.firing = 1;
        if (target)
            drone.beam_hits.push_back(target);
        return drone;
    };
    // Both snapshots carry the same firing state, so it does not matter which of the two the
    // renderer reads it from.
    snapshot(10, { cf::entity_at(20, 500, 0), firing_drone(30) });
    snapshot(11, { cf::entity_at(20, 500, 0), firing_drone(30) });
    m_play.render_tick = 11;
    engine::DrawList draw = render();
    ASSERT_EQ(beams_of_width(draw, drone_beam_width), 1u);
    auto beam = *std::ranges::find(draw.beams, drone_beam_width, &engine::BeamInstance::width);
    // The rock's centre is at y = 300 and its radius is 20, so the near edge is at 280. Drone
    // beams run 0.7 above the flight plane.
    glm::vec3 const rock_edge = engine::orbit_relative_position(m_frame.orbit, { 0, 280, 0.7 });
    EXPECT_NEAR(beam.end.y, rock_edge.y, 0.5f) << "ends on the rock it names";
    EXPECT_NEAR(beam.end.z, rock_edge.z, 1e-3f);

    snapshot(12, { cf::entity_at(20, 500, 0), firing_drone(0) });
    snapshot(13, { cf::entity_at(20, 500, 0), firing_drone(0) });
    // Moves the drawn moment past the snapshots that name the rock; with the render tick still at
    // 11 the old target would be used.
    m_play.render_tick = 13;
    draw = render();
    ASSERT_EQ(beams_of_width(draw, drone_beam_width), 1u);
    beam = *std::ranges::find(draw.beams, drone_beam_width, &engine::BeamInstance::width);
    auto const* laser = std::get_if<sim::Laser>(&m_play.visuals.drones.at(net::NetId { 40 }).weapon->kind);
    ASSERT_TRUE(laser);
    // The length is measured in the plane and compared with the range in the weapon's own data, so
    // it follows a change of the content.
    EXPECT_NEAR(glm::length(glm::vec2(beam.end - beam.start)), float(laser->range), 0.5f) << "no target: full range";
}

TEST(BoxMarker, EdgesThenPostsAtEachCorner)
{
    engine::OrbitCamera orbit;
    engine::DrawList draw;
    // Beams come in pairs per corner, first the edge to the next corner and then the post, so
    // edges have even indices and posts odd ones. Rotating (-10, -10) by a quarter turn gives (10,
    // -10). Edges lie at height 2, and posts rise from there to 14.
    draw_box_marker(orbit, draw, 0, 0, std::numbers::pi / 2, 10, { 1, 0, 0 });
    ASSERT_EQ(draw.beams.size(), 8u);
    auto const at = [&](double x, double y, double z) { return engine::orbit_relative_position(orbit, { x, y, z }); };
    // Turned a quarter: corner 0 (-10, -10) lies at (10, -10).
    EXPECT_NEAR(glm::distance(draw.beams[0].start, at(10, -10, 2)), 0.0f, 1e-3f);
    EXPECT_NEAR(glm::distance(draw.beams[0].end, at(10, 10, 2)), 0.0f, 1e-3f);
    EXPECT_EQ(draw.beams[0].width, 1.4f);
    EXPECT_EQ(draw.beams[0].intensity, 0.8f);
    EXPECT_NEAR(glm::distance(draw.beams[1].start, at(10, -10, 2)), 0.0f, 1e-3f);
    EXPECT_NEAR(glm::distance(draw.beams[1].end, at(10, -10, 14)), 0.0f, 1e-3f);
    EXPECT_EQ(draw.beams[1].width, 2.0f);
    EXPECT_EQ(draw.beams[1].intensity, 1.0f);
    EXPECT_NEAR(glm::distance(draw.beams[6].end, draw.beams[0].start), 0.0f, 1e-3f) << "the last edge closes the square";
}

// A tiny area would be hard to see and a huge one would spread its sparks too thin to read as a
// ring, so the drawn radius is clamped: 10 becomes 24, 500 becomes 120 and 60 stays.
TEST(LocationMarker, RadiusHeldBetween24And120)
{
    struct Case {
        double radius, drawn;
    };
    for (auto const c : { Case { 10, 24 }, Case { 60, 60 }, Case { 500, 120 } }) {
        engine::OrbitCamera orbit;
        engine::DrawList draw;
        submit_location_marker(orbit, draw, { 100, 0 }, c.radius, 0.0f);
        ASSERT_EQ(draw.particles.size(), 17u);
        glm::vec3 const centre = engine::orbit_relative_position(orbit, { 100, 0, 4 });
        // At time 0 the first spark sits on +x at height sin(0) * 5 + 4.
        EXPECT_NEAR(glm::distance(glm::vec3(draw.particles[0].pos), centre), float(c.drawn), 1e-3f) << c.radius;
        EXPECT_EQ(glm::vec3(draw.particles[0].color), glm::vec3(1.0f, 0.45f, 0.35f)) << "every third spark is warm";
        EXPECT_EQ(glm::vec3(draw.particles[1].color), glm::vec3(0.25f, 0.95f, 0.9f));
        // The fourth component of a particle's position is its size, and the centre spark comes
        // last in the list.
        EXPECT_FLOAT_EQ(draw.particles[16].pos.w, 11.0f) << "the centre at time 0";
    }
}

// The tracked survey's area rings itself in its own zone, and only while
// the survey is still to be done.
TEST_F(FlightRenderTest, TheTrackedSurveyIsMarkedInItsOwnZone)
{
    // The marker is drawn through this hook in the flight view, so the test has to install it
    // before the first render.
    m_play.flight_view.location_marker = tracked_location_marker;
    net::ZoneId const here = m_play.game.zone->id;
    auto const log_with = [](net::ZoneId zone, net::QuestStatus status) {
        net::ActiveQuestView quest;
        quest.id = net::QuestInstanceId { 1 };
        quest.details.objective = net::quest_objective::Survey {
            net::QuestZoneView { zone, *net::QuestNameText::from("Here") }, { 400, -300 }, 60, 30000 };
        quest.progress = net::quest_progress::Survey { 0 };
        quest.status = status;
        net::QuestLogView log;
        // The log refers to the tracked quest by id, which has to be that of a quest in the active
        // list for a marker to be found.
        log.tracked = quest.id;
        log.active.push_back(quest);
        return log;
    };
    // The frame may hold other particles, so the later checks compare with this count instead of a
    // fixed number.
    size_t const without = render().particles.size();

    m_play.play_ui.contracts.log = log_with(here, net::QuestStatus::Active);
    engine::DrawList const marked = render();
    ASSERT_EQ(marked.particles.size(), without + 17) << "sixteen sparks and the centre";
    glm::vec3 const centre = engine::orbit_relative_position(m_frame.orbit, { 400, -300, 6 });
    EXPECT_TRUE(std::ranges::any_of(marked.particles,
        [&](const auto& particle) { return glm::distance(glm::vec3(particle.pos), centre) < 1e-2f; }))
        << "the centre spark stands over the survey point";

    m_play.play_ui.contracts.log = log_with(net::ZoneId { here.value + 1 }, net::QuestStatus::Active);
    EXPECT_EQ(render().particles.size(), without) << "another zone's survey";
    m_play.play_ui.contracts.log = log_with(here, net::QuestStatus::ReadyToTurnIn);
    EXPECT_EQ(render().particles.size(), without) << "a finished survey";
}

// The colour depends on more than the result of the check: the placement that was checked must
// still be the current one in zone, position and heading. Otherwise the box would stay green while
// the player drags it somewhere that has not been looked at.
TEST(PlacementBox, GreenOnlyForTheCheckedPlacementWithoutIssues)
{
    net::StationPlacement const here { net::ZoneId { 5 }, { 100, 200 }, 0.5 };
    auto turned = here;
    // The same orientation with a different number, so headings have to be compared modulo a full
    // turn.
    turned.heading = 0.5 + 2 * std::numbers::pi;
    auto moved = here;
    moved.pos.x = 101;
    auto elsewhere = here;
    elsewhere.zone = net::ZoneId { 6 };
    auto rotated = here;
    rotated.heading = 0.6;
    struct Case {
        const char* name;
        // Holds the current placement, the one last checked if there is one, whether it is
        // blocked, and the number of issues found.
        PlacementPreviewView preview;
        glm::vec3 expected;
    };
    Case const cases[] = {
        { "checked and clear", { here, here, false, 0 }, placement_valid_color },
        { "rotation differs by a full turn", { turned, here, false, 0 }, placement_valid_color },
        { "not checked yet", { here, std::nullopt, false, 0 }, placement_invalid_color },
        { "blocked", { here, here, true, 0 }, placement_invalid_color },
        { "issues", { here, here, false, 2 }, placement_invalid_color },
        { "moved since the check", { moved, here, false, 0 }, placement_invalid_color },
        { "turned since the check", { rotated, here, false, 0 }, placement_invalid_color },
        { "another zone", { elsewhere, here, false, 0 }, placement_invalid_color },
    };
    for (auto const& c : cases)
        EXPECT_EQ(placement_box_color(c.preview), c.expected) << c.name;
    engine::DrawList draw;
    submit_placement_box({}, draw, cases[0].preview);
    ASSERT_EQ(draw.beams.size(), 8u);
    EXPECT_EQ(draw.beams[0].color, placement_valid_color);
}

// The input is the generator's state after its first increment from 0. The function therefore does
// just the mixing and does not add the increment itself.
TEST(BackdropField, MixIsTheSplitMixFinaliser)
{
    // The first output of SplitMix64 seeded with 0.
    EXPECT_EQ(backdrop_mix(0x9e3779b97f4a7c15ull), 0xe220a8397b1dcdafull);
}

// The camera of the flight view at rest over the origin, looking down.
engine::OrbitCamera backdrop_camera()
{
    engine::OrbitCamera orbit;
    orbit.distance = 300;
    orbit.aspect = 16.0 / 9.0;
    return orbit;
}

// Returns the specks in the order they are built, from the farthest layer to the nearest. The
// tests rely on this when they take front() for layer 0 and back() for layer 2.
std::vector<engine::BackdropInstance> backdrop_field(const engine::OrbitCamera& orbit, glm::dvec2 velocity,
    bool boost = false, uint32_t zone = 7, uint32_t width = 1280, uint32_t height = 720)
{
    engine::DrawList draw;
    build_backdrop_field(draw, orbit, width, height, zone, velocity, boost, { 1, 0.9f, 0.8f });
    return draw.backdrop;
}

TEST(BackdropField, GoldenSpecksForAFixedCameraZoneAndVelocity)
{
    auto const specks = backdrop_field(backdrop_camera(), { 30, -40 });
    ASSERT_FALSE(specks.empty());
    // The first speck is the first cell of layer 0 that the hash keeps;
    // recomputed here from the grid rule for the camera's visible corner.
    engine::OrbitCamera const orbit = backdrop_camera();
    glm::dvec3 const eye = engine::orbit_eye_position(orbit);
    // Speck positions are relative to the eye, so the eye is added to get back to the world grid
    // in which the cells are fixed.
    glm::dvec3 const first = eye + glm::dvec3(specks.front().position);
    EXPECT_NEAR(first.z, -4800.0, 1e-2);
    // The offset within a cell is in [0, 1) of its size, so flooring the position finds the cell
    // the speck came from. Floor also gives the right cell for negative coordinates, where
    // truncation would be one too high.
    double const cell_x = std::floor(first.x / 220.0), cell_y = std::floor(first.y / 220.0);
    uint64_t const key = (uint64_t(int64_t(cell_x)) * 0xbf58476d1ce4e5b9ull)
        ^ (uint64_t(int64_t(cell_y)) * 0x94d049bb133111ebull) ^ uint64_t(7);
    // The first hash decides whether the cell keeps its speck, which here means a value of at most
    // 0.36. Each property then mixes that hash with a constant of its own, so position, size and
    // brightness do not vary together.
    uint64_t const x = backdrop_mix(key);
    // Keeps the top 53 bits, which a double holds exactly, and scales them to [0, 1).
    auto const uniform = [](uint64_t v) { return double(v >> 11) * 0x1.0p-53; };
    EXPECT_LE(uniform(x), 0.36);
    EXPECT_NEAR(first.x, (cell_x + uniform(backdrop_mix(x ^ 0xa0761d6478bd642full))) * 220.0, 0.05);
    EXPECT_NEAR(first.y, (cell_y + uniform(backdrop_mix(x ^ 0xe7037ed1a0b428dbull))) * 220.0, 0.05);
    EXPECT_NEAR(specks.front().size, 1.1 + uniform(backdrop_mix(x ^ 0x8ebc6af09c88c6e3ull)) * 1.4, 1e-5);
    EXPECT_NEAR(specks.front().intensity, 0.55 + uniform(backdrop_mix(x ^ 0x589965cc75374cc3ull)) * 1.0, 1e-5);
    EXPECT_NEAR(specks.front().seed, uniform(backdrop_mix(x ^ 0x1d8e4e27c47d124full)), 1e-6);
    // The trail is the velocity times 0.04 s. The speed here is sqrt(30^2 + 40^2) = 50, above the
    // speed of 12 at which trails start.
    EXPECT_NEAR(specks.front().trail.x, 0.04f * 30, 1e-5f);
    EXPECT_NEAR(specks.front().trail.y, 0.04f * -40, 1e-5f);
    // The near layer wears one colour: its base plus 0.12 of the star tint.
    glm::vec3 const unit = glm::normalize(glm::vec3(1, 0.9f, 0.8f));
    EXPECT_NEAR(specks.back().color.r, 0.5456f + 0.12f * unit.r, 1e-5f);
    EXPECT_NEAR(specks.back().color.b, 0.6864f + 0.12f * unit.b, 1e-5f);
    EXPECT_EQ(backdrop_field(backdrop_camera(), { 30, -40 }).size(), specks.size()) << "the same inputs, the same specks";
}

TEST(BackdropField, TrailsStartAboveTwelveMetresASecondAndAreCapped)
{
    struct Case {
        const char* name;
        glm::dvec2 velocity;
        bool boost;
        // The nearer layer has the shorter trail, at half the factor and half the cap of the far
        // one.
        float far_x, near_x; // the trail of layer 0 and of layer 2
    };
    // At 12.5 the trails are already 0.5 and 0.25 long, so they appear at full length for that
    // speed and do not grow from zero at 12. At 10000 the uncapped trails would be 400 and 200.
    const Case cases[] = {
        { "at rest", { 0, 0 }, false, 0, 0 },
        { "exactly 12", { 12, 0 }, false, 0, 0 },
        { "just above 12", { 12.5, 0 }, false, 0.04f * 12.5f, 0.02f * 12.5f },
        { "boosted", { 100, 0 }, true, 0.04f * 1.45f * 100, 0.02f * 1.45f * 100 },
        { "far capped at 140, near at 70", { 10000, 0 }, false, 140, 70 },
        { "boost does not pass the caps", { 10000, 0 }, true, 140, 70 },
    };
    for (auto const& c : cases) {
        auto const specks = backdrop_field(backdrop_camera(), c.velocity, c.boost);
        ASSERT_FALSE(specks.empty()) << c.name;
        EXPECT_NEAR(specks.front().trail.x, c.far_x, 1e-4f) << c.name;
        EXPECT_NEAR(specks.back().trail.x, c.near_x, 1e-4f) << c.name;
    }
    // The speed is 5000 and gives a trail of 200, which is cut to 140. Keeping the ratio of -3000
    // / 4000 = -0.75 keeps the trail in line with the movement; capping per axis would bend it.
    auto const diagonal = backdrop_field(backdrop_camera(), { -3000, 4000 });
    EXPECT_NEAR(glm::length(diagonal.front().trail), 140.0f, 1e-3f) << "scaled to the cap, not clipped per axis";
    EXPECT_NEAR(diagonal.front().trail.x / diagonal.front().trail.y, -0.75f, 1e-5f);
}

TEST(BackdropField, AFarZoomVisitsAtMost129CellsAxisAndAnUpwardCameraDropsTheLayers)
{
    engine::OrbitCamera far = backdrop_camera();
    // From this height the view covers far more cells than the limit. The first bound is three
    // layers of 129 x 129 cells, and the second is the 0.36 share of one such layer, 5990 specks,
    // which the three together have to exceed.
    far.distance = 200000;
    auto const wide = backdrop_field(far, { 0, 0 }, false, 7, 3840, 2160);
    EXPECT_LE(wide.size(), 3u * 129u * 129u);
    EXPECT_GT(wide.size(), 129u * 129u * 36u / 100u) << "the clamped window is full, not empty";

    // The layers lie below the eye and the view goes upwards, so its rays do not meet them and
    // there is no area to fill.
    engine::OrbitCamera up = backdrop_camera();
    up.distance = 200;
    up.pitch = -30; // the eye under the flight plane but over every layer, looking up at the ship
    EXPECT_TRUE(backdrop_field(up, { 0, 0 }).empty());

    EXPECT_FALSE(backdrop_field(backdrop_camera(), { 0, 0 }, false, 7, 0, 0).empty())
        << "a zero-sized surface counts as one pixel";
    // The zone number is part of the cell hash, so the same camera sees a different pattern in
    // another zone.
    EXPECT_NE(backdrop_field(backdrop_camera(), { 0, 0 }, false, 8).front().position,
        backdrop_field(backdrop_camera(), { 0, 0 }).front().position)
        << "another zone, other specks";
}

TEST(BackdropField, SpecksInLineWithAPlanetsBodyAreLeftOut)
{
    engine::DrawList draw;
    engine::PlanetInstance planet;
    planet.center = { 0, 10000, -3000 };
    planet.radius = 4000;
    draw.planets = { planet };
    auto const speck = [](glm::vec3 at) { return engine::BackdropInstance { .position = at, .size = 1, .intensity = 1 }; };
    // The test goes by direction and not by depth, so a speck 500 away on the disc is hidden like
    // one at 30000. The planet's angular radius is asin(4000 / 10440) = 22.5 degrees, and the
    // third speck is 25.2 degrees from its centre, just outside.
    glm::vec3 const towards_centre = glm::normalize(planet.center);
    draw.backdrop = {
        speck(towards_centre * 500.0f),             // in front of the body, on its disc
        speck(towards_centre * 30000.0f),           // behind it
        speck({ 0, 10000, 1500 }),                  // past the limb, above the body
        speck(-towards_centre * 500.0f),            // behind the eye
    };
    hide_backdrop_behind_planets(draw);
    ASSERT_EQ(draw.backdrop.size(), 2u);
    EXPECT_EQ(draw.backdrop[0].position, glm::vec3(0, 10000, 1500));
    // This speck is on the line through the planet's centre but in the opposite direction, so a
    // check on the line alone, without its sign, would wrongly remove it. The two that stay keep
    // their order.
    EXPECT_EQ(draw.backdrop[1].position, -towards_centre * 500.0f);

    draw.planets.clear();
    draw.backdrop = { speck(towards_centre * 500.0f) };
    hide_backdrop_behind_planets(draw);
    EXPECT_EQ(draw.backdrop.size(), 1u) << "no planet, nothing hidden";
}

TEST_F(FlightRenderTest, BackdropOnlyInAKnownZone)
{
    // The fixture's welcome has already set a zone, so it has to be cleared to get a state without
    // one.
    m_play.game.zone.reset();
    EXPECT_TRUE(render().backdrop.empty());
    m_play.game.zone = cf::zone();
    EXPECT_FALSE(render().backdrop.empty());
}

} // namespace
} // namespace tervanix::client::play
