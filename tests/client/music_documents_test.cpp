/*
 * Tests how the station and space music documents are read from RON text, held to their rules and
 * turned into audio paths. Small builders write the document text, and the table tests feed it
 * straight to the reader and then to the rules. The TempAssets tests put the same kind of text on
 * disk and go through the load functions, which join both stages with file access. Which fault is
 * reported first is part of what is tested, so reordering the checks can fail a row even when the
 * document is still refused.
 */
#include "client/audio/music_documents.h"
#include "net/value_checks.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <random>

namespace tervanix::client {
namespace {

namespace fs = std::filesystem;
using net::StationMusicCatalog;
using net::StationMusicTrack;

// The duration is passed as text so that a case can write 1.5, -1 or 0x10, which an integer
// parameter could not carry. Nothing is escaped: a backslash sequence in the id or title reaches
// the reader as it stands.
std::string track_text(std::string_view id, std::string_view title = "Song", std::string_view duration = "1000")
{
    return "(id: \"" + std::string(id) + "\", title: \"" + std::string(title) + "\", duration_ms: "
        + std::string(duration) + ")";
}

// Every track is followed by a comma, the last one too, so each non-empty list also relies on the
// reader taking a trailing comma. An empty vector gives "tracks: []". The default is not compared
// with the tracks, which lets a case name one that is absent.
std::string catalog_text(std::string_view default_track, const std::vector<std::string>& tracks)
{
    std::string text = "(default_track: \"" + std::string(default_track) + "\", tracks: [";
    for (const std::string& track : tracks)
        text += track + ",";
    return text + "])";
}

// Ids run from t0 to t(count - 1), so 65 gives t0 to t64. They are all distinct, and t0 exists for
// any positive count, which leaves the count as the one rule a case can break.
std::vector<std::string> numbered_tracks(int count)
{
    std::vector<std::string> tracks;
    for (int i = 0; i < count; ++i)
        tracks.push_back(track_text("music/station/t" + std::to_string(i)));
    return tracks;
}

// Reads a catalogue text and applies the rules: "" when it passes, the rule's
// message, or "read: " and the reader's message.
std::string outcome(const std::string& text)
{
    auto catalog = read_station_music_catalog(text);
    if (!catalog)
        return "read: " + catalog.error().message();
    auto checked = net::validate_station_music_catalog(*catalog);
    return checked ? "" : std::string(checked.error());
}

// These are compared whole with the rules' messages, so rewording a message there means changing
// it here too.
constexpr std::string_view COUNT = "station music requires between 1 and 64 tracks";
constexpr std::string_view TRACK = "invalid or duplicate station music track";
constexpr std::string_view DEFAULT = "default station music track is missing";

// Rows on either side of a limit come in pairs, and a row that breaks several rules shows which
// one is reported. Many bad-id rows also name a default that is not in the list, yet expect the
// track message, because tracks are checked before the default.
TEST(StationMusicCatalog, RuleOrderCaseTable)
{
    std::string const a = "music/station/a";
    // The text is built at run time and must be owned by the case. The expected value can be a
    // view, since it points at literals that outlive the table.
    struct Case {
        std::string name, text;
        std::string_view expected;
    };
    std::vector<Case> const cases = {
        { "one track", catalog_text(a, { track_text(a) }), "" },
        { "64 tracks", catalog_text("music/station/t0", numbered_tracks(64)), "" },
        { "no tracks", catalog_text(a, {}), COUNT },
        { "65 tracks", catalog_text("music/station/t0", numbered_tracks(65)), COUNT },
        // The count is checked before any track and before the default.
        { "65 bad tracks", catalog_text("x", std::vector<std::string>(65, track_text("bad"))), COUNT },
        { "prefix alone", catalog_text(a, { track_text("music/station/") }), TRACK },
        { "trailing slash", catalog_text(a, { track_text("music/station/a/") }), TRACK },
        { "double slash", catalog_text(a, { track_text("music/station//a") }), TRACK },
        { "dot piece", catalog_text(a, { track_text("music/station/./a") }), TRACK },
        { "dot dot piece", catalog_text(a, { track_text("music/station/../a") }), TRACK },
        { "dot in a name", catalog_text(a, { track_text("music/station/a.b") }), TRACK },
        { "space", catalog_text(a, { track_text("music/station/a b") }), TRACK },
        { "wrong prefix", catalog_text(a, { track_text("music/space/a") }), TRACK },
        { "129 bytes", catalog_text(a, { track_text("music/station/" + std::string(115, 'x')) }), TRACK },
        { "128 bytes", catalog_text("music/station/" + std::string(114, 'x'),
                           { track_text("music/station/" + std::string(114, 'x')) }),
            "" },
        { "capitals and pieces", catalog_text("music/station/Deep/Space-1_b", { track_text("music/station/Deep/Space-1_b") }),
            "" },
        { "duplicate id", catalog_text(a, { track_text(a), track_text(a, "Other") }), TRACK },
        { "blank title", catalog_text(a, { track_text(a, "   ") }), TRACK },
        { "padded title", catalog_text(a, { track_text(a, "  Song  ") }), "" },
        { "128-byte title", catalog_text(a, { track_text(a, std::string(64, 'x') + std::string(32, 'y') + "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9") }), "" },
        { "129-byte title", catalog_text(a, { track_text(a, std::string(65, 'x') + std::string(32, 'y') + "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9") }), TRACK },
        { "control character in title", catalog_text(a, { track_text(a, "a\\u{85}b") }), TRACK },
        { "duration 0", catalog_text(a, { track_text(a, "Song", "0") }), TRACK },
        { "duration 1", catalog_text(a, { track_text(a, "Song", "1") }), "" },
        { "one hour", catalog_text(a, { track_text(a, "Song", "3600000") }), "" },
        { "over an hour", catalog_text(a, { track_text(a, "Song", "3600001") }), TRACK },
        // A bad track is reported before a missing default.
        { "bad track and no default", catalog_text("nothing", { track_text("bad") }), TRACK },
        { "default differs in case", catalog_text("music/station/A", { track_text(a) }), DEFAULT },
        { "negative duration", catalog_text(a, { track_text(a, "Song", "-1") }), "read: " },
        { "fractional duration", catalog_text(a, { track_text(a, "Song", "1.5") }), "read: " },
        { "hex duration", catalog_text(a, { track_text(a, "Song", "0x10") }), "" },
        { "unknown fields skipped",
            "(extra: [1, 2], default_track: \"music/station/a\", tracks: [(id: \"music/station/a\", title: \"S\","
            " duration_ms: 5, mood: Calm(x: 1))])",
            "" },
        { "type name", "StationMusicCatalog" + catalog_text(a, { "StationMusicTrack" + track_text(a) }), "" },
        { "wrong type name", "Catalog" + catalog_text(a, { track_text(a) }), "read: " },
        { "trailing text", catalog_text(a, { track_text(a) }) + " x", "read: " },
        { "trailing comment", catalog_text(a, { track_text(a) }) + " // end\n/* c */", "" },
        { "raw string id", "(default_track: r\"music/station/a\", tracks: [(id: r#\"music/station/a\"#, title: \"S\","
                           " duration_ms: 1)])",
            "" },
    };
    for (const Case& c : cases) {
        std::string const result = outcome(c.text);
        // A bare "read: " accepts whatever the reader says, as these rows care only that the text
        // is refused before the rules run.
        if (c.expected == "read: ")
            EXPECT_TRUE(result.starts_with("read: ")) << c.name << ": " << result;
        else
            EXPECT_EQ(result, c.expected) << c.name;
    }
}

// When several fields are missing, the first in declaration order is named, whatever the text does
// contain. A track holding only duration_ms lacks both id and title, and id is reported. The short
// id "a" would break the track rules, but the reader alone is called here, so that does not
// matter.
TEST(StationMusicCatalog, MissingFieldsAreNamedInDeclarationOrder)
{
    struct Case {
        std::string_view text, name;
    };
    Case const cases[] = {
        { "()", "default_track" },
        { "(tracks: [])", "default_track" },
        { "(default_track: \"a\")", "tracks" },
        { "(default_track: \"a\", tracks: [()])", "id" },
        { "(default_track: \"a\", tracks: [(duration_ms: 1)])", "id" },
        { "(default_track: \"a\", tracks: [(id: \"a\")])", "title" },
        { "(default_track: \"a\", tracks: [(id: \"a\", title: \"t\")])", "duration_ms" },
    };
    for (const Case& c : cases) {
        auto read = read_station_music_catalog(c.text);
        // Asserted, not just expected, because the lines below use the error, which exists only
        // after a failed read.
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error().kind, ron::ErrorKind::missing_field);
        EXPECT_EQ(read.error().name, c.name);
    }
    // A repeated field is refused even when both values are well formed; neither the first nor the
    // last one wins. Lines are counted from 1.
    auto twice = read_station_music_catalog("(default_track: \"a\", default_track: \"b\", tracks: [])");
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().kind, ron::ErrorKind::duplicate_field);
    EXPECT_EQ(twice.error().name, "default_track");
    EXPECT_EQ(twice.error().start.line, 1u);
}

