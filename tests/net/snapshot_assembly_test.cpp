// Joining snapshot parts into whole snapshots, and turning quantized entities
// and characters into float states.
#include "net/snapshot_assembly.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace tervanix::net {
namespace {

// Feeds hand-built snapshot parts to an assembler and compares what it delivers, then checks the
// conversion of quantized entities and characters, and last the folding of asset hashes. The
// assembler carries state from call to call: the snapshot being collected, its entities and the
// last delivery. The order of parts therefore decides each result, and independent sequences need
// a fresh assembler or a reset. The conversions are tested as functions of their arguments, mostly
// through tables with exact expected values. Character conversion can fail, and its checks run in
// a fixed order that decides which error is reported.
constexpr double PI = std::numbers::pi;

// A part whose entities carry the given net ids.
Snapshot part(uint32_t zone, uint64_t tick, uint8_t index, uint8_t parts, std::vector<uint32_t> ids)
{
    Snapshot snapshot;
    snapshot.zone = ZoneId { zone };
    snapshot.tick = tick;
    // Tick and index are both folded in, so the parts of one snapshot differ here and a test can
    // tell which part supplied the value: tick 10, part 1 gives 101.
    snapshot.last_input_tick = tick * 10 + index;
    // Tick 10, part 1 of zone 5 gives (1001, -5). The index goes into x alone, so y is the same
    // for the parts of one zone.
    snapshot.origin = { int64_t(tick) * 100 + index, -int64_t(zone) };
    snapshot.part = index;
    snapshot.parts = parts;
    for (uint32_t id : ids) {
        QuantEntity entity;
        entity.net_id = NetId { id };
        snapshot.entities.push_back(entity);
    }
    return snapshot;
}

// "zone 5 tick 10: 1 2 3", what a delivery holds.
std::string summary_of(const AssembledSnapshot& whole)
{
    // Ids are listed in stored order, so the text also shows the order in which parts were joined.
    std::string text = "zone " + std::to_string(whole.zone.value) + " tick " + std::to_string(whole.tick) + ":";
    for (const QuantEntity& entity : whole.entities)
        text += " " + std::to_string(entity.net_id.value);
    return text;
}

// Feeds parts in order; the deliveries they produce, one text each.
std::vector<std::string> feed(SnapshotAssembler& assembler, std::vector<Snapshot> parts)
{
    std::vector<std::string> delivered;
    // A mutable reference, because each part is moved into the assembler and hands over its entity
    // block rather than sharing it.
    for (Snapshot& p : parts) {
        // Parts that complete nothing leave no entry. The result shows which snapshots came out
        // and in what order, not which part triggered them.
        if (auto whole = reassemble_snapshot(assembler, std::move(p)))
            delivered.push_back(summary_of(*whole));
    }
    return delivered;
}

TEST(SnapshotAssembly, Sequences)
{
    // An empty delivered list means the whole sequence must produce nothing.
    struct Case {
        const char* what;
        std::vector<Snapshot> parts;
        std::vector<std::string> delivered;
    };
    std::vector<Case> cases;
    cases.push_back({ "one part is delivered at once", { part(5, 10, 0, 1, { 1, 2 }) }, { "zone 5 tick 10: 1 2" } });
    cases.push_back({ "a part count of 0 is one part", { part(5, 10, 0, 0, { 1 }) }, { "zone 5 tick 10: 1" } });
    // Completion depends on having both parts, not on the highest index coming last.
    cases.push_back({ "out of order: part 1's entities first",
        { part(5, 10, 1, 2, { 3, 4 }), part(5, 10, 0, 2, { 1, 2 }) }, { "zone 5 tick 10: 3 4 1 2" } });
    // The two repeats would together fill a second snapshot of tick 10. They deliver nothing
    // because a tick already delivered in this zone is refused.
    cases.push_back({ "a delivered part arriving again delivers nothing",
        { part(5, 10, 1, 2, { 3 }), part(5, 10, 0, 2, { 1 }), part(5, 10, 0, 2, { 1 }), part(5, 10, 1, 2, { 3 }) },
        { "zone 5 tick 10: 3 1" } });
    // If arrivals were counted instead of distinct indexes, parts 0, 0 and 2 would reach three and
    // deliver "1 1 3" before part 1 came.
    cases.push_back({ "a repeated part is collected once",
        { part(5, 10, 0, 3, { 1 }), part(5, 10, 0, 3, { 1 }), part(5, 10, 2, 3, { 3 }), part(5, 10, 1, 3, { 2 }) },
        { "zone 5 tick 10: 1 3 2" } });
    // Index 3 cannot belong to a snapshot of two parts. Were it counted, entity 9 and part 0 would
    // make a false pair.
    cases.push_back({ "a part index past the count is dropped",
        { part(5, 10, 3, 2, { 9 }), part(5, 10, 0, 2, { 1 }), part(5, 10, 1, 2, { 2 }) }, { "zone 5 tick 10: 1 2" } });
    // The second part claims 7, but the collection started with 2 and is complete at two parts.
    cases.push_back({ "the first part's count holds; later counts are not compared",
        { part(5, 10, 0, 2, { 1 }), part(5, 10, 1, 7, { 2 }) }, { "zone 5 tick 10: 1 2" } });
    // Tick 11 replaces the half-collected tick 10, so entity 1 is lost. The late part 1 of tick 10
    // is then older than the current collection and must not disturb it.
    cases.push_back({ "a newer tick abandons the older snapshot",
        { part(5, 10, 0, 2, { 1 }), part(5, 11, 0, 2, { 5 }), part(5, 10, 1, 2, { 2 }), part(5, 11, 1, 2, { 6 }) },
        { "zone 5 tick 11: 5 6" } });
    // The tick 10 snapshot is complete in itself and is still dropped: delivering it, or letting
    // it replace tick 11, would lose entity 5.
    cases.push_back({ "an older tick is dropped while a newer one is collected",
        { part(5, 11, 0, 2, { 5 }), part(5, 10, 0, 1, { 1 }), part(5, 11, 1, 2, { 6 }) }, { "zone 5 tick 11: 5 6" } });
    // After tick 12, ticks 12, 11 and 3 of zone 5 are refused as not newer. Tick 3 of zone 6
    // passes, because ticks are compared within a zone. Tick 13 of zone 5 is newer than 12 and
    // passes too.
    cases.push_back({ "stale parts of the delivered zone are dropped, other zones start anew",
        { part(5, 12, 0, 1, { 1 }), part(5, 12, 0, 1, { 2 }), part(5, 11, 0, 1, { 3 }), part(5, 3, 0, 1, { 4 }),
            part(6, 3, 0, 1, { 5 }), part(5, 13, 0, 1, { 6 }) },
        { "zone 5 tick 12: 1", "zone 6 tick 3: 5", "zone 5 tick 13: 6" } });
    // Tick 2 is lower than 10 but belongs to another zone, so it takes over. The last part finds
    // its partner, entity 1, already discarded and completes nothing.
    cases.push_back({ "a part of another zone abandons the unfinished snapshot",
        { part(5, 10, 0, 2, { 1 }), part(6, 2, 0, 2, { 7 }), part(6, 2, 1, 2, { 8 }), part(5, 10, 1, 2, { 2 }) },
        { "zone 6 tick 2: 7 8" } });
    // The assembler collects one snapshot at a time and cannot tell a late zone from a new one.
    // The stray part throws away entity 7, so part 1 of zone 6 is then one of two and nothing is
    // delivered.
    cases.push_back({ "a stray part of the old zone abandons the new one",
        { part(6, 2, 0, 2, { 7 }), part(5, 10, 1, 2, { 2 }), part(6, 2, 1, 2, { 8 }) }, {} });
    cases.push_back({ "successive ticks are each delivered once",
        { part(5, 10, 0, 2, { 1 }), part(5, 10, 1, 2, { 2 }), part(5, 11, 1, 2, { 4 }), part(5, 11, 0, 2, { 3 }),
            part(5, 11, 0, 2, { 3 }) },
        { "zone 5 tick 10: 1 2", "zone 5 tick 11: 4 3" } });
    // Parts 254 down to 0; only the first and the last to arrive hold an entity.
    cases.push_back({ "255 parts", {}, { "zone 5 tick 10: 254 0" } });
    // The unsigned index is tested before it is decremented, so the body sees 254 down to 0 and
    // does not run on the wrapped value. 255 is the largest count the uint8_t field can hold.
    for (uint32_t index = 255; index-- > 0;) {
        // The 253 parts between are empty but still needed: completeness goes by parts received,
        // not by entities. The second branch names the vector type because both branches must
        // agree.
        auto ids = index == 254 || index == 0 ? std::vector<uint32_t> { index } : std::vector<uint32_t> {};
        cases.back().parts.push_back(part(5, 10, static_cast<uint8_t>(index), 255, ids));
    }

    for (Case& c : cases) {
        // A new assembler for each case, since a remembered delivery of tick 10 would make the
        // next case's parts stale.
        SnapshotAssembler assembler;
        EXPECT_EQ(feed(assembler, std::move(c.parts)), c.delivered) << c.what;
    }
}

// The input tick and origin of a whole snapshot are those of the part that
// started it, whichever part that was.
TEST(SnapshotAssembly, StartingPartGivesInputTickAndOrigin)
{
    SnapshotAssembler assembler;
    // Part 1 comes first on purpose: it carries 101 and (1001, -5), where part 0 would carry 100
    // and (1000, -5).
    EXPECT_FALSE(reassemble_snapshot(assembler, part(5, 10, 1, 2, { 2 })));
    auto const whole = reassemble_snapshot(assembler, part(5, 10, 0, 2, { 1 }));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->last_input_tick, 101u);
    EXPECT_EQ(whole->origin, SnapshotOrigin(1001, -5));
    // Delivery leaves no collection open and hands the entities over, so the next snapshot starts
    // from an empty list.
    EXPECT_FALSE(assembler.in_progress);
    EXPECT_TRUE(assembler.entities.empty());
}

