/*
 * Pins down the exact text that `write_text` produces from C++ values and checks that
 * `ron::read_text` turns that text back into equal values. The TERVANIX_ macros describe sample
 * types to the writer and the reader, and the first tests compare the output with literal strings
 * in pretty, compact, named and CRLF form. Failure cases look at the error held in the result
 * instead of the text. The round-trip tests then pass written text through `read_back`, which
 * reports a reading failure itself and hands back a default value. Floating-point checks compare
 * bit patterns, because ordinary equality cannot tell -0.0 from 0.0.
 */
#include "platform/ron/ron_writer.h"

#include "platform/ron/ron_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

namespace tervanix::ron_writer_test {

using ron::write_text;
using ron::WriteSettings;

// The settings document's records, as the settings module declares them.
struct StoredAudioSettings {
    float master_volume = 1.0f;
    float game_volume = 1.0f;
    float music_volume = 0.5f;
    float party_voice_volume = 1.0f;
    bool voice_enabled = true;
    // An empty optional still gets a line in the output, as `None`, so both device fields appear
    // in the default document.
    std::optional<std::string> input_device;
    std::optional<std::string> output_device;
    float microphone_gain = 1.0f;
    std::string push_to_talk = "keyboard:key_t";
    bool operator==(const StoredAudioSettings&) const = default;
};
TERVANIX_RECORD(StoredAudioSettings,
    defaulted("master_volume", &StoredAudioSettings::master_volume),
    defaulted("game_volume", &StoredAudioSettings::game_volume),
    defaulted("music_volume", &StoredAudioSettings::music_volume),
    defaulted("party_voice_volume", &StoredAudioSettings::party_voice_volume),
    defaulted("voice_enabled", &StoredAudioSettings::voice_enabled),
    field("input_device", &StoredAudioSettings::input_device),
    field("output_device", &StoredAudioSettings::output_device),
    defaulted("microphone_gain", &StoredAudioSettings::microphone_gain),
    defaulted("push_to_talk", &StoredAudioSettings::push_to_talk));

struct StoredControlsSettings {
    std::string contract_log = "keyboard:key_l";
    bool planet_tilt = true;
    bool operator==(const StoredControlsSettings&) const = default;
};
TERVANIX_RECORD(StoredControlsSettings,
    defaulted("contract_log", &StoredControlsSettings::contract_log),
    defaulted("planet_tilt", &StoredControlsSettings::planet_tilt));

struct StoredSettingsFile {
    uint32_t version = 3;
    StoredAudioSettings audio;
    StoredControlsSettings controls;
    bool operator==(const StoredSettingsFile&) const = default;
};
TERVANIX_RECORD(StoredSettingsFile,
    field("version", &StoredSettingsFile::version),
    defaulted("audio", &StoredSettingsFile::audio),
    defaulted("controls", &StoredSettingsFile::controls));

// Only the line end differs from the default settings, so the pretty layout and the four-space
// indent stay in force.
WriteSettings const settings_file_form { .new_line = "\r\n" };

TEST(RonWriter, DefaultSettingsDocumentIsExact)
{
    std::string const expected = "(\r\n"
                                 "    version: 3,\r\n"
                                 "    audio: (\r\n"
                                 "        master_volume: 1.0,\r\n"
                                 "        game_volume: 1.0,\r\n"
                                 "        music_volume: 0.5,\r\n"
                                 "        party_voice_volume: 1.0,\r\n"
                                 "        voice_enabled: true,\r\n"
                                 "        input_device: None,\r\n"
                                 "        output_device: None,\r\n"
                                 "        microphone_gain: 1.0,\r\n"
                                 "        push_to_talk: \"keyboard:key_t\",\r\n"
                                 "    ),\r\n"
                                 "    controls: (\r\n"
                                 "        contract_log: \"keyboard:key_l\",\r\n"
                                 "        planet_tilt: true,\r\n"
                                 "    ),\r\n"
                                 ")";
    // Checks the literal itself before it serves as the reference. Its 17 line ends take two bytes
    // each, 34 of the 416, so an edit that loses a carriage return stops here and not in a long
    // text difference. The closing parenthesis has no line end after it.
    ASSERT_EQ(expected.size(), 416u);
    auto const text = write_text(StoredSettingsFile {}, settings_file_form);
    // The result must be known to hold text before it is dereferenced on the next line; ASSERT
    // leaves the test, where EXPECT would carry on.
    ASSERT_TRUE(text.has_value()) << text.error().one_line();
    EXPECT_EQ(*text, expected);
}

TEST(RonWriter, ChosenDeviceIsSomeWithEscapedText)
{
    StoredSettingsFile file;
    // In memory the name holds two quotes, a tab and one backslash. The writer escapes each of
    // them, and the search string below escapes that result once more for C++, so `\\\\2` in the
    // source stands for `\\2` in the document.
    file.audio.output_device = "Speakers \"A\"\t\\2";
    file.audio.music_volume = 0.3f;
    file.audio.microphone_gain = 2.0f;
    auto const text = write_text(file, settings_file_form);
    ASSERT_TRUE(text.has_value());
    // The search includes the line end before and after the field, so the indent of eight spaces
    // and the trailing comma are checked too.
    EXPECT_NE(text->find("\r\n        output_device: Some(\"Speakers \\\"A\\\"\\t\\\\2\"),\r\n"), std::string::npos) << *text;
    // 0.3f is not exactly 0.3. The shortest digits that identify the float are written, not the
    // longer expansion of its stored value.
    EXPECT_NE(text->find("music_volume: 0.3,"), std::string::npos);
    EXPECT_NE(text->find("microphone_gain: 2.0,"), std::string::npos);
}

struct FloatCase {
    float value;
    std::string_view text;
};

// Positional means no exponent at any size: 1e30f is written as a 1 with thirty zeros and `.0`. A
// whole number keeps `.0`, and negative zero keeps its sign. The cases compare text, so NaN can be
// in the table although it never equals itself.
TEST(RonWriter, FloatsAreShortestPositional)
{
    FloatCase const cases[] = {
        { 1.0f, "1.0" },
        { 0.5f, "0.5" },
        { 0.0f, "0.0" },
        { 0.1f, "0.1" },
        { 0.0000001f, "0.0000001" },
        { 2.0f, "2.0" },
        { -0.0f, "-0.0" },
        { -1.25f, "-1.25" },
        { 123.456f, "123.456" },
        { 16777216.0f, "16777216.0" },
        { 1e30f, "1000000000000000000000000000000.0" },
        { std::numeric_limits<float>::max(), "340282350000000000000000000000000000000.0" },
        { std::numeric_limits<float>::denorm_min(), "0.000000000000000000000000000000000000000000001" },
        { std::numeric_limits<float>::infinity(), "inf" },
        { -std::numeric_limits<float>::infinity(), "-inf" },
        { std::numeric_limits<float>::quiet_NaN(), "NaN" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(write_text(c.value).value(), c.text);
}

TEST(RonWriter, DoublesAreShortestPositional)
{
    EXPECT_EQ(write_text(0.1).value(), "0.1");
    EXPECT_EQ(write_text(0.1 + 0.2).value(), "0.30000000000000004");
    // Widening 0.1f to double keeps the float's rounding error, and as a double that value needs
    // more digits to be identified. The width of the argument's type therefore decides the text,
    // and a float must not be widened before it is written.
    EXPECT_EQ(write_text(static_cast<double>(0.1f)).value(), "0.10000000149011612");
    EXPECT_EQ(write_text(1e300).value(), "1" + std::string(300, '0') + ".0");
    // The smallest positive double: 323 zeros after the point and then a single digit.
    EXPECT_EQ(write_text(5e-324).value(), "0." + std::string(323, '0') + "5");
    EXPECT_EQ(write_text(-2.5e-5).value(), "-0.000025");
}

// Takes a bit pattern instead of a number so that every finite value can be reached, subnormals
// and both zeros included. The return type has to be void because the ASSERT macros return from
// the enclosing function; a failure ends this call only, not the caller's loop.
template<typename Float, typename Bits>
void expect_round_trip(Bits bits)
{
    Float const value = std::bit_cast<Float>(bits);
    // Infinities and NaN are written as words without a decimal point, so the checks below do not
    // apply to them.
    if (!std::isfinite(value))
        return;
    std::string const text = write_text(value).value();
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    ASSERT_NE(text.find('.'), std::string::npos) << text;
    Float back = 0;
    // Parses with the standard library, not the project's own reader, so that a matching mistake
    // in writer and reader could not hide here.
    auto const result = std::from_chars(text.data(), text.data() + text.size(), back);
    // The parse must consume the whole text; a shorter match would mean that something after the
    // number was not part of it.
    ASSERT_EQ(result.ptr, text.data() + text.size()) << text;
    ASSERT_EQ(std::bit_cast<Bits>(back), bits) << text;
}

TEST(RonWriter, FloatsReadBackBitForBit)
{
    // The fixed seed gives the same sequence on each run, so a failing value can be reproduced.
    std::mt19937_64 random(20240611);
    for (int i = 0; i < 20000; ++i) {
        // The cast keeps the low 32 bits of the 64-bit draw, and the double on the next line gets
        // a fresh draw of its own.
        expect_round_trip<float>(static_cast<uint32_t>(random()));
        expect_round_trip<double>(static_cast<uint64_t>(random()));
    }
}

struct EscapeCase {
    std::string_view text;
    std::string_view written;
};

TEST(RonWriter, TextEscapes)
{
    using namespace std::string_view_literals;
    EscapeCase const cases[] = {
        { "plain text", "\"plain text\"" },
        { "\0"sv, "\"\\0\"" },
        { "a\tb\nc\rd", "\"a\\tb\\nc\\rd\"" },
        { "say \"hi\"", "\"say \\\"hi\\\"\"" },
        { "it's", "\"it\\'s\"" },
        { "C:\\dir", "\"C:\\\\dir\"" },
        { "\x01", "\"\\u{1}\"" },
        { "\x1f\x7f", "\"\\u{1f}\\u{7f}\"" },
        { "\u0085", "\"\\u{85}\"" },                     // Cc beyond ASCII
        { "no\u00a0break", "\"no\\u{a0}break\"" },       // Zs
        { "soft\u00adhyphen", "\"soft\\u{ad}hyphen\"" }, // Cf
        { "e\u0301", "\"e\\u{301}\"" },                  // combining acute: Grapheme_Extend
        { "\u0bbe", "\"\\u{bbe}\"" },                    // Mc listed as Other_Grapheme_Extend
        { "\uff9e", "\"\\u{ff9e}\"" },                   // Lm listed as Other_Grapheme_Extend
        { "\u2028\u2029", "\"\\u{2028}\\u{2029}\"" },    // Zl, Zp
        { "\u3000", "\"\\u{3000}\"" },                   // ideographic space
        { "\u200b", "\"\\u{200b}\"" },                   // zero width space: Cf
        { "\ue000", "\"\\u{e000}\"" },                   // private use
        { "\u0378", "\"\\u{378}\"" },                    // unassigned
        { "\U0010ffff", "\"\\u{10ffff}\"" },             // noncharacter
        { "caf\u00e9 \u00ae", "\"caf\u00e9 \u00ae\"" },  // é and ® stand as themselves
        { "\u4e16\u754c \U0001f680", "\"\u4e16\u754c \U0001f680\"" },
        { "\u0903", "\"\u0903\"" }, // a spacing mark that extends nothing stays
    };
    for (auto const& c : cases)
        EXPECT_EQ(write_text(std::string(c.text)).value(), c.written) << c.written;
}

TEST(RonWriter, TextThatIsNotUtf8Fails)
{
    // Each sample breaks UTF-8 in its own way: a byte that can never occur, a stray continuation
    // byte, an overlong NUL, a three-byte sequence cut short, the surrogate U+D800, a value above
    // U+10FFFF, and a four-byte sequence cut short after good text.
    for (std::string_view bad : { "\xff", "a\x80", "\xc0\x80", "\xe2\x82", "\xed\xa0\x80", "\xf4\x90\x80\x80", "ok\xf0\x9f\x98" }) {
        auto const text = write_text(std::string(bad));
        ASSERT_FALSE(text.has_value()) << bad;
        EXPECT_NE(text.error().message().find("not valid UTF-8"), std::string::npos);
    }
}

// Records of every declared form, for the remaining value kinds.
TERVANIX_ENUM(Hull, uint8_t, Light, Heavy);

struct Mass {
    float tons = 0;
    bool operator==(const Mass&) const = default;
};
// A newtype is written as its bare value in parentheses, without the member's name: 12.5 tons
// becomes `(12.5)`.
TERVANIX_NEWTYPE(Mass, tons);

struct Span {
    int32_t low = 0;
    int32_t high = 0;
    bool operator==(const Span&) const = default;
};
// The field names given here do not appear in the output; a tuple is written by position, so low
// -3 and high 7 become `(-3, 7)`.
TERVANIX_TUPLE(Span, field("low", &Span::low), field("high", &Span::high));

struct Docked {
    bool operator==(const Docked&) const = default;
};
TERVANIX_UNIT(Docked);

struct Cruising {
    float speed = 0;
    std::vector<uint16_t> waypoints;
    bool operator==(const Cruising&) const = default;
};
TERVANIX_RECORD(Cruising, field("speed", &Cruising::speed), field("waypoints", &Cruising::waypoints));

struct Towed {
    std::string by;
    bool operator==(const Towed&) const = default;
};
TERVANIX_NEWTYPE(Towed, by);

struct Drifting {
    float x = 0;
    float y = 0;
    bool operator==(const Drifting&) const = default;
};
TERVANIX_TUPLE(Drifting, field("x", &Drifting::x), field("y", &Drifting::y));

using Motion = std::variant<Docked, Cruising, Towed, Drifting>;
// The alternatives cover the unit, record, newtype and tuple forms, so each way of writing a
// variant's content after its name is exercised.
TERVANIX_VARIANT(Motion);

struct Part {
    std::string id;
    std::optional<Mass> mass;
    bool operator==(const Part&) const = default;
};
TERVANIX_RECORD(Part, field("id", &Part::id), field("mass", &Part::mass));

// Gathers the value kinds in one record so that a single document can be compared as a whole. A
// new member also needs a line in the macro below and in both expected texts, pretty and compact.
struct Ship {
    bool active = false;
    int8_t trim = 0;
    uint64_t serial = 0;
    int64_t offset = 0;
    double drift = 0;
    Hull hull = Hull::Light;
    Mass mass;
    Span span;
    Docked berth;
    std::array<float, 3> position {};
    std::array<Span, 2> limits {};
    std::vector<Part> parts;
    std::vector<int> empty_list;
    std::map<std::string, uint32_t> cargo;
    std::map<std::string, uint32_t> empty_map;
    std::optional<std::string> note;
    std::vector<Motion> motions;
    bool operator==(const Ship&) const = default;
};
TERVANIX_RECORD(Ship,
    field("active", &Ship::active),
    field("trim", &Ship::trim),
    field("serial", &Ship::serial),
    field("offset", &Ship::offset),
    field("drift", &Ship::drift),
    field("hull", &Ship::hull),
    field("mass", &Ship::mass),
    field("span", &Ship::span),
    field("berth", &Ship::berth),
    field("position", &Ship::position),
    field("limits", &Ship::limits),
    field("parts", &Ship::parts),
    field("empty_list", &Ship::empty_list),
    field("cargo", &Ship::cargo),
    field("empty_map", &Ship::empty_map),
    field("note", &Ship::note),
    field("motions", &Ship::motions));

// Fills the record with values at the edges of their types. `empty_list`, `empty_map` and `note`
// are left alone on purpose, since their empty forms `[]`, `{}` and `None` are part of the
// expected text.
Ship sample_ship()
{
    Ship ship;
    ship.active = true;
    // The lowest int8_t; it must come out as the number -128 and not as a character.
    ship.trim = -128;
    // Above the range of int64_t and beyond what a double can hold exactly, so a detour through
    // either type would change the digits.
    ship.serial = std::numeric_limits<uint64_t>::max();
    ship.offset = std::numeric_limits<int64_t>::min();
    ship.drift = 0.25;
    ship.hull = Hull::Heavy;
    ship.mass = { 12.5f };
    ship.span = { -3, 7 };
    ship.position = { 1.0f, -2.5f, 0.0f };
    ship.limits = { Span { 0, 1 }, Span { 2, 3 } };
    ship.parts = { Part { "hull", Mass { 3.0f } }, Part { "engine", std::nullopt } };
    // Listed with ore first, but std::map iterates in key order, so the expected text has ice
    // before ore.
    ship.cargo = { { "ore", 40 }, { "ice", 2 } };
    ship.motions = { Docked {}, Cruising { 0.5f, { 1, 2 } }, Towed { "tug" }, Drifting { 1.0f, 2.0f } };
    return ship;
}

TEST(RonWriter, EveryValueKindInPrettyForm)
{
    // The raw literal begins with the document's own opening parenthesis and ends with its closing
    // one, with no line end after it. Layout depends on content: the array of floats stays on one
    // line, the array of tuples gets a line for each element, and a vector is spread out even when
    // it holds plain integers.
    std::string_view const expected = R"((
    active: true,
    trim: -128,
    serial: 18446744073709551615,
    offset: -9223372036854775808,
    drift: 0.25,
    hull: Heavy,
    mass: (12.5),
    span: (-3, 7),
    berth: Docked,
    position: (1.0, -2.5, 0.0),
    limits: (
        (0, 1),
        (2, 3),
    ),
    parts: [
        (
            id: "hull",
            mass: Some((3.0)),
        ),
        (
            id: "engine",
            mass: None,
        ),
    ],
    empty_list: [],
    cargo: {
        "ice": 2,
        "ore": 40,
    },
    empty_map: {},
    note: None,
    motions: [
        Docked,
        Cruising(
            speed: 0.5,
            waypoints: [
                1,
                2,
            ],
        ),
        Towed("tug"),
        Drifting(1.0, 2.0),
    ],
))";
    auto const text = write_text(sample_ship());
    ASSERT_TRUE(text.has_value()) << text.error().one_line();
    EXPECT_EQ(*text, expected);
}

// Has no equality operator because it is only written and compared as text, never read back.
struct Small {
    int a = 1;
    std::vector<int> b { 1, 2 };
};
TERVANIX_RECORD(Small, field("a", &Small::a), field("b", &Small::b));

// Compact form drops the trailing commas as well as the white space: the last element is followed
// directly by the closing bracket.
TEST(RonWriter, CompactForm)
{
    EXPECT_EQ(write_text(Small {}, { .pretty = false }).value(), "(a:1,b:[1,2])");
    EXPECT_EQ(write_text(sample_ship(), { .pretty = false }).value(),
        "(active:true,trim:-128,serial:18446744073709551615,offset:-9223372036854775808,drift:0.25,hull:Heavy,"
        "mass:(12.5),span:(-3,7),berth:Docked,position:(1.0,-2.5,0.0),limits:((0,1),(2,3)),"
        "parts:[(id:\"hull\",mass:Some((3.0))),(id:\"engine\",mass:None)],empty_list:[],"
        "cargo:{\"ice\":2,\"ore\":40},empty_map:{},note:None,"
        "motions:[Docked,Cruising(speed:0.5,waypoints:[1,2]),Towed(\"tug\"),Drifting(1.0,2.0)])");
}

TEST(RonWriter, StructNamesPrecedeEveryRecord)
{
    Part const part { "hull", Mass { 3.0f } };
    // Names reach nested values too, and newtypes as well as records, so the mass inside the
    // optional becomes `Some(Mass(3.0))`.
    EXPECT_EQ(write_text(part, { .pretty = false, .struct_names = true }).value(), "Part(id:\"hull\",mass:Some(Mass(3.0)))");
    EXPECT_EQ(write_text(StoredControlsSettings {}, { .struct_names = true }).value(),
        "StoredControlsSettings(\n    contract_log: \"keyboard:key_l\",\n    planet_tilt: true,\n)");
    // Variant alternatives carry their variant name in every form.
    EXPECT_EQ(write_text(Motion { Towed { "tug" } }, { .struct_names = true }).value(), "Towed(\"tug\")");
}

TEST(RonWriter, IndentAndLineEndAreSettings)
{
    EXPECT_EQ(write_text(StoredControlsSettings {}, { .new_line = "\r\n", .indent = "\t" }).value(),
        "(\r\n\tcontract_log: \"keyboard:key_l\",\r\n\tplanet_tilt: true,\r\n)");
}

TEST(RonWriter, TopLevelValuesOfEveryKind)
{
    EXPECT_EQ(write_text(true).value(), "true");
    // uint8_t is a character type in C++, so this guards against the value being written as a
    // character.
    EXPECT_EQ(write_text(uint8_t { 255 }).value(), "255");
    EXPECT_EQ(write_text(int16_t { -32768 }).value(), "-32768");
    EXPECT_EQ(write_text(std::optional<int> {}).value(), "None");
    EXPECT_EQ(write_text(std::optional<int> { 4 }).value(), "Some(4)");
    EXPECT_EQ(write_text(std::vector<std::string> { "a" }).value(), "[\n    \"a\",\n]");
    // An array is written in parentheses like a tuple, so an empty one is `()`, while an empty
    // vector is `[]`.
    EXPECT_EQ(write_text(std::array<int, 0> {}).value(), "()");
    EXPECT_EQ(write_text(Docked {}).value(), "Docked");
    EXPECT_EQ(write_text(Hull::Light).value(), "Light");
}

struct Odd {
    int value = 0;
    bool operator==(const Odd&) const = default;
};
// The hyphen and the dot do not fit a plain identifier but do fit a raw one, so the writer puts
// `r#` in front of the name.
TERVANIX_RECORD(Odd, field("max-speed.v2", &Odd::value));

struct Broken {
    int value = 0;
};
// A space fits neither a plain nor a raw identifier, so writing this record has to fail.
TERVANIX_RECORD(Broken, field("two words", &Broken::value));

TEST(RonWriter, NamesThatAreNoPlainIdentifier)
{
    EXPECT_EQ(write_text(Odd { 1 }, { .pretty = false }).value(), "(r#max-speed.v2:1)");
    auto const broken = write_text(Broken { 1 });
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().message(), "the name \"two words\" cannot be written as a RON identifier");
}

