// Token layer: white space and comments, identifiers, numbers, texts,
// positions and the printed forms of names and characters.

#include "ron_test_support.h"

#include <cmath>
#include <limits>

namespace tervanix::ron_test {

using ron::ErrorKind;
using ron::ReadError;

// --- White space and comments ------------------------------------------------

TEST(RonWhitespace, CommentsAndWhiteSpaceBetweenTokens)
{
    expect_outcomes<Box<uint32_t>>({
        { "/* a /* nested */ b */ (v: 1)", "ok" },
        { "// line\n(v: 1) // no final line break", "ok" },
        { "(\tv\r\n:\v1\f)", "ok" },
        { "(v: 1)\xC2\x85\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\xA8\xE2\x80\xA9", "ok" },
        { "(v: /* inside */ 1 /**/,)", "ok" },
        { "/* a /* nested */ (v: 1)", "1:1-1:25: Unclosed block comment" },
        { "(v: 1) /x", "1:8-1:10: Unexpected char 'x'" },
        { "(v: 1) /", "1:8-1:9: Unexpected end of RON" },
        // A non-breaking space is no white space of the notation.
        { "\xC2\xA0(v: 1)", "1:1: Expected opening `(` for struct `Box`" },
    });
}

// --- Identifiers ---------------------------------------------------------------

struct Names {
    int32_t dotted = 0;
    int32_t plain = 0;
    bool operator==(const Names&) const = default;
};
// `a.b` is no standard identifier, so documents have to write it as `r#a.b`. `plain` may be left
// out, which lets a document with only `r#a.b` read.
TERVANIX_RECORD(Names, field("a.b", &Names::dotted), defaulted("plain", &Names::plain));

struct Unicode {
    int32_t value = 0;
};
TERVANIX_RECORD(Unicode, field("größe", &Unicode::value));

TEST(RonIdentifiers, RawAndUnicodeNames)
{
    // The `r#` prefix is not part of the name: `r#plain` reaches the same field as `plain`.
    EXPECT_EQ(read_ok<Names>("(r#a.b: 3, r#plain: 4)"), (Names { 3, 4 }));
    EXPECT_EQ(read_ok<Unicode>("(größe: 7)").value, 7);
    // A name that would be valid in raw form gets a hint, while a quoted name or an empty raw one
    // is simply no identifier. The duplicate's span covers the prefix too: `r#a.b` starts at
    // column 12 and is 5 characters long, so it ends at 17.
    expect_outcomes<Names>({
        { "(a.b: 1)", "1:2: Found invalid std identifier \"a.b\", try the raw identifier `r#a.b` instead" },
        { "(1abc: 1)", "1:2: Found invalid std identifier \"1abc\", try the raw identifier `r#1abc` instead" },
        { "(\"a.b\": 1)", "1:2: Expected identifier" },
        { "(r\"x\": 1)", "1:2: Expected identifier" },
        { "(r#: 1)", "1:2: Expected identifier" },
        { "(plain: 1)", "1:10: Unexpected missing field named `r#a.b` in `Names`" },
        { "(r#a.b: 1, r#a.b: 2)", "1:12-1:17: Unexpected duplicate field named `r#a.b` in `Names`" },
    });
}

TEST(RonIdentifiers, NamesInMessages)
{
    // The error is filled in by hand, so message() is checked without the reader, including names
    // that no document could deliver. A name prints in one of three ways: bare, with `r#` when
    // only the raw form can hold it, or quoted and escaped when neither can.
    ReadError error;
    error.kind = ErrorKind::missing_field;
    error.outer = "Rec";
    for (auto const& [name, shown] : std::vector<std::pair<std::string, std::string>> {
             { "plain_1", "`plain_1`" },
             { "_x", "`_x`" },
             { "größe", "`größe`" },
             { "a.b", "`r#a.b`" },
             { "1st", "`r#1st`" },
             { "x+y-z", "`r#x+y-z`" },
             { "a b", "\"a b\"_[invalid identifier]" },
             { "", "\"\"_[invalid identifier]" },
             { "say \"hi\"\n", "\"say \\\"hi\\\"\\n\"_[invalid identifier]" },
         }) {
        error.name = name;
        EXPECT_EQ(error.message(), "Unexpected missing field named " + shown + " in `Rec`");
    }
}

TEST(RonIdentifiers, CharactersInMessages)
{
    // The character is shown between single quotes, so the single quote is escaped and the double
    // quote is not. Control characters without a short escape and invisible ones such as U+200B
    // print as hex code points, while a visible letter like é stays as it is.
    ReadError error;
    error.kind = ErrorKind::unexpected_char;
    for (auto const& [c, shown] : std::vector<std::pair<char32_t, std::string>> {
             { U'@', "'@'" },
             { U'\'', "'\\''" },
             { U'"', "'\"'" },
             { U'\\', "'\\\\'" },
             { U'\n', "'\\n'" },
             { U'\x1b', "'\\u{1b}'" },
             { U'é', "'é'" },
             { U'\u200b', "'\\u{200b}'" },
         }) {
        error.character = c;
        EXPECT_EQ(error.message(), "Unexpected char " + shown);
    }
}

// --- Integers ------------------------------------------------------------------

TEST(RonIntegers, UnsignedThirtyTwoBit)
{
    EXPECT_EQ(read_ok<Box<uint32_t>>("(v: 4294967295)").v, 4294967295u);
    // A minus sign is accepted on an unsigned type as long as the value is zero; `-1` below is out
    // of bounds.
    EXPECT_EQ(read_ok<Box<uint32_t>>("(v: -0)").v, 0u);
    EXPECT_EQ(read_ok<Box<uint32_t>>("(v: +7)").v, 7u);
    // Underscores between digits are dropped, so this is hex 10, which is 16.
    EXPECT_EQ(read_ok<Box<uint32_t>>("(v: 0x1_0)").v, 16u);
    EXPECT_EQ(read_ok<Box<uint32_t>>("(v: 0o17)").v, 15u);
    EXPECT_EQ(read_ok<Box<uint32_t>>("(v: 0b101)").v, 5u);
    EXPECT_EQ(read_ok<Box<uint32_t>>("(v: 1_000)").v, 1000u);
    EXPECT_EQ(read_ok<Box<uint32_t>>("(v: 0xFf)").v, 255u);
    EXPECT_EQ(read_ok<Box<uint32_t>>("(v: 7u32)").v, 7u);
    // A suffix is checked against its own type first: `300u8` does not fit 8 bits and is out of
    // bounds, while `7u8` is a good number of the wrong type. For a bad digit the span covers what
    // was taken before it, so `12ab` gives columns 5 to 7 and names 'a'. Where the number ends
    // early, as in `0X10`, `1.5` or `5usize`, the leading digits are read as the value and the
    // complaint is about the missing comma after them.
    expect_outcomes<Box<uint32_t>>({
        { "(v: 4294967296)", "1:5-1:15: Integer is out of bounds" },
        { "(v: -1)", "1:5-1:7: Integer is out of bounds" },
        { "(v: _1)", "1:5: Unexpected leading underscore in a number" },
        { "(v: 0x_10)", "1:5-1:7: Unexpected leading underscore in a number" },
        { "(v: 7u8)", "1:5-1:8: Expected an 32-bit unsigned integer but found 7u8 instead" },
        { "(v: 300u8)", "1:5-1:10: Integer is out of bounds" },
        { "(v: b'A')", "1:5-1:9: Expected an 32-bit unsigned integer but found b'A' instead" },
        { "(v: 0X10)", "1:6: Expected comma" },
        { "(v: 12ab)", "1:5-1:7: Invalid digit 'a' for base 10 integers" },
        { "(v: 1e3)", "1:5-1:6: Invalid digit 'e' for base 10 integers" },
        { "(v: 0b102)", "1:5-1:9: Invalid digit '2' for base 2 integers" },
        { "(v: 0o78)", "1:5-1:8: Invalid digit '8' for base 8 integers" },
        { "(v: 1.5)", "1:6: Expected comma" },
        { "(v: 5usize)", "1:6: Expected comma" },
        { "(v: 0x)", "1:5-1:7: Expected integer" },
        { "(v: x)", "1:5: Expected integer" },
        { "(v: -)", "1:5-1:6: Expected integer" },
        { "(v: ", "1:5: Unexpected end of RON" },
    });
}

TEST(RonIntegers, EveryWidthAtItsBounds)
{
    EXPECT_EQ(read_ok<Box<uint8_t>>("(v: 255)").v, 255);
    EXPECT_EQ(read_ok<Box<uint8_t>>("(v: 0xff)").v, 255);
    EXPECT_EQ(read_ok<Box<uint8_t>>("(v: 0b1111_1111)").v, 255);
    EXPECT_EQ(read_ok<Box<uint8_t>>("(v: 255u8)").v, 255);
    // A byte literal is read as a number, here 65, but only for uint8_t; the 32-bit case above
    // refuses it.
    EXPECT_EQ(read_ok<Box<uint8_t>>("(v: b'A')").v, 65);
    EXPECT_EQ(read_ok<Box<uint8_t>>("(v: b'\\x7f')").v, 0x7f);
    EXPECT_EQ(read_ok<Box<uint8_t>>("(v: b'\\xff')").v, 0xff);
    EXPECT_EQ(read_ok<Box<uint8_t>>("(v: b'\\n')").v, '\n');
    // The quote needs no escape inside a byte literal, so the middle one of the three is the
    // value.
    EXPECT_EQ(read_ok<Box<uint8_t>>("(v: b''')").v, '\'');
    EXPECT_EQ(read_ok<Box<uint16_t>>("(v: 65535)").v, 65535);
    EXPECT_EQ(read_ok<Box<uint64_t>>("(v: 18446744073709551615)").v, std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(read_ok<Box<int8_t>>("(v: -128)").v, -128);
    EXPECT_EQ(read_ok<Box<int8_t>>("(v: 127)").v, 127);
    EXPECT_EQ(read_ok<Box<int16_t>>("(v: -32768)").v, -32768);
    // The magnitude 0x80000000 is one more than the largest int32_t, so the sign has to be taken
    // into account before the range is judged. The same goes for the decimal minimums around it.
    EXPECT_EQ(read_ok<Box<int32_t>>("(v: -0x80000000)").v, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(read_ok<Box<int64_t>>("(v: -9223372036854775808)").v, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(read_ok<Box<int64_t>>("(v: 9223372036854775807i64)").v, std::numeric_limits<int64_t>::max());

    EXPECT_EQ(outcome<Box<uint8_t>>("(v: 256)"), "1:5-1:8: Integer is out of bounds");
    // The value 5 would fit, but a suffix has to name exactly the type of the field.
    EXPECT_EQ(outcome<Box<uint8_t>>("(v: 5u16)"), "1:5-1:9: Expected an 8-bit unsigned integer but found 5u16 instead");
    EXPECT_EQ(outcome<Box<uint8_t>>("(v: b'\\u{41}')"), "1:5-1:13: Unexpected Unicode escape in byte literal");
    EXPECT_EQ(outcome<Box<uint8_t>>("(v: b'\xC3\xA9')"), "1:5-1:8: Expected byte literal");
    EXPECT_EQ(outcome<Box<uint8_t>>("(v: b'ab')"), "1:5-1:8: Expected byte literal");
    EXPECT_EQ(outcome<Box<uint8_t>>("(v: b'\\q')"), "1:5-1:9: Unknown escape character");
    EXPECT_EQ(outcome<Box<int8_t>>("(v: -129)"), "1:5-1:9: Integer is out of bounds");
    EXPECT_EQ(outcome<Box<int8_t>>("(v: 128)"), "1:5-1:8: Integer is out of bounds");
    EXPECT_EQ(outcome<Box<uint64_t>>("(v: 18446744073709551616)"), "1:5-1:25: Integer is out of bounds");
    EXPECT_EQ(outcome<Box<int64_t>>("(v: -9223372036854775809)"), "1:5-1:25: Integer is out of bounds");
    EXPECT_EQ(outcome<Box<int64_t>>("(v: 5u8)"), "1:5-1:8: Expected an 64-bit signed integer but found 5u8 instead");
    EXPECT_EQ(outcome<Box<int32_t>>("(v: -5i64)"), "1:5-1:10: Expected an 32-bit signed integer but found -5i64 instead");
}

// --- Floats ----------------------------------------------------------------------

TEST(RonFloats, DecimalForms)
{
    // A float field takes a number with no point or exponent.
    EXPECT_EQ(read_ok<Box<float>>("(v: 1)").v, 1.0f);
    EXPECT_EQ(read_ok<Box<float>>("(v: 1e3)").v, 1000.0f);
    EXPECT_EQ(read_ok<Box<float>>("(v: 1_000.5)").v, 1000.5f);
    EXPECT_EQ(read_ok<Box<float>>("(v: -0.5)").v, -0.5f);
    EXPECT_EQ(read_ok<Box<float>>("(v: 2.5e-3)").v, 2.5e-3f);
    EXPECT_EQ(read_ok<Box<float>>("(v: .5)").v, 0.5f);
    EXPECT_EQ(read_ok<Box<float>>("(v: 1.)").v, 1.0f);
    EXPECT_EQ(read_ok<Box<float>>("(v: +1E+2)").v, 100.0f);
    // The underscore in the exponent is dropped as well, giving 1e50. That is beyond the float
    // range and reads as infinity rather than failing.
    EXPECT_EQ(read_ok<Box<float>>("(v: 1e5_0)").v, std::numeric_limits<float>::infinity());
    EXPECT_EQ(read_ok<Box<float>>("(v: 1.5f32)").v, 1.5f);
    EXPECT_EQ(read_ok<Box<double>>("(v: 300)").v, 300.0);
    EXPECT_EQ(read_ok<Box<double>>("(v: -2.5e-3)").v, -2.5e-3);
    EXPECT_EQ(read_ok<Box<double>>("(v: 1.5f64)").v, 1.5);
    // Characters that can belong to a float are gathered first and then converted as a whole, so
    // `1e` and `1.5.5` fail at their first column. `1..2` is different: the number ends before the
    // two points, leaving a missing comma at column 6. An unknown suffix such as `f16` also ends
    // the number, and there is no hex form, so `0x10` stops after the 0. At the end of the text
    // the error is a missing float, where an integer field reports the end of the document.
    expect_outcomes<Box<float>>({
        { "(v: 1._5)", "1:5-1:7: Unexpected underscore in float" },
        { "(v: _1.0)", "1:5: Unexpected leading underscore in a number" },
        { "(v: -_1)", "1:5-1:6: Unexpected underscore in float" },
        { "(v: 1.5f64)", "1:5-1:11: Expected a 32-bit floating point number but found 1.5f64 instead" },
        { "(v: 0x10)", "1:6: Expected comma" },
        { "(v: 1e)", "1:5: Expected float" },
        { "(v: .)", "1:5: Expected float" },
        { "(v: 1.5.5)", "1:5: Expected float" },
        { "(v: 1.5f16)", "1:8: Expected comma" },
        { "(v: 1..2)", "1:6: Expected comma" },
        { "(v: infinity)", "1:5: Expected float" },
        { "(v: x)", "1:5: Expected float" },
        { "(v: ", "1:5: Expected float" },
    });
    EXPECT_EQ(outcome<Box<double>>("(v: 1.5f32)"),
        "1:5-1:11: Expected a 64-bit floating point number but found 1.5f32 instead");
    // The special values take a suffix too, and it is held to the type of the field in the same
    // way.
    EXPECT_EQ(outcome<Box<double>>("(v: inff32)"),
        "1:5-1:11: Expected a 64-bit floating point number but found inff32 instead");
}

TEST(RonFloats, SpecialValues)
{
    float const inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(read_ok<Box<float>>("(v: inf)").v, inf);
    EXPECT_EQ(read_ok<Box<float>>("(v: +inf)").v, inf);
    EXPECT_EQ(read_ok<Box<float>>("(v: -inf)").v, -inf);
    EXPECT_EQ(read_ok<Box<float>>("(v: inff32)").v, inf);
    EXPECT_TRUE(std::isnan(read_ok<Box<float>>("(v: NaN)").v));
    float const negative_nan = read_ok<Box<float>>("(v: -NaN)").v;
    // NaN is unequal to itself and its sign does not show in a comparison, so both are tested
    // through isnan and signbit.
    EXPECT_TRUE(std::isnan(negative_nan) && std::signbit(negative_nan));
    EXPECT_EQ(read_ok<Box<double>>("(v: -inff64)").v, -std::numeric_limits<double>::infinity());
}

TEST(RonFloats, RoundingAndRange)
{
    // Rounded straight to float: 1 + 2^-24 + 2^-60 is just above the midpoint
    // between 1 and the next float. Through double it would tie down to 1.
    EXPECT_EQ(read_ok<Box<float>>("(v: 1.000000059604644776257986737988403547205962240695953369140625)").v,
        std::nextafter(1.0f, 2.0f));
    // 2^24 + 1 lies halfway between the floats 16777216 and 16777218, and the tie goes to the even
    // one, 16777216.
    EXPECT_EQ(read_ok<Box<float>>("(v: 16777217)").v, 16777216.0f);
    // The halfway point between the largest float and 2^128 is about 3.40282357e38. This value is
    // below it and rounds down to the maximum; the next one is above it and becomes infinity.
    EXPECT_EQ(read_ok<Box<float>>("(v: 3.4028235e38)").v, std::numeric_limits<float>::max());
    EXPECT_EQ(read_ok<Box<float>>("(v: 3.4028236e38)").v, std::numeric_limits<float>::infinity());
    EXPECT_EQ(read_ok<Box<float>>("(v: -1e39)").v, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(read_ok<Box<float>>("(v: 1e-40)").v, 1e-40f); // subnormal
    // The smallest float above zero is about 1.4e-45, and half of that is about 7e-46. 8e-46 is
    // over the half and rounds up to it, while 1e-50 below is far under and rounds to zero.
    EXPECT_EQ(read_ok<Box<float>>("(v: 8e-46)").v, std::numeric_limits<float>::denorm_min());
    float const tiny = read_ok<Box<float>>("(v: 1e-50)").v;
    EXPECT_TRUE(tiny == 0.0f && !std::signbit(tiny));
    // Negative zero compares equal to zero, so signbit is needed to see that the sign survived the
    // underflow.
    float const negative_tiny = read_ok<Box<float>>("(v: -1e-50)").v;
    EXPECT_TRUE(negative_tiny == 0.0f && std::signbit(negative_tiny));
    EXPECT_EQ(read_ok<Box<double>>("(v: 1e400)").v, std::numeric_limits<double>::infinity());
    // The exponent does not fit 32 bits, yet the text has to read as the zero it rounds to instead
    // of failing on the exponent.
    EXPECT_EQ(read_ok<Box<double>>("(v: 0.000001e-99999999999)").v, 0.0);
    // With a zero mantissa the huge positive exponent must not turn the result into infinity.
    EXPECT_EQ(read_ok<Box<double>>("(v: 0e99999999999)").v, 0.0);
    EXPECT_EQ(read_ok<Box<double>>("(v: 4.9406564584124654e-324)").v, std::numeric_limits<double>::denorm_min());
}

// --- Texts -----------------------------------------------------------------------

TEST(RonTexts, EscapesAndRawTexts)
{
    EXPECT_EQ(read_ok<Box<std::string>>("(v: \"plain\")").v, "plain");
    EXPECT_EQ(read_ok<Box<std::string>>("(v: \"\\u{41}\")").v, "A");
    EXPECT_EQ(read_ok<Box<std::string>>("(v: \"\\u{1F600}!\")").v, "\xF0\x9F\x98\x80!");
    // The expected text holds a zero byte, so its length of 8 is given explicitly; without it the
    // string would stop before the zero and lose the final point.
    EXPECT_EQ(read_ok<Box<std::string>>(R"((v: "\"\\\'\n\r\t\0."))").v, std::string("\"\\'\n\r\t\0.", 8));
    // Byte escapes are joined into UTF-8: C3 A9 makes é and E2 82 AC makes the euro sign.
    EXPECT_EQ(read_ok<Box<std::string>>("(v: \"\\x41\\xC3\\xA9\\xE2\\x82\\xAC\")").v, "A\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(read_ok<Box<std::string>>("(v: r#\"say \"hi\"\"#)").v, "say \"hi\"");
    // Raw texts leave backslashes alone, so the value is three characters: a, backslash and n.
    EXPECT_EQ(read_ok<Box<std::string>>("(v: r\"a\\n\")").v, "a\\n");
    // The closing quote needs as many # signs as the opening, so the `"#` in the middle is
    // content.
    EXPECT_EQ(read_ok<Box<std::string>>("(v: r##\"a\"#b\"##)").v, "a\"#b");
    // Line breaks inside a text are kept as written, with \r\n left as two characters.
    EXPECT_EQ(read_ok<Box<std::string>>("(v: \"two\r\nlines\n\")").v, "two\r\nlines\n");
    EXPECT_EQ(read_ok<Box<std::string>>("(v: \"日本\")").v, "日本");
    // A lead byte such as \xC3 has to be completed by further byte escapes. With \x41 after it,
    // four escapes are taken before the sequence is refused, which puts the end at column 22. A
    // Unicode escape stops at the seventh digit without a }, and it refuses surrogates such as
    // D800 and values above 10FFFF. An escaped quote does not close the text, so that case runs to
    // the end of the document.
    expect_outcomes<Box<std::string>>({
        { "(v: \"\\u{}\")", "1:5-1:9: Expected 1-6 digits, got 0 digits in Unicode escape" },
        { "(v: \"\\q\")", "1:5-1:8: Unknown escape character" },
        { "(v: \"\\u41\")", "1:5-1:9: Missing { in Unicode escape" },
        { "(v: \"\\u{1234567}\")", "1:5-1:16: No } at the end of Unicode escape" },
        { "(v: \"\\u{D800}\")", "1:5-1:14: Not a valid Unicode-escaped character" },
        { "(v: \"\\u{110000}\")", "1:5-1:16: Not a valid Unicode-escaped character" },
        { "(v: \"\\u{4g}\")", "1:5-1:11: Non-hex digit found" },
        { "(v: \"\\xC3\")", "1:5-1:10: Not a valid byte-escaped Unicode character" },
        { "(v: \"\\xC3\\x41\\x41\\x41\")", "1:5-1:22: Not a valid byte-escaped Unicode character" },
        { "(v: \"\\xZZ\")", "1:5-1:9: Non-hex digit found" },
        { "(v: \"open)", "1:5-1:11: Expected end of string" },
        { "(v: \"open\\\")", "1:5-1:13: Expected end of string" },
        { "(v: r#\"open\")", "1:5-1:14: Expected end of string" },
        { "(v: r#x)", "1:5-1:7: Expected string" },
        { "(v: word)", "1:5: Expected string" },
        { "(v: 'c')", "1:5: Expected string" },
    });
}

// --- Positions -----------------------------------------------------------------------

TEST(RonPositions, LinesAndCharacterColumns)
{
    // Nothing consumed since the last step: a single position.
    EXPECT_EQ(outcome<Box<uint32_t>>("Box(\n  v: 1\n    w: 2)"), "3:5: Expected comma");
    // A multi-byte character before the error counts as one column.
    EXPECT_EQ(outcome<Box<std::string>>("(v: \"日本\" x)"), "1:10: Expected comma");
    EXPECT_EQ(outcome<Box<std::string>>("// ünïcödé\n(v: \"é\", v: \"\")"), "2:10-2:11: Unexpected duplicate field named `v` in `Box`");
    // A carriage return is an ordinary character.
    EXPECT_EQ(outcome<Box<uint32_t>>("(\r\nv: 1\r x)"), "2:7: Expected comma");
}

TEST(RonPositions, InvalidUtf8IsRefusedBeforeReading)
{
    // The position counts characters from 1, but the index in the message counts bytes from 0 over
    // the whole text. Here both point at the \xFF, as column 8 and index 7.
    EXPECT_EQ(outcome<Box<std::string>>("(v: \"ok\xFF\")"), "1:8: invalid utf-8 sequence of 1 bytes from index 7");
    EXPECT_EQ(outcome<Box<std::string>>("(\nv: \"\xE2\x82"), "2:5: incomplete utf-8 byte sequence from index 6");
    // These bytes encode the surrogate U+D800, which UTF-8 forbids. The first byte is refused
    // alone, because A0 cannot follow ED.
    EXPECT_EQ(outcome<Box<std::string>>("(v: \"\xED\xA0\x80\")"), "1:6: invalid utf-8 sequence of 1 bytes from index 5");
    // Three bytes of a four-byte sequence are fine, but a quote follows instead of the last one,
    // so the three are invalid together rather than incomplete.
    EXPECT_EQ(outcome<Box<std::string>>("(v: \"\xF0\x9F\x98\")"), "1:6: invalid utf-8 sequence of 3 bytes from index 5");
    // C0 80 is an overlong form of the zero character. The text is no RON document either, but the
    // encoding error comes first.
    auto const result = ron::read_text<Box<std::string>>("\xC0\x80");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::invalid_utf8);
}

TEST(RonErrors, PrintedFormAndErrorChain)
{
    auto const result = ron::read_text<Box<uint32_t>>("(v: 1,\n v: 2)");
    ASSERT_FALSE(result);
    // This refers to the error held inside `result`, which therefore has to outlive it.
    ReadError const& error = result.error();
    EXPECT_EQ(error.kind, ErrorKind::duplicate_field);
    EXPECT_EQ(error.name, "v");
    EXPECT_EQ(error.outer, "Box");
    EXPECT_EQ(error.start, (ron::TextPosition { 2, 2 }));
    EXPECT_EQ(error.end, (ron::TextPosition { 2, 3 }));
    EXPECT_EQ(error.message(), "Unexpected duplicate field named `v` in `Box`");
    // The context goes in front of the span and message when the chain is printed on one line.
    Error const chain = std::move(ron::to_error(error)).context("loading manifest.ron");
    EXPECT_EQ(chain.one_line(), "loading manifest.ron: 2:2-2:3: Unexpected duplicate field named `v` in `Box`");
}

TEST(RonErrors, ExpectedNameLists)
{
    ReadError error;
    error.kind = ErrorKind::no_such_variant;
    error.found = "X";
    error.outer = "E";
    // The wording changes with the number of names: "either" for two, and "one of" with a comma
    // before "or" from three on.
    std::vector<std::pair<std::vector<std::string>, std::string>> const lists = {
        { {}, "there are no variants" },
        { { "A" }, "expected `A` instead" },
        { { "A", "B" }, "expected either `A` or `B` instead" },
        { { "A", "B", "C" }, "expected one of `A`, `B`, or `C` instead" },
        { { "A", "B", "C", "D" }, "expected one of `A`, `B`, `C`, or `D` instead" },
    };
    for (auto const& [names, text] : lists) {
        error.alternatives = names;
        EXPECT_EQ(error.message(), "Unexpected variant named `X` in enum `E`, " + text);
    }
    // `found` keeps its X from above. The empty list now speaks of fields instead of variants.
    error.kind = ErrorKind::no_such_field;
    error.outer = "Rec";
    error.alternatives = {};
    EXPECT_EQ(error.message(), "Unexpected field named `X` in `Rec`, there are no fields");
}

TEST(RonErrors, LengthCounts)
{
    ReadError error;
    error.kind = ErrorKind::wrong_length;
    error.expected = "a tuple of size 3";
    // Zero and one are written as words, and one takes the singular; from 2 on the count is in
    // digits.
    for (auto const& [count, text] : std::vector<std::pair<uint64_t, std::string>> {
             { 0, "zero elements" }, { 1, "one element" }, { 2, "2 elements" }, { 17, "17 elements" } }) {
        error.count = count;
        EXPECT_EQ(error.message(), "Expected a tuple of size 3 but found " + text + " instead");
    }
}

} // namespace tervanix::ron_test
