/*
 * Checks that ContentHash turns bytes into a digest, prints it as 64 digits and parses that text
 * back, and that refused text gives an exact message. It also covers the ordering and hashing that
 * standard containers rely on. Parsing returns a Result, so each test asserts success or failure
 * before it reads the value or the error. The tests share no state.
 */
#include "common/content_hash.h"

#include <gtest/gtest.h>

#include <map>
#include <unordered_set>

namespace tervanix {
namespace {

// Returns a view of the text's own storage, not a copy, so the text must outlive the span.
std::span<const uint8_t> bytes_of(std::string_view text)
{
    return { reinterpret_cast<const uint8_t*>(text.data()), text.size() };
}

TEST(ContentHash, HexRoundTrip)
{
    ContentHash const empty = ContentHash::of({});
    // A literal digest is needed here: the round trips below would still pass if of() computed a
    // different hash.
    EXPECT_EQ(empty.to_hex(), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");

    for (std::string_view content : { "", "abc", "stations/procedural/v1/ring/00ff00ff00ff00ff" }) {
        ContentHash const hash = ContentHash::of(bytes_of(content));
        std::string const hex = hash.to_hex();
        ASSERT_EQ(hex.size(), 64u);
        Result<ContentHash> parsed = ContentHash::from_hex(hex);
        ASSERT_TRUE(parsed) << parsed.error().one_line();
        EXPECT_EQ(*parsed, hash);
    }

    // Every digit value in both positions of a byte.
    std::string const digits = "0123456789abcdeffedcba98765432100123456789abcdeffedcba9876543210";
    // Two digits make one byte, high digit first: characters 14 and 15, "ef", become bytes[7], and
    // characters 16 and 17, "fe", become bytes[8].
    Result<ContentHash> parsed = ContentHash::from_hex(digits);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->bytes[0], 0x01);
    EXPECT_EQ(parsed->bytes[7], 0xef);
    EXPECT_EQ(parsed->bytes[8], 0xfe);
    EXPECT_EQ(parsed->to_hex(), digits);
}

TEST(ContentHash, RefusesAnythingButSixtyFourLowercaseDigits)
{
    std::string const valid(64, 'a');
    struct Case {
        std::string text;
        std::string message;
    };
    // After the three length cases the inputs keep 64 characters, so the digit check decides. The
    // last one is 10 + 1 + 53, joined from pieces because a plain literal would end at the zero
    // byte.
    std::vector<Case> const cases = {
        { "", "content hash must be 64 lowercase hexadecimal digits, found 0 characters" },
        { valid.substr(1), "content hash must be 64 lowercase hexadecimal digits, found 63 characters" },
        { valid + "a", "content hash must be 64 lowercase hexadecimal digits, found 65 characters" },
        { "A" + valid.substr(1), "content hash has 'A' at position 0: hexadecimal digits must be lowercase" },
        { valid.substr(1) + "F", "content hash has 'F' at position 63: hexadecimal digits must be lowercase" },
        { valid.substr(2) + "0g", "content hash has 'g' at position 63: expected a lowercase hexadecimal digit" },
        { " " + valid.substr(1), "content hash has ' ' at position 0: expected a lowercase hexadecimal digit" },
        { valid.substr(1) + "\xff", "content hash has byte 0xff at position 63: expected a lowercase hexadecimal digit" },
        { std::string(10, 'a') + '\0' + std::string(53, 'a'),
            "content hash has byte 0x00 at position 10: expected a lowercase hexadecimal digit" },
    };
    for (const Case& c : cases) {
        Result<ContentHash> parsed = ContentHash::from_hex(c.text);
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error().one_line(), c.message);
    }
}

TEST(ContentHash, OrdersAndHashesByDigest)
{
    ContentHash low;
    ContentHash high;
    high.bytes[0] = 1;
    ContentHash higher_tail;
    higher_tail.bytes[31] = 1;
    // Byte 0 weighs most in the order, so a 1 there outranks a 1 in byte 31.
    EXPECT_LT(low, higher_tail);
    EXPECT_LT(higher_tail, high);
    EXPECT_EQ(low, ContentHash {});

    // The lookups hash the content afresh, so they succeed only if equal digests also have equal
    // hash codes.
    std::unordered_set<ContentHash> set = { ContentHash::of(bytes_of("a")), ContentHash::of(bytes_of("b")) };
    EXPECT_EQ(set.count(ContentHash::of(bytes_of("a"))), 1u);
    EXPECT_EQ(set.count(ContentHash::of(bytes_of("c"))), 0u);
    std::map<ContentHash, int> ordered = { { high, 1 }, { low, 2 } };
    EXPECT_EQ(ordered.begin()->first, low);
}

} // namespace
} // namespace tervanix
