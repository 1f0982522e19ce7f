// The flight view's draw lists: what each kind of entity puts in the list,
// beams ending on the first circle along the ray, the shield bubble's
// effect, turret angles interpolated across +-pi and the culling of far
// objects' small parts.

#include "client/play/flight_render.h"
#include "client/play/play_events.h"
#include "client/play/spawn_content.h"
#include "tests/client/game_fixture.h"
#include "tests/client/play_fixture.h"

#include <gtest/gtest.h>

#include <numbers>

namespace tervanix::client::play {
namespace {

namespace es = net::entity_static;
namespace cf = client::fixture;

TEST(LerpAnglesShortest, TakesTheShortWayAcrossPi)
{
    struct Case {
        double a, b, t, expected;
    };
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
    EXPECT_NEAR(lerp_angles_shortest(std::vector { 3.0 }, std::vector { -3.1 }, 0.5)[0], 3.0916, 1e-4);
}

TEST(FirstHitAlongRay, NearestCircleInRange)
{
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
        std::function<bool(net::NetId)> skip;
        std::optional<uint32_t> hit;
        double distance;
    };
    Case const cases[] = {
        { "nearest", { 0, 0 }, 500, nullptr, 2, 50 },
        { "skipped", { 0, 0 }, 500, [](net::NetId id) { return id.value == 2; }, 1, 90 },
        { "out of range", { 0, 0 }, 40, nullptr, std::nullopt, 0 },
        { "origin inside", { 58, 0 }, 500, nullptr, 2, 0 },
    };
    for (auto const& c : cases) {
        auto const hit = first_hit_along_ray(circles, c.origin, { 1, 0 }, c.max_distance, c.skip);
        ASSERT_EQ(hit.has_value(), c.hit.has_value()) << c.name;
        if (hit) {
            EXPECT_EQ(circles[hit->index].id.value, *c.hit) << c.name;
            EXPECT_NEAR(hit->distance, c.distance, 1e-9) << c.name;
        }
    }
    std::vector<HitCircle> const twins { { { 50, 0 }, net::NetId { 7 }, 5 }, { { 50, 0 }, net::NetId { 8 }, 5 } };
    EXPECT_EQ(first_hit_along_ray(twins, { 0, 0 }, { 1, 0 }, 100, nullptr)->index, 0u) << "a tie keeps the first";
}

TEST(ShieldEffect, BreakRestoreAndFade)
{
    ShieldEffect shield;
    EXPECT_EQ(step_shield_effect(shield, 0.0f, 0.016f, false), 0.0f) << "the first frame only initialises";
    EXPECT_EQ(shield.break_flash, 0.0f);

    ShieldEffect up;
    step_shield_effect(up, 0.5f, 0.016f, false);
    float const broken = step_shield_effect(up, 0.0f, 0.016f, false);
    EXPECT_EQ(up.break_flash, 1.0f);
    EXPECT_EQ(up.change_flash, 1.0f);
    EXPECT_EQ(broken, 1.0f);
    float visibility = broken;
    int frames = 0;
    while (visibility > 0.001f && frames < 1000) {
        visibility = step_shield_effect(up, 0.0f, 0.1f, false);
        ++frames;
    }
    EXPECT_EQ(frames, 12) << "the change flash fades over 1.2 s";

    step_shield_effect(up, 0.1f, 0.016f, false);
    EXPECT_EQ(up.restore_flash, 1.0f);

    ShieldEffect steady;
    step_shield_effect(steady, 0.8f, 0.016f, false);
    EXPECT_EQ(step_shield_effect(steady, 0.8f, 2.0f, false), 0.0f);
    EXPECT_FLOAT_EQ(step_shield_effect(steady, 0.8f, 0.016f, true), 0.2f) << "own ship or target: faintly shown";
}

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
    engine::Camera const camera = engine::camera_look_at({ 0, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, 1.0, 1.0, 0.5);
    fixture::RecordingAssets assets;
    PlayAssets const bound = assets.bind();
    auto const prefab = prefab_with({ assetfmt::PartRole::Hull, assetfmt::PartRole::Hull }, 10.0f);
    auto const at = [](double distance, double side = 0) {
        glm::mat4 model(1.0f);
        model[3] = glm::vec4(float(side), float(distance), 0.0f, 1.0f);
        return model;
    };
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
    for (auto const& c : cases) {
        assets.part_radius = c.part_radius;
        engine::DrawList draw;
        EXPECT_EQ(submit_prefab_culled(bound, prefab, at(c.distance, c.side), camera, 1000, draw), c.expected) << c.name;
        EXPECT_EQ(draw.rigid.size(), c.expected) << c.name;
    }
}

class FlightRenderTest : public ::testing::Test {
protected:
    FlightRenderTest()
        : m_play(fixture::play_state(m_commands))
        , m_bound(m_assets.bind())
    {
        receive(cf::welcome_in_space());
        m_frame.orbit.distance = 300;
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
        for (auto const& [id, handle] : m_assets.handles)
            m_assets.loaded[handle] = prefab_with(roles);
    }
    engine::DrawList render()
    {
        engine::DrawList draw;
        submit_flight_render(m_play, m_bound, m_frame, draw, own_ship_visual_pose(m_play));
        return draw;
    }

