// The on-foot messages byte for byte: the bounds of every enum, the worked
// encodings, a round trip of every variant through its envelope, and what the
// lists reserve before their items arrive.
#include "net/character_client_messages.h"
#include "net/character_server_messages.h"
#include "net/client_messages.h"
#include "net/server_datagrams.h"
#include "net/server_messages.h"
#include "net/wire_rules.h"
#include "tests/net/allocation_probe.h"
#include "tests/net/server_wire_bytes.h"
#include "tests/support/character_samples.h"

#include <gtest/gtest.h>

#include <functional>

namespace tervanix::net {
namespace {

using test::Bytes;
using test::cat;
using test::decoded_text;
using test::f32;
using test::f64;
using test::repeat;
using test::text;
using test::unexpected_end_error;
using test::variant_index_error;

namespace sr = character_server_reliable;
namespace cr = character_client_reliable;

// A Station key of station 7, epoch 2: the visit in the worked bytes.
WorldVisit station_visit()
{
    return { character_world_key::Station { StationId { 7 } }, 2 };
}
// Key tag 0 (Station), the station id, then the epoch. Each value is below 251, so each takes a
// single byte. Many rows below splice these three bytes in by hand, so they have to change
// together with station_visit().
Bytes const station_visit_bytes = { 0, 7, 2 };

// Pins each enum's size from both sides: the highest variant must still decode, and the index
// right after it must be refused. Adding or removing a variant therefore fails here until its row
// is updated.
TEST(CharacterMessages, EveryEnumRefusesItsVariantCount)
{
    // `last` is a full encoding of the highest variant, payload included, so its first byte is
    // `count` - 1. `count` doubles as the first index to be refused. `decode` hides the message
    // type, which lets one table hold unrelated enums.
    struct Bound {
        const char* what;
        std::function<std::string(std::span<const uint8_t>)> decode;
        Bytes last;
        std::string last_text;
        size_t count;
    };
    // Read a row's bytes as index, then fields in order. For CharacterSnapshot, 1 is the Remote
    // variant, then come the visit, tick 5, part 0, parts 1 and a list count of 0, which prints as
    // `states: []`.
    std::vector<Bound> const bounds = {
        { "CharacterServerReliable", decoded_text<CharacterServerReliable>, cat({ { 14 }, station_visit_bytes, text("busy") }),
            "StationMusicRefused { visit: WorldVisit { key: Station(StationId(7)), epoch: 2 }, reason: \"busy\" }", 15 },
        { "CharacterInteractionResult", decoded_text<CharacterInteractionResult>, cat({ { 2 }, text("no") }),
            "Refused { reason: \"no\" }", 3 },
        { "CharacterService", decoded_text<CharacterService>, { 10 }, "Jukebox", 11 },
        { "CombatPolicy", decoded_text<CombatPolicy>, { 2 }, "Hostile", 3 },
        { "GroundEnemyRole", decoded_text<GroundEnemyRole>, { 1 }, "Commander", 2 },
        { "NpcFaction", decoded_text<NpcFaction>, { 2 }, "StarwardVigil", 3 },
        { "NpcRole", decoded_text<NpcRole>, { 3 }, "Police", 4 },
        { "CharacterWorldKey", decoded_text<CharacterWorldKey>, { 2, 4, 41 },
            "Surface { planet: PlanetId(4), region: SurfaceRegionId(41) }", 3 },
        { "DoorPhase", decoded_text<DoorPhase>, { 3 }, "Closing", 4 },
        { "CharacterSnapshot", decoded_text<CharacterSnapshot>, cat({ { 1 }, station_visit_bytes, { 5, 0, 1, 0 } }),
            "Remote(CharacterRemoteSnapshotPart { visit: WorldVisit { key: Station(StationId(7)), epoch: 2 }, tick: 5, "
            "part: 0, parts: 1, states: [] })", 2 },
        { "GroundActorKind", decoded_text<GroundActorKind>, { 2, 2 }, "GreyCommander { variant: 2 }", 3 },
        { "GroundShotImpact", decoded_text<GroundShotImpact>, { 2, 0, 100 }, "Actor { kind: Pilot, damage: 100 }", 3 },
        { "GroundObjectivePhase", decoded_text<GroundObjectivePhase>, { 2 }, "Cleared", 3 },
        { "TechTreeId", decoded_text<TechTreeId>, { 2 }, "Combat", 3 },
        { "CharacterClientReliable", decoded_text<CharacterClientReliable>,
            cat({ { 12 }, station_visit_bytes, { 31 }, text("t") }),
            "SelectStationMusic { visit: WorldVisit { key: Station(StationId(7)), epoch: 2 }, target: "
            "InteractableId(31), track_id: \"t\" }", 13 },
    };
    for (const Bound& bound : bounds) {
        SCOPED_TRACE(bound.what);
        EXPECT_EQ(bound.decode(bound.last), bound.last_text);
        // One byte is enough because the index is read before any payload. The cast loses nothing:
        // the largest count here is 15, and an index below 251 is its own encoding.
        Bytes const past { static_cast<uint8_t>(bound.count) };
        EXPECT_EQ(bound.decode(past), variant_index_error(bound.count, bound.count));
    }
}

// The expected bytes are written by hand instead of taken from the encoder. A swapped field or a
// changed integer form would survive a round trip, since both directions change together, but it
// fails here.
TEST(CharacterMessages, WorkedEncodings)
{
    struct Case {
        const char* what;
        Bytes actual;
        Bytes expected;
    };
    // Four different values, so that two fields written in the wrong order cannot go unnoticed.
    CharacterTransform const transform { { 1.0, -2.0, 3.5 }, 0.25 };
    client_datagram::CharacterInput input;
    input.visit = station_visit();
    // 300 is too large for the one-byte form, so it becomes the marker 251 and two bytes, low byte
    // first: 44 + 1 * 256 = 300. The view tick 299 is written the same way as 251, 43, 1.
    input.tick = 300;
    input.action.move_dir = { 1.0f, -0.5f };
    input.action.look_yaw = 0.25f;
    input.action.look_pitch = -1.0f;
    input.action.sprint = true;
    input.action.aim = true;
    // A u8 is written as it is, without a marker. 255 is chosen because it lies in the range where
    // a wider integer would need one, and it still has to come out as the single byte 255.
    input.action.jump_seq = 255;
    input.action.reload_seq = 7;
    input.action.view_tick = 299;
    input.action.view_frac = 128;
    // Only the id and the refund points are set. The refund points are optional, so they appear as
    // the byte 1 and then 5, while the absent next rank cost before them is a single 0.
    TechnologyNodeView node;
    node.id = "n";
    node.refund_points = 5;
    // Rows that encode a family directly start with the family's own index; rows that go through
    // an envelope have the envelope's index in front of it. In the world-ready row 17 is the
    // envelope, 0 is WorldReady, and the content hash follows the visit as 32 bytes without a
    // length.
    std::vector<Case> const cases = {
        { "CharacterTransform: four f64, no length", encode_message(transform),
            cat({ f64(1.0), f64(-2.0), f64(3.5), f64(0.25) }) },
        { "the input datagram: index 1, the visit, the tick, the action", encode_client_datagram(input),
            cat({ { 1 }, station_visit_bytes, { 251, 44, 1 }, f32(1.0f), f32(-0.5f), f32(0.25f), f32(-1.0f),
                { 1, 0, 0, 1, 0, 255, 0, 7, 251, 43, 1, 128 } }) },
        { "AppearanceUpdated: three colour bytes after the visit",
            encode_message(CharacterServerReliable { sr::AppearanceUpdated { station_visit(), { { 1, 2, 3 } } } }),
            cat({ { 3 }, station_visit_bytes, { 1, 2, 3 } }) },
        { "TechnologyRefused without a view ends with one 0 after the reason",
            encode_message(CharacterServerReliable { sr::TechnologyRefused { station_visit(), "no", std::nullopt } }),
            cat({ { 7 }, station_visit_bytes, text("no"), { 0 } }) },
        { "a Surface key: tag 2, the planet, the region",
            encode_message(WorldVisit { character_world_key::Surface { PlanetId { 4 }, SurfaceRegionId { 300 } }, 1 }),
            { 2, 4, 251, 44, 1, 1 } },
        { "no next rank cost, then refund points", encode_message(node),
            cat({ text("n"), { 0, 0, 0, 0, 0 }, { 0, 1, 5 }, { 0, 0, 0, 0, 0 } }) },
        { "the world-ready request inside ClientReliable 17",
            encode_message(ClientReliable { client_reliable::Character { cr::WorldReady { { station_visit(), {} } } } }),
            cat({ { 17, 0 }, station_visit_bytes, repeat(0, 32) }) },
        { "a grant's source key", encode_message(CharacterClientReliable {
                cr::GrantTechnologyPoints { station_visit(), 25, "technology-ui:2:3:25", 3 } }),
            cat({ { 7 }, station_visit_bytes, { 25 }, text("technology-ui:2:3:25"), { 3 } }) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
    // Four f64 of 8 bytes each give 32; a length or a tag in front would make it longer.
    EXPECT_EQ(encode_message(transform).size(), 32u);
}

// Each row compares text, because decoded_text gives either the printed message or "error: " and
// the codec's message. Accepted and refused inputs can then share one table.
TEST(CharacterMessages, DecodingRules)
{
    auto const server = decoded_text<CharacterServerReliable>;
    auto const node = decoded_text<TechnologyNodeView>;
    // A node with every field at its smallest, and the rank given in the
    // 8-byte form: refused for a u32, taken for the u64 invested points.
    Bytes const wide = { 253, 1, 0, 0, 0, 0, 0, 0, 0 };
    // The bytes in front of the rank: the id and two fields at their smallest. After them come the
    // rank, one more field and the invested points, which is why the two wide rows put `wide` at
    // different places.
    Bytes const node_head = cat({ text("n"), { 0, 0 } });
    // What follows the invested points, seven bytes when nothing is set. A new field in
    // TechnologyNodeView has to be added here as well, or the rows that use it run out of input.
    Bytes const node_tail = { 0, 0, 0, 0, 0, 0, 0 };
    struct Case {
        const char* what;
        std::string actual;
        std::string expected;
    };
    // The bytes lead exactly as far as the value under test. In the service row, 2 is the
    // interaction result, then come the visit, target 31, result tag 0 (Authorized) and the
    // service 11, which is refused. The invested points row keeps 18 characters, the length of
    // "TechnologyNodeView", so it checks only that decoding succeeded.
    std::vector<Case> const cases = {
        { "index 15 of the family", server(Bytes { 15 }), variant_index_error(15, 15) },
        { "an interaction result tag 3", server(cat({ { 2 }, station_visit_bytes, { 31, 3 } })), variant_index_error(3, 3) },
        { "a service tag 11", server(cat({ { 2 }, station_visit_bytes, { 31, 0, 11 } })), variant_index_error(11, 11) },
        { "a door phase 4", server(cat({ { 8 }, station_visit_bytes, { 11, 4 } })), variant_index_error(4, 4) },
        { "an objective phase 3", server(cat({ { 12 }, station_visit_bytes, { 1, 3 } })), variant_index_error(3, 3) },
        { "a key tag 3 inside a visit", server(Bytes { 10, 3 }), variant_index_error(3, 3) },
        { "a short appearance", server(cat({ { 3 }, station_visit_bytes, { 1, 2 } })), unexpected_end_error(1) },
        { "TechnologyRefused with option byte 0",
            server(cat({ { 7 }, station_visit_bytes, text("r"), { 0 } })),
            "TechnologyRefused { visit: WorldVisit { key: Station(StationId(7)), epoch: 2 }, reason: \"r\", view: None }" },
        { "a bad option byte", server(cat({ { 7 }, station_visit_bytes, text("r"), { 2 } })),
            "error: decode failed: UnexpectedVariant { type_name: \"Option<T>\", allowed: Range { min: 0, max: 1 }, found: 2 }" },
        { "rank in the 8-byte form", node(cat({ node_head, wide, { 0 }, { 0 }, node_tail })),
            "error: decode failed: InvalidIntegerType { expected: U32, found: U64 }" },
        { "invested points in the 8-byte form", node(cat({ node_head, { 0, 0 }, wide, node_tail })).substr(0, 18),
            "TechnologyNodeView" },
        { "the tree kind 3", decoded_text<TechnologyTreeView>(Bytes { 3, 0, 0 }), variant_index_error(3, 3) },
        { "the snapshot tag 2", decoded_text<ServerDatagram>(Bytes { 1, 2 }), variant_index_error(2, 2) },
        { "a u16 enemy id as four bytes", decoded_text<GroundEnemySpawn>(Bytes { 252, 1, 0, 0, 0 }),
            "error: decode failed: InvalidIntegerType { expected: U16, found: U32 }" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;

    // A world with every list empty and every option absent.
    CharacterWorldInfo bare;
    bare.controller = samples::controller_config();
    auto const decoded = decode_message<CharacterWorldInfo>(encode_message(bare));
    // Stops the test on an error, because the next line reads the decoded value.
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, bare);
}

// "same" when the bytes decode to the expected message, "different" when to
// another, else the codec's error.
template<typename Envelope>
std::string round_trip_outcome(std::span<const uint8_t> bytes, const Envelope& expected)
{
    // The outcome is a string so that a failed check shows the codec's own error and not just
    // false.
    auto const decoded = decode_message<Envelope>(bytes);
    if (!decoded)
        return decoded.error().display();
    return *decoded == expected ? "same" : "different";
}

// Every variant of the four on-foot families, through the envelope that
// carries it, and back.
TEST(CharacterMessages, EveryVariantRoundTrips)
{
    // `outcome` carries the expected message inside it, so one table can hold envelopes of
    // different types. `variant_index` stays empty for a message that is an envelope variant
    // itself and has no family index behind it.
    struct Case {
        std::string what;
        Bytes bytes;
        std::function<std::string(std::span<const uint8_t>)> outcome;
        uint8_t envelope_index;
        std::optional<size_t> variant_index; // of the family, right after the envelope's
    };
    std::vector<Case> cases;
    // Counts the samples and is later compared with the encoded family index. This works only
    // while the samples list each variant once and in declaration order; the counter starts again
    // at 0 for the next family.
    size_t index = 0;
    for (const CharacterServerReliable& message : samples::character_server_messages()) {
        // The label is cut to 40 characters because it only names the case in a failure trace.
        cases.push_back({ wire_text(message).substr(0, 40),
            encode_message(ServerReliable { server_reliable::Character { message } }),
            [message](std::span<const uint8_t> bytes) {
                // The message is captured by value: this runs after the loop over the samples has
                // ended, when a reference to the loop's element could dangle.
                return round_trip_outcome(bytes, ServerReliable { server_reliable::Character { message } });
            },
            19, index++ });
    }
    index = 0;
    for (const CharacterClientReliable& message : samples::character_client_messages()) {
        ClientReliable envelope { client_reliable::Character { message } };
        cases.push_back({ wire_text(message).substr(0, 40), encode_message(envelope),
            [envelope](std::span<const uint8_t> bytes) { return round_trip_outcome(bytes, envelope); }, 17,
            index++ });
    }
    index = 0;
    for (const CharacterSnapshot& snapshot : samples::character_snapshots()) {
        ServerDatagram envelope { server_datagram::Character { snapshot } };
        cases.push_back({ wire_text(snapshot).substr(0, 40), encode_message(envelope),
            [envelope](std::span<const uint8_t> bytes) { return round_trip_outcome(bytes, envelope); }, 1,
            index++ });
    }
    // The input is a variant of ClientDatagram itself, so there is only the envelope's index 1 to
    // check.
    ClientDatagram const input { samples::character_input() };
    cases.push_back({ "CharacterInput", encode_client_datagram(input),
        [input](std::span<const uint8_t> bytes) { return round_trip_outcome(bytes, input); }, 1, std::nullopt });

    // The number of variants in the four families: 15, 13, 2 and 1. Together with the index check
    // below, it makes a variant without a sample fail here. A new variant needs a sample and a new
    // number.
    ASSERT_EQ(cases.size(), 15u + 13u + 2u + 1u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Bytes 0 and 1 are read next, so a shorter encoding has to end the test first.
        ASSERT_GE(c.bytes.size(), 2u);
        EXPECT_EQ(c.bytes[0], c.envelope_index);
        if (c.variant_index) {
            EXPECT_EQ(c.bytes[1], *c.variant_index);
        }
        // The whole encoding must decode to the same message before the cuts mean anything. The
        // cuts try lengths 1 to 16 one by one and then take wider steps, for example from 32 to
        // 35, which keeps long messages quick.
        EXPECT_EQ(c.outcome(c.bytes), "same");
        // Every cut is refused.
        for (size_t length = 1; length < c.bytes.size(); length += 1 + length / 16)
            EXPECT_NE(c.outcome(std::span(c.bytes).first(length)), "same") << length;
    }
}

// The printed form is fixed exactly because other tests depend on it: the tables above compare it,
// and the fuzz seeds take their file names from its first word. Renaming a variant in this text
// therefore renames a seed file too.
TEST(CharacterMessages, TextForms)
{
    EXPECT_EQ(wire_text(CharacterServerReliable { sr::ParkedShipRemoved { station_visit(), ShipId { 5 } } }),
        "ParkedShipRemoved { visit: WorldVisit { key: Station(StationId(7)), epoch: 2 }, ship: ShipId(5) }");
    // A variant without fields prints as its bare name, with no braces.
    EXPECT_EQ(wire_text(CharacterInteractionResult { character_interaction_result::TransitionPending {} }),
        "TransitionPending");
    // The door's id is a plain number and prints as 11, unlike the ids with a type of their own,
    // such as ShipId(5).
    EXPECT_EQ(wire_text(CharacterDoorState { 11, DoorPhase::Opening, 100 }),
        "CharacterDoorState { id: 11, phase: Opening, started_tick: 100 }");
    EXPECT_EQ(wire_text(CharacterClientReliable { cr::EndInteraction { { station_visit() } } }),
        "EndInteraction { visit: WorldVisit { key: Station(StationId(7)), epoch: 2 } }");
}

// A count of a million tree views with a few bytes behind it reserves at most
// 1 MiB and fails at the end of the input.
TEST(CharacterMessages, ListCountsReserveAtMostOneMebibyte)
{
    // Four zero bytes come before the list, then its count in the four-byte form: 252 and
    // 0x000F4240, low byte first, which is 1,000,000. The last two bytes begin the first tree and
    // then the input ends.
    Bytes const bytes = cat({ { 0, 0, 0, 0 }, { 252, 0x40, 0x42, 0x0F, 0x00 }, { 1, 0 } });
    // Has to exist before the decode starts, otherwise the list's reservation would not be seen.
    test::AllocationProbe probe;
    auto const decoded = decode_message<TechnologyView>(bytes);
    ASSERT_FALSE(decoded);
    EXPECT_EQ("error: " + decoded.error().display(), unexpected_end_error(1));
    // The bound is on the largest single allocation. A reservation that believed the count would
    // need room for a million trees, far above 1,048,576 bytes.
    EXPECT_LE(probe.largest(), size_t(1) << 20);
}

} // namespace
} // namespace tervanix::net
