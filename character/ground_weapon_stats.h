#pragma once
// The shooting stats of a modular ground weapon, derived from its compact
// profile (which slots are filled, each slot's quality). The assembly, name
// and profile checks live with the other weapon rules in
// net/ground_weapon_rules.h.

#include "net/character_snapshots.h"

#include <cstdint>

namespace tervanix::character {

// The weapon's slots by index (bit 1 << index of the slot mask).
enum class GroundWeaponSlot : uint8_t { Frame, Stock, Grip, Underbarrel, Barrel, Sight, Muzzle, Magazine };

struct GroundWeaponStats {
    uint64_t fire_interval_ticks = 0; // ticks of 1/30 s between shots
    double range_m = 0;               // metres
    uint16_t damage = 0;
    uint16_t magazine_capacity = 0; // cartridges
    bool operator==(const GroundWeaponStats&) const = default;
};

// The quality of a filled slot (0 to 3); 0 for an empty one, whatever its
// tier bits say.
uint8_t slot_quality(const net::GroundWeaponProfile& profile, GroundWeaponSlot slot);
bool slot_filled(const net::GroundWeaponProfile& profile, GroundWeaponSlot slot);

// Stats of any profile; the profile is not judged (an empty slot counts as
// absent with quality 0). Every term of the range is a multiple of 0.25, so it
// is exact.
GroundWeaponStats ground_weapon_stats(const net::GroundWeaponProfile& profile);

// All four required slots and no bit past the eighth slot.
bool weapon_profile_complete(const net::GroundWeaponProfile& profile);

} // namespace tervanix::character
