#pragma once
// The "My Stations" window: the pilot's owned stations (the directory walk),
// the charters held with the form that starts a new station, and for one
// chosen station its exterior state and the decommissioning controls. It
// changes only the session's fields and outbox and returns what the UI layer
// must do beyond them: start a placement or warp to a station.
//
//     auto result = show_owned_station_directory(ui, play.player_station, inputs);

#include "client/player_station/player_station_session.h"
#include "net/universe_records.h"

#include <optional>
#include <variant>

struct ImGuiContext;

namespace tervanix::client {

struct MyStationsInputs {
    bool open_flight = false;           // not docked, no world transition, no placement
    std::optional<net::ZoneId> own_zone; // of the active ship
    const net::UniverseCatalogInfo* catalog = nullptr;
};

namespace my_stations_result {
struct Nothing { };
struct StartPlacement { };
struct WarpToStation {
    net::StationId station;
};
} // namespace my_stations_result
using MyStationsResult = std::variant<my_stations_result::Nothing, my_stations_result::StartPlacement,
    my_stations_result::WarpToStation>;

// "Alpha Reach", or "System 7" for a zone the catalogue lacks.
std::string station_system_name(const net::UniverseCatalogInfo* catalog, net::ZoneId zone);

// "Place Building Zone" may be pressed.
bool place_building_zone_enabled(const PlayerStationSession& session, const MyStationsInputs& inputs);

// Drawn while directory_open is set and neither a placement nor an exterior
// builder is open; the close button clears directory_open.
MyStationsResult show_owned_station_directory(
    ImGuiContext* ui, PlayerStationSession& session, const MyStationsInputs& inputs);

} // namespace tervanix::client
