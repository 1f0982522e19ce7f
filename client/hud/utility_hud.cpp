/*
 * Paints small HUD cards and markers straight from the values passed in, one call per item. The
 * show functions turn the font flag into family names through utility_fonts, then draw at fixed
 * offsets from one corner or point, back to front: fill, outline, accent strip, text. The cards
 * open a painter on a named layer, the waypoint marker draws on the painter its caller holds, and
 * the button goes through the toolkit's current window. ensure_hud_fonts tells whether the HUD
 * families can be used yet.
 */
#include "client/hud/utility_hud.h"

#include "client/hud/hud_text.h"
#include "client/hud/panel_styles.h"
#include "client/play/foot_hud.h"
#include "client/ui/ui_fonts.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace tervanix::client::hud {
namespace {

namespace pp = panel_palette;
constexpr HudColor card_fill { 9, 11, 15, 218 };
// More opaque than card_fill, 234 against 218; used behind the error strip and the button.
constexpr HudColor solid_card_fill { 10, 12, 16, 234 };
constexpr HudColor row_separator { 10, 10, 10, 10 };
constexpr HudColor prompt_fill { 14, 22, 16, 28 };
constexpr HudColor reticle_disc { 10, 22, 28, 31 };
constexpr HudColor marker_cyan { 84, 185, 234, 255 };

} // namespace

// Works on the given context and puts the caller's one back at the end. A return added in between
// would leave the caller drawing into the wrong context. The result is read before any install, so
// the call that requests the fonts still answers false.
bool ensure_hud_fonts(ImGuiContext* context)
{
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context);
    bool usable = has_font_family(display_family);
    if (!usable) {
        // The storage and the ID both come from the context's current window, so this has to run
        // inside a begun frame. The ID is hashed with the window's ID stack, so a later call finds
        // the flag again from the same window and stack.
        ImGuiStorage* storage = ImGui::GetStateStorage();
        ImGuiID const flag = ImGui::GetID("tervanix_utility_hud_fonts_requested");
        if (!storage->GetBool(flag, false)) {
            install_ui_fonts();
            // Stops later calls from installing again while the families are still not usable.
            storage->SetBool(flag, true);
        }
    }
    ImGui::SetCurrentContext(previous);
    return usable;
}

// In the fallback the display, body and medium slots share one face, so weights look alike; sizes
// and offsets in the cards stay the same.
UtilityFonts utility_fonts(bool hud_fonts)
{
    if (hud_fonts)
        return { display_family, body_family, body_medium_family, mono_medium_family };
    return { proportional_family, proportional_family, proportional_family, monospace_family };
}

// Pure geometry, no drawing. With point (100, 100), direction (3, 0) and the target off screen,
// the direction becomes (1, 0) and the normal (0, 1), so the tip is (109, 100), the base corners
// (95, 104.5) and (95, 95.5), and the text hangs from (100, 120).
WaypointMarkerGeometry waypoint_marker_geometry(const WaypointMarker& marker)
{
    HudPoint d = marker.direction;
    float const length_sq = d.x * d.x + d.y * d.y;
    // The negated comparison also sends a NaN length to the fallback. A direction too short to
    // divide by points up, since y grows downwards.
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || !(length_sq > 1.1920929e-7f))
        d = { 0, -1 };
    else
        d = { d.x / std::sqrt(length_sq), d.y / std::sqrt(length_sq) };
    WaypointMarkerGeometry g;
    HudPoint const p = marker.point;
    g.centre = p;
    g.text_anchor = { p.x, p.y + 20 };
    // On screen the arrow points keep their zero defaults, so read them only when arrow is set.
    if (!marker.on_screen) {
        HudPoint const normal { -d.y, d.x };
        g.arrow = true;
        g.tip = { p.x + 9 * d.x, p.y + 9 * d.y };
        g.base_a = { p.x - 5 * d.x + 4.5f * normal.x, p.y - 5 * d.y + 4.5f * normal.y };
        g.base_b = { p.x - 5 * d.x - 4.5f * normal.x, p.y - 5 * d.y - 4.5f * normal.y };
    }
    return g;
}

