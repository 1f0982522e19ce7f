/*
 * Turns each drawing call into a PaintOp record stamped with the painter's clip, which a canvas
 * then stores or draws. On the drawing side, the layer picks a draw list, the premultiplied colour
 * is converted back to straight alpha, and a switch on the kind issues the toolkit call. Text
 * passes through measurement first, because its anchor can only be resolved once its size is
 * known. The drawing canvas works between a context switch and its restoration, so the font
 * lookups and draw lists in between belong to its own context.
 */
#include "client/hud/hud_paint.h"

#include "client/ui/panel_widgets.h"
#include "client/ui/ui_fonts.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace tervanix::client::hud {

// Scales by a / 255 and ignores the input's own alpha: { 255, 160, 60 } at 128 becomes { 128, 80,
// 30, 128 }.
HudColor with_alpha(HudColor opaque, uint8_t a)
{
    auto const scale = [a](uint8_t c) { return static_cast<uint8_t>(std::lround(c * (a / 255.0))); };
    return { scale(opaque.r), scale(opaque.g), scale(opaque.b), a };
}

HudColor faded(HudColor colour, float opacity)
{
    // NaN counts as full opacity. It has to be caught before the clamp, which would pass it
    // through to lround, where the result is unspecified.
    double const k = std::isnan(opacity) ? 1.0 : std::clamp(double(opacity), 0.0, 1.0);
    auto const scale = [k](uint8_t c) { return static_cast<uint8_t>(std::lround(c * k)); };
    // Alpha shrinks by the same factor as the colour channels, which keeps the result
    // premultiplied: { 31, 31, 31, 31 } at 0.5 gives 15.5, rounded to 16, in all four.
    return { scale(colour.r), scale(colour.g), scale(colour.b), scale(colour.a) };
}

// Every shape method ends here, so the painter's clip reaches each operation; a clip already set
// in the operation is overwritten. The canvas is held by plain pointer and must outlive the
// painter.
void HudPainter::emit(PaintOp op)
{
    op.clip = m_clip;
    m_canvas->paint(m_layer, std::move(op));
}

void HudPainter::fill_rect(HudRect rect, float radius, HudColor colour)
{
    emit({ .kind = PaintKind::FillRect, .rect = rect, .radius = radius, .colour = colour });
}

void HudPainter::stroke_rect(HudRect rect, float radius, float width, HudColor colour)
{
    emit({ .kind = PaintKind::StrokeRect, .rect = rect, .radius = radius, .width = width, .colour = colour });
}

void HudPainter::line(HudPoint from, HudPoint to, float width, HudColor colour)
{
    emit({ .kind = PaintKind::Line, .points = { from, to }, .width = width, .colour = colour });
}

void HudPainter::fill_circle(HudPoint centre, float radius, HudColor colour)
{
    emit({ .kind = PaintKind::FillCircle, .points = { centre }, .radius = radius, .colour = colour });
}

void HudPainter::stroke_circle(HudPoint centre, float radius, float width, HudColor colour)
{
    emit({ .kind = PaintKind::StrokeCircle, .points = { centre }, .radius = radius, .width = width, .colour = colour });
}

void HudPainter::polyline(std::vector<HudPoint> points, float width, HudColor colour)
{
    emit({ .kind = PaintKind::Polyline, .points = std::move(points), .width = width, .colour = colour });
}

void HudPainter::closed_polyline(std::vector<HudPoint> points, float width, HudColor colour)
{
    emit({ .kind = PaintKind::ClosedPolyline, .points = std::move(points), .width = width, .colour = colour });
}

void HudPainter::fill_triangle(HudPoint a, HudPoint b, HudPoint c, HudColor colour)
{
    emit({ .kind = PaintKind::FillTriangle, .points = { a, b, c }, .colour = colour });
}

void HudPainter::text(HudPoint at, TextAnchor anchor, std::string_view family, float size, HudColor colour,
    std::string text)
{
    emit({ .kind = PaintKind::Text,
        .points = { at },
        .colour = colour,
        .text = std::move(text),
        .family = std::string(family),
        .size = size,
        .anchor = anchor });
}

