/*
 * Checks how client settings text becomes a ClientSettings record and how a record becomes text
 * again. The decode tests start from a default record, apply a case's changes to it and compare
 * whole records, so a field that moves unexpectedly fails as well. The sanitize and normalize
 * tests call those functions directly on values in memory, where limits and fallbacks are easier
 * to see than through a parsed text. The convert tests go the other way, and the last one closes
 * the loop by encoding a record and decoding the result. The tests share no mutable state, so
 * their order does not matter.
 */
#include "client/settings/client_settings.h"
#include "client/settings/settings_storage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace tervanix::client {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
// <cmath> can also declare a function named nan in the global namespace; this constant sits in an
// inner scope and is found first.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// What a decoded text must hold: a change made to the defaults.
using Expectation = std::function<void(ClientSettings&)>;

// The views point into string literals, which outlive the table. A row whose text came from a
// temporary std::string would leave them dangling.
struct DecodeCase {
    std::string_view name;
    std::string_view text;
    std::optional<Expectation> expected; // none: the decode fails
    // Searched for as a substring of one_line(), so a row can match the outer message alone or
    // reach into the cause, down to a position such as 1:2.
    std::string_view error_part = {};    // a piece of the failure's one-line form
};

// For text that must decode successfully to the plain defaults, unlike std::nullopt, which demands
// a failure.
void no_change(ClientSettings&) { }