// A snapshot of one part hands on the decoded block itself; later parts join
// the first part's block, after room is made once for the parts still
// missing, so the whole snapshot is one block, held by the delivery alone.
TEST(SnapshotAssembly, WholeSnapshotIsOneBlock)
{
    Snapshot single = part(5, 9, 0, 1, { 7 });
    // The address is taken before the move. Equal addresses afterwards show that the block was
    // passed on, since a copy would live elsewhere while this one exists.
    const QuantEntity* const decoded = &single.entities[0];
    SnapshotAssembler assembler;
    auto const one = reassemble_snapshot(assembler, std::move(single));
    ASSERT_TRUE(one);
    EXPECT_EQ(&one->entities[0], decoded);

    EXPECT_FALSE(reassemble_snapshot(assembler, part(5, 10, 0, 3, { 1, 2 })));
    EXPECT_FALSE(reassemble_snapshot(assembler, part(5, 10, 2, 3, { 3 })));
    // Read before the last part arrives. Two entities and one more are held, and a capacity of 4
    // leaves room for exactly the one still to come, so the final join needs no new block.
    size_t const reserved = assembler.entities.capacity();
    auto const whole = reassemble_snapshot(assembler, part(5, 10, 1, 3, { 4 }));
    ASSERT_TRUE(whole);
    EXPECT_EQ(summary_of(*whole), "zone 5 tick 10: 1 2 3 4");
    EXPECT_EQ(reserved, 4u);
    EXPECT_EQ(whole->entities.capacity(), reserved);
    // One holder means the assembler kept no reference; a second one could force a copy when the
    // receiver changes the list.
    EXPECT_EQ(whole->entities.use_count(), 1);
}

