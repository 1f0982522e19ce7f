#pragma once
// Spawned entity content: turns the static description the server gave a net
// id into the flight view's visual record (ship, drone, missile, gas cloud,
// or scenery and wrecks), with its definitions from the game data and its
// prefabs asked of the asset store. Content the game data does not know is
// warned about ("client::play") and left without a record.

#include "client/play/play_state.h"

namespace tervanix::client::play {

// Called right after the game state applied a spawn of `id`.
void resolve_spawn_content(PlayState& play, const PlayAssets& assets, net::NetId id);

// Removes every visual record of the id (ships, drones, missiles, scenery and
// wrecks, gas clouds).
void remove_visual_records(PlayState& play, net::NetId id);

// The catalogue colour of a resource kind; white when the kind is unknown.
glm::vec3 resource_color(const sim::GameData& data, std::string_view kind);

} // namespace tervanix::client::play
