#pragma once
// From the server's quantized datagrams to the states the game uses.
//
// A space snapshot may arrive split into parts, one datagram each, in any
// order, repeated or late. reassemble_snapshot joins the parts of one (zone,
// tick) and hands the whole snapshot out exactly once; dequantize_entity and
// dequantize_character_state turn quantized records into metres, radians and
// fractions. fold_content_hashes folds the hashes of a destination's assets
// into the one hash the server sends beside them.

#include "common/content_hash.h"
#include "net/bounded.h"
#include "net/character_checks.h"
#include "net/character_snapshots.h"
#include "net/ids.h"
#include "net/server_datagrams.h"
#include "net/space_records.h"
#include "net/wire_shapes.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>

namespace tervanix::net {

// Which snapshot: the zone it shows and the server tick it was taken at.
struct SnapshotKey {
    ZoneId zone;
    uint64_t tick = 0;
    bool operator==(const SnapshotKey&) const = default;
};

// Centimetres, x then y, as the snapshot's origin.
using SnapshotOrigin = std::pair<int64_t, int64_t>;

// The collecting state of one consumer (the play state, the GM world view).
// It starts empty; reset it whenever the server's ticks may start again from
// an earlier value (a new connection, a welcome, a respawn, a jump), or every
// later snapshot of the same zone would be dropped as stale.
struct SnapshotAssembler {
    std::optional<SnapshotKey> last_delivered;
    bool in_progress = false;
    std::optional<SnapshotKey> current;
    // Taken from the part that started the current snapshot.
    uint64_t last_input_tick = 0;
    SnapshotOrigin origin;
    // One flag per part of the current snapshot; at least one.
    FixedVec<bool, 256> received;
    // How many of `received` are still clear.
    uint16_t missing = 0;
    // Collected so far, in the order the parts arrived.
    SharedQuantEntities entities;
};

struct AssembledSnapshot {
    ZoneId zone;
    uint64_t tick = 0;
    uint64_t last_input_tick = 0;
    SnapshotOrigin origin;
    SharedQuantEntities entities;
};

// Takes one decoded part (moved in); returns the whole snapshot when this part
// completes it. Stale, repeated and out-of-range parts are dropped without a
// word, and a part of a newer tick abandons an unfinished older snapshot of
// its zone. The whole snapshot's entities end up in one block: the first
// part's block is taken over and later parts' records are copied into it.
std::optional<AssembledSnapshot> reassemble_snapshot(SnapshotAssembler& assembler, Snapshot part);

// Back to the empty state: nothing collected, nothing delivered.
void reset_snapshot_assembler(SnapshotAssembler& assembler);

// One space entity at one tick.
struct EntityState {
    NetId net_id;
    Vec2 position;         // metres
    double heading = 0;    // radians in (-pi, pi]
    Vec2 velocity;         // metres per second
    double angular_velocity = 0; // radians per second
    Vec2 aim;              // the world point aimed at, metres
    FixedVec<double, 8> turrets; // radians in (-pi, pi]
    float throttle = 0;    // 0..1
    float hp = 0;          // 0..1
    float shield = 0;      // 0..1
    float reload = 0;      // 0..1
    uint8_t firing = 0;
    uint8_t rounds = 0;
    uint8_t drive = 0;     // 0..3, a DriveMode index
    std::optional<NetId> target;
    std::optional<NetId> mining;
    FixedVec<std::optional<NetId>, 8> beam_hits;
    bool operator==(const EntityState&) const = default;
};

// Never fails: every quantized value has a state; an unknown drive is 0.
EntityState dequantize_entity(const QuantEntity& entity, SnapshotOrigin origin);

// One character at one tick. The character's net id stays with the caller.
struct CharacterState {
    Vec3 position;       // metres
    double yaw = 0;      // radians in (-pi, pi]
    Vec3 velocity;       // metres per second
    float look_yaw = 0;  // radians in (-pi, pi]
    float look_pitch = 0; // radians, within +-1.5607964
    GroundCombatState combat;
    uint64_t tick = 0;
    uint64_t action_start_tick = 0;
    uint16_t action_seq = 0;
    uint8_t gait = 0; // 0..5
    std::optional<CharacterActionKind> action;
    std::array<bool, 4> flags {}; // bits 0 to 3 of the quantized flags
    std::array<bool, 3> flag_group {}; // false, flag bit 1, flag bit 2
    GroundWeaponProfile weapon_profile;
    GroundActorKind actor_kind;
    std::array<uint8_t, 3> suit_rgb {};
    bool operator==(const CharacterState&) const = default;
};

// The state at `tick`, or the first value outside its quantized range (the
// caller skips that character).
std::expected<CharacterState, CharacterSnapshotError> dequantize_character_state(
    const QuantCharacterState& state, uint64_t tick);

// A 16-bit angle (65536 steps a turn) in radians, within (-pi, pi]: 32768 is
// exactly pi, 32769 just above -pi.
double angle_from_steps(uint16_t steps);

// The asset-set hash of a list of requirements: each requirement's hash,
// rotated towards higher byte positions by its index (mod 32), XORed together.
// The order matters; an empty list gives 32 zero bytes.
ContentHash fold_content_hashes(std::span<const SpaceAssetRequirement> requirements);

} // namespace tervanix::net