TEST(ClientSettingsDecode, CaseTable)
{
    // The version number is parsed but does not select a format: 0, 3 and 7 give the same result.
    // It must fit 32 unsigned bits, so 4294967295 decodes and 4294967296 fails. A text without a
    // version can still be read in the legacy form, as "(master_volume: 0.8)" is, but once a
    // version is present the top-level master_volume counts as an unknown field and is skipped.
    DecodeCase const cases[] = {
        { "version only", "(version: 3)", no_change },
        { "versioned with every field",
            "(version: 3, audio: (master_volume: 0.25, game_volume: 0.5, music_volume: 0.75, party_voice_volume: 0.0,"
            " voice_enabled: false, input_device: Some(\"mic\"), output_device: None, microphone_gain: 1.5,"
            " push_to_talk: \"mouse:back\"), controls: (contract_log: \"keyboard:f4\", planet_tilt: false))",
            [](ClientSettings& s) {
                s.audio.master_volume = 0.25f;
                s.audio.game_volume = 0.5f;
                s.audio.music_volume = 0.75f;
                s.audio.party_voice_volume = 0.0f;
                s.audio.voice_enabled = false;
                s.audio.input_device = "mic";
                // output_device is None in the text and is not set here, so the row also relies on
                // the default being no device.
                s.audio.microphone_gain = 1.5f;
                s.audio.push_to_talk = MouseBack {};
                s.contract_log = KeyboardKey { BindingKey::F4 };
                s.planet_tilt = false;
            } },
        { "type names and trailing commas",
            "StoredSettingsFile(version: 3, audio: StoredAudioSettings(master_volume: 0.5,),"
            " controls: StoredControlsSettings(planet_tilt: false,),)",
            [](ClientSettings& s) {
                // The type names may be left out, but when written they must match;
                // "Settings(version: 3)" further down is refused.
                s.audio.master_volume = 0.5f;
                s.planet_tilt = false;
            } },
        { "fields in any order", "(controls: (planet_tilt: false), audio: (), version: 3)",
            [](ClientSettings& s) { s.planet_tilt = false; } },
        { "empty audio section", "(version: 3, audio: ())", no_change },
        { "version 0", "(version: 0)", no_change },
        { "version 7", "(version: 7)", no_change },
        { "largest version", "(version: 4294967295)", no_change },
        { "version written in hex", "(version: 0x3)", no_change },
        { "negative version", "(version: -1)", std::nullopt, "invalid versioned settings document" },
        { "fractional version", "(version: 3.5)", std::nullopt, "invalid versioned settings document" },
        { "quoted version", "(version: \"3\")", std::nullopt, "invalid versioned settings document" },
        { "version too large", "(version: 4294967296)", std::nullopt, "invalid versioned settings document" },
        { "empty text", "", std::nullopt, "invalid versioned settings document" },
        { "empty root", "()", std::nullopt, "invalid versioned settings document: 1:2: Unexpected missing field named `version`" },
        { "legacy master volume only", "(master_volume: 0.8)",
            [](ClientSettings& s) { s.audio.master_volume = 0.8f; } },
        { "legacy with its own name", "LegacySettingsFile(master_volume: 0.8, push_to_talk: \"mouse:other_4\")",
            [](ClientSettings& s) {
                s.audio.master_volume = 0.8f;
                s.audio.push_to_talk = MouseOther { 4 };
            } },
        { "legacy older push-to-talk text", "(master_volume: 0.8, push_to_talk: \"KeyV\")",
            [](ClientSettings& s) {
                s.audio.master_volume = 0.8f;
                // The older spelling has no "keyboard:" prefix, yet gives the same kind of binding
                // as the prefixed form.
                s.audio.push_to_talk = KeyboardKey { BindingKey::KeyV };
            } },
        { "legacy ignores its music volume", "(master_volume: 0.8, music_volume: 0.1)",
            [](ClientSettings& s) { s.audio.master_volume = 0.8f; } },
        { "legacy clamps", "(master_volume: 7, microphone_gain: -1)",
            [](ClientSettings& s) { s.audio.microphone_gain = 0.0f; } },
        { "legacy with NaN master volume", "(master_volume: NaN)", std::nullopt, "invalid versioned settings document" },
        { "legacy with a type fault", "(master_volume: 0.8, voice_enabled: 1)", std::nullopt,
            "invalid versioned settings document" },
        { "versioned wins over a top-level master volume", "(version: 3, master_volume: 0.2)", no_change },
        { "out of range and non-finite numbers",
            "(version: 3, audio: (master_volume: 2.5, game_volume: -0.3, music_volume: inf,"
            " party_voice_volume: -inf, microphone_gain: 3.0))",
            [](ClientSettings& s) {
                // Two of the five numbers show up as changes: -0.3 is raised to 0 and 3.0 is
                // lowered to 2. The others land on their defaults: 2.5 is clamped to 1, and the
                // infinities fall back to 0.5 for music and 1 for party voice.
                s.audio.game_volume = 0.0f;
                s.audio.microphone_gain = 2.0f;
            } },
        { "NaN volumes", "(version: 3, audio: (music_volume: NaN, microphone_gain: NaN))", no_change },
        { "unknown fields of any form",
            "(version: 3, extra: [1, (a: 2), {\"k\": Some(3)}], audio: (future: Thing(x: 1), master_volume: 0.5),"
            " controls: (later: \"x\"))",
            [](ClientSettings& s) { s.audio.master_volume = 0.5f; } },
        { "duplicate field in audio", "(version: 3, audio: (master_volume: 0.5, master_volume: 0.6))", std::nullopt,
            "invalid versioned settings document: 1:" },
        { "duplicate version", "(version: 3, version: 3)", std::nullopt, "duplicate field" },
        { "wrong root name", "Settings(version: 3)", std::nullopt, "invalid versioned settings document" },
        { "wrong nested name", "(version: 3, audio: Audio())", std::nullopt, "invalid versioned settings document" },
        { "legacy name on a versioned text", "LegacySettingsFile(version: 3)", std::nullopt,
            "invalid versioned settings document" },
        { "legacy under the versioned name", "StoredSettingsFile(master_volume: 0.5)", std::nullopt,
            "missing field named `version`" },
        { "trailing text", "(version: 3) x", std::nullopt, "invalid versioned settings document" },
        { "trailing comments", "(version: 3) // done\n/* and */ ", no_change },
        { "bare string for an optional", "(version: 3, audio: (input_device: \"mic\"))", std::nullopt,
            "invalid versioned settings document" },
        { "implicit some switched on", "#![enable(implicit_some)] (version: 3, audio: (input_device: \"mic\"))",
            [](ClientSettings& s) { s.audio.input_device = "mic"; } },
        { "some with a trailing comma", "(version: 3, audio: (output_device: Some(\"out\",)))",
            [](ClientSettings& s) { s.audio.output_device = "out"; } },
        { "number for an optional text", "(version: 3, audio: (input_device: 3))", std::nullopt,
            "invalid versioned settings document" },
        { "1 for a bool", "(version: 3, controls: (planet_tilt: 1))", std::nullopt,
            "invalid versioned settings document" },
        { "quoted number", "(version: 3, audio: (master_volume: \"1\"))", std::nullopt,
            "invalid versioned settings document" },
        { "device names normalized",
            "(version: 3, audio: (input_device: Some(\"  mic  \"), output_device: Some(\" \\t \")))",
            [](ClientSettings& s) { s.audio.input_device = "mic"; } },
        { "unusable bindings take their defaults",
            "(version: 3, audio: (push_to_talk: \"nothing\"), controls: (contract_log: \"\"))", no_change },
        { "explicit struct names required when switched on", "#![enable(explicit_struct_names)] (version: 3)",
            std::nullopt, "invalid versioned settings document" },
    };
    for (const DecodeCase& c : cases) {
        // The rows share the same assertion lines, so the name is what tells which row failed.
        SCOPED_TRACE(c.name);
        Result<ClientSettings> decoded = decode_settings_text(c.text);
        if (c.expected) {
            // A failed ASSERT leaves the whole test, so later rows do not run; going on would read
            // a value that is not there. The streamed error() is evaluated only on failure, when
            // an error exists.
            ASSERT_TRUE(decoded.has_value()) << decoded.error().one_line();
            ClientSettings expected;
            (*c.expected)(expected);
            EXPECT_EQ(*decoded, expected);
        } else {
            ASSERT_FALSE(decoded.has_value());
            // The front of the chain is the outermost message. The cause comes after it, and
            // one_line() joins them into the text searched below.
            EXPECT_EQ(decoded.error().chain().front(), "invalid versioned settings document");
            EXPECT_NE(decoded.error().one_line().find(c.error_part), std::string::npos) << decoded.error().one_line();
        }
    }
}

