// The shooting stats of weapon profiles, and which profiles are complete
// enough to be equipped.

#include "character/ground_weapon_stats.h"

#include <gtest/gtest.h>

namespace tervanix::character {
namespace {

// Decodes weapon profiles, given as a slot mask and packed quality tiers, into shooting stats and
// a completeness verdict. The mask has one bit for each of eight slots; the tiers hold two bits
// for each slot, starting from the lowest.
TEST(GroundWeaponStats, FromProfiles)
{
    struct Case {
        const char* what;
        uint16_t mask;
        uint16_t tiers;
        GroundWeaponStats expected;
    };
    // Slot n has its quality at bits 2n and 2n + 1. The magazine is slot 7, so 0xC000 gives it
    // quality 3 and the capacity rises from 30 to 42; with mask 0x15 that slot is absent and the
    // same bits change nothing.
    std::vector<Case> const cases {
        { "the four required parts at quality 0", 0x95, 0x0000, { 7, 31.0, 11, 30 } },
        { "all eight slots at quality 3", 0xFF, 0xFFFF, { 4, 49.25, 21, 42 } },
        { "a magazine of quality 3", 0x95, 0xC000, { 7, 31.0, 11, 42 } },
        { "tier bits of an absent magazine are ignored", 0x15, 0xC000, { 7, 31.0, 11, 30 } },
        { "a stock of quality 1 shortens the interval once", 0x97, 0x0004, { 6, 31.5, 11, 30 } },
        { "a grip of quality 2", 0x95, 0x0020, { 6, 31.5, 11, 30 } },
        { "frame 2, barrel 3, muzzle 0", 0xD5, 0x0302, { 7, 35.5, 19, 30 } },
        { "sight and underbarrel at quality 1", 0xBD, 0x0440, { 7, 36.5, 11, 30 } },
        { "the empty profile", 0x00, 0x0000, { 7, 31.0, 11, 30 } },
    };
    for (Case const& c : cases) {
        GroundWeaponStats const stats = ground_weapon_stats({ c.mask, c.tiers });
        EXPECT_EQ(stats, c.expected) << c.what << ": got " << stats.fire_interval_ticks << " ticks, " << stats.range_m
                                     << " m, damage " << stats.damage << ", magazine " << stats.magazine_capacity;
    }
    // The division takes 30 ticks as one second: 30 / 4 = 7.5.
    EXPECT_DOUBLE_EQ(30.0 / double(ground_weapon_stats({ 0xFF, 0xFFFF }).fire_interval_ticks), 7.5)
        << "shots per second";
}

TEST(GroundWeaponStats, CompleteProfiles)
{
    // 0x95 sets bits 0, 2, 4 and 7, the four required slots.
    EXPECT_TRUE(weapon_profile_complete({ 0x95, 0 }));
    EXPECT_TRUE(weapon_profile_complete({ 0xFF, 0xFFFF }));
    EXPECT_FALSE(weapon_profile_complete({ 0x00, 0 }));
    EXPECT_FALSE(weapon_profile_complete({ 0x15, 0 })) << "no magazine";
    // All four required bits are set here, so bit 8 alone causes the refusal.
    EXPECT_FALSE(weapon_profile_complete({ 0x195, 0 })) << "a ninth slot";
}

} // namespace
} // namespace tervanix::character
