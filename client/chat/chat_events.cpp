/*
 * Applies what the chat lane reports to the ChatState and collects the requests that follow from
 * it. apply_chat_server_message handles the lane's own events and passes server messages to
 * ServerMessageApplier, which has one overload for each kind. Messages and closings count only
 * when their generation equals chat.session, which LaneOpened sets, so leftovers of an earlier
 * lane change nothing. Lists that arrive in pages gather in the ChatState and replace the stored
 * list when the last page comes. Failed requests end in fail_chat_request or apply_chat_error,
 * which give unsent text back before they add a notice.
 */
#include "client/chat/chat_events.h"

#include "common/saturating.h"
#include "net/chat_requests.h"

#include <fmt/format.h>

namespace tervanix::client::chat {

namespace csm = net::chat_server_message;
namespace ccm = net::chat_client_message;
namespace ccr = net::chat_channel_ref;

namespace {

inline constexpr std::string_view LANE_FAILED_PREFIX = "Chat unavailable: ";
// fail_chat_request searches the reason for "unavailable" to decide that chat is offline, so
// rewording this text can change behaviour.
inline constexpr std::string_view CHAT_UNAVAILABLE = "chat is unavailable";
// Must not contain "unavailable" or "not available": a full queue is temporary and should leave
// the link status alone.
inline constexpr std::string_view CHAT_BUSY = "chat is busy; try again";

// Changes the status and the window mode alone. The session, the stored messages and the drafts
// stay. Leaving Composing mode takes the keyboard from the composer.
void go_offline(ChatState& chat)
{
    chat.store.status = ChatLinkStatus::Offline;
    chat.mode = ChatWindowMode::Open;
}

// The conversation the current direct tab shows, when the store has it.
std::optional<uint64_t> shown_conversation(const ChatState& chat)
{
    // Tabs name a pilot while messages name a conversation, and the summaries link the two. A
    // direct tab without a summary therefore has no conversation yet.
    if (chat.tab.kind != ChatTab::Kind::Direct)
        return std::nullopt;
    auto const* summary = find_summary_by_peer(chat.store, net::PilotId { chat.tab.pilot });
    if (!summary)
        return std::nullopt;
    return summary->conversation;
}

bool is_other_pilot(const ChatState& chat, net::PilotId pilot)
{
    // While the own pilot is unknown, every pilot counts as another one.
    return !chat.own_pilot || *chat.own_pilot != pilot;
}

// Lives for one std::visit. The references belong to apply_chat_server_message and its caller, and
// requests added to out are returned by it.
struct ServerMessageApplier {
    ChatState& chat;
    ChatClock::time_point now;
    std::vector<net::ChatRequest>& out;

    void operator()(const csm::Bootstrap& bootstrap)
    {
        // Ends the Syncing state that LaneOpened began.
        chat.store.status = ChatLinkStatus::Ready;
        set_membership(chat.store, bootstrap.value.membership);
        // The server time is paired with the local time given for this event, so both must
        // describe the same moment as nearly as possible.
        sync_server_clock(chat.store, bootstrap.value.server_now_ms, now);
        chat.commands = bootstrap.value.commands;
    }

    void operator()(const csm::Message& live) { apply_live_message(live.value); }

    void operator()(const csm::SendResult& result)
    {
        if (std::holds_alternative<net::chat_send_result::Ok>(result.result)) {
            take_pending_send(chat.store, result.request_id);
            return;
        }
        net::ChatError error = std::get<net::chat_send_result::Err>(result.result).value;
        // The error may lack the id that the result carries. Without it, apply_chat_error could
        // not find the pending send and give its text back.
        if (!error.request_id)
            error.request_id = result.request_id;
        apply_chat_error(chat, error);
    }

    void operator()(const csm::HistoryChunk& chunk)
    {
        for (const net::ChatMessage& message : chunk.messages)
            insert_message(chat.store, message, false);
        // The paging position moves once the page is whole; until then the record keeps the
        // position from the page before.
        if (!chunk.page_complete)
            return;
        if (ChannelRecord* record = channel_record_mut(chat.store, chunk.channel)) {
            record->next_before = chunk.next_before;
            record->more_before = chunk.more_before;
        }
    }

