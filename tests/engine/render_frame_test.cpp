// Frames rendered offscreen on the machine's Vulkan driver (llvmpipe) and
// compared with the shading formulas within a tolerance. Every picture is
// saved under build/artifacts/render/.

#include "engine/animation.h"
#include "engine/assets.h"
#include "engine/camera.h"
#include "engine/gpu.h"
#include "engine/offscreen.h"
#include "engine/render.h"
#include "tests/engine/asset_folder.h"
#include "tests/engine/png_file.h"
#include "tests/engine/test_meshes.h"
#include "tests/engine/test_gpu.h"

#include <gtest/gtest.h>
#include <glm/gtc/packing.hpp>
#include <png.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace tervanix::engine {
namespace {

using assetfmt::AssetKind;
using test::cube_mesh;
using test::vertex;
using assetfmt::MaterialDef;

// Applies the piecewise sRGB curve and rounds to the nearest byte, so a shader result in linear
// light can be compared with a stored pixel. For example, 0.5 becomes about 0.7354, which times
// 255 is 187.5 and rounds to 188.
int encode_srgb(float linear)
{
    // Values above 1 or below 0 would otherwise give numbers outside the 0 to 255 a channel can
    // hold.
    linear = std::clamp(linear, 0.0f, 1.0f);
    float v = linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
    return int(std::lround(v * 255.0f));
}

// The tests call this before comparing pixels, so the picture is on disk even when a comparison
// fails. A failed write is reported without ending the test.
void save_png(std::string const& name, OffscreenPixels const& image)
{
    auto path = std::filesystem::path(TERVANIX_ARTIFACT_DIR) / "render" / (name + ".png");
    EXPECT_TRUE(test::write_rgba_png(path, image.pixels.data(), image.width, image.height)) << path;
}

glm::ivec3 pixel(OffscreenPixels const& image, uint32_t x, uint32_t y)
{
    // Rows are tightly packed at four bytes a pixel, top row first, and alpha is dropped. In a
    // 96-wide image (48, 32) starts at byte (32 * 96 + 48) * 4 = 12480. Nothing checks the range,
    // so x and y must lie inside the image.
    uint8_t const* p = image.pixels.data() + (size_t(y) * image.width + x) * 4;
    return { p[0], p[1], p[2] };
}

// A square of side 2 in the z = 0 plane facing +z.
MeshData quad_mesh()
{
    MeshData mesh;
    glm::vec3 up(0, 0, 1);
    mesh.vertices = { vertex(-1, -1, 0, up), vertex(1, -1, 0, up), vertex(1, 1, 0, up), vertex(-1, 1, 0, up) };
    // Both triangles run counter-clockwise when seen from +z, matching the normal.
    mesh.indices = { 0, 1, 2, 0, 2, 3 };
    mesh.submeshes = { { 0, 6, 0 } };
    mesh.slot_names = { "main" };
    mesh.bounds_min = { -1, -1, 0 };
    mesh.bounds_max = { 1, 1, 0 };
    // Distance from the centre to a corner.
    mesh.radius = std::sqrt(2.0f);
    return mesh;
}

// Shares one GPU context across the suite, while each test opens its own store on its own folder.
// A test registers models or textures, fills a DrawList, and passes it to capture, which returns
// the finished pixels. The counters in target.renderer.stats are then read for that last frame.
class RenderFrameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto context = test::create_test_gpu();
        ASSERT_TRUE(context) << context.error().one_line();
        s_gpu = new GpuContext(std::move(*context));
    }
    static void TearDownTestSuite() { delete s_gpu; }

    // Writes the manifest first, so a test must add its textures to the folder before calling
    // this. It throws on failure because a function that returns a value can't use ASSERT, and
    // gtest reports the exception as a failure of the test.
    AssetStore open(test::AssetFolder const& folder)
    {
        folder.write_manifest();
        auto store = open_asset_store(*s_gpu, folder.root());
        if (!store)
            throw std::runtime_error(store.error().one_line());
        return std::move(*store);
    }

    // A render handle for a procedural mesh drawn with one material.
    AssetHandle add_model(AssetStore& store, std::string const& id, MeshData mesh, MaterialDef const& material)
    {
        // The mesh id also names the material, as id + "/slot0", so models in one store need
        // different ids to stay apart. The returned handle stands for the mesh and its one
        // material together and goes into DrawList::rigid.
        auto mesh_handle = upload_runtime_mesh(store, *s_gpu, id, std::move(mesh));
        auto material_handle = define_material(store, *s_gpu, id + "/slot0", material);
        EXPECT_TRUE(mesh_handle && material_handle);
        return intern_mesh_material_set(store, *mesh_handle, { *material_handle });
    }

    // Takes both matrices from the same camera, since they have to remain inverses of each other.
    static void look(DrawList& draw, Camera const& camera)
    {
        draw.view_proj = camera_view_proj(camera);
        draw.inv_view_proj = camera_inv_view_proj(camera);
    }

    // Starts a readback and polls until it arrives. A poll has three outcomes: an error, an empty
    // optional while the copy is pending, or the pixels. On failure it returns an image with no
    // pixels, so callers check for an empty buffer before they index into it.
    static OffscreenPixels capture(OffscreenTarget& target, AssetStore const& store, DrawList const& draw)
    {
        auto begun = begin_offscreen_capture(target, *s_gpu, store, draw);
        EXPECT_TRUE(begun) << (begun ? "" : begun.error().one_line());
        // The bound turns a capture that never completes into a failed test instead of a hang.
        for (int i = 0; i < 2000; ++i) {
            (void)s_gpu->device.poll(gpu::PollMode::Wait);
            auto polled = poll_offscreen_capture(target, *s_gpu);
            if (!polled) {
                ADD_FAILURE() << polled.error().one_line();
                break;
            }
            // The outer layer is the result and the inner one the optional, hence the double
            // dereference.
            if (*polled)
                return std::move(**polled);
        }
        ADD_FAILURE() << "the capture never finished";
        return {};
    }

    static GpuContext* s_gpu;
    // gtest builds a new fixture object for each test, so no assets carry over. A store opened as
    // a local in the test body is destroyed before this folder.
    test::AssetFolder m_folder;
};

