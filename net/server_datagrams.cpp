#include "net/server_datagrams.h"

#include "net/wire_rules.h"

#include <algorithm>

namespace tervanix::net {

// Each of the 20 fields of an entity takes at least one byte.
static constexpr size_t MIN_QUANT_ENTITY_BYTES = 20;

DriveMode drive_mode(uint8_t drive)
{
    constexpr size_t count = describe<DriveMode>().variant_count;
    return drive < count ? static_cast<DriveMode>(drive) : DriveMode::None;
}

SharedQuantEntities::SharedQuantEntities(std::initializer_list<QuantEntity> entities)
    : m_block(std::make_shared<std::vector<QuantEntity>>(entities))
{
}

SharedQuantEntities::SharedQuantEntities(std::vector<QuantEntity>&& block)
    : m_block(std::make_shared<std::vector<QuantEntity>>(std::move(block)))
{
}

std::vector<QuantEntity>& SharedQuantEntities::own_block()
{
    if (!m_block)
        m_block = std::make_shared<std::vector<QuantEntity>>();
    else if (m_block.use_count() > 1)
        m_block = std::make_shared<std::vector<QuantEntity>>(*m_block);
    return *m_block;
}

void SharedQuantEntities::push_back(const QuantEntity& entity)
{
    own_block().push_back(entity);
}

void SharedQuantEntities::append(const SharedQuantEntities& other)
{
    if (other.empty())
        return;
    // Held aside first: appending a list to itself must not read the block
    // that own_block() may just have replaced.
    std::shared_ptr<std::vector<QuantEntity>> const source = other.m_block;
    std::vector<QuantEntity>& block = own_block();
    block.insert(block.end(), source->begin(), source->end());
}

void SharedQuantEntities::reserve(size_t count)
{
    own_block().reserve(count);
}

void tervanix_wire_write(WireWriter& writer, const SharedQuantEntities& entities)
{
    writer.write_len(entities.size());
    for (const QuantEntity& entity : entities)
        write_wire(writer, entity);
}

// Only what remains of the input sizes the first reservation, never the count
// alone.
WireStatus tervanix_wire_read(WireReader& reader, SharedQuantEntities& out)
{
    auto const count = reader.read_count();
    if (!count) [[unlikely]]
        return std::unexpected(count.error());
    out.clear();
    std::vector<QuantEntity> block;
    block.reserve(static_cast<size_t>(std::min<uint64_t>(*count, reader.remaining() / MIN_QUANT_ENTITY_BYTES)));
    // A new entity starts as a copy of a blank one: for a record of this size
    // that is a few vector moves, where clearing it in place is a slower
    // string instruction.
    static QuantEntity const blank {};
    for (uint64_t i = 0; i < *count; ++i) {
        // Within the reservation an entity is read in place; past it (a count
        // the input cannot hold) it is read whole before it is kept, so the
        // block never grows past what the input holds.
        if (block.size() < block.capacity()) [[likely]] {
            auto status = wire_detail::read_item(reader, block.emplace_back(blank));
            if (!status) [[unlikely]]
                return status;
            continue;
        }
        QuantEntity entity;
        auto status = read_wire_into(reader, entity);
        if (!status) [[unlikely]]
            return status;
        block.push_back(entity);
    }
    if (!block.empty())
        out = SharedQuantEntities(std::move(block));
    return {};
}

void tervanix_wire_text(std::string& out, const SharedQuantEntities& entities)
{
    out += '[';
    for (size_t i = 0; i < entities.size(); ++i) {
        if (i > 0)
            out += ", ";
        append_wire_text(out, entities[i]);
    }
    out += ']';
}

bool same_entities(const SharedQuantEntities& a, const SharedQuantEntities& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool Snapshot::operator==(const Snapshot& other) const
{
    return zone == other.zone && tick == other.tick && last_input_tick == other.last_input_tick
        && origin == other.origin && part == other.part && parts == other.parts
        && same_entities(entities, other.entities);
}

std::expected<ServerDatagram, CodecError> decode_server_datagram(std::span<const uint8_t> bytes)
{
    return decode_message<ServerDatagram>(bytes);
}

TERVANIX_WIRE_INSTANTIATE(DriveMode);
TERVANIX_WIRE_INSTANTIATE(QuantEntity);
TERVANIX_WIRE_INSTANTIATE(Snapshot);
TERVANIX_WIRE_INSTANTIATE(VoiceServerPacket);
TERVANIX_WIRE_INSTANTIATE(ServerDatagram);

} // namespace tervanix::net
