/*
 * Joins the parts of a zone's snapshot, which may come in any order, repeat or get lost, and turns
 * quantized records into metres, radians and fractions. reassemble_snapshot keeps its progress in
 * the caller's SnapshotAssembler and works on one snapshot at a time, returning it from the call
 * that brings the last missing part. The dequantize functions keep nothing between calls: an
 * entity is converted whatever its bytes hold, while a character with a field out of range is
 * refused with an error.
 */
#include "net/snapshot_assembly.h"

#include "net/ground_weapon_rules.h"

#include <algorithm>
#include <numbers>

namespace tervanix::net {

namespace {

constexpr double TWO_PI = 2 * std::numbers::pi;

// The most entity records reserved ahead for the parts still to come: the
// part count comes from the server, so it never sizes memory alone.
constexpr size_t MAX_RESERVED_AHEAD = 4096;

// The highest values dequantize_character_state accepts; anything above is refused, not clamped.
constexpr uint16_t MAX_MAGAZINE_ROUNDS = 42;
constexpr uint16_t MAX_RESERVE_ROUNDS = 900;
constexpr uint8_t MAX_ACTOR_KIND = 6;
constexpr uint8_t MAX_GAIT = 5;
constexpr uint8_t MAX_ACTION = 5;

constexpr float LOOK_PITCH_LIMIT = static_cast<float>(quant_look_pitch_limit_rad);
constexpr float LOOK_PITCH_SPAN = static_cast<float>(2 * quant_look_pitch_limit_rad);

// Drops whatever was collected and takes tick, origin and part count from this part, whichever
// index it has. The counts in later parts are not consulted. A count of 0 is treated as 1, so part
// 0 alone completes such a snapshot.
void start_snapshot(SnapshotAssembler& assembler, const Snapshot& part)
{
    assembler.current = SnapshotKey { part.zone, part.tick };
    assembler.last_input_tick = part.last_input_tick;
    assembler.origin = part.origin;
    size_t const parts = std::max<size_t>(part.parts, 1);
    assembler.received.clear();
    for (size_t i = 0; i < parts; ++i)
        assembler.received.push_back(false);
    assembler.missing = static_cast<uint16_t>(parts);
    assembler.entities.clear();
    assembler.in_progress = true;
}

// Joins one part's entities behind those collected. The first part's block is
// taken over whole; a later part's records are copied in, after making room
// once for as many more parts of its size as are still missing, so that the
// whole snapshot ends up in one block.
void collect_entities(SnapshotAssembler& assembler, SharedQuantEntities&& entities)
{
    SharedQuantEntities& collected = assembler.entities;
    if (collected.empty()) {
        collected = std::move(entities);
        return;
    }
    size_t const needed = collected.size() + entities.size();
    if (collected.capacity() < needed) {
        // With three parts of 50 records, the second to arrive finds one still missing: 100 needed
        // plus 50 ahead reserves 150, and the third fits without another move.
        size_t const ahead = std::min(entities.size() * assembler.missing, MAX_RESERVED_AHEAD);
        collected.reserve(needed + ahead);
    }
    // Records end up in order of arrival, not of part index.
    collected.append(entities);
    entities.clear();
}

// Centimetres from the origin to metres. The sum wraps in 64 bits instead of
// overflowing: the origin is the server's and may lie anywhere.
double position_metres(int64_t origin, int32_t offset)
{
    // An origin of 1000 and an offset of -250 give 750, which is 7.5 m.
    uint64_t const sum = static_cast<uint64_t>(origin) + static_cast<uint64_t>(static_cast<int64_t>(offset));
    return static_cast<double>(static_cast<int64_t>(sum)) * quant_position_step_m;
}

float fraction(uint8_t steps)
{
    return static_cast<float>(steps) / 255.0f;
}

std::optional<NetId> optional_net_id(uint32_t id)
{
    if (id == 0)
        return std::nullopt;
    return NetId { id };
}

// Maps 0 to Pilot, 1 to 3 to GreyAlien 0 to 2, and 4 to 6 to GreyCommander 0 to 2. Larger bytes
// must be refused before the call, as nothing here stops them.
GroundActorKind actor_kind_from_byte(uint8_t kind)
{
    if (kind == 0)
        return ground_actor_kind::Pilot {};
    if (kind <= 3)
        return ground_actor_kind::GreyAlien { static_cast<uint8_t>(kind - 1) };
    return ground_actor_kind::GreyCommander { static_cast<uint8_t>(kind - 4) };
}

bool bit(uint8_t flags, unsigned index)
{
    return (flags >> index) & 1u;
}

} // namespace

std::optional<AssembledSnapshot> reassemble_snapshot(SnapshotAssembler& assembler, Snapshot part)
{
    SnapshotKey const key { part.zone, part.tick };
    auto const& delivered = assembler.last_delivered;
    // Refuses late or repeated parts of a snapshot already delivered, and older ones. Ticks are
    // compared only within a zone.
    if (delivered && delivered->zone == key.zone && delivered->tick >= key.tick)
        return std::nullopt;

    bool const same_zone = assembler.in_progress && assembler.current && assembler.current->zone == key.zone;
    if (same_zone && key.tick < assembler.current->tick)
        return std::nullopt;
    // A newer tick gives up the unfinished snapshot: once a part of tick 42 arrives, the parts
    // held for 41 are gone and its stragglers are dropped above.
    if (!same_zone || key.tick > assembler.current->tick)
        start_snapshot(assembler, part);

    // Must follow start_snapshot, which sizes received to the part count. Dropping repeats here
    // makes each index lower missing just once.
    if (part.part >= assembler.received.size() || assembler.received[part.part])
        return std::nullopt;
    assembler.received[part.part] = true;
    // Counted down before collecting, because collect_entities reads missing as the parts still to
    // come after this one.
    --assembler.missing;
    collect_entities(assembler, std::move(part.entities));
    if (assembler.missing > 0)
        return std::nullopt;

    assembler.in_progress = false;
    assembler.last_delivered = key;
    AssembledSnapshot whole { key.zone, key.tick, assembler.last_input_tick, assembler.origin,
        std::move(assembler.entities) };
    assembler.entities.clear();
    return whole;
}

// Replaces the whole state, the last delivered key included, not just the snapshot in progress.
void reset_snapshot_assembler(SnapshotAssembler& assembler)
{
    assembler = SnapshotAssembler {};
}

double angle_from_steps(uint16_t steps)
{
    // Below one turn already, so the remainder by a turn is the angle itself.
    double const angle = static_cast<double>(steps) * TWO_PI / quant_turn_steps;
    // The result lies above -pi and up to pi: 16384 steps give pi/2, 32768 stay at pi, and 49152
    // become -pi/2.
    return angle > std::numbers::pi ? angle - TWO_PI : angle;
}

EntityState dequantize_entity(const QuantEntity& entity, SnapshotOrigin origin)
{
    // Starts as a copy of a blank state: for a record of this size that is a
    // few vector moves, where clearing it in place is a slower string
    // instruction that costs more than the rest of the conversion.
    static EntityState const blank {};
    EntityState state = blank;
    state.net_id = entity.net_id;
    state.position = { position_metres(origin.first, entity.dx), position_metres(origin.second, entity.dy) };
    state.heading = angle_from_steps(entity.heading);
    state.velocity = { entity.vx * quant_velocity_step_mps, entity.vy * quant_velocity_step_mps };
    state.angular_velocity = entity.ang_vel * quant_angular_step_rps;
    // Aim is sent relative to the entity, so position has to be set first: an aim_x of 8 lies 2 m
    // from it along x.
    state.aim = { state.position.x + entity.aim_x * quant_aim_step_m, state.position.y + entity.aim_y * quant_aim_step_m };
    for (uint16_t turret : entity.turrets)
        state.turrets.push_back(angle_from_steps(turret));
    state.throttle = fraction(entity.throttle);
    state.hp = fraction(entity.hp);
    state.shield = fraction(entity.shield);
    state.reload = fraction(entity.reload);
    state.firing = entity.firing;
    state.rounds = entity.rounds;
    // An unknown drive byte becomes None here instead of failing the entity.
    state.drive = static_cast<uint8_t>(drive_mode(entity.drive));
    state.target = optional_net_id(entity.target);
    state.mining = optional_net_id(entity.mining);
    // A beam that hits nothing still takes an entry, so each index keeps naming the same beam.
    for (uint32_t hit : entity.beam_hits)
        state.beam_hits.push_back(optional_net_id(hit));
    return state;
}

std::expected<CharacterState, CharacterSnapshotError> dequantize_character_state(
    const QuantCharacterState& state, uint64_t tick)
{
    namespace cse = character_snapshot_error;
    // Has to come before actor_kind_from_byte, which would turn 7 into a GreyCommander with value
    // 3.
    if (state.actor_kind > MAX_ACTOR_KIND)
        return std::unexpected(cse::UnknownActorKind { state.actor_kind });
    GroundActorKind const kind = actor_kind_from_byte(state.actor_kind);
    auto const& counters = state.combat.counters;
    // The limit of the first counter depends on the actor kind, hence the decoding of kind
    // beforehand.
    if (counters[0] > ground_actor_kind_maximum(kind) || counters[1] > MAX_MAGAZINE_ROUNDS
        || counters[2] > MAX_RESERVE_ROUNDS)
        return std::unexpected(cse::OutOfRange { "ground_combat" });
    if (validate_ground_weapon_profile(state.weapon_profile.slot_mask, state.weapon_profile.tier_bits)
        != GroundWeaponCheck::Valid)
        return std::unexpected(cse::OutOfRange { "weapon_profile" });
    if (state.gait > MAX_GAIT)
        return std::unexpected(cse::UnknownGait { state.gait });
    if (state.action > MAX_ACTION)
        return std::unexpected(cse::UnknownAction { state.action });

    CharacterState out;
    out.position = { state.x * quant_character_position_step_m, state.y * quant_character_position_step_m,
        state.z * quant_character_position_step_m };
    out.yaw = angle_from_steps(state.yaw);
    out.velocity = { state.vx * quant_character_velocity_step_mps, state.vy * quant_character_velocity_step_mps,
        state.vz * quant_character_velocity_step_mps };
    out.look_yaw = static_cast<float>(angle_from_steps(state.look_yaw));
    // Maps 0 to the lower pitch limit and quant_look_pitch_steps to the upper one, with level
    // halfway between.
    out.look_pitch = static_cast<float>(state.look_pitch) / static_cast<float>(quant_look_pitch_steps) * LOOK_PITCH_SPAN
        - LOOK_PITCH_LIMIT;
    out.combat = state.combat;
    out.tick = tick;
    out.action_start_tick = state.action_start_tick;
    out.action_seq = state.action_seq;
    out.gait = state.gait;
    // 0 means no action and leaves out.action as constructed; 1 to 5 become the enum values 0 to
    // 4.
    if (state.action > 0)
        out.action = static_cast<CharacterActionKind>(state.action - 1);
    out.flags = { bit(state.flags, 0), bit(state.flags, 1), bit(state.flags, 2), bit(state.flags, 3) };
    // Bits 1 and 2 also appear in out.flags, so a change to their meaning affects both.
    out.flag_group = { false, bit(state.flags, 1), bit(state.flags, 2) };
    out.weapon_profile = state.weapon_profile;
    out.actor_kind = kind;
    out.suit_rgb = state.suit_rgb;
    return out;
}

// XORs the hashes together, each shifted round by its position in the list: byte 0 of the second
// lands on byte 1. The order of the requirements therefore generally matters, and both sides of a
// comparison must list them alike. An empty list gives a default ContentHash.
ContentHash fold_content_hashes(std::span<const SpaceAssetRequirement> requirements)
{
    ContentHash folded;
    constexpr size_t size = ContentHash::size;
    for (size_t k = 0; k < requirements.size(); ++k) {
        auto const& bytes = requirements[k].content_hash.bytes;
        for (size_t j = 0; j < size; ++j)
            folded.bytes[(j + k) % size] ^= bytes[j];
    }
    return folded;
}

} // namespace tervanix::net
