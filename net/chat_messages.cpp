/*
 * Converts chat lane messages to bytes and back, one encode and decode pair per direction, by
 * handing each whole message to the shared wire functions.
 */
#include "net/chat_messages.h"

#include "net/wire_rules.h"

namespace tervanix::net {

std::vector<uint8_t> encode_chat_request(const ChatRequest& request)
{
    return encode_message(request);
}

std::expected<ChatServerMessage, CodecError> decode_chat_server_message(std::span<const uint8_t> bytes)
{
    return decode_message<ChatServerMessage>(bytes);
}

std::vector<uint8_t> encode_chat_server_message(const ChatServerMessage& message)
{
    return encode_message(message);
}

std::expected<ChatRequest, CodecError> decode_chat_request(std::span<const uint8_t> bytes)
{
    return decode_message<ChatRequest>(bytes);
}

// Keep this list matched to the header's TERVANIX_WIRE_EXTERN lines; ChatRequest needs no entry,
// being an alias of ChatClientMessage.
TERVANIX_WIRE_INSTANTIATE(ChatMessage);
TERVANIX_WIRE_INSTANTIATE(ChatServerMessage);
TERVANIX_WIRE_INSTANTIATE(ChatClientMessage);

} // namespace tervanix::net
