#pragma once
// The on-foot steps of the in-world frame and the network handler's calls
// into the character world, on the whole play state.
//
//   advance_character_world_readiness(play, frame, draw, now); // every in-world frame, early
//   update_ground_play(play, frame, draw, now);                // sets character_play.owned_frame
//   apply_character_server_message(play, std::move(message), now); // per Character message
//   feed_character_prediction(play, snapshot);                 // per character datagram

#include "client/play/play_state.h"
#include "engine/draw_list.h"
#include "engine/frame.h"
#include "engine/input.h"

namespace tervanix::client::play {

// Takes the collision loader's results, answers the server once per prepared
// visit and enters the world when it can. Binds the frame's asset store to
// the character world the first time.
void advance_character_world_readiness(PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw, PlayInstant now);
// Binds the on-foot world's asset, visual and door-sound services once per
// play session. A world announced before the session's first frame (a
// welcome that starts the pilot on foot) is prepared with them too.
void bind_character_play_services(PlayState& play, engine::AssetStore& assets, engine::AudioSystem& audio);

// While a character world is active: runs the due ticks with the sampled
// controls, plays the door cues and marks the relay; records whether the
// on-foot view owned the frame (then the flight path does not run).
void update_ground_play(PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw, PlayInstant now);

// The pilot's controls of this frame as the next ticks' input: the movement
// keys (W A S D) relative to the screen, sprint (Left Shift), the facing kept,
// the view clock. Nothing moves while the keyboard is not the game's (a text
// field has it or the window has no focus), a transition is pending or a
// service panel is open.
character::CharacterInput sample_ground_controls(
    const CharacterPlayState& ground, const engine::InputState& input, bool keyboard_for_game);

// Whether the character takes the pilot's keys and pointer this frame: not
// while the session menu (and its settings window), the inventory, the
// contract log or a party invite is up, the chat composer holds the keyboard
// or E just opened a loot container.
bool on_foot_gameplay_input_allowed(const PlayState& play);

// The frame-free part of update_ground_play; true when the on-foot view owns the frame.
bool run_ground_play(CharacterPlayState& ground, double dt, engine::DrawList& draw);

void apply_character_server_message(PlayState& play, net::CharacterServerReliable message, PlayInstant now);
void feed_character_prediction(PlayState& play, const net::CharacterSnapshot& message);
void reset_character_world_state(PlayState& play);

// Backs out of the open on-foot service: the server hears of it only while a
// service is open or asked for in an active world; the local service state
// and the appearance preview go.
void close_character_service(CharacterPlayState& ground);

} // namespace tervanix::client::play
