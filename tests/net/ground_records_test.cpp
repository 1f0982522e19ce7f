// The on-foot records byte for byte: quantized character states, actor kinds,
// shots, encounters and the ground inventory with its counted lists.
#include "net/character_snapshots.h"
#include "net/ground_combat.h"
#include "net/ground_inventory.h"
#include "net/wire_rules.h"
#include "tests/net/server_wire_bytes.h"

#include <gtest/gtest.h>

#include <functional>

namespace tervanix::net {
namespace {

using test::Bytes;
using test::cat;
using test::decoded_text;
using test::repeat;
using test::unexpected_end_error;
using test::variant_index_error;

// Fixes the on-foot records byte by byte and then as round trips. Tables pair raw input with the
// exact text that decoding should give, whether a value or an error, so one comparison covers both
// outcomes. The list tests probe each limit from both sides: a count one too high must fail, and a
// list filled to the limit must survive encoding and decoding.
std::string const limit_error
    = "error: decode failed: OtherString(\"ground inventory collection exceeds its limit\")";
std::string const weapon_parts_error = "error: decode failed: OtherString(\"too many weapon parts\")";

// Compares values, not bytes, so it suits records too large to spell out. The ASSERT stops this
// helper alone; the calling test carries on with its next value.
template<typename T>
void expect_round_trip(const T& value)
{
    auto const decoded = decode_message<T>(encode_message(value));
    ASSERT_TRUE(decoded) << decoded.error().display();
    EXPECT_EQ(*decoded, value) << wire_text(value);
}

GroundPartInstance part(uint64_t id, GroundPartDefinition definition = GroundPartDefinition::Frame2,
    uint8_t quality = 0)
{
    return { GroundPartId { id }, definition, quality };
}

// A view with the given numbers of secured and unsecured parts and weapons.
GroundInventoryView view_of(size_t secured, size_t unsecured, size_t weapons)
{
    // Ids start at 1000 for secured parts, 2000 for unsecured parts and 1 for weapons. At the
    // sizes used here the two part ranges cannot overlap, so an entry decoded into the wrong list
    // makes the comparison fail.
    GroundInventoryView view;
    view.revision = 4;
    for (size_t i = 0; i < secured; ++i)
        view.secured_parts.push_back(part(1000 + i));
    for (size_t i = 0; i < unsecured; ++i)
        view.unsecured_parts.push_back(part(2000 + i));
    for (size_t i = 0; i < weapons; ++i)
        view.weapons.push_back({ GroundWeaponId { 1 + i }, "Rifle", {} });
    return view;
}

TEST(GroundRecords, QuantCharacterStateForm)
{
    // With every field at zero each number takes one byte, so 28 is the shortest possible record:
    // 5 bytes up to the actor kind, 7 for combat, 2 for the weapon profile, 9 for position, motion
    // and look, and 5 for the rest.
    Bytes const zeros = repeat(0, 28);
    std::string const text = decoded_text<QuantCharacterState>(zeros);
    EXPECT_EQ(text,
        "QuantCharacterState { net_id: NetId(0), suit_rgb: [0, 0, 0], actor_kind: 0, combat: GroundCombatState { "
        "counters: [0, 0, 0], shot_tick: 0, shot_value: 0, damage_tick: 0, damage_value: 0 }, weapon_profile: (0, 0), "
        "x: 0, y: 0, z: 0, yaw: 0, vx: 0, vy: 0, vz: 0, look_yaw: 0, look_pitch: 0, flags: 0, gait: 0, action: 0, "
        "action_seq: 0, action_start_tick: 0 }");
    // One byte short, so the last field, action_start_tick, finds nothing to read and asks for 1
    // more byte.
    EXPECT_EQ(decoded_text<QuantCharacterState>(test::first(zeros, 27)), unexpected_end_error(1));

    // Raw bytes stay raw (251 is no varint marker there); signed fields are zigzag.
    Bytes const bytes = cat({ { 9, 251, 252, 253, 254 }, { 251, 240, 0, 42, 1 }, repeat(0, 4), { 251, 149, 0, 3 },
        { 1, 2, 3 }, repeat(0, 6), { 255, 6, 5 }, repeat(0, 2) });
    auto const state = decode_message<QuantCharacterState>(bytes);
    ASSERT_TRUE(state) << state.error().display();
    EXPECT_EQ(state->suit_rgb, (std::array<uint8_t, 3> { 251, 252, 253 }));
    EXPECT_EQ(state->actor_kind, 254);
    // Here 251 is a marker: 251, 240, 0 reads as 240, while 42 and 1 stand for themselves.
    EXPECT_EQ(state->combat.counters, (std::array<uint16_t, 3> { 240, 42, 1 }));
    EXPECT_EQ(state->weapon_profile, (GroundWeaponProfile { 0x95, 3 }));
    // The wire bytes 1, 2, 3 undo zigzag to -1, 1, -2.
    EXPECT_EQ(state->x, -1);
    EXPECT_EQ(state->y, 1);
    EXPECT_EQ(state->z, -2);
    // A raw byte: read as a varint, 255 would not be a plain value.
    EXPECT_EQ(state->flags, 255);
    EXPECT_EQ(state->gait, 6);
    EXPECT_EQ(state->action, 5);

    // Large values and type extremes, so the multi-byte number forms are exercised in both
    // directions; the zero record above uses one-byte forms alone.
    QuantCharacterState full;
    full.net_id = NetId { 70000 };
    full.suit_rgb = { 1, 2, 3 };
    full.combat = { { 100, 30, 900 }, 123456789, 1, 987654321, 2 };
    full.weapon_profile = { 0xFF, 0xFFFF };
    full.x = -2'000'000'000;
    full.vz = -32768;
    full.look_pitch = 65535;
    full.action_start_tick = ~uint64_t(0);
    expect_round_trip(full);
}

TEST(GroundRecords, ActorKindsAndImpacts)
{
    struct Case {
        const char* what;
        // Type-erased so that one table can hold readers for several record types.
        std::function<std::string(std::span<const uint8_t>)> decode;
        Bytes bytes;
        std::string expected;
    };
    auto const kind = decoded_text<GroundActorKind>;
    auto const impact = decoded_text<GroundShotImpact>;
    // An enum with n variants must refuse index n. The bad kind nested inside an actor impact
    // gives the same error as a bad kind on its own, so the inner reader's refusal reaches the
    // caller unchanged.
    std::vector<Case> const cases = {
        { "pilot", kind, { 0 }, "Pilot" },
        { "grey alien", kind, { 1, 2 }, "GreyAlien { variant: 2 }" },
        { "grey commander, variant byte raw", kind, { 2, 251 }, "GreyCommander { variant: 251 }" },
        { "kind 3", kind, { 3 }, variant_index_error(3, 3) },
        { "miss", impact, { 0 }, "Miss" },
        { "world", impact, cat({ { 1 }, test::f32(0), test::f32(0), test::f32(1) }),
            "World { normal: [0.0, 0.0, 1.0] }" },
        { "actor", impact, { 2, 1, 0, 60 }, "Actor { kind: GreyAlien { variant: 0 }, damage: 60 }" },
        { "impact 3", impact, { 3 }, variant_index_error(3, 3) },
        { "actor of kind 3", impact, { 2, 3, 0 }, variant_index_error(3, 3) },
        { "role 2", decoded_text<GroundEnemyRole>, { 2 }, variant_index_error(2, 2) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.decode(c.bytes), c.expected) << c.what;

    expect_round_trip(GroundShotEvent { NetId { 4 }, ground_actor_kind::GreyCommander { 2 }, { 1, 2, 3 },
        { -4, 5.5, 0 }, NetId { 9 }, 777, 65535, true,
        ground_shot_impact::Actor { ground_actor_kind::Pilot {}, 100 } });
    expect_round_trip(GroundEncounterInfo { { 1, 2, 3 }, 12.5f,
        { { 7, { 4, 5, 6 }, 1.5f, 2, GroundEnemyRole::Commander }, { 8, { 0, 0, 0 }, 0, 0, GroundEnemyRole::Trooper } },
        GroundRelayObjective { { 40, 0, 0 }, 7 } });
}

TEST(GroundRecords, InventoryListLimits)
{
    struct Case {
        const char* what;
        std::function<std::string(std::span<const uint8_t>)> decode;
        Bytes bytes;
        std::string expected;
    };
    auto const view = decoded_text<GroundInventoryView>;
    auto const weapon = decoded_text<GroundWeaponAssembly>;
    auto const container = decoded_text<GroundLootContainerInfo>;
    auto const message = decoded_text<GroundInventoryMessage>;
    Bytes const origin = cat({ test::f64(0), test::f64(0), test::f64(0) });
    // The count alone: an over-long list fails before any item is read.
    std::vector<Case> const cases = {
        { "65 secured parts", view, { 4, 65 }, limit_error },
        { "129 unsecured parts", view, { 4, 0, 129 }, limit_error },
        { "17 weapons", view, { 4, 0, 0, 17 }, limit_error },
        { "a count wider than a byte", view, { 4, 251, 0, 1 }, limit_error },
        { "9 weapon parts", weapon, cat({ { 1 }, test::text("Rifle"), { 9 } }), weapon_parts_error },
        { "129 container parts", container, cat({ { 1 }, origin, { 0, 129 } }), limit_error },
        { "33 loot containers", message, cat({ { 3, 0, 1, 1 }, { 33 } }), limit_error },
        { "33 space loot containers", message, { 4, 5, 33 }, limit_error },
        { "message tag 5", message, { 5 }, variant_index_error(5, 5) },
        { "definition 8", decoded_text<GroundPartInstance>, { 1, 8, 0 }, variant_index_error(8, 8) },
        { "quality 4 decodes", decoded_text<GroundPartInstance>, { 17, 7, 4 },
            "GroundPartInstance { id: GroundPartId(17), definition: Ammo1, quality: 4 }" },
        { "64 counted, one present", view, { 4, 64, 1, 0, 0 }, unexpected_end_error(1) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.decode(c.bytes), c.expected) << c.what;

    // Exactly at the limits: the table above refuses 65, 129 and 17.
    expect_round_trip(view_of(64, 128, 16));
    GroundWeaponAssembly full { GroundWeaponId { 3 }, "Eight", {} };
    // Eight slots is the most a weapon may hold, and casting the slot number also covers
    // definitions 0 to 7, the whole valid range, since 8 is refused above.
    for (uint8_t slot = 0; slot < 8; ++slot)
        full.parts.push_back(part(10 + slot, static_cast<GroundPartDefinition>(slot), 3));
    expect_round_trip(full);
    GroundLootContainerInfo crate { GroundLootContainerId { 5 }, { 1e6, 0, -1 }, true, {} };
    // 128 is the largest accepted count; 129 is refused in the table.
    for (uint64_t i = 0; i < 128; ++i)
        crate.parts.push_back(part(1 + i));
    expect_round_trip(crate);
    GroundInventoryMessage loot = ground_inventory_message::LootSnapshot {};
    // Fills the snapshot to its limit of 32 containers with distinct ids, each holding no parts.
    for (uint64_t i = 0; i < 32; ++i)
        std::get<ground_inventory_message::LootSnapshot>(loot).containers.push_back(
            { GroundLootContainerId { i + 1 }, {}, false, {} });
    expect_round_trip(loot);
}

TEST(GroundRecords, InventoryMessageForms)
{
    namespace gim = ground_inventory_message;
    expect_round_trip(GroundInventoryMessage { gim::Snapshot { view_of(1, 1, 1) } });
    expect_round_trip(GroundInventoryMessage { gim::Changed { 99, view_of(0, 2, 0) } });
    // A reason of 257 bytes needs the three-byte length form, and both optional fields are absent;
    // the next line has both present.
    expect_round_trip(GroundInventoryMessage { gim::Refused { std::nullopt, std::string(257, 'r'), std::nullopt } });
    expect_round_trip(GroundInventoryMessage { gim::Refused { 7, "busy", view_of(0, 0, 0) } });
    expect_round_trip(GroundInventoryMessage { gim::SpaceLootSnapshot { ZoneId { 70000 }, {} } });

    // Tag 2, no request id, text length 2, the letters, no view.
    EXPECT_EQ(decoded_text<GroundInventoryMessage>(Bytes { 2, 0, 2, 'n', 'o', 0 }),
        "Refused { request_id: None, reason: \"no\", view: None }");
    // Tag 0, revision 1, three empty lists, then 1 for a present weapon id and the id 6.
    EXPECT_EQ(decoded_text<GroundInventoryMessage>(Bytes { 0, 1, 0, 0, 0, 1, 6 }),
        "Snapshot(GroundInventoryView { revision: 1, secured_parts: [], unsecured_parts: [], weapons: [], "
        "equipped: Some(GroundWeaponId(6)) })");
    EXPECT_EQ(decoded_text<GroundLootContainerInfo>(cat({ { 3 }, test::f64(1), test::f64(2), test::f64(3), { 1, 0 } })),
        "GroundLootContainerInfo { id: GroundLootContainerId(3), position: (1.0, 2.0, 3.0), public: true, parts: [] }");
}

} // namespace
} // namespace tervanix::net
