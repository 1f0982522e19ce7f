#pragma once
// How the client fills its chat lane requests: fresh request ids, the resume
// after a (re)connection or local congestion, the catch-up chain after a gap,
// history pages and marking a direct conversation read.

#include "net/chat_messages.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::net {

// At most this many channels are resumed, this many cursors to a Resume.
inline constexpr size_t CHAT_RESUME_CHANNELS_MAX = 64;
inline constexpr size_t CHAT_RESUME_CURSORS_PER_MESSAGE = 4;
// History and catch-up pages always ask for this many messages.
inline constexpr uint16_t CHAT_PAGE_LIMIT = 50;

inline constexpr std::string_view CHAT_CONGESTION_NOTICE = "Chat caught up after local congestion";
inline constexpr std::string_view CHAT_PILOT_NOT_FOUND = "Pilot not found";

// 16 bytes from this thread's random generator.
ChatRequestId fresh_chat_request_id();

// The Resume messages for the channels whose last sequence the client knows:
// the first 64 of them, 4 cursors a message; one empty Resume when it knows none.
std::vector<ChatClientMessage> chat_resume_requests(std::span<const ChatCursor> known);

ChatClientMessage chat_load_history_request(ChatChannelRef channel, std::optional<uint64_t> before);
// After a gap: catch up from the gap's sequence.
ChatClientMessage chat_catch_up_after_gap(const chat_server_message::Gap& gap);
// After a catch-up page: the next one while the server says more follows.
std::optional<ChatClientMessage> chat_next_catch_up(const chat_server_message::CatchUpChunk& chunk);

// Mark-read for a live message: only for the direct conversation that is the
// current tab while its transcript shows the newest line.
std::optional<ChatClientMessage> chat_mark_read(const ChatMessage& message,
    std::optional<uint64_t> current_direct_conversation, bool scrolled_to_newest);

// A line to the system channel of the membership the client last received.
ChatClientMessage chat_send_to_system(uint64_t membership_epoch, std::string body);
ChatClientMessage chat_send_direct(PilotId pilot, std::string body);
ChatClientMessage chat_resolve_pilot(std::string name);

} // namespace tervanix::net
