#include "client/chat/chat_store.h"

#include "client/chat/chat_text.h"
#include "common/logging.h"
#include "common/saturating.h"
#include "net/value_checks.h"

#include <algorithm>
#include <limits>

namespace tervanix::client::chat {

namespace ccr = net::chat_channel_ref;

namespace {

void add_unread(uint32_t& count)
{
    if (count < std::numeric_limits<uint32_t>::max())
        ++count;
}

bool is_system_scoped_notice(const net::ChatMessage& message)
{
    auto const* notices = std::get_if<ccr::ServerNotices>(&message.channel);
    return notices && std::holds_alternative<net::chat_notice_scope::System>(notices->value);
}

auto find_entry(std::vector<std::pair<net::ChatChannelRef, ChannelRecord>>& channels,
    const net::ChatChannelRef& channel)
{
    return std::find_if(channels.begin(), channels.end(), [&](const auto& entry) { return entry.first == channel; });
}

ChannelRecord& record_for(ChatStore& store, const net::ChatChannelRef& channel)
{
    touch_channel(store, channel);
    return store.channels.back().second;
}

void remember_seen(ChatStore& store, uint64_t id)
{
    store.seen_ids.insert(id);
    store.seen_order.push_back(id);
    while (store.seen_order.size() > CHAT_SEEN_IDS_MAX) {
        store.seen_ids.erase(store.seen_order.front());
        store.seen_order.pop_front();
    }
}

} // namespace

ChannelKey channel_key(const net::ChatChannelRef& channel)
{
    return std::visit(
        [&](const auto& ref) -> ChannelKey {
            using Ref = std::decay_t<decltype(ref)>;
            auto const kind = static_cast<uint8_t>(channel.index());
            if constexpr (std::is_same_v<Ref, ccr::System>)
                return { kind, ref.value.value };
            else if constexpr (std::is_same_v<Ref, ccr::Global>)
                return { kind, 0 };
            else if constexpr (std::is_same_v<Ref, ccr::Direct>)
                return { kind, ref.value };
            else {
                auto const* zone = std::get_if<net::chat_notice_scope::System>(&ref.value);
                return { kind, zone ? (uint64_t { 1 } << 32) | zone->value.value : 0 };
            }
        },
        channel);
}

bool message_text_acceptable(const net::ChatMessage& message)
{
    return message.redacted || net::validate_chat_text(message.body).has_value();
}

bool insert_message(ChatStore& store, net::ChatMessage message, bool count_unread)
{
    if (store.seen_ids.contains(message.id))
        return false;
    if (!message_text_acceptable(message)) {
        store.rejected_messages = saturating_add(store.rejected_messages, uint64_t { 1 });
        return false;
    }
    ChannelRecord& record = record_for(store, message.channel);
    record.newest_sequence = std::max(record.newest_sequence.value_or(message.sequence), message.sequence);

    auto at = std::lower_bound(record.history.begin(), record.history.end(), message.sequence,
        [](const net::ChatMessage& held, uint64_t sequence) { return held.sequence < sequence; });
    if (at != record.history.end() && at->sequence == message.sequence)
        return false;
    bool const is_active = store.active_channel == message.channel;
    uint64_t const id = message.id;
    index_notice(store, message);
    record.history.insert(at, std::move(message));
    // The new message may itself be the lowest sequence and leave at once.
    while (record.history.size() > CHAT_CHANNEL_HISTORY_MAX)
        record.history.pop_front();
    remember_seen(store, id);
    if (count_unread && (!is_active || !store.active_at_newest))
        add_unread(record.unread);
    return true;
}

void touch_channel(ChatStore& store, const net::ChatChannelRef& channel)
{
    auto& channels = store.channels;
    auto found = find_entry(channels, channel);
    if (found != channels.end()) {
        std::rotate(found, found + 1, channels.end());
    } else {
        channels.emplace_back(channel, ChannelRecord {});
    }
    while (channels.size() > CHAT_CHANNELS_MAX) {
        auto victim = std::find_if(channels.begin(), channels.end(),
            [&](const auto& entry) { return entry.first != store.active_channel; });
        if (victim == channels.end())
            break;
        channels.erase(victim);
    }
}

const ChannelRecord* find_channel(const ChatStore& store, const net::ChatChannelRef& channel)
{
    for (const auto& [ref, record] : store.channels) {
        if (ref == channel)
            return &record;
    }
    return nullptr;
}

ChannelRecord* channel_record_mut(ChatStore& store, const net::ChatChannelRef& channel)
{
    return const_cast<ChannelRecord*>(find_channel(store, channel));
}

void clear_channel(ChatStore& store, const net::ChatChannelRef& channel)
{
    if (ChannelRecord* record = channel_record_mut(store, channel)) {
        record->history.clear();
        record->unread = 0;
    }
}

void set_active_channel(ChatStore& store, std::optional<net::ChatChannelRef> channel, bool at_newest)
{
    store.active_channel = std::move(channel);
    store.active_at_newest = at_newest;
    if (!at_newest || !store.active_channel)
        return;
    if (ChannelRecord* record = channel_record_mut(store, *store.active_channel))
        record->unread = 0;
    if (auto const* direct = std::get_if<ccr::Direct>(&*store.active_channel)) {
        for (auto& summary : store.summaries) {
            if (summary.conversation == direct->value) {
                summary.unread = 0;
                break;
            }
        }
    }
}

uint32_t channel_unread(const ChatStore& store, const net::ChatChannelRef& channel)
{
    ChannelRecord const* record = find_channel(store, channel);
    return record ? record->unread : 0;
}

uint32_t direct_unread_total(const ChatStore& store)
{
    uint64_t total = 0;
    auto has_summary = [&](uint64_t conversation) {
        return std::any_of(store.summaries.begin(), store.summaries.end(),
            [&](const auto& summary) { return summary.conversation == conversation; });
    };
    for (const auto& summary : store.summaries) {
        ChannelRecord const* record = find_channel(store, ccr::Direct { summary.conversation });
        total += std::max(summary.unread, record ? record->unread : 0u);
    }
    for (const auto& [ref, record] : store.channels) {
        auto const* direct = std::get_if<ccr::Direct>(&ref);
        if (direct && !has_summary(direct->value))
            total += record.unread;
    }
    // At most 64 summaries and 32 records of u32 each: the sum fits in 64 bits.
    return static_cast<uint32_t>(std::min<uint64_t>(total, std::numeric_limits<uint32_t>::max()));
}

const net::ChatMessage* latest_message_from(
    const ChatStore& store, const net::ChatChannelRef& channel, std::string_view pilot_name)
{
    ChannelRecord const* record = find_channel(store, channel);
    if (!record)
        return nullptr;
    for (auto it = record->history.rbegin(); it != record->history.rend(); ++it) {
        auto const* pilot = std::get_if<net::chat_sender::Pilot>(&it->sender);
        if (pilot && ascii_equal_ignoring_case(pilot->name, pilot_name))
            return &*it;
    }
    return nullptr;
}

std::optional<PendingSend> record_pending_send(ChatStore& store, const net::ChatRequestId& id, PendingSend send)
{
    auto& pending = store.pending_sends;
    if (std::any_of(pending.begin(), pending.end(), [&](const auto& entry) { return entry.first == id; }))
        return std::nullopt;
    std::optional<PendingSend> evicted;
    if (pending.size() >= CHAT_PENDING_SENDS_MAX) {
        evicted = std::move(pending.front().second);
        pending.pop_front();
    }
    pending.emplace_back(id, std::move(send));
    return evicted;
}

std::optional<PendingSend> take_pending_send(ChatStore& store, const net::ChatRequestId& id)
{
    auto& pending = store.pending_sends;
    auto found = std::find_if(pending.begin(), pending.end(), [&](const auto& entry) { return entry.first == id; });
    if (found == pending.end())
        return std::nullopt;
    PendingSend send = std::move(found->second);
    pending.erase(found);
    return send;
}

void set_membership(ChatStore& store, net::ChatSystemMembership membership)
{
    store.membership = std::move(membership);
    std::erase_if(store.active_notices, [](const auto& entry) { return is_system_scoped_notice(entry.second); });
}

void sync_server_clock(ChatStore& store, int64_t server_now_ms, ChatClock::time_point now)
{
    store.server_clock = ServerClock { server_now_ms, now };
    int64_t const estimate = estimated_server_now(store, now);
    std::erase_if(store.active_notices, [&](const auto& entry) {
        auto const* notice = std::get_if<net::chat_entry_kind::ServerNotice>(&entry.second.kind);
        return notice && notice->active_until_ms && *notice->active_until_ms <= estimate;
    });
}

int64_t estimated_server_now(const ChatStore& store, ChatClock::time_point now)
{
    if (!store.server_clock)
        return 0;
    auto const elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - store.server_clock->received_at);
    return saturating_add(store.server_clock->server_ms, static_cast<int64_t>(elapsed.count()));
}

