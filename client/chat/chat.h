#pragma once
// The client's one chat record: the chat lane's message store, the current tab
// and the composer drafts, the local notices, the sent-line memory, the queue
// of outgoing chat requests, the reply target and the party's transcript. The
// play session owns it; the shell, the chat panels and the party handling
// borrow it in turn on the main thread.
//
//     ChatState chat = new_chat_state();
//     std::vector<net::ChatRequest> out;
//     send_channel_message(chat, net::chat_send_target::Global {}, " hi ", out); // queues Send "hi"
//
// Nothing here fails: refusals become local notices, and every limit drops the
// oldest entry silently.

#include "client/chat/chat_store.h"
#include "net/party_messages.h"

#include <compare>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tervanix::client::chat {

inline constexpr size_t CHAT_NOTICES_MAX = 8;
inline constexpr size_t CHAT_SENT_LINES_MAX = 50;
inline constexpr size_t CHAT_OUTGOING_MAX = 64;
inline constexpr size_t CHAT_DRAFTS_MAX = 65;
inline constexpr size_t PARTY_LINES_MAX = 200;
// Pilot lookups waiting for the server's answer; beyond this the oldest is
// forgotten (and logged): a server that answers none cannot grow the map.
inline constexpr size_t CHAT_PILOT_LOOKUPS_MAX = 64;

// The tab the chat panel shows and the key of the drafts. A direct tab names
// the peer pilot, not the conversation.
struct ChatTab {
    enum class Kind : uint8_t { System, Global, Party, Direct };
    Kind kind = Kind::System;
    uint64_t pilot = 0; // Direct only; 0 otherwise

    static ChatTab system() { return {}; }
    static ChatTab global() { return { Kind::Global, 0 }; }
    static ChatTab party() { return { Kind::Party, 0 }; }
    static ChatTab direct(net::PilotId peer) { return { Kind::Direct, peer.value }; }
    auto operator<=>(const ChatTab&) const = default;
};

ChatTab tab_of_target(const net::ChatSendTarget& target);

enum class ChatWindowMode : uint8_t {
    Open,      // panel shown, composer idle
    Composing, // composer has the keyboard
    Minimised, // only header and tabs
};

// What to do once a pilot name lookup answers.
namespace pending_pilot_action {
struct Tell {
    std::optional<std::string> message;
    bool operator==(const Tell&) const = default;
};
struct SetBlocked {
    bool blocked = false;
    bool operator==(const SetBlocked&) const = default;
};
} // namespace pending_pilot_action
using PendingPilotAction = std::variant<pending_pilot_action::Tell, pending_pilot_action::SetBlocked>;

struct ChatRequestIdLess {
    bool operator()(const net::ChatRequestId& a, const net::ChatRequestId& b) const { return a.bytes < b.bytes; }
};

struct PartyLine {
    std::optional<std::string> sender_name; // absent for a party notice
    std::string body;
    int64_t sent_at_ms = 0; // server clock
    bool operator==(const PartyLine&) const = default;
};

struct ChatState {
    std::optional<size_t> recall_position; // into sent_lines, 0 = newest
    std::optional<uint64_t> session;       // the lane whose events are applied
    std::optional<net::PilotId> own_pilot;
    std::optional<net::PartyId> party;
    std::optional<net::PartyInviteId> pending_invite;
    std::optional<uint64_t> last_party_sequence;
    ChatTab tab;
    ChatStore store;
    std::deque<ChatTab> tab_order; // least recently used first
    std::deque<std::string> sent_lines; // oldest first
    std::vector<net::ChatCommandSpec> commands;
    std::deque<std::string> notices; // oldest first
    std::vector<net::ChatConversationSummary> summaries_page;
    std::vector<net::ChatParticipant> blocked_page;
    std::vector<net::ChatMessage> notices_page;
    std::deque<net::ChatRequest> outgoing;
    std::deque<PartyLine> party_lines;
    std::vector<net::PartyCommand> party_commands;
    std::optional<net::ChatParticipant> reply_target;
    std::map<ChatTab, std::string> drafts;
    std::map<net::ChatRequestId, PendingPilotAction, ChatRequestIdLess> pending_pilot_actions;
    // The lookup ids in the order they were made; may still name answered ones.
    std::deque<net::ChatRequestId> pilot_lookup_order;
    std::set<ChannelKey> history_requested;
    size_t completion_index = 0;
    uint32_t party_unread = 0;
    bool focus_composer = false;
    // The slash that opened the composer put its "/" in the draft before its
    // typed character came: that character, when it comes, is not added again.
    bool slash_text_due = false;
    bool completion_dismissed = false;
    bool stick_to_newest = true;
    bool chat_shown = true;
    bool composer_locked = false;
    ChatWindowMode mode = ChatWindowMode::Open;
};

// Empty, with drafts for the System, Global and Party tabs.
ChatState new_chat_state();

void push_chat_notice(ChatState& chat, std::string text);
void touch_tab(ChatState& chat, ChatTab tab);
// Sets the tab, sticks to its newest line and ends any recall.
void switch_tab(ChatState& chat, ChatTab tab);
std::string current_draft(const ChatState& chat);
std::string& current_draft_mut(ChatState& chat);
void remember_sent_line(ChatState& chat, std::string line);
void recall_sent_line(ChatState& chat, bool older);
// Checks the body with the chat text rules; a refusal becomes a notice and
// queues nothing. Returns whether a Send was appended to `requests`.
bool send_channel_message(
    ChatState& chat, const net::ChatSendTarget& target, std::string_view body, std::vector<net::ChatRequest>& requests);
net::ChatRequestId new_chat_request_id();
void open_direct_conversation(ChatState& chat, const net::ChatParticipant& peer);
void restore_failed_send(ChatState& chat, const PendingSend& send);
// Resume requests for the channels with a known sequence, then the sends still
// waiting for a result.
std::vector<net::ChatRequest> resume_requests(const ChatState& chat);
// Appends to `outgoing` while there is room; a request that does not fit is dropped.
void queue_chat_request(ChatState& chat, net::ChatRequest request);
// Stores what to do when the lookup `id` is answered (an entry with that id
// is replaced), forgetting the oldest unanswered lookup beyond the limit.
void remember_pilot_lookup(ChatState& chat, const net::ChatRequestId& id, PendingPilotAction action);
// A pending pilot lookup for /tell with text gives its text back to the
// current tab's draft when that draft is empty.
void restore_tell_text(ChatState& chat, const net::ChatRequestId& id);

} // namespace tervanix::client::chat
