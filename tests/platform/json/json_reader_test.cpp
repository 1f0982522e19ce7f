// The strict JSON reader: values, records in both forms, and every message
// with its line and column.

#include "platform/json/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace tervanix::json_test {

// A record of one field `v`, to try one value kind at a time: {"v": 5}.
template<typename T>
struct Box {
    // Value-initialised, so the T {} that read_ok returns after a failure holds zero or empty and
    // not an indeterminate value.
    T v {};
};

// One description for all Box types. The string "Box" is what messages print as "expected struct
// Box". The named form given here does not stop an array from being read: ErrorChainLine gets a
// length error from "[]", not a wrong type.
template<typename T>
constexpr auto tervanix_describe(Tag<Box<T>>)
{
    return record_description<Box<T>>("Box", RecordForm::named, field("v", &Box<T>::v));
}

// The equality operator lets RecordForms compare whole records read from differently shaped
// documents.
struct Item {
    std::string name;
    std::array<float, 3> at {};
    float yaw = 0;
    bool operator==(const Item&) const = default;
};
// The order here is the order of elements in the array form and of the names listed in messages.
// Only yaw may be left out, and it then keeps 0.
TERVANIX_RECORD(Item, field("name", &Item::name), field("at", &Item::at), defaulted("yaw", &Item::yaw));

// Has two fields because the unknown-field message is worded differently for one, two or more
// names: "expected `v`", "`a` or `b`", "one of ...".
struct Pair {
    uint32_t a = 0;
    uint32_t b = 0;
};
TERVANIX_RECORD(Pair, field("a", &Pair::a), field("b", &Pair::b));

// Contains itself through a vector, which may be declared with a type that is still incomplete, so
// documents can nest as deep as a test likes.
struct Node {
    std::vector<Node> children;
};
TERVANIX_RECORD(Node, field("children", &Node::children));

// Folds success and failure into one string, so a table can list both. The value read is dropped;
// tests that care about it use read_ok.
template<typename T>
std::string outcome(std::string_view text)
{
    auto result = json::read_text<T>(text);
    return result ? std::string("ok") : result.error().to_string();
}

// A failure is recorded without ending the test, and a default value is returned so that the
// comparison in the caller can still be made.
template<typename T>
T read_ok(std::string_view text)
{
    auto result = json::read_text<T>(text);
    if (!result) {
        ADD_FAILURE() << "reading " << text << " failed: " << result.error().to_string();
        return T {};
    }
    return *std::move(result);
}

struct Case {
    std::string text;
    std::string expected;
};

// Prints the document with a mismatch, since all rows share this one line of code.
template<typename T>
void expect_outcomes(const std::vector<Case>& cases)
{
    for (auto const& c : cases)
        EXPECT_EQ(outcome<T>(c.text), c.expected) << "document: " << c.text;
}

// Integers outside the target's range are an "invalid value", while numbers held as floats are an
// "invalid type".
TEST(JsonReader, UnsignedIntegers)
{
    // The largest u32; one more is the first row of the table below.
    EXPECT_EQ(read_ok<Box<uint32_t>>(R"({"v": 4294967295})").v, 4294967295u);
    EXPECT_EQ(read_ok<Box<uint32_t>>(" {\"v\":0} \n").v, 0u);
    // The column is normally that of the last byte consumed: `{"v": ` takes 6 bytes, so the ten
    // digits of 4294967296 end at 16. An array or object is reported before its bracket is
    // consumed, hence 6. Numbers count as integers within the signed or unsigned 64-bit range;
    // 2^64 and anything below -2^63 turn into floats, and so does -0, whose sign an integer cannot
    // hold. Floats are shown in plain digits down to 0.0000012 and with an exponent at 1.2e-7.
    expect_outcomes<Box<uint32_t>>({
        { R"({"v": 4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 16" },
        { R"({"v": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 8" },
        // Anything read as a float is of the wrong kind, even when whole.
        { R"({"v": 1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 9" },
        { R"({"v": -0})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 8" },
        { R"({"v": 1e2})", "invalid type: floating point `100.0`, expected u32 at line 1 column 9" },
        { R"({"v": 18446744073709551616})",
            "invalid type: floating point `18446744073709552000.0`, expected u32 at line 1 column 26" },
        { R"({"v": -9223372036854775809})",
            "invalid type: floating point `-9223372036854776000.0`, expected u32 at line 1 column 26" },
        { R"({"v": -9223372036854775808})",
            "invalid value: integer `-9223372036854775808`, expected u32 at line 1 column 26" },
        { R"({"v": 25e-1})", "invalid type: floating point `2.5`, expected u32 at line 1 column 11" },
        { R"({"v": 1e30})", "invalid type: floating point `1e30`, expected u32 at line 1 column 10" },
        { R"({"v": 0.0000012})", "invalid type: floating point `0.0000012`, expected u32 at line 1 column 15" },
        { R"({"v": 0.00000012})", "invalid type: floating point `1.2e-7`, expected u32 at line 1 column 16" },
        { R"({"v": 0.00012})", "invalid type: floating point `0.00012`, expected u32 at line 1 column 13" },
        // Values of another kind are named; objects and arrays are pointed at
        // where they start.
        { R"({"v": "7"})", "invalid type: string \"7\", expected u32 at line 1 column 9" },
        { R"({"v": null})", "invalid type: null, expected u32 at line 1 column 10" },
        { R"({"v": true})", "invalid type: boolean `true`, expected u32 at line 1 column 10" },
        { R"({"v": false})", "invalid type: boolean `false`, expected u32 at line 1 column 11" },
        { R"({"v": [1]})", "invalid type: sequence, expected u32 at line 1 column 6" },
        { R"({"v": {}})", "invalid type: map, expected u32 at line 1 column 6" },
    });
}