// Unlike the station catalogue, this document may be empty, and it refuses unknown fields at its
// top level while still skipping them inside the track. Faults surface in text order: with volume
// first, the unknown field is reported before the bad id is reached, and with the track first, the
// bad id is reported instead.
TEST(SpaceMusicConfig, RuleOrderCaseTable)
{
    struct Case {
        std::string name, text;
        std::string_view expected; // "", the rule's message, or "read: " and a piece of the reader's
        // Compared only for rows that pass, so refused rows leave it at false.
        bool has_track = false;
    };
    std::vector<Case> const cases = {
        { "no track field", "()", "" },
        { "explicit none", "(track: None)", "" },
        { "a track", "(track: Some(" + track_text("music/space/drift") + "))", "", true },
        { "type names", "SpaceMusicConfig(track: Some(StationMusicTrack" + track_text("music/space/drift") + "))", "",
            true },
        { "station prefix", "(track: Some(" + track_text("music/station/a") + "))", "invalid space music track" },
        { "prefix alone", "(track: Some(" + track_text("music/space/") + "))", "invalid space music track" },
        { "blank title", "(track: Some(" + track_text("music/space/a", " ") + "))", "invalid space music track" },
        { "long duration", "(track: Some(" + track_text("music/space/a", "t", "3600001") + "))",
            "invalid space music track" },
        { "unknown field inside the track skipped",
            "(track: Some((id: \"music/space/a\", title: \"t\", duration_ms: 2, loop: true)))", "", true },
        { "unknown top-level field refused", "(track: None, volume: 0.5)", "read: Unexpected field named `volume`" },
        { "unknown top-level field before the track", "(volume: 0.5, track: Some((id: 1)))",
            "read: Unexpected field named `volume`" },
        { "type fault before an unknown field", "(track: Some((id: 1)), volume: 0.5)", "read: Expected string" },
        { "bare track needs implicit some", "(track: " + track_text("music/space/a") + ")", "read: " },
        { "implicit some switched on", "#![enable(implicit_some)] (track: " + track_text("music/space/a") + ")", "",
            true },
        { "wrong type name", "Space(track: None)", "read: " },
        { "duplicate track", "(track: None, track: None)", "read: " },
        { "trailing text", "(track: None) 1", "read: " },
    };
    for (const Case& c : cases) {
        // The rules run only on a config that was read, so a result without the "read: " prefix
        // comes from the rules, or is empty when both stages passed.
        auto config = read_space_music_config(c.text);
        std::string result;
        if (!config)
            result = "read: " + config.error().message();
        else if (auto checked = validate_space_music_config(*config); !checked)
            result = std::string(checked.error());
        // Only the start is compared, which lets a row give as much of the reader's message as it
        // cares about.
        if (c.expected.starts_with("read: "))
            EXPECT_TRUE(result.starts_with(c.expected)) << c.name << ": " << result;
        else
            EXPECT_EQ(result, c.expected) << c.name;
        // A passing config may or may not hold a track, and an empty result alone would not tell a
        // kept track from a dropped one.
        if (config && result.empty()) {
            EXPECT_EQ(config->track.has_value(), c.has_track) << c.name;
        }
    }
    auto refused = read_space_music_config("(track: None, volume: 0.5)");
    ASSERT_FALSE(refused);
    // The error also lists the field names that would have been accepted at that place.
    EXPECT_EQ(refused.error().alternatives, std::vector<std::string> { "track" });
}

