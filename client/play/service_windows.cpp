/*
 * Draws the service windows of one frame through a table of replaceable callees and sends the
 * requests they return. Each step reads fresh facts about the pilot on foot, works out which
 * service is open, draws that service's window and resets the state of those that are not open.
 * The close button step runs first, because its result tells the contract step whether the agent
 * is open and whether the tracker has already been drawn. Colours travel as 24-bit RGB in the
 * facts and as three bytes in Pilot Services, with helpers converting between the two. The docked
 * station step depends on the docked view, not on those facts.
 */
#include "client/play/service_windows.h"

#include "client/contracts/contract_log.h"
#include "client/contracts/contract_tracker.h"
#include "client/contracts/contracts_agent.h"
#include "client/ground/character_prediction.h"
#include "client/hud/panel_styles.h"
#include "client/hud/utility_hud.h"
#include "client/play/ground_play.h"
#include "client/ground/ground_interactions.h"
#include "client/pilot/pilot_services_ui.h"
#include "client/play/play_audio.h"
#include "client/station/station_ui.h"
#include "client/technology/tech_tree_ui.h"
#include "client/ui/ui_fonts.h"

#include <imgui.h>

namespace tervanix::client::play {

namespace {

constexpr float screen_margin = 12;             // points from the screen's edge
constexpr float tracker_below_close = 52; // points: the tracker's offset under the close button

void send_contract_request(
    PlayState& play, ContractRequest request, PlayInstant now, const ServiceWindowCallees& callees)
{
    // The request is noted as in flight before it is sent, and the move into the message comes
    // last because the noting step still reads it.
    contracts::note_contract_request(play.play_ui.contracts, request, now);
    callees.clear_contracts_agent_offer(play);
    send_reliable(play, net::client_reliable::Quest { std::move(request) });
}

// The own character's suit is drawn in the preview colour while it is set.
void show_suit_preview(CharacterPlayState& ground, std::optional<uint32_t> colour)
{
    // The top byte is red and the lowest is blue: 0x336699 becomes 51, 102, 153. An empty colour
    // removes the preview.
    if (colour)
        ground.appearance_preview = std::array<uint8_t, 3> { uint8_t(*colour >> 16), uint8_t(*colour >> 8), uint8_t(*colour) };
    else
        ground.appearance_preview.reset();
}

bool draw_close_button(ImGuiContext* ui)
{
    ImGui::SetCurrentContext(ui);
    bool const clicked = hud::show_hud_button("CLOSE", hud::panel_palette::body_text, 92, 32, ensure_ui_fonts());
    // IsItemHovered asks about the item submitted last, so it has to follow the button directly.
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Close service");
    return clicked;
}

std::optional<net::ClientReliable> station_operations_window(
    PlayState& play, ImGuiContext* ui, const net::StationView& view)
{
    // Stands in while the game data is not loaded. It is static, so the reference handed to the
    // window stays valid after this function returns.
    static sim::GameData const no_game_data;
    auto action = station::show_station_operations({
        .ui = ui,
        .game_data = play.game_data ? *play.game_data : no_game_data,
        .view = view,
        .state = play.station_window,
        .station_session = play.player_station,
        .now = PlayClock::now(),
    });
    // No action means nothing to send this frame. Otherwise the window's own action type is turned
    // into a network message here, so the caller deals with messages only.
    if (!action)
        return std::nullopt;
    return station::to_client_message(std::move(*action));
}

pilot::SuitRgb suit_rgb_of(uint32_t colour)
{
    // Each conversion to uint8_t keeps the low eight bits, so the shifts need no masks.
    return { uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour) };
}

uint32_t colour_of(const pilot::SuitRgb& rgb)
{
    // The inverse of suit_rgb_of: 51, 102, 153 gives 0x336699. The bytes are widened to 32 bits
    // before they are shifted.
    return uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
}

std::optional<net::ClientReliable> as_client_message(std::optional<net::CharacterClientReliable> request)
{
    if (!request)
        return std::nullopt;
    return net::client_reliable::Character { std::move(*request) };
}

std::optional<net::ClientReliable> pilot_services_window(
    PlayState& play, ImGuiContext* ui, const net::WorldVisit& visit, uint32_t colour)
{
    auto request = pilot::show_pilot_services(
        ui, visit, suit_rgb_of(colour), play.pilot_services, &play.play_ui.pilot_services_drawn);
    // The live preview: the edited colour on the own character while open.
    play.play_ui.pilot_services_preview.reset();
    // The preview was cleared just above, so it is set again only if the window still holds a
    // visit after drawing. A window that ended its visit this frame leaves no colour behind.
    if (play.pilot_services.visit)
        play.play_ui.pilot_services_preview = colour_of(play.pilot_services.edited_rgb);
    return as_client_message(std::move(request));
}

} // namespace

