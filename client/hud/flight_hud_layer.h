#pragma once
// The flight HUD's share of the in-world UI layer, in the order the flight
// path draws it: the survey waypoint, the selected-target card's view, the
// ship, drone, deposit and wreck markers, the flight HUD, the target card
// and the combat log, the jump flash and the destroyed card, and the debug
// window when it is open. Each element is a function of its own; the layer
// runs them all.
//
//   show_flight_hud_layer(play, frame, draw, now);   // once per flight frame

#include "client/hud/flight_hud.h"
#include "client/hud/flight_moments.h"
#include "client/hud/hud_models.h"
#include "client/hud/target_panel.h"
#include "client/hud/world_markers.h"
#include "client/play/play_state.h"
#include "engine/render.h"

#include <functional>
#include <optional>

namespace tervanix::engine {
struct FrameContext;
struct DrawList;
} // namespace tervanix::engine

namespace tervanix::client::hud {

// The objective of the tracked survey contract: where it is and in which zone.
struct SurveyObjective {
    glm::dvec2 position { 0, 0 };
    net::ZoneId zone;
};

// What the layer asks of other areas; the empty defaults show nothing.
struct FlightHudCallees {
    std::function<std::optional<SurveyObjective>(const play::PlayState&)> tracked_survey_objective;
    std::function<bool(const play::PlayState&)> navigation_map_open;
    std::function<bool(const play::PlayState&)> contract_log_open;
    // Where the ship aligns or warps to.
    std::function<std::optional<net::PoiTarget>(const play::PlayState&)> travel_target;
    DebugBody debug_body;
};

// The callees the play state answers itself: the travel target of the last
// travel request, the navigation map's and the contract log's open flags and
// the survey area of the tracked contract.
FlightHudCallees play_state_callees();

// One frame's facts of the UI and the renderer, gathered from the frame context.
struct HudFrame {
    ImGuiContext* ui = nullptr;
    HudPoint size;         // the surface in UI points
    float ui_scale = 1;    // pixels per UI point, at least 0.1
    uint32_t width_px = 1; // the surface in pixels
    uint32_t height_px = 1;
    double dt = 0;
    uint64_t assets_loading = 0;
    uint64_t assets_failed = 0;
    uint64_t asset_bytes = 0;
    engine::RenderStats render_stats;
};

HudFrame hud_frame_of(const engine::FrameContext& frame);

// The elements, in drawing order.
void show_survey_waypoint(const play::PlayState& play, HudCanvas& canvas, const HudFrame& frame,
    const FlightHudCallees& callees);
void show_world_markers(const play::PlayState& play, HudCanvas& canvas, const HudFrame& frame, bool texts_allowed);
FlightHudLayout show_flight_hud_step(play::PlayState& play, HudCanvas& canvas, const HudFontAccess& fonts,
    const HudFrame& frame, play::PlayInstant now, const std::optional<TargetPanelView>& card,
    const FlightHudCallees& callees);
void show_target_panel_step(play::PlayState& play, HudCanvas& canvas, const HudFontAccess& fonts,
    const FlightHudLayout& layout, const std::optional<TargetPanelView>& card, bool hud_fonts);
void show_jump_flash_and_destroyed_modal(play::PlayState& play, HudCanvas& canvas, const HudFrame& frame,
    play::PlayInstant now);
void show_debug_window_step(const play::PlayState& play, const HudFrame& frame, const FlightHudCallees& callees);

// Every element above, in order, on `canvas`.
void show_flight_hud_elements(play::PlayState& play, HudCanvas& canvas, const HudFontAccess& fonts,
    const HudFrame& frame, play::PlayInstant now, const FlightHudCallees& callees);

// The in-world frame's entry: the elements drawn into the frame's UI.
void show_flight_hud_layer(play::PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw,
    play::PlayInstant now);

} // namespace tervanix::client::hud
