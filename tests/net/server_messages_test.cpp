// The server's reliable messages byte for byte: the worked forms, the index
// bounds of every enum, the text forms, and the variants whose message
// families bring their own readers.
#include "net/server_messages.h"
#include "net/wire_rules.h"
#include "platform/ron/ron_reader.h"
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
using test::f32;
using test::f64;
using test::repeat;
using test::text;
using test::unexpected_end_error;
using test::variant_index_error;

// One row of a decoding table. The decoder is type-erased, so one table can mix envelopes, records
// and enums. It yields the message's text form or, on refusal, a string starting with "error: ",
// and both are compared as plain strings with the expected text.
struct Case {
    const char* what;
    std::function<std::string(std::span<const uint8_t>)> decode;
    Bytes bytes;
    std::string expected;
};

// EXPECT keeps going after a mismatch, so one run reports each failing row under its label.
void check(const std::vector<Case>& cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(c.decode(c.bytes), c.expected) << c.what;
}

// Decodes a whole reliable frame, envelope index included. The tables use decoded_text of a
// smaller type where the bytes start inside the envelope.
auto const reliable = decoded_text<ServerReliable>;

// Fifteen doubles, 1.0 to 15.0 in wire order, 120 bytes in all. As each field has its own value,
// two swapped fields would show in the text, and a field's value tells its position: warp_speed is
// 15.0, so it is the last.
Bytes hull_stats_bytes()
{
    Bytes out;
    for (int i = 1; i <= 15; ++i)
        out = cat({ out, f64(i) });
    return out;
}

// A zone with every list empty: id 3, two empty texts, the star, six counts 0.
Bytes empty_zone_bytes()
{
    // The star is a direction of three doubles, a colour of three floats and an intensity float.
    // With the three leading bytes and the six counts the record takes 3 + 24 + 16 + 6 = 49 bytes.
    return cat({ { 3, 0, 0 }, f64(1), f64(0), f64(0), f32(1), f32(1), f32(1), f32(2), repeat(0, 6) });
}

TEST(ServerReliable, EnvelopeForms)
{
    // Integers have a variable length: a small value is its own byte, while 251, 252 and 253
    // announce 2, 4 and 8 little-endian bytes. An index is read as a 32-bit number, so the 4-byte
    // form of 3 is accepted although one byte would do, while the 8-byte form is refused by its
    // marker before the value counts. In the last row 0xC3 opens a two-byte UTF-8 sequence that
    // 0x28 cannot continue, hence valid_up_to 0 and an error length of 1.
    check({
        { "Despawn of entity 9", reliable, { 3, 9 }, "Despawn { net_id: NetId(9) }" },
        { "one byte more is the codec's refusal", reliable, { 3, 9, 0 }, "error: decode failed: 1 trailing bytes" },
        { "index 28", reliable, { 28 }, variant_index_error(28, 28) },
        { "an index in the 8-byte form, whatever its value", reliable, cat({ { 253, 3 }, repeat(0, 7) }),
            "error: decode failed: InvalidIntegerType { expected: U32, found: U64 }" },
        { "an index in the 4-byte form", reliable, { 252, 3, 0, 0, 0, 9 }, "Despawn { net_id: NetId(9) }" },
        { "empty frame", reliable, {}, unexpected_end_error(1) },
        { "Kick with an empty reason", reliable, { 4, 0 }, "Kick { reason: \"\" }" },
        { "StationRefused", reliable, cat({ { 16 }, text("No credit") }), "StationRefused { reason: \"No credit\" }" },
        { "TravelRefused", reliable, cat({ { 17 }, text("Closed") }), "TravelRefused { reason: \"Closed\" }" },
        { "LandingRefused", reliable, cat({ { 20 }, text("Too fast") }), "LandingRefused { reason: \"Too fast\" }" },
        { "a reason that is not UTF-8", reliable, { 4, 2, 0xC3, 0x28 },
            "error: decode failed: Utf8 { inner: Utf8Error { valid_up_to: 0, error_len: Some(1) } }" },
    });
}

