#pragma once
// Small builders for the chat model's tests.

#include "client/chat/chat.h"

#include <string>

namespace tervanix::client::chat::testing {

inline net::ChatMessage pilot_message(
    net::ChatChannelRef channel, uint64_t id, uint64_t sequence, uint64_t pilot = 7, std::string name = "Vega")
{
    net::ChatMessage message;
    message.id = id;
    message.channel = std::move(channel);
    message.sequence = sequence;
    message.sent_at_ms = 1000 + static_cast<int64_t>(sequence);
    message.sender = net::chat_sender::Pilot { net::PilotId { pilot }, std::move(name) };
    message.kind = net::chat_entry_kind::Message {};
    message.body = "line " + std::to_string(id);
    return message;
}

inline net::ChatMessage notice_message(net::ChatChannelRef channel, uint64_t id, uint64_t sequence,
    std::optional<int64_t> active_until = std::nullopt, std::optional<uint64_t> supersedes = std::nullopt)
{
    net::ChatMessage message = pilot_message(std::move(channel), id, sequence);
    message.sender = net::chat_sender::Server { "Traffic Control" };
    message.kind = net::chat_entry_kind::ServerNotice {
        net::ChatNoticeSeverity::Warning, active_until, std::nullopt, supersedes };
    return message;
}

inline net::ChatChannelRef global_channel() { return net::chat_channel_ref::Global {}; }
inline net::ChatChannelRef system_channel(uint32_t zone) { return net::chat_channel_ref::System { net::ZoneId { zone } }; }
inline net::ChatChannelRef direct_channel(uint64_t conversation) { return net::chat_channel_ref::Direct { conversation }; }
inline net::ChatChannelRef zone_notices(uint32_t zone)
{
    return net::chat_channel_ref::ServerNotices { net::chat_notice_scope::System { net::ZoneId { zone } } };
}
inline net::ChatChannelRef all_notices()
{
    return net::chat_channel_ref::ServerNotices { net::chat_notice_scope::Global {} };
}

inline net::ChatParticipant participant(uint64_t id, std::string name)
{
    return { net::PilotId { id }, std::move(name) };
}

inline net::ChatSystemMembership membership(uint32_t zone, uint64_t epoch)
{
    return { net::ZoneId { zone }, "Sol", epoch };
}

} // namespace tervanix::client::chat::testing
