#pragma once
// Checks of what the character worlds send: the error that character values
// share, and the limits of each kind of actor on foot.

#include "net/character_snapshots.h"

#include <cstdint>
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

} // namespace tervanix::net