TEST(ServerReliable, SpaceEventForms)
{
    // Two doubles without a prefix, shared by the events that carry a position. The negative y
    // shows that sign and order survive.
    Bytes const pos = cat({ f64(1.0), f64(-2.0) });
    // An absent optional is the single byte 0 with nothing after it, a present one is 1 followed
    // by the value, and another tag is refused. In the NPC kill the bytes after tick 2 read:
    // player 0, pilot 42, empty name 0, killer present 1, NPC 1, id 9; after the callsign come
    // faction 1 and role 2. The deposit fraction is a raw byte, so 255 is a value there and not a
    // length marker. Tick 2^32 needs the 8-byte form, with its 1 in the fifth byte. A hull of 119
    // bytes holds 14 doubles and 7 bytes of the last, so one byte is missing.
    check({
        { "MissileDetonated without victim ends at the tag", reliable, cat({ { 6, 1, 2 }, pos, { 0 } }),
            "MissileDetonated { net_id: NetId(1), tick: 2, pos: (1.0, -2.0), victim: None }" },
        { "MissileDetonated with a victim", reliable, cat({ { 6, 1, 2 }, pos, { 1, 7 } }),
            "MissileDetonated { net_id: NetId(1), tick: 2, pos: (1.0, -2.0), victim: Some(NetId(7)) }" },
        { "MissileDetonated victim tag 2", reliable, cat({ { 6, 1, 2 }, pos, { 2, 7 } }),
            "error: decode failed: UnexpectedVariant { type_name: \"Option<T>\", allowed: Range { min: 0, max: 1 }, "
            "found: 2 }" },
        { "DroneDestroyed", reliable, cat({ { 7, 4, 5 }, pos }),
            "DroneDestroyed { net_id: NetId(4), tick: 5, pos: (1.0, -2.0) }" },
        { "DepositDepleted", reliable, cat({ { 11, 4, 5 }, pos }),
            "DepositDepleted { net_id: NetId(4), tick: 5, pos: (1.0, -2.0) }" },
        { "DepositChanged full", reliable, { 10, 5, 255 }, "DepositChanged { net_id: NetId(5), fraction: 255 }" },
        { "DepositChanged empty", reliable, { 10, 5, 0 }, "DepositChanged { net_id: NetId(5), fraction: 0 }" },
        { "DepositChanged half", reliable, { 10, 5, 128 }, "DepositChanged { net_id: NetId(5), fraction: 128 }" },
        { "Hold empty without capacity", reliable, cat({ { 13, 0 }, f32(0) }), "Hold { units: [], capacity: 0.0 }" },
        { "Hold with a line", reliable, cat({ { 13, 1 }, text("ore"), f32(2.5), f32(10) }),
            "Hold { units: [(\"ore\", 2.5)], capacity: 10.0 }" },
        { "WreckChanged", reliable, cat({ { 12, 8, 1 }, text("ice"), f32(0.5) }),
            "WreckChanged { net_id: NetId(8), cargo: [(\"ice\", 0.5)] }" },
        { "ShipDestroyed without killer ends at the tag", reliable, cat({ { 5, 1, 2, 0, 42 }, text("x"), { 0 } }),
            "ShipDestroyed { net_id: NetId(1), tick: 2, victim: Player { pilot: PilotId(42), name: \"x\" }, "
            "killer: None }" },
        { "ShipDestroyed by an NPC", reliable, cat({ { 5, 1, 2, 0, 42, 0, 1, 1, 9 }, text("Jackal"), { 1, 2 } }),
            "ShipDestroyed { net_id: NetId(1), tick: 2, victim: Player { pilot: PilotId(42), name: \"\" }, "
            "killer: Some(Npc(NpcIdentity { id: NpcId(9), callsign: \"Jackal\", faction: HollowCrown, role: Pirate })) }" },
        { "YouDied, respawn in 3 s", reliable, { 8, 0, 90 }, "YouDied { killer: None, respawn_ticks: 90 }" },
        { "Respawn at tick 2^32", reliable, cat({ { 9, 10, 253, 0, 0, 0, 0, 1, 0, 0, 0 }, hull_stats_bytes() }),
            "Respawn { your_net_id: NetId(10), server_tick: 4294967296, hull_stats: HullStats { max_speed: 1.0, "
            "accel: 2.0, drag: 3.0, turn_rate: 4.0, boost_mult: 5.0, collision_radius: 6.0, hull_hp: 7.0, "
            "hull_regen: 8.0, shield_hp: 9.0, shield_regen: 10.0, cargo_capacity: 11.0, mining_range: 12.0, "
            "mining_rate: 13.0, repair_cost: 14.0, warp_speed: 15.0 } }" },
        { "Respawn with a net id in the 8-byte form", reliable,
            cat({ { 9, 253, 10, 0, 0, 0, 0, 0, 0, 0, 1 }, hull_stats_bytes() }),
            "error: decode failed: InvalidIntegerType { expected: U32, found: U64 }" },
        { "Respawn with a hull cut one byte short", reliable,
            cat({ { 9, 10, 1 }, test::first(hull_stats_bytes(), 119) }),
            unexpected_end_error(1) },
    });
}

// These two messages are checked by field instead of by text, since their full text would bury the
// few values that matter: the order of the parts and the two optional tags at the end of Welcome.
TEST(ServerReliable, WelcomeAndJumpForms)
{
    // Welcome: pilot 42 "M", own ship 9, tick 5, hull, zone, credits -1 (the
    // byte 1), neither docked nor on foot: the two tags 0 and 0 end it.
    Bytes const welcome = cat({ { 1, 42 }, text("M"), { 9, 5 }, hull_stats_bytes(), empty_zone_bytes(), { 1, 0, 0 } });
    // The result holds either a message or an error. The ASSERT below must come before the
    // dereference, and it prints the decoder's own error when the bytes do not read.
    auto const decoded = decode_server_reliable(welcome);
    ASSERT_TRUE(decoded) << decoded.error().display();
    auto const& message = std::get<server_reliable::Welcome>(*decoded);
    EXPECT_EQ(message.pilot_id, PilotId { 42 });
    EXPECT_EQ(message.pilot_name, "M");
    EXPECT_EQ(message.your_net_id, NetId { 9 });
    EXPECT_EQ(message.hull_stats.warp_speed, 15.0);
    EXPECT_EQ(message.zone.id, ZoneId { 3 });
    EXPECT_TRUE(message.zone.planets.empty());
    // Signed integers are zigzag coded: n from 0 up is sent as 2n and a negative n as -2n - 1. So
    // -1 is the byte 1, -2 is 3 and 5 is 10, which also explains the credits, prices and basis
    // points in the tables below.
    EXPECT_EQ(message.credits, -1);
    EXPECT_FALSE(message.docked);
    EXPECT_FALSE(message.character_world);

    // The last byte of the Welcome is the tag of character_world. Turning it into 1 and appending
    // variant 2, planet 4 and region 41 gives the on-foot form, which works only while that
    // optional is the record's last field.
    Bytes on_foot = welcome;
    on_foot.back() = 1;
    on_foot.insert(on_foot.end(), { 2, 4, 41 });
    EXPECT_EQ(wire_text(std::get<server_reliable::Welcome>(decode_server_reliable(on_foot).value()).character_world),
        "Some(Surface { planet: PlanetId(4), region: SurfaceRegionId(41) })");

    // Jumped puts the zone first.
    Bytes const jumped = cat({ { 18 }, empty_zone_bytes(), { 11, 6 }, hull_stats_bytes() });
    auto const jump = decode_server_reliable(jumped);
    ASSERT_TRUE(jump) << jump.error().display();
    EXPECT_EQ(std::get<server_reliable::Jumped>(*jump).your_net_id, NetId { 11 });
    EXPECT_EQ(std::get<server_reliable::Jumped>(*jump).server_tick, 6u);
}

