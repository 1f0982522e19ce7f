#pragma once
// The in-world frame's steps around the ground inventory: the time-out of
// the waiting request, the I key that opens and closes the inventory window,
// and the loot markers with the collect requests they lead to. Requests go
// out as client message 26 without waiting for their answer.
//
//   run_inventory_timeout_step(play, now);          // early in every frame
//   run_inventory_key_step(play, frame.input);       // outside the builder, menu and chat
//   run_loot_markers_step(play, frame, draw, now);   // after the view's overlays
//   open_ground_loot_in_reach(play, frame.input, now); // on foot, before the character's step
//   open_loot_container(play, action, now);          // E in reach or a panel's button

#include "client/ground/loot_markers.h"
#include "client/play/play_state.h"
#include "engine/draw_list.h"
#include "engine/frame.h"
#include "engine/input.h"

namespace tervanix::client::play {

// Client message 26 with one ground inventory request.
void send_ground_inventory_request(PlayState& play, net::GroundInventoryRequest request);

// Asks for a container's parts. With no inventory view held yet it asks for
// the inventory instead; while a request waits or a refresh is due it does
// nothing. Ground containers go as CollectLoot with the visit, space ones as
// CollectSpaceLoot, both quoting the held view's revision.
void open_loot_container(PlayState& play, const LootAction& action, PlayInstant now);

// Sends the Refresh that the inventory time-out returns, at once.
void run_inventory_timeout_step(PlayState& play, PlayInstant now);

// I flips the inventory window. Opening asks for the inventory; closing at
// the weapon workbench ends that service.
void run_inventory_key_step(PlayState& play, const engine::InputState& input);

// On foot, before the character's own step: E (or the gamepad's West button)
// collects the container in reach unless the inventory or the menu is open or
// chat has the keyboard. True when it did; the character then ignores the
// pilot's input for this frame, so the same E starts no interaction.
bool open_ground_loot_in_reach(PlayState& play, const engine::InputState& input, PlayInstant now);

// On foot: the ground markers are drawn and a panel's pick is collected
// (unless E collected this frame). In open
// space with a known zone and own pose: the space markers, whose pick is
// collected. Picks count only while the inventory and the menu are closed and
// the pilot is alive.
void run_loot_markers_step(PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw, PlayInstant now);

// Whether the pointer rests on a space loot panel this frame (open space,
// zone and own pose known); the flight controls then leave the click alone.
bool pointer_over_space_loot(const PlayState& play, const engine::FrameContext& frame);

} // namespace tervanix::client::play
