// The shared value checks: chat lines, voice packets, GM pairing codes, the
// station music and universe catalogues.
#include "net/value_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace tervanix::net {
namespace {

std::string repeat_text(std::string_view piece, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += piece;
    return out;
}

// "ok: <line>" or the refusal text.
std::string chat(std::string_view text)
{
    auto const result = validate_chat_text(text);
    // The prefix keeps an accepted line apart from a refusal, even if somebody types the very
    // words "message is empty".
    return result ? "ok: " + *result : std::string(chat_text_error_message(result.error()));
}

// The expected texts fix the order of the checks: white space is trimmed, an empty rest is
// refused, then the length is counted, and control characters come last. So 300 times "a\t" is 599
// characters after trimming and is reported as too long, not for its tabs.
TEST(ChatText, Cases)
{
    std::string const empty = "message is empty";
    std::string const too_long = "message is too long";
    std::string const control = "message contains unsupported control characters";
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    // The limit is 512 characters, whatever their size: 512 four-byte characters pass with 2048
    // bytes, while 1024 two-byte ones fail with the same 2048. U+0085 counts as white space at the
    // ends, where it is trimmed, but as a control character inside. Two literals need care: the
    // NUL case passes its size of 3, or the string would end at the NUL, and "\x7f" "b" is split,
    // or the b would be read as another hex digit.
    std::vector<Case> const cases = {
        { "white space around a word", " \t word \t ", "ok: word" },
        { "only spaces and tabs", "  \t \t ", empty },
        { "nothing", "", empty },
        { "Unicode white space is trimmed", "\u3000\u00a0word\u2003\u2029", "ok: word" },
        { "only Unicode white space", "\u1680\u205f\u0085", empty },
        { "a zero-width space is no white space", "\u200bword", "ok: \u200bword" },
        { "a line break at the end", "hello\n", "ok: hello" },
        { "a line break inside", "hello\nthere", control },
        { "a tab inside", "hello\tthere", control },
        { "a carriage return inside", "a\rb", control },
        { "NUL inside", std::string("a\0b", 3), control },
        { "DEL inside", "a\x7f" "b", control },
        { "NEL inside (white space, but a control)", "a\u0085b", control },
        { "U+009F inside", "a\u009fb", control },
        { "U+00A0 inside is kept", "a\u00a0b", "ok: a\u00a0b" },
        { "U+202A", "a\u202ab", control },
        { "U+202B", "a\u202bb", control },
        { "U+202C", "a\u202cb", control },
        { "U+202D", "a\u202db", control },
        { "U+202E at the start", "\u202eab", control },
        { "U+2066", "a\u2066b", control },
        { "U+2067", "a\u2067b", control },
        { "U+2068", "a\u2068b", control },
        { "U+2069 at the end", "ab\u2069", control },
        { "U+2029 inside is no bidi control", "a\u2029b", "ok: a\u2029b" },
        { "U+2065 and U+206A pass", "a\u2065\u206ab", "ok: a\u2065\u206ab" },
        { "U+200E and U+200F pass", "a\u200e\u200fb", "ok: a\u200e\u200fb" },
        { "512 characters", repeat_text("a", 512), "ok: " + repeat_text("a", 512) },
        { "513 characters", repeat_text("a", 513), too_long },
        { "512 characters inside white space", "  " + repeat_text("a", 512) + "\n", "ok: " + repeat_text("a", 512) },
        { "512 four-byte characters are 2048 bytes", repeat_text("\U0001F600", 512), "ok: " + repeat_text("\U0001F600", 512) },
        { "513 four-byte characters", repeat_text("\U0001F600", 513), too_long },
        { "1024 two-byte characters are 2048 bytes but too many characters", repeat_text("\u00e9", 1024), too_long },
        { "too long before control characters", repeat_text("a\t", 300), too_long },
        { "not UTF-8", "a\xff" "b", control },
        { "a cut UTF-8 sequence", "ab\xe2\x80", control },
    };
    // The case name goes into the failure message, and EXPECT carries on after a failure, so one
    // run reports each broken case.
    for (const Case& c : cases)
        EXPECT_EQ(chat(c.text), c.expected) << c.what;
}

TEST(VoicePacket, PayloadLimit)
{
    std::vector<uint8_t> payload(400, 7);
    // A last byte unlike the others shows that the payload is copied through to its end.
    payload[399] = 9;
    // A sequence of 70000 does not fit in 16 bits, where it would wrap to 4464.
    auto const packet = make_voice_packet(3, 70000, payload);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->talk_spurt, 3u);
    EXPECT_EQ(packet->sequence, 70000u);
    ASSERT_EQ(packet->payload.size(), 400u);
    EXPECT_EQ(packet->payload[399], 9);