TEST(ServerReliable, ZoneRecordForms)
{
    // These decoders start at the record itself, so the bytes below carry no envelope index.
    auto const target = decoded_text<PoiTarget>;
    auto const planet = decoded_text<PlanetInfo>;
    auto const profile = decoded_text<PilotCombatProfile>;
    // In the Site row, 251, 44, 1 is 44 + 256 = 300. The ordinal is a 16-bit number: 65535 fits
    // the 3-byte form, but the same value in the 5-byte form is refused because the marker 252
    // announces a wider type than the field has. The combat profile is a map with a count in
    // front: two entries for stat 1 hold 20 and 40, zigzag for 10 and 20, and the later one wins,
    // so a repeated key is not an error.
    check({
        { "zone with every list empty", decoded_text<ZoneInfo>, empty_zone_bytes(),
            "ZoneInfo { id: ZoneId(3), name: \"\", skybox: \"\", star_direction: (1.0, 0.0, 0.0), "
            "star_color: (1.0, 1.0, 1.0), star_intensity: 2.0, safe_circles: [], mining_fields: [], stations: [], "
            "gates: [], pois: [], planets: [] }" },
        { "Station target", target, { 0, 5 }, "Station(StationId(5))" },
        { "Site target", target, { 2, 251, 44, 1, 2 }, "Site { zone: ZoneId(300), ordinal: 2 }" },
        { "ordinal 65535 in its 3-byte form", target, { 6, 3, 251, 255, 255 },
            "PlanetScenery { zone: ZoneId(3), ordinal: 65535 }" },
        { "ordinal in the 5-byte form", target, { 6, 3, 252, 255, 255, 0, 0 },
            "error: decode failed: InvalidIntegerType { expected: U16, found: U32 }" },
        { "PoiKind 6 is refused where PoiTarget 6 is not", decoded_text<PoiKind>, { 6 }, variant_index_error(6, 6) },
        { "planet without body ends at the tag", planet, cat({ { 4 }, text("A"), f64(1), f64(2), f64(3), { 0, 0 } }),
            "PlanetInfo { id: PlanetId(4), display: \"A\", pos: (1.0, 2.0), radius: 3.0, landing_sites: [], "
            "body: None }" },
        { "planet body tag 2", planet, cat({ { 4 }, text("A"), f64(1), f64(2), f64(3), { 0, 2 } }),
            "error: decode failed: UnexpectedVariant { type_name: \"Option<T>\", allowed: Range { min: 0, max: 1 }, "
            "found: 2 }" },
        { "empty combat profile is two bytes", profile, { 0, 3 },
            "PilotCombatProfile { weapon_basis_points: {}, launcher_magazine_bonus: 3 }" },
        { "LaserDps twice keeps the second", profile, { 2, 1, 20, 1, 40, 0 },
            "PilotCombatProfile { weapon_basis_points: {LaserDps: 20}, launcher_magazine_bonus: 0 }" },
        { "negative basis points", profile, { 1, 6, 1, 0 },
            "PilotCombatProfile { weapon_basis_points: {MissileDamage: -1}, launcher_magazine_bonus: 0 }" },
        { "stat index 7", profile, { 1, 7, 1, 0 }, variant_index_error(7, 7) },
    });

    // The optional's tag byte is present with and without rings, so the difference of 16 is the
    // rings record alone. The sample's first planet must have both a body and rings for this to
    // hold.
    PlanetBodySpec body = *samples::zone_info().planets[0].body;
    size_t const with_rings = encode_message(body).size();
    body.rings.reset();
    EXPECT_EQ(with_rings, encode_message(body).size() + 16);
}