// Gives each test its own assets folder, since GoogleTest builds a new fixture object per test.
// The folder lasts as long as that object, so paths from m_assets must not be used after the test.
class TempAssets : public testing::Test {
protected:
    TempAssets()
    {
        // The process id keeps test processes running side by side apart, and the random number
        // separates the tests within one process.
        std::random_device random;
        m_assets = fs::temp_directory_path() / ("tervanix-music-" + std::to_string(::getpid()) + "-"
            + std::to_string(random()));
        // Made up front because opening an output file does not create its parent folder.
        fs::create_directories(m_assets / "data");
    }
    ~TempAssets() override
    {
        // With an error code, remove_all reports a failed removal without throwing; an exception
        // leaving a destructor would end the whole test program.
        std::error_code ignored;
        fs::remove_all(m_assets, ignored);
    }
    void write(std::string_view file, std::string_view text)
    {
        // Opening truncates, so a test can write the same file again for its next step. Binary
        // mode keeps the bytes as given, and the temporary stream is closed at the end of the
        // statement, before a load reads the file.
        std::ofstream(m_assets / file, std::ios::binary) << text;
    }
    fs::path m_assets;
};

// Takes the load through its failures stage by stage: no file, text that does not parse, a
// document that breaks a rule, and bytes that are not UTF-8.
TEST_F(TempAssets, StationCatalogueFileErrors)
{
    auto missing = load_station_music_catalog(m_assets);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "reading station music catalog");

    write(STATION_MUSIC_FILE, "(default_track: \"a\",\n tracks: 3)");
    auto parse = load_station_music_catalog(m_assets);
    ASSERT_FALSE(parse);
    EXPECT_EQ(parse.error().chain().size(), 1u);
    EXPECT_TRUE(parse.error().message().starts_with("2:")) << parse.error().message();

    // Both ids are well formed, so the missing default is the only rule left to break.
    write(STATION_MUSIC_FILE, catalog_text("music/station/b", { track_text("music/station/a") }));
    auto rule = load_station_music_catalog(m_assets);
    ASSERT_FALSE(rule);
    EXPECT_EQ(rule.error().one_line(), DEFAULT);

    // The byte 0xff cannot occur in UTF-8. It is reported like a file that could not be read, not
    // as a parse fault with a position.
    write(STATION_MUSIC_FILE, "\xff");
    auto not_utf8 = load_station_music_catalog(m_assets);
    ASSERT_FALSE(not_utf8);
    EXPECT_EQ(not_utf8.error().message(), "reading station music catalog");
}

