#include "client/hud/play_ui_binding.h"

#include "client/hud/flight_hud_layer.h"
#include "client/hud/maps/navigation_window.h"
#include "client/play/play_ui.h"

namespace tervanix::client::hud {

play::PlayUiCallees play_ui_callees_with_hud()
{
    play::PlayUiCallees callees = play::default_play_ui_callees();
    auto const none = [](play::PlayState&, const play::PlayUiFrame&) {};
    // The HUD layer draws its elements in the flight order itself: waypoint,
    // target model, markers, HUD with the target panel and the combat log,
    // jump flash and destroyed card, debug window.
    callees.flight.survey_waypoint_marker = none;
    callees.flight.selected_target_model = none;
    callees.flight.world_markers = none;
    callees.flight.jump_flash = none;
    callees.flight.destroyed_modal = none;
    callees.flight.debug_window = none;
    callees.flight.flight_hud = [](play::PlayState& play, const play::PlayUiFrame& frame) {
        if (!frame.engine_frame)
            return;
        engine::DrawList unused;
        show_flight_hud_layer(play, *frame.engine_frame, unused, frame.now);
    };
    callees.flight.show_navigation_map = [](play::PlayState& play, const play::PlayUiFrame& frame,
                                             const play::NavigationMapInputs&) {
        return show_navigation_map_in_flight(play, frame.ui);
    };
    return callees;
}

void show_play_ui_with_hud(play::PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw,
    play::PlayInstant now)
{
    static play::PlayUiCallees const callees = play_ui_callees_with_hud();
    play::show_play_ui_using(play, frame, draw, now, callees);
}

} // namespace tervanix::client::hud