void open_contracts_agent_visit(PlayState& play)
{
    // The visit comes from the active predictor. Without one it is empty, which is the same call
    // the default callees use to reset the agent's views.
    contracts::open_contract_visit(play.play_ui.contracts, character_ui_facts(play).visit);
}

std::optional<net::CharacterService> open_service(const CharacterUiFacts& facts)
{
    // Both conditions must hold before the authorisation counts. An authorised service whose panel
    // is closed is reported as no open service.
    if (!facts.in_character_world || !facts.service_window_open)
        return std::nullopt;
    return facts.authorised_service;
}

bool is_station_operations_service(net::CharacterService service)
{
    using S = net::CharacterService;
    return service == S::Cargo || service == S::Market || service == S::ShipyardRepair || service == S::DockControl;
}

void show_placeholder_panel(ImGuiContext* ui, const char* title, const char* text)
{
    ImGui::SetCurrentContext(ui);
    ImGuiIO const& io = ImGui::GetIO();
    // Position and size apply when the window appears, so the player may move it afterwards. The
    // pivot of one half centres it on the point at half the width and a third of the height.
    ImGui::SetNextWindowPos({ io.DisplaySize.x / 2, io.DisplaySize.y / 3 }, ImGuiCond_Appearing, { 0.5f, 0.5f });
    ImGui::SetNextWindowSize({ 320, 0 }, ImGuiCond_Appearing);
    if (ImGui::Begin(title, nullptr, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings))
        ImGui::TextUnformatted(text);
    ImGui::End();
}

CharacterUiFacts character_ui_facts(const PlayState& play)
{
    CharacterPlayState const& ground = play.character_play;
    CharacterUiFacts facts;
    facts.in_character_world = play.game.character_world.has_value();
    facts.service_window_open = ground.service_panel_open;
    if (ground.active_service)
        facts.authorised_service = ground.active_service->service;
    // The visit and the suit colour are known only through the predictor. A predictor without a
    // state gives a visit but no own character, so readers must check own_character_exists before
    // they use the colour.
    if (CharacterPredictor const* predictor = active_predictor(ground)) {
        facts.visit = predictor->visit;
        if (predictor->state) {
            facts.own_character_exists = true;
            auto const& rgb = predictor->state->suit_rgb;
            facts.own_suit_colour = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
        }
    }
    return facts;
}

ServiceWindowCallees default_service_window_callees()
{
    // Fills the one callee that has nothing to do by default, so it can be called without testing
    // for an empty function.
    auto const nothing = [](PlayState&) {};
    return {
        .character_facts = character_ui_facts,
        .show_close_service_button = draw_close_button,
        .close_character_service = [](PlayState& play) { end_service_interaction(play.character_play); },
        .show_contract_tracker = [](PlayState& play, ImGuiContext* ui, float offset) {
            return contracts::show_contract_tracker(ui, play.play_ui.contracts, offset, play.menu.contract_log_open);
        },
        .show_contract_log = [](PlayState& play, ImGuiContext* ui, PlayInstant now) {
            return contracts::show_contract_log(ui, play.play_ui.contracts, now, play.menu.contract_log_open);
        },
        .show_contracts_agent = [](PlayState& play, ImGuiContext* ui, const net::WorldVisit& visit, PlayInstant now) {
            return contracts::show_contracts_agent(ui, visit, play.play_ui.contracts, now);
        },
        .reset_contracts_agent_views = [](PlayState& play) {
            contracts::open_contract_visit(play.play_ui.contracts, std::nullopt);
        },
        .clear_contracts_agent_offer = nothing,
        .send_jukebox_request = [](PlayState& play, ImGuiContext* ui) { send_jukebox_request(play, ui, PlayClock::now()); },
        .show_pilot_services = pilot_services_window,
        .reset_pilot_services = [](PlayState& play) {
            // Closing the window also clears the record of what it last drew, so no stale picture
            // outlives it.
            pilot::close_pilot_services(play.pilot_services);
            play.play_ui.pilot_services_drawn = {};
        },
        .show_technology_specialist = [](PlayState& play, ImGuiContext* ui, const net::WorldVisit& visit) {
            return as_client_message(technology::show_technology_specialist(
                ui, visit, play.technology_window, &play.play_ui.technology_drawn));
        },
        // The technology service is not open: the window closes (its answers
        // may still open it on their visit before the next showing).
        .apply_service_view_if_open_a = [](PlayState& play) {
            technology::close_technology_window(play.technology_window);
            play.play_ui.technology_drawn = {};
        },
        .show_station_operations = station_operations_window,
    };
}