// Syntax errors come before any question of type, so these messages never mention u32.
TEST(JsonReader, NumberSyntax)
{
    // Three outcomes: a byte that cannot start a value, a byte that cannot continue a number or
    // word, and input that ends midway. The first two give the offending byte's column, the last
    // the document's length. In the exponent row the digits start at column 9; nine of them still
    // fit in 32 bits, and the tenth, at column 18, does not.
    expect_outcomes<Box<uint32_t>>({
        { R"({"v": x})", "expected value at line 1 column 7" },
        { R"({"v": nul})", "expected ident at line 1 column 10" },
        { R"({"v": tru)", "EOF while parsing a value at line 1 column 9" },
        { R"({"v": 01})", "invalid number at line 1 column 8" },
        { R"({"v": 1.})", "invalid number at line 1 column 9" },
        { R"({"v": 1.)", "EOF while parsing a value at line 1 column 8" },
        { R"({"v": 1e})", "invalid number at line 1 column 9" },
        { R"({"v": 1e+)", "EOF while parsing a value at line 1 column 9" },
        { R"({"v": -})", "invalid number at line 1 column 8" },
        { R"({"v": -)", "EOF while parsing a value at line 1 column 7" },
        { R"({"v": +1})", "expected value at line 1 column 7" },
        { R"({"v": .5})", "expected value at line 1 column 7" },
        { R"({"v": 1e400})", "number out of range at line 1 column 11" },
        { R"({"v": -1e400})", "number out of range at line 1 column 12" },
        // An exponent past 32 bits fails where it overflows.
        { R"({"v": 1e99999999999})", "number out of range at line 1 column 18" },
    });
}

// The limits of double decide what is an error, and those of float only what is rounded.
TEST(JsonReader, Floats)
{
    float const infinity = std::numeric_limits<float>::infinity();
    EXPECT_EQ(read_ok<Box<float>>(R"({"v": 90})").v, 90.0f);
    EXPECT_EQ(read_ok<Box<float>>(R"({"v": -2.5e-1})").v, -0.25f);
    // Within double's range but above the largest float, so the result is infinity; 1e400 in the
    // table below exceeds double as well and is refused.
    EXPECT_EQ(read_ok<Box<float>>(R"({"v": 1e39})").v, infinity);
    EXPECT_EQ(read_ok<Box<float>>(R"({"v": -1e39})").v, -infinity);
    EXPECT_EQ(read_ok<Box<float>>(R"({"v": 3.4028235e38})").v, std::numeric_limits<float>::max());
    // Too small for a double, which gives zero and no error, unlike a number that is too large.
    EXPECT_EQ(read_ok<Box<float>>(R"({"v": 1e-400})").v, 0.0f);
    // Negative zero compares equal to zero, so the sign bit has to be examined.
    EXPECT_TRUE(std::signbit(read_ok<Box<float>>(R"({"v": -0})").v));
    // With all digits zero, no exponent can push the number out of range, so even one past 32 bits
    // is accepted and the sign is kept.
    EXPECT_TRUE(std::signbit(read_ok<Box<float>>(R"({"v": -0.0e999999999999})").v));
    // Integers convert to 32 bits directly: 16777217 rounds to even.
    EXPECT_EQ(read_ok<Box<float>>(R"({"v": 16777217})").v, 16777216.0f);
    EXPECT_EQ(read_ok<Box<float>>(R"({"v": 0.1})").v, 0.1f);
    expect_outcomes<Box<float>>({
        { R"({"v": "x"})", "invalid type: string \"x\", expected f32 at line 1 column 9" },
        { R"({"v": 1e400})", "number out of range at line 1 column 11" },
    });
}

