// The effect passes rendered offscreen on the machine's Vulkan driver
// (llvmpipe): planets of three classes, an explosion's particles, a decal on a
// hull, a gas cloud, a beam between two ships and a shield hit. Each picture
// is saved under build/artifacts/render/ and checked within a tolerance
// against the sky it is drawn over and against where the effect must land.

#include "engine/assets.h"
#include "engine/camera.h"
#include "engine/gpu.h"
#include "engine/offscreen.h"
#include "engine/particles.h"
#include "engine/render.h"
#include "tests/engine/asset_folder.h"
#include "tests/engine/png_file.h"
#include "tests/engine/gpu_suite.h"
#include "tests/engine/test_meshes.h"
#include "tests/engine/test_planets.h"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <array>
#include <filesystem>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

namespace tervanix::engine {
namespace {

constexpr uint32_t k_size = 128;

struct Rgb {
    int r = 0, g = 0, b = 0;
    int sum() const { return r + g + b; }
};

Rgb pixel(OffscreenPixels const& image, uint32_t x, uint32_t y)
{
    uint8_t const* p = image.pixels.data() + (size_t(y) * image.width + x) * 4;
    return { p[0], p[1], p[2] };
}

// The screen pixel of a camera-relative point.
glm::uvec2 screen_of(DrawList const& draw, glm::vec3 p)
{
    glm::vec4 clip = draw.view_proj * glm::vec4(p, 1.0f);
    glm::vec2 ndc = glm::vec2(clip) / clip.w;
    return { uint32_t((ndc.x * 0.5f + 0.5f) * k_size), uint32_t((0.5f - ndc.y * 0.5f) * k_size) };
}

class EffectFrameTest : public test::GpuSuite {
protected:
    void SetUp() override
    {
        m_folder.write_manifest();
        auto store = open_asset_store(*s_gpu, m_folder.root());
        ASSERT_TRUE(store) << store.error().one_line();
        m_store = std::move(*store);
        // The camera at the origin looks along +y with z up.
        Camera camera = camera_look_at({ 0, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, 1.0, 0.8, 0.5);
        m_draw.view_proj = camera_view_proj(camera);
        m_draw.inv_view_proj = camera_inv_view_proj(camera);
        m_draw.star_dir = glm::normalize(glm::vec3(-0.6f, -0.7f, 0.5f));
        m_draw.star_color = glm::vec3(4.0f);
    }

    OffscreenPixels capture(OffscreenTarget& target)
    {
        auto image = wait_offscreen_capture(target, *s_gpu, m_store, m_draw, std::chrono::milliseconds(60000));
        EXPECT_TRUE(image) << (image ? "" : image.error().one_line());
        return image ? std::move(*image) : OffscreenPixels {};
    }

    // A frame of the scene alone and of the scene with the effect, the
    // second saved under `name`.
    std::pair<OffscreenPixels, OffscreenPixels> render_with(std::string const& name, auto add_effect)
    {
        auto target = create_offscreen(*s_gpu, m_store, k_size, k_size, m_main_pass_samples);
        auto before = capture(target);
        add_effect(m_draw);
        auto after = capture(target);
        m_stats = target.renderer.stats;
        save(name, after);
        return { std::move(before), std::move(after) };
    }

    static void save(std::string const& name, OffscreenPixels const& image)
    {
        auto path = std::filesystem::path(TERVANIX_ARTIFACT_DIR) / "render" / (name + ".png");
        EXPECT_TRUE(test::write_rgba_png(path, image.pixels.data(), image.width, image.height)) << path;
    }

    AssetHandle add_model(std::string const& id, MeshData mesh, assetfmt::MaterialDef const& material)
    {
        auto mesh_handle = upload_runtime_mesh(m_store, *s_gpu, id, std::move(mesh));
        auto material_handle = define_material(m_store, *s_gpu, id + "/slot0", material);
        EXPECT_TRUE(mesh_handle && material_handle);
        return intern_mesh_material_set(m_store, *mesh_handle, { *material_handle });
    }

    void add_ship(glm::vec3 position, AssetHandle handle)
    {
        glm::mat4 model(1.0f);
        model[3] = glm::vec4(position, 1.0f);
        m_draw.rigid.push_back({ model, handle });
    }

    void expect_a_decal_on_a_hull(std::string const& picture);

    test::AssetFolder m_folder;
    AssetStore m_store;
    DrawList m_draw;
    RenderStats m_stats;
    uint32_t m_main_pass_samples = k_main_pass_samples;
};

assetfmt::MaterialDef matte(glm::vec3 color)
{
    assetfmt::MaterialDef def;
    def.base_color_factor = { color.r, color.g, color.b, 1 };
    def.roughness_factor = 1;
    return def;
}

// A body of radius 1000 ahead of the camera.
PlanetInstance planet_of(sim::PlanetClass planet_class, uint32_t seed)
{
    PlanetInstance p = test::planet_of(planet_class, seed);
    p.map_size = 256;
    p.cache_key = 100 + uint8_t(planet_class);
    p.radius = 1000.0f;
    return p;
}

struct PlanetCase {
    char const* name;
    sim::PlanetClass planet_class;
    uint32_t seed;
    float atmosphere;
    float sea_level;
    std::optional<PlanetRings> rings;
    glm::vec3 spin_axis;
    float distance; // metres from the eye, the body's radius being 1000
    // Pixels beyond the limb, from and to, that the shell alone must
    // brighten over the sky (0, 0: none checked), on the side towards the
    // star or away from it.
    float glow_from, glow_to;
    bool towards_star;
};

// The pixels whose centres lie `from` to `to` pixels beyond the silhouette of
// a body straight ahead, within 20 degrees of the side towards the star (or
// of the opposite side).
std::vector<glm::uvec2> beyond_limb(DrawList const& draw, float distance, float radius, float from, float to,
    bool towards_star)
{
    float const disc = std::tan(std::asin(radius / distance)) / std::tan(0.4f) * (k_size / 2.0f);
    glm::vec4 const star_clip = draw.view_proj * glm::vec4(glm::vec3(0.0f, distance, 0.0f) + 100.0f * draw.star_dir, 1.0f);
    glm::vec2 const towards = glm::normalize(glm::vec2(star_clip.x, -star_clip.y) / star_clip.w) * (towards_star ? 1.0f : -1.0f);
    std::vector<glm::uvec2> pixels;
    for (uint32_t y = 0; y < k_size; ++y)
        for (uint32_t x = 0; x < k_size; ++x) {
            glm::vec2 const from_centre = glm::vec2(float(x) + 0.5f, float(y) + 0.5f) - glm::vec2(k_size / 2.0f);
            float const beyond = glm::length(from_centre) - disc;
            if (beyond >= from && beyond <= to && glm::dot(glm::normalize(from_centre), towards) > std::cos(0.35f))
                pixels.push_back({ x, y });
        }
    return pixels;
}

TEST_F(EffectFrameTest, PlanetsAreDrawnLitFromTheFrameAfterTheirSixthFace)
{
    PlanetCase const cases[] = {
        // the atmosphere alone, lit: the limb feather ends 1.5 pixels out
        { "planet_terran", sim::PlanetClass::Terran, 16, 0.8f, 0.5f, std::nullopt, { 0.2f, 0.0f, 1.0f }, 3000.0f, 1.6f, 2.4f, true },
        { "planet_ice", sim::PlanetClass::Ice, 12345, 0.25f, 0.0f, std::nullopt, { 0.2f, 0.0f, 1.0f }, 3000.0f, 0.0f, 0.0f, true },
        { "planet_gas_giant", sim::PlanetClass::GasGiant, 12345, 1.0f, 0.0f, PlanetRings { 1.4f, 2.1f }, { 0.25f, -0.6f, 1.0f }, 6000.0f, 0.0f, 0.0f, true },
        // airless, the limb feather alone: its light follows the way from the
        // limb to the centre, so it shows on the side away from the star
        { "planet_barren", sim::PlanetClass::Barren, 41, 0.0f, 0.0f, std::nullopt, { 0.2f, 0.0f, 1.0f }, 3000.0f, 0.3f, 1.2f, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        m_draw.planets = { planet_of(c.planet_class, c.seed) };
        m_draw.planets[0].atmosphere = c.atmosphere;
        m_draw.planets[0].sea_level = c.sea_level;
        m_draw.planets[0].rings = c.rings;
        m_draw.planets[0].spin_axis = glm::normalize(c.spin_axis);
        m_draw.planets[0].center = { 0.0f, c.distance, 0.0f };
        auto target = create_offscreen(*s_gpu, m_store, k_size, k_size);
        OffscreenPixels image;
        Rgb sky;
        for (uint32_t frame = 1; frame <= 8; ++frame) {
            image = capture(target);
            auto const& stats = target.renderer.stats;
            EXPECT_EQ(stats.planet_faces_baked, frame <= 6 ? 1u : 0u) << "one whole face a frame, frame " << frame;
            EXPECT_EQ(stats.planets_drawn, frame >= 7 ? 1u : 0u) << "drawn from the frame after the sixth face, frame " << frame;
            EXPECT_EQ(stats.draw_calls, frame >= 7 ? 2u : 0u) << "the surface and the shell, one draw each, frame " << frame;
            if (frame == 1)
                sky = pixel(image, k_size / 2, k_size / 2);
        }
        save(c.name, image);
        // The body covers the centre, where the sky showed while it baked,
        // with the limb towards the star (up and to the left) brighter than
        // the opposite one.
        Rgb const centre = pixel(image, k_size / 2, k_size / 2);
        EXPECT_GT(std::abs(centre.sum() - sky.sum()), 30) << "the body covers the centre";
        auto const lit_point = screen_of(m_draw, { -600.0f, c.distance - 500.0f, 450.0f });
        auto const dark_point = screen_of(m_draw, { 600.0f, c.distance - 500.0f, -450.0f });
        Rgb const lit = pixel(image, lit_point.x, lit_point.y);
        Rgb const dark = pixel(image, dark_point.x, dark_point.y);
        EXPECT_GT(lit.sum(), dark.sum() + 40);
        EXPECT_GT(lit.sum(), 60) << "never a black disc";
        if (c.glow_to > 0.0f) {
            // Without bloom, which spreads the body's light past its limb:
            // beyond the silhouette only the shell draws.
            m_draw.bloom_strength = 0.0f;
            auto const shell = capture(target);
            auto const listed = std::exchange(m_draw.planets, {});
            auto const sky_alone = capture(target);
            m_draw.planets = listed;
            m_draw.bloom_strength = DrawList {}.bloom_strength;
            auto const band = beyond_limb(m_draw, c.distance, 1000.0f, c.glow_from, c.glow_to, c.towards_star);
            ASSERT_GE(band.size(), 3u);
            int rise = 0;
            for (glm::uvec2 const p : band)
                rise += pixel(shell, p.x, p.y).sum() - pixel(sky_alone, p.x, p.y).sum();
            EXPECT_GT(rise / int(band.size()), 40) << "the shell glows beyond the limb, over " << band.size() << " pixels";
        }
    }
}

TEST_F(EffectFrameTest, ExplosionParticles)
{
    auto [before, after] = render_with("particles_explosion", [](DrawList& draw) {
        ParticleSystem system = new_particle_system(7);
        ParticleEmitter emitter;
        emitter.lifetime_min = 0.8f;
        emitter.lifetime_max = 1.4f;
        emitter.speed_min = 2.0f;
        emitter.speed_max = 9.0f;
        emitter.size_start = 1.2f;
        emitter.size_end = 0.3f;
        emitter.color_start = { 1.0f, 0.7f, 0.3f };
        emitter.color_end = { 0.8f, 0.1f, 0.02f };
        emitter.cone_angle = std::numbers::pi_v<float>;
        emitter.intensity = 3.0f;
        emitter.drag = 1.5f;
        emit_particles(system, 400, emitter, { 0.0, 25.0, 0.0 }, { 0, 0, 1 }, { 0, 0, 0 });
        update_particles(system, 0.4f);
        submit_particles_relative(system, draw, { 0.0, 0.0, 0.0 });
    });
    EXPECT_EQ(m_stats.draw_calls, 1u);
    Rgb const centre = pixel(after, k_size / 2, k_size / 2);
    EXPECT_GT(centre.r, pixel(before, k_size / 2, k_size / 2).r + 60) << "the fireball's core glows";
    EXPECT_GE(centre.r, centre.b) << "and is warm";
    Rgb const corner = pixel(after, 3, 3);
    EXPECT_NEAR(corner.sum(), pixel(before, 3, 3).sum(), 6) << "the sky far from the burst is untouched";
}

void EffectFrameTest::expect_a_decal_on_a_hull(std::string const& picture)
{
    auto hull = add_model("hull", test::cube_mesh(), matte({ 0.5f, 0.5f, 0.5f }));
    assetfmt::MaterialDef paint;
    paint.base_color_factor = { 0.9f, 0.05f, 0.05f, 1.0f };
    auto paint_material = define_material(m_store, *s_gpu, "paint", paint);
    ASSERT_TRUE(paint_material);
    glm::mat4 hull_model = glm::scale(glm::mat4(1.0f), glm::vec3(3.0f));
    hull_model[3] = glm::vec4(0.0f, 12.0f, 0.0f, 1.0f);
    m_draw.rigid.push_back({ hull_model, hull });
    // A box 1.2 wide and high across the hull's near face (y = 9), projecting along y.
    glm::mat4 box(0.0f);
    box[0] = glm::vec4(0.0f, 0.6f, 0.0f, 0.0f);
    box[1] = glm::vec4(1.2f, 0.0f, 0.0f, 0.0f);
    box[2] = glm::vec4(0.0f, 0.0f, 1.2f, 0.0f);
    box[3] = glm::vec4(0.0f, 9.0f, 0.0f, 1.0f);
    auto [before, after] = render_with(picture, [&](DrawList& draw) {
        draw.decals.push_back({ box, *paint_material });
    });
    EXPECT_EQ(m_stats.decal_draws, 1u);
    EXPECT_EQ(m_stats.decals_rejected, 0u);
    Rgb const painted = pixel(after, k_size / 2, k_size / 2);
    EXPECT_GT(painted.r, painted.g + 80) << "red paint in the box";
    auto const outside = screen_of(m_draw, { 2.5f, 9.0f, 2.5f });
    Rgb const hull_only = pixel(after, outside.x, outside.y);
    Rgb const hull_before = pixel(before, outside.x, outside.y);
    EXPECT_NEAR(hull_only.r, hull_before.r, 3) << "the hull outside the box keeps its colour";
    EXPECT_NEAR(pixel(after, 2, 2).sum(), pixel(before, 2, 2).sum(), 3) << "the sky is never painted";
}

TEST_F(EffectFrameTest, DecalOnAHull) { expect_a_decal_on_a_hull("decal_on_hull"); }

// Test runs may draw the main pass at one sample a pixel: the decals then
// read a depth target of one sample.
TEST_F(EffectFrameTest, DecalOnAHullWithOneSampleAPixel)
{
    m_main_pass_samples = 1;
    expect_a_decal_on_a_hull("decal_on_hull_one_sample");
}

TEST_F(EffectFrameTest, GasCloud)
{
    auto [before, after] = render_with("gas_cloud", [](DrawList& draw) {
        draw.gas_clouds.push_back({ .center = { 0.0f, 60.0f, 0.0f }, .radius = 20.0f, .color = { 0.9f, 0.35f, 0.6f },
            .fill = 3.0f, .seed = 4.0f });
    });
    EXPECT_EQ(m_stats.draw_calls, 1u);
    Rgb const centre = pixel(after, k_size / 2, k_size / 2);
    Rgb const sky = pixel(before, k_size / 2, k_size / 2);
    EXPECT_GT(centre.r, sky.r + 30) << "the cloud's pink covers its middle";
    EXPECT_NEAR(pixel(after, 2, 2).sum(), pixel(before, 2, 2).sum(), 3) << "nothing outside its sphere";
}

TEST_F(EffectFrameTest, BeamBetweenTwoShips)
{
    auto ship = add_model("ship", test::cube_mesh(), matte({ 0.4f, 0.42f, 0.45f }));
    add_ship({ -7.0f, 30.0f, 0.0f }, ship);
    add_ship({ 7.0f, 30.0f, 0.0f }, ship);
    auto [before, after] = render_with("beam_between_ships", [](DrawList& draw) {
        draw.beams.push_back({ .start = { -6.0f, 30.0f, 0.0f }, .end = { 6.0f, 30.0f, 0.0f }, .width = 1.0f,
            .color = { 0.2f, 0.9f, 1.0f }, .intensity = 4.0f });
    });
    auto const mid = screen_of(m_draw, { 0.0f, 30.0f, 0.0f });
    Rgb const core = pixel(after, mid.x, mid.y);
    Rgb const sky = pixel(before, mid.x, mid.y);
    EXPECT_GT(core.b, sky.b + 60) << "a cyan core between the ships";
    EXPECT_GT(core.g, core.r);
    auto const above = screen_of(m_draw, { 0.0f, 30.0f, 6.0f });
    EXPECT_NEAR(pixel(after, above.x, above.y).sum(), pixel(before, above.x, above.y).sum(), 20)
        << "the ribbon is only as wide as the beam";
}

TEST_F(EffectFrameTest, ShieldHit)
{
    auto ship = add_model("shielded", test::cube_mesh(), matte({ 0.05f, 0.05f, 0.05f }));
    add_ship({ 0.0f, 20.0f, 0.0f }, ship);
    auto [before, after] = render_with("shield_hit", [](DrawList& draw) {
        draw.shields.push_back({ .center = { 0.0f, 20.0f, 0.0f }, .radius = 5.0f, .color = { 0.3f, 0.6f, 1.0f },
            .charge = 1.0f, .seed = 2.0f, .hit_direction = { 0.0f, -1.0f, 0.0f }, .hit_age = 0.1f,
            .collapse = 0.0f, .recharge = 0.0f, .visibility = 1.0f });
    });
    EXPECT_EQ(m_stats.shield_instances, 1u);
    EXPECT_EQ(m_stats.shields_rejected, 0u);
    Rgb const hit = pixel(after, k_size / 2, k_size / 2);
    Rgb const hull = pixel(before, k_size / 2, k_size / 2);
    EXPECT_GT(hit.b, hull.b + 60) << "the impact facing the camera flares";
    auto const rim = screen_of(m_draw, { 4.8f, 20.0f, 0.0f });
    EXPECT_GT(pixel(after, rim.x, rim.y).b, pixel(before, rim.x, rim.y).b + 10) << "the rim glows";
    EXPECT_NEAR(pixel(after, 2, 2).sum(), pixel(before, 2, 2).sum(), 3);
}

TEST_F(EffectFrameTest, FlaresAndBackdropSprites)
{
    // A two-slot mesh: the first half of the cube's faces in slot 0, the rest in slot 5.
    MeshData mesh = test::cube_mesh();
    uint32_t const half = uint32_t(mesh.indices.size() / 2);
    mesh.submeshes = { { 0, half, 0 }, { half, half, 5 } };
    mesh.slot_names = { "a", "b", "c", "d", "e", "f" };
    auto mesh_handle = upload_runtime_mesh(m_store, *s_gpu, "exhaust", std::move(mesh));
    ASSERT_TRUE(mesh_handle);
    std::vector<AssetHandle> materials;
    for (int slot = 0; slot < 6; ++slot) {
        auto material = define_material(m_store, *s_gpu, "exhaust/slot" + std::to_string(slot), matte({ 1, 1, 1 }));
        ASSERT_TRUE(material);
        materials.push_back(*material);
    }
    auto six = intern_mesh_material_set(m_store, *mesh_handle, materials);
    auto one = intern_mesh_material_set(m_store, *mesh_handle, { materials[0] });
    glm::mat4 left(1.0f), right(1.0f);
    left[3] = glm::vec4(-4.0f, 25.0f, 0.0f, 1.0f);
    right[3] = glm::vec4(4.0f, 25.0f, 0.0f, 1.0f);
    auto [before, after] = render_with("flares_and_backdrop", [&](DrawList& draw) {
        draw.flares.push_back({ .model = left, .handle = six, .color = { 1.0f, 0.5f, 0.15f, 2.0f }, .seed = 1.0f });
        draw.flares.push_back({ .model = right, .handle = one, .color = { 0.3f, 0.6f, 1.0f, 2.0f }, .seed = 2.0f });
        for (int i = 0; i < 12; ++i)
            draw.backdrop.push_back({ .position = { -90.0f + 15.0f * float(i), 300.0f, 80.0f },
                .trail = { 0.0f, 0.0f, i % 2 ? 20.0f : 0.0f }, .size = 3.0f, .color = { 1.0f, 1.0f, 0.9f },
                .intensity = 3.0f, .seed = float(i) });
        draw.backdrop.push_back({ .position = { 0.0f, 300.0f, 80.0f }, .size = 0.0f, .color = { 1.0f, 1.0f, 1.0f },
            .intensity = 3.0f });
    });
    EXPECT_EQ(m_stats.backdrop_instances, 12u) << "the sprite of size 0 is dropped";
    EXPECT_EQ(m_stats.draw_calls, 3u + 1u) << "two slots of the first flare, one of the second, one backdrop draw";
    auto const glow = screen_of(m_draw, { -4.0f, 24.0f, 0.0f });
    EXPECT_GT(pixel(after, glow.x, glow.y).sum(), pixel(before, glow.x, glow.y).sum() + 60) << "the flare glows";
    auto const star = screen_of(m_draw, { 0.0f, 300.0f, 80.0f });
    EXPECT_GT(pixel(after, star.x, star.y).sum(), pixel(before, star.x, star.y).sum() + 60) << "a backdrop dot shines";
}

// A face larger than a frame's share of a software rasteriser's time is
// still baked whole in one frame.
TEST_F(EffectFrameTest, LargeFacesBakeWholeOneAFrame)
{
    auto target = create_offscreen(*s_gpu, m_store, 16, 16);
    auto& planets = target.renderer.effects.planets;
    PlanetInstance large = planet_of(sim::PlanetClass::GasGiant, 5);
    large.map_size = 512;
    large.center = { 0.0f, 3000.0f, 0.0f };
    m_draw.planets = { large };
    for (uint32_t n = 1; n <= 7; ++n) {
        render_frame(target.renderer, *s_gpu, m_store, m_draw, target.view);
        (void)s_gpu->device.poll(gpu::PollMode::Wait);
        auto const& entry = planets.cache.at(large.cache_key);
        EXPECT_EQ(entry.face_size, 512u);
        EXPECT_EQ(target.renderer.stats.planet_faces_baked, n <= 6 ? 1u : 0u) << n;
        EXPECT_EQ(entry.faces_baked, std::min(n, 6u)) << n;
        EXPECT_EQ(entry.ready, n >= 6) << n;
        EXPECT_EQ(target.renderer.stats.planets_drawn, n == 7 ? 1u : 0u) << n;
    }
}

// Large planets keep the faces they ask for, however many there are: two
// systems' bodies at 2048 texels a face (some 200 MiB of maps each) all stay
// cached at full size, and those of the system left behind are not pushed
// out by the other's before their 300 frames are up.
TEST_F(EffectFrameTest, LargePlanetsKeepFullSizeFacesAndStayCached)
{
    auto target = create_offscreen(*s_gpu, m_store, 16, 16);
    auto const& planets = target.renderer.effects.planets;
    auto system = [](std::initializer_list<uint64_t> keys) {
        std::vector<PlanetInstance> list;
        for (uint64_t key : keys) {
            PlanetInstance p = planet_of(sim::PlanetClass::Barren, uint32_t(key));
            p.map_size = k_planet_max_face;
            p.cache_key = key;
            p.center = { float(key) * 10.0f, -3000.0f, 0.0f }; // behind the eye: culled, still baked
            list.push_back(p);
        }
        return list;
    };
    auto const home = system({ 1, 2 });
    auto const away = system({ 11 });
    auto entered = [&](uint64_t key) -> std::optional<uint64_t> {
        auto const found = planets.cache.find(key);
        return found == planets.cache.end() ? std::nullopt : std::optional(found->second.entered);
    };
    auto frame = [&](std::vector<PlanetInstance> const& list) {
        m_draw.planets = list;
        render_frame(target.renderer, *s_gpu, m_store, m_draw, target.view);
        (void)s_gpu->device.poll(gpu::PollMode::Wait);
    };

    frame(home);
    auto const home_entered = std::array { entered(1), entered(2) };
    ASSERT_TRUE(home_entered[0] && home_entered[1]) << "both home planets cached";
    frame(away);
    frame(away);
    ASSERT_TRUE(entered(11)) << "the other system's planet cached";
    for (uint64_t key : { 1, 2, 11 }) {
        SCOPED_TRACE(key);
        auto const found = planets.cache.find(key);
        ASSERT_NE(found, planets.cache.end()) << "kept: not listed for fewer than 300 frames";
        EXPECT_EQ(found->second.face_size, k_planet_max_face) << "the face size asked for";
        EXPECT_EQ(found->second.surface.width(), k_planet_max_face);
        EXPECT_EQ(found->second.aux.width(), k_planet_max_face);
    }
    frame(home);
    EXPECT_EQ(entered(1), home_entered[0]) << "back home, its bake is the one it had";
    EXPECT_EQ(entered(2), home_entered[1]);
    EXPECT_EQ(planets.cache.size(), 3u);
    EXPECT_TRUE(planets.refused.empty());
}

// Nothing stands in for a planet while its faces bake: a backdrop dot far
// behind it shows until it is drawn, which hides the dot; one in front of it
// shows all along.
TEST_F(EffectFrameTest, PlanetHidesWhatLiesBehindItOnceBakedAndNothingBefore)
{
    PlanetInstance planet = planet_of(sim::PlanetClass::Desert, 9);
    planet.map_size = 64;
    planet.center = { 0.0f, 3000.0f, 0.0f };
    m_draw.planets = { planet };
    glm::vec3 const behind { 0.0f, 9000.0f, 0.0f };
    glm::vec3 const in_front { 300.0f, 1500.0f, 150.0f };
    for (glm::vec3 const at : { behind, in_front })
        m_draw.backdrop.push_back(
            { .position = at, .size = 4.0f, .color = { 1.0f, 1.0f, 1.0f }, .intensity = 4.0f, .seed = 1.0f });
    auto target = create_offscreen(*s_gpu, m_store, k_size, k_size);
    // Beside each dot's pixel, a few pixels away, the sky or the body's own shading.
    auto const dot_rise = [&](OffscreenPixels const& image, glm::vec3 at) {
        glm::uvec2 const p = screen_of(m_draw, at);
        return pixel(image, p.x, p.y).sum() - pixel(image, p.x, p.y + 6).sum();
    };
    auto const baking = capture(target);
    EXPECT_EQ(target.renderer.stats.planets_drawn, 0u);
    EXPECT_GT(dot_rise(baking, behind), 60) << "nothing of the planet is drawn before its faces are baked";
    EXPECT_GT(dot_rise(baking, in_front), 60);
    OffscreenPixels image;
    for (int frame = 2; frame <= 7; ++frame)
        image = capture(target);
    save("planet_over_dots", image);
    EXPECT_EQ(target.renderer.stats.planets_drawn, 1u);
    // The body's own detail differs from pixel to pixel: each dot's pixel is
    // compared with the same frame drawn without the dots.
    m_draw.backdrop.clear();
    auto const without_dots = capture(target);
    auto const dot_shows = [&](glm::vec3 at) {
        glm::uvec2 const p = screen_of(m_draw, at);
        return pixel(image, p.x, p.y).sum() - pixel(without_dots, p.x, p.y).sum();
    };
    EXPECT_LT(std::abs(dot_shows(behind)), 12) << "the dot behind the body is hidden";
    EXPECT_GT(dot_shows(in_front), 60) << "the dot in front of the body shows";
}

// Close above a ringed body, looking down past its limb: the rings reach
// past the eye on every side and still show, over the sky and over the body.
TEST_F(EffectFrameTest, RingsSeenFromAboveCloseToTheBody)
{
    Camera camera = camera_look_at({ 0, 0, 0 }, { 0, 1, -0.9 }, { 0, 0, 1 }, 1.0, 1.2, 0.5);
    m_draw.view_proj = camera_view_proj(camera);
    m_draw.inv_view_proj = camera_inv_view_proj(camera);
    PlanetInstance planet = planet_of(sim::PlanetClass::Ice, 77);
    planet.atmosphere = 0.2f;
    planet.spin_axis = glm::normalize(glm::vec3(0.0f, -0.2f, 1.0f));
    planet.center = { 0.0f, 600.0f, -1800.0f };
    // A star of the backdrop is drawn just before the rings, as in flight.
    m_draw.backdrop.push_back(
        { .position = { 0.0f, 9000.0f, 2000.0f }, .size = 3.0f, .color = { 1.0f, 1.0f, 1.0f }, .intensity = 2.0f, .seed = 1.0f });
    auto target = create_offscreen(*s_gpu, m_store, k_size, k_size);
    m_draw.planets = { planet };
    OffscreenPixels bare;
    for (int frame = 1; frame <= 7; ++frame) // drawn once baked
        bare = capture(target);
    ASSERT_EQ(target.renderer.stats.planets_drawn, 1u);
    planet.rings = PlanetRings { 1.4f, 2.0f };
    planet.cache_key += 1;
    m_draw.planets = { planet };
    // The rings over the sky, where the body's own bake cannot make a difference.
    auto const rings_over_sky = [&](OffscreenPixels const& image) {
        size_t changed = 0;
        for (uint32_t y = 0; y < k_size; ++y)
            for (uint32_t x = 0; x < k_size; ++x)
                changed += pixel(bare, x, y).sum() < 30 && pixel(image, x, y).sum() - pixel(bare, x, y).sum() > 12 ? 1 : 0;
        return changed;
    };
    OffscreenPixels ringed;
    for (int frame = 1; frame <= 7; ++frame) // baked, like the bare one was
        ringed = capture(target);
    save("planet_rings_from_above", ringed);
    size_t changed = 0;
    for (uint32_t y = 0; y < k_size; ++y)
        for (uint32_t x = 0; x < k_size; ++x)
            changed += std::abs(pixel(ringed, x, y).sum() - pixel(bare, x, y).sum()) > 12 ? 1 : 0;
    EXPECT_GT(changed, size_t(k_size * k_size / 10)) << "the rings cover a tenth of the picture at least";
    size_t const baked_rings = rings_over_sky(ringed);
    EXPECT_GT(baked_rings, size_t(24)) << "the band of rings beyond the limb shows over the sky";
}

TEST_F(EffectFrameTest, PlanetCacheScheduleAndEviction)
{
    auto target = create_offscreen(*s_gpu, m_store, 16, 16);
    auto& planets = target.renderer.effects.planets;
    auto frame = [&] {
        render_frame(target.renderer, *s_gpu, m_store, m_draw, target.view);
        (void)s_gpu->device.poll(gpu::PollMode::Wait);
        return target.renderer.stats;
    };
    PlanetInstance first = planet_of(sim::PlanetClass::Barren, 3);
    first.map_size = 64;
    first.center = { 0.0f, 3000.0f, 0.0f };
    PlanetInstance second = first;
    second.cache_key = first.cache_key - 1; // the smaller key bakes first
    second.center = { 0.0f, -3000.0f, 0.0f }; // behind the eye: culled, still baked
    m_draw.planets = { first, second };
    // The smaller key bakes on frames 1 to 6, the other on 7 to 12 and is
    // drawn from 13.
    for (int n = 1; n <= 12; ++n) {
        auto stats = frame();
        EXPECT_EQ(stats.planet_faces_baked, 1u) << n;
        EXPECT_EQ(stats.planets_culled, 1u);
        EXPECT_EQ(stats.planets_drawn, 0u) << n;
        EXPECT_EQ(planets.cache.at(second.cache_key).faces_baked, uint32_t(std::min(n, 6)));
        EXPECT_EQ(planets.cache.at(first.cache_key).faces_baked, uint32_t(std::max(n - 6, 0)));
    }
    EXPECT_TRUE(planets.cache.at(first.cache_key).ready);
    EXPECT_EQ(frame().planets_drawn, 1u);

    m_draw.planets = { first };
    for (int n = 0; n < 300; ++n)
        frame();
    EXPECT_TRUE(planets.cache.contains(second.cache_key)) << "absent for 300 frames: kept";
    frame();
    EXPECT_FALSE(planets.cache.contains(second.cache_key)) << "absent for 301 frames: evicted";
    EXPECT_EQ(planets.cache.size(), 1u);

    // Listed again after its eviction, it bakes again from its first face.
    m_draw.planets = { first, second };
    for (uint32_t n = 1; n <= 6; ++n) {
        auto stats = frame();
        EXPECT_EQ(stats.planet_faces_baked, 1u) << n;
        EXPECT_EQ(planets.cache.at(second.cache_key).faces_baked, n);
        EXPECT_EQ(stats.planets_drawn, 1u) << "the one kept is drawn all along";
    }
}

// Three planets, two listed from frame 1 and one with a smaller key from
// frame 3: the smallest pending key takes the frame's face, so the newcomer
// goes before the rest of the first one's faces.
TEST_F(EffectFrameTest, ThreePlanetsShareOneFaceAFrameSmallestKeyFirst)
{
    auto target = create_offscreen(*s_gpu, m_store, 16, 16);
    auto const& planets = target.renderer.effects.planets;
    auto body = [](uint64_t key) {
        PlanetInstance p = planet_of(sim::PlanetClass::GasGiant, uint32_t(key));
        p.map_size = 64;
        p.cache_key = key;
        p.center = { float(key) * 10.0f, 3000.0f, 0.0f };
        return p;
    };
    struct Expected {
        uint64_t frame;
        uint32_t faces_5, faces_3, faces_9; // after the frame
        uint32_t drawn;
    };
    Expected const frames[] = {
        { 1, 1, 0, 0, 0 }, { 2, 2, 0, 0, 0 }, { 3, 2, 1, 0, 0 }, { 8, 2, 6, 0, 0 }, { 9, 3, 6, 0, 1 },
        { 12, 6, 6, 0, 1 }, { 13, 6, 6, 1, 2 }, { 18, 6, 6, 6, 2 }, { 19, 6, 6, 6, 3 },
    };
    auto faces = [&](uint64_t key) { return planets.cache.contains(key) ? planets.cache.at(key).faces_baked : 0u; };
    uint64_t frame = 0;
    for (Expected const& e : frames) {
        while (frame < e.frame) {
            ++frame;
            m_draw.planets = frame < 3 ? std::vector { body(5), body(9) } : std::vector { body(5), body(9), body(3) };
            render_frame(target.renderer, *s_gpu, m_store, m_draw, target.view);
            EXPECT_EQ(target.renderer.stats.planet_faces_baked, frame <= 18 ? 1u : 0u) << frame;
        }
        (void)s_gpu->device.poll(gpu::PollMode::Wait);
        EXPECT_EQ(faces(5), e.faces_5) << frame;
        EXPECT_EQ(faces(3), e.faces_3) << frame;
        EXPECT_EQ(faces(9), e.faces_9) << frame;
        EXPECT_EQ(target.renderer.stats.planets_drawn, e.drawn) << frame;
    }
}

// Which face of which planet a frame bakes, from the cache's bake progress.
TEST(PlanetBakePlan, OneFaceAFrameSmallestPendingKeyFirst)
{
    using K = PlanetBakeKind;
    struct Case {
        char const* what;
        std::vector<PlanetBakeProgress> entries;
        std::vector<PlanetBakeStep> steps;
    };
    Case const cases[] = {
        { "nothing cached", {}, {} },
        { "all ready", { { 4, 6, true }, { 2, 6, true } }, {} },
        { "a new planet", { { 7, 0, false } }, { { 7, K::Face } } },
        { "its sixth face, then its mips", { { 7, 5, false } }, { { 7, K::Face }, { 7, K::Mips } } },
        { "the smallest key first, in any order", { { 9, 2, false }, { 3, 0, false }, { 5, 4, false } }, { { 3, K::Face } } },
        { "ready ones are passed over", { { 1, 6, true }, { 8, 3, false } }, { { 8, K::Face } } },
        { "six faces without mips get them and the walk goes on",
            { { 2, 6, false }, { 6, 1, false }, { 4, 6, false } },
            { { 2, K::Mips }, { 4, K::Mips }, { 6, K::Face } } },
    };
    for (Case const& c : cases)
        EXPECT_EQ(plan_planet_bakes(c.entries), c.steps) << c.what;
}

} // namespace
} // namespace tervanix::engine
