#pragma once
// What the client knows of the chat lane: one record per channel with a
// bounded, sequence-ordered history and an unread count, a window of recently
// seen message ids that makes every insertion idempotent, the direct
// conversation summaries, the star system membership, the server clock, the
// active server notices, the blocked pilots and the sends awaiting a result.
//
//     ChatStore store;
//     insert_message(store, message, /*count_unread=*/true); // false: known
//     uint32_t unread = channel_unread(store, message.channel);
//
// Every collection is bounded and drops its oldest entry at the limit; no
// stream of server messages, however many distinct channels or ids it names,
// grows the store without end. Main thread only.

#include "net/chat_messages.h"

#include <chrono>
#include <compare>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tervanix::client::chat {

using ChatClock = std::chrono::steady_clock;

inline constexpr size_t CHAT_CHANNELS_MAX = 32;
inline constexpr size_t CHAT_CHANNEL_HISTORY_MAX = 500;
inline constexpr size_t CHAT_SEEN_IDS_MAX = 4096;
inline constexpr size_t CHAT_SUMMARIES_MAX = 64;
inline constexpr size_t CHAT_PENDING_SENDS_MAX = 64;
inline constexpr size_t CHAT_BLOCKED_LIST_MAX = 64;
inline constexpr size_t CHAT_NOTICE_LIST_MAX = 32;
// The notice index is fed one message at a time as well as by whole lists; it
// keeps the newest ids beyond this.
inline constexpr size_t CHAT_ACTIVE_NOTICES_MAX = 256;
// Blocks arrive one at a time as well; a pilot never blocks this many others
// in one session, so a new block beyond it is refused (and logged).
inline constexpr size_t CHAT_BLOCKED_MAX = 1024;

// A total order over channel references, for sets and maps keyed by channel.
struct ChannelKey {
    uint8_t kind = 0;
    uint64_t payload = 0;
    auto operator<=>(const ChannelKey&) const = default;
};
ChannelKey channel_key(const net::ChatChannelRef& channel);

enum class ChatLinkStatus : uint8_t {
    Syncing, // lane opened, bootstrap not yet received
    Ready,   // bootstrap received
    Offline, // lane failed or chat reported unavailable
};

struct ChannelRecord {
    std::optional<uint64_t> newest_sequence; // highest sequence accepted; drives the resume
    std::optional<uint64_t> next_before;     // where earlier history starts
    std::deque<net::ChatMessage> history;    // ascending sequence, no two alike
    uint32_t unread = 0;
    bool catching_up = false;
    bool more_before = false;
};

struct PendingSend {
    net::ChatSendTarget target;
    std::string body;
    bool operator==(const PendingSend&) const = default;
};

struct ServerClock {
    int64_t server_ms = 0;
    ChatClock::time_point received_at;
};

struct ChatStore {
    // In order of last touch, oldest first; at most 32, and the only owner of
    // the channel records.
    std::vector<std::pair<net::ChatChannelRef, ChannelRecord>> channels;
    std::deque<uint64_t> seen_order;
    std::unordered_set<uint64_t> seen_ids;
    std::deque<std::pair<net::ChatRequestId, PendingSend>> pending_sends; // in order of recording
    std::deque<net::ChatConversationSummary> summaries;
    std::optional<net::ChatSystemMembership> membership;
    std::optional<net::ChatChannelRef> active_channel;
    std::optional<ServerClock> server_clock;
    std::map<uint64_t, std::string> blocked; // pilot id to name
    std::map<uint64_t, net::ChatMessage> active_notices; // by message id
    bool active_at_newest = true;
    ChatLinkStatus status = ChatLinkStatus::Syncing;
    // Messages from the server whose text broke the chat text rules; dropped.
    uint64_t rejected_messages = 0;
};

// Whether a server message may be stored: a redacted message has no text to
// check; any other body must pass the chat text rules.
bool message_text_acceptable(const net::ChatMessage& message);

// Stores one message; false when it was already known (by id, or by sequence
// in its channel) or its text was refused (counted in rejected_messages).
bool insert_message(ChatStore& store, net::ChatMessage message, bool count_unread);
void touch_channel(ChatStore& store, const net::ChatChannelRef& channel);
const ChannelRecord* find_channel(const ChatStore& store, const net::ChatChannelRef& channel);
ChannelRecord* channel_record_mut(ChatStore& store, const net::ChatChannelRef& channel);
// Empties the history and unread count; the newest sequence and the seen ids
// stay, so a later catch-up does not bring the cleared lines back.
void clear_channel(ChatStore& store, const net::ChatChannelRef& channel);
// The chat window tells the store every frame which channel it shows and
// whether that transcript is at its newest line.
void set_active_channel(ChatStore& store, std::optional<net::ChatChannelRef> channel, bool at_newest);

uint32_t channel_unread(const ChatStore& store, const net::ChatChannelRef& channel);
uint32_t direct_unread_total(const ChatStore& store);
// The newest message in the channel from a pilot of that name, ASCII letters
// compared without case.
const net::ChatMessage* latest_message_from(
    const ChatStore& store, const net::ChatChannelRef& channel, std::string_view pilot_name);

// Returns the send evicted to make room (the oldest beyond 64), if any. A
// request id already pending keeps its first send.
std::optional<PendingSend> record_pending_send(ChatStore& store, const net::ChatRequestId& id, PendingSend send);
std::optional<PendingSend> take_pending_send(ChatStore& store, const net::ChatRequestId& id);

void set_membership(ChatStore& store, net::ChatSystemMembership membership);
void sync_server_clock(ChatStore& store, int64_t server_now_ms, ChatClock::time_point now);
// Milliseconds of server time; 0 until the server clock was received.
int64_t estimated_server_now(const ChatStore& store, ChatClock::time_point now);

void index_notice(ChatStore& store, const net::ChatMessage& message);
void cancel_notice(ChatStore& store, uint64_t message_id);
// A complete list of the current system's notices.
void replace_active_notices(ChatStore& store, std::vector<net::ChatMessage> notices);
void redact_message(ChatStore& store, uint64_t message_id);

void mark_gap(ChatStore& store, const net::ChatChannelRef& channel);
void set_catching_up(ChatStore& store, const net::ChatChannelRef& channel, bool catching_up);

void update_summary(ChatStore& store, uint64_t conversation, net::ChatParticipant peer, net::ChatMessage message,
    bool count_unread);
const net::ChatConversationSummary* find_summary_by_peer(const ChatStore& store, net::PilotId pilot);
void replace_summaries(ChatStore& store, std::vector<net::ChatConversationSummary> summaries);

// A new pilot beyond CHAT_BLOCKED_MAX is not stored; renames and unblocks always apply.
void apply_block_state(ChatStore& store, const net::ChatBlockState& state);
void replace_blocked(ChatStore& store, const std::vector<net::ChatParticipant>& pilots);

} // namespace tervanix::client::chat
