// The UI painter over a rendered frame: translucent toolkit fills painted on
// the linear view of an sRGB target over a white backdrop, read back and
// checked against sRGB-value blending at each fill's alpha. The picture is
// saved under build/artifacts/ui/.
#include "engine/gpu.h"
#include "engine/ui.h"
#include "tests/engine/png_file.h"
#include "tests/engine/test_gpu.h"

#include <imgui.h>

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace tervanix::engine {
namespace {

constexpr uint32_t k_paint_width = 240;
constexpr uint32_t k_paint_height = 64;
constexpr uint32_t k_paint_swatch = 80;

struct PaintFill {
    char const* name;
    std::array<uint8_t, 4> straight; // the toolkit's colour: sRGB values, straight alpha
};

// A window fill of the panel kit (premultiplied (9, 11, 14, 209)), a nearly
// opaque frame fill and an opaque reference, side by side.
constexpr PaintFill k_paint_fills[] = {
    { "window fill", { 11, 13, 17, 209 } },
    { "nearly opaque fill", { 10, 12, 16, 248 } },
    { "opaque fill", { 30, 60, 90, 255 } },
};

// What the toolkit means by the fill over white: the sRGB values mixed at the
// fill's alpha.
std::array<double, 3> blended_over_white(PaintFill const& fill)
{
    double const alpha = fill.straight[3] / 255.0;
    std::array<double, 3> out {};
    for (int c = 0; c < 3; ++c)
        out[size_t(c)] = fill.straight[size_t(c)] * alpha + 255.0 * (1.0 - alpha);
    return out;
}

// An SDL window for the toolkit's window integration; nothing is shown.
struct HiddenUiWindow {
    SDL_Window* window = nullptr;
    HiddenUiWindow()
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (SDL_Init(SDL_INIT_VIDEO) == 0)
            window = SDL_CreateWindow("ui paint", 0, 0, int(k_paint_width), int(k_paint_height), SDL_WINDOW_HIDDEN);
    }
    ~HiddenUiWindow()
    {
        if (window)
            SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

void clear_to_white(GpuContext const& gpu, gpu::TextureView const& view)
{
    auto encoder = gpu.device.create_command_encoder("backdrop");
    {
        auto pass = encoder.begin_render_pass({
            .label = "backdrop",
            .color_attachments = { { .view = &view, .load_op = gpu::LoadOp::Clear, .store_op = gpu::StoreOp::Store,
                .clear_value = { 1.0, 1.0, 1.0, 1.0 } } },
        });
    }
    gpu.queue.submit(encoder.finish());
}

TEST(UiPaint, TranslucentFillsOverWhiteBlendInSrgbValues)
{
    auto gpu = test::create_test_gpu();
    ASSERT_TRUE(gpu) << gpu.error().one_line();
    HiddenUiWindow hidden;
    ASSERT_NE(hidden.window, nullptr) << SDL_GetError();

    // The window's surface: sRGB, with its linear twin as a view format.
    auto target = gpu->device.create_texture({
        .label = "ui paint target",
        .size = { k_paint_width, k_paint_height, 1 },
        .format = gpu::TextureFormat::Rgba8UnormSrgb,
        .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc,
        .view_formats = { gpu::TextureFormat::Rgba8Unorm },
    });
    ASSERT_TRUE(target) << target.error().one_line();
    gpu::SurfaceConfiguration const surface { .format = gpu::TextureFormat::Rgba8UnormSrgb,
        .view_formats = { gpu::TextureFormat::Rgba8Unorm } };
    ASSERT_EQ(ui_target_format(surface), gpu::TextureFormat::Rgba8Unorm);

    auto ui = create_ui_renderer(*gpu, hidden.window, ui_target_format(surface));
    ASSERT_TRUE(ui) << ui.error().one_line();
    ImGui::GetIO().Fonts->AddFontDefault();

    clear_to_white(*gpu, target->create_view());
    ui_begin_frame(*ui, *gpu);
    auto* list = ImGui::GetForegroundDrawList();
    float x = 0;
    for (auto const& fill : k_paint_fills) {
        auto const& c = fill.straight;
        list->AddRectFilled({ x + 8, 8 }, { x + k_paint_swatch - 8, float(k_paint_height) - 8 }, IM_COL32(c[0], c[1], c[2], c[3]));
        x += k_paint_swatch;
    }
    ImDrawData* output = ui_end_frame(*ui);
    paint_ui(*ui, *gpu, output, target->create_view({ .format = ui_target_format(surface) }), k_paint_width, k_paint_height);

    auto image = gpu::read_back_texture(gpu->device, *target);
    ASSERT_TRUE(image) << image.error().one_line();
    auto const* bytes = reinterpret_cast<uint8_t const*>(image->bytes.data());
    EXPECT_TRUE(test::write_rgba_png(
        std::filesystem::path(TERVANIX_ARTIFACT_DIR) / "ui" / "translucent-fill-over-white.png", bytes, k_paint_width, k_paint_height));

    auto pixel = [&](uint32_t px, uint32_t py, int channel) { return double(bytes[(size_t(py) * k_paint_width + px) * 4 + size_t(channel)]); };
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(pixel(2, 2, c), 255.0) << "the backdrop stays white";
    uint32_t centre_x = k_paint_swatch / 2;
    for (auto const& fill : k_paint_fills) {
        auto const expected = blended_over_white(fill);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(pixel(centre_x, k_paint_height / 2, c), expected[size_t(c)], 2.0) << fill.name << ", channel " << c;
        centre_x += k_paint_swatch;
    }
}

} // namespace
} // namespace tervanix::engine
