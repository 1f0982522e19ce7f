/*
 * Writes and reads a content hash as its bare bytes, prints it as text, and instantiates the wire
 * code of the records that describe a move into space.
 */
#include "net/space_records.h"

#include "net/wire_rules.h"

namespace tervanix {

void tervanix_wire_write(net::WireWriter& writer, const ContentHash& hash)
{
    writer.write_bytes(hash.bytes);
}

// Byte by byte, as any fixed array: a hash cut short misses one byte.
net::WireStatus tervanix_wire_read(net::WireReader& reader, ContentHash& out)
{
    if (reader.remaining() < ContentHash::size) [[unlikely]]
        return net::unexpected_end(1);
    // The remaining-length check above must stay ahead of this: the result is dereferenced without
    // a test of its own.
    auto const bytes = *reader.read_bytes(ContentHash::size);
    std::copy(bytes.begin(), bytes.end(), out.bytes.begin());
    return {};
}

void tervanix_wire_text(std::string& out, const ContentHash& hash)
{
    out += "ContentHash(";
    net::wire_detail::append_items(out, hash.bytes, '[', ']');
    out += ')';
}

} // namespace tervanix

namespace tervanix::net {

TERVANIX_WIRE_INSTANTIATE(ContentHash);
TERVANIX_WIRE_INSTANTIATE(SpaceTransition);
TERVANIX_WIRE_INSTANTIATE(SpaceAssetKind);
TERVANIX_WIRE_INSTANTIATE(SpaceAssetRequirement);
TERVANIX_WIRE_INSTANTIATE(PrepareSpace);

} // namespace tervanix::net
