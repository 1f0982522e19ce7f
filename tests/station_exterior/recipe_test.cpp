// Procedural station ids: formatting, the strict parser and seed derivation.

#include "station_exterior/recipe.h"
#include "station_exterior/server_shared_values.h"

#include "common/blake3.h"

#include <gtest/gtest.h>

namespace tervanix::station_exterior {
namespace {

// Covers both directions between a recipe and its text id, the refusal of bad ids, and the hashing
// that turns numbers into a derived seed. Parsing has three outcomes that the tests keep apart: a
// recipe, success with nothing inside for an id of another sort, and an error with a fixed
// message. Expected strings are written out in full, so the id format and messages cannot drift
// unnoticed.
TEST(Recipe, FormatsAndParsesBack)
{
    for (Profile const profile : all_profiles) {
        // Zero and one need leading zeros to fill sixteen digits, and the largest value uses all
        // of them.
        for (uint64_t const seed : { 0ull, 1ull, 0xffff'ffff'ffff'ffffull }) {
            Recipe const recipe { seed, profile };
            auto const parsed = Recipe::parse_asset_id(recipe.asset_id());
            ASSERT_TRUE(parsed) << parsed.error().one_line();
            EXPECT_EQ(*parsed, recipe);
        }
    }
    EXPECT_EQ((Recipe { 0, Profile::Civilian }.asset_id()), "stations/procedural/v1/civilian/0000000000000000");
    EXPECT_EQ((Recipe { ~0ull, Profile::Player }.asset_id()), "stations/procedural/v1/player/ffffffffffffffff");
}

TEST(Recipe, OrdinaryIdsAreNotProcedural)
{
    // The second id merely begins with the same letters, so the parser has to compare the whole
    // path segment and not a bare prefix.
    for (auto const* id : { "stations/old_station", "stations/proceduralx/v1/civilian/0000000000000000", "structures/hub" }) {
        auto const parsed = Recipe::parse_asset_id(id);
        ASSERT_TRUE(parsed) << id;
        EXPECT_FALSE(parsed->has_value()) << id;
    }
}

TEST(Recipe, MalformedProceduralIds)
{
    struct Case {
        const char* id;
        const char* message;
    };
    // Each row breaks one rule, so the expected message shows which check answers. Capital digits
    // are refused, which leaves each seed a single spelling.
    for (Case const c : {
             Case { "stations/procedural", "malformed procedural station ID stations/procedural" },
             Case { "stations/procedural/", "malformed procedural station ID stations/procedural/" },
             Case { "stations/procedural/v2/civilian/0000000000000000", "unsupported procedural station version v2" },
             Case { "stations/procedural/v1/unknown/0000000000000000", "unknown procedural station profile unknown" },
             Case { "stations/procedural/v1/civilian/0", "procedural station seed must be sixteen lowercase hexadecimal digits" },
             Case { "stations/procedural/v1/civilian/FFFFFFFFFFFFFFFF",
                 "procedural station seed must be sixteen lowercase hexadecimal digits" },
             Case { "stations/procedural/v1/civilian/0000000000000000/extra",
                 "malformed procedural station ID stations/procedural/v1/civilian/0000000000000000/extra" },
         }) {
        auto const parsed = Recipe::parse_asset_id(c.id);
        ASSERT_FALSE(parsed) << c.id;
        EXPECT_EQ(parsed.error().one_line(), c.message);
    }
}

TEST(DeriveSeed, PositionalAndKeyDerived)
{
    uint64_t const base = derive_seed(1, 2, 3);
    EXPECT_EQ(derive_seed(1, 2, 3), base);
    // Two of these only swap arguments, so a derivation that added or XORed its inputs would fail.
    for (uint64_t const other : { derive_seed(1, 2, 4), derive_seed(1, 3, 2), derive_seed(2, 1, 3), derive_seed(0, 2, 3) })
        EXPECT_NE(other, base);
    // The first 8 bytes of the key derivation over the 24 little-endian bytes.
    std::array<uint8_t, 24> material {};
    // Each argument fills eight bytes, lowest first, so these small values need just the first
    // byte at offsets 0, 8 and 16.
    material[0] = 1;
    material[8] = 2;
    material[16] = 3;
    std::array<uint8_t, 8> out {};
    // The context string is part of the result: changing it alters the derived seeds, and with
    // them the accent a station gets.
    blake3_derive_key(identity_context, material, out);
    uint64_t expected = 0;
    for (size_t i = 0; i < 8; ++i)
        expected |= uint64_t { out[i] } << (8 * i);
    EXPECT_EQ(base, expected);
}

} // namespace
} // namespace tervanix::station_exterior
