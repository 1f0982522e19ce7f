/*
 * Fills the callback table of the in-world interface with the HUD's drawing functions. It starts
 * from the default table, empties the flight slots whose elements the HUD layer draws itself, and
 * routes the flight, on-foot and navigation slots to functions that take plain ImGui contexts or
 * frame data. The table is built once and then handed to the interface step on every call.
 */
#include "client/hud/play_ui_binding.h"

#include "client/hud/flight_hud_layer.h"
#include "client/hud/maps/navigation_window.h"
#include "client/hud/party/party_ui.h"
#include "client/hud/utility_hud.h"
#include "client/play/play_ui.h"

namespace tervanix::client::hud {

namespace {

// The on-foot cards: the LOCATION card along the top, the labels over the
// service points and the ERROR strip at the top centre.
void bind_foot_hud_cards(play::FootHudCallees& foot)
{
    foot.show_character_location = [](ImGuiContext* ui, float left, const play::LocationTexts& texts) {
        if (!ui)
            return;
        ImGuiCanvas canvas(ui);
        show_character_location(canvas, ensure_hud_fonts(ui), left, play::location_card_top,
            LocationCardInfo { texts.title, texts.subtitle, texts.prompt });
    };
    foot.show_range_card = [](ImGuiContext* ui, const std::string& id, std::string_view label, glm::vec2 point,
                               bool in_range, float opacity) {
        if (!ui)
            return;
        ImGuiCanvas canvas(ui);
        show_range_card(canvas, ensure_hud_fonts(ui), id, ServiceLabelInfo { std::string(label), { point.x, point.y }, in_range, opacity });
    };
    foot.show_character_error = [](ImGuiContext* ui, const std::string& text) {
        if (!ui)
            return;
        // GetIO reads whichever context is current, so this one is made current before the screen
        // size is taken.
        ImGui::SetCurrentContext(ui);
        ImVec2 const screen = ImGui::GetIO().DisplaySize;
        ImGuiCanvas canvas(ui);
        show_character_error(canvas, ensure_hud_fonts(ui), { 0, 0, screen.x, screen.y }, text);
    };
    // Gives the lower edge of the party HUD, or none before it was first shown, so a caller can
    // tell a missing HUD from one that ends at 0.
    foot.party_hud_bottom = [](ImGuiContext* ui) -> std::optional<float> {
        if (auto const rect = read_party_hud_area_rect(ui))
            return rect->y1;
        return std::nullopt;
    };
}

} // namespace

play::PlayUiCallees play_ui_callees_with_hud()
{
    play::PlayUiCallees callees = play::default_play_ui_callees();
    // Put in the slots whose elements are drawn inside flight_hud below; a callee that drew there
    // as well would show its element twice.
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
    bind_foot_hud_cards(callees.foot);
    callees.flight.show_navigation_map = [](play::PlayState& play, const play::PlayUiFrame& frame,
                                             const play::NavigationMapInputs&) {
        return show_navigation_map_in_flight(play, frame.ui);
    };
    return callees;
}

void show_play_ui_with_hud(play::PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw,
    play::PlayInstant now)
{
    // Built on the first call and shared by later ones. That works because the callbacks set here
    // capture nothing from a frame: play state and frame arrive as arguments.
    static play::PlayUiCallees const callees = play_ui_callees_with_hud();
    play::show_play_ui_using(play, frame, draw, now, callees);
}

} // namespace tervanix::client::hud