TEST(ServerReliable, UniverseCatalogForms)
{
    // Everything of a system except its security index, which the rows add so that they can vary
    // it.
    Bytes const system = cat({ { 1 }, text("Kestrel"), text("Verge"), f64(0.5), f64(-1.0) });
    // After the envelope index 0 come generation 9 and the count of systems. In the first row the
    // closing 2, 0 is the security level and an empty gate list; in the second, index 3 is refused
    // before the gate count is read. The last row decodes the record without its envelope: two
    // gates share departure gate 12, and the decoder keeps both in order, because it checks the
    // form of the bytes and not the sense of the catalogue.
    check({
        { "one system and no gates", reliable, cat({ { 0, 9, 1 }, system, { 2, 0 } }),
            "UniverseCatalog(UniverseCatalogInfo { generation: 9, systems: [UniverseSystemInfo { id: ZoneId(1), "
            "name: \"Kestrel\", region: \"Verge\", map_pos: (0.5, -1.0), security: Lawless }], gates: [] })" },
        { "security index 3", reliable, cat({ { 0, 9, 1 }, system, { 3, 0 } }), variant_index_error(3, 3) },
        { "a repeated departure gate reads (the catalogue check refuses it)", decoded_text<UniverseCatalogInfo>,
            cat({ { 9, 0, 2 }, { 1, 12, 2, 13 }, { 2, 12, 1, 14 } }),
            "UniverseCatalogInfo { generation: 9, systems: [], gates: [UniverseGateConnectionInfo { "
            "from_zone: ZoneId(1), departure_gate: GateId(12), to_zone: ZoneId(2), arrival_gate: GateId(13) }, "
            "UniverseGateConnectionInfo { from_zone: ZoneId(2), departure_gate: GateId(12), to_zone: ZoneId(1), "
            "arrival_gate: GateId(14) }] }" },
    });
    EXPECT_EQ(security_label(SecurityLevel::High), "High security");
    EXPECT_EQ(security_label(SecurityLevel::Low), "Low security");
    EXPECT_EQ(security_label(SecurityLevel::Lawless), "Lawless");
}

TEST(ServerReliable, SpacePreparationForms)
{
    // The hash is a fixed array of 32 bytes, sent without a length.
    Bytes const zero_hash = repeat(0, 32);
    // Index 21 is followed by the transition, zone 3 and number 7, and then by the zone record
    // with its own id 3. The lone 0 before the hash is the count of assets.
    Bytes const empty = cat({ { 21, 3, 7 }, empty_zone_bytes(), text("env"), text("hull"), { 0 }, zero_hash });
    auto const decoded = decode_server_reliable(empty);
    ASSERT_TRUE(decoded) << decoded.error().display();
    auto const& preparation = std::get<server_reliable::PrepareSpace>(*decoded).value;
    EXPECT_EQ(preparation.transition, (SpaceTransition { ZoneId { 3 }, 7 }));
    EXPECT_TRUE(preparation.assets.empty());
    EXPECT_EQ(preparation.content_hash, ContentHash {});

    auto const requirement = decoded_text<SpaceAssetRequirement>;
    // Distinct first and last bytes show that the hash keeps its order. The 255 also shows that
    // hash bytes are raw: read as a variable-length integer it would not stand for itself.
    Bytes hash = repeat(0, 32);
    hash[0] = 1;
    hash[31] = 255;
    // The text lists 32 numbers: 1, then thirty zeros from the lambda, then 255.
    std::string const hash_text = "ContentHash([1, " + [] {
        std::string zeros;
        for (int i = 0; i < 30; ++i)
            zeros += "0, ";
        return zeros;
    }() + "255])";
    // An error inside a nested record comes out unchanged as the error of the whole message. In
    // the last row the zone stops after the first component of the star direction, so the second
    // double lacks all of its 8 bytes.
    check({
        { "a Lut requirement", requirement, cat({ { 2 }, text("luts/a"), hash }),
            "SpaceAssetRequirement { kind: Lut, id: \"luts/a\", content_hash: " + hash_text + " }" },
        { "asset kind 3", requirement, cat({ { 3 }, text("luts/a"), hash }), variant_index_error(3, 3) },
        { "a hash cut short misses one byte", requirement, cat({ { 2 }, text("a"), repeat(0, 31) }),
            unexpected_end_error(1) },
        { "a zone that fails fails the preparation", reliable, cat({ { 21, 3, 7, 3, 0, 0 }, f64(1) }),
            unexpected_end_error(8) },
    });
}

