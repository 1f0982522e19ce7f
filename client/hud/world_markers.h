#pragma once
// Markers on things in space: a box with corner brackets on the selected
// object, thin shield and hull bars above it, a diamond beside the pilot's
// own drones and up to three lines of text under it, all painted on the
// background layer "world_overlay" behind every window. The marker set is
// rebuilt every frame from the play state; texts are only made for the
// selected object.
//
//   for (const HudStatusPanelView& m : build_world_markers(play, project, own_position))
//       show_hud_status_panel(overlay, m, texts_allowed);

#include "client/hud/hud_palette.h"
#include "client/play/play_state.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tervanix::client::hud {

struct HudStatusPanelView {
    bool has_shield = false;
    float shield = 0;
    bool has_hull = false;
    float hull = 0;
    std::optional<std::string> title;
    std::optional<std::string> line2; // in the class colour
    std::optional<std::string> line3;
    HudRect box;
    HudPoint anchor;
    float bar_width = 0;
    bool brackets = false;
    TargetClass target_class = TargetClass::Neutral;
    bool selected = false;
    bool operator==(const HudStatusPanelView&) const = default;
};

struct HudStatusPanelLayout {
    bool shield_shown = false;
    HudRect shield_bar;
    bool hull_shown = false;
    HudRect hull_bar;
    bool diamond_shown = false;
    HudRect diamond;
    HudRect box;
    float text_x = 0;
    float text_top = 0;
    bool operator==(const HudStatusPanelLayout&) const = default;
};

// Draws one marker; `texts_allowed` is false until the display font family
// is installed, and then no text is drawn.
HudStatusPanelLayout show_hud_status_panel(HudPainter& painter, const HudStatusPanelView& view,
    bool texts_allowed = true);

// A world point (metres) to UI points, or none when it does not project.
using MarkerProjection = std::function<std::optional<HudPoint>(double x, double y)>;

// The class of an NPC faction as the markers and the card colour it.
TargetClass faction_class(net::NpcFaction faction);

// One marker per drawn ship and drone (the own ship has none), then the
// selected deposit or wreck. Positions or fractions that are not finite are
// skipped, never drawn.
std::vector<HudStatusPanelView> build_world_markers(const play::PlayState& play, const MarkerProjection& project,
    std::optional<glm::dvec2> own_position);

// ---- the survey waypoint ----

struct SurveyWaypoint {
    HudPoint point;       // clamped into the allowed box, UI points
    bool on_screen = false;
    HudPoint direction;   // from the box centre, unit length
    double distance_m = 0;
    bool operator==(const SurveyWaypoint&) const = default;
};

// Where the waypoint card of an objective sits on a surface of `size` UI
// points: x within 40 of the sides, y within 54 of the top and bottom.
// `projected` is the objective's projection, `offset` the world offset from
// the own ship to it (metres).
SurveyWaypoint place_survey_waypoint(HudPoint size, std::optional<HudPoint> projected, glm::dvec2 offset);

} // namespace tervanix::client::hud
