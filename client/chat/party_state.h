#pragma once
// The chat state's view of the pilot's party: which party the pilot is in, the
// pending invitation, the party transcript with its unread count, and the
// queue of party commands, which is emptied when the party changes. Party
// messages arrive on the reliable stream; the play session applies each one
// in arrival order.

#include "client/chat/chat.h"

namespace tervanix::client::chat {

void apply_party_message(ChatState& chat, const net::PartyServerMessage& message, ChatClock::time_point now);
// The play state's view of the party for the party HUD: a party of the same
// id with an older epoch is ignored, a party keeps its first five members and
// ends a pending invitation; leaving keeps the invitation; an invitation
// replaces the pending one and is closed only by its own id.
void apply_party_view(std::optional<net::PartySnapshot>& party, std::optional<net::PartyInvite>& invite,
    const net::PartyServerMessage& message);
inline constexpr size_t PARTY_MEMBERS_SHOWN = 5;

// Appends a transcript line (at most 200 kept); counts it unread unless the
// party transcript is on screen at its newest line.
void append_party_line(ChatState& chat, PartyLine line, bool count_unread);

} // namespace tervanix::client::chat