// A part still held elsewhere (the GM view keeps its message) is not changed
// when later parts join it.
TEST(SnapshotAssembly, SharedPartIsLeftAsItWas)
{
    Snapshot const first = part(5, 10, 0, 2, { 1, 2 });
    SnapshotAssembler assembler;
    // Passed without std::move, so the snapshot is copied and both copies refer to the same entity
    // block. Appending in place would then change the caller's message.
    EXPECT_FALSE(reassemble_snapshot(assembler, first));
    auto const whole = reassemble_snapshot(assembler, part(5, 10, 1, 2, { 3 }));
    ASSERT_TRUE(whole);
    EXPECT_EQ(summary_of(*whole), "zone 5 tick 10: 1 2 3");
    ASSERT_EQ(first.entities.size(), 2u);
    // The count is back to 1: once the assembler has a block of its own, it lets go of the shared
    // one.
    EXPECT_EQ(first.entities.use_count(), 1);
    EXPECT_FALSE(whole->entities.shares_block_with(first.entities));
}

// A dropped part's records are released with it.
TEST(SnapshotAssembly, DroppedPartsReleaseTheirEntities)
{
    SnapshotAssembler assembler;
    ASSERT_TRUE(reassemble_snapshot(assembler, part(5, 12, 0, 1, { 1 })));
    Snapshot stale = part(5, 12, 0, 1, { 2 });
    // A second handle on the block, whose count tells who else still holds it. The move below
    // matters, because a plain copy would leave the block in the local snapshot and keep the count
    // at 2.
    SharedQuantEntities const watched = stale.entities;
    EXPECT_FALSE(reassemble_snapshot(assembler, std::move(stale)));
    EXPECT_EQ(watched.use_count(), 1);

    Snapshot abandoned = part(5, 13, 0, 2, { 3 });
    SharedQuantEntities const collected = abandoned.entities;
    EXPECT_FALSE(reassemble_snapshot(assembler, std::move(abandoned)));
    // Two holders: this handle and the unfinished collection.
    EXPECT_EQ(collected.use_count(), 2);
    // The newer tick abandons tick 13, which must release its block at once rather than when the
    // new snapshot completes.
    EXPECT_FALSE(reassemble_snapshot(assembler, part(5, 14, 0, 2, { 4 })));
    EXPECT_EQ(collected.use_count(), 1);
}