bool show_service_controls(PlayState& play, ImGuiContext* ui, const ServiceWindowCallees& callees)
{
    CharacterUiFacts facts = callees.character_facts(play);
    if (!facts.in_character_world || !facts.service_window_open)
        return false;
    ImGui::SetCurrentContext(ui);
    ImGuiIO const& io = ImGui::GetIO();
    // The pivot {1, 0} anchors the top right corner: on a screen 1280 points wide the right edge
    // sits at 1268 and the top at 12.
    ImGui::SetNextWindowPos({ io.DisplaySize.x - screen_margin, screen_margin }, ImGuiCond_Always, { 1, 0 });
    ImGui::SetNextWindowBgAlpha(0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, { 0, 0 });
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    bool clicked = false;
    if (ImGui::Begin("character_services", nullptr,
            ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings
                | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoFocusOnAppearing))
        clicked = callees.show_close_service_button(ui);
    ImGui::End();
    // Matches the two style pushes above. It stands outside the Begin branch so that the style
    // stack is balanced in either case.
    ImGui::PopStyleVar(2);
    if (clicked) {
        callees.close_character_service(play);
        // Closing changes the state the facts came from. Reading them again lets the check below
        // see the service as closed in the same frame.
        facts = callees.character_facts(play);
    }
    if (open_service(facts) != net::CharacterService::Contracts)
        return false;
    // At an agent, the tracker's click opens the log in the agent's place.
    if (callees.show_contract_tracker(play, ui, tracker_below_close))
        callees.close_character_service(play);
    // Stays true even when the tracker's click has just ended the service. The contract step then
    // does not draw the tracker a second time this frame.
    return true;
}

void show_contract_windows(
    PlayState& play, ImGuiContext* ui, PlayInstant now, bool contracts_open, const ServiceWindowCallees& callees)
{
    CharacterUiFacts const facts = callees.character_facts(play);
    // A request the server never answers does not hold the buttons for ever.
    contracts::expire_contract_request(play.play_ui.contracts, now);
    if (!contracts_open) {
        // Away from the agent: its board goes, and any request but tracking.
        callees.reset_contracts_agent_views(play);
        (void)callees.show_contract_tracker(play, ui, facts.service_window_open ? tracker_below_close : screen_margin);
    }
    if (auto request = callees.show_contract_log(play, ui, now))
        send_contract_request(play, std::move(*request), now, callees);
    // The log and the agent are not shown together: an open log holds the agent's window back. The
    // visit is tested before it is dereferenced.
    if (contracts_open && !play.menu.contract_log_open && facts.in_character_world && facts.visit) {
        if (auto request = callees.show_contracts_agent(play, ui, *facts.visit, now))
            send_contract_request(play, std::move(*request), now, callees);
    }
}

void show_other_service_windows(PlayState& play, ImGuiContext* ui, const ServiceWindowCallees& callees)
{
    // Called whatever service is open, since the callee itself decides whether the jukebox is
    // shown or ended.
    callees.send_jukebox_request(play, ui);

    PlayUiState& state = play.play_ui;
    CharacterUiFacts const facts = callees.character_facts(play);
    std::optional<net::CharacterService> const service = open_service(facts);
    if (service == net::CharacterService::PilotServices) {
        if (facts.in_character_world && facts.visit) {
            std::optional<uint32_t> colour;
            // A colour the server confirmed in this visit comes before the character's own. One
            // from another visit is ignored, and the window then starts from the suit the
            // character wears.
            if (state.pending_appearance_change && state.pending_appearance_change->visit == *facts.visit)
                colour = state.pending_appearance_change->colour;
            else if (facts.own_character_exists)
                colour = facts.own_suit_colour;
            if (colour)
                if (auto message = callees.show_pilot_services(play, ui, *facts.visit, *colour))
                    send_reliable(play, std::move(*message));
            // Copied after the window has been drawn, so the character shows the colour edited in
            // this frame.
            state.appearance_preview = state.pilot_services_preview;
            show_suit_preview(play.character_play, state.appearance_preview);
        }
    } else {
        callees.reset_pilot_services(play);
        state.pilot_services_preview.reset();
        state.appearance_preview.reset();
        show_suit_preview(play.character_play, std::nullopt);
    }

    if (service == net::CharacterService::Technology) {
        if (facts.in_character_world && facts.visit)
            if (auto message = callees.show_technology_specialist(play, ui, *facts.visit))
                send_reliable(play, std::move(*message));
    } else {
        // Like the Pilot Services reset, this runs on every frame in which the service is not the
        // open one, so the callee must bear being repeated.
        callees.apply_service_view_if_open_a(play);
    }
}

void show_station_operations_step(PlayState& play, ImGuiContext* ui, const ServiceWindowCallees& callees)
{
    if (!play.game.docked)
        return;
    // A copy, so the view the window reads stays whole even if the docked state changes while the
    // callee works on play.
    net::StationView const station = *play.game.docked;
    auto message = callees.show_station_operations(play, ui, station);
    if (!message)
        return;
    // The window is marked as waiting before the message leaves. Whether it is a sale must be read
    // here, because the send below moves the message away.
    play.station_window.pending = true;
    play.station_window.pending_sale = std::holds_alternative<net::client_reliable::Sell>(*message);
    send_reliable(play, std::move(*message));
}

} // namespace tervanix::client::play