TEST(JsonReader, Strings)
{
    EXPECT_EQ(read_ok<Box<std::string>>(R"({"v": "a\"b\\\/\b\f\n\r\t\u00e9\ud83d\ude00 z"})").v,
        "a\"b\\/\b\f\n\r\t\u00e9\U0001F600 z");
    // Characters beyond ASCII may also stand in the document as plain UTF-8 bytes.
    EXPECT_EQ(read_ok<Box<std::string>>("{\"v\": \"caf\xc3\xa9\"}").v, "caf\u00e9");
    expect_outcomes<Box<std::string>>({
        { R"({"v": "abc)", "EOF while parsing a string at line 1 column 10" },
        { R"({"v": "a\)", "EOF while parsing a string at line 1 column 9" },
        { R"({"v": "a\x"})", "invalid escape at line 1 column 10" },
        { R"({"v": "\u12G4"})", "invalid escape at line 1 column 13" },
        { R"({"v": "\u12"})", "invalid escape at line 1 column 13" },
        { R"({"v": "\u12)", "EOF while parsing a string at line 1 column 11" },
        { R"({"v": "\udc00"})", "lone leading surrogate in hex escape at line 1 column 13" },
        { R"({"v": "\ud800\u0041"})", "lone leading surrogate in hex escape at line 1 column 19" },
        { R"({"v": "\ud800x"})", "unexpected end of hex escape at line 1 column 14" },
        { R"({"v": "\ud800\n"})", "unexpected end of hex escape at line 1 column 15" },
        { R"({"v": "\ud800)", "EOF while parsing a string at line 1 column 13" },
        { "{\"v\": \"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9" },
        { "{\"v\": \"a\nb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0" },
        { "{\"v\": \"\xff\"}", "invalid unicode code point at line 1 column 9" },
        { R"({"v": 5})", "invalid type: integer `5`, expected a string at line 1 column 7" },
        // The text found is quoted with its quotes, backslashes and control
        // characters escaped.
        { R"({"v": ["x"]})", "invalid type: sequence, expected a string at line 1 column 6" },
    });
    expect_outcomes<Box<uint32_t>>({
        { R"({"v": "q\"\\\n\u0001"})", "invalid type: string \"q\\\"\\\\\\n\\u{1}\", expected u32 at line 1 column 21" },
    });
}

TEST(JsonReader, DocumentAndObjects)
{
    expect_outcomes<Box<uint32_t>>({
        { "", "EOF while parsing a value at line 1 column 0" },
        { "   \n  ", "EOF while parsing a value at line 2 column 2" },
        { "{\"v\": 1}\r\n \t", "ok" },
        { R"({"v": 1} x)", "trailing characters at line 1 column 10" },
        { R"({"v": 1}{})", "trailing characters at line 1 column 9" },
        { R"({"v" 1})", "expected `:` at line 1 column 6" },
        { R"({"v": 1 "w": 2})", "expected `,` or `}` at line 1 column 9" },
        { R"({"v": 1,})", "trailing comma at line 1 column 9" },
        { R"({v: 1})", "key must be a string at line 1 column 2" },
        { R"({,"v": 1})", "key must be a string at line 1 column 2" },
        { R"({"v": 1)", "EOF while parsing an object at line 1 column 7" },
        { R"({"v")", "EOF while parsing an object at line 1 column 4" },
        { R"({"v":)", "EOF while parsing a value at line 1 column 5" },
        { R"({"v": 1,)", "EOF while parsing a value at line 1 column 8" },
        { "{", "EOF while parsing an object at line 1 column 1" },
        { "\"v\"", "invalid type: string \"v\", expected struct Box at line 1 column 3" },
        { "7", "invalid type: integer `7`, expected struct Box at line 1 column 1" },
        { "{\r\n\"v\": 1x}", "expected `,` or `}` at line 2 column 7" },
        // A key given with escapes names the same field.
        { R"({"\u0076": 3})", "ok" },
    });
    // Maps: ordered by the bytes of the key; a key given twice keeps the
    // later value.
    auto const map = read_ok<Box<std::map<std::string, uint32_t>>>(R"({"v": {"b": 1, "a": 2, "B": 4, "b": 3}})").v;
    // Uppercase B sorts before lowercase a, and the second "b" replaced 1 with 3.
    EXPECT_EQ(map, (std::map<std::string, uint32_t> { { "B", 4 }, { "a", 2 }, { "b", 3 } }));
    expect_outcomes<Box<std::map<std::string, uint32_t>>>({
        { R"({"v": []})", "invalid type: sequence, expected a map at line 1 column 6" },
        { R"({"v": {"a" 1}})", "expected `:` at line 1 column 12" },
        { R"({"v": {1: 1}})", "key must be a string at line 1 column 8" },
        { R"({"v": {"a": 1,}})", "trailing comma at line 1 column 15" },
    });
}

