#pragma once
// The in-world frame's chat and party steps: the pointer tests of the chat
// panel and the party HUD, the party section (portraits, party HUD, its
// commands and voice mutes) and the chat frame (chat HUD, its requests and
// the party commands the composer queued).
//
//     play.frame.pointer_over_chat_or_party = pointer_over_chat_or_party(play, frame);
//     show_party_section(play, frame);
//     run_chat_frame(play, frame.ui);

#include "client/hud/party/party_ui.h"
#include "client/play/play_state.h"
#include "engine/frame.h"

struct ImGuiContext;

namespace tervanix::client::play {

// Whether the pointer rests on the chat panel (while chat is on screen) or on
// the party HUD: pointer input there is not the world view's.
bool pointer_over_chat_or_party(const PlayState& play, const engine::FrameContext& frame);

// What the party HUD shows of voice: the session's speaking list, and the
// members of the party muted in the session or blocked in chat.
hud::PartyHudVoice party_hud_voice(const voice::PartyVoiceSession& voice, const chat::ChatState& chat,
    const std::optional<net::PartySnapshot>& party, bool voice_enabled);

// Refreshes the portraits, draws the party HUD and carries out its clicks:
// each party command goes out as one reliable message, each mute toggle
// flips that member's voice mute.
void show_party_section(PlayState& play, const engine::FrameContext& frame);

// Draws the chat HUD, hands its requests to the chat lane and sends the
// party commands the composer queued.
void run_chat_frame(PlayState& play, ImGuiContext* ui);

} // namespace tervanix::client::play
