/*
 * Drives a MusicController with chosen instants and a recording player, and checks which starts,
 * seeks and stops come out. The fixture writes two small documents into a temporary directory,
 * where load_music_controller looks for them. A station test then enters the visit, applies a
 * jukebox state and calls update_music as a frame would, which turns the controller's state and
 * the target into player calls. The controller remembers its last check between calls, so the
 * instants passed in decide what each update does, and no test has to sleep.
 */
#include "client/audio/station_music.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Records what the controller asks of the player; its position is set by the
// test (none: nothing plays).
struct FakePlayer final : MusicPlayer {
    // The arguments of one play_track call, kept for failed attempts as well.
    struct Start {
        fs::path path;
        MusicDuration start;
        float volume;
        MusicDuration fade;
    };
    std::vector<Start> starts;
    std::vector<MusicDuration> stops;
    std::vector<MusicDuration> seeks;
    int position_reads = 0;
    // What position() reports. A start or seek sets it and a stop clears it, but it does not
    // advance as test time passes: a test that wants steady playback must move it itself.
    std::optional<MusicDuration> heard;
    bool fail = false;

    Result<void> play_track(const fs::path& path, MusicDuration start, float volume, MusicDuration fade) override
    {
        // Recorded before the failure branch, so the tests can count attempts and not just
        // successes. A failed attempt leaves `heard` as it was.
        starts.push_back({ path, start, volume, fade });
        if (fail)
            return make_error("opening music file " + path.string());
        heard = start;
        return {};
    }
    bool stop(MusicDuration fade) override
    {
        stops.push_back(fade);
        // Reports whether something was playing and empties `heard` in the same step, so a second
        // stop in a row returns false.
        return std::exchange(heard, std::nullopt).has_value();
    }
    bool seek(MusicDuration position) override
    {
        seeks.push_back(position);
        heard = position;
        return true;
    }
    std::optional<MusicDuration> position() override
    {
        // Counting the reads lets a test tell a frame that really checked playback from one that
        // returned early.
        ++position_reads;
        return heard;
    }
};

// The raw string's delimiters use up the outermost parenthesis at each end, so the text itself has
// a single enclosing pair. The 40 s length of the harbour track is the loop length behind the
// wrapped positions expected below.
const std::string STATION_CATALOG = R"((
    default_track: "music/station/harbour",
    tracks: [
        (id: "music/station/harbour", title: "Harbour Lights", duration_ms: 40000),
        (id: "music/station/dock", title: "Quiet Dock", duration_ms: 200000),
    ],
))";
const std::string SPACE_CONFIG = R"((track: Some((id: "music/space/drift", title: "Drift", duration_ms: 60000))))";

struct MusicFixture : ::testing::Test {
    fs::path assets;
    // Well past the clock's zero, so t0 cannot be confused with a default-constructed instant.
    MusicInstant t0 = MusicInstant {} + 1000s;
    // The tests make "another visit" by adding 1 to the epoch and keeping the station key, so both
    // parts have to count in the comparison.
    net::WorldVisit visit { net::character_world_key::Station { net::StationId { 7 } }, 3 };
    FakePlayer player;

