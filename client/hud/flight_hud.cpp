/*
 * Draws the flight HUD from a read-only view: a round gauge at the bottom centre, a cargo and a
 * systems panel beside it, notices above it and diagnostics at the lower right. show_flight_hud
 * computes the layout, stops there if the fonts gate does not pass, and otherwise gives each
 * region its own painter. The draw functions keep no state between frames; they take rectangles
 * from the layout and run view numbers through sanitised or fraction_of, so that NaN, infinite or
 * negative input does not reach the geometry. Narrow screens get smaller boxes and tighter text
 * limits.
 */
#include "client/hud/flight_hud.h"

#include "client/hud/hud_text.h"
#include "client/ui/ui_fonts.h"
#include "common/utf8.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace tervanix::client::hud {

namespace {

constexpr float gauge_start = 2.26194692f;
constexpr float gauge_sweep = 4.90088463f;
constexpr int arc_points = 56;

HudPoint on_circle(HudPoint c, float radius, float angle)
{
    return { c.x + radius * std::cos(angle), c.y + radius * std::sin(angle) };
}

// Alpha is scaled along with the colour, so 255 at 0.55 becomes 140 in every channel. The factor
// must stay within 0 to 1, because a larger product would not fit the uint8_t.
HudColor scaled(HudColor c, float factor)
{
    auto const s = [factor](uint8_t v) { return static_cast<uint8_t>(std::lround(v * factor)); };
    return { s(c.r), s(c.g), s(c.b), s(c.a) };
}

void draw_core(HudPainter& p, const FlightHudLayout& layout, const FlightHudView& view)
{
    HudRect const core = layout.core;
    float const w = core.width();
    float const h = core.height();
    float const cx = (core.x0 + core.x1) / 2;
    float const ws = w / 236;
    // Sizes are written for a 236 by 216 core. Radii use s, the smaller of the two ratios, so the
    // circle fits both ways; text and stroke widths use ws. The narrow core of 212 by 192 gives ws
    // 0.898 and s 0.889.
    float s = std::min(w / 236, h / 216);
    if (std::isnan(h / 216))
        s = ws;
    HudPoint const c { cx, core.y0 + 119 * s };

    // At full size the radius is 102, just outside the ticks that end at 101. With the centre at
    // 119 the disc reaches 221, 5 past the core's height of 216, which is why show_flight_hud
    // grows this painter's rectangle by 8.
    float const disc = 95 * s + 7 * ws;
    p.fill_circle(c, disc, { 0, 0, 0, 166 });
    p.stroke_circle(c, disc, 1, palette::faint_line);

    HudRect const strip { cx - 95 * ws, core.y0 + 15 * ws - 14 * ws, cx + 95 * ws, core.y0 + 15 * ws + 14 * ws };
    p.fill_rect(strip, 3, palette::panel_fill);
    p.line({ strip.x0, strip.y0 }, { strip.x0, strip.y1 }, 2, palette::orange);
    float const strip_mid = (strip.y0 + strip.y1) / 2;
    p.text({ strip.x0 + 10 * ws, strip_mid }, TextAnchor::LeftCentre, display_family, 12 * ws, palette::text_white,
        truncate_label(view.pilot_name, 19));
    p.text({ strip.x1 - 10 * ws, strip_mid }, TextAnchor::RightCentre, mono_medium_family, 9.5f * ws,
        palette::dim_grey, to_upper_text(truncate_label(view.location, 18)));

    float const throttle = fraction_of(view.throttle);
    // Rounding up lights one tick for any throttle above zero: 0.01 gives 1, 0.5 gives 15 and 1.0
    // gives 30.
    int const lit = static_cast<int>(std::ceil(throttle * 30));
    for (int i = 0; i < 30; ++i) {
        // Dividing by 29 puts tick 0 and tick 29 exactly on the two ends of the sweep. While
        // boosting, lit ticks from 25 on take the boost colour.
        float const a = gauge_start + (i / 29.0f) * gauge_sweep;
        HudPoint const from = on_circle(c, 93 * s, a);
        HudPoint const to = on_circle(c, 101 * s, a);
        if (i < lit)
            p.line(from, to, 3 * s, view.boost && i >= 25 ? palette::boost_orange : palette::orange);
        else
            p.line(from, to, 1.8f * s, palette::bar_track);
    }

    draw_arc_gauge(p, c, gauge_start, gauge_sweep, 81 * s, view.shield, 8 * ws, palette::shield_blue,
        { 14, 30, 39, 42 });
    draw_arc_gauge(p, c, gauge_start, gauge_sweep, 68 * s, view.hull, 8 * ws, palette::hull_red,
        with_alpha(palette::hull_red, 38));

    float const max_speed = sanitised(view.max_speed);
    float const boost_max = sanitised(view.boost_max_speed);
    p.text({ cx, c.y - 12 * ws }, TextAnchor::CentreCentre, display_family, 29 * ws, palette::text_white,
        fixed_text(sanitised(view.speed), 0));
    p.text({ cx, c.y + 13 * ws }, TextAnchor::CentreCentre, mono_medium_family, 9 * ws, palette::dim_grey, "M/S");
    p.text({ cx, c.y + 29 * ws }, TextAnchor::CentreCentre, mono_family, 9 * ws, palette::dim_grey,
        "MAX " + fixed_text(view.boost ? std::max(max_speed, boost_max) : max_speed, 0));
    // The two readouts sit stacked in the open bottom of the gauge, where no
    // arc or tick passes: side by side at the arcs' ends the arcs ran through them.
    p.text({ cx, c.y + 47 * ws }, TextAnchor::CentreCentre, mono_medium_family, 9 * ws, palette::shield_blue,
        "SHD " + fixed_text(fraction_of(view.shield) * 100.0, 0));
    p.text({ cx, c.y + 60 * ws }, TextAnchor::CentreCentre, mono_medium_family, 9 * ws, palette::hull_red,
        "HULL " + fixed_text(fraction_of(view.hull) * 100.0, 0));

    // The notch shows where normal top speed falls on a scale that ends at boost speed: 200
    // against 400 is half the sweep, straight up. When boost adds nothing the notch would sit at
    // the end of the gauge, so it is left out.
    float const top_speed = std::max(boost_max, max_speed);
    if (max_speed > 0 && top_speed > max_speed) {
        float const a = gauge_start + std::min(1.0f, max_speed / top_speed) * gauge_sweep;
        p.line(on_circle(c, 95 * s - 5 * ws, a), on_circle(c, 95 * s + 7 * ws, a), 1.5f, palette::text_white);
    }
    p.text({ cx, core.y1 - 8 * ws }, TextAnchor::CentreBottom, mono_medium_family, 10 * ws,
        view.boost ? palette::orange : palette::dim_grey, view.boost ? "BOOST ACTIVE" : "FLIGHT DRIVE");
}

struct PanelFrame {
    float px, py, right, bottom;
};

// Draws the shared panel background and returns the padded inner box; both side panels place their
// contents relative to that box, not to the panel itself.
PanelFrame draw_side_frame(HudPainter& p, HudRect r, HudColor accent, bool narrow)
{
    p.fill_rect(r, 3, palette::panel_fill);
    p.stroke_rect(r, 3, 1, palette::hairline);
    p.line({ r.x0, r.y0 }, { r.x0 + 46, r.y0 }, 2, accent);
    p.line({ r.x0, r.y0 }, { r.x0, r.y0 + 18 }, 2, accent);
    float const pad = narrow ? 12 : 14;
    return { r.x0 + pad, r.y0 + pad, r.x1 - pad, r.y1 - pad };
}

void draw_cargo(HudPainter& p, const FlightHudLayout& layout, const FlightHudView& view)
{
    PanelFrame const f = draw_side_frame(p, layout.cargo, palette::orange, layout.narrow);
    float const used = sanitised(view.hold_used);
    float const capacity = sanitised(view.hold_capacity);
    // A capacity of zero, or one sanitised to zero, gives an empty bar instead of a division by
    // zero. An overfull hold, say 150 of 100, stops at a full bar while the text still shows both
    // numbers. The accent follows hold_full, not this ratio.
    float const ratio = capacity > 0 ? std::min(used / capacity, 1.0f) : 0.0f;
    HudColor const accent = view.hold_full ? palette::hull_red : palette::orange;
    p.text({ f.px, f.py }, TextAnchor::LeftTop, display_family, 11, palette::label_grey, "CARGO HOLD");
    p.text({ f.right, f.py }, TextAnchor::RightTop, mono_medium_family, 9.5f, accent,
        fixed_text(used, 0) + " / " + fixed_text(capacity, 0));
    p.fill_rect({ f.px, f.py + 25, f.right, f.py + 29 }, 0, palette::bar_track);
    if (ratio > 0)
        p.fill_rect({ f.px, f.py + 25, f.px + (f.right - f.px) * ratio, f.py + 29 }, 0, accent);
    // Rows past the limit are not drawn. Five rows 14 apart put the last at f.py + 92, above the
    // footer, which is anchored to the bottom at f.py + 116 in the wide panel.
    size_t const max_rows = layout.narrow ? 2 : 5;
    float y = f.py + 36;
    for (size_t i = 0; i < view.cargo_rows.size() && i < max_rows; ++i, y += 14) {
        p.text({ f.px, y }, TextAnchor::LeftTop, body_family, 10, palette::label_grey,
            truncate_label(view.cargo_rows[i].name, layout.narrow ? 15 : 19));
        p.text({ f.right, y }, TextAnchor::RightTop, mono_medium_family, 9.5f, palette::text_white,
            fixed_text(sanitised(view.cargo_rows[i].volume), 1));
    }
    if (view.cargo_rows.empty())
        p.text({ f.px, f.py + 36 }, TextAnchor::LeftTop, mono_family, 9.5f, palette::dim_grey, "EMPTY");
    p.text({ f.px, f.bottom }, TextAnchor::LeftBottom, mono_medium_family, 9,
        view.hold_full ? palette::hull_red : palette::dim_grey, view.hold_full ? "HOLD FULL" : "BALANCE");
    p.text({ f.right, f.bottom }, TextAnchor::RightBottom, mono_medium_family, 10, palette::text_white,
        credits_text(view.credits) + " CR");
}

HudColor pip_colour(const DronePip& pip)
{
    // Non-finite health counts as 0 and so shows red. A drone at 0.5 is orange; an inactive one
    // keeps its health colour at 55 percent strength.
    float h = std::isfinite(pip.health) ? std::min(pip.health, 1.0f) : 0.0f;
    HudColor const c = h >= 0.7f ? palette::shield_blue : h >= 0.3f ? palette::orange : palette::hull_red;
    return pip.active ? c : scaled(c, 0.55f);
}

void draw_systems(HudPainter& p, const FlightHudLayout& layout, const FlightHudView& view)
{
    PanelFrame const f = draw_side_frame(p, layout.systems, palette::shield_blue, layout.narrow);
    p.text({ f.px, f.py }, TextAnchor::LeftTop, display_family, 11, palette::label_grey, "SHIP SYSTEMS");
    p.text({ f.right, f.py }, TextAnchor::RightTop, mono_medium_family, 9.5f,
        view.boost ? palette::orange : palette::dim_grey, view.boost ? "BOOST" : "NOMINAL");
    p.text({ f.px, f.py + 28 }, TextAnchor::LeftTop, mono_medium_family, 9, palette::dim_grey, "MISSILES");
    p.text({ f.right, f.py + 28 }, TextAnchor::RightTop, mono_medium_family, 10, palette::text_white,
        view.missile_rounds ? fmt::format("{} RD", *view.missile_rounds) : std::string("-- RD"));
    p.fill_rect({ f.px, f.py + 43, f.right, f.py + 46 }, 0, palette::bar_track);
    // With no round count the reload value is ignored and the track stays empty, matching the "--"
    // text.
    float const reload = view.missile_rounds ? fraction_of(view.missile_reload) : 0.0f;
    if (reload > 0)
        p.fill_rect({ f.px, f.py + 43, f.px + (f.right - f.px) * reload, f.py + 46 }, 0, palette::orange);

    float y = f.py + 56;
    // The section is skipped only when mode, pips and hint are all absent. y moves on only for
    // lines that were drawn, so the target line closes up into the free space.
    if (!(view.drone_mode.empty() && view.drone_pips.empty() && !view.drone_hint)) {
        p.text({ f.px, y }, TextAnchor::LeftTop, mono_medium_family, 9, palette::dim_grey, "DRONES");
        size_t const max_pips = layout.narrow ? 5 : 8;
        for (size_t k = 0; k < view.drone_pips.size() && k < max_pips; ++k) {
            float const x = f.px + 50 + 8.0f * k;
            p.fill_rect({ x, y + 1, x + 5, y + 11 }, 1, pip_colour(view.drone_pips[k]));
        }
        p.text({ f.right, y }, TextAnchor::RightTop, mono_medium_family, 9, palette::label_grey,
            truncate_label(to_upper_text(view.drone_mode), 10));
        y += 15;
        if (view.drone_hint) {
            p.text({ f.right, y }, TextAnchor::RightTop, mono_family, 8.5f, palette::dim_grey,
                truncate_label(to_upper_text(*view.drone_hint), layout.narrow ? 25 : 30));
            y += 15;
        }
    }
    if (view.target_line) {
        // One more than the lock hint's length: a text of exactly the limit
        // would lose its last letter to the ellipsis.
        constexpr size_t hint_chars = 25;
        p.line({ f.px, y - 3 }, { f.right, y - 3 }, 1, palette::faint_line);
        p.text({ f.px, y }, TextAnchor::LeftTop, mono_medium_family, 9, palette::orange, "TARGET");
        p.text({ f.right, y }, TextAnchor::RightTop, body_strong_family, 10.5f, palette::text_white,
            truncate_label(view.target_line->name, layout.narrow ? 14 : 18));
        // After both drone lines y is f.py + 86, so the hint starts at 101. The wide panel has 116
        // of inner height; the narrow one has 108, too little for text of size 9, so it drops the
        // hint.
        if (!layout.narrow && view.target_line->hint)
            p.text({ f.right, y + 15 }, TextAnchor::RightTop, mono_family, 9, palette::dim_grey,
                truncate_label(*view.target_line->hint, hint_chars));
    }
}

constexpr size_t notice_title_chars = 34;
constexpr size_t notice_detail_chars_max = 28;

// The detail takes the characters a shorter title leaves free: a title
// character is wider than a detail character, so the two never meet, and a
// gate's name after "J to jump → " is read whole beside "JUMP RANGE".
size_t notice_detail_chars(std::string_view title)
{
    // "JUMP RANGE" has 10 characters, so its detail may have 28 + 34 - 10 = 52. The min stops the
    // unsigned subtraction from wrapping for titles over 34, which leave the detail 28.
    return notice_detail_chars_max + notice_title_chars - std::min(notice_title_chars, count_utf8_characters(title));
}

// A title with no detail beside it takes the detail's characters too: the
// landing notice names the planet and the site after "F to land", and 34
// characters would cut the planet's name.
size_t notice_title_chars_beside(const std::optional<std::string>& detail)
{
    // That makes 34 beside a detail and 62 alone. A detail that is set but empty still counts as
    // present.
    return detail ? notice_title_chars : notice_title_chars + notice_detail_chars_max;
}

void draw_notices(HudPainter& p, const FlightHudLayout& layout, const FlightHudView& view)
{
    HudRect const n = layout.notices;
    int row = 0;
    for (const std::optional<HudNotice>& notice : view.notices) {
        if (!notice)
            continue;
        // row advances only for notices that are set, so an empty slot leaves no gap. Rows are 32
        // high with 6 between them.
        float const y = n.y0 + 38.0f * row++;
        HudColor const tone = notice_tone_colour(notice->tone);
        p.fill_rect({ n.x0, y, n.x1, y + 32 }, 3, with_alpha({ 10, 11, 15, 255 }, 230));
        p.stroke_rect({ n.x0, y, n.x1, y + 32 }, 3, 1, palette::hairline);
        p.line({ n.x0, y }, { n.x0, y + 32 }, 3, tone);
        p.text({ n.x0 + 12, y + 16 }, TextAnchor::LeftCentre, body_strong_family, 12, palette::text_white,
            truncate_label(notice->title, notice_title_chars_beside(notice->detail)));
        if (notice->detail)
            p.text({ n.x1 - 12, y + 16 }, TextAnchor::RightCentre, mono_family, 9.5f, tone,
                truncate_label(*notice->detail, notice_detail_chars(notice->title)));
    }
}

void draw_diagnostics(HudPainter& p, const FlightHudLayout& layout, const FlightHudView& view)
{
    float const right = layout.diagnostics.x1;
    float y = layout.diagnostics.y0;
    if (view.show_net_line) {
        p.text({ right, y }, TextAnchor::RightTop, mono_family, 8.5f, palette::dim_grey,
            fmt::format("{} VIS  |  {} MS  |  LEAD {}  |  ERR {} M  |  {} FPS", view.visible_entities,
                fixed_text(sanitised(view.round_trip_ms), 0), view.input_lead,
                fixed_text(sanitised(view.prediction_error_m), 2), fixed_text(sanitised(view.frames_per_second), 0)));
        y += 16;
    }
    // Shown only while something is loading or has failed. It takes the first line's place when
    // the net line is off; megabytes here are 1,000,000 bytes.
    if (view.show_asset_line && (view.assets_loading != 0 || view.assets_failed != 0))
        p.text({ right, y }, TextAnchor::RightTop, mono_family, 8.5f,
            view.assets_failed > 0 ? palette::hull_red : palette::dim_grey,
            fmt::format("ASSETS {} LOADING  |  {} FAILED  |  {} MB", view.assets_loading, view.assets_failed,
                fixed_text(static_cast<double>(view.asset_bytes) / 1'000'000.0, 0)));
}

} // namespace