TEST(RonWriter, EnumValueWithoutNameFails)
{
    // Hull has names for Light and Heavy only. The cast makes a value that matches neither, and
    // the writer reports it with its number instead of inventing a text.
    auto const text = write_text(static_cast<Hull>(7));
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().message(), "enum value 7 is not a variant of `Hull`");
}

// ---- What the writer writes, the reader reads back ----------------------------

template<typename T>
T read_back(const std::string& text, const ron::ReadSettings& settings = {})
{
    auto result = ron::read_text<T>(text, settings);
    if (!result) {
        ADD_FAILURE() << "reading back failed: " << result.error().to_string() << "\n" << text;
        return T {};
    }
    // Dereferencing the moved result gives an rvalue, so the value is moved out and large vectors
    // are not copied.
    return *std::move(result);
}

TEST(RonWriterRoundTrip, EveryValueKindInEveryForm)
{
    Ship const ship = sample_ship();
    EXPECT_EQ(read_back<Ship>(write_text(ship).value()), ship);
    EXPECT_EQ(read_back<Ship>(write_text(ship, { .pretty = false }).value()), ship);
    EXPECT_EQ(read_back<Ship>(write_text(ship, { .new_line = "\r\n", .indent = "\t" }).value()), ship);
    ron::ReadSettings names_required;
    // Sets the extension for explicit struct names on the reading side, to go with text written
    // with `struct_names`.
    names_required.extensions = ron::explicit_struct_names;
    EXPECT_EQ(read_back<Ship>(write_text(ship, { .struct_names = true }).value(), names_required), ship);
    EXPECT_EQ(read_back<Ship>(write_text(ship).value(), ron::ReadSettings::game_data()), ship);
}