    void SetUp() override
    {
        // Named after the running test, so different tests running at once do not share files.
        // Removing it first clears what an aborted run left behind.
        assets = fs::temp_directory_path()
            / ("station_music_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(assets);
        fs::create_directories(assets / "data");
        write("data/station_music.ron", STATION_CATALOG);
        write("data/space_music.ron", SPACE_CONFIG);
    }
    void TearDown() override { fs::remove_all(assets); }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next call reads it. The parent directory must already exist, as opening the stream does not
    // create it.
    void write(const std::string& name, const std::string& text) { std::ofstream(assets / name) << text; }

    // A controller in the jukebox station holding `state`, received at `at`.
    MusicController docked(net::StationMusicState state, MusicInstant at)
    {
        MusicController music = load_music_controller(assets);
        // The visit is entered before the state is applied, because a state for any visit other
        // than the current one is ignored.
        enter_music_world(music, visit);
        apply_station_music_state(music, visit, state, at);
        return music;
    }
    MusicTarget here() const { return music_target::Station { visit }; }
};

// The expected start is the reported position plus the time since it was received plus half the
// round trip, wrapped at the track's length. First row: 30000 + 1200 + 50 = 31250 ms. Second:
// 50500 ms on a 40 s loop is 10500 ms. Third: half of 3 s would be 1500 ms, but the latency share
// stops at 500 ms.
TEST_F(MusicFixture, StationPositionCaseTable)
{
    struct Case {
        const char* name;
        uint64_t position_ms;
        MusicDuration elapsed;
        MusicDuration round_trip;
        MusicDuration expected;
    };
    const Case cases[] = {
        { "received 1.2 s ago, 100 ms round trip", 30000, 1200ms, 100ms, 31250ms },
        { "beyond the track wraps", 50000, 500ms, 0ms, 10500ms },
        { "latency is capped at 500 ms", 0, 0ms, 3s, 500ms },
        { "the end wraps to the start", 39900, 100ms, 0ms, 0ms },
    };
    for (const Case& c : cases) {
        // Each case gets its own controller and player, so no earlier revision or recorded start
        // carries over.
        MusicController music = docked({ "music/station/harbour", 1, c.position_ms }, t0);
        FakePlayer fresh;
        update_music(music, fresh, here(), c.round_trip, t0 + c.elapsed);
        // An assertion that ends the test, since the lines below index the first start.
        ASSERT_EQ(fresh.starts.size(), 1u) << c.name;
        EXPECT_EQ(fresh.starts[0].start, c.expected) << c.name;
        EXPECT_EQ(fresh.starts[0].path, assets / "audio/music/station/harbour.wav") << c.name;
        EXPECT_EQ(fresh.starts[0].volume, 1.0f) << c.name;
        EXPECT_EQ(fresh.starts[0].fade, 250ms) << c.name;
    }
}

// Puts the tolerated drift between 0.4 s and 0.6 s, in either direction, measured the shorter way
// round the loop.
TEST_F(MusicFixture, DriftCaseTable)
{
    struct Case {
        const char* name;
        MusicDuration heard_offset; // player position minus the wanted one
        bool seeks;
    };
    const Case cases[] = {
        { "0.4 s behind is left alone", -400ms, false },
        { "0.6 s behind seeks", -600ms, true },
        { "0.6 s ahead seeks", 600ms, true },
        { "39.8 s ahead on a 40 s loop is 0.2 s", 39800ms, false },
    };
    for (const Case& c : cases) {
        MusicController music = docked({ "music/station/harbour", 1, 10000 }, t0);
        FakePlayer fresh;
        update_music(music, fresh, here(), 0ms, t0);
        // Two seconds after the start, when the next position check is due; an earlier update
        // would not look at the drift.
        MusicInstant const later = t0 + 2s;
        // The 10000 ms reported at t0 plus the two seconds that have passed, with no latency to
        // add.
        MusicDuration const wanted = 12000ms;
        // Wrapped as a looping player would report it: 12000 + 39800 = 51800 ms becomes 11800 ms,
        // just 200 ms from the wanted position.
        fresh.heard = (wanted + c.heard_offset) % MusicDuration(40s);
        update_music(music, fresh, here(), 0ms, later);
        EXPECT_EQ(fresh.starts.size(), 1u) << c.name;
        if (c.seeks) {
            ASSERT_EQ(fresh.seeks.size(), 1u) << c.name;
            EXPECT_EQ(fresh.seeks[0], wanted) << c.name;
        } else {
            EXPECT_TRUE(fresh.seeks.empty()) << c.name;
        }
    }
}

TEST_F(MusicFixture, UnchangedTargetIsCheckedEveryTwoSeconds)
{
    MusicController music = docked({ "music/station/harbour", 1, 0 }, t0);
    update_music(music, player, here(), 0ms, t0);
    update_music(music, player, here(), 0ms, t0 + 1999ms);
    EXPECT_EQ(player.position_reads, 0) << "within two seconds a frame only compares";
    update_music(music, player, here(), 0ms, t0 + 2s);
    EXPECT_EQ(player.position_reads, 1);

    // Nothing plays any more (the player lost the stream): started again.
    player.heard.reset();
    // The last check was at t0 + 2s, so this is the next one due. The restart takes the station's
    // current position, 0 + 4 s, and not the start of the track.
    update_music(music, player, here(), 0ms, t0 + 4s);
    ASSERT_EQ(player.starts.size(), 2u);
    EXPECT_EQ(player.starts[1].start, 4s);

    // A new revision is served at once, however recent the last check.
    apply_station_music_state(music, visit, { "music/station/dock", 2, 5000 }, t0 + 4100ms);
    update_music(music, player, here(), 0ms, t0 + 4100ms);
    ASSERT_EQ(player.starts.size(), 3u);
    EXPECT_EQ(player.starts[2].path, assets / "audio/music/station/dock.wav");
    EXPECT_EQ(player.starts[2].start, 5000ms);
}

TEST_F(MusicFixture, StateRevisionRules)
{
    MusicController music = docked({ "music/station/harbour", 5, 1000 }, t0);
    apply_station_music_state(music, visit, { "music/station/dock", 4, 0 }, t0 + 1s);
    EXPECT_EQ(music.state->state.track_id, "music/station/harbour") << "a lower revision changes nothing";
    // The receive time must stay too: moving it alone would shift the computed position.
    EXPECT_EQ(music.state->received, t0);

    apply_station_music_state(music, visit, { "music/station/harbour", 5, 9000 }, t0 + 2s);
    EXPECT_EQ(music.state->state.position_ms, 9000u) << "the same revision refreshes the position";
    // Position and receive time are replaced together. With the old receive time t0, this would
    // give 11000 ms.
    EXPECT_EQ(station_music_position(music, t0 + 2s), 9000ms);

    // Both states carry revision 9, above the current 5, so the revision cannot be what gets them
    // refused.
    apply_station_music_state(music, visit, { "music/station/unknown", 9, 0 }, t0 + 3s);
    net::WorldVisit const other { visit.key, visit.epoch + 1 };
    apply_station_music_state(music, other, { "music/station/dock", 9, 0 }, t0 + 3s);
    EXPECT_EQ(music.state->state.revision, 5u) << "an unknown track or another visit is ignored";

    // The pending change ends with the requested track or a new revision,
    // not with a refresh of the old one.
    record_song_change(music, "music/station/dock", t0 + 4s);
    apply_station_music_state(music, visit, { "music/station/harbour", 5, 0 }, t0 + 5s);
    EXPECT_TRUE(music.pending_change);
    // Still revision 5, so it is the matching track that ends the pending change.
    apply_station_music_state(music, visit, { "music/station/dock", 5, 0 }, t0 + 5s);
    EXPECT_FALSE(music.pending_change);
}

TEST_F(MusicFixture, SongChangeTimesOutJustAfterTenSeconds)
{
    MusicController music = docked({ "music/station/harbour", 1, 0 }, t0);
    record_song_change(music, "music/station/dock", t0);
    // Exactly ten seconds is still in time; the limit has to be exceeded.
    update_music(music, player, here(), 0ms, t0 + 10s);
    EXPECT_TRUE(music.pending_change);
    EXPECT_FALSE(music.change_text);
    update_music(music, player, here(), 0ms, t0 + 10s + 1ms);
    EXPECT_FALSE(music.pending_change);
    EXPECT_EQ(music.change_text, "Song change timed out");

    record_song_change(music, "music/station/dock", t0 + 11s);
    EXPECT_FALSE(music.change_text) << "a new request clears the old text";
    refuse_station_music_change(music, { visit.key, visit.epoch + 1 }, "wrong visit");
    EXPECT_TRUE(music.pending_change);
    refuse_station_music_change(music, visit, "The jukebox is busy");
    EXPECT_FALSE(music.pending_change);
    EXPECT_EQ(music.change_text, "The jukebox is busy");
}

TEST_F(MusicFixture, LeavingTheStationCrossesToTheSpaceTrack)
{
    MusicController music = load_music_controller(assets);
    update_music(music, player, music_target::Space {}, 0ms, t0);
    ASSERT_EQ(player.starts.size(), 1u);
    EXPECT_EQ(player.starts[0].path, assets / "audio/music/space/drift.wav");
    EXPECT_EQ(player.starts[0].start, 0ms);

    // Docked: the space track goes on until the station's state arrives.
    enter_music_world(music, visit);
    // The target is already the station, but no state has arrived for it, so the update neither
    // starts nor stops anything.
    update_music(music, player, here(), 0ms, t0 + 5s);
    EXPECT_EQ(player.starts.size(), 1u);
    EXPECT_TRUE(player.stops.empty());
    apply_station_music_state(music, visit, { "music/station/harbour", 1, 0 }, t0 + 5s);
    update_music(music, player, here(), 0ms, t0 + 5s);
    ASSERT_EQ(player.starts.size(), 2u);
    EXPECT_EQ(player.starts[1].fade, 250ms);

    // Undocked 70 s after space music was first heard: the space track plays
    // as if it had looped all along (70 s on a 60 s loop is 10 s in).
    enter_music_world(music, std::nullopt);
    // The phase counts from the first space start at t0, not from the moment of undocking.
    update_music(music, player, music_target::Space {}, 0ms, t0 + 70s);
    ASSERT_EQ(player.starts.size(), 3u);
    EXPECT_EQ(player.starts[2].start, 10s);
    EXPECT_EQ(player.starts[2].fade, 250ms);
    EXPECT_TRUE(player.stops.empty()) << "the start itself crosses over";
}

TEST_F(MusicFixture, StopsForNoneAndForAnotherVisit)
{
    MusicController music = docked({ "music/station/harbour", 1, 0 }, t0);
    update_music(music, player, here(), 0ms, t0);
    update_music(music, player, music_target::None {}, 0ms, t0 + 1s);
    // A repeated None must not ask for another stop, which would show as a second entry in
    // `stops`.
    update_music(music, player, music_target::None {}, 0ms, t0 + 2s);
    EXPECT_EQ(player.stops, std::vector<MusicDuration> { 250ms }) << "stopped once, with a fade";

    update_music(music, player, here(), 0ms, t0 + 3s);
    EXPECT_EQ(player.starts.size(), 2u);
    // Same instant as the start before it: a target for a visit the controller is not in stops the
    // music without waiting for the two-second check.
    update_music(music, player, music_target::Station { { visit.key, visit.epoch + 1 } }, 0ms, t0 + 3s);
    EXPECT_EQ(player.stops.size(), 2u);
}

TEST_F(MusicFixture, PlaybackFailureShowsAndRetriesAtTheRegularChecks)
{
    MusicController music = docked({ "music/station/dock", 1, 0 }, t0);
    player.fail = true;
    update_music(music, player, here(), 0ms, t0);
    EXPECT_EQ(music.status_text, "Audio unavailable: Quiet Dock");
    // A failed start is followed by a stop, so an earlier track would not play on beneath the
    // error text.
    EXPECT_EQ(player.stops.size(), 1u);
    update_music(music, player, here(), 0ms, t0 + 1s);
    EXPECT_EQ(player.starts.size(), 1u) << "not retried every frame";
    player.fail = false;
    // Two seconds after the failed attempt the regular check tries again, and success clears the
    // status text.
    update_music(music, player, here(), 0ms, t0 + 2s);
    EXPECT_EQ(player.starts.size(), 2u);
    EXPECT_FALSE(music.status_text);
}

TEST_F(MusicFixture, MissingDocuments)
{
    // Both documents go before the controller is loaded, so it never sees the copies SetUp wrote.
    fs::remove(assets / "data/station_music.ron");
    fs::remove(assets / "data/space_music.ron");
    MusicController music = load_music_controller(assets);
    EXPECT_FALSE(music.catalog);
    EXPECT_EQ(music.status_text, "Music catalog unavailable");
    enter_music_world(music, visit);
    apply_station_music_state(music, visit, { "music/station/harbour", 1, 0 }, t0);
    EXPECT_FALSE(music.state) << "no station music without a catalogue";

    // The space document is tried again every two seconds.
    update_music(music, player, music_target::Space {}, 0ms, t0);
    EXPECT_EQ(music.space_config_tried_at, t0);
    write("data/space_music.ron", SPACE_CONFIG);
    // The document is back, but the last try was at t0, so one second later it goes unnoticed; the
    // try at t0 + 2s finds it.
    update_music(music, player, music_target::Space {}, 0ms, t0 + 1s);
    EXPECT_TRUE(player.starts.empty());
    update_music(music, player, music_target::Space {}, 0ms, t0 + 2s);
    ASSERT_EQ(player.starts.size(), 1u);
    EXPECT_FALSE(music.space_warned);
}

// The distance is the smaller of the plain difference and the loop length minus it, whichever
// argument comes first: 39.8 s apart on 40 s gives 0.2 s. Half the loop, 20 s here, is the largest
// possible result.
TEST(MusicLoop, DistanceIsTheShorterWayRound)
{
    EXPECT_EQ(loop_distance(39800ms, 0ms, 40s), 200ms);
    EXPECT_EQ(loop_distance(0ms, 39800ms, 40s), 200ms);
    EXPECT_EQ(loop_distance(10s, 30s, 40s), 20s);
    EXPECT_EQ(loop_distance(5s, 5s, 40s), 0ms);
}

} // namespace
} // namespace tervanix::client