GpuContext* RenderFrameTest::s_gpu = nullptr;

// Lighting doesn't enter the result, so the expected pixel can be worked out from the colour, the
// exposure and the tonemap alone.
MaterialDef unlit(glm::vec4 color)
{
    MaterialDef def;
    def.unlit = true;
    def.base_color_factor = { color.r, color.g, color.b, color.a };
    return def;
}

MaterialDef matte(glm::vec3 color)
{
    MaterialDef def;
    def.base_color_factor = { color.r, color.g, color.b, 1 };
    def.roughness_factor = 1;
    return def;
}

// A camera looking down (-z), y up on screen. Positions are camera-relative:
// the eye is the origin.
Camera top_camera(double aspect = 1.0)
{
    // The 0.8 is the vertical field of view in radians: at distance d the view reaches d *
    // tan(0.4), about 0.423 d, above and below the centre. The pixel positions in the tests below
    // rest on this. A target that isn't square must pass its width over height as the aspect.
    return camera_look_at({ 0, 0, 0 }, { 0, 0, -1 }, { 0, 1, 0 }, aspect, 0.8, 0.5);
}

glm::mat4 place(glm::vec3 position, float scale = 1.0f)
{
    // This constructor puts the scale on the whole diagonal, the w entry included. Replacing the
    // entire last column sets the position and brings w back to 1.
    glm::mat4 m(scale);
    m[3] = glm::vec4(position, 1.0f);
    return m;
}

TEST_F(RenderFrameTest, DefaultDrawListShowsOnlyTheSky)
{
    auto store = open(m_folder);
    auto target = create_offscreen(*s_gpu, store, 64, 48);
    // No camera, instances or lights are set, so this also checks that a draw list left at its
    // defaults can be rendered.
    DrawList draw;
    auto image = capture(target, store, draw);
    ASSERT_EQ(image.pixels.size(), 64u * 48u * 4u);
    save_png("default_sky", image);
    // The colour is compared after sRGB encoding only, with no aces_tonemap as in the later tests.
    glm::vec3 sky = k_fallback_environment_color;
    for (auto [x, y] : { std::pair { 0u, 0u }, { 63u, 47u }, { 32u, 24u } }) {
        auto p = pixel(image, x, y);
        EXPECT_NEAR(p.r, encode_srgb(sky.r), 1);
        EXPECT_NEAR(p.g, encode_srgb(sky.g), 1);
        EXPECT_NEAR(p.b, encode_srgb(sky.b), 1);
    }
    // Drawing the sky must not count as a draw call or an instance.
    EXPECT_EQ(target.renderer.stats, RenderStats {});
}