TEST(ClientSettingsDecode, NestingBeyondTheLimitFails)
{
    auto nested = [](int depth) {
        // nested(2) gives "(version: 3, x: [[]])". The field x is unknown, so this shows that
        // depth counts even in values that are skipped.
        return "(version: 3, x: " + std::string(depth, '[') + std::string(depth, ']') + ")";
    };
    // The two depths bracket the limit without pinning it: 40 must pass and 200 must fail, so it
    // can move between them without a change here.
    EXPECT_TRUE(decode_settings_text(nested(40)));
    auto deep = decode_settings_text(nested(200));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message(), "invalid versioned settings document");
}

TEST(ClientSettingsDecode, ErrorNamesTheVersionedFaultNotTheLegacyOne)
{
    // The legacy reading fails at its duplicate too; only the versioned fault is shown.
    auto decoded = decode_settings_text("(master_volume: 0.5, master_volume: 0.5)");
    ASSERT_FALSE(decoded);
    // One outer message and one cause; a legacy fault added to the chain would make three. It must
    // be an ASSERT because the next check indexes element 1.
    ASSERT_EQ(decoded.error().chain().size(), 2u);
    EXPECT_NE(decoded.error().chain()[1].find("version"), std::string::npos) << decoded.error().one_line();
}

TEST(ClientSettingsDecode, FileErrorsCarryThePath)
{
    auto missing = decode_settings_document("/nonexistent-folder/settings.ron");
    ASSERT_FALSE(missing);
    // The path is part of the outermost message, and this differs from the decode message because
    // the read fails before there is text to parse.
    EXPECT_EQ(missing.error().message(), "reading client settings /nonexistent-folder/settings.ron");
}

TEST(ClientSettingsSanitize, ClampsAndFallsBack)
{
    struct Case {
        // One input needs three expectations: volumes stop at 1 and gain at 2, while music has its
        // own fallback of 0.5.
        float value, volume_expected, music_expected, gain_expected;
    };
    // Finite values are clamped and non-finite ones replaced: 2.5 becomes 1 as a volume and 2 as a
    // gain, but inf becomes 1 as a gain, its fallback and not its upper limit. The 1.5 row shows a
    // value that is too high for a volume and still valid as a gain.
    Case const cases[] = {
        { 0.5f, 0.5f, 0.5f, 0.5f },
        { 2.5f, 1.0f, 1.0f, 2.0f },
        { 3.0f, 1.0f, 1.0f, 2.0f },
        { -0.3f, 0.0f, 0.0f, 0.0f },
        { 1.5f, 1.0f, 1.0f, 1.5f },
        { nan, 1.0f, 0.5f, 1.0f },
        { inf, 1.0f, 0.5f, 1.0f },
        { -inf, 1.0f, 0.5f, 1.0f },
    };
    for (const Case& c : cases) {
        ClientAudioSettings audio;
        audio.master_volume = audio.game_volume = audio.party_voice_volume = c.value;
        audio.music_volume = c.value;
        audio.microphone_gain = c.value;
        sanitize_client_settings(audio);
        // The comparison is exact, and a NaN left in place would fail it because NaN equals
        // nothing, itself included.
        EXPECT_EQ(audio.master_volume, c.volume_expected) << c.value;
        EXPECT_EQ(audio.game_volume, c.volume_expected) << c.value;
        EXPECT_EQ(audio.party_voice_volume, c.volume_expected) << c.value;
        EXPECT_EQ(audio.music_volume, c.music_expected) << c.value;
        EXPECT_EQ(audio.microphone_gain, c.gain_expected) << c.value;
    }
}