// After the server's ticks start again (a new connection, a welcome, a
// respawn, a jump) a reset lets the earlier ticks through.
TEST(SnapshotAssembly, ResetForgetsDeliveredAndCollected)
{
    SnapshotAssembler assembler;
    ASSERT_TRUE(reassemble_snapshot(assembler, part(5, 900, 0, 1, { 1 })));
    EXPECT_FALSE(reassemble_snapshot(assembler, part(5, 3, 0, 1, { 2 })));
    // Left unfinished so that the reset has both a delivered tick and an open collection to clear.
    EXPECT_FALSE(reassemble_snapshot(assembler, part(5, 901, 0, 2, { 3 })));

    reset_snapshot_assembler(assembler);
    EXPECT_FALSE(assembler.last_delivered);
    EXPECT_FALSE(assembler.in_progress);
    EXPECT_TRUE(assembler.entities.empty());
    // The same part that was refused above as older than tick 900.
    auto const whole = reassemble_snapshot(assembler, part(5, 3, 0, 1, { 2 }));
    ASSERT_TRUE(whole);
    EXPECT_EQ(summary_of(*whole), "zone 5 tick 3: 2");
}

// The offsets count hundredths of a unit from the snapshot origin; other fields keep their
// defaults.
QuantEntity entity_at(int32_t dx, int32_t dy)
{
    QuantEntity entity;
    entity.net_id = NetId { 7 };
    entity.dx = dx;
    entity.dy = dy;
    return entity;
}

TEST(EntityDequantization, PositionsAndAim)
{
    // The expected aim is an absolute position, the entity's own plus the aim offset, so it equals
    // x when the offset is 0.
    struct Case {
        const char* what;
        SnapshotOrigin origin;
        int32_t dx;
        int16_t aim_x;
        double x;
        double aim;
    };
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    constexpr int64_t min = std::numeric_limits<int64_t>::min();
    // Origin and offset are added as integers and then scaled by 0.01: 1000 - 150 = 850 gives 8.5.
    // Aim counts quarters, so -2 from position 1 gives 0.5. At the ends the sum wraps: max + 1 is
    // min, hence max + n is min + n - 1, and min - n is max - n + 1. Scaling before adding would
    // give a large value of the wrong sign instead.
    std::vector<Case> const cases = {
        { "offset added to the origin", { 1000, 0 }, -150, 0, 8.5, 8.5 },
        { "aim 4 is one metre ahead", { 0, 0 }, 0, 4, 0, 1 },
        { "negative aim", { 0, 0 }, 100, -2, 1, 0.5 },
        { "past the largest origin wraps to the smallest", { max, 0 }, 1, 0, double(min) * 0.01, double(min) * 0.01 },
        { "below the smallest origin wraps to the largest", { min, 0 }, -1, 0, double(max) * 0.01, double(max) * 0.01 },
        { "largest offset from the largest origin", { max, 0 }, std::numeric_limits<int32_t>::max(), 0,
            double(min + std::numeric_limits<int32_t>::max() - 1) * 0.01,
            double(min + std::numeric_limits<int32_t>::max() - 1) * 0.01 },
        { "smallest offset from the smallest origin", { min, 0 }, std::numeric_limits<int32_t>::min(), 0,
            double(max + int64_t(std::numeric_limits<int32_t>::min()) + 1) * 0.01,
            double(max + int64_t(std::numeric_limits<int32_t>::min()) + 1) * 0.01 },
    };
    for (const Case& c : cases) {
        QuantEntity entity = entity_at(c.dx, 0);
        entity.aim_x = c.aim_x;
        EntityState const state = dequantize_entity(entity, c.origin);
        EXPECT_EQ(state.position.x, c.x) << c.what;
        EXPECT_EQ(state.aim.x, c.aim) << c.what;
    }
    // The y axis uses its own origin: -300 + 250 = -50, or -0.5. With no aim offset set, the aim
    // falls on the position.
    EntityState const state = dequantize_entity(entity_at(0, 250), { 0, -300 });
    EXPECT_EQ(state.position.y, -0.5);
    EXPECT_EQ(state.aim.y, -0.5);
    EXPECT_EQ(state.net_id, NetId { 7 });
}

