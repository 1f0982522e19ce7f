// The wire encoding's element readers and writers, byte for byte.
#include "net/codec.h"
#include "net/wire_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace tervanix::net {
namespace {

using Bytes = std::vector<uint8_t>;

// What one read gave: the value's text form or "error: " and the error's, and
// the bytes left unread.
struct Outcome {
    // Failures start with "error", and check_reads tells success from failure by that prefix. A
    // decoded string cannot be taken for a failure, since its text form opens with a quote.
    std::string text;
    // Compared for successful reads only; where a failed read stops is not part of what these
    // tests pin down.
    size_t left = 0;
    // Kept apart from the text so that check_reads can skip the padded read without parsing the
    // message.
    bool unexpected_end = false;
};

// The type argument alone picks the reader, so read_one<T> can stand in a case table as a plain
// function. The reader looks at the caller's bytes, which must stay alive during the call.
template<typename T>
Outcome read_one(std::span<const uint8_t> bytes)
{
    WireReader reader(bytes);
    auto value = read_wire<T>(reader);
    if (!value)
        return { "error: " + wire_error_text(value.error()), reader.remaining(),
            std::holds_alternative<wire_error::UnexpectedEnd>(value.error()) };
    return { wire_text(*value), reader.remaining(), false };
}

// Reads through one of WireReader's own operations.
template<auto Read>
Outcome read_with(std::span<const uint8_t> bytes)
{
    WireReader reader(bytes);
    // Read is a pointer to a member function given as a template argument. That makes each
    // operation a separate free function, which fits the same std::function slot as read_one.
    auto value = (reader.*Read)();
    if (!value)
        return { "error: " + wire_error_text(value.error()), reader.remaining(),
            std::holds_alternative<wire_error::UnexpectedEnd>(value.error()) };
    return { wire_text(*value), reader.remaining(), false };
}

// One row of a read table, run by check_reads.
struct ReadCase {
    const char* what;
    std::function<Outcome(std::span<const uint8_t>)> read;
    Bytes bytes;
    std::string expected;
    // Defaults to zero, so a successful row that leaves it out also asserts that the whole input
    // was consumed.
    size_t left = 0;
};

// Builds a marker or length followed by a run of one byte. For example, repeated(255, 8, { 253 })
// gives nine bytes: 253, then eight times 255.
Bytes repeated(uint8_t byte, size_t count, Bytes prefix = {})
{
    // The prefix was taken by value, so it doubles as the result and the caller's bytes stay
    // unchanged.
    prefix.insert(prefix.end(), count, byte);
    return prefix;
}

// Every case is read twice: as given (near the end of the input, where the
// integer readers test bounds byte by byte) and with padding after it (where
// they take the single-check path). Both must agree, except on how much input
// is missing, which padding changes.
void check_reads(const std::vector<ReadCase>& cases)
{
    for (const ReadCase& c : cases) {
        // Names the row in any failure below, including one from the padded read.
        SCOPED_TRACE(c.what);
        Outcome const plain = c.read(c.bytes);
        EXPECT_EQ(plain.text, c.expected);
        if (!plain.text.starts_with("error")) {
            EXPECT_EQ(plain.left, c.left);
        }
        // Padding would supply the missing bytes and turn the failure into a value: { 251, 5 } as
        // a u16 lacks one byte, but with a zero after it reads as 5.
        if (plain.unexpected_end)
            continue;
        Bytes padded = c.bytes;
        // Twenty bytes is more than the longest integer form, a marker and sixteen bytes, so an
        // integer read has its full width available whatever marker it meets.
        padded.insert(padded.end(), 20, 0);
        Outcome const with_padding = c.read(padded);
        EXPECT_EQ(with_padding.text, plain.text) << "with padding";
        if (plain.text.starts_with("error"))
            continue;
        // The padding must be left untouched: a reader that took even one byte too many would show
        // here, though its value might still look right.
        EXPECT_EQ(with_padding.left, plain.left + 20) << "with padding";
    }
}

// The first name is the type asked for and the second the width the marker stands for: 252 read as
// a u16 gives expected U16, found U32.
std::string invalid_integer(const char* expected, const char* found)
{
    return std::string("error: InvalidIntegerType { expected: ") + expected + ", found: " + found + " }";
}

// The number counts the bytes missing from the step that failed, which need not be all that the
// whole value lacks.
std::string unexpected_end(uint64_t additional)
{
    return "error: UnexpectedEnd { additional: " + std::to_string(additional) + " }";
}

// Values up to 250 take one byte. Above that a marker comes first, 251, 252, 253 or 254, followed
// by 2, 4, 8 or 16 bytes with the lowest byte first. Single-byte types skip this scheme and are
// written raw.
TEST(WireEncoding, IntegersAreWrittenInTheirShortestForm)
{
    struct Case {
        const char* what;
        Bytes encoded;
        Bytes expected;
    };
    // The smallest value that needs the sixteen-byte form. The one is widened before the shift,
    // because shifting a 64-bit value by 64 is undefined.
    u128 const two_to_64 = u128(1) << 64;
    // Signed values are zigzag-mapped first: n becomes 2n when n is zero or more, and -2n - 1 when
    // negative. So 125 becomes 250 and -125 becomes 249, one byte each, while -126 becomes 251 and
    // needs a marker. The i64 maximum becomes 2^64 - 2, hence 254 as its lowest byte. The i128
    // minimum is built as -(2^126) * 2 because 2^127 does not fit in an i128.
    std::vector<Case> const cases = {
        { "u64 0", encode_message(uint64_t(0)), { 0 } },
        { "u64 250", encode_message(uint64_t(250)), { 250 } },
        { "u64 251", encode_message(uint64_t(251)), { 251, 251, 0 } },
        { "u64 65535", encode_message(uint64_t(65535)), { 251, 255, 255 } },
        { "u64 65536", encode_message(uint64_t(65536)), { 252, 0, 0, 1, 0 } },
        { "u32 max", encode_message(uint32_t(0xFFFF'FFFF)), { 252, 255, 255, 255, 255 } },
        { "u64 2^32", encode_message(uint64_t(1) << 32), { 253, 0, 0, 0, 0, 1, 0, 0, 0 } },
        { "u64 max", encode_message(~uint64_t(0)), repeated(255, 8, { 253 }) },
        { "u16 251", encode_message(uint16_t(251)), { 251, 251, 0 } },
        { "u128 2^64", encode_message(two_to_64), { 254, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0 } },
        { "u128 max", encode_message(~u128(0)), repeated(255, 16, { 254 }) },
        { "u128 small", encode_message(u128(7)), { 7 } },
        { "i32 0", encode_message(int32_t(0)), { 0 } },
        { "i32 -1", encode_message(int32_t(-1)), { 1 } },
        { "i32 1", encode_message(int32_t(1)), { 2 } },
        { "i32 125", encode_message(int32_t(125)), { 250 } },
        { "i32 -125", encode_message(int32_t(-125)), { 249 } },
        { "i32 -126", encode_message(int32_t(-126)), { 251, 251, 0 } },
        { "i16 min", encode_message(std::numeric_limits<int16_t>::min()), { 251, 255, 255 } },
        { "i16 max", encode_message(std::numeric_limits<int16_t>::max()), { 251, 254, 255 } },
        { "i32 min", encode_message(std::numeric_limits<int32_t>::min()), { 252, 255, 255, 255, 255 } },
        { "i64 min", encode_message(std::numeric_limits<int64_t>::min()), repeated(255, 8, { 253 }) },
        { "i64 max", encode_message(std::numeric_limits<int64_t>::max()), repeated(255, 7, { 253, 254 }) },
        { "i128 -1", encode_message(i128(-1)), { 1 } },
        { "i128 min", encode_message(-(i128(1) << 126) * 2), repeated(255, 16, { 254 }) },
        { "u8 255 is raw", encode_message(uint8_t(255)), { 255 } },
        { "i8 -1 is raw", encode_message(int8_t(-1)), { 255 } },
        { "bool", encode_message(true), { 1 } },
        { "f32 1.0", encode_message(1.0f), { 0, 0, 0x80, 0x3F } },
        { "f64 2.5", encode_message(2.5), { 0, 0, 0, 0, 0, 0, 4, 0x40 } },
        { "text", encode_message(std::string("hé")), { 3, 'h', 0xC3, 0xA9 } },
        { "empty text", encode_message(std::string()), { 0 } },
    };
    // The loop sets no trace, so the row's name is attached to the assertion itself.
    for (const Case& c : cases)
        EXPECT_EQ(c.encoded, c.expected) << c.what;
}

// Calls the single write operations back to back on one writer, so the result also shows that none
// of them adds separators or padding.
TEST(WireEncoding, WriterPrimitives)
{
    WireWriter writer;
    // 300 is 1 * 256 + 44, which gives the bytes 251, 44, 1.
    writer.write_len(300);
    writer.write_option_tag(false);
    writer.write_option_tag(true);
    writer.write_variant(27);
    writer.write_str("ab");
    // Zigzag turns -2 into 3, which fits in one byte.
    writer.write_zigzag(int64_t(-2));
    // Negative zero has just its sign bit set, which lands in the last of the eight bytes as 0x80.
    // A writer that compared with zero instead of copying the bits would lose it.
    writer.write_f64(-0.0);
    EXPECT_EQ(std::move(writer).take(), (Bytes { 251, 44, 1, 0, 1, 27, 2, 'a', 'b', 3, 0, 0, 0, 0, 0, 0, 0, 0x80 }));
}

// The buffer grows over what earlier messages left in the thread's spare
// buffer: each message comes out whole and alone, whatever its size, and a
// writer alive beside another (or inside its work) keeps its own bytes.
TEST(WireEncoding, WritersReuseSpareBuffersCleanly)
{
    // The sizes go up and down on purpose: 5 comes right after 100,000, so a short message follows
    // one that left a far larger buffer behind.
    for (size_t size : { size_t(0), size_t(3), size_t(64), size_t(65), size_t(100'000), size_t(5), size_t(70'000) }) {
        // The fill byte differs for each size in the list, for example 102 for 100,000 and 5 for
        // 5, so bytes left over from an earlier message would not pass for this one's.
        Bytes const message(size, static_cast<uint8_t>(size % 251));
        WireWriter plain;
        // write_bytes adds no length of its own, so the count goes first by hand to match how
        // encode_message writes a byte list.
        plain.write_len(size);
        plain.write_bytes(message);
        // Encoded while plain is still alive and holds its own unfinished bytes, so two writers
        // are in use at once on this thread.
        Bytes const encoded = encode_message(message);
        ASSERT_EQ(encoded, std::move(plain).take()) << size;
        // The finished message must carry no spare capacity, even when the buffer it was built in
        // was much larger.
        EXPECT_EQ(encoded.capacity(), encoded.size()) << size;
    }
    WireWriter outer;
    outer.write_str("outer");
    {
        // This writer goes out of scope without take, so its 300 bytes are dropped while outer is
        // half written.
        WireWriter inner;
        inner.write_bytes(Bytes(300, 7));
        EXPECT_EQ(inner.size(), 300u);
    }
    // Must land directly after "outer", with nothing from the inner writer in between.
    outer.write_u8(9);
    EXPECT_EQ(std::move(outer).take(), (Bytes { 5, 'o', 'u', 't', 'e', 'r', 9 }));
    WireWriter moved_from;
    moved_from.write_u8(1);
    // The byte already written has to move along with the writer, and later writes must continue
    // after it.
    WireWriter moved = std::move(moved_from);
    moved.write_u8(2);
    EXPECT_EQ(std::move(moved).take(), (Bytes { 1, 2 }));
}

// A writer into given memory fills it exactly; a counter only counts.
TEST(WireEncoding, BorrowedAndCountingWriters)
{
    WireWriter counter = WireWriter::size_counter();
    counter.write_str("abc");
    counter.write_f64(1.5);
    counter.write_bytes(Bytes(1000, 1));
    // The text counts 4 bytes, one for its length and three letters; the f64 counts 8; the raw
    // bytes count 1000, with no length in front.
    EXPECT_EQ(counter.size(), 4u + 8u + 1000u);
    // Nothing is stored while counting, so the size is known but there are no bytes to look at.
    EXPECT_TRUE(counter.bytes().empty());

    // Sized for exactly what follows, 4 bytes of text and 3 of varint. The 0xEE filler does not
    // occur in the expected bytes, so a position left unwritten would show.
    Bytes out(7, 0xEE);
    // The writer works on out directly, so the result is checked there and take is not called. The
    // memory has to outlive the writer.
    WireWriter writer = WireWriter::into(out);
    writer.write_str("abc");
    writer.write_varint(uint32_t(300));
    EXPECT_EQ(writer.size(), 7u);
    EXPECT_EQ(out, (Bytes { 3, 'a', 'b', 'c', 251, 44, 1 }));
}

// A marker wider than the type is refused by the marker alone, even when its value would fit or
// its bytes are missing. A form wider than needed is accepted as long as the type can hold that
// width: { 251, 7, 0 } is 7.
TEST(WireEncoding, UnsignedVarints)
{
    check_reads({
        { "one byte", read_one<uint16_t>, { 250 }, "250" },
        { "u16 two-byte form", read_one<uint16_t>, { 251, 255, 255 }, "65535" },
        { "u16 refuses the 4-byte marker whatever follows", read_one<uint16_t>, { 252, 1, 0, 0, 0 },
            invalid_integer("U16", "U32") },
        { "u16 refuses the marker alone", read_one<uint16_t>, { 252 }, invalid_integer("U16", "U32") },
        { "u16 refuses 253", read_one<uint16_t>, { 253 }, invalid_integer("U16", "U64") },
        { "u16 refuses 254", read_one<uint16_t>, { 254 }, invalid_integer("U16", "U128") },
        { "u16 refuses 255", read_one<uint16_t>, { 255 }, invalid_integer("U16", "Reserved") },
        { "u32 four-byte form", read_one<uint32_t>, { 252, 0x70, 0x11, 1, 0 }, "70000" },
        { "u32 refuses 253 even for a small value", read_one<uint32_t>, repeated(0, 7, { 253, 5 }),
            invalid_integer("U32", "U64") },
        { "u32 refuses 255", read_one<uint32_t>, { 255 }, invalid_integer("U32", "Reserved") },
        { "u64 eight-byte form", read_one<uint64_t>, { 253, 0, 0, 0, 0, 1, 0, 0, 0 }, "4294967296" },
        { "u64 refuses 254 with 20 bytes after", read_one<uint64_t>, repeated(0, 20, { 254 }),
            invalid_integer("U64", "U128") },
        { "u64 refuses 254 with 3 bytes after", read_one<uint64_t>, { 254, 0, 0, 0 },
            invalid_integer("U64", "U128") },
        { "u64 refuses 255", read_one<uint64_t>, { 255 }, invalid_integer("U64", "Reserved") },
        { "u128 sixteen-byte form", read_one<u128>, repeated(255, 16, { 254 }),
            "340282366920938463463374607431768211455" },
        { "u128 refuses 255", read_one<u128>, { 255 }, invalid_integer("U128", "Reserved") },
        { "non-minimal u16", read_one<uint16_t>, { 251, 7, 0 }, "7" },
        { "non-minimal u32", read_one<uint32_t>, { 251, 7, 0 }, "7" },
        { "non-minimal u64", read_one<uint64_t>, { 251, 7, 0 }, "7" },
        { "non-minimal u128", read_one<u128>, { 251, 7, 0 }, "7" },
        { "non-minimal u64, 4-byte form", read_one<uint64_t>, { 252, 7, 0, 0, 0 }, "7" },
        { "only what the value takes is consumed", read_one<uint64_t>, { 5, 6 }, "5", 1 },
    });
}

// An empty input lacks one byte, the first. After a marker the number is the form's width less the
// bytes present: 252 with two bytes lacks 4 - 2 = 2. The width check comes before the length
// check, so { 253, 1 } as a u32 is an invalid type and not a short input.
TEST(WireEncoding, VarintsCutShort)
{
    check_reads({
        { "empty u16", read_one<uint16_t>, {}, unexpected_end(1) },
        { "empty u32", read_one<uint32_t>, {}, unexpected_end(1) },
        { "empty u64", read_one<uint64_t>, {}, unexpected_end(1) },
        { "empty u128", read_one<u128>, {}, unexpected_end(1) },
        { "251 and one byte", read_one<uint16_t>, { 251, 5 }, unexpected_end(1) },
        { "251 and one byte, u64", read_one<uint64_t>, { 251, 5 }, unexpected_end(1) },
        { "252 and two bytes", read_one<uint32_t>, { 252, 1, 2 }, unexpected_end(2) },
        { "253 alone", read_one<uint64_t>, { 253 }, unexpected_end(8) },
        { "253 and seven bytes", read_one<uint64_t>, repeated(1, 7, { 253 }), unexpected_end(1) },
        { "254 alone", read_one<u128>, { 254 }, unexpected_end(16) },
        { "254 and fifteen bytes", read_one<u128>, repeated(1, 15, { 254 }), unexpected_end(1) },
        { "a too-wide marker wins over a short input", read_one<uint32_t>, { 253, 1 },
            invalid_integer("U32", "U64") },
    });
}

// An even wire value n stands for n / 2 and an odd one for -(n + 1) / 2, so 250 is 125 and 249 is
// -125. Errors name the signed types, I32 where the unsigned reader says U32, but 255 remains
// Reserved.
TEST(WireEncoding, ZigzagIntegers)
{
    check_reads({
        { "i32 -1", read_one<int32_t>, { 1 }, "-1" },
        { "i32 1", read_one<int32_t>, { 2 }, "1" },
        { "i32 -125", read_one<int32_t>, { 249 }, "-125" },
        { "i32 -126", read_one<int32_t>, { 251, 251, 0 }, "-126" },
        { "i64 3 is -2", read_one<int64_t>, { 3 }, "-2" },
        { "i64 250 is 125", read_one<int64_t>, { 250 }, "125" },
        { "i64 min", read_one<int64_t>, repeated(255, 8, { 253 }), "-9223372036854775808" },
        { "i64 max", read_one<int64_t>, repeated(255, 7, { 253, 254 }), "9223372036854775807" },
        { "i16 min", read_one<int16_t>, { 251, 255, 255 }, "-32768" },
        { "i128 min", read_one<i128>, repeated(255, 16, { 254 }), "-170141183460469231731687303715884105728" },
        { "i16 names signed widths", read_one<int16_t>, { 252, 1, 0, 0, 0 }, invalid_integer("I16", "I32") },
        { "i32 keeps Reserved", read_one<int32_t>, { 255 }, invalid_integer("I32", "Reserved") },
        { "i64 refuses 254", read_one<int64_t>, { 254 }, invalid_integer("I64", "I128") },
        { "i128 refuses 255", read_one<i128>, { 255 }, invalid_integer("I128", "Reserved") },
        { "i32 cut short", read_one<int32_t>, { 252, 0 }, unexpected_end(3) },
        { "empty i16", read_one<int16_t>, {}, unexpected_end(1) },
    });
}

// Lengths and counts share the same wire form and differ in the type their errors name, U64
// against Usize. A count is returned as read, without comparing it with the bytes that remain:
// eight bytes of 255 give 2^64 - 1 from an input that is then empty.
TEST(WireEncoding, LengthsCountsTagsAndVariantIndexes)
{
    check_reads({
        { "length names U64", read_with<&WireReader::read_len>, { 254 }, invalid_integer("U64", "U128") },
        { "count names Usize", read_with<&WireReader::read_count>, { 254 }, invalid_integer("Usize", "U128") },
        { "count refuses 255", read_with<&WireReader::read_count>, { 255 }, invalid_integer("Usize", "Reserved") },
        { "count takes 8 bytes", read_with<&WireReader::read_count>, repeated(255, 8, { 253 }),
            "18446744073709551615" },
        { "empty length", read_with<&WireReader::read_len>, {}, unexpected_end(1) },
        { "variant index names U32", read_with<&WireReader::read_variant>, { 253 }, invalid_integer("U32", "U64") },
        { "option tag 0", read_with<&WireReader::read_option_tag>, { 0 }, "false" },
        { "option tag 1", read_with<&WireReader::read_option_tag>, { 1 }, "true" },
        { "option tag 2", read_with<&WireReader::read_option_tag>, { 2 },
            "error: UnexpectedVariant { type_name: \"Option<T>\", allowed: Range { min: 0, max: 1 }, found: 2 }" },
        { "empty option tag", read_with<&WireReader::read_option_tag>, {}, unexpected_end(1) },
    });
}

// Fixed-size values carry no marker and arrays no count. Arrays and tuples fail at the element
// that falls short: six bytes for three floats fill one float and half of the second, so 2 bytes
// are missing, not 6. The two doubles take 16 of 22 bytes and leave 6.
TEST(WireEncoding, FixedSizeValues)
{
    check_reads({
        { "u8 255", read_one<uint8_t>, { 255 }, "255" },
        { "u8 251 is no marker", read_one<uint8_t>, { 251 }, "251" },
        { "i8 255", read_one<int8_t>, { 255 }, "-1" },
        { "empty u8", read_one<uint8_t>, {}, unexpected_end(1) },
        { "bool 0", read_one<bool>, { 0 }, "false" },
        { "bool 1", read_one<bool>, { 1 }, "true" },
        { "bool 2", read_one<bool>, { 2 }, "error: InvalidBooleanValue(2)" },
        { "empty bool", read_one<bool>, {}, unexpected_end(1) },
        { "f32", read_one<float>, { 0, 0, 0x20, 0x40 }, "2.5" },
        { "f32 with 3 bytes", read_one<float>, { 0, 0, 0x20 }, unexpected_end(1) },
        { "empty f32", read_one<float>, {}, unexpected_end(4) },
        { "f64", read_one<double>, { 0, 0, 0, 0, 0, 0, 0xF0, 0x3F }, "1.0" },
        { "f64 with 5 bytes", read_one<double>, { 0, 0, 0, 0, 0 }, unexpected_end(3) },
        { "f64 NaN bits kept", read_one<double>, { 1, 0, 0, 0, 0, 0, 0xF8, 0x7F }, "NaN" },
        { "32-byte hash cut short", read_one<std::array<uint8_t, 32>>, Bytes(31, 0), unexpected_end(1) },
        { "three floats with 6 bytes", read_one<std::array<float, 3>>, Bytes(6, 0), unexpected_end(2) },
        { "two doubles", read_one<std::array<double, 2>>, repeated(0, 14, { 0, 0, 0, 0, 0, 0, 0xF0, 0xBF }),
            "[-1.0, 0.0]", 6 },
        { "pair", read_one<std::pair<uint16_t, bool>>, { 251, 0, 1, 1 }, "(256, true)" },
        { "tuple cut short", read_one<std::tuple<uint8_t, uint8_t, uint8_t>>, { 1, 2 }, unexpected_end(1) },
    });
}

TEST(WireEncoding, Texts)
{
    // The length says 18 but just 17 letters follow; the bad byte pushed below completes it. It
    // sits at offset 17, which is the valid_up_to the case expects.
    Bytes const long_ascii_then_bad = repeated('a', 17, { 18 });
    Bytes bad_after_ascii = long_ascii_then_bad;
    bad_after_ascii.push_back(0xFF);
    // valid_up_to counts the good bytes before the fault. error_len is None when the text stops
    // inside a sequence that more bytes could still complete, and Some(n) when n bytes can never
    // become a character: E2 82 ends early, while E2 82 41 gives Some(2).
    auto utf8 = [](const char* valid_up_to, const char* error_len) {
        return std::string("error: Utf8 { inner: Utf8Error { valid_up_to: ") + valid_up_to
            + ", error_len: " + error_len + " } }";
    };
    // The byte count is checked before the contents: length 10 with 4 bytes present lacks 6. A
    // text is judged within its own length, so 'h', 0xC3 still ends early when padding follows it,
    // and a 0xFF after the text's end does no harm.
    check_reads({
        { "text", read_one<std::string>, { 2, 'h', 'i' }, "\"hi\"" },
        { "empty text", read_one<std::string>, { 0 }, "\"\"" },
        { "quotes and backslashes are escaped", read_one<std::string>, { 4, '"', '\\', '\n', 'x' },
            "\"\\\"\\\\\\nx\"" },
        { "four-byte character", read_one<std::string>, { 4, 0xF0, 0x9F, 0x98, 0x80 }, "\"\xF0\x9F\x98\x80\"" },
        { "length 10 with 4 bytes", read_one<std::string>, { 10, 'a', 'b', 'c', 'd' }, unexpected_end(6) },
        { "huge length", read_one<std::string>, repeated(255, 8, { 253 }), unexpected_end(18446744073709551615u) },
        { "empty input", read_one<std::string>, {}, unexpected_end(1) },
        { "length marker too wide", read_one<std::string>, { 254 }, invalid_integer("U64", "U128") },
        { "C3 28", read_one<std::string>, { 2, 0xC3, 0x28 }, utf8("0", "Some(1)") },
        { "C3 28 41", read_one<std::string>, { 3, 0xC3, 0x28, 0x41 }, utf8("0", "Some(1)") },
        { "ends inside a sequence", read_one<std::string>, { 2, 'h', 0xC3 }, utf8("1", "None") },
        { "lone continuation", read_one<std::string>, { 1, 0x80 }, utf8("0", "Some(1)") },
        { "overlong form", read_one<std::string>, { 2, 0xC0, 0x80 }, utf8("0", "Some(1)") },
        { "surrogate", read_one<std::string>, { 3, 0xED, 0xA0, 0x80 }, utf8("0", "Some(1)") },
        { "three-byte cut at 2", read_one<std::string>, { 2, 0xE2, 0x82 }, utf8("0", "None") },
        { "three-byte bad third", read_one<std::string>, { 3, 0xE2, 0x82, 0x41 }, utf8("0", "Some(2)") },
        { "four-byte bad fourth", read_one<std::string>, { 4, 0xF0, 0x9F, 0x98, 0x41 }, utf8("0", "Some(3)") },
        { "above U+10FFFF", read_one<std::string>, { 4, 0xF4, 0x90, 0x80, 0x80 }, utf8("0", "Some(1)") },
        { "F5 lead", read_one<std::string>, { 1, 0xF5 }, utf8("0", "Some(1)") },
        { "after a long ASCII run", read_one<std::string>, bad_after_ascii, utf8("17", "Some(1)") },
        { "the string ends at its length", read_one<std::string>, { 1, 'a', 0xFF }, "\"a\"", 1 },
    });
}

// Enums, optionals and lists of the element readers.
TERVANIX_ENUM(Outcome5, uint8_t, Applied, AlreadyApplied, Refused, Conflict, Unavailable);

// A record is its fields one after another, with no names, count or length on the wire: { 42, 4, 7
// } is id 42, outcome index 4 and quality 7. The three fields cover a varint, an enum and a raw
// byte.
struct Part {
    uint64_t id = 0;
    Outcome5 outcome = Outcome5::Applied;
    uint8_t quality = 0;
    // Lets the round-trip tests compare whole records.
    bool operator==(const Part&) const = default;
};
// The names given here appear in the record's text form, so changing one changes the expected
// strings below.
TERVANIX_RECORD(Part, field("id", &Part::id), field("outcome", &Part::outcome), field("quality", &Part::quality));

// An enum is read as a u32 varint and then checked against its five variants, 0 to 4. Index 300
// therefore passes the integer step and fails the range check, while a 253 marker is refused at
// the integer step although its value is zero. An optional's tag is checked before its value is
// read.
TEST(WireEncoding, EnumsAndOptionals)
{
    check_reads({
        { "last variant", read_one<Outcome5>, { 4 }, "Unavailable" },
        { "variant count", read_one<Outcome5>, { 5 },
            "error: OtherString(\"invalid value: integer `5`, expected variant index 0 <= i < 5\")" },
        { "variant index 300", read_one<Outcome5>, { 251, 44, 1 },
            "error: OtherString(\"invalid value: integer `300`, expected variant index 0 <= i < 5\")" },
        { "variant index wider than u32", read_one<Outcome5>, repeated(0, 8, { 253 }), invalid_integer("U32", "U64") },
        { "record with an enum, then a byte", read_one<Part>, { 42, 4, 7 },
            "Part { id: 42, outcome: Unavailable, quality: 7 }" },
        { "record cut short", read_one<Part>, { 42, 4 }, unexpected_end(1) },
        { "absent", read_one<std::optional<uint32_t>>, { 0 }, "None" },
        { "present", read_one<std::optional<uint32_t>>, { 1, 7 }, "Some(7)" },
        { "tag 2", read_one<std::optional<uint32_t>>, { 2, 7 },
            "error: UnexpectedVariant { type_name: \"Option<T>\", allowed: Range { min: 0, max: 1 }, found: 2 }" },
        { "present but cut short", read_one<std::optional<std::string>>, { 1 }, unexpected_end(1) },
        { "empty optional", read_one<std::optional<Part>>, {}, unexpected_end(1) },
        { "optional record", read_one<std::optional<Part>>, { 1, 1, 0, 0 },
            "Some(Part { id: 1, outcome: Applied, quality: 0 })" },
    });
}

// In the map case { 2, 2, 1, 0, 4 } the first byte counts two entries: key 2 with zigzag 1, so
// Refused: -1, then key 0 with zigzag 4, so Applied: 2. The text lists them in key order, not wire
// order. A byte list of 10 with 4 present reports 1 missing byte, the next item, where a text of
// that length would report 6.
TEST(WireEncoding, ListsAndMaps)
{
    check_reads({
        { "list", read_one<std::vector<uint16_t>>, { 2, 251, 0, 1, 9 }, "[256, 9]" },
        { "empty list", read_one<std::vector<uint16_t>>, { 0 }, "[]" },
        { "item fails", read_one<std::vector<uint16_t>>, { 2, 1, 252 }, invalid_integer("U16", "U32") },
        { "fewer items than counted", read_one<std::vector<uint16_t>>, { 3, 1, 2 }, unexpected_end(1) },
        { "byte list", read_one<std::vector<uint8_t>>, { 3, 251, 255, 0 }, "[251, 255, 0]" },
        { "byte list cut short", read_one<std::vector<uint8_t>>, { 10, 1, 2, 3, 4 }, unexpected_end(1) },
        { "count names Usize", read_one<std::vector<uint8_t>>, { 255 }, invalid_integer("Usize", "Reserved") },
        { "list of texts", read_one<std::vector<std::string>>, { 2, 1, 'a', 0 }, "[\"a\", \"\"]" },
        { "map", read_one<std::map<Outcome5, int32_t>>, { 2, 2, 1, 0, 4 }, "{Applied: 2, Refused: -1}" },
        { "repeated key keeps the later value", read_one<std::map<uint8_t, uint8_t>>, { 3, 1, 10, 2, 20, 1, 30 },
            "{1: 30, 2: 20}" },
        { "map key refused", read_one<std::map<Outcome5, int32_t>>, { 1, 7, 0 },
            "error: OtherString(\"invalid value: integer `7`, expected variant index 0 <= i < 5\")" },
        { "map cut short", read_one<std::map<uint8_t, uint8_t>>, { 2, 1, 10, 2 }, unexpected_end(1) },
    });
}

// A bounded text is read and checked as UTF-8 before its size is compared with the bound. A
// bounded list goes item by item and reports its bound once an item beyond it has been read.
TEST(WireEncoding, BoundedTextsAndLists)
{
    // 160 and 161 are below 251, so each length is a single byte.
    Bytes const text_160 = repeated('x', 160, { 160 });
    Bytes const text_161 = repeated('x', 161, { 161 });
    Bytes text_161_bad = text_161;
    // The bad byte is the 161st, at offset 160, just past the bound. An error that names offset
    // 160 proves that the whole text was checked before its length was refused.
    text_161_bad.back() = 0xFF;

    Bytes list_64 = repeated(7, 64, { 64 });
    // Counts 100 items but holds 65, enough to reach the first item over the bound and no more.
    // Reading on would give a missing byte instead of the length error.
    Bytes list_100_with_65 = repeated(7, 65, { 100 });
    Bytes list_65_with_10 = repeated(7, 10, { 65 });
    Bytes list_100_with_64 = repeated(7, 64, { 100 });
    // 64 good items, then 255 as the 65th, which no integer type accepts.
    Bytes list_65_bad_65th = repeated(7, 64, { 65 });
    list_65_bad_65th.push_back(255);

    // A FixedVec prints like a vector, so the expected text is taken from one with the same items.
    std::string const list_64_text = wire_text(std::vector<uint32_t>(64, 7));
    // The length named is 65, where reading stopped, and not the 100 the input claims.
    std::string const overlong_list = "error: OtherString(\"invalid length 65, expected an array with no more than 64 items\")";
    check_reads({
        { "160 bytes in 160", read_one<BoundedString<160>>, text_160, "\"" + std::string(160, 'x') + "\"" },
        { "161 bytes in 160", read_one<BoundedString<160>>, text_161,
            "error: OtherString(\"invalid length 161, expected a string no more than 160 bytes long\")" },
        { "UTF-8 is checked before the bound", read_one<BoundedString<160>>, text_161_bad,
            "error: Utf8 { inner: Utf8Error { valid_up_to: 160, error_len: Some(1) } }" },
        { "bounded text cut short", read_one<BoundedString<4>>, { 9, 'a' }, unexpected_end(8) },
        { "64 items in 64", read_one<FixedVec<uint32_t, 64>>, list_64, list_64_text },
        { "the 65th item read of 100", read_one<FixedVec<uint32_t, 64>>, list_100_with_65, overlong_list },
        { "65 counted, 10 present", read_one<FixedVec<uint32_t, 64>>, list_65_with_10, unexpected_end(1) },
        { "100 counted, 64 present", read_one<FixedVec<uint32_t, 64>>, list_100_with_64, unexpected_end(1) },
        { "the 65th item's own error wins", read_one<FixedVec<uint32_t, 64>>, list_65_bad_65th,
            invalid_integer("U32", "Reserved") },
        { "bounded bytes", read_one<FixedVec<uint8_t, 4>>, { 4, 1, 2, 3, 4 }, "[1, 2, 3, 4]" },
        { "bounded bytes over", read_one<FixedVec<uint8_t, 4>>, { 6, 1, 2, 3, 4, 5, 6 },
            "error: OtherString(\"invalid length 5, expected an array with no more than 4 items\")" },
        { "bounded bytes over and short", read_one<FixedVec<uint8_t, 4>>, { 6, 1, 2, 3, 4 }, unexpected_end(1) },
        { "bounded bytes short", read_one<FixedVec<uint8_t, 4>>, { 3, 1, 2 }, unexpected_end(1) },
    });
}

// A hostile count reserves at most 1 MiB before the items arrive.
template<typename Item>
void check_hostile_count(uint64_t count)
{
    WireWriter writer;
    writer.write_len(count);
    // Gives small items something to decode before the input runs out: 100 u64 values or empty
    // texts, or 33 whole Parts of three bytes each. A 4096-byte array fails on its first item.
    writer.write_bytes(Bytes(100, 0));
    // The reader looks into the writer's buffer, so the writer has to stay alive and unchanged
    // until the read is done.
    WireReader reader(writer.bytes());
    std::vector<Item> items;
    // Reads into a vector owned by the test, so its capacity can still be measured after the read
    // has failed.
    auto const status = read_wire_into(reader, items);
    // Must stop the function here, because the next line takes the error from status, which exists
    // only on failure.
    ASSERT_FALSE(status);
    EXPECT_TRUE(std::holds_alternative<wire_error::UnexpectedEnd>(status.error())) << wire_error_text(status.error());
    EXPECT_GT(items.capacity(), 0u);
    // The limit is in bytes, not items: it allows 131,072 u64 values but just 256 arrays of 4096
    // bytes.
    EXPECT_LE(items.capacity() * sizeof(Item), 1'048'576u);
}

TEST(WireEncoding, HostileCountsReserveAtMostOneMebibyte)
{
    // At eight bytes an item this count stands for 32 GB, so reserving what it asks for would be
    // ruinous.
    check_hostile_count<uint64_t>(4'000'000'000u);
    check_hostile_count<uint64_t>(1'000'000u);
    check_hostile_count<Part>(4'000'000'000u);
    // With the largest count, multiplying by the item size would overflow 64 bits, so a limit
    // worked out from that product could wrap to a small number.
    check_hostile_count<std::string>(~uint64_t(0));
    check_hostile_count<std::array<uint8_t, 4096>>(4'000'000'000u);

    // The byte list takes no reservation at all when its bytes are not there.
    WireWriter writer;
    writer.write_len(4'000'000'000u);
    WireReader reader(writer.bytes());
    std::vector<uint8_t> bytes;
    EXPECT_EQ(wire_error_text(read_wire_into(reader, bytes).error()), "UnexpectedEnd { additional: 1 }");
    // Unlike the lists above, no storage may be taken here, not even up to the limit.
    EXPECT_EQ(bytes.capacity(), 0u);
}

// A message has to be consumed to its last byte. The same four bytes that read_one would accept
// with one left over are an error here, and the error says how many bytes remain.
TEST(MessageCodec, RefusesTrailingBytesAndReportsReadErrors)
{
    EXPECT_EQ(decode_message<Part>(Bytes { 42, 4, 7 }).value(), (Part { 42, Outcome5::Unavailable, 7 }));
    EXPECT_EQ(decode_message<Part>(Bytes { 42, 4, 7, 0 }).error().display(), "decode failed: 1 trailing bytes");
    EXPECT_EQ(decode_message<Part>(Bytes { 42, 4, 7, 0, 0, 0 }).error().display(), "decode failed: 3 trailing bytes");
    EXPECT_EQ(decode_message<Part>(Bytes {}).error().display(), "decode failed: UnexpectedEnd { additional: 1 }");
    EXPECT_EQ(decode_message<Outcome5>(Bytes { 5 }).error().display(),
        "decode failed: OtherString(\"invalid value: integer `5`, expected variant index 0 <= i < 5\")");
    // Turning the decode error into the general error type must keep the same wording.
    EXPECT_EQ(decode_message<Part>(Bytes { 42, 4, 7, 0 }).error().to_error().one_line(),
        "decode failed: 1 trailing bytes");
}

// 70000 is 0x11170, so the id takes the 252 form with 0x70, 0x11, 1, 0. Conflict is index 3, and
// quality 255 stays one raw byte, although 255 is refused as the start of a varint.
TEST(MessageCodec, EncodesWithoutReservingAndRoundTrips)
{
    Part const part { 70000, Outcome5::Conflict, 255 };
    Bytes const bytes = encode_message(part);
    EXPECT_EQ(bytes, (Bytes { 252, 0x70, 0x11, 1, 0, 3, 255 }));
    EXPECT_EQ(decode_message<Part>(bytes).value(), part);
}

TEST(WireText, FloatsAndStrings)
{
    struct Case {
        std::string text;
        std::string expected;
    };
    std::vector<Case> const cases = {
        { wire_text(1.0), "1.0" },
        { wire_text(-0.0), "-0.0" },
        { wire_text(0.1), "0.1" },
        { wire_text(0.1f), "0.1" },
        { wire_text(1e16), "1e16" },
        { wire_text(2.5e-7), "2.5e-7" },
        { wire_text(123456.5), "123456.5" },
        { wire_text(std::numeric_limits<double>::infinity()), "inf" },
        { wire_text(-std::numeric_limits<float>::infinity()), "-inf" },
        { wire_text(std::string("tab\there\x01")), "\"tab\\there\\u{1}\"" },
        { wire_text(std::string_view("a\"b")), "\"a\\\"b\"" },
        { wire_text(std::optional<std::string> {}), "None" },
        { wire_text(std::tuple<bool, int8_t> { false, -5 }), "(false, -5)" },
        { wire_text(u128(0)), "0" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected);
}

} // namespace
} // namespace tervanix::net