// A fixed array with too few elements fails at the closing bracket, where the length is known:
// column 12 for `[1, 2]`. With too many it fails at the first extra element, column 17 for the 4,
// without counting the rest.
TEST(JsonReader, Arrays)
{
    EXPECT_EQ(read_ok<Box<std::vector<uint32_t>>>(R"({"v": [ 1, 2 ,3 ]})").v, (std::vector<uint32_t> { 1, 2, 3 }));
    EXPECT_TRUE(read_ok<Box<std::vector<uint32_t>>>(R"({"v": []})").v.empty());
    // An element of the wrong place or a missing comma is reported at the offending byte; a comma
    // before the closing bracket has its own message.
    expect_outcomes<Box<std::vector<uint32_t>>>({
        { R"({"v": [1 2]})", "expected `,` or `]` at line 1 column 10" },
        { R"({"v": [1,]})", "trailing comma at line 1 column 10" },
        { R"({"v": [1)", "EOF while parsing a list at line 1 column 8" },
        { R"({"v": [1,)", "EOF while parsing a value at line 1 column 9" },
        { R"({"v": [,1]})", "expected value at line 1 column 8" },
        { R"({"v": {}})", "invalid type: map, expected a sequence at line 1 column 6" },
    });
    // Fixed arrays take exactly their length.
    expect_outcomes<Box<std::array<float, 3>>>({
        { R"({"v": [1, 2, 3]})", "ok" },
        { R"({"v": [1, 2]})", "invalid length 2, expected an array of length 3 at line 1 column 12" },
        { R"({"v": []})", "invalid length 0, expected an array of length 3 at line 1 column 8" },
        { R"({"v": [1, 2, 3, 4]})", "trailing characters at line 1 column 17" },
        { R"({"v": [1, 2, 3,]})", "trailing comma at line 1 column 16" },
        { R"({"v": [1, 2, 3)", "EOF while parsing a list at line 1 column 14" },
        { R"({"v": "xyz"})", "invalid type: string \"xyz\", expected an array of length 3 at line 1 column 11" },
    });
}