// Shows at most the last five entries, newest on top; an empty log draws nothing. The content
// rectangle only sets the horizontal centre: the top edge stays at 12.
void show_combat_log(HudCanvas& canvas, bool hud_fonts, HudRect content, const std::vector<std::string>& lines)
{
    if (lines.empty())
        return;
    UtilityFonts const f = utility_fonts(hud_fonts);
    size_t const n = std::min<size_t>(lines.size(), 5);
    float const left = (content.x0 + content.x1) / 2 - 178;
    float const right = left + 356;
    // Rows start at 44 and take 24 each, which leaves 8 below the last one. Two rows end at 92 and
    // the card at 100.
    float const bottom = 52 + 24.0f * n;
    HudPainter p(canvas, { HudLayerOrder::Foreground, "kill_feed" });
    p.fill_rect({ left, 12, right, bottom }, 3, card_fill);
    p.stroke_rect({ left, 12, right, bottom }, 3, 1, pp::hairline);
    p.fill_rect({ left, 12, left + 3, bottom }, 3, pp::alert_red);
    p.text({ left + 12, 20 }, TextAnchor::LeftTop, f.display, 10, pp::dim_text, "COMBAT LOG");
    // Counts the rows shown, not the whole log: twelve entries still read 05.
    p.text({ right - 12, 20 }, TextAnchor::RightTop, f.mono_medium, 9, pp::alert_red, fmt::format("{:02}", n));
    float const x0 = left + 12;
    for (size_t k = 0; k < n; ++k) {
        float const top = 44 + 24.0f * k;
        float const mid = top + 12;
        if (k > 0)
            p.line({ x0, top }, { left + 344, top }, 1, row_separator);
        p.fill_rect({ x0, mid - 4, x0 + 2, mid + 4 }, 0, pp::alert_red);
        // Entries are appended at the end, so row 0 takes the last one. With seven entries the
        // rows show indices 6 down to 2; k stays below n, so the index cannot wrap.
        const std::string& line = lines[lines.size() - 1 - k];
        p.text({ x0 + 9, mid }, TextAnchor::LeftCentre, f.body, 10.5f, k == 0 ? pp::bright_text : pp::body_text,
            truncate_hud_label(line, 54));
    }
}

// Draws the strip and its ERROR tag even for an empty text, so the caller decides when there is
// something to report.
void show_character_error(HudCanvas& canvas, bool hud_fonts, HudRect content, std::string_view text)
{
    UtilityFonts const f = utility_fonts(hud_fonts);
    float const left = (content.x0 + content.x1) / 2 - 210;
    float const top = content.y0 + 16;
    float const mid = top + 19;
    HudPainter p(canvas, { HudLayerOrder::Foreground, "character_error" });
    p.fill_rect({ left, top, left + 420, top + 38 }, 3, solid_card_fill);
    p.stroke_rect({ left, top, left + 420, top + 38 }, 3, 1, pp::alert_red);
    p.fill_rect({ left, top, left + 3, top + 38 }, 3, pp::alert_red);
    p.text({ left + 12, mid }, TextAnchor::LeftCentre, f.display, 9, pp::alert_red, "ERROR");
    p.text({ left + 58, mid }, TextAnchor::LeftCentre, f.body, 10.5f, pp::bright_text, truncate_hud_label(text, 54));
}

// The place and surface lines hang from the top edge while the prompt box hangs from the bottom.
// The height helper and the offsets here therefore have to change together, or the two groups
// overlap.
void show_character_location(HudCanvas& canvas, bool hud_fonts, float x, float y, const LocationCardInfo& info)
{
    UtilityFonts const f = utility_fonts(hud_fonts);
    float const height = play::location_card_height(info.surface_line.has_value(), info.prompt.has_value());
    float const bottom = y + height;
    HudPainter p(canvas, { HudLayerOrder::Foreground, "character_location_hud" });
    p.fill_rect({ x, y, x + 304, bottom }, 3, card_fill);
    p.stroke_rect({ x, y, x + 304, bottom }, 3, 1, pp::hairline);
    p.fill_rect({ x, y, x + 3, bottom }, 3, pp::accent_orange);
    p.text({ x + 12, y + 12 }, TextAnchor::LeftTop, f.display, 9.5f, pp::dim_text, "LOCATION");
    p.text({ x + 12, y + 29 }, TextAnchor::LeftTop, f.display, 15, pp::bright_text, truncate_hud_label(info.place, 36));
    if (info.surface_line)
        p.text({ x + 12, y + 50 }, TextAnchor::LeftTop, f.mono_medium, 8.5f, pp::dim_text,
            truncate_hud_label(*info.surface_line, 40));
    if (info.prompt) {
        // Leaves 12 on either side of the 304 wide card. It is 26 high, so its text is centred 21
        // above the card's bottom.
        HudRect const box { x + 12, bottom - 34, x + 292, bottom - 8 };
        p.fill_rect(box, 3, prompt_fill);
        p.stroke_rect(box, 3, 1, pp::ready_green);
        p.fill_rect({ box.x0, box.y0, box.x0 + 3, box.y1 }, 3, pp::ready_green);
        p.text({ x + 24, bottom - 21 }, TextAnchor::LeftCentre, f.body_medium, 10.5f, pp::bright_text,
            truncate_hud_label(*info.prompt, 42));
    }
}