// A full turn is 65536 steps and results lie above -PI and up to PI. Half a turn, 32768, is
// therefore +PI, and larger step counts come out negative, as 49152 does with -PI / 2.
TEST(EntityDequantization, Angles)
{
    struct Case {
        uint16_t steps;
        double radians;
    };
    std::vector<Case> const cases = {
        { 0, 0 },
        { 16384, PI / 2 },
        { 32768, PI },
        { 49152, -PI / 2 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(angle_from_steps(c.steps), c.radians) << c.steps;
        QuantEntity entity;
        entity.heading = c.steps;
        EXPECT_EQ(dequantize_entity(entity, {}).heading, c.radians) << c.steps;
    }
    // One step short of a full turn is one step below zero, about -0.0000959. A tolerance is used
    // because the two ways of computing it may round differently.
    EXPECT_NEAR(angle_from_steps(65535), -2 * PI / 65536, 1e-15);
    // The first step past half a turn jumps to the negative end. One step is about 0.000096, which
    // is why the upper bound of 1e-4 holds.
    double const just_past = angle_from_steps(32769);
    EXPECT_GT(just_past, -PI);
    EXPECT_LT(just_past, -PI + 1e-4);

    QuantEntity entity;
    // Values on both sides of the jump sit at known places, so the checks below cover the order of
    // the turrets as well as the conversion.
    entity.turrets = { 0, 32768, 32769, 16384, 49152, 1, 2, 65535 };
    EntityState const state = dequantize_entity(entity, {});
    ASSERT_EQ(state.turrets.size(), 8u);
    EXPECT_EQ(state.turrets[1], PI);
    EXPECT_EQ(state.turrets[2], just_past);
    EXPECT_EQ(state.turrets[4], -PI / 2);
}

TEST(EntityDequantization, ScalesFractionsAndIds)
{
    QuantEntity entity;
    // Velocity counts eighths: 8 becomes 1 and the lowest int16 value, -32768, becomes -4096.
    entity.vx = 8;
    entity.vy = -32768;
    entity.ang_vel = 1000;
    // Bytes become fractions of 255, so 51 is 0.2 and 255 is exactly 1. The throttle check allows
    // for float rounding; the hull and shield ends are compared exactly.
    entity.throttle = 51;
    entity.hp = 255;
    entity.shield = 0;
    entity.reload = 128;
    entity.firing = 3;
    entity.rounds = 250;
    // Id 0 means no entity, so it must become an empty optional and not NetId 0.
    entity.target = 0;
    entity.mining = 12;
    // The empty hit keeps its place in the list. Dropping it would move id 9 to the first
    // position.
    entity.beam_hits = { 0, 9 };
    EntityState const state = dequantize_entity(entity, {});
    EXPECT_EQ(state.velocity.x, 1.0);
    EXPECT_EQ(state.velocity.y, -4096.0);
    EXPECT_EQ(state.angular_velocity, 1000 * 0.001);
    EXPECT_FLOAT_EQ(state.throttle, 0.2f);
    EXPECT_EQ(state.hp, 1.0f);
    EXPECT_EQ(state.shield, 0.0f);
    EXPECT_EQ(state.reload, 128.0f / 255.0f);
    EXPECT_EQ(state.firing, 3);
    EXPECT_EQ(state.rounds, 250);
    EXPECT_EQ(state.target, std::nullopt);
    EXPECT_EQ(state.mining, NetId { 12 });
    ASSERT_EQ(state.beam_hits.size(), 2u);
    EXPECT_EQ(state.beam_hits[0], std::nullopt);
    EXPECT_EQ(state.beam_hits[1], NetId { 9 });

    entity.target = 4;
    EXPECT_EQ(dequantize_entity(entity, {}).target, NetId { 4 });
}

// An unknown drive byte falls back to 0 and the entity is still converted, unlike an unknown gait
// or action, which refuses the whole character.
TEST(EntityDequantization, DriveAboveThreeIsZero)
{
    std::vector<std::pair<uint8_t, uint8_t>> const cases = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 0 },
        { 7, 0 }, { 255, 0 } };
    for (auto [drive, expected] : cases) {
        QuantEntity entity;
        entity.drive = drive;
        // The cast makes the message print a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(dequantize_entity(entity, {}).drive, expected) << int(drive);
    }
}

