#pragma once
// The effects of destructions the server reported: once the render tick has
// reached an event's tick, its particle bursts play and the destroyed
// entity's visual record goes, so it stops being drawn in the same frame.

#include "client/play/play_state.h"

namespace tervanix::client::play {

// Flash, fireball and embers of a destroyed ship.
void emit_ship_explosion(engine::ParticleSystem& particles, glm::dvec2 position, glm::dvec2 velocity);

// Plays the events due at the play state's render tick, in ascending net id
// order. An event whose net id a new entity re-uses plays its bursts and
// removes nothing.
void play_due_flight_events(PlayState& play);

} // namespace tervanix::client::play