TEST(ClientSettingsSanitize, NormalizesDeviceNames)
{
    std::string const long_ascii(300, 'a');
    std::string long_wide;
    for (int i = 0; i < 300; ++i)
        long_wide += "\xc3\xa9"; // é, two bytes each
    // 921,600 bytes of one-byte characters, the same byte size as the emoji string below, so the
    // two differ in character count alone.
    std::string const huge_ascii(900 * 1024, 'n');
    std::string huge_emoji; // 230,400 characters of four bytes each
    for (size_t i = 0; i < 900 * 1024 / 4; ++i)
        huge_emoji += "\xf0\x9f\x8e\xa7";
    struct Case {
        std::optional<std::string> in, out;
    };
    // Blank names and missing ones both end as std::nullopt, and trimming covers Unicode spaces
    // such as U+00A0 and U+3000. A character is kept or dropped whole: 255 letters, "b" and an
    // emoji lose all four emoji bytes. In the last row the cut at 256 keeps one of the two spaces,
    // which shows that trimming comes first.
    Case const cases[] = {
        { std::nullopt, std::nullopt },
        { "", std::nullopt },
        { "   ", std::nullopt },
        { "\t\n\u00a0\u2003", std::nullopt },
        { "  Headset  ", "Headset" },
        { "\u00a0Mic\u3000", "Mic" },
        { long_ascii, std::string(256, 'a') },
        { long_wide, long_wide.substr(0, 512) },
        // The cap is 256 characters, counted as characters, not bytes.
        { std::string(255, 'a'), std::string(255, 'a') },
        { std::string(256, 'a'), std::string(256, 'a') },
        { std::string(257, 'a'), std::string(256, 'a') },
        { std::string(255, 'a') + "\xc3\xa9", std::string(255, 'a') + "\xc3\xa9" },
        { std::string(255, 'a') + "\xc3\xa9" + "b", std::string(255, 'a') + "\xc3\xa9" },
        { std::string(255, 'a') + "b\xf0\x9f\x8e\xa7", std::string(256, 'a').replace(255, 1, "b") },
        { huge_ascii, std::string(256, 'n') },
        { huge_emoji, huge_emoji.substr(0, 256 * 4) },
        // The cut is not followed by a second trim.
        { std::string(255, 'x') + "  y", std::string(255, 'x') + " " },
    };
    for (const Case& c : cases) {
        // The function edits its argument in place and the table is const, so each row works on a
        // copy.
        std::optional<std::string> name = c.in;
        normalize_device_name(name);
        EXPECT_EQ(name, c.out);
    }
}

TEST(ClientSettingsConvert, StoredAudioCopiesAsIsAndWritesTheBindingText)
{
    ClientAudioSettings audio;
    audio.master_volume = 7.0f; // not sanitized here
    // The blanks must survive the conversion, since trimming belongs to normalize_device_name.
    audio.input_device = " x ";
    audio.push_to_talk = MouseOther { 12 };
    StoredAudioSettings const stored = settings_to_stored_audio(audio);
    EXPECT_EQ(stored.master_volume, 7.0f);
    EXPECT_EQ(stored.input_device, " x ");
    EXPECT_EQ(stored.push_to_talk, "mouse:other_12");
    // Ties the two sets of defaults together: changing a default in one struct and not in the
    // other fails here.
    EXPECT_EQ(settings_to_stored_audio(ClientAudioSettings {}), StoredAudioSettings {});
}

TEST(ClientSettingsConvert, EncodedSettingsDecodeToTheSameRecord)
{
    ClientSettings settings;
    // 0.3 and 0.1 have no exact binary form, so the text must carry enough digits to parse back to
    // the same float.
    settings.audio.master_volume = 0.3f;
    settings.audio.music_volume = 0.1f;
    // Small enough that a writer with a fixed number of decimals could round it to zero.
    settings.audio.microphone_gain = 0.0000001f;
    settings.audio.voice_enabled = false;
    // Mixes characters that need escaping with non-ASCII, invisible and combining ones. It has no
    // blanks at either end and is well under 256 characters, as decoding would otherwise change
    // it.
    settings.audio.output_device = "Quote \" back \\ tab \t é \u00ad \u0301 \x01";
    // The largest 16-bit unsigned value, to exercise the top of that range in the binding text.
    settings.audio.push_to_talk = MouseOther { 65535 };
    settings.contract_log = KeyboardKey { BindingKey::NumpadMultiply };
    settings.planet_tilt = false;
    auto text = encode_settings_document(settings);
    ASSERT_TRUE(text) << text.error().one_line();
    auto decoded = decode_settings_text(*text);
    ASSERT_TRUE(decoded) << decoded.error().one_line();
    // Equality holds because the values above are already in range and normalized. A master volume
    // of 7 would not survive, since decoding clamps it to 1.
    EXPECT_EQ(*decoded, settings);
}

} // namespace
} // namespace tervanix::client
