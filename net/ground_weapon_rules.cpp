#include "net/ground_weapon_rules.h"

namespace tervanix::net {

// The two tier bits of every slot whose mask bit is set.
static uint16_t tier_bits_of_slots(uint16_t slot_mask)
{
    uint16_t bits = 0;
    for (uint16_t slot = 0; slot < GROUND_WEAPON_SLOT_COUNT; ++slot) {
        if (slot_mask & (1u << slot))
            bits |= static_cast<uint16_t>(3u << (2 * slot));
    }
    return bits;
}

GroundWeaponCheck validate_ground_weapon_profile(uint16_t slot_mask, uint16_t tier_bits)
{
    if (slot_mask > 0xFF)
        return GroundWeaponCheck::InvalidProfile;
    if (slot_mask != 0 && (slot_mask & REQUIRED_WEAPON_SLOTS) != REQUIRED_WEAPON_SLOTS)
        return GroundWeaponCheck::InvalidProfile;
    if (tier_bits & ~tier_bits_of_slots(slot_mask))
        return GroundWeaponCheck::InvalidProfile;
    return GroundWeaponCheck::Valid;
}

} // namespace tervanix::net