    Receiver<NetCommand> m_commands;
    PlayState m_play;
    fixture::RecordingAssets m_assets;
    PlayAssets m_bound;
    FlightFrame m_frame;
};

TEST_F(FlightRenderTest, EachKindOfEntityFillsItsLists)
{
    receive(cf::spawn(20, es::Ship { "skiff", "rust", net::actor_identity::Player { net::PilotId { 9 }, "Bea" }, {} }));
    receive(cf::spawn(21, es::Missile { "seeker", net::NetId { 20 } }));
    receive(cf::spawn(22, cf::asteroid(400, 0, 50, false)));
    receive(cf::spawn(23, es::GasCloud { { { -500, 0 }, 0 }, 300, "xenon", 0.25f }));
    snapshot(10, { cf::entity_at(20, 100, 0), cf::entity_at(21, 150, 0, 50, 0) });
    snapshot(11, { cf::entity_at(20, 100, 0), cf::entity_at(21, 151, 0, 50, 0) });
    load_all({ assetfmt::PartRole::Hull, assetfmt::PartRole::Flare });
    m_play.render_tick = 11;

    engine::DrawList const draw = render();
    // Ship: its hull part, two turrets of two parts each (flare parts of a
    // turret are drawn as meshes); missile and asteroid: both parts.
    EXPECT_EQ(draw.rigid.size(), 1u + 4u + 2u + 2u);
    EXPECT_EQ(draw.flares.size(), 1u) << "the ship's engine flare";
    ASSERT_EQ(draw.gas_clouds.size(), 1u);
    EXPECT_FLOAT_EQ(draw.gas_clouds[0].fill, 0.25f);
    EXPECT_EQ(draw.gas_clouds[0].radius, 300.0f);
    EXPECT_TRUE(m_play.drawn_ships.contains(net::NetId { 20 }));
    EXPECT_EQ(m_play.last_drawn_ship->source, "remote");
    EXPECT_EQ(m_play.particles.particles.size(), 1u) << "missile exhaust at 70 per second over 1/60 s";
}

TEST_F(FlightRenderTest, StarValuesComeFromTheZone)
{
    net::ZoneInfo zone = cf::zone();
    zone.star_direction = { 0, 0, -2 };
    zone.star_color = { 1.0f, 0.5f, 0.25f };
    zone.star_intensity = 2;
    m_play.game.zone = zone;
    engine::DrawList draw = render();
    EXPECT_EQ(draw.star_dir, glm::vec3(0, 0, 1));
    EXPECT_EQ(draw.star_color, glm::vec3(2.0f, 1.0f, 0.5f));

    m_play.game.zone->star_direction = { 0, 0, 0 };
    draw = render();
    EXPECT_EQ(draw.star_dir, glm::vec3(0.0f));
}

TEST_F(FlightRenderTest, OwnBeamEndsOnTheFirstCircleAndShieldsShow)
{
    receive(cf::spawn(cf::own_id.value, es::Ship { "skiff", "rust", net::actor_identity::Player { net::PilotId { 42 }, "Ada" }, {} }));
    receive(cf::spawn(30, cf::asteroid(200, 0, 40, false)));
    load_all({ assetfmt::PartRole::Hull });
    m_play.predictor_seeded = true;
    m_play.current_input.fire = true;
    auto& predictor = *m_play.predictor;
    // Every turret looks straight ahead along +x.
    std::fill(predictor.turret_angles.begin(), predictor.turret_angles.end(), 0.0);
    predictor.previous_turret_angles = predictor.turret_angles;

    engine::DrawList const draw = render();
    ASSERT_FALSE(draw.beams.empty());
    auto const* weapon = m_play.visuals.ships.at(cf::own_id).turret_weapons[0].weapon.get();
    ASSERT_TRUE(std::holds_alternative<sim::Laser>(weapon->kind));
    // The asteroid's near edge is at x = 160, camera-relative.
    glm::vec3 const edge = engine::orbit_relative_point(m_frame.orbit, 160, 0);
    bool ends_on_rock = false;
    for (auto const& beam : draw.beams)
        ends_on_rock = ends_on_rock || std::abs(beam.end.x - edge.x) < 2.0f;
    EXPECT_TRUE(ends_on_rock);
    ASSERT_EQ(draw.shields.size(), 1u) << "the own ship's shield is faintly shown";
    EXPECT_FLOAT_EQ(draw.shields[0].visibility, 0.2f);
    EXPECT_FLOAT_EQ(draw.shields[0].radius, float(m_play.visuals.ships.at(cf::own_id).hull->stats.collision_radius) * 1.06f);
}

} // namespace
} // namespace tervanix::client::play