TEST(RonWriterRoundTrip, SettingsDocument)
{
    // The changed members differ from their defaults, so a value lost on the way would come back
    // as the default and fail the comparison. The device name mixes characters that are escaped
    // with an é that is not.
    StoredSettingsFile file;
    file.audio.input_device = "Mic \"USB\"\t\\ caf\u00e9 \u00a0";
    file.audio.master_volume = 0.3f;
    file.controls.planet_tilt = false;
    EXPECT_EQ(read_back<StoredSettingsFile>(write_text(file, settings_file_form).value()), file);
}

// Encodes a code point without using the code under test. U+00E9 takes two bytes: 0xe9 >> 6 is 3,
// giving 0xc3, and the low six bits 0x29 give 0xa9. U+1F680 takes four: f0 9f 9a 80. Surrogates
// and values above U+10FFFF are not checked for, so callers must not pass them; the loops below
// stay clear of both.
void append_utf8_for_test(std::string& text, char32_t c)
{
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xc0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xe0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        text += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        text += static_cast<char>(0xf0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        text += static_cast<char>(0x80 | (c & 0x3f));
    }
}

TEST(RonWriterRoundTrip, EveryEscapedCharacter)
{
    // Every character below U+0800, the general punctuation block, and a few
    // formats, noncharacters, private use and other planes.
    std::string text;
    // Starts at zero, so the string contains a NUL byte. That works because std::string carries
    // its length and nothing here goes through a C string.
    for (char32_t c = 0; c < 0x800; ++c)
        append_utf8_for_test(text, c);
    for (char32_t c = 0x2000; c < 0x2070; ++c)
        append_utf8_for_test(text, c);
    for (char32_t c : { 0xfeffu, 0xfff9u, 0xfffdu, 0xfffeu, 0xffffu, 0xe000u, 0x1f680u, 0xe0001u, 0x10ffffu })
        append_utf8_for_test(text, c);
    // The short entries are the ones a reader could confuse with syntax: the empty string, lone
    // quotes, a lone backslash, and text that itself looks like a raw string.
    std::vector<std::string> const texts { text, "", "'", "\"", "\\", "r#\"raw\"#" };
    EXPECT_EQ(read_back<std::vector<std::string>>(write_text(texts).value()), texts);
}