    void operator()(const csm::CatchUpChunk& chunk)
    {
        for (const net::ChatMessage& message : chunk.messages)
            insert_message(chat.store, message, true);
        if (!chunk.page_complete)
            return;
        // While more messages remain the channel stays marked as catching up, and the next request
        // continues the loop page by page.
        set_catching_up(chat.store, chunk.channel, chunk.more_after);
        if (auto next = net::chat_next_catch_up(chunk))
            out.push_back(std::move(*next));
    }

    void operator()(const csm::SystemChanged& changed)
    {
        set_membership(chat.store, changed.membership);
        sync_server_clock(chat.store, changed.server_now_ms, now);
        // The flag belongs to whichever tab is shown, so other tabs keep their scroll position.
        if (chat.tab.kind == ChatTab::Kind::System)
            chat.stick_to_newest = true;
        chat.notices_page.clear(); // a list begun for the old system is abandoned
    }

    void operator()(const csm::ActiveSystemNotices& page)
    {
        // Pages for another membership are dropped whole, including their end mark, so a late page
        // from the old system cannot complete or mix into the new list.
        if (!chat.store.membership || chat.store.membership->epoch != page.membership_epoch)
            return;
        // Only the first 32 of a list are ever kept, so the collector stops there.
        for (const net::ChatMessage& notice : page.notices) {
            // Entries past the limit are skipped, but pages are still read until the last one
            // arrives.
            if (chat.notices_page.size() < CHAT_NOTICE_LIST_MAX)
                chat.notices_page.push_back(notice);
        }
        // The exchange leaves the collector empty, so the next list starts fresh.
        if (page.page_complete)
            replace_active_notices(chat.store, std::exchange(chat.notices_page, {}));
    }

    void operator()(const csm::PilotResolved& resolved)
    {
        // An id that is not found was already answered or has been forgotten, and its answer is
        // ignored.
        auto found = chat.pending_pilot_actions.find(resolved.request_id);
        if (found == chat.pending_pilot_actions.end())
            return;
        // Taken out of the map before acting, so each lookup is acted on once.
        PendingPilotAction const action = std::move(found->second);
        chat.pending_pilot_actions.erase(found);

        if (auto const* block = std::get_if<pending_pilot_action::SetBlocked>(&action)) {
            if (!resolved.pilot)
                push_chat_notice(chat, std::string(net::CHAT_PILOT_NOT_FOUND));
            else
                out.emplace_back(ccm::SetBlocked { new_chat_request_id(), resolved.pilot->id, block->blocked });
            return;
        }
        auto const& tell = std::get<pending_pilot_action::Tell>(action);
        if (!resolved.pilot) {
            if (tell.message) {
                std::string& draft = current_draft_mut(chat);
                // Text typed while the lookup was running is kept, and the /tell text is then not
                // restored.
                if (draft.empty())
                    draft = *tell.message;
            }
            push_chat_notice(chat, std::string(net::CHAT_PILOT_NOT_FOUND));
            return;
        }
        open_direct_conversation(chat, *resolved.pilot);
        if (!tell.message)
            return;
        // When the chat text rules refuse the message, a notice has already been added and the
        // text goes to the current draft for editing.
        if (!send_channel_message(chat, net::chat_send_target::Direct { resolved.pilot->id }, *tell.message, out))
            current_draft_mut(chat) = *tell.message;
    }

