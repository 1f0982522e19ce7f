#pragma once
// Whether the chat composer owns the keyboard this frame: Enter opens it,
// slash opens it with "/" typed, and it closes and lets go of the keyboard
// whenever the chat is not on screen or another screen owns the keyboard.
// Runs once an in-world frame, before the HUDs are drawn.
//
//     bool const composing = handle_chat_open_keys(play.chat, frame.input, frame.ui, blocked, flight_keys);
//     // composing: the frame's own key shortcuts stay quiet

#include "client/chat/chat.h"
#include "engine/input.h"

struct ImGuiContext;

namespace tervanix::client::play {

// `blocked`: another screen, modal or panel owns the keyboard. `flight_keys`:
// the flight view owns it (free flight, no panel open). Returns whether the
// composer is open after the call.
bool handle_chat_open_keys(
    chat::ChatState& chat, engine::InputState& input, ImGuiContext* ui, bool blocked, bool flight_keys);

} // namespace tervanix::client::play