void index_notice(ChatStore& store, const net::ChatMessage& message)
{
    auto const* notice = std::get_if<net::chat_entry_kind::ServerNotice>(&message.kind);
    if (!notice)
        return;
    if (notice->supersedes)
        store.active_notices.erase(*notice->supersedes);
    store.active_notices.insert_or_assign(message.id, message);
    // Server ids grow with time: the lowest ids are the oldest notices.
    while (store.active_notices.size() > CHAT_ACTIVE_NOTICES_MAX)
        store.active_notices.erase(store.active_notices.begin());
}

void cancel_notice(ChatStore& store, uint64_t message_id)
{
    store.active_notices.erase(message_id);
}

void replace_active_notices(ChatStore& store, std::vector<net::ChatMessage> notices)
{
    std::erase_if(store.active_notices, [](const auto& entry) { return is_system_scoped_notice(entry.second); });
    if (notices.size() > CHAT_NOTICE_LIST_MAX)
        notices.resize(CHAT_NOTICE_LIST_MAX);
    for (net::ChatMessage& notice : notices) {
        if (!message_text_acceptable(notice)) {
            store.rejected_messages = saturating_add(store.rejected_messages, uint64_t { 1 });
            continue;
        }
        index_notice(store, notice);
        insert_message(store, std::move(notice), false);
    }
}