HudColor notice_tone_colour(NoticeTone tone)
{
    // There is no default label, so compilers that warn about unhandled enumerators can point out
    // a new tone. Danger, and any value outside the enum, ends at the red below.
    switch (tone) {
    case NoticeTone::Info:
        return palette::shield_blue;
    case NoticeTone::Success:
        return palette::green;
    case NoticeTone::Warning:
        return palette::orange;
    case NoticeTone::Danger:
        break;
    }
    return palette::hull_red;
}

// For amounts with no upper bound, such as speeds and volumes: NaN, infinities and negatives
// become 0, and large finite values pass unchanged.
float sanitised(float value)
{
    return std::isfinite(value) && value > 0 ? value : 0.0f;
}

// The finite test has to come first, since std::clamp would hand NaN straight back. Positive
// infinity therefore gives 0, not 1.
float fraction_of(float value)
{
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
}

// Everything hangs from the bottom centre of the screen. At 1920 by 1080 the core spans x 842 to
// 1078 and y 848 to 1064, cargo ends at x 830 and systems starts at 1090. The rectangles are
// filled in even when side_panels or diagnostics_shown is false, so callers must check those flags
// before drawing.
FlightHudLayout compute_flight_hud_layout(HudRect screen)
{
    float const width = screen.width();
    float const height = screen.height();
    float const cx = (screen.x0 + screen.x1) / 2;
    FlightHudLayout layout;
    layout.screen = screen;
    layout.narrow = width < 1180;
    float const core_w = layout.narrow ? 212 : 236;
    float const core_h = layout.narrow ? 192 : 216;
    float const side_w = layout.narrow ? 196 : 224;
    float const side_h = layout.narrow ? 132 : 144;
    float const gap = layout.narrow ? 8 : 12;

    float const core_bottom = screen.y1 - 16;
    layout.core = { cx - core_w / 2, core_bottom - core_h, cx + core_w / 2, core_bottom };

    layout.side_panels = width >= 760;
    float const side_bottom = screen.y1 - 16 - gap;
    float const side_top = side_bottom - side_h;
    layout.cargo = { layout.core.x0 - gap - side_w, side_top, layout.core.x0 - gap, side_bottom };
    layout.systems = { layout.core.x1 + gap, side_top, layout.core.x1 + gap + side_w, side_bottom };

    // Keeps 16 free on each side until the width reaches 520: a 400 wide screen gives 368. Below
    // 32 the clamp holds it at 0 rather than negative. The area is 80 high, room for two notice
    // rows.
    float const notices_w = std::clamp(width - 32, 0.0f, 520.0f);
    layout.notices = { cx - notices_w / 2, layout.core.y0 - 92, cx + notices_w / 2, layout.core.y0 - 12 };

    layout.diagnostics_shown = !layout.narrow && height >= 640;
    layout.diagnostics = { screen.x1 - 284, screen.y1 - 120, screen.x1 - 16, screen.y1 - 74 };
    return layout;
}

