#pragma once
// Placing a chartered station's 400 x 400 m building zone: starting it from
// the charter form, moving and turning it, asking the server for a preview
// of each new spot (at most one every 120 ms) and claiming exactly the spot
// the server has just approved. The server decides every rule; the client
// keeps the zone in the ship's zone and only enables buttons.
//
//     submit_station_charter(session, zone, ship_x, ship_y, ship_heading, now);
//     move_station_placement(session, centre_x, centre_y, now);   // the cursor moved
//     commit_station_placement(session);                          // "Claim Site" or a click

#include "client/player_station/player_station_session.h"

#include <functional>

namespace tervanix::client {

inline constexpr std::chrono::milliseconds placement_preview_spacing { 120 };
inline constexpr double placement_start_ahead = 700; // metres ahead of the ship

// "Place Building Zone": a new placement 700 m ahead of the ship, previewed at once.
void submit_station_charter(
    PlayerStationSession& session, net::ZoneId zone, double ship_x, double ship_y, double ship_heading, StationTime now);

// Moves the zone's centre (a non-finite pair is ignored) and previews when due.
void move_station_placement(PlayerStationSession& session, double x, double y, StationTime now);
// Turns the zone by quarter turns (negative: back) and previews when due.
void rotate_station_placement(PlayerStationSession& session, int quarter_turns, StationTime now);
// Queues a preview of the current spot when one is due; whether it did.
bool maybe_preview_placement(PlayerStationSession& session, StationTime now);

// The fresh 128-bit id a claim carries; tests pass their own.
using StationRequestIdSource = std::function<net::StationRequestId()>;
// Claims the site when the claim is allowed (claim_site_enabled).
void commit_station_placement(
    PlayerStationSession& session, const StationRequestIdSource& fresh_id = net::next_station_request_id);

// The last preview answers exactly the spot shown.
bool placement_preview_current(const PlacementSession& placement);
// "Claim Site": a current preview without issues, a valid name and, for an
// allowlist, a list that parses; nothing pending.
bool claim_site_enabled(const PlacementSession& placement);
// "Cancel": drops the placement unless a claim is on its way. Only the
// placement's own requests end; a request of another screen stays pending.
void cancel_station_placement(PlayerStationSession& session);

// The charter form may start a placement: a valid name and, for an
// allowlist, a list that parses.
bool charter_form_valid(const PlayerStationSession& session);

} // namespace tervanix::client
