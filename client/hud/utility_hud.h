#pragma once
// Small cards and markers over the world view: the combat log (top centre),
// the on-foot error strip and location card, the labels of station service
// points, the survey waypoint marker, and one HUD-styled button. Drawn anew
// each frame; the only state is the context's one-time font request flag.
//
//   show_combat_log(canvas, fonts, content_rect, play.game.kill_feed);
//   show_waypoint_marker(painter, { "ANOMALY", "12.4 km", point, direction, false }, fonts_usable);

#include "client/hud/hud_paint.h"

#include <imgui.h>

#include <optional>
#include <string>
#include <vector>

namespace tervanix::client::hud {

// The HUD families are usable this frame; when not, asks for them once per
// context (the toolkit applies them from the next frame).
bool ensure_hud_fonts(ImGuiContext* context);

// Which families a card draws with: the HUD's, or the toolkit's built-in
// proportional and monospace faces while those are not installed yet.
struct UtilityFonts {
    std::string_view display;
    std::string_view body;
    std::string_view body_medium;
    std::string_view mono_medium;
};
UtilityFonts utility_fonts(bool hud_fonts);

struct LocationCardInfo {
    std::string place;
    std::optional<std::string> surface_line;
    std::optional<std::string> prompt;
};

struct ServiceLabelInfo {
    std::string name;
    HudPoint point;
    bool in_range = false;
    // The card's canvas paints straight onto the draw lists, past the
    // toolkit's style alpha, so a see-through card fades its own colours.
    float opacity = 1;
};

struct WaypointMarker {
    std::string title;
    std::string subtitle;
    HudPoint point;
    HudPoint direction; // need not be unit length
    bool on_screen = false;
};

struct WaypointMarkerGeometry {
    bool arrow = false;
    HudPoint tip, base_a, base_b;
    HudPoint centre;
    HudPoint text_anchor;
    bool operator==(const WaypointMarkerGeometry&) const = default;
};

WaypointMarkerGeometry waypoint_marker_geometry(const WaypointMarker& marker);

// `content` is the part of the window available to the UI.
void show_combat_log(HudCanvas& canvas, bool hud_fonts, HudRect content, const std::vector<std::string>& lines);
void show_character_error(HudCanvas& canvas, bool hud_fonts, HudRect content, std::string_view text);
void show_character_location(HudCanvas& canvas, bool hud_fonts, float x, float y, const LocationCardInfo& info);
void show_range_card(HudCanvas& canvas, bool hud_fonts, std::string_view layer_id, const ServiceLabelInfo& label);
void show_waypoint_marker(HudPainter& painter, const WaypointMarker& marker, bool hud_fonts);

// A framed toolkit button in the HUD style; true on a click.
bool show_hud_button(std::string_view label, HudColor stroke, float min_width, float min_height, bool hud_fonts);

// The bot's pacing record: the input tick, then the newest acknowledged
// server tick, which never moves backwards.
struct PacingRecord {
    uint64_t input_tick = 0;
    uint64_t acked_tick = 0;
};
void record_peak_value(PacingRecord& record, uint64_t server_tick);

} // namespace tervanix::client::hud
