#pragma once
// Applies what the network thread reports of the chat lane to the chat state:
// lane opened and failed, each server message of the current lane, local
// congestion and requests that could not be delivered. Each call returns the
// chat requests the event calls for (resumes, catch-up pages, block requests,
// sends after a pilot lookup, mark-read); the caller sends them.
//
//     for (ChatEvent& event : drained)
//         send_chat_result(play, apply_chat_server_message(chat, event, ChatClock::now()));
//
// Events are applied one at a time in arrival order; messages of any lane
// other than the current one are ignored.

#include "client/chat/chat.h"
#include "client/net_thread.h"

#include <string_view>
#include <vector>

namespace tervanix::client::chat {

std::vector<net::ChatRequest> apply_chat_server_message(ChatState& chat, const ChatEvent& event, ChatClock::time_point now);
// A request that could not be handed on: a send's text goes back to its tab,
// an "unavailable" reason takes the chat offline, and the reason is shown.
void fail_chat_request(ChatState& chat, const net::ChatRequest& request, std::string_view reason);
void apply_chat_error(ChatState& chat, const net::ChatError& error);

// Offers each request, in order, to the bounded chat request channel without
// waiting; one that finds the channel closed or full fails with "chat is
// unavailable" or "chat is busy; try again", and the rest are still tried.
void send_chat_result(ChatState& chat, Sender<net::ChatRequest>& channel, std::vector<net::ChatRequest> requests);

// "rate limited (retry in 2.5s)": the error's text and, when the server gave
// one, the wait in seconds with one decimal.
std::string chat_error_notice(const net::ChatError& error);

} // namespace tervanix::client::chat
