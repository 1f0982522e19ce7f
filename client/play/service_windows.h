#pragma once
// The service windows of the in-world interface: the close button of the
// open on-foot service, the contract windows (tracker, log, agent), the
// jukebox, Pilot Services, the technology specialist and the docked station
// operations window. Each window is drawn elsewhere and returns an optional
// request; here the layer records what is pending and sends it.
//
//     bool const contracts = show_service_controls(play, ui, callees);
//     show_contract_windows(play, ui, now, contracts, callees);
//     show_other_service_windows(play, ui, callees);

#include "client/play/play_state.h"
#include "net/character_world.h"

#include <cstdint>
#include <functional>
#include <optional>

struct ImGuiContext;

namespace tervanix::client::play {

// What the character play tells the interface about the pilot on foot.
struct CharacterUiFacts {
    bool in_character_world = false;
    bool service_window_open = false;
    std::optional<net::CharacterService> authorised_service;
    std::optional<net::WorldVisit> visit;
    bool own_character_exists = false;
    uint32_t own_suit_colour = 0; // 24-bit RGB, while the own character exists
};

// The server authorised the Contracts Agent's service on foot: the agent's
// board is awaited for the visit the pilot walks in. The on-foot hand-off of
// the contracts service calls this; the window itself opens with the
// service panel.
void open_contracts_agent_visit(PlayState& play);

// The service whose window is open: on foot, the window flag set and the
// server's authorisation standing.
std::optional<net::CharacterService> open_service(const CharacterUiFacts& facts);

// The one hand-off from walking to the service windows. When the pilot uses
// an interactable (E) and the server authorises its service, the on-foot
// state holds it (`active_service`, `service_panel_open`); every window of
// the in-world interface learns what is open from these facts, read once a
// frame through `ServiceWindowCallees::character_facts`, and draws itself
// while `open_service(facts)` names its service (Market, Cargo and the
// shipyard: the station operations window; Contracts: the agent; Jukebox,
// Pilot Services, Technology: their windows). A window closes the service
// with `close_character_service`, which tells the server.
CharacterUiFacts character_ui_facts(const PlayState& play);

// Cargo, Market, Shipyard and Repair, and Dock Control: the services that the
// docked station screens carry out.
bool is_station_operations_service(net::CharacterService service);

using ContractRequest = net::QuestClientRequest;

struct ServiceWindowCallees {
    std::function<CharacterUiFacts(const PlayState&)> character_facts;
    // "CLOSE" in the "character_services" area; returns whether it was clicked.
    std::function<bool(ImGuiContext*)> show_close_service_button;
    // Sends the end of the interaction and forgets the open service.
    std::function<void(PlayState&)> close_character_service;
    // Returns whether it was clicked (a click opens the contract log).
    std::function<bool(PlayState&, ImGuiContext*, float vertical_offset)> show_contract_tracker;
    std::function<std::optional<ContractRequest>(PlayState&, ImGuiContext*, PlayInstant)> show_contract_log;
    std::function<std::optional<ContractRequest>(PlayState&, ImGuiContext*, const net::WorldVisit&, PlayInstant)>
        show_contracts_agent;
    // Drops the agent's board and, unless it is settled, its offer view.
    std::function<void(PlayState&)> reset_contracts_agent_views;
    std::function<void(PlayState&)> clear_contracts_agent_offer;
    // Shows the jukebox while it is the open service; ends it when closed.
    std::function<void(PlayState&, ImGuiContext*)> send_jukebox_request;
    std::function<std::optional<net::ClientReliable>(PlayState&, ImGuiContext*, const net::WorldVisit&, uint32_t colour)>
        show_pilot_services;
    std::function<void(PlayState&)> reset_pilot_services;
    std::function<std::optional<net::ClientReliable>(PlayState&, ImGuiContext*, const net::WorldVisit&)>
        show_technology_specialist;
    std::function<void(PlayState&)> apply_service_view_if_open_a;
    // Works on a copy of the docked station's view.
    std::function<std::optional<net::ClientReliable>(PlayState&, ImGuiContext*, const net::StationView&)>
        show_station_operations;
};
ServiceWindowCallees default_service_window_callees();

// The close button and, at a contracts agent, the tracker whose click ends
// the agent's service. Returns whether the Contracts service was open after
// the close button.
bool show_service_controls(PlayState& play, ImGuiContext* ui, const ServiceWindowCallees& callees);

// The tracker (unless shown above), the contract log and the agent's window,
// with the contract request any of them returns.
void show_contract_windows(
    PlayState& play, ImGuiContext* ui, PlayInstant now, bool contracts_open, const ServiceWindowCallees& callees);

// Jukebox, Pilot Services and the technology specialist.
void show_other_service_windows(PlayState& play, ImGuiContext* ui, const ServiceWindowCallees& callees);

// The docked station screens and their request.
void show_station_operations_step(PlayState& play, ImGuiContext* ui, const ServiceWindowCallees& callees);

// A plain panel that stands for a window not built yet.
void show_placeholder_panel(ImGuiContext* ui, const char* title, const char* text);

} // namespace tervanix::client::play