// A state that passes the checks, so a test can break one field at a time. The counters sit at a
// pilot's limits: 100 health, 42 rounds loaded, 900 in reserve. Mask 0x95 sets slots 0, 2, 4 and
// 7. The second number holds two tier bits per slot: in 0x4003 the low bits give slot 0 tier 3,
// and bit 14 gives slot 7 tier 1.
QuantCharacterState valid_character()
{
    QuantCharacterState state;
    state.net_id = NetId { 3 };
    state.suit_rgb = { 10, 20, 30 };
    state.combat.counters = { 100, 42, 900 };
    state.weapon_profile = { 0x95, 0x4003 };
    return state;
}

// Folds success and failure into one string so a table can compare both. The tick passed is
// arbitrary, as it does not appear in the result.
std::string character_result(const QuantCharacterState& state)
{
    auto const result = dequantize_character_state(state, 77);
    return result ? "ok" : fmt_character_snapshot_error(result.error());
}

TEST(CharacterDequantization, RangeChecksInOrder)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change)(QuantCharacterState&);
        std::string expected;
    };
    // The three counters share this text, so the error does not tell which one was out of range.
    std::string const combat = "character ground_combat is outside the quantized range";
    std::string const profile = "character weapon_profile is outside the quantized range";
    // The order is actor kind, combat, weapon profile, gait, action; rows with two bad fields pin
    // it down. Kind comes before combat because it sets the health limit: 100 for a pilot, 60 for
    // kinds 1 to 3 and 240 for kinds 4 to 6. Mask 0 is accepted as no weapon, but then tier bits
    // must be 0 too. Otherwise 0x94 fails for lack of slot 0, 0x15 for lack of slot 7, and tiers
    // 0xC because they belong to slot 1, absent from 0x95.
    std::vector<Case> const cases = {
        { "a full pilot", [](QuantCharacterState&) {}, "ok" },
        { "actor kind 7", [](QuantCharacterState& s) { s.actor_kind = 7; }, "unknown quantized actor kind 7" },
        { "actor kind before combat", [](QuantCharacterState& s) { s.actor_kind = 255; s.combat.counters[0] = 999; },
            "unknown quantized actor kind 255" },
        { "pilot health 101", [](QuantCharacterState& s) { s.combat.counters[0] = 101; }, combat },
        { "grey alien health 60", [](QuantCharacterState& s) { s.actor_kind = 1; s.combat.counters[0] = 60; }, "ok" },
        { "grey alien health 61", [](QuantCharacterState& s) { s.actor_kind = 3; s.combat.counters[0] = 61; }, combat },
        { "grey commander health 240",
            [](QuantCharacterState& s) { s.actor_kind = 6; s.combat.counters[0] = 240; }, "ok" },
        { "grey commander health 241",
            [](QuantCharacterState& s) { s.actor_kind = 4; s.combat.counters[0] = 241; }, combat },
        { "43 rounds in the magazine", [](QuantCharacterState& s) { s.combat.counters[1] = 43; }, combat },
        { "901 reserve rounds", [](QuantCharacterState& s) { s.combat.counters[2] = 901; }, combat },
        { "combat before profile",
            [](QuantCharacterState& s) { s.combat.counters[2] = 901; s.weapon_profile = { 0x100, 0 }; }, combat },
        { "no weapon", [](QuantCharacterState& s) { s.weapon_profile = { 0, 0 }; }, "ok" },
        { "all slots at quality 3", [](QuantCharacterState& s) { s.weapon_profile = { 0xFF, 0xFFFF }; }, "ok" },
        { "mask above eight slots", [](QuantCharacterState& s) { s.weapon_profile = { 0x195, 0 }; }, profile },
        { "a required slot missing", [](QuantCharacterState& s) { s.weapon_profile = { 0x94, 0 }; }, profile },
        { "tier bits on an absent slot", [](QuantCharacterState& s) { s.weapon_profile = { 0x95, 0xC }; }, profile },
        { "tier bits without a weapon", [](QuantCharacterState& s) { s.weapon_profile = { 0, 0x4000 }; }, profile },
        { "profile before gait",
            [](QuantCharacterState& s) { s.weapon_profile = { 0x15, 0 }; s.gait = 6; }, profile },
        { "gait 5", [](QuantCharacterState& s) { s.gait = 5; }, "ok" },
        { "gait 6", [](QuantCharacterState& s) { s.gait = 6; }, "unknown quantized gait 6" },
        { "gait before action", [](QuantCharacterState& s) { s.gait = 200; s.action = 6; },
            "unknown quantized gait 200" },
        { "action 5", [](QuantCharacterState& s) { s.action = 5; }, "ok" },
        { "action 6", [](QuantCharacterState& s) { s.action = 6; }, "unknown quantized action 6" },
    };
    for (const Case& c : cases) {
        // Rebuilt for each row, so one row's damage does not reach the next.
        QuantCharacterState state = valid_character();
        c.change(state);
        EXPECT_EQ(character_result(state), c.expected) << c.what;
    }
}