void redact_message(ChatStore& store, uint64_t message_id)
{
    for (auto& [ref, record] : store.channels) {
        auto found = std::find_if(record.history.begin(), record.history.end(),
            [&](const net::ChatMessage& message) { return message.id == message_id; });
        if (found != record.history.end()) {
            found->redacted = true;
            found->body.clear();
        }
    }
    store.active_notices.erase(message_id);
}

void mark_gap(ChatStore& store, const net::ChatChannelRef& channel)
{
    record_for(store, channel).catching_up = true;
}

void set_catching_up(ChatStore& store, const net::ChatChannelRef& channel, bool catching_up)
{
    if (ChannelRecord* record = channel_record_mut(store, channel))
        record->catching_up = catching_up;
}

void update_summary(ChatStore& store, uint64_t conversation, net::ChatParticipant peer, net::ChatMessage message,
    bool count_unread)
{
    for (auto& summary : store.summaries) {
        if (summary.conversation == conversation) {
            summary.peer = std::move(peer);
            summary.last_message = std::move(message);
            if (count_unread)
                add_unread(summary.unread);
            return;
        }
    }
    store.summaries.push_back({ conversation, std::move(peer), std::move(message), count_unread ? 1u : 0u });
    while (store.summaries.size() > CHAT_SUMMARIES_MAX)
        store.summaries.pop_front();
}

const net::ChatConversationSummary* find_summary_by_peer(const ChatStore& store, net::PilotId pilot)
{
    for (const auto& summary : store.summaries) {
        if (summary.peer.id == pilot)
            return &summary;
    }
    return nullptr;
}

void replace_summaries(ChatStore& store, std::vector<net::ChatConversationSummary> summaries)
{
    if (summaries.size() > CHAT_SUMMARIES_MAX)
        summaries.resize(CHAT_SUMMARIES_MAX);
    store.summaries.assign(std::make_move_iterator(summaries.begin()), std::make_move_iterator(summaries.end()));
}

void apply_block_state(ChatStore& store, const net::ChatBlockState& state)
{
    if (!state.blocked) {
        store.blocked.erase(state.pilot.id.value);
        return;
    }
    bool const known = store.blocked.contains(state.pilot.id.value);
    if (!known && store.blocked.size() >= CHAT_BLOCKED_MAX) {
        TLOG_WARN("client::chat", "blocked pilot {} not recorded: the list already holds {} pilots",
            state.pilot.id.value, CHAT_BLOCKED_MAX);
        return;
    }
    store.blocked.insert_or_assign(state.pilot.id.value, state.pilot.name);
}

void replace_blocked(ChatStore& store, const std::vector<net::ChatParticipant>& pilots)
{
    store.blocked.clear();
    size_t const taken = std::min(pilots.size(), CHAT_BLOCKED_LIST_MAX);
    for (size_t i = 0; i < taken; ++i)
        store.blocked.insert_or_assign(pilots[i].id.value, pilots[i].name);
}

} // namespace tervanix::client::chat