TEST(ServerReliable, StationViewForms)
{
    auto const ship = decoded_text<ShipSummary>;
    auto const slot = decoded_text<DroneSlotSnapshot>;
    // The ship up to its last field, drone_bay, which the rows append. The 0 after the hull points
    // is an empty cargo list, and the closing 3 is the zigzag form of the repair cost -2.
    Bytes const ship_head = cat({ { 5 }, text("S"), text("h"), text("H"), text("c"), f32(1), { 0 }, f64(2), { 3 } });
    std::string const ship_text = "ShipSummary { id: ShipId(5), name: \"S\", hull: \"h\", hull_display: \"H\", "
                                  "color: \"c\", hull_hp: 1.0, cargo: [], cargo_capacity: 2.0, repair_cost: -2, ";
    Bytes const offer_head = cat({ text("hauler"), text("Hauler") });
    // After the hull figures: 2 hardpoints, no colours, credits 10 for 5, and no resources. The
    // head and this tail leave a gap for the unlocked flag and unlock_display, which the rows fill
    // in.
    Bytes const offer_tail = cat({ hull_stats_bytes(), { 2, 0, 10, 0 } });
    // The bay bytes 1, 251, 44, 1, 0 are the present tag, version 300 and no slots. The prices 1,
    // 24, 1, 3 are two present optionals, 12 and -2. A flag must be 0 or 1, so 2 is refused rather
    // than taken as true. Zeros suffice for the short hull records, where only the length matters:
    // 119 bytes lack one, and 104 bytes are 13 fields, so the fourteenth lacks 8.
    check({
        { "ship without drone bay ends at the tag", ship, cat({ ship_head, { 0 } }), ship_text + "drone_bay: None }" },
        { "bay without slots", ship, cat({ ship_head, { 1, 251, 44, 1, 0 } }),
            ship_text + "drone_bay: Some(DroneBaySnapshot { version: 300, slots: [] }) }" },
        { "empty slot ends at its state", slot, cat({ { 2, 7 }, text("wasp"), { 0 } }),
            "DroneSlotSnapshot { slot: 2, generation: 7, kind: \"wasp\", state: Empty }" },
        { "ready slot ends with two floats", slot, cat({ { 2, 7 }, text("wasp"), { 1 }, f32(3), f32(4) }),
            "DroneSlotSnapshot { slot: 2, generation: 7, kind: \"wasp\", state: Ready { hull: 3.0, shield: 4.0 } }" },
        { "slot state 2", slot, cat({ { 2, 7 }, text("wasp"), { 2 } }), variant_index_error(2, 2) },
        { "market row without prices", decoded_text<MarketRow>, cat({ text("ore"), text("Ore"), { 0, 0 } }),
            "MarketRow { kind: \"ore\", display: \"Ore\", sell: None, buy: None }" },
        { "market row prices", decoded_text<MarketRow>, cat({ text("ore"), text("Ore"), { 1, 24, 1, 3 } }),
            "MarketRow { kind: \"ore\", display: \"Ore\", sell: Some(12), buy: Some(-2) }" },
        { "unlocked offer: unlock_display is one byte", decoded_text<HullOffer>, cat({ offer_head, { 1, 0 }, offer_tail }),
            "HullOffer { hull: \"hauler\", display: \"Hauler\", unlocked: true, unlock_display: None, stats: "
            + wire_text(decode_message<HullStats>(hull_stats_bytes()).value())
            + ", hardpoints: 2, colors: [], credits: 5, resources: [] }" },
        { "unlocked byte 2", decoded_text<HullOffer>, cat({ offer_head, { 2, 0 }, offer_tail }),
            "error: decode failed: InvalidBooleanValue(2)" },
        { "hull stats of 119 bytes", decoded_text<HullStats>, repeat(0, 119), unexpected_end_error(1) },
        { "hull stats of 13 fields", decoded_text<HullStats>, repeat(0, 104), unexpected_end_error(8) },
    });

    // A staged ship: its header, 32 bytes of transform, the interactable, 32 more.
    Bytes const staged = cat({ { 6 }, text("h"), text("c"), text("n"), f64(1), f64(2), f64(3), f64(0.5), { 31 },
        f64(-1), f64(-2), f64(-3), f64(-0.5) });
    // The second transform negates the first, so exchanging the two, or reading the interactable
    // at the wrong place, changes the text.
    EXPECT_EQ(decoded_text<StagedShipInfo>(staged),
        "StagedShipInfo { ship: ShipId(6), hull: \"h\", color: \"c\", name: \"n\", transform: CharacterTransform { "
        "pos: (1.0, 2.0, 3.0), yaw: 0.5 }, boarding: InteractableId(31), boarding_transform: CharacterTransform { "
        "pos: (-1.0, -2.0, -3.0), yaw: -0.5 } }");

    // A view with empty lists still carries its ship in full.
    StationView view = samples::station_view();
    // With these four lists empty, each shrinks to a count byte of 0.
    view.hangar.clear();
    view.warehouse.clear();
    view.catalogue.clear();
    view.market.clear();
    Bytes const ship_bytes = encode_message(view.ship);
    Bytes const bytes = encode_message(view);
    // The ship must stand directly before the last four bytes, which are the four counts. This
    // pins the field order as well: a field added after the ship moves the bytes and fails here,
    // even though the round trip below would still succeed.
    EXPECT_EQ(std::vector(bytes.end() - 4 - ship_bytes.size(), bytes.end() - 4), ship_bytes);
    EXPECT_EQ(std::vector(bytes.end() - 4, bytes.end()), Bytes(4, 0));
    EXPECT_EQ(decode_message<StationView>(bytes).value(), view);
}

