// The station jukebox window, driven headless with synthetic pointer input,
// and a picture of it with a station's cooked tracks and one of them playing
// through the engine (SDL's dummy audio driver) under build/artifacts/audio/.
#include "client/audio/engine/engine_audio_players.h"
#include "client/audio/ui/station_jukebox.h"
#include "tests/client/account_ui_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;

// The first track is also the default. Lengths are in milliseconds, so 200000 is shown as 3:20 and
// 95000 as 1:35.
net::StationMusicCatalog two_tracks()
{
    return { "music/station/harbour",
        { { "music/station/harbour", "Harbour Lights", 200000 }, { "music/station/dock", "Quiet Dock", 95000 } } };
}

// Joins the harness with the record of what the window drew. Each frame passes drawn to the window
// again, so its rectangles and texts describe the latest frame, and the click helpers depend on
// one having been drawn.
struct JukeboxDriver {
    test::AccountUiHarness harness { 1280, 720 };
    JukeboxDrawn drawn;

    // Draws one frame and returns the window's outcome, which the callback writes through a
    // reference while the harness runs it. The empty list means that the callback raises no shell
    // events.
    JukeboxOutcome frame(const JukeboxInputs& inputs)
    {
        JukeboxOutcome outcome;
        harness.frame([&] {
            outcome = show_station_jukebox(inputs, &drawn);
            return std::vector<ShellEvent> {};
        });
        return outcome;
    }
    // Past the frame that installs the fonts and the window's first frame.
    void settle(const JukeboxInputs& inputs)
    {
        for (int i = 0; i < 3; ++i)
            frame(inputs);
    }
    // Plays hover, press and release as separate frames. An outcome may come with the press or
    // with the release; the release wins unless it is NoAction, so the caller need not know on
    // which of the two a widget reacts.
    JukeboxOutcome click_at(const JukeboxInputs& inputs, float x, float y)
    {
        harness.move_pointer(x, y);
        frame(inputs);
        harness.pointer_down(true);
        JukeboxOutcome const pressed = frame(inputs);
        harness.pointer_down(false);
        JukeboxOutcome const released = frame(inputs);
        return std::holds_alternative<jukebox_outcome::NoAction>(released) ? pressed : released;
    }
    // Clicks the middle of a row as last drawn. at() throws for a row that is not there, so a
    // wrong index fails the test instead of reading past the end.
    JukeboxOutcome click_row(const JukeboxInputs& inputs, size_t row)
    {
        UiRect const r = drawn.rows.at(row).rect;
        return click_at(inputs, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    }
    // Compares whole strings, not parts: a row drawn as "01   Harbour Lights\n3:20" is not found
    // by searching for "3:20".
    bool has_text(std::string_view text) const
    {
        return std::find(drawn.texts.begin(), drawn.texts.end(), text) != drawn.texts.end();
    }
};

TEST(StationJukeboxText, ClockAndRows)
{
    // 200 seconds are 3 * 60 + 20, and the seconds are padded to two digits, as 65 gives "1:05".
    EXPECT_EQ(music_clock_text(200), "3:20");
    EXPECT_EQ(music_clock_text(65), "1:05");
    EXPECT_EQ(music_clock_text(0), "0:00");
    net::StationMusicTrack const track { "music/station/a", "Harbour Lights", 200000 };
    // The position is given in seconds while the track's length is in milliseconds; both end up in
    // the same clock format.
    EXPECT_EQ(jukebox_position_text(65, track), "1:05 / 3:20    REPEAT");
    // Row numbers are the zero-based index plus one, padded to two digits: 0 becomes "01" and 11
    // becomes "12".
    EXPECT_EQ(jukebox_row_text(0, track, false), "01   Harbour Lights\n3:20");
    EXPECT_EQ(jukebox_row_text(11, track, true), "12   Harbour Lights\n3:20   PLAYING");
}

TEST(StationJukebox, ShowsWhatTheControllerKnows)
{
    net::StationMusicCatalog const catalog = two_tracks();
    // One state of the inputs with the texts that must and must not be drawn for it. The inputs
    // hold a pointer to the catalogue above, which therefore has to outlive the table.
    struct Case {
        const char* name;
        JukeboxInputs inputs;
        std::vector<std::string> shown;
        std::vector<std::string> absent;
        size_t rows;
    };
    // An active track that is missing from the catalogue reads as "Connecting...", just like no
    // active track at all, while the catalogue's rows are still listed. Without a catalogue there
    // are no rows, only the message.
    const Case cases[] = {
        { "no catalogue", { nullptr, std::nullopt, 0, false, "Music catalog unavailable" },
            { "NOW PLAYING", "Connecting...", "Music catalog unavailable" }, {}, 0 },
        { "before the first state", { &catalog, std::nullopt, 0, false, std::nullopt },
            { "Connecting...", "01   Harbour Lights\n3:20", "02   Quiet Dock\n1:35" }, { "0:00 / 3:20    REPEAT" }, 2 },
        { "a track outside the catalogue", { &catalog, "music/station/gone", 0, false, std::nullopt },
            { "Connecting..." }, {}, 2 },
        { "playing", { &catalog, "music/station/harbour", 65, false, std::nullopt },
            { "Harbour Lights", "1:05 / 3:20    REPEAT", "01   Harbour Lights\n3:20   PLAYING" }, { "Connecting..." }, 2 },
        { "pending", { &catalog, "music/station/harbour", 65, true, std::nullopt }, { "Changing song..." }, {}, 2 },
    };
    for (const Case& c : cases) {
        // A new driver for each case keeps window state and drawn texts from leaking into the next
        // one.
        JukeboxDriver driver;
        driver.settle(c.inputs);
        for (const std::string& text : c.shown)
            EXPECT_TRUE(driver.has_text(text)) << c.name << ": " << text;
        for (const std::string& text : c.absent)
            EXPECT_FALSE(driver.has_text(text)) << c.name << ": " << text;
        ASSERT_EQ(driver.drawn.rows.size(), c.rows) << c.name;
        ASSERT_TRUE(driver.drawn.window) << c.name;
        EXPECT_EQ(driver.drawn.window->width(), 440.0f) << c.name;
        EXPECT_EQ(driver.drawn.window->height(), 480.0f) << c.name;
        for (const JukeboxRow& row : driver.drawn.rows) {
            // An empty active_track equals no id, so before the first state no row counts as
            // active.
            bool const active = c.inputs.active_track == row.track_id;
            EXPECT_EQ(row.selected, active) << c.name;
            // A row can be chosen only when it is not the active one and no change is pending. In
            // the "playing" case that leaves the second row; in the "pending" case it leaves none.
            EXPECT_EQ(row.enabled, !active && !c.inputs.pending) << c.name;
            EXPECT_GE(row.rect.height(), 56.0f) << c.name;
        }
    }
}

TEST(StationJukebox, WindowSizeFollowsTheScreen)
{
    net::StationMusicCatalog const catalog = two_tracks();
    JukeboxInputs const inputs { &catalog, std::nullopt, 0, false, std::nullopt };
    JukeboxDriver driver;
    driver.harness.resize(300, 180);
    driver.settle(inputs);
    ASSERT_TRUE(driver.drawn.window);
    // On this small screen the window shrinks in both directions from the 440 by 480 it has at
    // 1280 by 720.
    EXPECT_EQ(driver.drawn.window->width(), 252.0f);
    EXPECT_EQ(driver.drawn.window->height(), 100.0f);
}

TEST(StationJukebox, ChoosingATrackRecordsTheRequest)
{
    MusicController music;
    music.catalog = two_tracks();
    net::WorldVisit const visit { net::character_world_key::Station { net::StationId { 7 } }, 1 };
    // The controller enters the visit before it gets that visit's state, and both calls are given
    // the same visit.
    enter_music_world(music, visit);
    // A fixed instant instead of the real clock, so the request's time can be compared exactly
    // below.
    MusicInstant const now = MusicInstant {} + 50s;
    apply_station_music_state(music, visit, { "music/station/harbour", 1, 0 }, now);
    // Planted as the remains of an earlier request that got no answer; a new choice has to clear
    // it.
    music.change_text = "Song change timed out";

    JukeboxDriver driver;
    // These frames go through open_station_jukebox, which takes the controller itself, since the
    // driver's own frame only shows inputs and leaves the controller alone.
    for (int i = 0; i < 3; ++i)
        driver.harness.frame([&] {
            open_station_jukebox(music, now, &driver.drawn);
            return std::vector<ShellEvent> {};
        });
    ASSERT_EQ(driver.drawn.rows.size(), 2u);
    EXPECT_TRUE(driver.has_text("Song change timed out"));

    // The active track's row is disabled.
    JukeboxOutcome outcome = driver.click_row(jukebox_inputs(music, now), 0);
    EXPECT_TRUE(std::holds_alternative<jukebox_outcome::NoAction>(outcome));

    // A copy, because the frames below refill drawn.
    UiRect const other = driver.drawn.rows[1].rect;
    driver.harness.move_pointer((other.x0 + other.x1) / 2, (other.y0 + other.y1) / 2);
    std::optional<JukeboxOutcome> chosen;
    // Hover, press, release. Selected may arrive in any of these frames and is kept, so a later
    // frame without a choice does not lose it.
    for (bool down : { false, true, false }) {
        driver.harness.pointer_down(down);
        driver.harness.frame([&] {
            JukeboxOutcome o = open_station_jukebox(music, now, &driver.drawn);
            if (std::holds_alternative<jukebox_outcome::Selected>(o))
                chosen = o;
            return std::vector<ShellEvent> {};
        });
    }
    ASSERT_TRUE(chosen);
    EXPECT_EQ(std::get<jukebox_outcome::Selected>(*chosen).track_id, "music/station/dock");
    ASSERT_TRUE(music.pending_change);
    EXPECT_EQ(music.pending_change->track_id, "music/station/dock");
    // The request carries the instant passed to the window, not one read from a clock.
    EXPECT_EQ(music.pending_change->requested, now);
    EXPECT_FALSE(music.change_text) << "the old time-out text is cleared at once";

    // While it is pending every row is disabled, the other tracks' too.
    driver.frame(jukebox_inputs(music, now));
    for (const JukeboxRow& row : driver.drawn.rows)
        EXPECT_FALSE(row.enabled) << row.track_id;
    EXPECT_TRUE(driver.has_text("Changing song..."));
}

TEST(StationJukebox, CloseButtonClosesTheWindow)
{
    net::StationMusicCatalog const catalog = two_tracks();
    JukeboxInputs const inputs { &catalog, "music/station/harbour", 3, false, std::nullopt };
    JukeboxDriver driver;
    driver.settle(inputs);
    ASSERT_TRUE(driver.drawn.window);
    UiRect const w = *driver.drawn.window;
    // The close button sits at the right end of the title bar.
    JukeboxOutcome const outcome = driver.click_at(inputs, w.x1 - 11, w.y0 + 10);
    EXPECT_TRUE(std::holds_alternative<jukebox_outcome::Closed>(outcome));
}

// Paints the last frame, writes it as a PNG and checks that something legible is on it. A failed
// write leaves only this function, so the calling test goes on.
void picture(JukeboxDriver& driver, std::string_view name)
{
    auto const path = std::filesystem::path(TERVANIX_SOURCE_DIR) / "build/artifacts/audio" / (std::string(name) + ".png");
    std::filesystem::create_directories(path.parent_path());
    RgbaImage const image = driver.harness.paint();
    ASSERT_TRUE(test::write_png(path, image)) << path;
    size_t bright = 0;
    // Steps over four bytes per pixel and leaves out alpha. A pixel counts as bright when red,
    // green and blue add up to more than 600 of 765, an average above 200, as light text does.
    for (size_t p = 0; p < image.pixels.size(); p += 4)
        bright += image.pixels[p] + image.pixels[p + 1] + image.pixels[p + 2] > 600 ? 1 : 0;
    EXPECT_GT(bright, 300u) << name << ": text on the window";
}

// Docked in a station of the cooked asset set: its tracks are listed, the
// pilot picks one, the server's answer arrives and the engine plays it.
TEST(StationJukeboxPicture, DockedTrackListAndAChosenTrackPlaying)
{
    // Has to come before init_audio, because SDL reads the variable when its audio starts. The
    // last argument replaces a value that is already set.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    engine::AudioSystem audio = engine::init_audio();
    EngineMusicPlayer player { audio };
    std::filesystem::path const assets = std::filesystem::path(TERVANIX_BUILD_DIR) / "assets";
    MusicController music = load_music_controller(assets);
    ASSERT_TRUE(music.catalog) << "the cooked assets are missing (build the cooked_assets target)";
    // With at least two tracks there is one besides the default to pick.
    ASSERT_GE(music.catalog->tracks.size(), 2u);

    net::WorldVisit const visit { net::character_world_key::Station { net::StationId { 3 } }, 1 };
    MusicTarget const docked = music_target::Station { visit };
    enter_music_world(music, visit);
    MusicInstant now = std::chrono::steady_clock::now();
    apply_station_music_state(music, visit, { music.catalog->default_track, 1, 0 }, now);
    // Taking in the state does not start the sound; update_music brings the player in line with
    // the controller, so it follows each new state here.
    update_music(music, player, docked, 40ms, now);
    ASSERT_TRUE(engine::music_position(audio)) << "the station's track plays";

    JukeboxDriver driver;
    // The outcome is created inside the harness callback, so an optional carries it out.
    // Dereferencing it relies on the harness having run the callback.
    auto frame = [&] {
        std::optional<JukeboxOutcome> outcome;
        driver.harness.frame([&] {
            outcome = open_station_jukebox(music, now, &driver.drawn);
            return std::vector<ShellEvent> {};
        });
        return *outcome;
    };
    for (int i = 0; i < 3; ++i)
        frame();
    ASSERT_EQ(driver.drawn.rows.size(), music.catalog->tracks.size());
    // Picks a track other than the default, since the default is playing and its row is disabled:
    // 1 when the default is first in the list, otherwise 0.
    size_t const pick = music.catalog->tracks[0].id == music.catalog->default_track ? 1 : 0;
    const net::StationMusicTrack chosen_track = music.catalog->tracks[pick];
    UiRect const row = driver.drawn.rows[pick].rect;
    driver.harness.move_pointer((row.x0 + row.x1) / 2, (row.y0 + row.y1) / 2);
    std::optional<std::string> requested;
    for (bool down : { false, true, false }) {
        driver.harness.pointer_down(down);
        JukeboxOutcome const outcome = frame();
        if (const auto* selected = std::get_if<jukebox_outcome::Selected>(&outcome))
            requested = selected->track_id;
    }
    // An empty optional differs from any id, so this also fails when no row was chosen.
    ASSERT_EQ(requested, chosen_track.id);
    ASSERT_TRUE(music.pending_change);
    // Moves the pointer off the screen so that no hover highlight gets into the picture.
    driver.harness.move_pointer(-100, -100);
    frame();
    picture(driver, "station_jukebox_pending");

    // The server's answer: the chosen track, a new revision, 65 s in.
    now += 120ms;
    apply_station_music_state(music, visit, { chosen_track.id, 2, 65000 }, now);
    EXPECT_FALSE(music.pending_change);
    update_music(music, player, docked, 40ms, now);
    ASSERT_TRUE(engine::music_position(audio)) << "the chosen track plays";
    auto const* playing = std::get_if<playing_music::Station>(&music.playing);
    ASSERT_TRUE(playing);
    // Revision 1 was playing before, so 2 shows that the player took up the new state and did not
    // just carry on.
    EXPECT_EQ(playing->revision, 2u);
    EXPECT_FALSE(music.status_text);

    driver.harness.move_pointer(-100, -100);
    frame();
    frame();
    std::string const row_text = jukebox_row_text(pick, chosen_track, true);
    EXPECT_TRUE(driver.has_text(row_text)) << row_text;
    EXPECT_TRUE(driver.has_text(chosen_track.title));

    picture(driver, "station_jukebox");
    // Silences the engine while audio and player still exist; both are destroyed at the end of the
    // test.
    engine::stop_music(audio, 0ms);
}

} // namespace
} // namespace tervanix::client
