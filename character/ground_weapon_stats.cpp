/*
 * Turns a packed weapon profile into shooting stats: a mask gives one bit a slot for filled, and a
 * second word gives two bits a slot for quality. Both readings go through slot_filled, so they
 * agree on which slots count.
 */
#include "character/ground_weapon_stats.h"

#include "net/ground_weapon_rules.h"

namespace tervanix::character {

bool slot_filled(const net::GroundWeaponProfile& profile, GroundWeaponSlot slot)
{
    return (profile.slot_mask >> unsigned(slot)) & 1u;
}

uint8_t slot_quality(const net::GroundWeaponProfile& profile, GroundWeaponSlot slot)
{
    if (!slot_filled(profile, slot))
        return 0;
    // Barrel has index 4, so its quality is read from bits 8 and 9.
    return uint8_t((profile.tier_bits >> (2 * unsigned(slot))) & 3u);
}

GroundWeaponStats ground_weapon_stats(const net::GroundWeaponProfile& profile)
{
    using enum GroundWeaponSlot;
    auto q = [&](GroundWeaponSlot s) { return unsigned(slot_quality(profile, s)); };
    auto f = [&](GroundWeaponSlot s) { return slot_filled(profile, s) ? 1u : 0u; };
    GroundWeaponStats stats;
    // At most three ticks come off, so the unsigned subtraction stops at 7 - 3 = 4 and cannot
    // wrap.
    stats.fire_interval_ticks = 7u - f(Stock) - (q(Grip) >= 2 ? 1u : 0u) - (q(Stock) >= 2 ? 1u : 0u);
    stats.range_m = 31.0 + 2.0 * f(Underbarrel) + 2.0 * f(Sight) + 1.5 * q(Barrel) + q(Sight) + q(Muzzle)
        + 0.5 * (q(Stock) + q(Underbarrel)) + 0.25 * q(Grip);
    // Quality 3 in Frame and Barrel with a filled Muzzle gives 11 + 6 + 3 + 1 = 21.
    stats.damage = uint16_t(11u + 2u * q(Frame) + q(Barrel) + f(Muzzle));
    stats.magazine_capacity = uint16_t(30u + 4u * q(Magazine));
    return stats;
}

bool weapon_profile_complete(const net::GroundWeaponProfile& profile)
{
    return profile.slot_mask <= 0xFF
        && (profile.slot_mask & net::REQUIRED_WEAPON_SLOTS) == net::REQUIRED_WEAPON_SLOTS;
}

} // namespace tervanix::character
