/*
 * Paints a full-screen backdrop into ImGui's background draw list: a graphite fill and, on large
 * wide screens, a dimmed space picture under a gradient that is darkest on the left. The picture
 * is computed pixel by pixel the first time it is needed, then handed to the backdrop's `upload`
 * callback, and the resulting texture is reused in later frames. If no texture comes of it, the
 * graphite fill remains as the whole backdrop.
 */
#include "client/ui/account_backdrop.h"

#include "common/logging.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace tervanix::client {

namespace {

// The point of the picture, as a fraction of its size, that cropping tries to keep centred; it
// lies close to the painted sun at 0.80, 0.46.
constexpr float focus_u = 0.76f;
constexpr float focus_v = 0.49f;

ImU32 graphite(int alpha)
{
    return IM_COL32(7, 8, 11, alpha);
}

float crop_start(float focus, float span)
{
    // Centres the span on the focus, then pushes it back inside the picture: focus 0.76 with span
    // 0.5 asks for 0.51 and gets 0.5. The inner max keeps the clamp's bounds in order should
    // rounding lift the span above 1.
    return std::clamp(focus - span * 0.5f, 0.0f, std::max(0.0f, 1.0f - span));
}

// A small deterministic hash for the star field.
uint32_t hash(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

} // namespace

// The backdrop owns its texture, so whatever `release` relies on must still exist when it is
// destroyed.
AccountBackdrop::~AccountBackdrop()
{
    if (texture && release)
        release(*texture);
}

// Fills the screen without distortion by cutting the picture along one axis. A 2:1 picture on a
// 1.6:1 screen shows 1.6 / 2 = 0.8 of its width, from u 0.2 to 1, and its full height. The screen
// sizes must be positive, which load_account_backdrop checks beforehand.
BackdropCrop account_backdrop_crop(float texture_width, float texture_height, float screen_width, float screen_height)
{
    if (!(texture_width > 0) || !(texture_height > 0))
        return {};
    float const aspect = screen_width / screen_height;
    float const picture = texture_width / texture_height;
    float span_u = 1, span_v = 1;
    if (picture > aspect)
        span_u = aspect / picture;
    else
        span_v = picture / aspect;
    float const u0 = crop_start(focus_u, span_u);
    float const v0 = crop_start(focus_v, span_v);
    return { u0, v0, u0 + span_u, v0 + span_v };
}

bool account_backdrop_shows_picture(UiRect screen, bool compact)
{
    float const w = screen.width();
    float const h = screen.height();
    // Written so that a NaN fails every test.
    return !compact && w >= 1100.0f && h > 0.0f && w / h >= 1.45f;
}

// Gives four stops from left to right. On a screen from 0 to 1600 with the panel ending at 500
// they are 0, 524, 812 and 1600. If the panel reaches the right edge, the last three coincide and
// their strips have no width.
BackdropGradient account_backdrop_gradient(UiRect screen, float panel_right)
{
    float const w = screen.width();
    float const x1 = std::clamp(panel_right + 24.0f, screen.x0, std::max(screen.x0, screen.x1));
    float const x2 = std::min(screen.x1, x1 + 0.18f * w);
    return { { screen.x0, x1, x2, screen.x1 } };
}

RgbaImage paint_account_backdrop_picture()
{
    RgbaImage image { backdrop_width, backdrop_height, {} };
    image.pixels.resize(size_t(backdrop_width) * backdrop_height * 4);
    float const sun_x = 0.80f * backdrop_width, sun_y = 0.46f * backdrop_height;
    // The planet's centre lies below the picture. Its top edge is at 1.55 - 0.80 = 0.75 of the
    // height, so only a cap shows in the lowest quarter.
    float const planet_x = 0.58f * backdrop_width, planet_y = 1.55f * backdrop_height, planet_r = 0.80f * backdrop_height;
    for (uint32_t y = 0; y < backdrop_height; ++y) {
        for (uint32_t x = 0; x < backdrop_width; ++x) {
            float const fx = float(x), fy = float(y);
            // Deep space, a little warmer towards the sun.
            float const dsun = std::hypot(fx - sun_x, fy - sun_y) / backdrop_height;
            // Distances are in picture heights, so `glow` fades to about a third at 0.24 heights
            // from the sun and `core` already at 0.04.
            float const glow = std::exp(-dsun * 4.2f);
            float const core = std::exp(-dsun * 26.0f);
            float r = 6 + 235 * glow * 0.55f + 255 * core;
            float g = 8 + 110 * glow * 0.55f + 120 * core;
            float b = 14 + 50 * glow * 0.45f + 70 * core;
            // A lane of dust across the sun.
            float const lane = std::exp(-std::pow((fy - sun_y - (fx - sun_x) * 0.18f) / 38.0f, 2.0f));
            // The band adds light, weighted by `glow` so that it fades away from the sun.
            r += 60 * lane * glow;
            g += 32 * lane * glow;
            b += 10 * lane * glow;
            // Stars.
            uint32_t const h = hash(y * backdrop_width + x);
            // About one pixel in 1024 becomes a star. Its brightness, 90 to 217, comes from higher
            // hash bits, as the ten tested here are all zero for every star.
            if ((h & 1023u) == 0) {
                float const s = 90.0f + float((h >> 10) & 127u);
                r += s;
                g += s;
                b += s * 1.1f;
            }
            // A planet's night side rising from below, lit on its rim.
            float const dp = std::hypot(fx - planet_x, fy - planet_y);
            // Replaces the colour instead of adding to it, so stars and glow vanish behind the
            // planet; this must stay after them.
            if (dp < planet_r) {
                float const rim = std::exp(-(planet_r - dp) / 9.0f) * std::clamp(glow * 2.2f, 0.0f, 1.0f);
                r = 10 + 255 * rim;
                g = 12 + 150 * rim;
                b = 18 + 70 * rim;
            }
            uint8_t* pixel = &image.pixels[(size_t(y) * backdrop_width + x) * 4];
            // Clamped first, because converting a float outside the byte's range is undefined.
            pixel[0] = uint8_t(std::clamp(r, 0.0f, 255.0f));
            pixel[1] = uint8_t(std::clamp(g, 0.0f, 255.0f));
            pixel[2] = uint8_t(std::clamp(b, 0.0f, 255.0f));
            pixel[3] = 255;
        }
    }
    return image;
}

namespace {

void make_picture(AccountBackdrop& backdrop)
{
    // Set before anything can fail, so a failed attempt is not repeated, with its costly painting,
    // in every frame.
    backdrop.decode_attempted = true;
    RgbaImage image = paint_account_backdrop_picture();
    if (backdrop.max_texture_side < image.width || backdrop.max_texture_side < image.height) {
        TLOG_WARN("client::ui::account_backdrop",
            "account backdrop exceeds the UI toolkit's texture size limit; using graphite fallback width={} height={} max_side={}",
            image.width, image.height, backdrop.max_texture_side);
        return;
    }
    if (!backdrop.upload)
        return;
    std::optional<void*> texture = backdrop.upload(image);
    if (!texture) {
        TLOG_WARN("client::ui::account_backdrop", "could not upload account backdrop; using graphite fallback");
        return;
    }
    // The old texture is released only once its replacement exists.
    if (backdrop.texture && backdrop.release)
        backdrop.release(*backdrop.texture);
    backdrop.texture = texture;
}

} // namespace

void load_account_backdrop(AccountBackdrop& backdrop, UiRect screen, UiRect panel, bool compact)
{
    if (!std::isfinite(screen.x0) || !std::isfinite(screen.x1) || !std::isfinite(screen.y0) || !std::isfinite(screen.y1)
        || !(screen.width() > 0) || !(screen.height() > 0))
        return;
    ImDrawList& draw = *ImGui::GetBackgroundDrawList();
    ImVec2 const top_left { screen.x0, screen.y0 }, bottom_right { screen.x1, screen.y1 };
    // Opaque and drawn first, so each early return below still leaves a complete background.
    draw.AddRectFilled(top_left, bottom_right, graphite(255));
    if (!account_backdrop_shows_picture(screen, compact))
        return;
    if (!backdrop.decode_attempted)
        make_picture(backdrop);
    if (!backdrop.texture)
        return;

    BackdropCrop const crop = account_backdrop_crop(float(backdrop_width), float(backdrop_height), screen.width(), screen.height());
    // The grey tint scales the picture to about 75 percent, and the black layer after it brings
    // that to about 62 percent.
    draw.AddImage(*backdrop.texture, top_left, bottom_right, { crop.u0, crop.v0 }, { crop.u1, crop.v1 }, IM_COL32(190, 190, 190, 255));
    draw.AddRectFilled(top_left, bottom_right, IM_COL32(0, 0, 0, 42));

    BackdropGradient const stops = account_backdrop_gradient(screen, panel.x1);
    ImU32 const colours[4] { graphite(248), graphite(224), graphite(24), IM_COL32(0, 0, 0, 0) };
    // The draw list samples the font texture for plain shapes; its white pixel leaves the vertex
    // colours unchanged.
    ImVec2 const white = ImGui::GetFontTexUvWhitePixel();
    // Three strips of two triangles need 18 indices, and four stops with a top and a bottom vertex
    // need 8 vertices. The writes below must match these counts exactly.
    draw.PrimReserve(18, 8);
    // Read after PrimReserve, which may restart vertex numbering, and before the writes, which
    // advance it.
    auto const base = static_cast<ImDrawIdx>(draw._VtxCurrentIdx);
    for (int i = 0; i < 4; ++i) {
        draw.PrimWriteVtx({ stops.x[i], screen.y0 }, white, colours[i]);
        draw.PrimWriteVtx({ stops.x[i], screen.y1 }, white, colours[i]);
    }
    // Stop i owns vertices 2i (top) and 2i + 1 (bottom), and neighbouring strips share a stop.
    // Strip 1 uses the triangles 2, 3, 4 and 4, 3, 5, counted from `base`.
    for (int k = 0; k < 3; ++k) {
        auto const v = static_cast<ImDrawIdx>(base + 2 * k);
        draw.PrimWriteIdx(v);
        draw.PrimWriteIdx(static_cast<ImDrawIdx>(v + 1));
        draw.PrimWriteIdx(static_cast<ImDrawIdx>(v + 2));
        draw.PrimWriteIdx(static_cast<ImDrawIdx>(v + 2));
        draw.PrimWriteIdx(static_cast<ImDrawIdx>(v + 1));
        draw.PrimWriteIdx(static_cast<ImDrawIdx>(v + 3));
    }
}

} // namespace tervanix::client