TEST_F(RenderFrameTest, UnlitQuadAndTonemapOfAConstantColour)
{
    auto store = open(m_folder);
    struct Case {
        char const* name;
        glm::vec3 color;
        float exposure;
    };
    Case const cases[] = {
        { "unlit_quad", { 0.8f, 0.3f, 0.1f }, 1.0f },
        { "tonemap_one", { 1.0f, 1.0f, 1.0f }, 1.0f },
        { "tonemap_bright", { 40.0f, 4.0f, 0.0f }, 1.0f },
        { "tonemap_exposure_zero", { 1.0f, 1.0f, 1.0f }, 0.0f },
    };
    auto target = create_offscreen(*s_gpu, store, 96, 64);
    for (auto const& c : cases) {
        // Each case has its own id, because all of them share one store.
        auto handle = add_model(store, std::string("quad/") + c.name, quad_mesh(), unlit(glm::vec4(c.color, 1)));
        DrawList draw;
        look(draw, top_camera(96.0 / 64.0));
        // Bloom would mix in light from neighbouring pixels and break the comparison with the
        // formula.
        draw.bloom_strength = 0.0f;
        draw.exposure = c.exposure;
        // At 10 units the half height in view is about 4.23, so the quad's half size of 2 covers
        // some 15 pixels each way from the centre, and the sampled pixel is well inside it.
        draw.rigid.push_back({ place({ 0, 0, -10 }, 2.0f), handle });
        auto image = capture(target, store, draw);
        ASSERT_FALSE(image.pixels.empty());
        save_png(c.name, image);
        // Exposure scales the colour before the curve. White at exposure 1 gives about 0.804,
        // which encodes to 232 rather than 255.
        glm::vec3 expected = aces_tonemap(c.color * c.exposure);
        auto centre = pixel(image, 48, 32);
        EXPECT_NEAR(centre.r, encode_srgb(expected.r), 2) << c.name;
        EXPECT_NEAR(centre.g, encode_srgb(expected.g), 2) << c.name;
        EXPECT_NEAR(centre.b, encode_srgb(expected.b), 2) << c.name;
        // The renderer is reused by every case, so a count of 1 each time also shows that the
        // counters start afresh for each frame.
        EXPECT_EQ(target.renderer.stats.draw_calls, 1u);
        EXPECT_EQ(target.renderer.stats.instances, 1u);
    }
    // An input of 1 maps to about 0.804 before the output encoding.
    EXPECT_NEAR(aces_tonemap(glm::vec3(1.0f)).x, 2.54f / 3.16f, 1e-6);
    EXPECT_EQ(aces_tonemap(glm::vec3(-1.0f)).x, 0.0f);
}

