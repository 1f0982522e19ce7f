#pragma once
// The chat state's view of the pilot's party: which party the pilot is in, the
// pending invitation, the party transcript with its unread count, and the
// queue of party commands, which is emptied when the party changes. Party
// messages arrive on the reliable stream; the play session applies each one
// in arrival order.

#include "client/chat/chat.h"

namespace tervanix::client::chat {

void apply_party_message(ChatState& chat, const net::PartyServerMessage& message, ChatClock::time_point now);
// Appends a transcript line (at most 200 kept); counts it unread unless the
// party transcript is on screen at its newest line.
void append_party_line(ChatState& chat, PartyLine line, bool count_unread);

} // namespace tervanix::client::chat
