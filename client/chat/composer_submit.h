#pragma once
// What pressing Enter in the chat composer does: the current draft is parsed
// as a chat line and carried out against the chat state. It sends to the
// current tab's addressee, switches tabs, queues party commands, asks the
// server to resolve a pilot name, blocks, reports, runs server commands,
// clears a channel or prints help. Everything the player is told is a local
// notice. A line carried out joins the sent lines and empties the composer; a
// refused line stays in the composer to be corrected.

#include "client/chat/chat.h"

#include <string_view>
#include <vector>

namespace tervanix::client::chat {

// Requests for the chat lane are appended to `requests`; party commands go on
// the chat state's party queue.
void submit_chat_line(ChatState& chat, std::vector<net::ChatRequest>& requests);
// Party chat: needs a party and a body that passes the chat text check.
bool send_party_chat(ChatState& chat, std::string_view body);

} // namespace tervanix::client::chat