TEST(RonWriterRoundTrip, FloatsReadBackBitForBit)
{
    std::mt19937_64 random(77);
    // Random bits would hardly ever hit these values, so they are put in by hand. NaN is left out
    // and checked on its own at the end, where only its being a NaN matters and not its bits.
    std::vector<float> floats { 0.0f, -0.0f, 1e30f, std::numeric_limits<float>::max(),
        std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity() };
    std::vector<double> doubles { 0.0, -0.0, 1e300, std::numeric_limits<double>::max(),
        std::numeric_limits<double>::denorm_min() };
    // The number of floats ends the loop. Doubles are drawn in the same passes, and non-finite
    // draws of either type are dropped separately, so the two vectors need not end up the same
    // length.
    while (floats.size() < 20000) {
        float const f = std::bit_cast<float>(static_cast<uint32_t>(random()));
        double const d = std::bit_cast<double>(static_cast<uint64_t>(random()));
        if (std::isfinite(f))
            floats.push_back(f);
        if (std::isfinite(d))
            doubles.push_back(d);
    }
    auto const floats_back = read_back<std::vector<float>>(write_text(floats).value());
    auto const doubles_back = read_back<std::vector<double>>(write_text(doubles).value());
    // If reading fails, `read_back` returns an empty vector. Stopping on a size mismatch keeps the
    // loops below from indexing past its end.
    ASSERT_EQ(floats_back.size(), floats.size());
    ASSERT_EQ(doubles_back.size(), doubles.size());
    for (size_t i = 0; i < floats.size(); ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(floats_back[i]), std::bit_cast<uint32_t>(floats[i])) << floats[i];
    for (size_t i = 0; i < doubles.size(); ++i)
        ASSERT_EQ(std::bit_cast<uint64_t>(doubles_back[i]), std::bit_cast<uint64_t>(doubles[i])) << doubles[i];
    EXPECT_TRUE(std::isnan(read_back<float>(write_text(std::numeric_limits<float>::quiet_NaN()).value())));
}

