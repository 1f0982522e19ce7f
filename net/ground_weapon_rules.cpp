/*
 * Checks ground weapons in two forms: a list of parts, and a compact profile with one mask bit for
 * each filled slot and two tier bits for its quality. The assembly check builds the profile while
 * it walks the parts, so a list that passes yields its profile directly. The full weapon check
 * runs id, name and parts in that order and reports the first failure.
 */
#include "net/ground_weapon_rules.h"

#include "common/utf8.h"

#include <algorithm>

namespace tervanix::net {

// The two tier bits of every slot whose mask bit is set.
static uint16_t tier_bits_of_slots(uint16_t slot_mask)
{
    uint16_t bits = 0;
    for (uint16_t slot = 0; slot < GROUND_WEAPON_SLOT_COUNT; ++slot) {
        // Slots 0 and 2 filled, mask 0b101, give 0x03 | 0x30 = 0x33.
        if (slot_mask & (1u << slot))
            bits |= static_cast<uint16_t>(3u << (2 * slot));
    }
    return bits;
}

GroundWeaponCheck validate_ground_weapon_profile(uint16_t slot_mask, uint16_t tier_bits)
{
    if (slot_mask > 0xFF)
        return GroundWeaponCheck::InvalidProfile;
    // An empty mask is let through without the required slots; the next check then demands that
    // its tier bits be 0 as well.
    if (slot_mask != 0 && (slot_mask & REQUIRED_WEAPON_SLOTS) != REQUIRED_WEAPON_SLOTS)
        return GroundWeaponCheck::InvalidProfile;
    // An empty slot must have zero tier bits.
    if (tier_bits & ~tier_bits_of_slots(slot_mask))
        return GroundWeaponCheck::InvalidProfile;
    return GroundWeaponCheck::Valid;
}

std::expected<GroundWeaponProfile, GroundWeaponCheck> validate_ground_weapon_assembly(
    std::span<const GroundPartInstance> parts)
{
    if (parts.size() > MAX_WEAPON_PARTS)
        return std::unexpected(GroundWeaponCheck::TooManyParts);
    GroundWeaponProfile profile;
    for (size_t i = 0; i < parts.size(); ++i) {
        const GroundPartInstance& part = parts[i];
        if (part.id.value == 0)
            return std::unexpected(GroundWeaponCheck::InvalidId);
        // A quality has two bits in the profile; a larger one would spill into the next slot's
        // bits.
        if (part.quality > MAX_PART_QUALITY)
            return std::unexpected(GroundWeaponCheck::InvalidQuality);
        auto const earlier = parts.first(i);
        // Searches only the parts before this one, so a part never matches itself; the size limit
        // above keeps the repeated scans short.
        if (std::ranges::find(earlier, part.id, &GroundPartInstance::id) != earlier.end())
            return std::unexpected(GroundWeaponCheck::DuplicatePart);
        auto const slot = static_cast<unsigned>(part.definition);
        // Refusing a second part for a slot also keeps the OR below from blending two qualities.
        // Quality 2 in slot 3 sets mask bit 0x08 and tier bits 2 << 6 = 0x80.
        if (profile.slot_mask & (1u << slot))
            return std::unexpected(GroundWeaponCheck::DuplicateSlot);
        profile.slot_mask |= static_cast<uint16_t>(1u << slot);
        profile.tier_bits |= static_cast<uint16_t>(part.quality << (2 * slot));
    }
    if ((profile.slot_mask & REQUIRED_WEAPON_SLOTS) != REQUIRED_WEAPON_SLOTS)
        return std::unexpected(GroundWeaponCheck::MissingRequiredSlots);
    return profile;
}

std::expected<GroundWeaponProfile, GroundWeaponCheck> validate_ground_weapon_parts(const GroundWeaponAssembly& weapon)
{
    return validate_ground_weapon_assembly(weapon.parts);
}

GroundWeaponCheck validate_ground_weapon_name(std::string_view name)
{
    // The encoding is checked before the calls below that work on characters.
    if (name.size() > MAX_WEAPON_NAME_BYTES || !is_valid_utf8(name))
        return GroundWeaponCheck::InvalidName;
    // Trimming serves only to refuse blank names; the character count is of the untrimmed name, so
    // outer spaces use up the limit.
    if (trim_unicode_whitespace(name).empty() || count_utf8_characters(name) > MAX_WEAPON_NAME_CHARACTERS)
        return GroundWeaponCheck::InvalidName;
    if (contains_control_character(name))
        return GroundWeaponCheck::InvalidName;
    return GroundWeaponCheck::Valid;
}

GroundWeaponCheck validate_ground_weapon(const GroundWeaponAssembly& weapon)
{
    if (weapon.id.value == 0)
        return GroundWeaponCheck::InvalidId;
    if (GroundWeaponCheck const name = validate_ground_weapon_name(weapon.name); name != GroundWeaponCheck::Valid)
        return name;
    auto const parts = validate_ground_weapon_parts(weapon);
    return parts ? GroundWeaponCheck::Valid : parts.error();
}

} // namespace tervanix::net
