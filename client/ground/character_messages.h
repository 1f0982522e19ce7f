#pragma once
// The server's character world messages applied to the on-foot play state:
// PrepareWorld tears down the previous visit, requests what the new one needs
// and starts its collision build; the entry is kept until the world can be
// entered; the other messages change one piece of state each, only for the
// visit they belong to. Nothing here fails: problems end up in the notice.
//
//   apply_character_server_message(ground, std::move(message), now); // after the play handler's own work

#include "client/ground/world_entry.h"

namespace tervanix::client {

// The prefab of the station's jukebox console.
inline constexpr std::string_view JUKEBOX_CONSOLE_PREFAB = "stations/kit/v1/frontier/blue/console";

void apply_character_server_message(CharacterPlayState& state, net::CharacterServerReliable message, GroundInstant now);

// Whether an objective status may replace `held` (none: nothing held yet).
bool accept_objective_status(const std::optional<net::GroundObjectiveStatus>& held,
    const net::GroundObjectiveStatus& status);

} // namespace tervanix::client
