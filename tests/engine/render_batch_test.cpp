// Culling, batching, sorting, packing and light choice of a frame.

#include "engine/camera.h"
#include "tests/support/non_finite.h"
#include "engine/render_batch.h"
#include "engine/render_bloom.h"
#include "engine/render_shadow.h"

#include <gtest/gtest.h>

#include <limits>

namespace tervanix::engine {
namespace {


// A camera at the origin looking along +y.
Frustum forward_frustum()
{
    // A square view one radian high with its near plane 0.5 ahead. A sphere centred at y = -10
    // therefore needs a radius above 10.5 to reach into view.
    auto camera = camera_look_at({ 0, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, 1.0, 1.0, 0.5);
    return frustum_from_view_proj(camera_view_proj(camera));
}

glm::mat4 at(glm::vec3 position, float scale = 1.0f)
{
    glm::mat4 m(scale);
    // Replaces the whole fourth column, including the scale the constructor put in its last entry,
    // so w stays 1.
    m[3] = glm::vec4(position, 1.0f);
    return m;
}

TEST(Culling, SpheresAndModels)
{
    auto frustum = forward_frustum();
    struct Case {
        char const* name;
        glm::mat4 model;
        float radius;
        bool visible;
    };
    // A model squashed flat along z. It stands in plain view, so only the determinant check can
    // hide it.
    glm::mat4 flat = at({ 0, 10, 0 });
    flat[2] = glm::vec4(0.0f); // zero determinant
    glm::mat4 nan_column = at({ 0, 10, 0 });
    // The translation stays finite here, so checking the position alone would miss this NaN.
    nan_column[1].x = tervanix::test::nan_f;
    // The cases behind the camera turn on the near plane: radius 1 falls short of 10.5, while 1
    // scaled by 11 and a plain 20 reach past it. A NaN or infinite value hides the instance even
    // where a sphere of that size would cover the view.
    Case const cases[] = {
        { "ahead", at({ 0, 10, 0 }), 1, true },
        { "behind", at({ 0, -10, 0 }), 1, false },
        { "behind but large", at({ 0, -10, 0 }), 20, true },
        { "scaled radius reaches in", at({ 0, -10, 0 }, 11.0f), 1, true },
        { "far ahead (no far plane)", at({ 0, 1e7f, 0 }), 1, true },
        { "NaN translation", at({ tervanix::test::nan_f, 10, 0 }), 1, false },
        { "infinite translation", at({ 0, tervanix::test::inf_f, 0 }), 1, false },
        { "infinite radius", at({ 0, 10, 0 }), tervanix::test::inf_f, false },
        { "zero determinant", flat, 1, false },
        { "NaN in a column", nan_column, 1, false },
        { "negative mesh radius counts as its size", at({ 0, -10, 0 }), -20, true },
    };
    for (auto const& c : cases)
        EXPECT_EQ(instance_visible(frustum, c.model, c.radius), c.visible) << c.name;
    // The plain sphere test refuses a negative radius, whereas instance_visible above takes the
    // size of a negative mesh radius. A radius of 0 is still tested, as a point.
    EXPECT_FALSE(sphere_in_frustum(frustum, { 0, 10, 0 }, -1.0f));
    EXPECT_TRUE(sphere_in_frustum(frustum, { 0, 10, 0 }, 0.0f));
}

TEST(Batching, OpaqueGroupsByHandleInListOrder)
{
    // Each key is a handle and the index of its draw in the list. Sorted, they run 3, 7, 7.
    std::vector<OpaqueKey> keys = { { 7, 0 }, { 3, 1 }, { 7, 2 } };
    sort_opaque_keys(keys);
    std::vector<DrawBatch> batches;
    // Batches count positions in the sorted order, not list indices: handle 3 starts at 0 with one
    // instance and handle 7 at 1 with two.
    for (uint32_t packed = 0; packed < keys.size(); ++packed)
        append_to_batches(batches, keys[packed].handle, packed);
    EXPECT_EQ(batches, (std::vector<DrawBatch> { { 3, 0, 1 }, { 7, 1, 2 } }));
    // The two draws of handle 7 keep their list order, index 0 before index 2.
    EXPECT_EQ(keys[1].index, 0u);
    EXPECT_EQ(keys[2].index, 2u);
}

TEST(Batching, BlendedFarthestFirstTiesKeepOrder)
{
    // Expected after the NaN are the two tens (1, 6), the two fives (0, 2), then the zeros. NaN
    // needs a fixed place, because a plain less-than on it breaks the strict weak ordering that
    // standard sorts require.
    std::vector<BlendKey> keys = { { 5, 0 }, { 10, 1 }, { 5, 2 }, { tervanix::test::nan_f, 3 }, { 0.0f, 4 }, { -0.0f, 5 }, { 10, 6 } };
    sort_blend_keys(keys);
    std::vector<uint32_t> order;
    for (auto k : keys)
        order.push_back(k.index);
    // NaN (positive) sorts above every number; -0 below +0.
    EXPECT_EQ(order, (std::vector<uint32_t> { 3, 1, 6, 0, 2, 4, 5 }));
}

TEST(Batching, TotalOrderOnFloats)
{
    // Each value must map strictly below the next, also for -0 and +0, which an ordinary
    // comparison calls equal.
    float const ascending[] = { -tervanix::test::inf_f, -2.0f, -1.0f, -0.0f, 0.0f, 1e-30f, 1.0f, tervanix::test::inf_f, tervanix::test::nan_f };
    for (size_t i = 1; i < std::size(ascending); ++i)
        EXPECT_LT(float_total_order(ascending[i - 1]), float_total_order(ascending[i])) << i;
}

TEST(Packing, NormalMatrixAndTint)
{
    glm::mat4 model = at({ 1, 2, 3 });
    // Doubling the x column makes the scale uneven, so normals need the inverse transpose: their x
    // is multiplied by 1 / 2 = 0.5 and y stays at 1.
    model[0] *= 2.0f; // stretched along x
    auto packed = gpu_rigid_instance(model);
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->m[3], glm::vec4(1, 2, 3, 1));
    EXPECT_EQ(packed->n[0], glm::vec4(0.5f, 0, 0, 0));
    EXPECT_EQ(packed->n[1], glm::vec4(0, 1, 0, 0));
    // An all-zero matrix has no inverse and so no normal matrix; the result is empty and must be
    // checked before use.
    EXPECT_FALSE(gpu_rigid_instance(glm::mat4(0.0f)));

    // The negative red is raised to 0, but the 2 is kept, so a tint may brighten beyond 1. A NaN
    // in one channel turns the whole tint white, as the last check shows.
    auto skinned = gpu_skinned_instance(*packed, { -1, 0.5f, 2, 1 }, 17);
    EXPECT_EQ(skinned.tint, glm::vec4(0, 0.5f, 2, 1));
    EXPECT_EQ(skinned.palette_base, 17u);
    EXPECT_EQ(gpu_skinned_instance(*packed, { tervanix::test::nan_f, 0, 0, 0 }, 0).tint, glm::vec4(1.0f));
}

TEST(Packing, BufferGrowth)
{
    struct Case {
        uint32_t count, capacity;
    };
    // Capacity is the smallest power of two that holds the count: 4096 stays and 4097 doubles to
    // 8192. A count of 0 still gives 1, so the buffer has room for one record.
    for (auto c : { Case { 0, 1 }, Case { 1, 1 }, Case { 4096, 4096 }, Case { 4097, 8192 }, Case { 257, 512 } })
        EXPECT_EQ(grown_capacity(c.count), c.capacity) << c.count;
}

LocalLight light_at(glm::vec3 position)
{
    // Colour, intensity and range get values that pass the validity checks; the remaining fields
    // keep their defaults, which pass too.
    LocalLight light;
    light.position = position;
    light.color = { 1, 1, 1 };
    light.intensity = 1;
    light.range = 1;
    return light;
}

TEST(LocalLights, ValidVisibleNearestFirst)
{
    auto frustum = forward_frustum();
    std::vector<LocalLight> lights;
    // The lights are added farthest first, so sorting must come before the limit of 64. The lights
    // at 1 to 64 stay and those at 65 to 70 are dropped; cutting first would leave 7 as the
    // nearest.
    for (int i = 70; i > 0; --i)
        lights.push_back(light_at({ 0, float(i), 0 }));
    auto chosen = select_local_lights(lights, frustum);
    ASSERT_EQ(chosen.size(), 64u);
    EXPECT_EQ(chosen.front().position.y, 1.0f);
    EXPECT_EQ(chosen.back().position.y, 64.0f);

    struct Case {
        char const* name;
        void (*change)(LocalLight&);
    };
    // Each case spoils one property of a light that would otherwise be chosen. The last one is
    // valid but its range of 1 cannot reach the view from y = -10.
    Case const invalid[] = {
        { "zero intensity", [](LocalLight& l) { l.intensity = 0; } },
        { "negative colour", [](LocalLight& l) { l.color.g = -0.1f; } },
        { "zero range", [](LocalLight& l) { l.range = 0; } },
        { "NaN direction", [](LocalLight& l) { l.direction.x = tervanix::test::nan_f; } },
        { "negative source radius", [](LocalLight& l) { l.source_radius = -1; } },
        { "infinite cone", [](LocalLight& l) { l.outer_cone = tervanix::test::inf_f; } },
        { "behind the camera", [](LocalLight& l) { l.position = { 0, -10, 0 }; } },
    };
    for (auto const& c : invalid) {
        // A new light for each case keeps one change from hiding the effect of the next.
        LocalLight light = light_at({ 0, 5, 0 });
        c.change(light);
        EXPECT_TRUE(select_local_lights(std::span(&light, 1), frustum).empty()) << c.name;
    }
    // Equal distances keep draw-list order.
    std::vector<LocalLight> tied = { light_at({ 1, 5, 0 }), light_at({ -1, 5, 0 }) };
    auto kept = select_local_lights(tied, frustum);
    // Both lights lie sqrt(26) from the eye, so only their place in the list decides.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].position.x, 1.0f);
}

TEST(Bloom, ChainSizes)
{
    struct Case {
        uint32_t width, height;
        std::vector<BloomSize> sizes;
    };
    // Each level is half the one before, rounded down, starting from half the picture. The first
    // level is always made, with sides of at least 1; a further one is added only while both its
    // sides are 8 or more. 1600 x 900 therefore stops at 25 x 14, because 12 x 7 is too low. Six
    // levels are the limit, which is why 8192 x 8192 ends at 128.
    Case const cases[] = {
        { 32, 32, { { 16, 16 }, { 8, 8 } } },
        { 31, 900, { { 15, 450 } } },
        { 15, 900, { { 7, 450 } } },
        { 1, 1, { { 1, 1 } } },
        { 0, 0, { { 1, 1 } } },
        { 1600, 900, { { 800, 450 }, { 400, 225 }, { 200, 112 }, { 100, 56 }, { 50, 28 }, { 25, 14 } } },
        { 8192, 8192, { { 4096, 4096 }, { 2048, 2048 }, { 1024, 1024 }, { 512, 512 }, { 256, 256 }, { 128, 128 } } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(bloom_chain_sizes(c.width, c.height), c.sizes) << c.width << "x" << c.height;
}

TEST(Shadow, InvalidRequestsSwitchShadowsOff)
{
    DirectionalShadowSettings valid { { 0.3f, 0.2f, 1.0f }, 90, 240, 0.0015f };
    struct Case {
        char const* name;
        void (*change)(DirectionalShadowSettings&);
    };
    // Each case breaks one field of the valid settings. The direction need not be unit length, but
    // its squared length must be above 0.5: (0.5, 0.5, 0) gives exactly 0.5 and is refused.
    Case const cases[] = {
        { "zero direction", [](DirectionalShadowSettings& s) { s.direction = {}; } },
        { "squared length exactly 0.5", [](DirectionalShadowSettings& s) { s.direction = { 0.5f, 0.5f, 0 }; } },
        { "NaN direction", [](DirectionalShadowSettings& s) { s.direction.y = tervanix::test::nan_f; } },
        { "zero half extent", [](DirectionalShadowSettings& s) { s.half_extent = 0; } },
        { "negative half extent", [](DirectionalShadowSettings& s) { s.half_extent = -1; } },
        { "zero depth range", [](DirectionalShadowSettings& s) { s.depth_range = 0; } },
        { "infinite depth range", [](DirectionalShadowSettings& s) { s.depth_range = tervanix::test::inf_f; } },
        { "negative bias", [](DirectionalShadowSettings& s) { s.receiver_bias = -0.001f; } },
    };
    for (auto const& c : cases) {
        auto settings = valid;
        c.change(settings);
        auto frame = fit_shadow(settings);
        EXPECT_FALSE(frame.enabled) << c.name;
        // A refused request gives the identity matrix and zero bias, not half-computed values from
        // the settings.
        EXPECT_EQ(frame.view_proj, glm::mat4(1.0f)) << c.name;
        EXPECT_EQ(frame.receiver_bias, 0.0f);
    }
    EXPECT_FALSE(fit_shadow(std::nullopt).enabled);
    // Unchanged, the settings are accepted, so each refusal above comes from its one change.
    EXPECT_TRUE(fit_shadow(valid).enabled);
}

TEST(Shadow, FitAroundTheEye)
{
    struct Case {
        glm::vec3 direction;
        float range;
    };
    // The directions have different lengths, and two of them run along z, where z itself cannot
    // serve as the up vector.
    for (auto c : { Case { { 0, 0, 1 }, 240 }, Case { { 1, 0, 0.2f }, 100 }, Case { { 0, 0, -3 }, 50 } }) {
        auto frame = fit_shadow(DirectionalShadowSettings { c.direction, 90, c.range, 0.002f });
        ASSERT_TRUE(frame.enabled);
        EXPECT_EQ(frame.receiver_bias, 0.002f);
        glm::vec4 eye = frame.view_proj * glm::vec4(0, 0, 0, 1);
        EXPECT_NEAR(eye.x, 0, 1e-5);
        EXPECT_NEAR(eye.y, 0, 1e-5);
        // The eye sits half the range from the light's side of the box, and depth runs from 0.1 to
        // the full range. For 240 that is 119.9 / 239.9, just under one half.
        EXPECT_NEAR(eye.z, (c.range / 2 - 0.1f) / (c.range - 0.1f), 1e-5);
        // Toward the light is nearer (smaller depth); the box edge maps to the map's edge.
        glm::vec3 n = glm::normalize(c.direction);
        // The 10 units are less than half of the smallest range, 25, so the point stays inside the
        // box in each case.
        EXPECT_LT((frame.view_proj * glm::vec4(n * 10.0f, 1)).z, eye.z);
    }
    // Light along +z: up switches to +y, so world +y is the map's up.
    auto top = fit_shadow(DirectionalShadowSettings { { 0, 0, 1 }, 90, 240, 0 });
    // With a half extent of 90, a point 90 up lands exactly on the map's edge at 1.
    EXPECT_NEAR((top.view_proj * glm::vec4(0, 90, 0, 1)).y, 1.0f, 1e-5);
    auto side = fit_shadow(DirectionalShadowSettings { { 1, 0, 0.2f }, 90, 240, 0 });
    // This light is far enough from the z axis for +z to stay the up vector. Its slight tilt
    // leaves 45 * 0.98 / 90, about 0.49; with +y as up the result would be 0.
    EXPECT_GT((side.view_proj * glm::vec4(0, 0, 45, 1)).y, 0.4f);
}

} // namespace
} // namespace tervanix::engine
