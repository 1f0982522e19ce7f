#pragma once
// The maps' painting vocabulary over Dear ImGui's draw lists: colours in the
// three forms the maps are specified in (opaque, premultiplied bytes as
// stored, unmultiplied), dashed lines, and text in a named font family at a
// size, placed by an anchor. Dear ImGui blends straight alpha, so a
// premultiplied colour is turned back into its straight form here.
//
//     paint_text(draw, { x, y }, MapTextAnchor::CenterTop, { mono_family, 8.5f }, opaque(104, 183, 232), "> VESTA");

#include <imgui.h>

#include <glm/vec2.hpp>

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::client::hud {

constexpr ImU32 opaque(uint8_t r, uint8_t g, uint8_t b)
{
    return IM_COL32(r, g, b, 255);
}
constexpr ImU32 unmultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return IM_COL32(r, g, b, a);
}
// The straight form of premultiplied bytes: (31, 31, 31, 31) is white at alpha 31.
constexpr ImU32 premultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    if (a == 0)
        return IM_COL32(0, 0, 0, 0);
    auto const straight = [a](uint8_t c) {
        unsigned const value = (unsigned(c) * 255u + a / 2u) / a;
        return value > 255u ? 255u : value;
    };
    return IM_COL32(straight(r), straight(g), straight(b), a);
}

struct MapFont {
    std::string_view family;
    float size = 12; // points
};

enum class MapTextAnchor : uint8_t {
    LeftTop,
    RightTop,
    CenterTop,
};

ImFont* map_font(const MapFont& font);
// Width and height of the text laid out without wrapping (or wrapped at `wrap` when above 0).
ImVec2 measure_map_text(const MapFont& font, std::string_view text, float wrap = 0);
// The top-left corner of a text of `size` placed at `at` by the anchor.
ImVec2 anchored_text_corner(ImVec2 at, MapTextAnchor anchor, ImVec2 size);
void paint_text(ImDrawList* draw, ImVec2 at, MapTextAnchor anchor, const MapFont& font, ImU32 colour, std::string_view text,
    float wrap = 0);

// An open polyline drawn as dashes of `dash` points with `gap` points between,
// the pattern running on across the corners.
void paint_dashed_line(ImDrawList* draw, std::span<const ImVec2> points, float dash, float gap, ImU32 colour, float width);

// A closed outline or filled polygon through the points.
void paint_closed_path(ImDrawList* draw, std::span<const ImVec2> points, ImU32 fill, ImU32 stroke, float width);

inline ImVec2 to_imvec(glm::vec2 p)
{
    return { p.x, p.y };
}
inline bool is_finite_point(ImVec2 p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

} // namespace tervanix::client::hud
