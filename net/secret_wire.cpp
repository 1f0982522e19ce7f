/*
 * Writes a SecretString's real text to the wire and reads it back, while the text forms show a
 * fixed marker in its place.
 */
#include "net/secret_wire.h"

namespace tervanix {

void tervanix_wire_text(std::string& out, const SecretString&)
{
    out += redacted_secret_text;
}

} // namespace tervanix

namespace tervanix::net {

void tervanix_wire_write(WireWriter& writer, const SecretString& value)
{
    writer.write_str(value.reveal());
}

WireStatus tervanix_wire_read(WireReader& reader, SecretString& out)
{
    auto const text = reader.read_str_view();
    if (!text) [[unlikely]]
        return std::unexpected(text.error());
    // Assigned only after a successful read, so a failed one leaves the earlier secret in place.
    out = SecretString(*text);
    return {};
}

void append_redacted_text(std::string& out, std::string_view type_name, std::string_view variant_name)
{
    out += type_name;
    out += "::";
    out += variant_name;
    out += "([REDACTED])";
}

} // namespace tervanix::net
