#pragma once
// What the server sends often and may lose, one value per QUIC datagram: the
// quantized state of the moving space entities, the state of characters on
// foot and party voice.
//
// Quantized values: positions are centimetre offsets from the snapshot's
// origin, angles 65536 steps a full turn, fractions 255ths. Reading checks only
// the wire rules; a part index beyond the part count, a zero net id or a drive
// byte above 3 are left to the code that uses the values.

#include "net/bounded.h"
#include "net/character_snapshots.h"
#include "net/ids.h"
#include "net/wire_shapes.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace tervanix::net {

// The drive state a snapshot's drive byte names; any other byte is None.
TERVANIX_ENUM(DriveMode, uint8_t, None, Align, Cruise, Jump);
DriveMode drive_mode(uint8_t drive);

// The steps a QuantEntity's fields and the snapshot origin count in; its
// heading and turret angles take quant_turn_steps a turn
// (net/character_snapshots.h).
inline constexpr double quant_position_step_m = 0.01;    // dx, dy and the origin: centimetres
inline constexpr double quant_velocity_step_mps = 0.125; // vx, vy
inline constexpr double quant_angular_step_rps = 0.001;  // ang_vel, radians a second
inline constexpr double quant_aim_step_m = 0.25;         // aim_x, aim_y

// One moving space entity. Its two short lists are held in place.
struct QuantEntity {
    NetId net_id;
    int32_t dx = 0; // centimetres from the snapshot origin
    int32_t dy = 0;
    uint16_t heading = 0;
    int16_t vx = 0;
    int16_t vy = 0;
    int16_t ang_vel = 0;
    uint8_t throttle = 0;
    int16_t aim_x = 0; // aim point relative to the entity
    int16_t aim_y = 0;
    uint8_t hp = 0;
    uint8_t shield = 0;
    uint8_t firing = 0;  // passed on unchanged
    uint32_t target = 0; // net id; 0 is none
    FixedVec<uint16_t, 8> turrets;   // one angle per turret
    FixedVec<uint32_t, 8> beam_hits; // per beam, the net id it hits; 0 is none
    uint8_t rounds = 0; // passed on unchanged
    uint8_t reload = 0;
    uint32_t mining = 0; // net id; 0 is none
    uint8_t drive = 0;   // see drive_mode()
    bool operator==(const QuantEntity&) const = default;
};
TERVANIX_RECORD(QuantEntity,
    field("net_id", &QuantEntity::net_id),
    field("dx", &QuantEntity::dx),
    field("dy", &QuantEntity::dy),
    field("heading", &QuantEntity::heading),
    field("vx", &QuantEntity::vx),
    field("vy", &QuantEntity::vy),
    field("ang_vel", &QuantEntity::ang_vel),
    field("throttle", &QuantEntity::throttle),
    field("aim_x", &QuantEntity::aim_x),
    field("aim_y", &QuantEntity::aim_y),
    field("hp", &QuantEntity::hp),
    field("shield", &QuantEntity::shield),
    field("firing", &QuantEntity::firing),
    field("target", &QuantEntity::target),
    field("turrets", &QuantEntity::turrets),
    field("beam_hits", &QuantEntity::beam_hits),
    field("rounds", &QuantEntity::rounds),
    field("reload", &QuantEntity::reload),
    field("mining", &QuantEntity::mining),
    field("drive", &QuantEntity::drive));

// The entities of a snapshot part, or of a whole snapshot once its parts are
// joined: one contiguous block of records held by reference count. A copy
// shares the block, so a part is handed on and read without copying its
// records, and the block is freed with its last holder. A list that is
// changed while its block is shared first takes a block of its own.
class SharedQuantEntities {
public:
    SharedQuantEntities() = default;
    SharedQuantEntities(std::initializer_list<QuantEntity> entities);
    explicit SharedQuantEntities(std::vector<QuantEntity>&& block);