std::vector<std::string> RecordingCanvas::texts(std::optional<std::string_view> layer_id) const
{
    std::vector<std::string> out;
    for (const Entry& e : entries)
        if (e.op.kind == PaintKind::Text && (!layer_id || e.layer.id == *layer_id))
            out.push_back(e.op.text);
    return out;
}

// Compares ids alone, so one id used under two ordering classes is listed once, at its first
// appearance.
std::vector<std::string> RecordingCanvas::layer_order() const
{
    std::vector<std::string> out;
    for (const Entry& e : entries)
        if (std::ranges::find(out, e.layer.id) == out.end())
            out.push_back(e.layer.id);
    return out;
}

// The pointers refer into `entries`; painting again may reallocate that vector and leave them
// dangling.
std::vector<const PaintOp*> RecordingCanvas::ops(std::string_view layer_id, std::optional<PaintKind> kind) const
{
    std::vector<const PaintOp*> out;
    for (const Entry& e : entries)
        if (e.layer.id == layer_id && (!kind || e.op.kind == *kind))
            out.push_back(&e.op);
    return out;
}

// Needs an exact match and returns the first one painted, or null. The pointer is valid only as
// long as `entries` is unchanged.
const PaintOp* RecordingCanvas::find_text(std::string_view text) const
{
    for (const Entry& e : entries)
        if (e.op.kind == PaintKind::Text && e.op.text == text)
            return &e.op;
    return nullptr;
}

