#pragma once
// The docked station operations window: header, active ship row, notices,
// tab strip and the scrolling workspace with the page of the selected tab
// (hangar, drone bay, cargo transfer and warehouse, commodity market,
// shipyard with the station charter card, dock control). Drawn once a frame
// while the pilot is docked; a click produces at most one station action,
// which the caller sends (the later click of a frame wins). The charter card
// and the owner operations panel queue theirs on the player station outbox.
//
//     if (auto action = show_station_operations({ ui, data, view, state, session, now })) ...

#include "client/player_station/player_station_session.h"
#include "client/station/station_window_state.h"
#include "sim/game_data.h"

#include <deque>
#include <optional>

struct ImGuiContext;

namespace tervanix::client::station {

struct StationWindowInputs {
    ImGuiContext* ui = nullptr;
    const sim::GameData& game_data;
    const net::StationView& view;
    StationWindowState& state;
    PlayerStationSession& station_session; // the charter card and the owner panel queue here
    StationInstant now;
};

std::optional<StationAction> show_station_operations(const StationWindowInputs& inputs);

// The Hangar page's table body, drawn inside the "station_hangar" grid of six
// columns. A click writes its action into `slot`, replacing whatever an
// earlier control of the same frame wrote there.
void show_hangar_table(const net::StationView& view, bool pending, std::optional<StationAction>& slot);

} // namespace tervanix::client::station