TEST(RonWriterRoundTrip, RawIdentifierFieldsAndTuples)
{
    EXPECT_EQ(read_back<Odd>(write_text(Odd { 5 }).value()), Odd { 5 });
    std::pair<int32_t, std::string> const pair { -4, "x" };
    EXPECT_EQ(write_text(pair, { .pretty = false }).value(), "(-4,\"x\")");
    // The pair is const, so decltype gives a const type, and `read_back` needs the plain one.
    // Naming the type this way also avoids a comma between template arguments, which the macro
    // would take as the end of its own argument.
    EXPECT_EQ(read_back<std::remove_const_t<decltype(pair)>>(write_text(pair).value()), pair);
    std::tuple<float, bool> const scalars { 1.5f, true };
    EXPECT_EQ(write_text(scalars).value(), "(1.5, true)");
}

// A type with a text form of its own: a colour written as "#rrggbb".
struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// Rgb has no TERVANIX_ declaration; this function and `read_ron` give it its text form instead.
// That form also applies when an Rgb is a field or a vector element, as Paint shows.
void write_ron(ron::TextWriter& writer, const Rgb& colour)
{
    // Exactly large enough: the hash, six hex digits and the terminating NUL. Each channel is at
    // most 255, so `%02x` never yields more than two digits; 255, 128, 0 becomes `#ff8000`.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.r, colour.g, colour.b);
    writer.write_string(text);
}

