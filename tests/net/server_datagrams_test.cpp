// The server's datagrams byte for byte: snapshots with their quantized
// entities, voice packets, the bounded lists, and the shared entity records.
#include "net/server_datagrams.h"
#include "net/wire_rules.h"
#include "tests/net/allocation_probe.h"
#include "tests/net/server_wire_bytes.h"
#include "tests/support/server_samples.h"

#include <gtest/gtest.h>

#include <functional>

namespace tervanix::net {
namespace {

using test::Bytes;
using test::cat;
using test::decoded_text;
using test::overlong_list_error;
using test::repeat;
using test::unexpected_end_error;
using test::variant_index_error;

// Both decoders return text for a decoded value as well as for an error, so one table can hold
// good and bad input side by side.
auto const datagram = decoded_text<ServerDatagram>;
auto const entity = decoded_text<QuantEntity>;

// The 14 one-byte fields before the turrets, then `turrets` angles of 1.
Bytes entity_with_turrets(size_t count, size_t present)
{
    // The five zeros at the end are the beam hit count, rounds, reload, mining and drive. Count
    // and present are separate so that a list can claim more turrets than it holds.
    return cat({ repeat(0, 14), { static_cast<uint8_t>(count) }, repeat(1, present), repeat(0, 5) });
}

// Stops just before the turrets, and the tail starts just after the beam hits, so each case spells
// out only the two lists.
std::string const zero_entity = "QuantEntity { net_id: NetId(0), dx: 0, dy: 0, heading: 0, vx: 0, vy: 0, ang_vel: 0, "
                                "throttle: 0, aim_x: 0, aim_y: 0, hp: 0, shield: 0, firing: 0, target: 0, ";
std::string const zero_entity_tail = "rounds: 0, reload: 0, mining: 0, drive: 0 }";

TEST(ServerDatagram, Forms)
{
    struct Case {
        const char* what;
        std::function<std::string(std::span<const uint8_t>)> decode;
        Bytes bytes;
        std::string expected;
    };
    // Variant index 2 selects Voice, followed by sender 42, party 7, talk spurt 1 and sequence 2.
    // The payload's length comes next and is added by each case.
    Bytes const voice_head { 2, 42, 7, 1, 2 };
    // In a varint, 251 announces a two-byte little-endian value: 145, 1 is 145 + 256 = 401. Signed
    // values are zigzag coded, so 1 is -1 and 2 is 1. A list over its limit is reported only once
    // the element past the limit has been read: nine turrets with eight present borrow the next
    // field's byte and fail on the limit, while seven present run out of input first.
    std::vector<Case> const cases = {
        { "a snapshot without entities is 9 bytes", datagram, { 0, 1, 2, 3, 1, 2, 0, 1, 0 },
            "Snapshot(Snapshot { zone: ZoneId(1), tick: 2, last_input_tick: 3, origin: (-1, 1), part: 0, parts: 1, "
            "entities: [] })" },
        { "an all-zero entity is 20 bytes", entity, repeat(0, 20), zero_entity + "turrets: [], beam_hits: [], "
            + zero_entity_tail },
        { "eight turrets", entity, entity_with_turrets(8, 8),
            zero_entity + "turrets: [1, 1, 1, 1, 1, 1, 1, 1], beam_hits: [], " + zero_entity_tail },
        { "nine turrets fail after the ninth is read", entity, entity_with_turrets(9, 9), overlong_list_error(8) },
        { "nine turrets counted, eight present", entity, entity_with_turrets(9, 8), overlong_list_error(8) },
        { "nine turrets counted, seven present", entity, cat({ repeat(0, 14), { 9 }, repeat(1, 7) }),
            unexpected_end_error(1) },
        { "nine beam hits", entity, cat({ repeat(0, 15), { 9 }, repeat(1, 9), repeat(0, 4) }), overlong_list_error(8) },
        { "negative offset -1 is the byte 1", entity, cat({ { 0, 1, 2 }, repeat(0, 17) }),
            "QuantEntity { net_id: NetId(0), dx: -1, dy: 1, heading: 0, vx: 0, vy: 0, ang_vel: 0, throttle: 0, "
            "aim_x: 0, aim_y: 0, hp: 0, shield: 0, firing: 0, target: 0, turrets: [], beam_hits: [], "
            + zero_entity_tail },
        { "drive 255 reads", entity, cat({ repeat(0, 19), { 255 } }),
            zero_entity + "turrets: [], beam_hits: [], rounds: 0, reload: 0, mining: 0, drive: 255 }" },
        { "raw bytes are no varint markers", entity, cat({ repeat(0, 7), { 251 }, repeat(0, 2), { 252, 253, 254 }, repeat(0, 7) }),
            "QuantEntity { net_id: NetId(0), dx: 0, dy: 0, heading: 0, vx: 0, vy: 0, ang_vel: 0, throttle: 251, "
            "aim_x: 0, aim_y: 0, hp: 252, shield: 253, firing: 254, target: 0, turrets: [], beam_hits: [], "
            + zero_entity_tail },
        { "voice without payload", datagram, cat({ voice_head, { 0 } }),
            "Voice(VoiceServerPacket { sender: 42, party: 7, talk_spurt: 1, sequence: 2, opus: [] })" },
        { "voice of 401 bytes", datagram, cat({ voice_head, { 251, 145, 1 }, repeat(9, 401) }), overlong_list_error(400) },
        { "voice of 401 counted, 400 present", datagram, cat({ voice_head, { 251, 145, 1 }, repeat(9, 400) }),
            unexpected_end_error(1) },
        { "voice of 401 counted, 399 present", datagram, cat({ voice_head, { 251, 145, 1 }, repeat(9, 399) }),
            unexpected_end_error(1) },
        { "voice of 10 counted, 4 present", datagram, cat({ voice_head, { 10 }, repeat(9, 4) }), unexpected_end_error(1) },
        { "index 3 fails before anything else", datagram, { 3 }, variant_index_error(3, 3) },
        { "one byte more", datagram, cat({ voice_head, { 0, 0 } }), "error: decode failed: 1 trailing bytes" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.decode(c.bytes), c.expected) << c.what;

    // The largest payload allowed: 144 + 256 = 400 bytes.
    Bytes const voice_400 = cat({ voice_head, { 251, 144, 1 }, repeat(9, 400) });
    auto const packet = decode_server_datagram(voice_400);
    ASSERT_TRUE(packet) << packet.error().display();
    auto const& voice = std::get<server_datagram::Voice>(*packet).value;
    EXPECT_EQ(voice.opus.size(), 400u);
    EXPECT_EQ(voice.opus[399], 9);
}

// Decoding keeps the raw drive byte, as the "drive 255 reads" case shows; drive_mode() is what
// maps unknown values to None.
TEST(ServerDatagram, DriveBytesAboveThreeAreNone)
{
    EXPECT_EQ(drive_mode(0), DriveMode::None);
    EXPECT_EQ(drive_mode(2), DriveMode::Cruise);
    EXPECT_EQ(drive_mode(3), DriveMode::Jump);
    EXPECT_EQ(drive_mode(4), DriveMode::None);
    EXPECT_EQ(drive_mode(255), DriveMode::None);
}

// The entities of one part are one shared block: copies of the list share
// it, a change to a shared list leaves the others as they were, and the block
// lives as long as a list holds it.
TEST(ServerDatagram, EntitiesAreOneSharedBlock)
{
    Snapshot const whole = samples::snapshot(5);
    // Held in an optional so that the snapshot can be destroyed midway, while the copied list
    // lives on.
    auto decoded = std::make_optional(decode_message<Snapshot>(encode_message(whole)).value());
    ASSERT_EQ(decoded->entities.size(), 5u);
    EXPECT_EQ(*decoded, whole);
    EXPECT_EQ(decoded->entities.use_count(), 1);
    EXPECT_EQ(decoded->entities.end() - decoded->entities.begin(), 5);

    SharedQuantEntities const kept = decoded->entities;
    // Equal addresses prove that the copy shares the entities instead of duplicating them.
    EXPECT_EQ(&kept[4], &decoded->entities[4]);
    SharedQuantEntities joined = decoded->entities;
    // Appending a list to itself must still read the old five entities while the result grows. As
    // the block is shared here, the result goes into a new one.
    joined.append(joined);
    ASSERT_EQ(joined.size(), 10u);
    // Index 9 is the second copy of the fifth sample, entity 104.
    EXPECT_EQ(joined[9], samples::quant_entity(104));
    EXPECT_FALSE(joined.shares_block_with(kept));
    // The two holders are kept and the decoded snapshot; joined has left the block.
    EXPECT_EQ(kept.use_count(), 2);

    decoded.reset();
    EXPECT_EQ(kept.use_count(), 1);
    EXPECT_EQ(kept[4], samples::quant_entity(104));
}

// A count is no licence to reserve: what remains of the datagram bounds the
// entities that can follow.
TEST(ServerDatagram, HostileEntityCountReservesLittle)
{
    // Zone 1, tick 2, last input 3, origin (0, 0), part 0 of 1. There is no variant index, because
    // Snapshot is decoded directly.
    Bytes const head { 1, 2, 3, 0, 0, 0, 1 };
    // 253 announces an eight-byte little-endian count, here 2^24 = 16777216 entities. The 100 zero
    // bytes after it hold just five entities of 20 bytes, so the sixth hits the end of the input.
    Bytes const hostile = cat({ head, { 253, 0, 0, 0, 1, 0, 0, 0, 0 }, repeat(0, 100) });
    test::AllocationProbe probe;
    EXPECT_EQ(decoded_text<Snapshot>(hostile), unexpected_end_error(1));
    // The smallest entity takes 20 bytes, so 100 remaining bytes justify room for five at most.
    // Reserving by the announced count would break this bound by far.
    EXPECT_LT(probe.largest(), 6 * sizeof(QuantEntity));
}

} // namespace
} // namespace tervanix::net