// A record may be an object, with fields in any order, or an array, with fields in the order
// described.
TEST(JsonReader, RecordForms)
{
    Item const expected { "a", { 1, 2, 3 }, 45 };
    EXPECT_EQ(read_ok<Item>(R"({"name": "a", "at": [1, 2, 3], "yaw": 45})"), expected);
    EXPECT_EQ(read_ok<Item>(R"({"yaw": 45, "at": [1, 2, 3], "name": "a"})"), expected);
    EXPECT_EQ(read_ok<Item>(R"(["a", [1, 2, 3], 45])"), expected);
    // A trailing defaulted field may be left off in either form.
    EXPECT_EQ(read_ok<Item>(R"(["a", [1, 2, 3]])"), (Item { "a", { 1, 2, 3 }, 0 }));
    EXPECT_EQ(read_ok<Item>(R"({"name": "a", "at": [1, 2, 3]})"), (Item { "a", { 1, 2, 3 }, 0 }));
    // Each record picks its own form.
    auto const items = read_ok<Box<std::vector<Item>>>(R"({"v": [["a", [1, 2, 3]], {"name": "b", "at": [0, 0, 0]}]})").v;
    // Fatal, because the next line indexes the second element.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].name, "b");

    // A field name is judged after the spaces behind it, so `"bogus" :` reports column 22, the
    // space before the colon. It is judged before the colon is required: `{"bogus"}` complains of
    // the name. Missing fields are looked for at the closing brace in described order, so `{"yaw":
    // 1}` names `name` although `at` is absent too. The array form counts all 3 elements in its
    // message, even though 2 are enough.
    expect_outcomes<Item>({
        { R"({"name": "a", "bogus" : 1})", "unknown field `bogus`, expected one of `name`, `at`, `yaw` at line 1 column 22" },
        { R"({"Name": "a"})", "unknown field `Name`, expected one of `name`, `at`, `yaw` at line 1 column 7" },
        { R"({"bogus"})", "unknown field `bogus`, expected one of `name`, `at`, `yaw` at line 1 column 9" },
        { R"({"name": "a", "name" : "a"})", "duplicate field `name` at line 1 column 21" },
        { R"({"name": "a"})", "missing field `at` at line 1 column 13" },
        { R"({"yaw": 1})", "missing field `name` at line 1 column 10" },
        { R"(["a"])", "invalid length 1, expected struct Item with 3 elements at line 1 column 5" },
        { R"([])", "invalid length 0, expected struct Item with 3 elements at line 1 column 2" },
        { R"(["a", [1, 2, 3], 4, 5])", "trailing characters at line 1 column 21" },
        { R"(["a", [1, 2, 3], 4,])", "trailing comma at line 1 column 20" },
        { R"(["a", [1, 2, 3],])", "trailing comma at line 1 column 17" },
        { R"(["a", [1, 2, 3] 4])", "expected `,` or `]` at line 1 column 17" },
        { R"(null)", "invalid type: null, expected struct Item at line 1 column 4" },
    });
    expect_outcomes<Pair>({
        { R"({"c": 1})", "unknown field `c`, expected `a` or `b` at line 1 column 4" },
    });
    expect_outcomes<Box<uint32_t>>({
        { R"({"w": 1})", "unknown field `w`, expected `v` at line 1 column 4" },
    });
    // On a later line, the column counts the bytes from that line's start.
    EXPECT_EQ(outcome<Box<std::string>>("{\n  \"v\": \"x\",\n  \"w\": 1\n}"),
        "unknown field `w`, expected `v` at line 3 column 5");
    // The same layout with all required fields present, to show that the line breaks themselves do
    // no harm.
    EXPECT_EQ(outcome<Item>("{\n  \"name\": \"x\",\n  \"at\": [1, 2, 3]\n}\n"), "ok");
    EXPECT_EQ(outcome<Item>("{\n  \"name\": \"x\"\n}"), "missing field `at` at line 3 column 1");
}

TEST(JsonReader, NestingLimit)
{
    // Each level is an object and an array: 64 levels use the 128 levels of
    // nesting, 65 need more.
    auto const nested = [](size_t levels) {
        // For two levels the result is {"children":[{"children":[]}]}. At least one level is
        // needed, since pop_back requires a non-empty string.
        std::string text;
        for (size_t i = 0; i < levels; ++i)
            text += "{\"children\":[";
        // Takes off the innermost "[" so that the complete "[]" can follow; the loop below then
        // closes the other levels, and the last brace closes the outermost object.
        text.pop_back();
        text += "[]";
        for (size_t i = 1; i < levels; ++i)
            text += "}]";
        return text + "}";
    };
    EXPECT_EQ(outcome<Node>(nested(64)), "ok");
    // The 129th level is the innermost object: the error counts its "{".
    std::string const too_deep = nested(65);
    // The text is one line, so a column is an offset plus one. Each level opens with 13 bytes,
    // which puts the 65th brace at offset 832 and the error at column 833.
    EXPECT_EQ(outcome<Node>(too_deep),
        "recursion limit exceeded at line 1 column " + std::to_string(too_deep.rfind('{') + 1));
}

// An empty array is read as a Box with no elements, and "1 element" is in the singular. Converting
// to the general error type must leave the message and its position unchanged.
TEST(JsonReader, ErrorChainLine)
{
    auto const result = json::read_text<Box<uint32_t>>("[]");
    ASSERT_FALSE(result);
    EXPECT_EQ(json::to_error(result.error()).one_line(),
        "invalid length 0, expected struct Box with 1 element at line 1 column 2");
}

} // namespace tervanix::json_test