// The card floats above the point, joined to it by a short stem that stops 4 short. The caller
// picks the layer name, so several labels can each have a layer.
void show_range_card(HudCanvas& canvas, bool hud_fonts, std::string_view layer_id, const ServiceLabelInfo& label)
{
    UtilityFonts const f = utility_fonts(hud_fonts);
    HudPoint const pt = label.point;
    HudRect const box { pt.x - 66, pt.y - 53, pt.x + 66, pt.y - 15 };
    // Edge and signal are already faded; passing them through shade again would apply the opacity
    // twice.
    auto const shade = [&label](HudColor c) { return faded(c, label.opacity); };
    HudColor const edge = shade(label.in_range ? pp::ready_green : pp::hairline);
    HudColor const signal = shade(label.in_range ? pp::ready_green : pp::dim_text);
    HudPainter p(canvas, { HudLayerOrder::Middle, std::string(layer_id) });
    p.line({ pt.x, pt.y - 15 }, { pt.x, pt.y - 4 }, 1, edge);
    p.fill_rect(box, 3, shade(card_fill));
    p.stroke_rect(box, 3, 1, edge);
    p.fill_rect({ box.x0, box.y0, box.x0 + 132, box.y0 + 2 }, 3, signal);
    p.text({ pt.x, box.y0 + 9 }, TextAnchor::CentreTop, f.display, label.in_range ? 10.5f : 10.0f,
        shade(label.in_range ? pp::bright_text : pp::body_text), truncate_hud_label(label.name, 24));
    p.text({ pt.x, pt.y - 22 }, TextAnchor::CentreBottom, f.mono_medium, 7.5f, signal,
        label.in_range ? "IN RANGE" : "APPROACH");
}

// The ring has radius 12 and the four ticks run from 8 to 17, so they cross it. The middle holds
// an arrow towards an off-screen target, or a dot when the target is in view.
void show_waypoint_marker(HudPainter& p, const WaypointMarker& marker, bool hud_fonts)
{
    UtilityFonts const f = utility_fonts(hud_fonts);
    WaypointMarkerGeometry const g = waypoint_marker_geometry(marker);
    HudPoint const c = g.centre;
    p.fill_circle(c, 15, reticle_disc);
    p.stroke_circle(c, 12, 1.5f, marker_cyan);
    p.line({ c.x - 17, c.y }, { c.x - 8, c.y }, 1, marker_cyan);
    p.line({ c.x + 8, c.y }, { c.x + 17, c.y }, 1, marker_cyan);
    p.line({ c.x, c.y - 17 }, { c.x, c.y - 8 }, 1, marker_cyan);
    p.line({ c.x, c.y + 8 }, { c.x, c.y + 17 }, 1, marker_cyan);
    if (g.arrow)
        p.fill_triangle(g.tip, g.base_a, g.base_b, marker_cyan);
    else
        p.fill_circle(c, 2, marker_cyan);
    p.text(g.text_anchor, TextAnchor::CentreTop, f.display, 10.5f, marker_cyan, truncate_hud_label(marker.title, 28));
    p.text({ g.text_anchor.x, g.text_anchor.y + 14 }, TextAnchor::CentreTop, f.mono_medium, 9.5f, pp::body_text,
        truncate_hud_label(marker.subtitle, 20));
}

// The pushes and pops must balance: two style variables, three colours and one font. The font goes
// first because the text is measured with the current one.
bool show_hud_button(std::string_view label, HudColor stroke, float min_width, float min_height, bool hud_fonts)
{
    UtilityFonts const f = utility_fonts(hud_fonts);
    ImGui::PushFont(ui_font(f.display, 10.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(pp::bright_text));
    ImGui::PushStyleColor(ImGuiCol_Button, toolkit_colour(solid_card_fill));
    ImGui::PushStyleColor(ImGuiCol_Border, toolkit_colour(stroke));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 3.0f);
    // The toolkit needs a terminated string, which a view does not promise. The label also serves
    // as the widget's ID, so equal labels in one ID scope clash.
    std::string const text(label);
    ImVec2 const text_size = ImGui::CalcTextSize(text.c_str());
    ImVec2 const padding = ImGui::GetStyle().FramePadding;
    // The minimum size gives way to long labels: with a padding of 4 and a minimum of 120, text 80
    // wide gives 120 and text 130 wide gives 138.
    bool const clicked = ImGui::Button(text.c_str(),
        { std::max(min_width, text_size.x + 2 * padding.x), std::max(min_height, text_size.y + 2 * padding.y) });
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(3);
    ImGui::PopFont();
    return clicked;
}

// A late or repeated tick changes nothing: at 40, a 38 leaves 40 and a 41 makes it 41. The input
// tick is not touched.
void record_peak_value(PacingRecord& record, uint64_t server_tick)
{
    record.acked_tick = std::max(record.acked_tick, server_tick);
}

} // namespace tervanix::client::hud
