// Skinning palette, local light records, the default camera, the surface
// format choice and the frame clock rules.

#include "engine/assets.h"
#include "engine/camera.h"
#include "engine/frame.h"
#include "engine/gpu.h"
#include "engine/gpu_records.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tervanix::engine {
namespace {

// Feeds hand-built values to the functions that prepare matrices, light records and a surface
// format for drawing, and to the frame clock, without opening a device. The matrix and joint
// helpers at the top serve the palette tests. Most of the other tests walk a table of inputs and
// expected results, so a new rule usually means a new row. No state passes from one test to
// another.
glm::mat4 translation(float x, float y, float z)
{
    glm::mat4 m(1.0f);
    // glm indexes a matrix by column, so this is the fourth column, the one that moves points.
    m[3] = glm::vec4(x, y, z, 1.0f);
    return m;
}

glm::mat4 scale(float s)
{
    glm::mat4 m(s);
    // The constructor puts s on the whole diagonal. Left at s, the last entry would scale w as
    // well, and the divide by w would undo the scaling.
    m[3][3] = 1.0f;
    return m;
}

// Makes one joint for each matrix, in the same order, so index i of the list matches joint i.
std::vector<SkeletonJoint> joints_with(std::vector<glm::mat4> inverse_binds)
{
    std::vector<SkeletonJoint> joints;
    for (auto const& m : inverse_binds)
        joints.push_back({ m });
    return joints;
}

TEST(Palette, LengthIsTheShorterList)
{
    struct Case {
        size_t globals;
        size_t joints;
        size_t palette;
    };
    // Surplus entries on either side are ignored: 3 globals with 5 joints give 3 matrices, and an
    // empty list on either side gives an empty palette.
    Case const cases[] = { { 3, 5, 3 }, { 5, 3, 3 }, { 0, 4, 0 }, { 2, 0, 0 } };
    for (auto const& c : cases) {
        std::vector<glm::mat4> globals(c.globals, glm::mat4(1.0f));
        auto joints = joints_with(std::vector<glm::mat4>(c.joints, glm::mat4(1.0f)));
        EXPECT_EQ(collect_palette_matrices(globals, joints).size(), c.palette);
    }
}

TEST(Palette, GlobalTimesInverseBind)
{
    auto joints = joints_with({ translation(1, 2, 3), scale(2.0f) });
    // Identity globals give the inverse binds.
    auto identity = collect_palette_matrices({ glm::mat4(1.0f), glm::mat4(1.0f) }, joints);
    EXPECT_EQ(identity[0], joints[0].inverse_bind);
    EXPECT_EQ(identity[1], joints[1].inverse_bind);
    // The global transform is on the left: scale then translate differs from the reverse.
    auto palette = collect_palette_matrices({ scale(2.0f), translation(5, 0, 0) }, joints);
    EXPECT_EQ(palette[0], scale(2.0f) * translation(1, 2, 3));
    // Moving by (1, 2, 3) and then scaling by 2 doubles the offset; the reverse product would
    // leave it at (1, 2, 3).
    EXPECT_EQ(palette[0][3], glm::vec4(2, 4, 6, 1));
    // Here the scale comes first and the move last, so the offset stays 5; the reverse order would
    // give 10.
    EXPECT_EQ(palette[1][3], glm::vec4(5, 0, 0, 1));
}

TEST(LocalLights, PackedRecords)
{
    float const nan = std::nanf("");
    float const inf = INFINITY;
    struct Case {
        char const* name;
        LocalLight light;
        glm::vec4 direction_outer;
        glm::vec4 params;
    };
    // Directions are normalised: (3, 4, 0) has length 5 and becomes (0.6, 0.8, 0). A zero or
    // infinite one becomes zero instead of NaN, while the outer cone beside it in w is kept. In
    // params, x is the inner cone, y the kind as a float and w the source length; a source radius
    // of -1 leaves z at 0.
    Case const cases[] = {
        { "unit direction", { .direction = { 0, 0, 2 }, .inner_cone = 0.9f, .outer_cone = 0.8f, .kind = 1 },
            { 0, 0, 1, 0.8f }, { 0.9f, 1.0f, 0, 0 } },
        { "zero direction keeps the outer cone", { .direction = { 0, 0, 0 }, .outer_cone = 0.5f, .kind = 0 },
            { 0, 0, 0, 0.5f }, { 0, 0, 0, 0 } },
        { "infinite direction", { .direction = { inf, 0, 0 }, .kind = 2 }, { 0, 0, 0, 0 }, { 0, 2.0f, 0, 0 } },
        { "negative radius raised", { .direction = { 3, 4, 0 }, .source_radius = -1.0f, .source_length = 2.0f },
            { 0.6f, 0.8f, 0, 0 }, { 0, 0, 0, 2.0f } },
    };
    for (auto const& c : cases) {
        std::vector<GpuLocalLight> out;
        pack_local_lights(std::span(&c.light, 1), out);
        ASSERT_EQ(out.size(), 1u) << c.name;
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(out[0].direction_outer[i], c.direction_outer[i], 1e-6) << c.name << " " << i;
            EXPECT_EQ(out[0].params[i], c.params[i]) << c.name << " " << i;
        }
    }

