/*
 * Compares the debug printer's output with exact expected text. Small types are registered through
 * the TERVANIX_ macros, and debug_pretty() then walks their fields, nesting options, lists and
 * tuples one indent deeper each time. Floats and quoted strings also have their own helpers,
 * tested directly because their edge cases are easier to see outside a record.
 */
#include "common/debug_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tervanix::debug_text_test {

struct Point {
    double x = 0;
    double y = 0;
};
// Tuple registration prints the values alone, without the names given here, as the Point inside
// the nested record shows.
TERVANIX_TUPLE(Point, field("x", &Point::x), field("y", &Point::y));

TERVANIX_ENUM(Mood, uint8_t, Calm, Angry);

struct Marker { };
TERVANIX_UNIT(Marker);

// The member order matters to the test that fills a Sample by position, and the defaults matter to
// the one that prints an empty Sample.
struct Sample {
    uint32_t count = 0;
    int64_t credits = 0;
    std::optional<std::string> note;
    std::optional<Point> at;
    std::vector<uint8_t> bytes;
    Mood mood = Mood::Calm;
    bool flag = false;
};
TERVANIX_RECORD(Sample,
    field("count", &Sample::count),
    field("credits", &Sample::credits),
    field("note", &Sample::note),
    field("at", &Sample::at),
    field("bytes", &Sample::bytes),
    field("mood", &Sample::mood),
    field("flag", &Sample::flag));

TEST(DebugText, NestedRecordIndentsEachLevel)
{
    Sample sample { 3, -7, "say \"hi\"\n", Point { 1, -2.5 }, { 4, 5 }, Mood::Angry, true };
    EXPECT_EQ(debug_pretty(sample),
        "Sample {\n"
        "    count: 3,\n"
        "    credits: -7,\n"
        "    note: Some(\n"
        "        \"say \\\"hi\\\"\\n\",\n"
        "    ),\n"
        "    at: Some(\n"
        "        Point(\n"
        "            1.0,\n"
        "            -2.5,\n"
        "        ),\n"
        "    ),\n"
        "    bytes: [\n"
        "        4,\n"
        "        5,\n"
        "    ],\n"
        "    mood: Angry,\n"
        "    flag: true,\n"
        "}");
}

TEST(DebugText, EmptyValues)
{
    EXPECT_EQ(debug_pretty(Sample {}),
        "Sample {\n    count: 0,\n    credits: 0,\n    note: None,\n    at: None,\n    bytes: [],\n"
        "    mood: Calm,\n    flag: false,\n}");
    // A unit type has no fields, so its name stands without brackets.
    EXPECT_EQ(debug_pretty(Marker {}), "Marker");
}

TEST(DebugText, Floats)
{
    // The comparison is made on text because -0.0 equals 0.0 as a number and NaN does not even
    // equal itself.
    struct Case {
        double value;
        std::string_view text;
    };
    Case const cases[] = {
        { 0.0, "0.0" }, { -0.0, "-0.0" }, { 1.0, "1.0" }, { 0.1, "0.1" }, { 1.5e-7, "1.5e-7" },
        { 0.0001, "0.0001" }, { 123456789.0, "123456789.0" }, { 1e16, "1e16" }, { 1e300, "1e300" },
        { std::numeric_limits<double>::infinity(), "inf" }, { -std::numeric_limits<double>::infinity(), "-inf" },
        { std::nan(""), "NaN" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(debug_float(c.value), c.text) << c.value;

    // A 32-bit float prints its own shortest digits, not those of its double.
    std::string out;
    // Widened to double, 0.1f would print as 0.10000000149011612.
    append_debug_float(out, 0.1f);
    EXPECT_EQ(out, "0.1");
}

TEST(DebugText, QuotedEscapes)
{
    // The literal ends at its embedded zero byte, so the z never reaches the output; the next
    // check passes an explicit length of 5 to get a zero byte through.
    EXPECT_EQ(debug_quoted("a\\b\t\r\x01\x7f\0z"), "\"a\\\\b\\t\\r\\u{1}\\u{7f}\"");
    EXPECT_EQ(debug_quoted(std::string_view("nul\0!", 5)), "\"nul\\0!\"");
    EXPECT_EQ(debug_quoted("Grüße"), "\"Grüße\"");
    // A right-to-left override or a zero-width space cannot hide in the output.
    EXPECT_EQ(debug_quoted("evil\u202eexe.txt\u200b"), "\"evil\\u{202e}exe.txt\\u{200b}\"");
    EXPECT_EQ(debug_quoted("\x1b[31mred"), "\"\\u{1b}[31mred\"");
    EXPECT_EQ(debug_quoted("bad\xff\xc3"), "\"bad\\xff\\xc3\"");
}

} // namespace tervanix::debug_text_test
