#pragma once
// Checks of what the character worlds send before anything of it is shown:
// ground shots, encounter layouts and ground inventory messages. Each check is
// a pure function returning valid or the first rule broken; the consumer
// ignores a value that fails.

#include "net/character_snapshots.h"
#include "net/ground_combat.h"
#include "net/ground_inventory.h"
#include "net/ground_weapon_rules.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

namespace tervanix::net {

// The first value of a character record found outside its range. The names
// are static texts ("shot_origin", "ground_combat", "weapon_profile", ...).
namespace character_snapshot_error {

struct NotFinite {
    std::string_view name;
    bool operator==(const NotFinite&) const = default;
};
struct OutOfRange {
    std::string_view name;
    bool operator==(const OutOfRange&) const = default;
};
struct UnknownGait {
    uint8_t value = 0;
    bool operator==(const UnknownGait&) const = default;
};
struct UnknownAction {
    uint8_t value = 0;
    bool operator==(const UnknownAction&) const = default;
};
struct UnknownActorKind {
    uint8_t value = 0;
    bool operator==(const UnknownActorKind&) const = default;
};

} // namespace character_snapshot_error

using CharacterSnapshotError = std::variant<character_snapshot_error::NotFinite,
    character_snapshot_error::OutOfRange, character_snapshot_error::UnknownGait,
    character_snapshot_error::UnknownAction, character_snapshot_error::UnknownActorKind>;

// "character shot_origin is not finite", "character ground_combat is outside
// the quantized range", "unknown quantized gait 6", ...
std::string fmt_character_snapshot_error(const CharacterSnapshotError& error);

// The most damage one shot may deal to an actor of this kind, which is also
// the most health its character state may show: 100, 60 or 240.
uint16_t ground_actor_kind_maximum(const GroundActorKind& kind);

// The look variant of an alien kind; 0 for a pilot.
uint8_t ground_actor_kind_variant(const GroundActorKind& kind);

// Both ends finite and within 100000 m of the world's origin on every axis,
// the impact consistent with the hit and the kill, the damage within what the
// struck kind can take, and the shot at most 50.01 m long. The shooter, the
// tick and the sequence are not judged.
std::expected<void, CharacterSnapshotError> validate_ground_shot(const GroundShotEvent& shot);

// A consistent encounter: the safe spawn, the protected radius (0 to 1000 m),
// at most 32 enemies with unique ids and sound spawns, and a relay objective
// exactly when there is a commander, the one commander it names, with the
// relay outside the protected zone by more than 2.5 m (measured on x and y).
std::expected<void, CharacterSnapshotError> validate_mission_spawns(const GroundEncounterInfo& encounter);

// Why a ground inventory message is dropped whole. The weapon rules' own
// refusal is passed on unchanged.
namespace ground_inventory_issue {

struct ZeroId { // a part with id 0
    bool operator==(const ZeroId&) const = default;
};
struct QualityOutOfRange { // a part quality above 3
    bool operator==(const QualityOutOfRange&) const = default;
};
struct TooMany { // a list past its limit, or a refusal reason past 256 bytes
    bool operator==(const TooMany&) const = default;
};
struct DuplicateId { // an id met twice where ids are unique
    bool operator==(const DuplicateId&) const = default;
};
struct UnknownEquippedWeapon { // the equipped id names no weapon of the view
    bool operator==(const UnknownEquippedWeapon&) const = default;
};
struct ZeroContainerId {
    bool operator==(const ZeroContainerId&) const = default;
};
struct BadPosition { // not finite, or past 100000 m in a character world
    bool operator==(const BadPosition&) const = default;
};
struct Weapon {
    GroundWeaponCheck check = GroundWeaponCheck::Valid;
    bool operator==(const Weapon&) const = default;
};

} // namespace ground_inventory_issue

using GroundInventoryIssue = std::variant<ground_inventory_issue::ZeroId, ground_inventory_issue::QualityOutOfRange,
    ground_inventory_issue::TooMany, ground_inventory_issue::DuplicateId,
    ground_inventory_issue::UnknownEquippedWeapon, ground_inventory_issue::ZeroContainerId,
    ground_inventory_issue::BadPosition, ground_inventory_issue::Weapon>;

// Every view and every loot container the message carries, and the length of
// a refusal's reason (at most 256 bytes). A loot container in a character
// world must also lie within 100000 m on every axis; in space it need not.
std::expected<void, GroundInventoryIssue> validate_ground_inventory_message(const GroundInventoryMessage& message);

// The list limits (64 secured parts, 128 unsecured, 16 weapons), every part
// and weapon, each part in exactly one place, and the equipped weapon among
// the weapons.
std::expected<void, GroundInventoryIssue> validate_ground_inventory_view(const GroundInventoryView& view);

// A non-zero id, a finite position, and at most 128 sound parts with ids
// unique within the container.
std::expected<void, GroundInventoryIssue> validate_loot_container(const GroundLootContainerInfo& container);

// The weapon the view has equipped; nothing when none is, or when the id
// names no weapon of the view.
const GroundWeaponAssembly* find_equipped_weapon(const GroundInventoryView& view);

} // namespace tervanix::net
