#pragma once
// The fixed 1/30 s ticks of the pilot on foot: each tick opens the doors the
// predicted character stands in, predicts the character with the tick's
// controls and sends them; the frame's door cues go to the audio.
//
//   run_character_ticks(ground, frame_dt); // once a frame while a world is active
//   play_door_sounds(ground);

#include "client/ground/world_entry.h"

#include <cstdint>

namespace tervanix::client {

inline constexpr double CHARACTER_TICK_SECONDS = 1.0 / 30.0;
// At most a second of ticks of backlog; older time is dropped.
inline constexpr double CHARACTER_TICK_BACKLOG_SECONDS = ON_FOOT_BACKLOG_SECONDS;

// Runs the ticks that `dt` seconds make due with `state.input` and returns
// how many inputs were sent. The next tick is first raised past the newest
// server tick; a tick whose prediction fails sends nothing and keeps its
// number. Nothing runs until the character has a state.
uint32_t run_character_ticks(CharacterPlayState& state, double dt);

// Plays every queued door cue whose sound was loaded, and empties the queue.
void play_door_sounds(CharacterPlayState& state);

} // namespace tervanix::client
