#pragma once
// The owner operations panel under Dock Control in a player station the
// pilot may edit: the parts fabricator (the station factory), who may dock,
// the station's name, closing it for construction and the way into Build
// Mode. Everything shown comes from the management and factory views; every
// action is a request queued into the session's outbox.
//
//     show_station_management_panel(play.player_station, ui, station, now);   // each frame on the page

#include "client/player_station/player_station_session.h"

struct ImGuiContext;

namespace tervanix::client {

// The fabricator's fixed figures, used for its texts and buttons only.
inline constexpr uint32_t factory_batch_ore = 80;
inline constexpr uint32_t factory_batch_gas = 30;
inline constexpr uint32_t factory_batch_fuel = 5;
inline constexpr uint32_t factory_batch_parts = 50;
inline constexpr uint32_t factory_batch_seconds = 30;
inline constexpr uint64_t factory_batch_ms = 30000;
inline constexpr double factory_commission_ore = 100;
inline constexpr double factory_commission_parts = 20;
inline constexpr uint32_t factory_ore_capacity = 800;
inline constexpr uint32_t factory_gas_capacity = 350;
inline constexpr uint32_t factory_output_capacity = 500;

inline constexpr std::chrono::seconds factory_poll_interval { 1 };
inline constexpr std::chrono::seconds factory_poll_retry { 5 };

// "Awaiting commissioning", "Running", ...; "Not installed" and "Station inactive" first.
std::string factory_status_text(const net::StationFactoryView& view);
bool factory_load_enabled(const net::StationFactoryView& view);
bool factory_commission_enabled(const net::StationFactoryView& view, bool command_pending);
// "Build Mode" is offered: closed for construction and nobody visiting.
bool build_mode_offered(const net::StationManagementView& view);

// Asks for the factory view about once a second while the panel shows and no
// command is outstanding; an unanswered request is repeated after 5 s.
void poll_station_factory(PlayerStationSession& session, net::StationId station, StationTime now);
// Queues the command against the view's state revision; nothing while one is pending.
void queue_factory_command(
    PlayerStationSession& session, const net::StationFactoryView& view, net::FactoryAction command);

void show_station_management_panel(
    PlayerStationSession& session, ImGuiContext* ui, net::StationId station, StationTime now);

} // namespace tervanix::client
