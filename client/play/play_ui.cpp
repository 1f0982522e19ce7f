/*
 * Picks and draws the interface for one in-world frame. The engine's frame is packed into a
 * PlayUiFrame, which then passes with the play state and a table of callees through the steps
 * below. An open builder is tried first and, when it is shown, ends the frame early; otherwise the
 * service and contract windows are drawn and one presentation follows them. The steps share no
 * state of their own: what lasts between frames lives in PlayState. Callees come in as a table so
 * that another area can supply a window without changes to the order here.
 */
#include "client/play/play_ui.h"

#include "client/play/play_notices.h"
#include "client/play/view_geometry.h"
#include "client/player_station/builder/station_builder_window.h"
#include "client/ui/ui_fonts.h"
#include "client/voice/party_voice.h"
#include "engine/frame.h"

#include <imgui.h>

#include <cmath>

namespace tervanix::client::play {

namespace {

constexpr float screen_margin = 12; // points from the screen's edge

// Fills a step that has nothing to draw. The runners call their steps without testing them, and an
// empty std::function would throw std::bad_function_call.
void no_step(PlayState&, const PlayUiFrame&) { }

// The unit is chosen before rounding: 850 gives "850 m", and 1540 is divided to 1.54 and gives
// "1.5 km".
std::string distance_text(double metres)
{
    char text[32];
    if (metres >= 1000)
        std::snprintf(text, sizeof text, "%.1f km", metres / 1000);
    else
        std::snprintf(text, sizeof text, "%.0f m", metres);
    return text;
}

// The edge of the radius counts as inside. With a gate at (100, 0) and a jump radius of 50, a ship
// at (130, 40) is hypot(30, 40) = 50 away and may jump. A zone without gates gives false.
bool within_jump_radius(const net::ZoneInfo& zone, glm::dvec2 position)
{
    for (const net::GateInfo& gate : zone.gates)
        if (std::hypot(position.x - gate.pos.x, position.y - gate.pos.y) <= gate.jump_radius)
            return true;
    return false;
}

// A list of the zone's destinations until the navigation map itself binds in.
NavigationAction navigation_list(PlayState& play, const PlayUiFrame& frame, const NavigationMapInputs& inputs)
{
    // A closed window yields None, so the caller can apply the result in each frame without asking
    // whether the window was drawn.
    if (!play.play_ui.navigation_map_open)
        return navigation_action::None {};
    ImGui::SetCurrentContext(frame.ui);
    NavigationAction action = navigation_action::None {};
    bool open = true;
    bool const idle = own_ship_idle(play);
    ImGuiIO const& io = ImGui::GetIO();
    // The pivot { 0, 0.5 } puts the middle of the window's left edge at this point, so a display
    // 1080 high centres it on y = 540. ImGuiCond_Appearing places it only as it appears, which
    // leaves the pilot free to move it afterwards.
    ImGui::SetNextWindowPos({ screen_margin, io.DisplaySize.y / 2 }, ImGuiCond_Appearing, { 0, 0.5f });
    ImGui::SetNextWindowSize({ 380, 0 }, ImGuiCond_Appearing);
    if (ImGui::Begin("NAVIGATION", &open, ImGuiWindowFlags_NoCollapse)) {
        if (!inputs.zone) {
            ImGui::TextUnformatted("No zone information yet.");
        } else {
            ImGui::PushFont(ui_font(display_family, 20));
            ImGui::TextUnformatted(inputs.zone->name.c_str());
            ImGui::PopFont();
            ImGui::Text("%zu other ships in the zone", inputs.other_ships.size());
            ImGui::Separator();
            // Holds for the warp buttons as well as JUMP and LAND. Disabled blocks nest in ImGui,
            // so the inner ones can only restrict further: being at a gate does not enable JUMP
            // while the drive is busy. Each BeginDisabled needs its own EndDisabled.
            ImGui::BeginDisabled(!idle);
            for (size_t i = 0; i < inputs.zone->pois.size(); ++i) {
                const net::PoiInfo& poi = inputs.zone->pois[i];
                // Every row has a button labelled WARP; the row index on the ID stack keeps their
                // ImGui IDs apart, even for two destinations with the same name.
                ImGui::PushID(int(i));
                ImGui::TextUnformatted(poi.name.c_str());
                if (inputs.own_pose) {
                    ImGui::SameLine(220);
                    ImGui::TextUnformatted(distance_text(std::hypot(poi.pos.x - inputs.own_pose->position.x,
                                                             poi.pos.y - inputs.own_pose->position.y))
                                               .c_str());
                }
                ImGui::SameLine(310);
                if (ImGui::SmallButton("WARP"))
                    action = navigation_action::Travel { poi.target };
                ImGui::PopID();
            }
            ImGui::Separator();
            // Without an own pose there is no position to measure from, so both JUMP and LAND stay
            // disabled.
            bool const at_gate = inputs.own_pose && within_jump_radius(*inputs.zone, inputs.own_pose->position);
            ImGui::BeginDisabled(!at_gate);
            if (ImGui::Button("JUMP", { 110, 30 }))
                action = navigation_action::Jump {};
            ImGui::EndDisabled();
            ImGui::SameLine();
            std::optional<LandingSite> const site = inputs.own_pose
                ? find_landing_site_in_range(*inputs.zone, inputs.own_pose->position.x, inputs.own_pose->position.y)
                : std::nullopt;
            ImGui::BeginDisabled(!site);
            // The test of site also guards the dereference below, so that it does not rest on the
            // disabled state alone.
            if (ImGui::Button("LAND", { 110, 30 }) && site)
                action = navigation_action::Land { *site };
            ImGui::EndDisabled();
            ImGui::EndDisabled();
            if (!idle)
                ImGui::TextUnformatted("Travelling: new orders wait until the drive is idle.");
        }
    }
    // ImGui wants End after every Begin, including one that returned false for a collapsed or
    // clipped window, so this stands outside the if.
    ImGui::End();
    // ImGui clears the local flag when the close button is pressed; it is copied back here so the
    // next frame returns early.
    if (!open)
        play.play_ui.navigation_map_open = false;
    return action;
}

// The flush comes last so that requests queued by the screens above go out in the same frame. The
// other two runners keep the same order.
void run_station_operations(PlayState& play, const PlayUiFrame& frame, const PlayUiCallees& callees)
{
    show_station_operations_step(play, frame.ui, callees.services);
    callees.show_disconnected_modal(play, frame);
    callees.flush_station_requests(play);
}

void run_on_foot(PlayState& play, const PlayUiFrame& frame, const PlayUiCallees& callees)
{
    show_foot_hud(play, { frame.ui, frame.width_px, frame.height_px }, callees.foot);
    callees.flush_station_requests(play);
}

void run_flight(PlayState& play, const PlayUiFrame& frame, const PlayUiCallees& callees)
{
    FlightUiCallees const& flight = callees.flight;
    {
        // The inputs are gathered before the map is drawn, and the pilot's choice is applied once
        // the map has returned. The map therefore works on one set of inputs, and the steps after
        // it see the state the action left.
        NavigationMapInputs const inputs = navigation_map_inputs(play);
        apply_navigation_action(play, flight.show_navigation_map(play, frame, inputs));
    }
    flight.survey_waypoint_marker(play, frame);
    flight.selected_target_model(play, frame);
    flight.world_markers(play, frame);
    flight.flight_hud(play, frame);
    flight.jump_flash(play, frame);
    flight.destroyed_modal(play, frame);
    if (play.flight_view.debug_overlay)
        flight.debug_window(play, frame);
    callees.show_disconnected_modal(play, frame);
    callees.flush_station_requests(play);
}

} // namespace

FlightUiCallees default_flight_ui_callees()
{
    // Designated initialisers must follow the order of the members in FlightUiCallees, so a new
    // step has to be placed at the same point in both.
    return {
        .show_navigation_map = navigation_list,
        .survey_waypoint_marker = no_step,
        .selected_target_model = no_step,
        .world_markers = no_step,
        .flight_hud = no_step,
        .jump_flash = no_step,
        .destroyed_modal = no_step,
        .debug_window = [](PlayState&, const PlayUiFrame& frame) {
            show_placeholder_panel(frame.ui, "Debug", "Render and asset statistics show here.");
        },
    };
}

PlayUiCallees default_play_ui_callees()
{
    return {
        .services = default_service_window_callees(),
        .stations = default_station_overlay_callees(),
        .foot = default_foot_hud_callees(),
        .flight = default_flight_ui_callees(),
        .handle_station_builder_result = [](PlayState&, const PlayUiFrame&) {},
        .interior_builder = [](PlayState& play, const PlayUiFrame& frame) {
            handle_station_builder_result(play.player_station, frame.ui);
        },
        .show_disconnected_modal = [](PlayState& play, const PlayUiFrame& frame) {
            // The callback holds references to this call's arguments and must not be kept beyond
            // it. A frame without an engine frame has no audio to detach the voice from, hence the
            // null test.
            show_disconnected_modal(play, frame.ui, [&play, &frame] {
                if (frame.engine_frame)
                    voice::detach_party_voice(play.voice, frame.engine_frame->audio);
            });
        },
        .flush_station_requests = [](PlayState& play) { flush_station_requests(play); },
    };
}

// The order of the tests decides. The builder wins while Dock Control is the open service; then a
// docked pilot gets the station screens, unless on foot with no service or one outside station
// operations. So docked and walking with no service open gives OnFoot, and docked outside a
// character world gives StationOperations.
PlayPresentation choose_presentation(const CharacterUiFacts& facts, bool docked, bool builder_open)
{
    std::optional<net::CharacterService> const service = open_service(facts);
    if (builder_open && service == net::CharacterService::DockControl)
        return PlayPresentation::Builder;
    bool const on_foot_in_front =
        facts.in_character_world && (!service || !is_station_operations_service(*service));
    if (docked && !on_foot_in_front)
        return PlayPresentation::StationOperations;
    if (facts.in_character_world)
        return PlayPresentation::OnFoot;
    return PlayPresentation::Flight;
}

namespace {

// The interior builder is the frame's only screen while the pilot's on-foot
// service is Dock Control; another service ends it, none hides it.
bool run_interior_builder(PlayState& play, const PlayUiFrame& frame, const PlayUiCallees& callees)
{
    PlayerStationSession& session = play.player_station;
    if (!interior_layout_builder(session) || !callees.interior_builder)
        return false;
    // The authorised service counts only inside a character world; elsewhere it is treated as
    // none.
    CharacterUiFacts const facts = callees.services.character_facts(play);
    std::optional<net::CharacterService> const service
        = facts.in_character_world ? facts.authorised_service : std::nullopt;
    if (service && *service != net::CharacterService::DockControl) {
        leave_interior_builder(session);
        return false;
    }
    // With no service the builder is only hidden: its session stays, and it shows again once Dock
    // Control is back. Returning false lets the ordinary interface draw meanwhile.
    if (!service)
        return false;
    callees.interior_builder(play, frame);
    callees.flush_station_requests(play);
    return true;
}

} // namespace

void show_play_ui_with(PlayState& play, const PlayUiFrame& frame, const PlayUiCallees& callees)
{
    if (run_interior_builder(play, frame, callees))
        return;
    if (play.frame.exterior_builder_open) {
        CharacterUiFacts const facts = callees.services.character_facts(play);
        if (choose_presentation(facts, play.game.docked.has_value(), true) == PlayPresentation::Builder) {
            callees.handle_station_builder_result(play, frame);
            callees.flush_station_requests(play);
            return;
        }
        // Dock Control is no longer the open service, so the exterior builder closes for good
        // rather than waiting as the interior one does. The frame then goes on to the ordinary
        // windows and is not left blank.
        play.frame.exterior_builder_open = false;
    }

    bool const contracts_open = show_service_controls(play, frame.ui, callees.services);
    // The character facts are asked for after the service controls have run, and again at the
    // switch, so that a change made by an earlier window can count within this frame.
    bool const in_flight = !callees.services.character_facts(play).in_character_world && !play.game.docked;
    if (in_flight)
        show_station_overlay(play, { frame.ui, frame.project, frame.now }, callees.stations);
    show_contract_windows(play, frame.ui, frame.now, contracts_open, callees.services);
    show_other_service_windows(play, frame.ui, callees.services);

    // Passing false for the builder means Builder cannot come back here; its case shares the
    // flight branch only to cover the whole enum.
    switch (choose_presentation(callees.services.character_facts(play), play.game.docked.has_value(), false)) {
    case PlayPresentation::StationOperations:
        run_station_operations(play, frame, callees);
        return;
    case PlayPresentation::OnFoot:
        run_on_foot(play, frame, callees);
        return;
    case PlayPresentation::Builder:
    case PlayPresentation::Flight:
        run_flight(play, frame, callees);
        return;
    }
}

void show_play_ui(PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw, PlayInstant now)
{
    // The table is built on the first call and reused, which spares making its std::function
    // objects in each frame. It is const and shared by all calls, so state belongs in PlayState
    // and not in a callee.
    static PlayUiCallees const callees = default_play_ui_callees();
    show_play_ui_using(play, frame, draw, now, callees);
}

void show_play_ui_using(PlayState& play, const engine::FrameContext& frame, engine::DrawList&, PlayInstant now,
    const PlayUiCallees& callees)
{
    uint32_t const width = frame.surface_size.width;
    uint32_t const height = frame.surface_size.height;
    // The projection keeps a reference to the play state and reads its orbit camera when called,
    // while the surface size is copied. Together with the pointer to the engine frame this ties
    // the PlayUiFrame to the present call; callees must not store it.
    PlayUiFrame const ui_frame {
        .ui = frame.ui,
        .width_px = width,
        .height_px = height,
        .project = [&play, width, height](double x, double y) {
            return project_to_screen(play.orbit, x, y, width, height);
        },
        .now = now,
        .engine_frame = &frame,
    };
    show_play_ui_with(play, ui_frame, callees);
}

} // namespace tervanix::client::play