// The track is drawn first so the value arc lies on top of it. The value arc gets points in
// proportion to its length, 28 of 56 at one half, and at least 2, because the spacing divides by
// count - 1. A fraction of 0 draws the track alone.
void draw_arc_gauge(HudPainter& painter, HudPoint centre, float start, float sweep, float radius, float fraction,
    float width, HudColor value, HudColor track)
{
    auto const arc = [&](int count, float span) {
        std::vector<HudPoint> points;
        points.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            points.push_back(on_circle(centre, radius, start + span * static_cast<float>(i) / (count - 1)));
        return points;
    };
    // Written as a comparison so that NaN, like a negative width, becomes 0.
    float const stroke = width > 0 ? width : 0;
    painter.polyline(arc(arc_points, sweep), stroke, track);
    float const f = fraction_of(fraction);
    if (f > 0)
        painter.polyline(arc(std::max(static_cast<int>(std::ceil(f * arc_points)), 2), sweep * f), stroke, value);
}

FlightHudLayout show_flight_hud(HudCanvas& canvas, const HudFontAccess& fonts, bool& fonts_ready, HudRect screen,
    const FlightHudView& view)
{
    FlightHudLayout const layout = compute_flight_hud_layout(screen);
    // Until the gate passes nothing is drawn, but the caller still receives the full layout.
    if (!pass_fonts_gate(fonts_ready, fonts))
        return layout;
    HudPainter core(canvas, { HudLayerOrder::Foreground, "tervanix_flight_hud_core" }, layout.core.grown(8));
    draw_core(core, layout, view);
    if (layout.side_panels) {
        HudPainter cargo(canvas, { HudLayerOrder::Foreground, "tervanix_flight_hud_cargo" }, layout.cargo);
        draw_cargo(cargo, layout, view);
        HudPainter systems(canvas, { HudLayerOrder::Foreground, "tervanix_flight_hud_systems" }, layout.systems);
        draw_systems(systems, layout, view);
    }
    HudPainter notices(canvas, { HudLayerOrder::Foreground, "tervanix_flight_hud_notices" }, layout.notices);
    draw_notices(notices, layout, view);
    if (layout.diagnostics_shown) {
        HudPainter diagnostics(
            canvas, { HudLayerOrder::Foreground, "tervanix_flight_hud_diagnostics" }, layout.diagnostics);
        draw_diagnostics(diagnostics, layout, view);
    }
    return layout;
}

} // namespace tervanix::client::hud