    size_t size() const { return m_block ? m_block->size() : 0; }
    bool empty() const { return size() == 0; }
    size_t capacity() const { return m_block ? m_block->capacity() : 0; }
    const QuantEntity* begin() const { return m_block ? m_block->data() : nullptr; }
    const QuantEntity* end() const { return begin() + size(); }
    const QuantEntity& operator[](size_t index) const { return (*m_block)[index]; }

    void push_back(const QuantEntity& entity);
    // Copies the records of `other` behind these.
    void append(const SharedQuantEntities& other);
    void reserve(size_t count);
    // Lets go of the block; its records live on in the lists sharing it.
    void clear() { m_block.reset(); }

    // How many lists hold this block; 0 for a list without one.
    long use_count() const { return m_block.use_count(); }
    bool shares_block_with(const SharedQuantEntities& other) const
    {
        return m_block && m_block == other.m_block;
    }

private:
    std::vector<QuantEntity>& own_block();

    std::shared_ptr<std::vector<QuantEntity>> m_block;
};

void tervanix_wire_write(WireWriter& writer, const SharedQuantEntities& entities);
WireStatus tervanix_wire_read(WireReader& reader, SharedQuantEntities& out);
void tervanix_wire_text(std::string& out, const SharedQuantEntities& entities);

// Whether two lists hold equal entities in the same order.
bool same_entities(const SharedQuantEntities& a, const SharedQuantEntities& b);

// One part of the state of one zone at one tick; part 0 of 1 is a whole
// snapshot.
struct Snapshot {
    ZoneId zone;
    uint64_t tick = 0;
    uint64_t last_input_tick = 0; // the own ship's latest input the server applied
    std::pair<int64_t, int64_t> origin; // x, y in centimetres
    uint8_t part = 0;
    uint8_t parts = 0;
    SharedQuantEntities entities;

    bool operator==(const Snapshot& other) const;
};
TERVANIX_RECORD(Snapshot,
    field("zone", &Snapshot::zone),
    field("tick", &Snapshot::tick),
    field("last_input_tick", &Snapshot::last_input_tick),
    field("origin", &Snapshot::origin),
    field("part", &Snapshot::part),
    field("parts", &Snapshot::parts),
    field("entities", &Snapshot::entities));

inline constexpr size_t MAX_OPUS_PACKET = 400;

// One packet of a party member's voice. The Opus payload is held in place, so
// a received packet is queued without an allocation.
struct VoiceServerPacket {
    uint64_t sender = 0; // the pilot who spoke
    uint64_t party = 0;
    uint32_t talk_spurt = 0; // one stretch of continuous speech
    uint32_t sequence = 0;
    FixedVec<uint8_t, MAX_OPUS_PACKET> opus;
    bool operator==(const VoiceServerPacket&) const = default;
};
TERVANIX_RECORD(VoiceServerPacket,
    field("sender", &VoiceServerPacket::sender),
    field("party", &VoiceServerPacket::party),
    field("talk_spurt", &VoiceServerPacket::talk_spurt),
    field("sequence", &VoiceServerPacket::sequence),
    field("opus", &VoiceServerPacket::opus));

namespace server_datagram {

using Snapshot = Single<"Snapshot", net::Snapshot>;
using Character = Single<"Character", CharacterSnapshot>;
using Voice = Single<"Voice", VoiceServerPacket>;

using ServerDatagram = std::variant<Snapshot, Character, Voice>;

} // namespace server_datagram

// Declared where argument-dependent lookup finds it: every alternative is a
// template of this namespace.
using server_datagram::ServerDatagram;
TERVANIX_VARIANT(ServerDatagram);

// One whole datagram; bytes left over are refused.
std::expected<ServerDatagram, CodecError> decode_server_datagram(std::span<const uint8_t> bytes);

TERVANIX_WIRE_EXTERN(DriveMode);
TERVANIX_WIRE_EXTERN(QuantEntity);
TERVANIX_WIRE_EXTERN(Snapshot);
TERVANIX_WIRE_EXTERN(VoiceServerPacket);
TERVANIX_WIRE_EXTERN(ServerDatagram);

} // namespace tervanix::net