    void operator()(const csm::ConversationSummaries& page)
    {
        // Every preview message goes to the store, even for conversations past the summary limit
        // applied below.
        for (const net::ChatConversationSummary& summary : page.conversations) {
            if (summary.last_message)
                insert_message(chat.store, *summary.last_message, false);
        }
        for (const net::ChatConversationSummary& summary : page.conversations) {
            if (chat.summaries_page.size() >= CHAT_SUMMARIES_MAX)
                break; // only the first 64 of a list are kept
            chat.summaries_page.push_back(summary);
            // A preview whose text breaks the chat text rules is not shown.
            auto& added = chat.summaries_page.back();
            // The conversation itself stays in the list; it just has no preview.
            if (added.last_message && !message_text_acceptable(*added.last_message))
                added.last_message.reset();
        }
        if (!page.page_complete)
            return;
        replace_summaries(chat.store, std::exchange(chat.summaries_page, {}));
        if (chat.tab.kind != ChatTab::Kind::Direct)
            return;
        // The shown direct tab may have been opened before its conversation was known, so it is
        // opened again now that the summaries can link them.
        if (auto const* summary = find_summary_by_peer(chat.store, net::PilotId { chat.tab.pilot })) {
            // Copied because summary points into chat.store, which open_direct_conversation is
            // free to change.
            net::ChatParticipant const peer = summary->peer;
            open_direct_conversation(chat, peer);
        }
    }

    void operator()(const csm::BlockedPilots& page)
    {
        for (const net::ChatParticipant& pilot : page.pilots) {
            if (chat.blocked_page.size() < CHAT_BLOCKED_LIST_MAX)
                chat.blocked_page.push_back(pilot);
        }
        if (page.page_complete)
            replace_blocked(chat.store, std::exchange(chat.blocked_page, {}));
    }

    void operator()(const csm::Gap& gap)
    {
        // The channel is marked first, then the missing messages are requested.
        mark_gap(chat.store, gap.channel);
        out.push_back(net::chat_catch_up_after_gap(gap));
    }

    void operator()(const csm::MessageRedacted& redacted) { redact_message(chat.store, redacted.message); }
    void operator()(const csm::NoticeCancelled& cancelled) { cancel_notice(chat.store, cancelled.message); }
    void operator()(const csm::BlockState& state) { apply_block_state(chat.store, state.value); }

    void operator()(const csm::CommandResult& result)
    {
        // Each line is a notice of its own and counts towards CHAT_NOTICES_MAX, so of a 10-line
        // result the last 8 remain.
        for (const std::string& line : result.value.lines)
            push_chat_notice(chat, line);
    }

    void operator()(const csm::Error& error) { apply_chat_error(chat, error.value); }

