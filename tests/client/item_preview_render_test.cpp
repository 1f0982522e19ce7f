// The inventory's item preview rendered offscreen on llvmpipe from the cooked
// modular rifle: three different weapons (the bare required slots, every
// slot, and a frame with a magazine as an unfinished draft shows) and one
// part. Each picture must show its model, differ from the others beyond a
// tolerance, and come out the same when captured again; a turned model must
// differ from the unturned one. The pictures go to
// build/artifacts/ground/inventory/preview.png.

#include "assetfmt/asset_root.h"
#include "client/ground/character_visual_assets.h"
#include "client/ground/ui/item_preview_render.h"
#include "engine/offscreen.h"
#include "tests/engine/png_file.h"
#include "tests/engine/test_gpu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tervanix::client {
namespace {

constexpr auto preview_load_limit = std::chrono::seconds(50);
constexpr auto preview_capture_limit = std::chrono::milliseconds(20'000);
// A channel that moves by more than this counts the pixel as changed.
constexpr int channel_tolerance = 12;

size_t preview_pixels_apart(const engine::OffscreenPixels& a, const engine::OffscreenPixels& b)
{
    size_t count = 0;
    for (size_t i = 0; i + 3 < a.pixels.size() && i + 3 < b.pixels.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) {
            if (std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c])) > channel_tolerance) {
                ++count;
                break;
            }
        }
    }
    return count;
}

TEST(ItemPreviewRender, ThreeWeaponsAndAPartOffscreen)
{
    auto gpu = engine::test::create_test_gpu();
    ASSERT_TRUE(gpu) << gpu.error().one_line();
    auto store = engine::open_asset_store(*gpu, assetfmt::default_asset_root());
    ASSERT_TRUE(store) << store.error().one_line();

    PreviewSubject const weapons[] = { WeaponPreview { 0x95, 0 }, WeaponPreview { 0xFF, 0x3C }, WeaponPreview { 0x81, 0 } };
    PreviewSubject const part = PartPreview { 4 };
    uint32_t const rifle = engine::request_prefab(*store, preview_prefab_id(weapons[0]));
    uint32_t const barrel = engine::request_prefab(*store, preview_prefab_id(part));
    auto const deadline = std::chrono::steady_clock::now() + preview_load_limit;
    while (!loaded_prefab(*store, rifle) || !loaded_prefab(*store, barrel)) {
        engine::update_asset_store(*store, *gpu);
        ASSERT_EQ(store->failed, 0u) << "a weapon prefab failed to load";
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the weapon prefabs never finished loading";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    auto target = engine::create_offscreen(*gpu, *store, item_preview_width, item_preview_height);
    auto const capture = [&](const engine::DrawList& draw) {
        auto image = engine::wait_offscreen_capture(target, *gpu, *store, draw, preview_capture_limit);
        EXPECT_TRUE(image) << image.error().one_line();
        return image ? std::move(*image) : engine::OffscreenPixels {};
    };
    const engine::PrefabAsset& rifle_prefab = *loaded_prefab(*store, rifle);
    engine::OffscreenPixels const empty = capture(build_preview_scene(rifle_prefab, NoPreview {}, 0));
    ASSERT_EQ(empty.pixels.size(), size_t(item_preview_width) * item_preview_height * 4);

    std::vector<engine::OffscreenPixels> pictures;
    for (const PreviewSubject& subject : weapons) {
        engine::DrawList const draw = build_preview_scene(rifle_prefab, subject, 0.4f);
        pictures.push_back(capture(draw));
    }
    pictures.push_back(capture(build_preview_scene(*loaded_prefab(*store, barrel), part, 0.4f)));
    size_t const visible = empty.pixels.size() / 4 / 500; // 0.2 % of the area
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_GT(preview_pixels_apart(pictures[i], empty), visible) << "picture " << i << " shows nothing";
        for (size_t j = 0; j < i; ++j)
            EXPECT_GT(preview_pixels_apart(pictures[i], pictures[j]), visible / 4) << i << " looks like " << j;
    }
    engine::OffscreenPixels const again = capture(build_preview_scene(rifle_prefab, weapons[1], 0.4f));
    EXPECT_LE(preview_pixels_apart(again, pictures[1]), visible / 20) << "the same subject twice";
    engine::OffscreenPixels const turned = capture(build_preview_scene(rifle_prefab, weapons[1], 1.4f));
    EXPECT_GT(preview_pixels_apart(turned, pictures[1]), visible) << "turning does not show";
    pictures.push_back(turned);

    // One sheet: the pictures side by side in two rows.
    constexpr uint32_t columns = 3;
    uint32_t const rows = uint32_t((pictures.size() + columns - 1) / columns);
    uint32_t const width = columns * item_preview_width;
    std::vector<uint8_t> sheet(size_t(width) * rows * item_preview_height * 4, 255);
    for (size_t k = 0; k < pictures.size(); ++k) {
        uint32_t const row = uint32_t(k / columns), column = uint32_t(k % columns);
        for (uint32_t y = 0; y < item_preview_height; ++y)
            std::copy_n(pictures[k].pixels.data() + size_t(y) * item_preview_width * 4, item_preview_width * 4,
                sheet.data() + (size_t(row * item_preview_height + y) * width + column * item_preview_width) * 4);
    }
    auto const path = std::filesystem::path(TERVANIX_ARTIFACT_DIR) / "ground" / "inventory" / "preview.png";
    EXPECT_TRUE(engine::test::write_rgba_png(path, sheet.data(), width, rows * item_preview_height)) << path;
}

TEST(ItemPreviewRender, SceneFramesTheRadiusAndDrawsTheFilledSlots)
{
    engine::PrefabAsset prefab;
    prefab.radius = 0.05f;
    for (uint32_t node = 0; node < 10; ++node)
        prefab.parts.push_back({ glm::mat4(1.0f), node + 1 });
    engine::DrawList const draft = build_preview_scene(prefab, WeaponPreview { 0x81, 0 }, 0);
    ASSERT_EQ(draft.rigid.size(), 2u);
    EXPECT_EQ(draft.rigid[0].handle, 1u);
    EXPECT_EQ(draft.rigid[1].handle, 8u);
    // The model sits at -eye: 0.12 x 3.8 from the camera, not 0.05 x 3.8.
    glm::vec3 const at(draft.rigid[0].model[3]);
    EXPECT_NEAR(glm::length(at), 0.12 * 3.8, 1e-4);
    EXPECT_EQ(build_preview_scene(prefab, PartPreview { 2 }, 0).rigid.size(), 10u);
    EXPECT_FLOAT_EQ(draft.bloom_strength, 0.02f);
    EXPECT_FLOAT_EQ(draft.star_color.x, 5.0f);
}

} // namespace
} // namespace tervanix::client