TEST(CharacterDequantization, ErrorTexts)
{
    namespace cse = character_snapshot_error;
    // The errors are built by hand because none of the cases above yields a NotFinite or names
    // these two fields.
    EXPECT_EQ(fmt_character_snapshot_error(cse::NotFinite { "shot_origin" }), "character shot_origin is not finite");
    EXPECT_EQ(fmt_character_snapshot_error(cse::OutOfRange { "relay_objective" }),
        "character relay_objective is outside the quantized range");
    EXPECT_EQ(fmt_character_snapshot_error(cse::UnknownGait { 9 }), "unknown quantized gait 9");
    EXPECT_EQ(fmt_character_snapshot_error(cse::UnknownAction { 6 }), "unknown quantized action 6");
    EXPECT_EQ(fmt_character_snapshot_error(cse::UnknownActorKind { 7 }), "unknown quantized actor kind 7");
}

TEST(CharacterDequantization, ActorKinds)
{
    // The byte packs kind and rank: 1 to 3 are GreyAlien with byte - 1, and 4 to 6 are
    // GreyCommander with byte - 4.
    std::vector<std::pair<uint8_t, GroundActorKind>> const cases = {
        { 0, ground_actor_kind::Pilot {} },
        { 1, ground_actor_kind::GreyAlien { 0 } },
        { 2, ground_actor_kind::GreyAlien { 1 } },
        { 3, ground_actor_kind::GreyAlien { 2 } },
        { 4, ground_actor_kind::GreyCommander { 0 } },
        { 5, ground_actor_kind::GreyCommander { 1 } },
        { 6, ground_actor_kind::GreyCommander { 2 } },
    };
    for (const auto& [byte, kind] : cases) {
        QuantCharacterState state = valid_character();
        state.actor_kind = byte;
        // Zero health is within the limit of each kind. The starting value of 100 would be refused
        // for kinds 1 to 3, whose limit is 60.
        state.combat.counters[0] = 0;
        auto const result = dequantize_character_state(state, 1);
        ASSERT_TRUE(result) << int(byte);
        EXPECT_EQ(result->actor_kind, kind) << int(byte);
    }
}

