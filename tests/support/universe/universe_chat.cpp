/*
 * Keeps the chat of the test universe in memory and answers the chat requests of its pilots. A
 * pilot has to `join` before `receive` takes requests from it; the results come back as
 * deliveries, each naming its receiver, and the caller sends them. Messages lie per channel in
 * sequence order, and history, catch-up and unread counts are worked out from those sequences.
 * Blocks hide lines when they are read or delivered, not when they are stored. Records of pilots
 * outlast `leave`, so blocks, read marks and conversations are still there on the next `join`.
 */
#include "tests/support/universe/universe_chat.h"

#include "net/value_checks.h"

#include <algorithm>

namespace tervanix::test {

namespace csm = net::chat_server_message;
namespace ccm = net::chat_client_message;
namespace ccr = net::chat_channel_ref;

namespace {

// The most messages one page may hold. It is announced in the bootstrap, enforced by `page_limit`,
// and sets how far back a new client is sent to catch up.
constexpr uint16_t page_limit_max = 50;

// The built-in commands whose help comes from the server: the client knows
// the party words itself, the rest it learns from the bootstrap.
std::vector<net::ChatCommandSpec> universe_chat_commands()
{
    auto spec = [](std::string name, std::vector<std::string> aliases, std::string usage, std::string description) {
        return net::ChatCommandSpec { std::move(name), std::move(aliases), std::move(usage), std::move(description),
            net::ChatCommandPermission::Everyone };
    };
    return {
        spec("system", { "s", "area", "sector" }, "/system [message]", "Select or message the star system's chat"),
        spec("global", { "g" }, "/global [message]", "Select or message Global chat"),
        spec("tell", { "w", "msg", "whisper" }, "/tell <pilot> [message]", "Open or message a direct conversation"),
        spec("reply", { "r" }, "/reply [message]", "Answer the latest direct conversation"),
        spec("block", {}, "/block <pilot>", "Hide a Pilot's messages"),
        spec("unblock", {}, "/unblock <pilot>", "Show a blocked Pilot's messages again"),
        spec("blocked", {}, "/blocked", "List the blocked Pilots"),
        spec("report", {}, "/report <pilot> [reason]", "Report a Pilot's latest message in this channel"),
    };
}

// Makes the map key of a channel from its kind and its number. The kind is part of the key so that
// system 5 and conversation 5 stay apart; a channel without a number, such as Global, uses 0.
std::pair<uint8_t, uint64_t> key_of(const net::ChatChannelRef& ref)
{
    auto const kind = static_cast<uint8_t>(ref.index());
    if (auto const* system = std::get_if<ccr::System>(&ref))
        return { kind, system->value.value };
    if (auto const* direct = std::get_if<ccr::Direct>(&ref))
        return { kind, direct->value };
    return { kind, 0 };
}

net::ChatParticipant participant_of(const ChatMember& member)
{
    return { member.id, member.name };
}

// Lowers the ASCII letters and leaves other bytes alone, so accented letters in UTF-8 names must
// match exactly.
char fold(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(const std::string& a, const std::string& b)
{
    return std::ranges::equal(a, b, [](char x, char y) { return fold(x) == fold(y); });
}

// Brings the asked size into 1 to 50: 0 becomes 1 and 200 becomes 50. With at least one message
// per page, a client that keeps asking moves forward.
uint16_t page_limit(uint16_t asked)
{
    return std::clamp<uint16_t>(asked, 1, page_limit_max);
}

// Builds an error that stands alone. A refused send is answered differently, with its error inside
// a `SendResult`.
csm::Error chat_error(std::optional<net::ChatRequestId> request, net::ChatErrorCode code, std::string message)
{
    return csm::Error { net::ChatError { request, code, std::move(message), std::nullopt, std::nullopt } };
}

} // namespace

// Brings a pilot online and returns what its client needs to start. The first join creates the
// record, and later ones refresh the name and system but keep blocks and the epoch's count.
net::ChatServerMessage UniverseChat::join(const ChatMember& member, int64_t now_ms)
{
    Known& known = m_pilots[member.id.value];
    // A fresh record holds no pilot id yet, so the id comparison keeps a first join from counting
    // as a move. For a known pilot, the epoch rises if it comes back in a different system from
    // the one it left.
    if (known.member.zone != member.zone && known.member.id == member.id)
        ++known.membership_epoch; // a send quoting the old system is refused
    known.member = member;
    known.online = true;
    return csm::Bootstrap { net::ChatBootstrap {
        .membership = membership_of(known),
        .server_now_ms = now_ms,
        .unread_direct = unread_direct(member.id),
        .limits = { 500, page_limit_max, 60 },
        .commands = universe_chat_commands(),
    } };
}

net::ChatSystemMembership UniverseChat::membership_of(const Known& known)
{
    return { known.member.zone, known.member.zone_name, known.membership_epoch };
}

std::optional<uint64_t> UniverseChat::membership_epoch(net::PilotId pilot) const
{
    auto const found = m_pilots.find(pilot.value);
    if (found == m_pilots.end())
        return std::nullopt;
    return found->second.membership_epoch;
}

// Moves an online pilot to another system and returns the notice for its client. Unknown or
// offline pilots and moves to the same system give nothing; a pilot that changes systems while
// offline is caught up by `join`.
std::optional<ChatDelivery> UniverseChat::move_to_system(
    net::PilotId pilot, net::ZoneId zone, std::string zone_name, int64_t now_ms)
{
    auto const found = m_pilots.find(pilot.value);
    if (found == m_pilots.end() || !found->second.online || found->second.member.zone == zone)
        return std::nullopt;
    Known& known = found->second;
    known.member.zone = zone;
    known.member.zone_name = std::move(zone_name);
    // Raised after the new system is in place, so the notice pairs the new zone with the new
    // epoch. A message still on its way with the old number is then refused and does not land in
    // the wrong system.
    ++known.membership_epoch;
    return ChatDelivery { pilot, csm::SystemChanged { membership_of(known), now_ms } };
}

// Just marks the pilot offline. The record has to stay, since conversations, blocks and name
// lookups still refer to it.
void UniverseChat::leave(net::PilotId pilot)
{
    if (auto found = m_pilots.find(pilot.value); found != m_pilots.end())
        found->second.online = false;
}

bool UniverseChat::online(net::PilotId pilot) const
{
    auto const found = m_pilots.find(pilot.value);
    return found != m_pilots.end() && found->second.online;
}

// The entry for chat requests. Requests from a pilot that is unknown or offline get no answer at
// all.
std::vector<ChatDelivery> UniverseChat::receive(net::PilotId from, const net::ChatClientMessage& request, int64_t now_ms)
{
    auto const found = m_pilots.find(from.value);
    if (found == m_pilots.end() || !found->second.online)
        return {};
    Known& sender = found->second;
    auto reply = [&](net::ChatServerMessage message) { return std::vector<ChatDelivery> { { from, std::move(message) } }; };
    // Picks out the direct channel named by the two requests that read messages. `resume` and the
    // read mark check membership themselves, since a foreign conversation is skipped there and
    // does not cause an error.
    auto const* direct_ref = [&]() -> const ccr::Direct* {
        if (auto const* history = std::get_if<ccm::LoadHistory>(&request))
            return std::get_if<ccr::Direct>(&history->channel);
        if (auto const* catch_up = std::get_if<ccm::CatchUp>(&request))
            return std::get_if<ccr::Direct>(&catch_up->channel);
        return nullptr;
    }();
    // A pilot reads only its own conversations.
    if (direct_ref) {
        bool const mine = std::ranges::any_of(m_conversations, [&](const auto& entry) {
            return entry.second.id == direct_ref->value && (entry.second.a == from || entry.second.b == from);
        });
        // A conversation of others gets the same answer as one that does not exist, so the reply
        // does not reveal which it is.
        if (!mine)
            return reply(chat_error(std::nullopt, net::ChatErrorCode::UnknownChannel, "Unknown conversation"));
    }

    return std::visit(
        [&](const auto& message) -> std::vector<ChatDelivery> {
            using M = std::decay_t<decltype(message)>;
            if constexpr (std::is_same_v<M, ccm::Resume>) {
                return resume(sender, message);
            } else if constexpr (std::is_same_v<M, ccm::Send>) {
                return send(sender, message, now_ms);
            } else if constexpr (std::is_same_v<M, ccm::LoadHistory>) {
                return reply(history(sender, message));
            } else if constexpr (std::is_same_v<M, ccm::CatchUp>) {
                return reply(catch_up(sender, message));
            } else if constexpr (std::is_same_v<M, ccm::MarkRead>) {
                for (auto& [pair, conversation] : m_conversations) {
                    if (conversation.id == message.conversation && (conversation.a == from || conversation.b == from)) {
                        uint64_t& read = conversation.read_through[from.value];
                        // The mark moves forward only: if 12 is read and a late request says 9, it
                        // stays at 12. No reply is sent.
                        read = std::max(read, message.through);
                    }
                }
                return {};
            } else if constexpr (std::is_same_v<M, ccm::ResolvePilot>) {
                // Offline pilots are found too, because a direct message can be left for them. An
                // unknown name is answered with an empty result and not with an error.
                std::optional<net::ChatParticipant> pilot;
                if (Known const* named = find_by_name(message.name))
                    pilot = participant_of(named->member);
                return reply(csm::PilotResolved { message.request_id, pilot });
            } else if constexpr (std::is_same_v<M, ccm::SetBlocked>) {
                return set_blocked(sender, message);
            } else {
                // Takes the remaining kinds of request, so each of those must have a `request_id`
                // for this to compile.
                return reply(chat_error(message.request_id, net::ChatErrorCode::UnknownCommand,
                    "Not available in the test universe"));
            }
        },
        request);
}

// Checks a message, stores it in its channel and lists who receives it. The sender's own copy
// comes before the `SendResult`, which is last. Refusals happen before `append`, so a refused
// message uses up no sequence number.
std::vector<ChatDelivery> UniverseChat::send(const Known& from, const ccm::Send& send, int64_t now_ms)
{
    std::vector<ChatDelivery> out;
    // Answers with a failed `SendResult` that carries the request id. `current` is filled for a
    // wrong system, so that the client learns its present membership and epoch from the error.
    auto refuse = [&](net::ChatErrorCode code, std::string text, std::optional<net::ChatSystemMembership> current) {
        net::ChatError error { send.request_id, code, std::move(text), std::nullopt, std::move(current) };
        out.push_back({ from.member.id, csm::SendResult { send.request_id, net::chat_send_result::Err { error } } });
        return out;
    };
    auto body = net::validate_chat_text(send.body);
    if (!body)
        return refuse(net::ChatErrorCode::BadRequest, "Message refused", std::nullopt);

    net::ChatMessage const* sent = nullptr;
    if (auto const* system = std::get_if<net::chat_send_target::System>(&send.target)) {
        // A system message names the epoch its sender believed in, not a zone. If the client
        // quotes 3 and the pilot has since moved to epoch 4, the message is refused.
        if (system->value != from.membership_epoch)
            return refuse(net::ChatErrorCode::NotInSystem, "Not in that system", membership_of(from));
        // `sent` points into the channel's vector and holds until the next append to it, so the
        // deliveries below copy the message.
        sent = &append(ccr::System { from.member.zone }, from.member, std::move(*body), now_ms);
        // The sender is online and in this system, so this loop gives it its own copy as well.
        for (auto const& [id, pilot] : m_pilots)
            if (pilot.online && pilot.member.zone == from.member.zone && !hides(pilot, *sent))
                out.push_back({ pilot.member.id, csm::Message { *sent } });
    } else if (std::holds_alternative<net::chat_send_target::Global>(send.target)) {
        sent = &append(ccr::Global {}, from.member, std::move(*body), now_ms);
        for (auto const& [id, pilot] : m_pilots)
            if (pilot.online && !hides(pilot, *sent))
                out.push_back({ pilot.member.id, csm::Message { *sent } });
    } else {
        net::PilotId const to = std::get<net::chat_send_target::Direct>(send.target).value;
        auto const target = m_pilots.find(to.value);
        // A pilot cannot write to itself; that is answered as if the pilot were not found. This
        // comes before the conversation is created, so a refused message leaves no empty
        // conversation behind.
        if (target == m_pilots.end() || to == from.member.id)
            return refuse(net::ChatErrorCode::PilotNotFound, "Pilot not found", std::nullopt);
        Conversation& conversation = conversation_between(from.member.id, to);
        sent = &append(ccr::Direct { conversation.id }, from.member, std::move(*body), now_ms);
        conversation.read_through[from.member.id.value] = sent->sequence; // one's own line is read
        out.push_back({ from.member.id, csm::Message { *sent } });
        // An offline or blocking receiver is sent nothing, but the message is stored and the
        // sender still gets its ok. The receiver can find it in the history after joining, or
        // after lifting the block.
        if (target->second.online && !hides(target->second, *sent))
            out.push_back({ to, csm::Message { *sent } });
    }
    out.push_back({ from.member.id, csm::SendResult { send.request_id, net::chat_send_result::Ok { sent->id } } });
    return out;
}

// Brings a returning client up to date. It sends gaps, not messages: each tells the client from
// which sequence to ask with a catch-up. The block list and the conversation summaries follow in
// any case.
std::vector<ChatDelivery> UniverseChat::resume(const Known& from, const ccm::Resume& resume)
{
    std::vector<ChatDelivery> out;
    for (net::ChatCursor const& cursor : resume.cursors) {
        if (auto const* direct = std::get_if<ccr::Direct>(&cursor.channel)) {
            bool const mine = std::ranges::any_of(m_conversations, [&](const auto& entry) {
                return entry.second.id == direct->value && (entry.second.a == from.member.id || entry.second.b == from.member.id);
            });
            // A cursor for a conversation the pilot is not part of is passed over, and the other
            // cursors are still answered.
            if (!mine)
                continue;
        }
        auto const* messages = channel(cursor.channel);
        // A gap is reported just when something newer exists: with the last sequence at 20, a
        // cursor at 20 gets nothing and one at 17 gets a gap after 17.
        if (messages && !messages->empty() && messages->back().sequence > cursor.after)
            out.push_back({ from.member.id, csm::Gap { cursor.channel, cursor.after } });
    }
    // A client that holds no line of any channel (a new chat, as after every
    // world entry) is sent the recent page of each channel its pilot reads,
    // so that the talk it comes into has its context. Direct conversations
    // come with their summaries, and their lines when one is opened.
    if (resume.cursors.empty())
        for (net::ChatChannelRef const& readable :
            { net::ChatChannelRef { ccr::Global {} }, net::ChatChannelRef { ccr::System { from.member.zone } } })
            if (auto const* messages = channel(readable); messages && !messages->empty())
                out.push_back({ from.member.id,
                    csm::Gap { readable, messages->size() - std::min<size_t>(messages->size(), page_limit_max) } });
    out.push_back({ from.member.id, blocked_list(from) });
    out.push_back({ from.member.id, summaries(from.member.id) });
    return out;
}

// A block holds until it is lifted, across lanes and connections; the answer
// names the pilot as the universe knows it.
std::vector<ChatDelivery> UniverseChat::set_blocked(Known& from, const ccm::SetBlocked& request)
{
    auto const target = m_pilots.find(request.pilot.value);
    if (target == m_pilots.end())
        return { { from.member.id,
            chat_error(request.request_id, net::ChatErrorCode::PilotNotFound, "Pilot not found") } };
    // Because a pilot cannot block itself, `hides` does not drop the sender's own lines.
    if (target->second.member.id == from.member.id)
        return { { from.member.id,
            chat_error(request.request_id, net::ChatErrorCode::BadRequest, "You cannot block yourself") } };
    ChatMember const& blocked = target->second.member;
    // The name is stored with the block, so the list shows it as it was when the block was set.
    // Repeating a block or lifting one that is not there does no harm and gets the same kind of
    // answer.
    if (request.blocked)
        from.blocked[blocked.id.value] = blocked.name;
    else
        from.blocked.erase(blocked.id.value);
    return { { from.member.id, csm::BlockState { { participant_of(blocked), request.blocked } } } };
}

net::ChatServerMessage UniverseChat::blocked_list(const Known& pilot) const
{
    csm::BlockedPilots list { {}, true };
    for (auto const& [id, name] : pilot.blocked)
        list.pilots.push_back({ net::PilotId { id }, name });
    return list;
}

// Tells whether a reader has blocked the sender of a message. Lines that do not come from a pilot
// are not hidden.
bool UniverseChat::hides(const Known& reader, const net::ChatMessage& message) const
{
    auto const* sender = std::get_if<net::chat_sender::Pilot>(&message.sender);
    return sender && reader.blocked.contains(sender->id.value);
}

void UniverseChat::drop_hidden(const Known& reader, std::vector<net::ChatMessage>& messages) const
{
    std::erase_if(messages, [&](const net::ChatMessage& message) { return hides(reader, message); });
}

// Returns the page of messages that ends just before `request.before`, or the latest page without
// it. A channel with no messages yet gives an empty chunk with nothing before it.
net::ChatServerMessage UniverseChat::history(const Known& reader, const ccm::LoadHistory& request) const
{
    csm::HistoryChunk chunk { request.request_id, request.channel, {}, std::nullopt, true, false };
    auto const* messages = channel(request.channel);
    if (!messages)
        return chunk;
    // Sequences are 1, 2, 3..., so the message of sequence s is at index s - 1.
    size_t end = messages->size();
    // `before` is left out of the page: 71 gives an end of 70, so the page stops at sequence 70. A
    // value of 0 would wrap around when 1 is taken off, so it is turned into an empty page.
    if (request.before)
        end = std::min<size_t>(end, *request.before == 0 ? 0 : *request.before - 1);
    // With an end of 70 and a limit of 50 the page starts at index 20 and holds sequences 21 to
    // 70. `next_before` is then 21, and the next request gets 1 to 20 with nothing more before it.
    size_t const begin = end - std::min<size_t>(end, page_limit(request.limit));
    chunk.messages.assign(messages->begin() + static_cast<ptrdiff_t>(begin), messages->begin() + static_cast<ptrdiff_t>(end));
    chunk.more_before = begin > 0;
    if (chunk.more_before)
        chunk.next_before = (*messages)[begin].sequence;
    // Hidden lines are dropped after the page bounds are set. A page can thus be shorter than
    // asked, or empty, while `more_before` still says that older messages remain.
    drop_hidden(reader, chunk.messages);
    return chunk;
}

// Reads forward from a sequence the client already has, where `history` reads backwards. With no
// newer messages `through` stays at the sequence asked for.
net::ChatServerMessage UniverseChat::catch_up(const Known& reader, const ccm::CatchUp& request) const
{
    csm::CatchUpChunk chunk { request.request_id, request.channel, {}, request.after, true, false };
    auto const* messages = channel(request.channel);
    if (!messages)
        return chunk;
    // Sequence s lies at index s - 1, so `after` is itself the index of the first unseen message:
    // after 70, index 70 holds sequence 71. A value past the end is cut to the size and gives an
    // empty page.
    size_t const begin = std::min<size_t>(messages->size(), request.after);
    size_t const end = std::min<size_t>(messages->size(), begin + page_limit(request.limit));
    chunk.messages.assign(messages->begin() + static_cast<ptrdiff_t>(begin), messages->begin() + static_cast<ptrdiff_t>(end));
    if (!chunk.messages.empty())
        chunk.through = chunk.messages.back().sequence;
    chunk.more_after = end < messages->size();
    // `through` still names the page's last line, so the next page starts after it.
    drop_hidden(reader, chunk.messages);
    return chunk;
}

// Lists the pilot's conversations, each with the other pilot, the latest visible line and the
// unread count.
net::ChatServerMessage UniverseChat::summaries(net::PilotId pilot) const
{
    csm::ConversationSummaries page { {}, true };
    for (auto const& [pair, conversation] : m_conversations) {
        if (conversation.a != pilot && conversation.b != pilot)
            continue;
        net::PilotId const peer = conversation.a == pilot ? conversation.b : conversation.a;
        net::ChatConversationSummary summary;
        summary.conversation = conversation.id;
        // Both pilots were known when the conversation was made and `leave` keeps their records,
        // so this lookup finds the peer even when it is offline.
        summary.peer = participant_of(m_pilots.at(peer.value).member);
        if (auto const* messages = channel(ccr::Direct { conversation.id })) {
            Known const& reader = m_pilots.at(pilot.value);
            // Searched from the newest line back, so a blocked peer's lines are passed over and
            // the latest one the reader may see is shown. If there is none, the summary has no
            // last message.
            auto const shown = std::ranges::find_if(messages->rbegin(), messages->rend(),
                [&](const net::ChatMessage& message) { return !hides(reader, message); });
            if (shown != messages->rend())
                summary.last_message = *shown;
        }
        summary.unread = unread(conversation, pilot);
        page.conversations.push_back(std::move(summary));
    }
    return page;
}

// Counts what the other pilot wrote after the reader's mark, leaving out hidden lines. With the
// mark at 4, a line of one's own at 5 and the peer's at 6 and 7, the count is 2. Without a mark
// the count starts from the beginning.
uint32_t UniverseChat::unread(const Conversation& conversation, net::PilotId pilot) const
{
    auto const* messages = channel(ccr::Direct { conversation.id });
    if (!messages)
        return 0;
    auto const read = conversation.read_through.find(pilot.value);
    uint64_t const through = read == conversation.read_through.end() ? 0 : read->second;
    Known const& reader = m_pilots.at(pilot.value);
    return static_cast<uint32_t>(std::ranges::count_if(*messages, [&](const net::ChatMessage& message) {
        auto const* sender = std::get_if<net::chat_sender::Pilot>(&message.sender);
        return message.sequence > through && sender && sender->id != pilot && !hides(reader, message);
    }));
}

uint32_t UniverseChat::unread_direct(net::PilotId pilot) const
{
    uint32_t total = 0;
    for (auto const& [pair, conversation] : m_conversations)
        if (conversation.a == pilot || conversation.b == pilot)
            total += unread(conversation, pilot);
    return total;
}

// Finds the conversation of two pilots or starts one. The smaller id goes first in the key, so 7
// writing to 3 and 3 writing to 7 both use the pair (3, 7).
UniverseChat::Conversation& UniverseChat::conversation_between(net::PilotId a, net::PilotId b)
{
    auto const key = std::minmax(a.value, b.value);
    auto [found, added] = m_conversations.try_emplace({ key.first, key.second });
    // The number is handed out just for a new pair. It is the one clients and channel keys use,
    // while the pair of pilots stays the key in this map.
    if (added) {
        found->second.id = m_next_conversation++;
        found->second.a = net::PilotId { key.first };
        found->second.b = net::PilotId { key.second };
    }
    return found->second;
}

// Gives the messages of a channel, or null if nothing was written there yet. Looking does not
// create the channel; `append` does that with the first message.
const std::vector<net::ChatMessage>* UniverseChat::channel(const net::ChatChannelRef& ref) const
{
    auto const found = m_channels.find(key_of(ref));
    return found == m_channels.end() ? nullptr : &found->second.messages;
}

// Stores a message and returns it in place. The reference holds until the next message in the same
// channel, which may move the vector's storage.
net::ChatMessage& UniverseChat::append(
    const net::ChatChannelRef& ref, const ChatMember& sender, std::string body, int64_t now_ms)
{
    auto& messages = m_channels[key_of(ref)].messages;
    net::ChatMessage message;
    // The id counts across the channels, while the sequence counts within one and starts at 1.
    // Messages are added at the end and not removed, which is what lets the paging turn a sequence
    // into an index.
    message.id = m_next_message++;
    message.channel = ref;
    message.sequence = messages.size() + 1;
    message.sent_at_ms = now_ms;
    message.sender = net::chat_sender::Pilot { sender.id, sender.name };
    message.kind = net::chat_entry_kind::Message {};
    message.body = std::move(body);
    messages.push_back(std::move(message));
    return messages.back();
}

// Compares without regard to ASCII case and returns the first match in the map's order, online or
// not.
const UniverseChat::Known* UniverseChat::find_by_name(const std::string& name) const
{
    for (auto const& [id, pilot] : m_pilots)
        if (same_name(pilot.member.name, name))
            return &pilot;
    return nullptr;
}

} // namespace tervanix::test
