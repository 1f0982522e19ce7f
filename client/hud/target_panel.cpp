/*
 * Lays out and draws the card of the selected target beside the flight HUD. The card's height and
 * the positions of its bars are computed separately from the same view flags, so the two
 * calculations have to agree. Drawing takes its rectangles from the computed layout and also
 * returns that layout to the caller.
 */
#include "client/hud/target_panel.h"

#include "client/hud/hud_text.h"
#include "client/ui/ui_fonts.h"

#include <algorithm>
#include <cmath>

namespace tervanix::client::hud {

// The bottom edge is fixed to the anchor and the card grows upward, 12 to the right of it. A
// target with a detail line and both bars is 112 + 52 = 164 high, one with none of these 96.
HudRect target_card_rect(const FlightHudLayout& layout, const TargetPanelView& view)
{
    HudPoint const anchor = layout.side_panels ? HudPoint { layout.systems.x1, layout.systems.y1 }
                                               : HudPoint { layout.core.x1, layout.core.y1 };
    float const bars = (view.has_shield ? 26.0f : 0.0f) + (view.has_hull ? 26.0f : 0.0f);
    float const height = (view.detail || view.status ? 112.0f : 96.0f) + bars;
    float const left = anchor.x + 12;
    return { left, anchor.y - height, left + 320, anchor.y };
}

TargetPanelLayout compute_target_panel_layout(HudRect panel, const TargetPanelView& view)
{
    TargetPanelLayout layout;
    layout.panel = panel;
    layout.content_origin = { panel.x0 + 14, panel.y0 + 14 };
    layout.content_right = panel.x1 - 14;
    layout.content_bottom = panel.y1 - 14;
    float const left = layout.content_origin.x;
    // A panel narrower than its two margins of 14 gets bars of zero width instead of reversed
    // ones.
    float const right = left + std::max(0.0f, layout.content_right - left);
    // Must follow the heights in target_card_rect: a detail or status row adds 16 in both places,
    // and a bar takes 26. With everything shown the hull bar ends at 144 of 164, above the lower
    // margin at 150.
    float b = panel.y0 + (view.detail || view.status ? 100.0f : 84.0f);
    if (view.has_shield) {
        layout.shield_shown = true;
        layout.shield_bar = { left, b + 13, right, b + 18 };
        b += 26;
    }
    if (view.has_hull) {
        layout.hull_shown = true;
        layout.hull_bar = { left, b + 13, right, b + 18 };
    }
    return layout;
}

void draw_segment_bar(HudPainter& painter, HudRect bar, std::string_view label, float fraction, HudColor colour)
{
    float const c = fraction_of(fraction);
    painter.text({ bar.x0, bar.y0 - 4 }, TextAnchor::LeftBottom, mono_medium_family, 8.5f, palette::dim_grey,
        std::string(label));
    painter.text({ bar.x1, bar.y0 - 4 }, TextAnchor::RightBottom, mono_medium_family, 8.5f, colour,
        fixed_text(c * 100.0, 0) + "%");
    // The 34 are the 17 gaps of 2 between 18 segments. A bar 292 wide gets segments of about 14.3.
    float const segment = std::max(0.0f, (bar.width() - 34) / 18);
    // Rounded up, so a nearly empty bar still lights one segment: 0.01 gives 0.18 and thus 1, 0.5
    // gives 9, and 0 gives none.
    int const lit = static_cast<int>(std::ceil(c * 18));
    for (int i = 0; i < 18; ++i) {
        float const x = bar.x0 + i * (segment + 2);
        painter.fill_rect({ x, bar.y0, x + segment, bar.y1 }, 0, i < lit ? colour : palette::marker_bar_track);
    }
}

TargetPanelLayout show_target_panel(HudCanvas& canvas, const HudFontAccess& fonts, bool& fonts_ready, HudRect panel,
    const TargetPanelView& view)
{
    TargetPanelLayout const layout = compute_target_panel_layout(panel, view);
    // Until the fonts are ready nothing is drawn, but the caller still gets the layout.
    if (!pass_fonts_gate(fonts_ready, fonts))
        return layout;
    // The area is grown by 4 because the corner marks lie 3 outside the panel and their 1.5 wide
    // strokes reach 3.75.
    HudPainter p(canvas, { HudLayerOrder::Foreground, "tervanix_selected_target" }, panel.grown(4));
    auto const [x0, y0, x1, y1] = panel;
    float const cl = layout.content_origin.x;
    float const ct = layout.content_origin.y;
    float const cr = layout.content_right;
    HudColor const class_colour = target_class_colour(view.target_class);

    p.fill_rect(panel, 3, { 10, 12, 15, 226 });
    p.stroke_rect(panel, 3, 1, palette::hairline);
    p.line({ x0 - 3, y0 - 3 }, { x0 + 19, y0 - 3 }, 1.5f, class_colour);
    p.line({ x0 - 3, y0 - 3 }, { x0 - 3, y0 + 9 }, 1.5f, class_colour);
    p.line({ x1 + 3, y1 + 3 }, { x1 - 19, y1 + 3 }, 1.5f, class_colour);
    p.line({ x1 + 3, y1 + 3 }, { x1 + 3, y1 - 9 }, 1.5f, class_colour);

    p.text({ cl, ct }, TextAnchor::LeftTop, display_family, 11, palette::dim_grey, "SELECTED TARGET");
    p.text({ cr, ct }, TextAnchor::RightTop, mono_medium_family, 9, class_colour,
        std::string(target_class_label(view.target_class)));
    p.line({ cl, ct + 20 }, { cr, ct + 20 }, 1, palette::faint_line);
    p.text({ cl, ct + 30 }, TextAnchor::LeftTop, display_family, 18, palette::text_white, truncate_label(view.name, 30));
    // This row is shared with the distance at the right edge, so both texts are cut to a length.
    p.text({ cl, ct + 55 }, TextAnchor::LeftTop, body_medium_family, 10.5f, palette::label_grey,
        truncate_label(to_upper_text(view.type_line), 24));
    p.text({ cr, ct + 55 }, TextAnchor::RightTop, mono_medium_family, 10, palette::text_white,
        truncate_label(to_upper_text(view.distance), 14));
    if (view.detail)
        p.text({ cl, ct + 71 }, TextAnchor::LeftTop, body_family, 9.5f, palette::dim_grey,
            truncate_label(*view.detail, 25));
    if (view.status)
        p.text({ cr, ct + 71 }, TextAnchor::RightTop, mono_medium_family, 8.5f, class_colour,
            truncate_label(to_upper_text(*view.status), 19));
    if (view.has_shield)
        draw_segment_bar(p, layout.shield_bar, "SHIELD", view.shield, palette::shield_blue);
    if (view.has_hull)
        draw_segment_bar(p, layout.hull_bar, "HULL", view.hull, palette::hull_red);
    return layout;
}

} // namespace tervanix::client::hud
