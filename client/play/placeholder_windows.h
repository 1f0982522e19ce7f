#pragma once
// Plain stand-ins for the in-world windows whose full form is still to come:
// the party HUD, the chat HUD's composer line and the station exterior
// builder. Each is called where the finished window will be, does the least
// its callers rely on (the chat line sends, the builder closes) and says
// what it is.
//
//     show_party_hud_placeholder(play, ui);            // with the overlays
//     frame.pointer_over_chat_or_party = chat_or_party_panel_hovered(ui);

#include "client/play/play_state.h"

#include <vector>

struct ImGuiContext;

namespace tervanix::client::play {

inline constexpr const char* party_window_name = "PARTY";
inline constexpr const char* exterior_builder_window_name = "STATION EXTERIOR BUILDER";

// The lines of the party panel: one a member, the leader marked, then the
// invitation waiting for an answer. Empty outside a party with no invitation.
std::vector<std::string> party_panel_lines(const PlayState& play);

// The party's members at the left edge while in a party or invited.
void show_party_hud_placeholder(const PlayState& play, ImGuiContext* ui);
// While composing: the composer line. Enter carries the line out (requests go
// on the chat's outgoing queue); Escape or an empty Enter closes it.
void show_chat_hud_placeholder(PlayState& play, ImGuiContext* ui);
// While the builder is open; "CLOSE" leaves it.
void show_exterior_builder_placeholder(PlayState& play, ImGuiContext* ui);

// Whether the pointer rests on the chat or the party panel this frame.
bool chat_or_party_panel_hovered(ImGuiContext* ui);

} // namespace tervanix::client::play
