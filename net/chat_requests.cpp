/*
 * Builds chat messages and returns them; sending is left to the caller. Catching up runs as a
 * chain: a gap gives the first CatchUp, and each chunk that reports more gives the next, until one
 * reports none. Every message except Resume and MarkRead carries a fresh request id.
 */
#include "net/chat_requests.h"

#include <algorithm>
#include <random>

namespace tervanix::net {

namespace ccm = chat_client_message;

ChatRequestId fresh_chat_request_id()
{
    // Seeded once, on a thread's first call; each thread has its own generator, so no lock is
    // needed.
    thread_local std::mt19937_64 generator { std::random_device {}() };
    ChatRequestId id;
    // Each 64-bit draw fills eight bytes, lowest first, so the id's size must stay a multiple of 8
    // or the inner loop writes past its end.
    for (size_t i = 0; i < id.bytes.size(); i += 8) {
        uint64_t const word = generator();
        for (size_t j = 0; j < 8; ++j)
            id.bytes[i + j] = static_cast<uint8_t>(word >> (8 * j));
    }
    return id;
}

std::vector<ChatClientMessage> chat_resume_requests(std::span<const ChatCursor> known)
{
    // Clamped first, because span::first with a count above the span's size is undefined.
    std::span<const ChatCursor> const taken = known.first(std::min(known.size(), CHAT_RESUME_CHANNELS_MAX));
    std::vector<ChatClientMessage> out;
    if (taken.empty()) {
        out.emplace_back(ccm::Resume {});
        return out;
    }
    // Ten cursors become messages of 4, 4 and 2.
    for (size_t at = 0; at < taken.size(); at += CHAT_RESUME_CURSORS_PER_MESSAGE) {
        auto const batch = taken.subspan(at, std::min(CHAT_RESUME_CURSORS_PER_MESSAGE, taken.size() - at));
        out.emplace_back(ccm::Resume { { batch.begin(), batch.end() } });
    }
    return out;
}

ChatClientMessage chat_load_history_request(ChatChannelRef channel, std::optional<uint64_t> before)
{
    return ccm::LoadHistory { fresh_chat_request_id(), std::move(channel), before, CHAT_PAGE_LIMIT };
}

ChatClientMessage chat_catch_up_after_gap(const chat_server_message::Gap& gap)
{
    return ccm::CatchUp { fresh_chat_request_id(), gap.channel, gap.after, CHAT_PAGE_LIMIT };
}

std::optional<ChatClientMessage> chat_next_catch_up(const chat_server_message::CatchUpChunk& chunk)
{
    if (!chunk.more_after)
        return std::nullopt;
    // Starts from the chunk's through, so the next page follows on from this one.
    return ccm::CatchUp { fresh_chat_request_id(), chunk.channel, chunk.through, CHAT_PAGE_LIMIT };
}

std::optional<ChatClientMessage> chat_mark_read(const ChatMessage& message,
    std::optional<uint64_t> current_direct_conversation, bool scrolled_to_newest)
{
    auto const* direct = std::get_if<chat_channel_ref::Direct>(&message.channel);
    // The optional is tested before it is dereferenced.
    if (!direct || !current_direct_conversation || direct->value != *current_direct_conversation
        || !scrolled_to_newest)
        return std::nullopt;
    return ccm::MarkRead { direct->value, message.sequence };
}

ChatClientMessage chat_send_to_system(uint64_t membership_epoch, std::string body)
{
    return ccm::Send { fresh_chat_request_id(), chat_send_target::System { membership_epoch }, std::move(body) };
}

ChatClientMessage chat_send_direct(PilotId pilot, std::string body)
{
    return ccm::Send { fresh_chat_request_id(), chat_send_target::Direct { pilot }, std::move(body) };
}

ChatClientMessage chat_resolve_pilot(std::string name)
{
    return ccm::ResolvePilot { fresh_chat_request_id(), std::move(name) };
}

} // namespace tervanix::net