TEST(CharacterDequantization, Values)
{
    // Positions scale by 0.001 and velocities by 0.01. The extremes -32768 and 2147483647 show
    // that the full integer ranges are accepted.
    QuantCharacterState state = valid_character();
    state.x = -1;
    state.y = 1500;
    state.z = 2147483647;
    state.yaw = 32768;
    state.vx = -32768;
    state.vy = 150;
    state.vz = 0;
    state.look_yaw = 32769;
    state.look_pitch = 0;
    state.flags = 0b1111'0110;
    state.gait = 4;
    state.action = 0;
    state.action_seq = 65535;
    // Too large for 32 bits, so a narrowed tick would not survive the comparison below.
    state.action_start_tick = 1'000'000'000'000;
    auto const result = dequantize_character_state(state, 77);
    ASSERT_TRUE(result);
    CharacterState const& c = *result;
    EXPECT_EQ(c.position.x, -1 * 0.001);
    EXPECT_EQ(c.position.y, 1500 * 0.001);
    EXPECT_EQ(c.position.z, 2147483647 * 0.001);
    EXPECT_EQ(c.yaw, PI);
    EXPECT_EQ(c.velocity.x, -32768 * 0.01);
    EXPECT_EQ(c.velocity.y, 150 * 0.01);
    // The angle is worked out as a double and then narrowed, so the expected value needs the same
    // cast for an exact match.
    EXPECT_EQ(c.look_yaw, static_cast<float>(angle_from_steps(32769)));
    EXPECT_LT(c.look_yaw, 0.0f);
    // Pitch maps 0 to 65535 linearly onto -1.5607964 to 1.5607964, with no wrap as for the yaw
    // angles.
    EXPECT_EQ(c.look_pitch, -1.5607964f);
    // The low four bits, 0110, give these flags; the set bits above them must not leak in.
    EXPECT_EQ(c.flags, (std::array<bool, 4> { false, true, true, false }));
    EXPECT_EQ(c.flag_group, (std::array<bool, 3> { false, true, true }));
    EXPECT_EQ(c.gait, 4);
    EXPECT_EQ(c.action, std::nullopt);
    EXPECT_EQ(c.action_seq, 65535);
    EXPECT_EQ(c.action_start_tick, 1'000'000'000'000u);
    // The tick comes from the argument, not from the quantized state.
    EXPECT_EQ(c.tick, 77u);
    EXPECT_EQ(c.combat, state.combat);
    EXPECT_EQ(c.weapon_profile, state.weapon_profile);
    EXPECT_EQ(c.suit_rgb, state.suit_rgb);

    // The same state is turned to the opposite ends. It is known to convert, and the new values
    // stay in range, so the results below are dereferenced directly.
    state.look_pitch = 65535;
    state.flags = 0b0000'1001;
    state.action = 1;
    EXPECT_EQ(dequantize_character_state(state, 0)->look_pitch, 1.5607964f);
    EXPECT_EQ(dequantize_character_state(state, 0)->flags, (std::array<bool, 4> { true, false, false, true }));
    EXPECT_EQ(dequantize_character_state(state, 0)->flag_group, (std::array<bool, 3> { false, false, false }));
    EXPECT_EQ(dequantize_character_state(state, 0)->action, CharacterActionKind::Jump);
    state.action = 5;
    EXPECT_EQ(dequantize_character_state(state, 0)->action, CharacterActionKind::Reload);
    state.look_pitch = 32768;
    // The range has an even number of steps and so no exact zero. 32768 lies half a step above the
    // middle, about 0.000024, inside the tolerance.
    EXPECT_NEAR(dequantize_character_state(state, 0)->look_pitch, 0.0f, 1e-4f);
}

SpaceAssetRequirement requirement(std::array<uint8_t, 32> hash)
{
    SpaceAssetRequirement r;
    r.content_hash.bytes = hash;
    return r;
}

// The 32 bytes are all different, so a rotation by 1 to 31 places changes the hash and cannot pass
// unnoticed.
std::array<uint8_t, 32> counting_hash(uint8_t start)
{
    std::array<uint8_t, 32> bytes {};
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(start + i);
    return bytes;
}

TEST(FoldContentHashes, RotatesEachHashByItsIndex)
{
    EXPECT_EQ(fold_content_hashes({}), ContentHash {});

    auto const a = counting_hash(1);
    std::vector<SpaceAssetRequirement> list = { requirement(a) };
    // Index 0 means no rotation, so a single hash comes back unchanged.
    EXPECT_EQ(fold_content_hashes(list).bytes, a);

    // Two equal hashes: the hash XOR itself moved up one byte.
    list.push_back(requirement(a));
    std::array<uint8_t, 32> expected {};
    // Adding 31 modulo 32 picks the byte before, and byte 0 takes byte 31. With bytes 1 to 32, the
    // first result is 1 ^ 32 = 33 and the second 2 ^ 1 = 3.
    for (size_t j = 0; j < 32; ++j)
        expected[j] = static_cast<uint8_t>(a[j] ^ a[(j + 31) % 32]);
    EXPECT_EQ(fold_content_hashes(list).bytes, expected);
    // A plain XOR would cancel two equal hashes and look like an empty list.
    EXPECT_NE(fold_content_hashes(list), ContentHash {});

    // The order matters.
    auto const b = counting_hash(100);
    std::vector<SpaceAssetRequirement> const ab = { requirement(a), requirement(b) };
    std::vector<SpaceAssetRequirement> const ba = { requirement(b), requirement(a) };
    // A plain XOR gives the same result in either order; the rotation by index is what tells the
    // two lists apart.
    EXPECT_NE(fold_content_hashes(ab), fold_content_hashes(ba));

    // The 33rd requirement (index 32) is not rotated: it cancels the first.
    std::vector<SpaceAssetRequirement> wrapped(33);
    wrapped[0] = requirement(a);
    wrapped[32] = requirement(a);
    EXPECT_EQ(fold_content_hashes(wrapped), ContentHash {});
}

} // namespace
} // namespace tervanix::net