    // An empty payload is a valid packet; there is only an upper limit.
    auto const empty = make_voice_packet(0, 0, {});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->payload.empty());

    // Grows the same payload to 401 bytes, one past the limit. The refusal carries the actual
    // length, which the error text then prints.
    payload.push_back(1);
    auto const refused = make_voice_packet(3, 1, payload);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().length, 401u);
    EXPECT_EQ(fmt_voice_packet_error(refused.error()), "voice Opus payload is 401 bytes; maximum is 400");
}

std::string pairing(std::string_view text)
{
    auto const code = parse_gm_pairing_code(text);
    // The parsed code gives out its text only through reveal(), in the canonical form of four
    // groups of five joined by hyphens.
    return code ? std::string(code->reveal()) : "none";
}

TEST(GmPairingCode, Cases)
{
    std::string const canonical = "ABCDE-FGHJK-MNPQR-STVWX";
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    // Separators may stand anywhere and are dropped before the 20 characters are counted; lower
    // case is raised to upper case. I, L, O and U are refused rather than read as a similar digit
    // or letter. The cases with a bad character keep 20 good places or fill the twentieth with the
    // bad one, so a parser that silently skipped or replaced unknown characters would be caught.
    std::vector<Case> const cases = {
        { "plain", "ABCDEFGHJKMNPQRSTVWX", canonical },
        { "canonical", canonical, canonical },
        { "lower case with spaces and hyphens anywhere", " a-bc de\tfghjk\nm-n-p-q-r\r\fSTVW-x ", canonical },
        { "digits", "01234567890123456789", "01234-56789-01234-56789" },
        { "every separator at once", "0123456789\t\n\f\r -0123456789", "01234-56789-01234-56789" },
        { "19 characters", "ABCDEFGHJKMNPQRSTVW", "none" },
        { "21 characters", "ABCDEFGHJKMNPQRSTVWXY", "none" },
        { "holds I", "ABCDEFGHIKMNPQRSTVWX", "none" },
        { "holds L", "ABCDEFGHJLMNPQRSTVWX", "none" },
        { "holds O for a zero", "ABCDEFGHJKMNOQRSTVWX", "none" },
        { "holds u", "ABCDEFGHJKMNPQRSTuWX", "none" },
        { "a vertical tab is no separator", "ABCDE\vFGHJKMNPQRSTVWX", "none" },
        { "a non-ASCII letter", "ABCDEFGHJKMNPQRSTVW\u00c4", "none" },
        { "a non-ASCII letter standing for a 21st", "ABCDEFGHJKMNPQRSTVWX\u00c4", "none" },
        { "underscore", "ABCDE_FGHJKMNPQRSTVW", "none" },
        { "nothing", "", "none" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(pairing(c.text), c.expected) << c.what;
}

TEST(GmPairingCode, NormalizeKeepsOtherCharacters)
{
    EXPECT_EQ(normalize_pairing_code_chars(" ab-c\td\v\u00e9z\n").reveal(), "ABCD\v\u00e9Z");
    EXPECT_EQ(normalize_pairing_code_chars("").reveal(), "");
}

// A track that passes as long as the id does: its title is plain and its three minutes are well
// inside the hour. Each case then needs to spoil one field only.
StationMusicTrack track(std::string id)
{
    return { std::move(id), "Docking Lights", 180'000 };
}

StationMusicCatalog catalog_of(std::vector<StationMusicTrack> tracks)
{
    StationMusicCatalog catalog;
    catalog.tracks = std::move(tracks);
    // An empty vector has no front(), so an empty catalog keeps its initial default track. The
    // count check refuses it before the default matters.
    if (!catalog.tracks.empty())
        catalog.default_track = catalog.tracks.front().id;
    return catalog;
}

std::string music(const StationMusicCatalog& catalog)
{
    auto const result = validate_station_music_catalog(catalog);
    return result ? "ok" : std::string(result.error());
}

TEST(StationMusicCatalog, Cases)
{
    std::string const count = "station music requires between 1 and 64 tracks";
    std::string const bad = "invalid or duplicate station music track";
    std::string const missing = "default station music track is missing";
    // The change is made before catalog_of picks the default, so the default follows a changed id.
    // A bad id is then reported as a bad track and not as a missing default.
    auto one = [](std::function<void(StationMusicTrack&)> change) {
        StationMusicTrack t = track("music/station/dock");
        change(t);
        return catalog_of({ t });
    };
    // The ids differ by their number, so neither this list nor the longer one can fail as a
    // duplicate; only the count of 64 separates them.
    std::vector<StationMusicTrack> sixty_four;
    for (int i = 0; i < 64; ++i)
        sixty_four.push_back(track("music/station/t" + std::to_string(i)));
    auto sixty_five = sixty_four;
    sixty_five.push_back(track("music/station/extra"));

    struct Case {
        const char* what;
        StationMusicCatalog catalog;
        std::string expected;
    };
    // The prefix "music/station/" is 14 bytes, so 114 letters make an id of exactly 128 bytes and
    // 115 go one over. Titles are limited in bytes too: 64 two-byte letters are 128 bytes and
    // pass, and one more "x" makes 129, although that is only 65 characters. Spaces around a title
    // are accepted, but a title of nothing else is refused. Durations run from 1 ms to 3,600,000
    // ms, both included. Ids are compared with their case, so "a" and "A" are two tracks.
    std::vector<Case> const cases = {
        { "one track", catalog_of({ track("music/station/dock") }), "ok" },
        { "no tracks", catalog_of({}), count },
        { "64 tracks", catalog_of(sixty_four), "ok" },
        { "65 tracks", catalog_of(sixty_five), count },
        { "upper case and several pieces", one([](auto& t) { t.id = "music/station/Deep/Space_01-b"; }), "ok" },
        { "the prefix alone", one([](auto& t) { t.id = "music/station/"; }), bad },
        { "ends in a slash", one([](auto& t) { t.id = "music/station/a/"; }), bad },
        { "two slashes in a row", one([](auto& t) { t.id = "music/station//a"; }), bad },
        { "a . piece", one([](auto& t) { t.id = "music/station/./a"; }), bad },
        { "a .. piece", one([](auto& t) { t.id = "music/station/../a"; }), bad },
        { "a dot in a name", one([](auto& t) { t.id = "music/station/a.wav"; }), bad },
        { "a space", one([](auto& t) { t.id = "music/station/a b"; }), bad },
        { "another prefix", one([](auto& t) { t.id = "music/space/a"; }), bad },
        { "the prefix in another case", one([](auto& t) { t.id = "Music/station/a"; }), bad },
        { "128 bytes", one([](auto& t) { t.id = "music/station/" + std::string(114, 'a'); }), "ok" },
        { "129 bytes", one([](auto& t) { t.id = "music/station/" + std::string(115, 'a'); }), bad },
        { "a title of spaces", one([](auto& t) { t.title = "   "; }), bad },
        { "an empty title", one([](auto& t) { t.title = ""; }), bad },
        { "a title with spaces around it", one([](auto& t) { t.title = "  Dock  "; }), "ok" },
        { "a title of 128 bytes", one([](auto& t) { t.title = repeat_text("\u00e9", 64); }), "ok" },
        { "a title of 129 bytes", one([](auto& t) { t.title = "x" + repeat_text("\u00e9", 64); }), bad },
        { "a tab in the title", one([](auto& t) { t.title = "Dock\tLights"; }), bad },
        { "U+0085 in the title", one([](auto& t) { t.title = "Dock\u0085"; }), bad },
        { "0 ms", one([](auto& t) { t.duration_ms = 0; }), bad },
        { "1 ms", one([](auto& t) { t.duration_ms = 1; }), "ok" },
        { "one hour", one([](auto& t) { t.duration_ms = 3'600'000; }), "ok" },
        { "past one hour", one([](auto& t) { t.duration_ms = 3'600'001; }), bad },
        { "a repeated id", catalog_of({ track("music/station/a"), track("music/station/a") }), bad },
        { "ids differing in case", catalog_of({ track("music/station/a"), track("music/station/A") }), "ok" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(music(c.catalog), c.expected) << c.what;

    StationMusicCatalog catalog = catalog_of({ track("music/station/a"), track("music/station/b") });
    // The default may be any listed track, not just the first one that catalog_of chooses.
    catalog.default_track = "music/station/b";
    EXPECT_EQ(music(catalog), "ok");
    // The default is matched with its case, as the ids are.
    catalog.default_track = "music/station/B";
    EXPECT_EQ(music(catalog), missing);
    catalog.default_track = "";
    EXPECT_EQ(music(catalog), missing);
    // Now two rules are broken at once, a repeated id and an empty default, and the answer shows
    // which check runs first.
    catalog.tracks.push_back(track("music/station/a"));
    EXPECT_EQ(music(catalog), bad) << "the tracks are checked before the default";
}

// Station and space tracks share their rules and differ in the prefix, so no id here is valid for
// both.
TEST(StationMusicCatalog, TrackRulesUnderEachPrefix)
{
    struct Case {
        std::string id;
        bool station, space;
    };
    // "music/space/" is 12 bytes, two fewer than the station prefix, so the same 128-byte limit
    // leaves room for 116 letters. "music/spaces/a" shows that the slash belongs to the prefix.
    Case const cases[] = {
        { "music/station/a", true, false },
        { "music/space/a", false, true },
        { "music/space/", false, false },
        { "music/space//a", false, false },
        { "music/space/../a", false, false },
        { "music/space/a.wav", false, false },
        { "music/space/" + std::string(116, 'a'), false, true },
        { "music/space/" + std::string(117, 'a'), false, false },
        { "music/spaces/a", false, false },
    };
    for (const Case& c : cases) {
        StationMusicTrack const t { c.id, "Drift", 1000 };
        EXPECT_EQ(is_valid_station_music_track(t), c.station) << c.id;
        EXPECT_EQ(is_valid_space_music_track(t), c.space) << c.id;
    }
    // With a good id, the title and the duration can still refuse a space track.
    EXPECT_FALSE(is_valid_space_music_track({ "music/space/a", " ", 1000 }));
    EXPECT_FALSE(is_valid_space_music_track({ "music/space/a", "Drift", 0 }));
}

TEST(StationMusicCatalog, FindTrack)
{
    StationMusicCatalog catalog = catalog_of({ track("music/station/a"), track("music/station/b") });
    // Added by hand to give two tracks one id. The lookup does not validate the catalog; it
    // returns the first match, as the address check on tracks[0] shows. The results point into the
    // vector, so the track is added before any lookup: growing the vector could leave earlier
    // pointers dangling.
    catalog.tracks.push_back({ "music/station/a", "Second", 1 });
    ASSERT_NE(find_music_track(catalog, "music/station/b"), nullptr);
    EXPECT_EQ(find_music_track(catalog, "music/station/b"), &catalog.tracks[1]);
    EXPECT_EQ(find_music_track(catalog, "music/station/a"), &catalog.tracks[0]);
    EXPECT_EQ(find_music_track(catalog, "music/station/B"), nullptr);
    EXPECT_EQ(find_music_track(catalog, ""), nullptr);
}

// A system whose metadata passes. The name is the same for each id, and 8192 of these are accepted
// below, so only ids have to be unique.
UniverseSystemInfo system(uint32_t id)
{
    return { ZoneId { id }, "Sol", "Core", { 10, -20 }, SecurityLevel::High };
}

// The arguments read as a journey: leave system `from` by gate `departure` and come out in system
// `to` at gate `arrival`. The way back to gate(1, 10, 2, 20) is therefore gate(2, 20, 1, 10).
UniverseGateConnectionInfo gate(uint32_t from, uint64_t departure, uint32_t to, uint64_t arrival)
{
    return { ZoneId { from }, GateId { departure }, ZoneId { to }, GateId { arrival } };
}

std::string universe(const UniverseCatalogInfo& catalog)
{
    auto const result = validate_universe_catalog(catalog);
    return result ? "ok" : std::string(result.error());
}

TEST(UniverseCatalog, Cases)
{
    std::string const system_count = "invalid universe system count";
    std::string const gate_count = "invalid universe gate count";
    std::string const duplicate = "duplicate universe system";
    std::string const metadata = "invalid universe system metadata";
    std::string const endpoint = "invalid universe gate endpoint";
    std::string const unpaired = "unpaired universe gate";

    // A catalog with one system and no gates, so after the change only a system check can refuse
    // it.
    auto with_system = [](std::function<void(UniverseSystemInfo&)> change) {
        UniverseCatalogInfo catalog { 1, { system(1) }, {} };
        change(catalog.systems[0]);
        return catalog;
    };
    // The systems are 1, 2 and 3, which makes 4 and 7 unknown ids in the gate cases.
    auto three = [](std::vector<UniverseGateConnectionInfo> gates) {
        return UniverseCatalogInfo { 9, { system(1), system(2), system(3) }, std::move(gates) };
    };
    // 8193 systems with distinct ids from 0 up, one past the limit. Dropping the last one gives
    // the largest catalog accepted.
    UniverseCatalogInfo many_systems { 1, {}, {} };
    for (uint32_t i = 0; i < 8193; ++i)
        many_systems.systems.push_back(system(i));
    UniverseCatalogInfo most_systems = many_systems;
    most_systems.systems.pop_back();
    // The repeated system would be refused as a duplicate, so the gate count error proves that
    // both counts are checked before any system is looked at.
    UniverseCatalogInfo many_gates { 1, { system(1), system(1) }, std::vector(65537, gate(1, 1, 1, 1)) };
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Comparisons with NaN are false, so a check written only as "greater than the limit" would
    // let it through. It needs a case of its own beside infinity.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();

    struct Case {
        const char* what;
        UniverseCatalogInfo catalog;
        std::string expected;
    };
    // The checks run in stages: counts, then systems, then gate endpoints, then pairs. In the
    // repeated id case the second system also has an empty name, and the duplicate is reported. In
    // "endpoints are all checked before pairs" the first gate has no reverse, yet the later gate
    // into its own system decides the answer. A departure gate may be listed once, so gate 10 of
    // system 1 cannot lead to both 2 and 3. The reverse must match in both systems and both gates,
    // but need not stand next to its partner.
    std::vector<Case> const cases = {
        { "one system, no gates", { 1, { system(1) }, {} }, "ok" },
        { "no systems", { 1, {}, {} }, system_count },
        { "8192 systems", most_systems, "ok" },
        { "8193 systems", many_systems, system_count },
        { "65537 gates, counted before the systems", many_gates, gate_count },
        { "a repeated id with bad metadata",
            { 1, { system(1), with_system([](auto& s) { s.name = ""; }).systems[0] }, {} }, duplicate },
        { "an empty name", with_system([](auto& s) { s.name = ""; }), metadata },
        { "a name of 96 bytes", with_system([](auto& s) { s.name = std::string(96, 'n'); }), "ok" },
        { "a name of 97 bytes", with_system([](auto& s) { s.name = std::string(97, 'n'); }), metadata },
        { "an empty region", with_system([](auto& s) { s.region = ""; }), metadata },
        { "a control character in the region", with_system([](auto& s) { s.region = "Co\u009fre"; }), metadata },
        { "a line feed in the name", with_system([](auto& s) { s.name = "So\nl"; }), metadata },
        { "map position at the limit", with_system([](auto& s) { s.map_pos = { 1e9, -1e9 }; }), "ok" },
        { "map position past the limit", with_system([](auto& s) { s.map_pos = { 0, 1e9 + 1 }; }), metadata },
        { "map position not a number", with_system([](auto& s) { s.map_pos = { nan, 0 }; }), metadata },
        { "map position infinite", with_system([](auto& s) { s.map_pos = { 0, -inf }; }), metadata },
        { "a gate pair", three({ gate(1, 10, 2, 20), gate(2, 20, 1, 10) }), "ok" },
        { "two gate pairs", three({ gate(1, 10, 2, 20), gate(2, 30, 3, 40), gate(3, 40, 2, 30), gate(2, 20, 1, 10) }),
            "ok" },
        { "a gate to its own system", three({ gate(1, 10, 1, 20), gate(1, 20, 1, 10) }), endpoint },
        { "a gate to an unknown system", three({ gate(1, 10, 4, 20), gate(4, 20, 1, 10) }), endpoint },
        { "a gate from an unknown system", three({ gate(1, 10, 2, 20), gate(7, 20, 1, 10) }), endpoint },
        { "a departure gate listed twice",
            three({ gate(1, 10, 2, 20), gate(2, 20, 1, 10), gate(1, 10, 3, 30), gate(3, 30, 1, 10) }), endpoint },
        { "endpoints are all checked before pairs", three({ gate(1, 10, 2, 20), gate(1, 30, 1, 40) }), endpoint },
        { "a gate without its reverse", three({ gate(1, 10, 2, 20) }), unpaired },
        { "the reverse arrives elsewhere", three({ gate(1, 10, 2, 20), gate(2, 20, 1, 11) }), unpaired },
        { "the reverse leaves from another system", three({ gate(1, 10, 2, 20), gate(3, 20, 1, 10) }), unpaired },
        { "the reverse goes to another system", three({ gate(1, 10, 2, 20), gate(2, 20, 3, 10) }), unpaired },
    };
    for (const Case& c : cases)
        EXPECT_EQ(universe(c.catalog), c.expected) << c.what;
}

} // namespace
} // namespace tervanix::net
