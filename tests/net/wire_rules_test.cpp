// Readers, writers and text forms derived from record declarations.
#include "net/ids.h"
#include "net/wire_rules.h"
#include "tests/support/wire_sample.h"

#include <gtest/gtest.h>

namespace tervanix::net {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(WireRules, EveryElementKindRoundTrips)
{
    sample::AllKinds const value = sample::all_kinds();
    Bytes const bytes = encode_message(value);
    auto decoded = decode_message<sample::AllKinds>(bytes);
    ASSERT_TRUE(decoded) << decoded.error().display();
    // Compares the encoding and the text of both values instead of the values themselves, so a
    // field lost in reading shows up in either form.
    EXPECT_EQ(encode_message(*decoded), bytes);
    EXPECT_EQ(wire_text(*decoded), wire_text(value));
    EXPECT_EQ(wire_text(value),
        "AllKinds { flag: true, byte: 255, small: -3, u16: 65535, u32: 70000, u64: 1099511627776, "
        "u128: 1267650600228229401496703205376, i16: -300, i32: -126, i64: -1099511627776, "
        "i128: -1237940039285380274899124224, f32: 2.5, f64: -0.125, text: \"Kestrel \\\"7\\\"\", "
        "short_text: \"dock\", blob: [0, 251, 255], names: [\"a\", \"\", \"\xc3\xa9\"], few: [1, 300], "
        "bytes16: [1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255], f32x3: [1.0, -2.0, 0.5], "
        "pair: (7, \"seven\"), weights: {Red: 10, Blue: -5}, pilot: Some(PilotId(42)), "
        "move: Some(Move { target: NetId(9), point: [1.5, -2.0] }), boxed: Ping { sequence: 12 }, "
        "colour: Green, command: Move { target: NetId(3), point: [0.0, 100.0] }, queue: [Ping { sequence: 1 }, Leave] }");

