#pragma once
// Secrets on the wire, and the rules for messages that carry them.
//
// A SecretString is a text on the wire (length, UTF-8 bytes). It is read
// straight from the frame into its own buffer, with no std::string between.
//
// A message that can carry a secret:
//   - prints as "Type::Variant([REDACTED])" and nothing of its fields
//     (append_redacted, used by each such type's text form);
//   - is encoded into a buffer of exactly its size, reserved before the first
//     byte is written, so that no grown-out copy is left behind, and handed
//     out as SecretBytes, wiped when dropped (encode_wiped_message);
//   - is decoded from a frame that is wiped once the message has been read out
//     of it, whether or not it decoded (decode_wiping).

#include "common/secret.h"
#include "net/codec.h"

namespace tervanix {

// "SecretString([REDACTED])".
void tervanix_wire_text(std::string& out, const SecretString& value);

} // namespace tervanix

namespace tervanix::net {

void tervanix_wire_write(WireWriter& writer, const SecretString& value);
WireStatus tervanix_wire_read(WireReader& reader, SecretString& out);

void append_redacted_text(std::string& out, std::string_view type_name, std::string_view variant_name);

// "AuthServerMessage::Authenticated([REDACTED])".
template<DeclaredVariant V>
void append_redacted(std::string& out, const V& value)
{
    std::string_view variant_name;
    std::visit([&](const auto& alternative) {
        variant_name = describe<std::remove_cvref_t<decltype(alternative)>>().name;
    }, value);
    append_redacted_text(out, describe<V>().name, variant_name);
}

template<typename T>
SecretBytes encode_wiped_message(const T& message)
{
    WireWriter counter = WireWriter::size_counter();
    write_wire(counter, message);
    std::vector<uint8_t> bytes(counter.size());
    WireWriter writer = WireWriter::into(bytes);
    write_wire(writer, message);
    return SecretBytes(std::move(bytes));
}

template<typename T>
std::expected<T, CodecError> decode_wiping(std::span<uint8_t> frame)
{
    auto message = decode_message<T>(frame);
    wipe_bytes(frame);
    return message;
}

} // namespace tervanix::net
