#pragma once
// The quantized state of one character on foot, the character snapshots that
// carry it (one a datagram), and the kinds of actor that walk the character
// worlds.
//
// Reading checks only the wire rules; the ranges of the actor kind, the combat
// counters, the weapon profile, the gait and the action are checked when the
// state is turned into floats (net/snapshot_assembly.h).

#include "net/ids.h"
#include "net/wire_shapes.h"
#include "net/world_visit.h"

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

namespace tervanix::net {

// Who walks: the pilot's own kind, or one of the three looks (variant 0 to 2)
// of the grey alien troopers and commanders.
namespace ground_actor_kind {

using Pilot = Unit<"Pilot">;

struct GreyAlien {
    uint8_t variant = 0;
    bool operator==(const GreyAlien&) const = default;
};
TERVANIX_RECORD(GreyAlien, field("variant", &GreyAlien::variant));

struct GreyCommander {
    uint8_t variant = 0;
    bool operator==(const GreyCommander&) const = default;
};
TERVANIX_RECORD(GreyCommander, field("variant", &GreyCommander::variant));

using GroundActorKind = std::variant<Pilot, GreyAlien, GreyCommander>;
TERVANIX_VARIANT(GroundActorKind);

} // namespace ground_actor_kind

using ground_actor_kind::GroundActorKind;

// Health, ammunition and the marks of the last shot fired and the last damage
// taken. The shot and damage values only ever tell zero from non-zero.
struct GroundCombatState {
    std::array<uint16_t, 3> counters {}; // health, rounds in the magazine, reserve rounds
    uint64_t shot_tick = 0;
    uint16_t shot_value = 0;
    uint64_t damage_tick = 0;
    uint16_t damage_value = 0;
    bool operator==(const GroundCombatState&) const = default;
};
TERVANIX_RECORD(GroundCombatState,
    field("counters", &GroundCombatState::counters),
    field("shot_tick", &GroundCombatState::shot_tick),
    field("shot_value", &GroundCombatState::shot_value),
    field("damage_tick", &GroundCombatState::damage_tick),
    field("damage_value", &GroundCombatState::damage_value));

// The equipped weapon in compact form: which of the eight slots are filled
// (bit i for slot i) and each filled slot's quality (two bits a slot, slot i
// at bits 2i and 2i+1). The empty profile means no weapon.
struct GroundWeaponProfile {
    uint16_t slot_mask = 0;
    uint16_t tier_bits = 0;
    bool operator==(const GroundWeaponProfile&) const = default;
};
TERVANIX_BARE_TUPLE(GroundWeaponProfile,
    field("slot_mask", &GroundWeaponProfile::slot_mask),
    field("tier_bits", &GroundWeaponProfile::tier_bits));

// The action a character is carrying out; on the wire 0 is none and these are
// 1 to 5.
TERVANIX_ENUM(CharacterActionKind, uint8_t, Jump, Land, Equip, Holster, Reload);

// The steps a QuantCharacterState's fields count in, and the turn every
// quantized angle on the wire is cut into (a ship's heading and its turrets'
// angles as well).
inline constexpr double quant_turn_steps = 65536;                   // yaw, look_yaw: steps a whole turn
inline constexpr double quant_character_position_step_m = 0.001;    // x, y, z: millimetres
inline constexpr double quant_character_velocity_step_mps = 0.01;   // vx, vy, vz: centimetres a second
inline constexpr double quant_look_pitch_limit_rad = 1.5607964;     // look_pitch 0 and its last step: down and up
inline constexpr double quant_look_pitch_steps = 65535;             // look_pitch's last step

struct QuantCharacterState {
    NetId net_id;
    std::array<uint8_t, 3> suit_rgb {};
    uint8_t actor_kind = 0; // 0 Pilot, 1-3 GreyAlien, 4-6 GreyCommander (variant 0-2)
    GroundCombatState combat;
    GroundWeaponProfile weapon_profile;
    int32_t x = 0; // millimetres
    int32_t y = 0;
    int32_t z = 0; // up
    uint16_t yaw = 0; // body heading
    int16_t vx = 0;   // centimetres per second
    int16_t vy = 0;
    int16_t vz = 0;
    uint16_t look_yaw = 0;
    uint16_t look_pitch = 0; // 0..65535 across the pitch range
    uint8_t flags = 0;  // four state flags in bits 0-3
    uint8_t gait = 0;   // 0..5
    uint8_t action = 0; // 0 none, else the CharacterActionKind after it
    uint16_t action_seq = 0;
    uint64_t action_start_tick = 0;
    bool operator==(const QuantCharacterState&) const = default;
};
TERVANIX_RECORD(QuantCharacterState,
    field("net_id", &QuantCharacterState::net_id),
    field("suit_rgb", &QuantCharacterState::suit_rgb),
    field("actor_kind", &QuantCharacterState::actor_kind),
    field("combat", &QuantCharacterState::combat),
    field("weapon_profile", &QuantCharacterState::weapon_profile),
    field("x", &QuantCharacterState::x),
    field("y", &QuantCharacterState::y),
    field("z", &QuantCharacterState::z),
    field("yaw", &QuantCharacterState::yaw),
    field("vx", &QuantCharacterState::vx),
    field("vy", &QuantCharacterState::vy),
    field("vz", &QuantCharacterState::vz),
    field("look_yaw", &QuantCharacterState::look_yaw),
    field("look_pitch", &QuantCharacterState::look_pitch),
    field("flags", &QuantCharacterState::flags),
    field("gait", &QuantCharacterState::gait),
    field("action", &QuantCharacterState::action),
    field("action_seq", &QuantCharacterState::action_seq),
    field("action_start_tick", &QuantCharacterState::action_start_tick));

// The authoritative state of the pilot's own character, with the newest
// input the server applied to it.
struct CharacterOwnerSnapshot {
    WorldVisit visit;
    uint64_t tick = 0;
    uint64_t last_input_tick = 0;
    QuantCharacterState state;
    bool operator==(const CharacterOwnerSnapshot&) const = default;
};
TERVANIX_RECORD(CharacterOwnerSnapshot,
    field("visit", &CharacterOwnerSnapshot::visit),
    field("tick", &CharacterOwnerSnapshot::tick),
    field("last_input_tick", &CharacterOwnerSnapshot::last_input_tick),
    field("state", &CharacterOwnerSnapshot::state));

// One part of the other characters' states at one tick. Each part is applied
// on its own as it arrives; part and parts are not needed for that.
struct CharacterRemoteSnapshotPart {
    WorldVisit visit;
    uint64_t tick = 0;
    uint8_t part = 0;
    uint8_t parts = 0;
    std::vector<QuantCharacterState> states; // bounded by the datagram's size
    bool operator==(const CharacterRemoteSnapshotPart&) const = default;
};
TERVANIX_RECORD(CharacterRemoteSnapshotPart,
    field("visit", &CharacterRemoteSnapshotPart::visit),
    field("tick", &CharacterRemoteSnapshotPart::tick),
    field("part", &CharacterRemoteSnapshotPart::part),
    field("parts", &CharacterRemoteSnapshotPart::parts),
    field("states", &CharacterRemoteSnapshotPart::states));

// The payload of the character datagram.
namespace character_snapshot {
using Owner = Single<"Owner", CharacterOwnerSnapshot>;
using Remote = Single<"Remote", CharacterRemoteSnapshotPart>;
} // namespace character_snapshot

using CharacterSnapshot = std::variant<character_snapshot::Owner, character_snapshot::Remote>;
TERVANIX_VARIANT(CharacterSnapshot);

TERVANIX_WIRE_EXTERN(GroundActorKind);
TERVANIX_WIRE_EXTERN(GroundCombatState);
TERVANIX_WIRE_EXTERN(GroundWeaponProfile);
TERVANIX_WIRE_EXTERN(CharacterActionKind);
TERVANIX_WIRE_EXTERN(QuantCharacterState);
TERVANIX_WIRE_EXTERN(CharacterOwnerSnapshot);
TERVANIX_WIRE_EXTERN(CharacterRemoteSnapshotPart);
TERVANIX_WIRE_EXTERN(CharacterSnapshot);

} // namespace tervanix::net