TEST(ServerReliable, EntityDescriptionForms)
{
    auto const entity = decoded_text<EntityStatic>;
    // Position x and y, then the heading: 24 bytes without a prefix.
    Bytes const transform = cat({ f64(1), f64(2), f64(0.5) });
    // A wreck without its variant index, so that the rows below can put the same payload behind
    // the index in the 1-byte, 4-byte and 8-byte form. The final 0, 99 is the empty cargo count
    // and the expiry tick.
    Bytes const wreck = cat({ text("w"), transform, f64(4), { 0, 99 } });
    std::string const wreck_text = "Wreck { prefab: \"w\", transform: Transform2 { pos: (1.0, 2.0), heading: 0.5 }, "
                                   "radius: 4.0, cargo: [], expires_tick: 99 }";
    // The slot is a raw byte, so 255 is slot 255 and not the start of a longer integer. In the
    // Spawn row 2, 7, 1, 4 are the envelope index, net id 7, the Scenery variant and the scenery
    // kind GasCloud, which is a different number space from the entity variant GasCloud, also 4.
    // Scenery kind 5 is refused although the bytes stop early, because the index is checked before
    // the remaining fields are read. The NPC's closing 2, 3, 0, 0 are faction, role and an empty
    // combat profile of two bytes.
    check({
        { "missile with an empty id and owner 0", entity, { 2, 0, 0 }, "Missile { missile: \"\", owner: NetId(0) }" },
        { "drone slot 255 is a slot, not a marker", entity, { 3, 0, 5, 255 },
            "Drone { drone: \"\", owner: NetId(5), slot: 255 }" },
        { "scenery without deposit ends at the tag", reliable, cat({ { 2, 7, 1, 4 }, text("p"), f64(3), f64(1), transform, { 0 } }),
            "Spawn { net_id: NetId(7), data: Scenery { kind: GasCloud, prefab: \"p\", radius: 3.0, scale: 1.0, "
            "transform: Transform2 { pos: (1.0, 2.0), heading: 0.5 }, deposit: None } }" },
        { "scenery with a deposit", entity, cat({ { 1, 0 }, text("p"), f64(3), f64(1), transform, { 1 }, text("ice"), f32(0.25) }),
            "Scenery { kind: Asteroid, prefab: \"p\", radius: 3.0, scale: 1.0, transform: Transform2 { pos: (1.0, 2.0), "
            "heading: 0.5 }, deposit: Some(DepositInfo { kind: \"ice\", fraction: 0.25 }) }" },
        { "scenery kind 5", entity, cat({ { 1, 5 }, text("p") }), variant_index_error(5, 5) },
        { "gas cloud: a 4-byte fraction after the text", entity, cat({ { 4 }, transform, f64(9), text("xe"), f32(0.5) }),
            "GasCloud { transform: Transform2 { pos: (1.0, 2.0), heading: 0.5 }, radius: 9.0, kind: \"xe\", "
            "fraction: 0.5 }" },
        { "wreck with no cargo: the tick follows the count", entity, cat({ { 5 }, wreck }), wreck_text },
        { "variant 5 in the 4-byte form", entity, cat({ { 252, 5, 0, 0, 0 }, wreck }), wreck_text },
        { "variant 5 in the 8-byte form", entity, cat({ { 253, 5, 0, 0, 0, 0, 0, 0, 0 }, wreck }),
            "error: decode failed: InvalidIntegerType { expected: U32, found: U64 }" },
        { "an NPC flying a ship", entity, cat({ { 0 }, text("k"), text("red"), { 1, 9 }, text("J"), { 2, 3, 0, 0 } }),
            "Ship { hull: \"k\", color: \"red\", actor: Npc(NpcIdentity { id: NpcId(9), callsign: \"J\", "
            "faction: StarwardVigil, role: Police }), combat: PilotCombatProfile { weapon_basis_points: {}, "
            "launcher_magazine_bonus: 0 } }" },
        { "a player with an empty name", decoded_text<ActorIdentity>, { 0, 42, 0 },
            "Player { pilot: PilotId(42), name: \"\" }" },
    });
}

TEST(ServerReliable, CharacterWorldKeyForms)
{
    using namespace character_world_key;
    // This direction checks the encoder, which picks the shortest form: 300 does not fit a single
    // byte and becomes 251, 44, 1, while planet 4 stays one byte.
    EXPECT_EQ(encode_message(CharacterWorldKey { Surface { PlanetId { 4 }, SurfaceRegionId { 300 } } }),
        (Bytes { 2, 4, 251, 44, 1 }));
    EXPECT_EQ(encode_message(CharacterWorldKey { Station { StationId { 7 } } }), (Bytes { 0, 7 }));
    EXPECT_EQ(encode_message(CharacterWorldKey { Hangar { HangarInstanceId { 8 } } }), (Bytes { 1, 8 }));
    EXPECT_EQ(wire_text(CharacterWorldKey { Hangar { HangarInstanceId { 8 } } }), "Hangar(HangarInstanceId(8))");
}

