/*
 * Measures, places and draws map text and lines on a Dear ImGui draw list. Text is measured with
 * the same font, size and wrap width it is drawn with, so the anchor shift matches what appears.
 * The shape functions return without drawing when given too few points.
 */
#include "client/hud/maps/map_paint.h"

#include "client/ui/ui_fonts.h"

#include <cfloat>
#include <cmath>

namespace tervanix::client::hud {

ImFont* map_font(const MapFont& font)
{
    return ui_font(font.family, font.size);
}

ImVec2 measure_map_text(const MapFont& font, std::string_view text, float wrap)
{
    if (text.empty())
        return { 0, 0 };
    // The end pointer is passed because a string_view need not be null-terminated; FLT_MAX leaves
    // the line width unlimited.
    return map_font(font)->CalcTextSizeA(font.size, FLT_MAX, wrap, text.data(), text.data() + text.size());
}

ImVec2 anchored_text_corner(ImVec2 at, MapTextAnchor anchor, ImVec2 size)
{
    if (anchor == MapTextAnchor::RightTop)
        at.x -= size.x;
    else if (anchor == MapTextAnchor::CenterTop)
        at.x -= size.x * 0.5f;
    return at;
}

void paint_text(ImDrawList* draw, ImVec2 at, MapTextAnchor anchor, const MapFont& font, ImU32 colour, std::string_view text,
    float wrap)
{
    if (text.empty())
        return;
    ImVec2 const corner = anchored_text_corner(at, anchor, measure_map_text(font, text, wrap));
    draw->AddText(map_font(font), font.size, corner, colour, text.data(), text.data() + text.size(), wrap);
}

void paint_dashed_line(ImDrawList* draw, std::span<const ImVec2> points, float dash, float gap, ImU32 colour, float width)
{
    if (points.size() < 2 || dash <= 0 || gap < 0)
        return;
    bool drawing = true;
    float left = dash; // of the current dash or gap
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        ImVec2 a = points[i];
        ImVec2 const b = points[i + 1];
        float length = std::hypot(b.x - a.x, b.y - a.y);
        // An infinite length would never count down to zero, so a non-finite point ends the whole
        // line here.
        if (!std::isfinite(length))
            return;
        while (length > 0) {
            float const step = std::min(left, length);
            // Both a and length shrink to what remains of the segment, so step / length is a
            // fraction of that remainder.
            ImVec2 const next { a.x + (b.x - a.x) * (step / length), a.y + (b.y - a.y) * (step / length) };
            if (drawing)
                draw->AddLine(a, next, colour, width);
            a = next;
            length -= step;
            left -= step;
            if (left <= 0) {
                // What is left carries over to the next segment. With dash 6 and gap 4, a segment
                // of 8 draws 6 and skips 2, so the next one starts with 2 more of gap.
                drawing = !drawing;
                left = drawing ? dash : gap;
            }
        }
    }
}

void paint_closed_path(ImDrawList* draw, std::span<const ImVec2> points, ImU32 fill, ImU32 stroke, float width)
{
    if (points.size() < 3)
        return;
    if ((fill >> IM_COL32_A_SHIFT) & 0xFF)
        draw->AddConvexPolyFilled(points.data(), int(points.size()), fill);
    if (width > 0 && ((stroke >> IM_COL32_A_SHIFT) & 0xFF))
        draw->AddPolyline(points.data(), int(points.size()), stroke, ImDrawFlags_Closed, width);
}

} // namespace tervanix::client::hud