TEST_F(RenderFrameTest, SkyboxFacesFollowTheView)
{
    // Each cube face its own colour: +X red, -X green, +Y blue, -Y yellow, +Z white, -Z magenta.
    std::array<std::array<float, 3>, 6> const faces = { { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 1, 1, 0 }, { 1, 1, 1 }, { 1, 0, 1 } } };
    // One texel per face makes each face a flat colour, so the centre pixel tells which face was
    // sampled but not how the face is oriented.
    auto cube = make_texture(TextureKind::Cube, TextureFormat::Rgba16Float, 1, 1, 1);
    for (size_t face = 0; face < 6; ++face) {
        cube.levels[face].clear();
        for (float channel : { faces[face][0], faces[face][1], faces[face][2], 1.0f }) {
            // Stored at half strength, as a 16-bit float with the low byte first: 0.5 is 0x3800,
            // pushed as 0x00 and 0x38. The expected colour below applies the same factor.
            uint16_t half = glm::packHalf1x16(channel * 0.5f);
            cube.levels[face].push_back(uint8_t(half & 0xff));
            cube.levels[face].push_back(uint8_t(half >> 8));
        }
    }
    // The sky, irradiance and specular maps all use the same cube, and all must be in the folder
    // before open writes the manifest.
    for (std::string id : { "sky/test", "sky/test/irradiance", "sky/test/specular" })
        m_folder.add_texture(id, cube, AssetKind::Cubemap);
    m_folder.add_texture("brdf_lut", make_texture(TextureKind::TwoD, TextureFormat::Rg16Float, 4, 4, 1), AssetKind::Lut);
    auto store = open(m_folder);
    AssetHandle sky = request_environment(store, "sky/test");
    // Loading finishes in the background and is picked up by update_asset_store, so the store is
    // pumped until nothing is in flight, with a limit of 2000 rounds.
    for (int i = 0; i < 2000 && store.in_flight > 0; ++i) {
        update_asset_store(store, *s_gpu);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(environment_ready(store, sky)) << environment_load_error(store, sky).value_or("");

    auto target = create_offscreen(*s_gpu, store, 64, 64);
    struct Case {
        char const* name;
        glm::dvec3 forward;
        glm::dvec3 up;
        size_t face;
    };
    // The up vector must not be parallel to the view direction, which is why the view along -y
    // uses z as up.
    Case const cases[] = {
        { "skybox_px", { 1, 0, 0 }, { 0, 0, 1 }, 0 },
        { "skybox_ny", { 0, -1, 0 }, { 0, 0, 1 }, 3 },
        { "skybox_pz", { 0, 0, 1 }, { 0, 1, 0 }, 4 },
    };
    for (auto const& c : cases) {
        DrawList draw;
        draw.environment = sky;
        draw.bloom_strength = 0;
        look(draw, camera_look_at({ 0, 0, 0 }, c.forward, c.up, 1.0, 1.0, 0.5));
        auto image = capture(target, store, draw);
        ASSERT_FALSE(image.pixels.empty());
        save_png(c.name, image);
        glm::vec3 expected = aces_tonemap(glm::vec3(faces[c.face][0], faces[c.face][1], faces[c.face][2]) * 0.5f);
        auto centre = pixel(image, 32, 32);
        EXPECT_NEAR(centre.r, encode_srgb(expected.r), 2) << c.name;
        EXPECT_NEAR(centre.g, encode_srgb(expected.g), 2) << c.name;
        EXPECT_NEAR(centre.b, encode_srgb(expected.b), 2) << c.name;
    }
    // The ready environment's bind group is built once and reused.
    EXPECT_EQ(target.renderer.frame_bind_group_cache.size(), 1u);
}

TEST_F(RenderFrameTest, ShadowedPlane)
{
    auto store = open(m_folder);
    auto plane = add_model(store, "plane", quad_mesh(), matte({ 0.8f, 0.8f, 0.8f }));
    auto box = add_model(store, "box", cube_mesh(), matte({ 0.8f, 0.2f, 0.2f }));
    auto target = create_offscreen(*s_gpu, store, 128, 128);
    DrawList draw;
    look(draw, top_camera());
    draw.bloom_strength = 0;
    // Points from the surface toward the star, so the plane facing +z is lit head on.
    draw.star_dir = { 0, 0, 1 };
    draw.star_color = { 3, 3, 3 };
    draw.rigid.push_back({ place({ 0, 0, -15 }, 4.0f), plane });
    // The box covers x from -1.8 to -0.6 and z from -13.6 to -12.4, in front of the plane at z =
    // -15.
    draw.rigid.push_back({ place({ -1.2f, 0, -13 }, 0.6f), box });
    auto lit = capture(target, store, draw);
    save_png("plane_unshadowed", lit);
    // Only the shadow direction leans; star_dir stays as it was. The shading of open ground
    // therefore matches the first frame, and any difference comes from the shadow map.
    draw.shadow = DirectionalShadowSettings { { 0.5f, 0, 1 }, 10, 40, 0.001f };
    auto shadowed = capture(target, store, draw);
    ASSERT_FALSE(shadowed.pixels.empty());
    save_png("plane_shadowed", shadowed);
    EXPECT_EQ(target.renderer.stats.shadow_draws, 2u);
    EXPECT_EQ(target.renderer.stats.draw_calls, 2u);

    // The light leans toward +x, so the box's shadow falls on the -x side of it.
    auto open_ground = pixel(shadowed, 100, 64);
    // At 15 units pixel 36 looks at about x = -2.7. Moving from the box along (-0.5, 0, -1) to the
    // plane puts its shadow at x from -3.1 to -1.3, so the pixel is in shadow, and the box itself,
    // which starts near pixel 42, doesn't hide it.
    auto in_shadow = pixel(shadowed, 36, 64);
    EXPECT_LT(in_shadow.r, open_ground.r * 0.8) << in_shadow.r << " vs " << open_ground.r;
    EXPECT_NEAR(open_ground.r, pixel(lit, 100, 64).r, 2);
    // The same pixel was bright without the shadow, which rules out ground that was dark anyway.
    EXPECT_GT(pixel(lit, 36, 64).r, in_shadow.r + 10);
}