// Each enum at its last index and at its variant count.
TEST(ServerReliable, EveryEnumRefusesItsVariantCount)
{
    // One enum with its bounds: the bytes of its last variant with a complete payload, the text
    // they decode to, and the number of variants.
    struct Bound {
        const char* what;
        std::function<std::string(std::span<const uint8_t>)> decode;
        Bytes last;
        std::string last_text;
        size_t count;
    };
    // The first byte of each row's payload is its count less one. Appending a variant to an enum
    // therefore means changing the whole row; until then the former count is a valid index and the
    // refusal below no longer matches. In the first row 27 is the envelope's last index and 4 the
    // inventory family's own, followed by zone 3 and no containers. The 32 zeros of the wreck
    // cover its transform and radius.
    std::vector<Bound> const bounds = {
        { "ServerReliable", reliable, { 27, 4, 3, 0 },
            "GroundInventory(SpaceLootSnapshot { zone: ZoneId(3), containers: [] })", 28 },
        { "ServerDatagram", decoded_text<ServerDatagram>, { 2, 1, 2, 3, 4, 0 },
            "Voice(VoiceServerPacket { sender: 1, party: 2, talk_spurt: 3, sequence: 4, opus: [] })", 3 },
        { "PoiTarget", decoded_text<PoiTarget>, { 6, 3, 7 }, "PlanetScenery { zone: ZoneId(3), ordinal: 7 }", 7 },
        { "PoiKind", decoded_text<PoiKind>, { 5 }, "Planet", 6 },
        { "PlanetClass", decoded_text<PlanetClass>, { 5 }, "GasGiant", 6 },
        { "WeaponTechStat", decoded_text<WeaponTechStat>, { 6 }, "MissileDamage", 7 },
        { "SecurityLevel", decoded_text<SecurityLevel>, { 2 }, "Lawless", 3 },
        { "NpcFaction", decoded_text<NpcFaction>, { 2 }, "StarwardVigil", 3 },
        { "NpcRole", decoded_text<NpcRole>, { 3 }, "Police", 4 },
        { "ActorIdentity", decoded_text<ActorIdentity>, { 1, 5, 0, 0, 0 },
            "Npc(NpcIdentity { id: NpcId(5), callsign: \"\", faction: Civilian, role: Miner })", 2 },
        { "SceneryKind", decoded_text<SceneryKind>, { 4 }, "GasCloud", 5 },
        { "EntityStatic", decoded_text<EntityStatic>, cat({ { 5, 0 }, repeat(0, 32), { 0, 0 } }),
            "Wreck { prefab: \"\", transform: Transform2 { pos: (0.0, 0.0), heading: 0.0 }, radius: 0.0, cargo: [], "
            "expires_tick: 0 }", 6 },
        { "CharacterWorldKey", decoded_text<CharacterWorldKey>, { 2, 4, 41 },
            "Surface { planet: PlanetId(4), region: SurfaceRegionId(41) }", 3 },
        { "DroneSlotState", decoded_text<DroneSlotState>, cat({ { 1 }, f32(1), f32(2) }),
            "Ready { hull: 1.0, shield: 2.0 }", 2 },
        { "SpaceAssetKind", decoded_text<SpaceAssetKind>, { 2 }, "Lut", 3 },
        { "DriveMode", decoded_text<DriveMode>, { 3 }, "Jump", 4 },
    };
    for (const Bound& bound : bounds) {
        SCOPED_TRACE(bound.what);
        EXPECT_EQ(bound.decode(bound.last), bound.last_text);
        // One byte is enough because the counts here are small. From 251 on the byte would be a
        // length marker and the decoder would report something else.
        Bytes const past { static_cast<uint8_t>(bound.count) };
        // The first argument is the index found, the second the number of variants; one past the
        // end makes them equal.
        EXPECT_EQ(bound.decode(past), variant_index_error(bound.count, bound.count));
    }
}

// The variants whose message families bring their own readers: the envelope
// hands whatever follows the index to the family's reader, which refuses an
// index past its own variants and a payload cut short in its own terms.
TEST(ServerReliable, FamiliesReadTheirOwnPayloads)
{
    // One family: the envelope index that selects it and the number of variants of its own
    // message.
    struct Family {
        const char* name;
        uint8_t index;
        size_t variants; // 0: the family's message is a record, not an enum
    };
    std::vector<Family> const families = {
        { "Character", 19, 15 },
        { "Auth", 22, 15 },
        { "Party", 23, 5 },
        { "Quest", 24, 3 },
        { "EconomyDiagnostics", 25, 0 },
        { "PlayerStation", 26, 16 },
        { "GroundInventory", 27, 5 },
    };
    for (const Family& family : families) {
        SCOPED_TRACE(family.name);
        // The envelope index alone is accepted, and the family's reader then misses its first
        // byte. This holds for the record as well, whose first field needs at least one byte.
        EXPECT_EQ(reliable(Bytes { family.index }), unexpected_end_error(1));
        // A record has no index of its own to exceed, so EconomyDiagnostics stops after the check
        // above.
        if (family.variants) {
            uint8_t const past = static_cast<uint8_t>(family.variants);
            EXPECT_EQ(reliable(Bytes { family.index, past }), variant_index_error(past, family.variants));
        }
    }
    // Party has five variants, so 4 is its last, Notice. The quest row shows that a family index
    // follows the envelope's rule for widths: the 4-byte form is read, and then its value 3 is
    // refused against the three quest variants.
    check({
        { "a party notice", reliable, cat({ { 23, 4 }, text("Gone") }), "Party(Notice { text: \"Gone\" })" },
        { "a quest family index in the 4-byte form", reliable, { 24, 252, 3, 0, 0, 0 }, variant_index_error(3, 3) },
    });
}

// A payload far larger than an error or a small buffer, so an allocation made for it stands out.
// Its fixed array is sent as 4096 bare bytes.
struct Big {
    std::array<uint8_t, 4096> bytes {};
    bool operator==(const Big&) const = default;
};
// Describes the record to the codec, which the decoding and encoding below rely on.
TERVANIX_RECORD(Big, field("bytes", &Big::bytes));

TEST(ServerReliable, HeapHeldPayloadsAreAllocatedOnceReadWhole)
{
    Bytes const whole = repeat(7, 4096);
    {
        // The probe lives in this inner scope so that it covers the cut decode and not the
        // successful one after it, which has to allocate a Big.
        test::AllocationProbe probe;
        // 4000 of 4096 bytes: enough to start reading, too few to finish.
        auto const cut = decode_message<std::unique_ptr<Big>>(std::span(whole).first(4000));
        EXPECT_FALSE(cut);
        // A payload cut short must be refused without allocating room for the whole object, so the
        // largest block stays below 4096 bytes. Creating the object first and filling it
        // afterwards would fail here.
        EXPECT_LT(probe.largest(), sizeof(Big));
    }
    auto const read = decode_message<std::unique_ptr<Big>>(whole);
    ASSERT_TRUE(read);
    // The last byte shows that the payload was read to its end.
    EXPECT_EQ((*read)->bytes[4095], 7);
    using Boxed = Single<"Boxed", std::unique_ptr<Big>>;
    // The two sides hold different pointers, so equality has to compare the objects behind them.
    // Comparing addresses would fail here.
    EXPECT_EQ(decode_message<Boxed>(whole).value(), (Boxed { std::make_unique<Big>(**read) }));
    // The counterpart: a zeroed object differs from one filled with 7, so the comparison does look
    // at the contents.
    EXPECT_NE(decode_message<Boxed>(whole).value(), (Boxed { std::make_unique<Big>() }));
}