    // The two NaNs are treated differently: the direction is replaced by zero, like the infinite
    // one above, but the length is copied as it is.
    LocalLight nan_direction { .direction = { nan, 1, 0 }, .source_length = nan };
    std::vector<GpuLocalLight> out;
    pack_local_lights(std::span(&nan_direction, 1), out);
    EXPECT_EQ(out[0].direction_outer.x, 0.0f);
    EXPECT_TRUE(std::isnan(out[0].params.w)); // NaN passes through
}

TEST(LocalLights, FieldsAndOrderAndReuse)
{
    std::vector<LocalLight> lights(2);
    lights[0] = { .position = { 1, 2, 3 }, .color = { 0.1f, 0.2f, 0.3f }, .intensity = 4, .range = 5 };
    lights[1] = { .position = { 9, 9, 9 }, .range = 1 };
    std::vector<GpuLocalLight> out;
    pack_local_lights(lights, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].position_range, glm::vec4(1, 2, 3, 5));
    EXPECT_EQ(out[0].color_intensity, glm::vec4(0.1f, 0.2f, 0.3f, 4));
    EXPECT_EQ(out[1].position_range, glm::vec4(9, 9, 9, 1));

    // Packing replaces the old contents but keeps the vector's allocation. Comparing the data
    // pointers catches a version that builds a new vector on each call.
    auto const* storage = out.data();
    pack_local_lights(std::span(lights).first(1), out); // reuses its storage
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(out.data(), storage);
    // An empty input must clear the record left from the call before, or a light that has gone
    // would still be drawn.
    pack_local_lights({}, out);
    EXPECT_TRUE(out.empty());
}

TEST(OrbitCamera, DefaultViewAtStart)
{
    OrbitCamera orbit;
    orbit.aspect = 16.0 / 9.0;
    auto camera = orbit_camera(orbit);
    // The eye is 100 units from the origin, raised 60 degrees: y is -100 * cos 60 = -50 and z is
    // 100 * sin 60 = 86.6.
    EXPECT_NEAR(camera.eye.x, 0.0, 1e-9);
    EXPECT_NEAR(camera.eye.y, -50.0, 1e-9);
    EXPECT_NEAR(camera.eye.z, 86.60254037844386, 1e-9);
    EXPECT_NEAR(glm::length(camera.forward), 1.0, 1e-12);
    EXPECT_EQ(camera.up, glm::dvec3(0, 0, 1));
    // std::get throws when the variant holds another kind of projection, so this line also checks
    // that the default is a perspective.
    auto const& perspective = std::get<Perspective>(camera.projection);
    // 50 degrees in radians.
    EXPECT_EQ(perspective.fov_y, 0.8726646259971648);
    EXPECT_EQ(perspective.near, 0.5);

    // The target sits at the centre of the screen; the near plane maps to depth 1.
    auto view_proj = camera_view_proj(camera);
    // The matrix takes points relative to the eye, so the target at the world origin is passed as
    // minus the eye position.
    glm::vec4 target_clip = view_proj * glm::vec4(glm::vec3(-camera.eye), 1.0f);
    EXPECT_NEAR(target_clip.x / target_clip.w, 0.0, 1e-5);
    EXPECT_NEAR(target_clip.y / target_clip.w, 0.0, 1e-5);
    glm::vec4 near_clip = view_proj * glm::vec4(glm::vec3(camera.forward * 0.5), 1.0f);
    EXPECT_NEAR(near_clip.z / near_clip.w, 1.0, 1e-5);

    // The inverse is checked by its product with the matrix, which must be the identity within
    // float rounding.
    auto product = camera_inv_view_proj(camera) * view_proj;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(product[c][r], c == r ? 1.0f : 0.0f, 1e-4);
}