TEST_F(RenderFrameTest, CullingBatchingAndBufferGrowth)
{
    auto store = open(m_folder);
    auto quad = add_model(store, "quad", quad_mesh(), matte({ 0.5f, 0.5f, 0.5f }));
    auto target = create_offscreen(*s_gpu, store, 32, 32);
    DrawList draw;
    look(draw, top_camera());
    glm::mat4 flat = place({ 0, 0, -10 });
    // Zeroing the y column collapses the quad to a line and leaves the matrix without an inverse.
    flat[1] = glm::vec4(0.0f);
    glm::mat4 nan_model = place({ 0, 0, -10 });
    nan_model[0].x = std::nanf("");
    draw.rigid = { { place({ 0, 0, -10 }), quad }, { place({ 0, 0, 20 }), quad }, { place({ 1, 0, -10 }), quad },
        { flat, quad }, { nan_model, quad } };
    auto image = capture(target, store, draw);
    ASSERT_FALSE(image.pixels.empty());
    EXPECT_EQ(target.renderer.stats.culled, 3u);  // behind the camera, flat, NaN
    EXPECT_EQ(target.renderer.stats.instances, 2u);
    EXPECT_EQ(target.renderer.stats.draw_calls, 1u); // one instanced draw

    // One more than 4096, so the instance buffer has to grow, and it lands on the next power of
    // two.
    draw.rigid.assign(4097, { place({ 0, 0, -10 }, 0.1f), quad });
    capture(target, store, draw);
    EXPECT_EQ(target.renderer.instances.capacity, 8192u);
    draw.rigid.resize(3);
    capture(target, store, draw);
    // The buffer keeps its size when the instance count falls back to three.
    EXPECT_EQ(target.renderer.instances.capacity, 8192u);
}

TEST_F(RenderFrameTest, SmallTargetsStillBloom)
{
    auto store = open(m_folder);
    for (auto [w, h] : { std::pair { 15u, 900u }, { 1u, 1u }, { 16u, 16u } }) {
        auto target = create_offscreen(*s_gpu, store, w, h);
        EXPECT_EQ(target.renderer.bloom.levels.size(), 1u);
        DrawList draw;
        auto image = capture(target, store, draw);
        // The pixels must come back without row padding even at awkward widths: 15 pixels take
        // exactly 60 bytes a row, 54000 for the whole image.
        EXPECT_EQ(image.pixels.size(), size_t(w) * h * 4);
    }
}

