#pragma once
// The "Station Placement" window, shown while a building zone is placed:
// where the zone is, the charter's name and access, the server's verdict on
// the last preview, and "Cancel" and "Claim Site".
//
//     show_station_placement_window(ui, play.player_station);

#include "client/player_station/player_station_session.h"

struct ImGuiContext;

namespace tervanix::client {

void show_station_placement_window(ImGuiContext* ui, PlayerStationSession& session);

} // namespace tervanix::client
