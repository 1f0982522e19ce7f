/*
 * Keeps the client's chat input state: which tab is open, a draft per tab, lines sent earlier,
 * notices, and the requests waiting for an answer. Checked text goes into the caller's request
 * list and also into the store's pending sends, from which it can be sent again on resume; a
 * failed send can be put back into its tab's draft. Writes to drafts go through touch_tab first,
 * because it may erase map entries.
 */
#include "client/chat/chat.h"

#include "common/logging.h"
#include "net/chat_requests.h"
#include "net/value_checks.h"

#include <algorithm>

namespace tervanix::client::chat {

namespace ccm = net::chat_client_message;
namespace cst = net::chat_send_target;

// Any target that is neither System nor Global must be Direct: std::get throws
// std::bad_variant_access otherwise.
ChatTab tab_of_target(const net::ChatSendTarget& target)
{
    if (std::holds_alternative<cst::System>(target))
        return ChatTab::system();
    if (std::holds_alternative<cst::Global>(target))
        return ChatTab::global();
    return ChatTab::direct(std::get<cst::Direct>(target).value);
}

ChatState new_chat_state()
{
    ChatState chat;
    // Indexing inserts an empty draft, so these three count towards CHAT_DRAFTS_MAX from the
    // start, though tab_order learns of a tab only once it is touched.
    chat.drafts[ChatTab::system()];
    chat.drafts[ChatTab::global()];
    chat.drafts[ChatTab::party()];
    return chat;
}

void push_chat_notice(ChatState& chat, std::string text)
{
    chat.notices.push_back(std::move(text));
    while (chat.notices.size() > CHAT_NOTICES_MAX)
        chat.notices.pop_front();
}

void touch_tab(ChatState& chat, ChatTab tab)
{
    // Removing the tab before appending it keeps each tab in the order once, with the most
    // recently used at the back.
    std::erase(chat.tab_order, tab);
    chat.tab_order.push_back(tab);
    // Only drafts of direct conversations other than the current one are ever
    // evicted, least recently used first.
    while (chat.drafts.size() > CHAT_DRAFTS_MAX && !chat.tab_order.empty()) {
        ChatTab const oldest = chat.tab_order.front();
        chat.tab_order.pop_front();
        if (oldest.kind == ChatTab::Kind::Direct && oldest != chat.tab) {
            chat.drafts.erase(oldest);
            continue;
        }
        // A tab that may not be evicted moves to the back and ends the pass. Without the break the
        // loop would spin forever once no evictable tab is left; the drafts may therefore stay
        // above the limit until a later call.
        chat.tab_order.push_back(oldest);
        break;
    }
}

void switch_tab(ChatState& chat, ChatTab tab)
{
    chat.tab = tab;
    chat.stick_to_newest = true;
    // A recall started in one tab does not carry on in the next: the next step back begins at the
    // newest line again.
    chat.recall_position.reset();
}

// Reads without inserting a draft or changing the eviction order, unlike current_draft_mut.
std::string current_draft(const ChatState& chat)
{
    auto found = chat.drafts.find(chat.tab);
    return found == chat.drafts.end() ? std::string {} : found->second;
}

std::string& current_draft_mut(ChatState& chat)
{
    // Touching comes before the lookup, so the returned reference is taken after any eviction.
    touch_tab(chat, chat.tab);
    return chat.drafts[chat.tab];
}

void remember_sent_line(ChatState& chat, std::string line)
{
    if (!line.empty()) {
        // A repeated line moves to the newest place instead of being stored twice: a, b, then a
        // again leaves b, a.
        std::erase(chat.sent_lines, line);
        chat.sent_lines.push_back(std::move(line));
        while (chat.sent_lines.size() > CHAT_SENT_LINES_MAX)
            chat.sent_lines.pop_front();
    }
    current_draft_mut(chat).clear();
    chat.recall_position.reset();
    chat.mode = ChatWindowMode::Open;
}

// The position counts back from the newest line. With a, b, c sent, the first step older gives
// position 0, index 3 - 1 - 0 = 2, so c; further steps give b and then a, where it stays. A step
// newer from position 0 leaves the recall and empties the draft.
void recall_sent_line(ChatState& chat, bool older)
{
    size_t const count = chat.sent_lines.size();
    if (count == 0)
        return;
    std::optional<size_t> position;
    if (chat.recall_position) {
        size_t const p = *chat.recall_position;
        if (older)
            position = std::min(p + 1, count - 1);
        else if (p > 0)
            position = p - 1;
    } else if (older) {
        position = 0;
    }
    chat.recall_position = position;
    if (!position) {
        current_draft_mut(chat).clear();
        return;
    }
    current_draft_mut(chat) = chat.sent_lines[count - 1 - *position];
}

bool send_channel_message(
    ChatState& chat, const net::ChatSendTarget& target, std::string_view body, std::vector<net::ChatRequest>& requests)
{
    auto checked = net::validate_chat_text(body);
    if (!checked) {
        push_chat_notice(chat, std::string(net::chat_text_error_message(checked.error())));
        return false;
    }
    net::ChatRequestId const id = new_chat_request_id();
    // A 65th pending send pushes out the oldest without a word.
    record_pending_send(chat.store, id, PendingSend { target, *checked });
    requests.emplace_back(ccm::Send { id, target, std::move(*checked) });
    return true;
}

net::ChatRequestId new_chat_request_id()
{
    return net::fresh_chat_request_id();
}

// When the queue is full the new request is dropped silently and those already waiting stay.
void queue_chat_request(ChatState& chat, net::ChatRequest request)
{
    if (chat.outgoing.size() < CHAT_OUTGOING_MAX)
        chat.outgoing.push_back(std::move(request));
}

void open_direct_conversation(ChatState& chat, const net::ChatParticipant& peer)
{
    chat.reply_target = peer;
    switch_tab(chat, ChatTab::direct(peer.id));
    // Must follow switch_tab: touch_tab spares only the current direct tab, so the new
    // conversation has to be current already.
    touch_tab(chat, chat.tab);

    net::ChatConversationSummary const* summary = find_summary_by_peer(chat.store, peer.id);
    if (!summary)
        return;
    net::ChatChannelRef const channel = net::chat_channel_ref::Direct { summary->conversation };
    // Asked for at most once per chat state, even when the request found no room.
    if (chat.history_requested.insert(channel_key(channel)).second)
        queue_chat_request(chat, net::chat_load_history_request(channel, std::nullopt));
    // Marks everything up to the last known message as read; without that message there is no
    // sequence to name.
    if (summary->unread > 0 && summary->last_message)
        queue_chat_request(chat, ccm::MarkRead { summary->conversation, summary->last_message->sequence });
}

void restore_failed_send(ChatState& chat, const PendingSend& send)
{
    ChatTab const tab = tab_of_target(send.target);
    // The send's tab need not be the open one, so touch_tab may evict this very draft; the lookup
    // after it then creates an empty one.
    touch_tab(chat, tab);
    std::string& draft = chat.drafts[tab];
    // Text typed since the send wins over the failed message.
    if (draft.empty())
        draft = send.body;
}

void remember_pilot_lookup(ChatState& chat, const net::ChatRequestId& id, PendingPilotAction action)
{
    auto& pending = chat.pending_pilot_actions;
    auto& order = chat.pilot_lookup_order;
    // Answered lookups leave their ids behind in the order; drop them before it doubles.
    if (order.size() >= 2 * CHAT_PILOT_LOOKUPS_MAX)
        std::erase_if(order, [&](const net::ChatRequestId& old) { return !pending.contains(old); });
    // Makes room for a new id by forgetting the oldest lookups. Ids already answered erase
    // nothing, so they are skipped without a warning. An id still pending keeps its place and only
    // has its action replaced.
    while (!pending.contains(id) && pending.size() >= CHAT_PILOT_LOOKUPS_MAX && !order.empty()) {
        if (pending.erase(order.front()) != 0)
            TLOG_WARN("client::chat", "pilot lookup forgotten unanswered: {} lookups are waiting", CHAT_PILOT_LOOKUPS_MAX);
        order.pop_front();
    }
    if (!pending.contains(id))
        order.push_back(id);
    pending.insert_or_assign(id, std::move(action));
}

void restore_tell_text(ChatState& chat, const net::ChatRequestId& id)
{
    auto found = chat.pending_pilot_actions.find(id);
    if (found == chat.pending_pilot_actions.end())
        return;
    // The action is moved out first because erasing invalidates the iterator. The entry is gone
    // even when there is no tell text to restore.
    PendingPilotAction const action = std::move(found->second);
    chat.pending_pilot_actions.erase(found);
    auto const* tell = std::get_if<pending_pilot_action::Tell>(&action);
    if (!tell || !tell->message)
        return;
    std::string& draft = current_draft_mut(chat);
    if (draft.empty())
        draft = *tell->message;
}

std::vector<net::ChatRequest> resume_requests(const ChatState& chat)
{
    std::vector<net::ChatCursor> known;
    for (const auto& [channel, record] : chat.store.channels) {
        // Channels without a known sequence give no cursor.
        if (record.newest_sequence)
            known.push_back({ channel, *record.newest_sequence });
    }
    std::vector<net::ChatRequest> out = net::chat_resume_requests(known);
    // Unanswered sends follow the resume requests under their original ids, and stay pending in
    // the store.
    for (const auto& [id, send] : chat.store.pending_sends)
        out.emplace_back(ccm::Send { id, send.target, send.body });
    return out;
}

} // namespace tervanix::client::chat
