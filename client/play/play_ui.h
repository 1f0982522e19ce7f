#pragma once
// The in-world interface layer: once per in-world frame it decides which of
// three presentations the frame gets (the docked station screens, the
// on-foot HUD or the flight HUD), calls the windows of each in a fixed order
// and flushes the queued player-station requests on every path.
//
// Elements that live in other areas (the flight HUD and its markers, the
// navigation map, the builder, the character play) are reached through
// PlayUiCallees, whose defaults stand in until those areas bind their own;
// tests bind recording stand-ins.
//
//     show_play_ui(play, frame, draw, now);              // the in-world frame's step
//     show_play_ui_with(play, ui_frame, callees);        // the same with chosen callees

#include "client/play/foot_hud.h"
#include "client/play/play_state.h"
#include "client/play/service_windows.h"
#include "client/play/station_overlay.h"
#include "client/play/travel_requests.h"

#include <functional>

struct ImGuiContext;

namespace tervanix::engine {
struct FrameContext;
struct DrawList;
} // namespace tervanix::engine

namespace tervanix::client::play {

// What one frame of the layer works with.
struct PlayUiFrame {
    ImGuiContext* ui = nullptr;
    uint32_t width_px = 0;
    uint32_t height_px = 0;
    ProjectToPixels project; // world point (metres) to pixel with this frame's camera
    PlayInstant now {};
    const engine::FrameContext* engine_frame = nullptr; // none in tests
};

using PlayUiStep = std::function<void(PlayState&, const PlayUiFrame&)>;

// The flight presentation's elements, in the order they are called.
struct FlightUiCallees {
    std::function<NavigationAction(PlayState&, const PlayUiFrame&, const NavigationMapInputs&)> show_navigation_map;
    PlayUiStep survey_waypoint_marker;
    PlayUiStep selected_target_model;
    PlayUiStep world_markers;      // ships, drones, deposits and wrecks
    PlayUiStep flight_hud;         // the HUD, then the target panel and the combat log
    PlayUiStep jump_flash;
    PlayUiStep destroyed_modal;
    PlayUiStep debug_window;       // only while the debug flag is set
};
FlightUiCallees default_flight_ui_callees();

struct PlayUiCallees {
    ServiceWindowCallees services;
    StationOverlayCallees stations;
    FootHudCallees foot;
    FlightUiCallees flight;
    // The exterior builder's window result, while Dock Control hosts the builder.
    PlayUiStep handle_station_builder_result;
    // The interior Station Builder, while Dock Control hosts it.
    PlayUiStep interior_builder;
    PlayUiStep show_disconnected_modal;
    std::function<void(PlayState&)> flush_station_requests;
};
PlayUiCallees default_play_ui_callees();

// Which presentation a frame gets.
enum class PlayPresentation : uint8_t {
    Builder,           // the exterior builder alone
    StationOperations, // the docked station screens
    OnFoot,            // the on-foot HUD
    Flight,            // the flight HUD and the maps
};
PlayPresentation choose_presentation(const CharacterUiFacts& facts, bool docked, bool builder_open);

// The layer's whole frame over the given callees.
void show_play_ui_with(PlayState& play, const PlayUiFrame& frame, const PlayUiCallees& callees);

// The in-world frame's step, with the default callees.
void show_play_ui(PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw, PlayInstant now);
// The same with the given elements.
void show_play_ui_using(PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw, PlayInstant now,
    const PlayUiCallees& callees);

} // namespace tervanix::client::play
