#pragma once
// The rules of the modular on-foot gun, shared with the server so that the
// workbench, the checks of received inventories and the decoding of character
// states judge a weapon alike. A gun has eight slots; a part's definition
// index is the slot it fills.

#include "net/character_snapshots.h"

#include <cstdint>

namespace tervanix::net {

// The result code of the weapon rules; only the first rule broken is told, in
// the order the checks below give.
TERVANIX_ENUM(GroundWeaponCheck, uint8_t,
    InvalidId,            // the weapon's id or a part's id is 0
    InvalidQuality,       // a part's quality is above 3
    InvalidName,          // the name breaks the name rule
    TooManyParts,         // more than 8 parts
    DuplicatePart,        // a part id occurs twice
    DuplicateSlot,        // two parts fill one slot
    MissingRequiredSlots, // Frame, Grip, Barrel or Magazine is empty (also with no parts)
    InvalidProfile,       // a weapon profile breaks the profile rule
    Valid);

inline constexpr uint16_t GROUND_WEAPON_SLOT_COUNT = 8;
// Frame, Grip, Barrel and Magazine: slots 0, 2, 4 and 7.
inline constexpr uint16_t REQUIRED_WEAPON_SLOTS = 0x95;
inline constexpr uint8_t MAX_PART_QUALITY = 3;

// Valid when the mask names only the eight slots, is empty or holds every
// required slot, and no absent slot has tier bits; else InvalidProfile.
GroundWeaponCheck validate_ground_weapon_profile(uint16_t slot_mask, uint16_t tier_bits);

} // namespace tervanix::net
