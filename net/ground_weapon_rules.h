#pragma once
// The rules of the modular on-foot gun, shared with the server so that the
// workbench, the checks of received inventories and the decoding of character
// states judge a weapon alike. A gun has eight slots; a part's definition
// index is the slot it fills.

#include "net/character_snapshots.h"
#include "net/ground_inventory.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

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
inline constexpr size_t MAX_WEAPON_PARTS = 8;
inline constexpr size_t MAX_WEAPON_NAME_BYTES = 96;
inline constexpr size_t MAX_WEAPON_NAME_CHARACTERS = 32;

// The profile the parts form, or the first rule broken: TooManyParts before
// anything else; then part by part InvalidId, InvalidQuality, DuplicatePart,
// DuplicateSlot; then MissingRequiredSlots (also for no parts).
std::expected<GroundWeaponProfile, GroundWeaponCheck> validate_ground_weapon_assembly(
    std::span<const GroundPartInstance> parts);

// The assembly rule applied to a weapon's parts.
std::expected<GroundWeaponProfile, GroundWeaponCheck> validate_ground_weapon_parts(const GroundWeaponAssembly& weapon);

// Valid, or InvalidName for a name of more than 96 bytes, blank after
// trimming white space, of more than 32 characters (white space at the ends
// counted) or holding a control character. Text that is not valid UTF-8 is
// an invalid name.
GroundWeaponCheck validate_ground_weapon_name(std::string_view name);

// The weapon's id (InvalidId for 0), then its name, then its parts.
GroundWeaponCheck validate_ground_weapon(const GroundWeaponAssembly& weapon);

// Valid when the mask names only the eight slots, is empty or holds every
// required slot, and no absent slot has tier bits; else InvalidProfile.
GroundWeaponCheck validate_ground_weapon_profile(uint16_t slot_mask, uint16_t tier_bits);

} // namespace tervanix::net