TEST(ServerReliable, TextForms)
{
    namespace sr = server_reliable;
    // Hides the Case of the decoding tables within this test. Here the text is already made when
    // the table is built, so no decoder is needed.
    struct Case {
        std::string text;
        std::string expected;
    };
    // Quotes inside a reason are escaped in the text. A default-built Quest holds no message, and
    // its text must be null rather than a dereference of the empty pointer.
    std::vector<Case> const cases = {
        { wire_text(ServerReliable { sr::Despawn { NetId { 9 } } }), "Despawn { net_id: NetId(9) }" },
        { wire_text(ServerReliable { sr::Kick { { "bye \"now\"" } } }), "Kick { reason: \"bye \\\"now\\\"\" }" },
        { wire_text(ServerReliable { sr::Quest { std::make_unique<QuestServerMessage>(
              quest_server::Log { { 3, std::nullopt, {} } }) } }),
            "Quest(Log { log: QuestLogView { revision: 3, tracked: None, active: [] } })" },
        { wire_text(ServerReliable { sr::Quest {} }), "Quest(null)" },
        { wire_text(PoiTarget { poi_target::Station { StationId { 7 } } }), "Station(StationId(7))" },
        { wire_text(StationCapabilities { 62 }), "StationCapabilities(62)" },
        { wire_text(Vec2 { 1.0, -2.5 }), "(1.0, -2.5)" },
        { wire_text(CargoLine { "ore", 2.0f }), "(\"ore\", 2.0)" },
        { wire_text(samples::npc_actor()),
            "Npc(NpcIdentity { id: NpcId(9001), callsign: \"Rust Jackal\", faction: HollowCrown, role: Pirate })" },
        { wire_text(samples::player_actor()), "Player { pilot: PilotId(42), name: \"Mara Quell\" }" },
        { wire_text(samples::universe_catalog().systems[0]),
            "UniverseSystemInfo { id: ZoneId(1), name: \"Kestrel Reach\", region: \"Inner Verge\", "
            "map_pos: (10.5, -20.0), security: High }" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected);
    // The gateway's secrets never reach a text.
    std::string const auth = wire_text(samples::server_reliables().back());
    // The last sample must stay the authenticated message. The variant's name is still shown, and
    // its payload is replaced as a whole.
    EXPECT_EQ(auth, "Auth(AuthServerMessage::Authenticated([REDACTED]))");
    // The same after decoding: the key arrives as readable text in the bytes, yet the text form
    // does not contain it.
    EXPECT_EQ(decoded_text<ServerReliable>(cat({ { 22, 11 }, text("key-42") })),
        "Auth(AuthServerMessage::RecoveryKeyCreated([REDACTED]))");
    EXPECT_EQ(decoded_text<ServerReliable>(Bytes { 22, 15 }), variant_index_error(15, 15));
    // Only the beginning is compared, as the zone and the docked view would make the text very
    // long. The tick 4294967296 is 2^32, past the range of 32 bits.
    EXPECT_TRUE(wire_text(samples::server_reliables()[1]).starts_with(
        "Welcome { pilot_id: PilotId(42), pilot_name: \"Mara Quell\", your_net_id: NetId(9), server_tick: 4294967296, "
        "hull_stats: HullStats { max_speed: 220.5, "));
}

// The defaults of a hull record with figures left out are for text readers
// (game data files); on the wire a short record is cut short.
TEST(ServerReliable, HullStatsDefaultsApplyToTextOnly)
{
    // Eleven of the fifteen figures are given. The four left out are shield_hp, shield_regen,
    // repair_cost and warp_speed.
    auto const read = ron::read_text<HullStats>(
        "HullStats(max_speed: 1.0, accel: 2.0, drag: 3.0, turn_rate: 4.0, boost_mult: 5.0, collision_radius: 6.0, "
        "hull_hp: 7.0, hull_regen: 8.0, cargo_capacity: 11.0, mining_range: 12.0, mining_rate: 13.0)");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->mining_rate, 13.0);
    EXPECT_EQ(read->shield_hp, 0.0);
    EXPECT_EQ(read->shield_regen, 0.0);
    EXPECT_EQ(read->repair_cost, 0.0);
    // Unlike the other three, a missing warp speed does not become 0.
    EXPECT_EQ(read->warp_speed, 2000.0);
    // The defaults cover just some fields: with the other required figures missing as well, the
    // text is refused.
    EXPECT_FALSE(ron::read_text<HullStats>("HullStats(max_speed: 1.0)"));

    // Fields have no names on the wire, so a short record can only lose its tail. Thirteen doubles
    // are 104 bytes and drop repair_cost and warp_speed, the two trailing fields that do have text
    // defaults, and the decoder still asks for the 8 bytes of the fourteenth.
    Bytes const thirteen = test::first(encode_message(*read), 13 * 8);
    EXPECT_EQ(decoded_text<HullStats>(thirteen), unexpected_end_error(8));
}

} // namespace
} // namespace tervanix::net