    // Every proper prefix is cut short somewhere and fails; none decodes.
    for (size_t length = 0; length < bytes.size(); ++length) {
        // The error must be an early end as well, so a shortened message may not be mistaken for a
        // bad value. ASSERT stops the test before error() is asked of a result that holds a value.
        auto const prefix = decode_message<sample::AllKinds>(std::span(bytes).first(length));
        ASSERT_FALSE(prefix) << length;
        EXPECT_TRUE(prefix.error().text.starts_with("UnexpectedEnd")) << length << ": " << prefix.error().text;
    }
}

TEST(WireRules, VariantsAreTheIndexThenTheAlternative)
{
    struct Case {
        sample::Command command;
        Bytes bytes;
        std::string text;
    };
    // 300 is too large for a single byte: 251 announces a 16-bit number, low byte first, and 44 +
    // 1 * 256 = 300. The point of Move is two 8-byte doubles with no length ahead of them, where
    // 1.0 ends in 0xF0, 0x3F. Leave has no fields and is its index alone.
    std::vector<Case> const cases = {
        { sample::Ping { 300 }, { 0, 251, 44, 1 }, "Ping { sequence: 300 }" },
        { sample::Move { NetId { 9 }, { 1.0, 0.0 } }, { 1, 9, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0 },
            "Move { target: NetId(9), point: [1.0, 0.0] }" },
        { sample::Leave {}, { 2 }, "Leave" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode_message(c.command), c.bytes) << c.text;
        EXPECT_EQ(wire_text(c.command), c.text);
        EXPECT_EQ(decode_message<sample::Command>(c.bytes).value(), c.command) << c.text;
    }
    EXPECT_EQ(decode_message<sample::Command>(Bytes { 3 }).error().display(),
        "decode failed: OtherString(\"invalid value: integer `3`, expected variant index 0 <= i < 3\")");
    // Leave is complete after the 2, so the byte left over is an error and is not ignored.
    EXPECT_EQ(decode_message<sample::Command>(Bytes { 2, 0 }).error().display(), "decode failed: 1 trailing bytes");
}

TEST(WireRules, IdentifiersAreTheirInteger)
{
    EXPECT_EQ(encode_message(NetId { 9 }), (Bytes { 9 }));
    // 252 announces 32 bits and 253 announces 64. 70000 is 0x11170, written low byte first.
    EXPECT_EQ(encode_message(ZoneId { 70000 }), (Bytes { 252, 0x70, 0x11, 1, 0 }));
    EXPECT_EQ(encode_message(PilotId { uint64_t(1) << 32 }), (Bytes { 253, 0, 0, 0, 0, 1, 0, 0, 0 }));
    // The value is 1 and would fit, but the 64-bit marker alone is refused for a 32-bit id.
    EXPECT_EQ(decode_message<NetId>(Bytes { 253, 1, 0, 0, 0, 0, 0, 0, 0 }).error().text,
        "InvalidIntegerType { expected: U32, found: U64 }");
    EXPECT_EQ(decode_message<ShipId>(Bytes { 7 }).value(), ShipId { 7 });

    EXPECT_EQ(wire_text(NetId { 9 }), "NetId(9)");
    EXPECT_EQ(wire_text(StationId { 5 }), "StationId(5)");
    EXPECT_EQ(display_text(NetId { 9 }), "NetId#9");
    EXPECT_EQ(display_text(PilotId { 42 }), "PilotId#42");
    // The largest 64-bit value, which would print as -1 if it passed through a signed type.
    EXPECT_EQ(display_text(StationId { 18446744073709551615u }), "StationId#18446744073709551615");
}

// A record whose message family adds a check after reading, and a type whose
// family replaces the rules entirely.
struct RouteList {
    std::vector<uint32_t> rows;
};
TERVANIX_RECORD(RouteList, field("rows", &RouteList::rows));

// Runs on a list already read, so three readable rows are refused for their number alone.
WireStatus tervanix_wire_check(const RouteList& list)
{
    if (list.rows.size() > 2)
        return refusal("economy list exceeds 2 rows");
    return {};
}

// A flag kept as one bit of a byte on the wire.
struct Packed {
    bool high = false;
};

// With the reader and the text function below, this stands in for a record declaration: Packed has
// none.
void tervanix_wire_write(WireWriter& writer, const Packed& value)
{
    writer.write_u8(value.high ? 0x80 : 0);
}

WireStatus tervanix_wire_read(WireReader& reader, Packed& out)
{
    auto const byte = reader.read_u8();
    if (!byte)
        return std::unexpected(byte.error());
    // Only 0 and 0x80 are accepted, which leaves one encoding for each state of the flag. The
    // refusal comes before out is written.
    if ((*byte & 0x7F) != 0)
        return refusal("unused bits set");
    out.high = (*byte & 0x80) != 0;
    return {};
}

void tervanix_wire_text(std::string& out, const Packed& value)
{
    out += value.high ? "Packed(high)" : "Packed(low)";
}

TEST(WireRules, FamiliesAddTheirOwnRules)
{
    EXPECT_EQ(decode_message<RouteList>(Bytes { 2, 1, 2 }).value().rows, (std::vector<uint32_t> { 1, 2 }));
    EXPECT_EQ(decode_message<RouteList>(Bytes { 3, 1, 2, 3 }).error().text,
        "OtherString(\"economy list exceeds 2 rows\")");

    // The type's own functions are also used inside containers: the length 2, then one byte for
    // each flag. In the optional below, the leading 1 means that a value follows.
    EXPECT_EQ(encode_message(std::vector<Packed> { { true }, { false } }), (Bytes { 2, 0x80, 0 }));
    EXPECT_EQ(wire_text(decode_message<std::optional<Packed>>(Bytes { 1, 0x80 }).value()), "Some(Packed(high))");
    EXPECT_EQ(decode_message<Packed>(Bytes { 1 }).error().text, "OtherString(\"unused bits set\")");
}

TEST(WireRulesDeathTest, NullHeapPayloadIsABrokenInvariant)
{
    sample::AllKinds value;
    // A null box has no form on the wire, so encoding it ends the process instead of returning an
    // error. EXPECT_DEATH runs the call in a child process and looks for the text in its error
    // output.
    value.boxed.reset();
    EXPECT_DEATH(encode_message(value), "serializable protocol type");
}

} // namespace
} // namespace tervanix::net