bool read_ron(ron::Reader& reader, Rgb& colour)
{
    std::string text;
    if (!reader.read_string(text))
        return false;
    // `%x` stores through a pointer to unsigned int, so the channels cannot be scanned straight
    // into the uint8_t members.
    unsigned r = 0, g = 0, b = 0;
    // The length has to be tested separately because sscanf stops after the third channel and
    // would not notice anything that follows it.
    if (text.size() != 7 || std::sscanf(text.c_str(), "#%2x%2x%2x", &r, &g, &b) != 3)
        return reader.fail(ron::ErrorKind::expected_string);
    // Assigned only after the checks have passed, so a rejected text leaves the caller's colour as
    // it was.
    colour = { static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b) };
    return true;
}

struct Paint {
    Rgb base;
    std::vector<Rgb> accents;
    bool operator==(const Paint&) const = default;
};
TERVANIX_RECORD(Paint, field("base", &Paint::base), field("accents", &Paint::accents));

TEST(RonWriterRoundTrip, TypeWithItsOwnForm)
{
    Paint const paint { { 255, 128, 0 }, { { 1, 2, 3 } } };
    auto const text = write_text(paint, { .pretty = false });
    // Small channel values keep their leading zero, so 1, 2, 3 becomes `#010203`; without the
    // padding the text would be shorter than the seven characters `read_ron` requires.
    EXPECT_EQ(text.value(), "(base:\"#ff8000\",accents:[\"#010203\"])");
    EXPECT_EQ(read_back<Paint>(*text), paint);
}

} // namespace tervanix::ron_writer_test