    void apply_live_message(const net::ChatMessage& message)
    {
        // Refused text is counted and goes no further: it changes no summary and no reply target.
        if (!message_text_acceptable(message)) {
            chat.store.rejected_messages = saturating_add(chat.store.rejected_messages, uint64_t { 1 });
            return;
        }
        auto const* direct = std::get_if<ccr::Direct>(&message.channel);
        std::optional<net::ChatParticipant> peer;
        bool count_summary_unread = true;
        std::optional<uint64_t> const shown = shown_conversation(chat);
        if (direct) {
            auto const* pilot = std::get_if<net::chat_sender::Pilot>(&message.sender);
            if (pilot && is_other_pilot(chat, pilot->id))
                peer = net::ChatParticipant { pilot->id, pilot->name };
            else
                peer = chat.reply_target;
            // A message in the shown conversation counts as unread only while the player is
            // scrolled away from the newest line.
            if (shown == direct->value)
                count_summary_unread = !chat.stick_to_newest;
        }
        // Channel messages are finished once stored. A direct message that insert_message does not
        // accept must stop here too, or it would raise the unread count.
        if (!insert_message(chat.store, message, true) || !direct)
            return;
        if (peer) {
            // Keeps the own pilot from becoming the target of /reply.
            if (is_other_pilot(chat, peer->id))
                chat.reply_target = peer;
            update_summary(chat.store, direct->value, *peer, message, count_summary_unread);
        }
        // The shown conversation is looked up again, because update_summary may just have linked
        // the current tab to this conversation.
        if (auto mark = net::chat_mark_read(message, shown_conversation(chat), chat.stick_to_newest))
            out.push_back(std::move(*mark));
    }
};

} // namespace

std::vector<net::ChatRequest> apply_chat_server_message(ChatState& chat, const ChatEvent& event, ChatClock::time_point now)
{
    std::vector<net::ChatRequest> out;
    if (auto const* opened = std::get_if<chat_event::LaneOpened>(&event)) {
        // Set first, because every later message and closing is compared with it.
        chat.session = opened->generation;
        chat.store.status = ChatLinkStatus::Syncing;
        return resume_requests(chat);
    }
    if (auto const* received = std::get_if<chat_event::Message>(&event)) {
        if (chat.session == received->generation)
            std::visit(ServerMessageApplier { chat, now, out }, received->message);
        return out;
    }
    if (auto const* closed = std::get_if<chat_event::LaneClosed>(&event)) {
        // With generation 3 open, a late closing of generation 2 is ignored and the new lane stays
        // up.
        if (chat.session == closed->generation) {
            go_offline(chat);
            push_chat_notice(chat, std::string(LANE_FAILED_PREFIX) + closed->reason);
        }
        return out;
    }
    if (std::holds_alternative<chat_event::EventsLost>(event)) {
        push_chat_notice(chat, std::string(net::CHAT_CONGESTION_NOTICE));
        // Whatever was lost is asked for again from the last known sequences, and sends still
        // without a result are repeated.
        return resume_requests(chat);
    }
    // The last alternative left, so std::get cannot miss.
    auto const& failed = std::get<chat_event::RequestFailed>(event);
    fail_chat_request(chat, failed.request, failed.reason);
    return out;
}

void fail_chat_request(ChatState& chat, const net::ChatRequest& request, std::string_view reason)
{
    // Sends and pilot lookups are the requests that may hold typed text. Other kinds just give the
    // notice.
    if (auto const* send = std::get_if<ccm::Send>(&request)) {
        if (auto pending = take_pending_send(chat.store, send->request_id))
            restore_failed_send(chat, *pending);
    } else if (auto const* resolve = std::get_if<ccm::ResolvePilot>(&request)) {
        restore_tell_text(chat, resolve->request_id);
    }
    // The reason is plain text and the search is case-sensitive, so the wording decides whether
    // chat goes offline or merely reports a failure.
    if (reason.find("not available") != std::string_view::npos || reason.find("unavailable") != std::string_view::npos)
        go_offline(chat);
    push_chat_notice(chat, std::string(reason));
}

std::string chat_error_notice(const net::ChatError& error)
{
    if (!error.retry_after_ms)
        return error.message;
    // A delay of 1500 ms is shown as "(retry in 1.5s)".
    return fmt::format("{} (retry in {:.1f}s)", error.message, static_cast<double>(*error.retry_after_ms) / 1000.0);
}

void apply_chat_error(ChatState& chat, const net::ChatError& error)
{
    // Applied even when the error names no request, so later work uses the server's current
    // membership.
    if (error.current_membership)
        set_membership(chat.store, *error.current_membership);
    // The id does not say whether it belongs to a send or a pilot lookup, so both are tried.
    if (error.request_id) {
        if (auto pending = take_pending_send(chat.store, *error.request_id))
            restore_failed_send(chat, *pending);
        restore_tell_text(chat, *error.request_id);
    }
    push_chat_notice(chat, chat_error_notice(error));
}

// A refused request does not stop the loop: the later ones are still tried, and each refusal adds
// its own notice.
void send_chat_result(ChatState& chat, Sender<net::ChatRequest>& channel, std::vector<net::ChatRequest> requests)
{
    for (net::ChatRequest& request : requests) {
        auto sent = channel.try_send(std::move(request));
        if (sent)
            continue;
        bool const closed = sent.error().refusal == SendRefusal::closed;
        // The request was moved into try_send, so the refused item is read back from the error. A
        // closed channel takes chat offline through the wording of CHAT_UNAVAILABLE; a full one
        // gives the busy notice.
        fail_chat_request(chat, sent.error().item, closed ? CHAT_UNAVAILABLE : CHAT_BUSY);
    }
}

} // namespace tervanix::client::chat