// A path is the assets folder, "audio", the id and ".wav", and an id with several pieces becomes
// nested folders. The id must match a listed track exactly: "c" is well formed but not listed, and
// the capitals differ from "music/station/a" only in case.
TEST_F(TempAssets, TrackAudioIsFoundOnlyThroughTheCatalogue)
{
    write(STATION_MUSIC_FILE,
        catalog_text("music/station/a", { track_text("music/station/a"), track_text("music/station/deep/b") }));
    auto catalog = load_station_music_catalog(m_assets);
    ASSERT_TRUE(catalog) << catalog.error().one_line();
    EXPECT_EQ(station_track_audio_path(m_assets, *catalog, "music/station/deep/b"),
        m_assets / "audio" / "music/station/deep/b.wav");
    EXPECT_EQ(station_track_audio_path(m_assets, *catalog, "music/station/c"), std::nullopt);
    EXPECT_EQ(station_track_audio_path(m_assets, *catalog, "music/station/../../../etc/passwd"), std::nullopt);
    EXPECT_EQ(station_track_audio_path(m_assets, *catalog, "MUSIC/STATION/A"), std::nullopt);

    // A catalogue that never passed its rules still yields no path for a bad id.
    StationMusicCatalog unchecked { "x", { { "music/station/../x", "t", 1 } } };
    // The id is listed here, so the lookup would find it; the id's own form is what rules it out.
    EXPECT_EQ(station_track_audio_path(m_assets, unchecked, "music/station/../x"), std::nullopt);
    // There is no catalogue to search for space music, so the form of the track's id decides
    // alone.
    EXPECT_EQ(space_track_audio_path(m_assets, { "music/space/../x", "t", 1 }), std::nullopt);
    EXPECT_EQ(space_track_audio_path(m_assets, { "music/space/x", "t", 1 }), m_assets / "audio" / "music/space/x.wav");
}

// The load result has two layers: the outer one tells whether loading worked, the inner one
// whether there is a track. Space music is optional, so a missing file succeeds with no track,
// where the station catalogue fails.
TEST_F(TempAssets, SpaceDocumentFileOutcomes)
{
    auto missing = load_space_music_track(m_assets);
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, std::nullopt);

    write(SPACE_MUSIC_FILE, "(track: None)");
    auto none = load_space_music_track(m_assets);
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, std::nullopt);

    // Both layers are asserted before the id is read, since each is dereferenced on the way to it.
    write(SPACE_MUSIC_FILE, "(track: Some(" + track_text("music/space/a") + "))");
    auto track = load_space_music_track(m_assets);
    ASSERT_TRUE(track);
    ASSERT_TRUE(track->has_value());
    EXPECT_EQ((*track)->id, "music/space/a");

    write(SPACE_MUSIC_FILE, "(track: Some(" + track_text("music/station/a") + "))");
    auto rule = load_space_music_track(m_assets);
    ASSERT_FALSE(rule);
    EXPECT_EQ(rule.error().one_line(), "invalid space music track");

    // A misspelt field name is refused as unknown. Were it skipped, the document would look like
    // "()" and quietly mean no track.
    write(SPACE_MUSIC_FILE, "(tracks: None)");
    auto parse = load_space_music_track(m_assets);
    ASSERT_FALSE(parse);
    EXPECT_EQ(parse.error().chain().size(), 1u);

    // The file has to go first, because a folder cannot be created at a path that a regular file
    // holds. Something exists at the path now but cannot be read as a file, and that must be an
    // error, not the "no track" answer a missing file gets.
    fs::remove(m_assets / SPACE_MUSIC_FILE);
    fs::create_directories(m_assets / SPACE_MUSIC_FILE); // a folder where the file should be
    auto unreadable = load_space_music_track(m_assets);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().message(), "reading space music configuration");
}

} // namespace
} // namespace tervanix::client