namespace {

// The toolkit blends straight alpha: undo the premultiplication.
ImU32 straight(HudColor c)
{
    // Full transparency is handled first because the division below needs a non-zero alpha.
    if (c.a == 0)
        return IM_COL32(0, 0, 0, 0);
    // { 128, 80, 30, 128 } comes back as { 255, 159, 60 }, so rounding can cost a step. The cap
    // holds a channel larger than its alpha at 255 instead of letting it spill into the
    // neighbouring bits of the packed colour.
    auto const un = [&](uint8_t v) { return static_cast<int>(std::min(255L, std::lround(v * 255.0 / c.a))); };
    return IM_COL32(un(c.r), un(c.g), un(c.b), c.a);
}

ImVec2 im(HudPoint p) { return { p.x, p.y }; }

// Whether a window the player works in (a map, the settings, a menu) is
// showing in this frame or was in the one before. The HUD's own layers take
// no input and are left out, as are tooltips and the toolkit's fallback.
bool window_over_hud_shown()
{
    ImGuiContext const& context = *ImGui::GetCurrentContext();
    constexpr ImGuiWindowFlags not_a_window
        = ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_ChildWindow;
    return std::ranges::any_of(context.Windows, [](ImGuiWindow const* window) {
        // Active covers windows already begun in this frame. WasActive covers those that are
        // submitted after the HUD paints and would otherwise be missed. One matching flag bit is
        // enough to leave a window out.
        return (window->Active || window->WasActive) && !window->Hidden && !window->IsFallbackWindow
            && (window->Flags & not_a_window) == 0;
    });
}

ImDrawList* layer_draw_list(const HudLayer& layer)
{
    switch (layer.order) {
    case HudLayerOrder::Background:
        return ImGui::GetBackgroundDrawList();
    case HudLayerOrder::Foreground:
        // The toolkit's foreground list paints over every window; while a
        // window or a modal panel is open the HUD belongs beneath it instead.
        return modal_panel_shown() || window_over_hud_shown() ? ImGui::GetBackgroundDrawList()
                                                               : ImGui::GetForegroundDrawList();
    case HudLayerOrder::Middle:
        break;
    }
    // Begin with an id already used in this frame appends to the same window, so a layer's shapes
    // collect in one list in painting order. Position, size and border style must be set before
    // Begin, which reads them.
    ImGuiIO const& io = ImGui::GetIO();
    ImGui::SetNextWindowPos({ 0, 0 });
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin(layer.id.c_str(), nullptr,
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBackground
            | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav
            | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImGui::End();
    ImGui::PopStyleVar();
    // The list stays usable after End, until the frame is rendered, so the caller can still add
    // shapes to it.
    return list;
}

HudPoint anchored_origin(HudPoint at, TextAnchor anchor, HudPoint size)
{
    // Relies on TextAnchor listing three columns per row, top to bottom. RightCentre is 5: column
    // 2 gives 1.0 and row 1 gives 0.5, so a 40 by 10 text at (100, 50) starts at (60, 45).
    auto const index = static_cast<int>(anchor);
    float const fx = (index % 3) * 0.5f;
    float const fy = (index / 3) * 0.5f;
    return { at.x - size.x * fx, at.y - size.y * fy };
}

} // namespace

HudPoint measure_text(std::string_view family, float size, std::string_view text)
{
    ImFont* font = ui_font(family, size);
    if (!font)
        return { 0, 0 };
    // A wrap width of 0 turns wrapping off, and the explicit end pointer is needed because a
    // string_view may lack a terminator.
    ImVec2 const s = font->CalcTextSizeA(size, 1e9f, 0.0f, text.data(), text.data() + text.size());
    return { s.x, s.y };
}

void ImGuiCanvas::paint(const HudLayer& layer, PaintOp op)
{
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(m_context);
    ImDrawList* list = layer_draw_list(layer);
    // The clip is intersected with the one already on the list. The cases below leave by break,
    // not return, so that the matching pop and the context restoration are always reached.
    if (op.clip)
        list->PushClipRect(im({ op.clip->x0, op.clip->y0 }), im({ op.clip->x1, op.clip->y1 }), true);
    ImU32 const colour = straight(op.colour);
    switch (op.kind) {
    case PaintKind::FillRect:
        list->AddRectFilled(im({ op.rect.x0, op.rect.y0 }), im({ op.rect.x1, op.rect.y1 }), colour, op.radius);
        break;
    case PaintKind::StrokeRect: {
        // The toolkit centres a stroke on its path, so the path moves in by half the width: for
        // width 2, edges at 10 and 50 are drawn along 11 and 49.
        float const h = op.width / 2;
        list->AddRect(im({ op.rect.x0 + h, op.rect.y0 + h }), im({ op.rect.x1 - h, op.rect.y1 - h }), colour, op.radius,
            0, op.width);
        break;
    }
    case PaintKind::Line:
        list->AddLine(im(op.points[0]), im(op.points[1]), colour, op.width);
        break;
    case PaintKind::FillCircle:
        list->AddCircleFilled(im(op.points[0]), op.radius, colour, 32);
        break;
    case PaintKind::StrokeCircle:
        list->AddCircle(im(op.points[0]), op.radius, colour, 32, op.width);
        break;
    case PaintKind::Polyline:
    case PaintKind::ClosedPolyline: {
        if (op.width <= 0 || op.points.size() < 2)
            break;
        std::vector<ImVec2> points;
        points.reserve(op.points.size());
        for (HudPoint p : op.points)
            points.push_back(im(p));
        list->AddPolyline(points.data(), static_cast<int>(points.size()), colour,
            op.kind == PaintKind::ClosedPolyline ? ImDrawFlags_Closed : ImDrawFlags_None, op.width);
        break;
    }
    case PaintKind::FillTriangle:
        list->AddTriangleFilled(im(op.points[0]), im(op.points[1]), im(op.points[2]), colour);
        break;
    case PaintKind::Text: {
        ImFont* font = ui_font(op.family, op.size);
        if (!font || op.text.empty())
            break;
        // Measured with the same family and size as it is drawn, so the anchor fits the painted
        // box.
        HudPoint const size = measure_text(op.family, op.size, op.text);
        HudPoint const origin = anchored_origin(op.points[0], op.anchor, size);
        list->AddText(font, op.size, im(origin), colour, op.text.data(), op.text.data() + op.text.size());
        break;
    }
    }
    if (op.clip)
        list->PopClipRect();
    ImGui::SetCurrentContext(previous);
}

} // namespace tervanix::client::hud