// A bar of two quads facing +z: the lower one on the root bone, the upper one
// on a child bone pivoting at the origin.
SkinnedMeshData bar_mesh()
{
    SkinnedMeshData mesh;
    mesh.skeleton = "bar";
    auto corner = [](float x, float y, uint16_t bone) {
        SkinnedVertex v;
        v.pos = { x, y, 0 };
        v.normal = { 0, 0, 1 };
        v.tangent = { 1, 0, 0, 1 };
        v.uv = { 0, 0 };
        // The full weight is on one joint, so each quad moves rigidly with its bone.
        v.joints = { bone, 0, 0, 0 };
        v.weights = { 1, 0, 0, 0 };
        return v;
    };
    for (auto [low, high, bone] : { std::tuple { -2.0f, 0.0f, uint16_t(0) }, { 0.0f, 2.0f, uint16_t(1) } }) {
        // The quads share no vertices at y = 0, so the second starts at base 4 and its indices are
        // 4, 5, 6, 4, 6, 7.
        uint32_t base = uint32_t(mesh.vertices.size());
        for (auto [x, y] : { std::pair { -0.4f, low }, { 0.4f, low }, { 0.4f, high }, { -0.4f, high } })
            mesh.vertices.push_back(corner(x, y, bone));
        for (uint32_t i : { 0u, 1u, 2u, 0u, 2u, 3u })
            mesh.indices.push_back(base + i);
    }
    mesh.submeshes = { { 0, 12, 0 } };
    mesh.slot_names = { "main" };
    mesh.bounds_min = { -0.4f, -2, 0 };
    mesh.bounds_max = { 0.4f, 2, 0 };
    // The farthest corner is sqrt(0.4² + 2²), about 2.04, from the origin. Turning the upper bone
    // about the origin keeps that distance, so the radius holds for the bent poses too.
    mesh.radius = 2.1f;
    return mesh;
}

SkeletonData bar_skeleton()
{
    SkeletonData skeleton;
    skeleton.id = "bar";
    skeleton.bones.push_back({ "root", std::nullopt, {}, identity_mat4 });
    skeleton.bones.push_back({ "upper", uint16_t(0), {}, identity_mat4 });
    // Derives the inverse bind matrices from the bones, so it has to run after the last bone is
    // added. Bone order matters as well: the mesh's joints and the clip's track refer to bones by
    // index.
    set_inverse_binds(skeleton);
    return skeleton;
}

// The upper bone turns a quarter turn about z over one second.
AnimationData bend_clip()
{
    AnimationData clip;
    clip.skeleton = "bar";
    clip.duration = 1.0f;
    clip.sample_rate = 2.0f;
    // Two samples a second over one second, with both ends included: times 0, 0.5 and 1.
    clip.sample_count = 3;
    clip.looping = true;
    AnimationTrack track { 1, {} };
    // The middle angle is an eighth of a turn, so time 0.5 falls exactly on a stored sample. A
    // positive turn about +z swings the bar to the left on screen.
    for (double angle : { 0.0, 0.785398, 1.570796 })
        track.samples.push_back({ { 0, 0, 0 }, axis_rotation({ 0, 0, 1 }, angle), { 1, 1, 1 } });
    clip.tracks.push_back(track);
    return clip;
}