TEST(SurfaceFormat, FirstSrgbElseFirst)
{
    using gpu::TextureFormat;
    struct Case {
        std::vector<TextureFormat> formats;
        std::optional<TextureFormat> chosen;
    };
    // An sRGB format wins even when it is listed later, and among several the first listed wins.
    // With none, the first format is taken whatever it is, and an empty list gives no choice.
    Case const cases[] = {
        { { TextureFormat::Bgra8Unorm, TextureFormat::Bgra8UnormSrgb }, TextureFormat::Bgra8UnormSrgb },
        { { TextureFormat::Rgba16Float, TextureFormat::Bgra8Unorm }, TextureFormat::Rgba16Float },
        { { TextureFormat::Rgba8UnormSrgb, TextureFormat::Bgra8UnormSrgb }, TextureFormat::Rgba8UnormSrgb },
        { {}, std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(choose_surface_format(c.formats), c.chosen);
}

TEST(SurfaceFormat, AdapterWithoutBcIsRefusedByName)
{
    gpu::AdapterInfo info;
    info.name = "Only Adapter";
    // A feature mask of 0 lacks the BC bit. The same adapter passes below once the bit is set, so
    // the refusal depends on the mask alone.
    auto refused = require_bc_compression(info, 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "adapter Only Adapter lacks BC texture compression");
    EXPECT_TRUE(require_bc_compression(info, gpu::Features::TextureCompressionBc));
}

TEST(FrameClock, DtIsCappedAndNeverNegative)
{
    using namespace std::chrono;
    // Starting 100 s after the clock's epoch keeps the time points that go backwards after the
    // epoch too.
    auto start = steady_clock::time_point {} + seconds(100);
    struct Case {
        steady_clock::duration elapsed;
        double dt;
    };
    // The cap is 0.1 s: 100 ms passes whole and 2 s is cut. There is no lower step, so 1 ns passes
    // as it is, and a clock that runs backwards gives 0.
    Case const cases[] = {
        { milliseconds(16), 0.016 },
        { milliseconds(100), 0.1 },
        { seconds(2), 0.1 },
        { nanoseconds(1), 1e-9 },
        { -milliseconds(5), 0.0 },
    };
    for (auto const& c : cases)
        EXPECT_DOUBLE_EQ(frame_dt(start, start + c.elapsed), c.dt);
    // The measured frame time, for frame-rate readings, is not capped.
    EXPECT_DOUBLE_EQ(frame_seconds(start, start + seconds(2) + milliseconds(250)), 2.25);
    // Without the cap, the lower bound still holds: a negative span reads as 0.
    EXPECT_EQ(frame_seconds(start, start - seconds(1)), 0.0);
    // The draw list's time is not capped.
    EXPECT_FLOAT_EQ(seconds_since(start, start + seconds(2) + milliseconds(500)), 2.5f);
    EXPECT_EQ(seconds_since(start, start - seconds(1)), 0.0f);
}

} // namespace
} // namespace tervanix::engine