TEST_F(RenderFrameTest, SkinnedMeshInBindPoseAndMidWalk)
{
    auto store = open(m_folder);
    auto skeleton_handle = install_skeleton(store, "bar", bar_skeleton());
    auto material = define_material(store, *s_gpu, "bar/slot0", unlit({ 0.2f, 0.9f, 0.3f, 1 }));
    ASSERT_TRUE(skeleton_handle && material);
    // The mesh refers to the skeleton and material by handle, so both are installed first.
    auto mesh = install_skinned_mesh(store, *s_gpu, "bar", bar_mesh(), { *material }, *skeleton_handle);
    ASSERT_TRUE(mesh) << mesh.error().one_line();
    auto skeleton = bar_skeleton();
    auto target = create_offscreen(*s_gpu, store, 64, 64);

    struct Case {
        char const* name;
        float time;
        std::pair<uint32_t, uint32_t> covered;
        std::pair<uint32_t, uint32_t> uncovered;
    };
    // 7.57 pixels a unit at 10 units: the upper tip (0, 1.5) sits at (32, 21)
    // straight up and near (24, 24) when turned an eighth.
    Case const cases[] = {
        { "skinned_bind_pose", 0.0f, { 32, 20 }, { 23, 24 } },
        { "skinned_mid_walk", 0.5f, { 24, 24 }, { 32, 18 } },
    };
    for (auto const& c : cases) {
        DrawList draw;
        look(draw, top_camera());
        draw.bloom_strength = 0;
        auto pose = sample_animation(bend_clip(), skeleton, c.time);
        // The pose and the palette must come from the same skeleton, the one the mesh was
        // installed with.
        draw.skinned.push_back({ build_skinning_palette(pose, skeleton), place({ 0, 0, -10 }), glm::vec4(1), *mesh });
        auto image = capture(target, store, draw);
        ASSERT_FALSE(image.pixels.empty());
        save_png(c.name, image);
        EXPECT_EQ(target.renderer.stats.skinned_instances, 1u) << c.name;
        auto on = pixel(image, c.covered.first, c.covered.second);
        auto off = pixel(image, c.uncovered.first, c.uncovered.second);
        EXPECT_GT(on.g, 150) << c.name;
        EXPECT_LT(off.g, 30) << c.name;
        EXPECT_GT(pixel(image, 32, 44).g, 150) << c.name; // the lower half never moves
    }

    // A palette of the wrong size draws the rest pose; a mesh still loading draws nothing.
    DrawList draw;
    look(draw, top_camera());
    draw.skinned.push_back({ {}, place({ 0, 0, -10 }), glm::vec4(1), *mesh });
    draw.shadow = DirectionalShadowSettings { { 0, 0, 1 }, 10, 40, 0.001f };
    auto rest = capture(target, store, draw);
    EXPECT_GT(pixel(rest, 32, 20).g, 150);
    EXPECT_EQ(target.renderer.stats.shadow_draws, 1u); // skinned instances cast shadows too
    AssetHandle loading = request_skinned_mesh(store, "chars/unlisted");
    draw.skinned = { { {}, place({ 0, 0, -10 }), glm::vec4(1), loading } };
    capture(target, store, draw);
    EXPECT_EQ(target.renderer.stats.skinned_instances, 0u);
    // A mesh that isn't ready is skipped without being counted as culled.
    EXPECT_EQ(target.renderer.stats.culled, 0u);
}

TEST_F(RenderFrameTest, LocalLightsOnAMattePlane)
{
    auto store = open(m_folder);
    auto plane = add_model(store, "plane", quad_mesh(), matte({ 0.8f, 0.8f, 0.8f }));
    auto target = create_offscreen(*s_gpu, store, 96, 96);
    // Builds a fresh draw list each time, so the dark, point and spot frames differ only in their
    // lights.
    auto base = [&] {
        DrawList draw;
        look(draw, top_camera());
        draw.bloom_strength = 0;
        draw.star_color = { 0, 0, 0 }; // only the local lights and the dim fallback environment
        draw.rigid.push_back({ place({ 0, 0, -12 }, 5.0f), plane });
        return draw;
    };
    LocalLight point;
    point.position = { -2, 0, -11 };
    point.color = { 1, 0.9f, 0.8f };
    point.intensity = 4;
    // The light is 1 unit in front of the plane, so it reaches sqrt(9 - 1), about 2.8, along it,
    // to x = 0.8. Pixel 80 looks at about x = 3.4, outside that reach.
    point.range = 3;
    auto dark = capture(target, store, base());
    DrawList lit_draw = base();
    lit_draw.lights.push_back(point);
    auto lit = capture(target, store, lit_draw);
    save_png("local_point_light", lit);
    // Under the light (x = -2 maps to about pixel 26) the plane brightens; far from it nothing changes.
    EXPECT_GT(pixel(lit, 27, 48).r, pixel(dark, 27, 48).r + 40);
    EXPECT_NEAR(pixel(lit, 80, 48).r, pixel(dark, 80, 48).r, 2);

    // A spot pointing away from the plane lights nothing below it.
    DrawList spot_draw = base();
    LocalLight spot = point;
    spot.kind = 1;
    // The spot keeps the point light's position, colour and range, so the plane is still within
    // reach and only the cone can keep it dark.
    spot.direction = { 0, 0, 1 };
    spot.inner_cone = 0.95f;
    spot.outer_cone = 0.9f;
    spot_draw.lights.push_back(spot);
    auto spot_image = capture(target, store, spot_draw);
    EXPECT_NEAR(pixel(spot_image, 27, 48).r, pixel(dark, 27, 48).r, 2);
}

} // namespace
} // namespace tervanix::engine
