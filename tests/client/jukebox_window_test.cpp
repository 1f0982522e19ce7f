// The station jukebox in the graphical client, in a real window on an Xvfb
// server of the test's own, against the test universe over QUIC: a new pilot
// docks, walks into the station's interior, uses its jukebox, sees the
// station's tracks in the "Station Jukebox" window and picks another song
// with the pointer. The server's new state reaches the music controller and
// the engine's streamed music plays the chosen track (SDL's dummy audio
// driver). The window is saved as build/artifacts/audio/window-jukebox*.png.

#include "tests/client/play_window_harness.h"

#include "assetfmt/asset_root.h"
#include "assetfmt/scene.h"
#include "client/ground/collision_loader.h"
#include "client/play/play_audio.h"
#include "engine/audio.h"
#include "tests/client/concourse_fixture.h"
#include "tests/client/window_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>

namespace tervanix::client::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view pilot_name = "Vega_3";
constexpr uint64_t dock_control = 1;
constexpr uint64_t jukebox = 2;
// The cooked station catalogue: the first track plays on entry, the pilot
// asks for the second (10 s long, the others 8 s and 6.4 s).
std::string const first_track = "music/station/harbour_lights";
std::string const chosen_track = "music/station/quiet_dock";
constexpr auto chosen_length = std::chrono::milliseconds(10000);

// The concourse with its dock control and a jukebox beside the spawn point.
std::optional<tervanix::test::StationInteriorSettings> jukebox_concourse()
{
    auto settings = concourse_interior("Concourse",
        { concourse_point(dock_control, "Console_0", { 3, 12, 0.8 }, net::CharacterService::DockControl, 1.5f),
            concourse_point(jukebox, "Jukebox_0", { -2, 12, 1 }, net::CharacterService::Jukebox) });
    if (settings)
        settings->jukebox_tracks = { first_track, chosen_track, "music/station/night_market" };
    return settings;
}

play::PlayAudio* play_audio(PlayRun& run) { return run.play() ? run.play()->audio.get() : nullptr; }

const CharacterPredictor* on_foot(PlayRun& run) { return walking_character(run); }

const JukeboxRow* row_of(PlayRun& run, const std::string& track)
{
    auto* audio = play_audio(run);
    if (!audio || !audio->jukebox_drawn)
        return nullptr;
    auto const& rows = audio->jukebox_drawn->rows;
    auto found = std::ranges::find(rows, track, &JukeboxRow::track_id);
    return found == rows.end() ? nullptr : &*found;
}

bool window_shows(PlayRun& run, std::string_view text)
{
    auto* audio = play_audio(run);
    return audio && audio->jukebox_drawn && std::ranges::find(audio->jukebox_drawn->texts, text) != audio->jukebox_drawn->texts.end();
}

// The engine's streamed music: playing, and the length of what it plays.
std::optional<engine::Duration> music_length(PlayRun& run)
{
    engine::AudioSystem* audio = run.audio;
    if (!audio || !engine::music_position(*audio))
        return std::nullopt;
    if (auto* live = std::get_if<std::unique_ptr<engine::AudioOutput>>(&audio->backend))
        return (*live)->music ? std::optional((*live)->music->length) : std::nullopt;
    auto const& silent = std::get<engine::SilentAudio>(audio->backend);
    return silent.music ? std::optional(silent.music->length) : std::nullopt;
}

bool station_plays(PlayRun& run, const std::string& track, uint64_t revision)
{
    auto* audio = play_audio(run);
    if (!audio || !audio->music.state || audio->music.state->state.track_id != track)
        return false;
    auto const* playing = std::get_if<playing_music::Station>(&audio->music.playing);
    return playing && playing->revision == revision;
}

void use_the_jukebox(PlayRun& run)
{
    run.sign_in_and_enter("Jukebox_Fan", std::string(pilot_name));
    run.act("the music controller is set up", [&run] {
        if (!play_audio(run) || !play_audio(run)->music.catalog)
            run.failures.push_back("the play session loads the station music catalogue");
    });

    // The spawn point lies in the station's docking circle.
    run.act("dock", [&run] { send_dock(*run.shell().net); });
    run.until("docked", [&run] { return run.play() && run.play()->game.docked.has_value(); });
    run.act("walk into the station", [&run] {
        if (!run.server->enter_station_interior(pilot_name))
            run.failures.push_back("the universe lets the docked pilot into the interior");
    });
    run.until("on foot in the concourse", [&run] { return on_foot(run) && on_foot(run)->state; });
    run.until("the station's song plays", [&run] { return station_plays(run, first_track, 1) && music_length(run); });

    run.act("use the jukebox", [&run] {
        net::WorldVisit const visit = on_foot(run)->visit;
        run.play()->character_play.pending_request = PendingInteractionRequest { visit, net::InteractableId { jukebox } };
        run.play()->character_play.services.send(
            net::character_client_reliable::Interact { visit, net::InteractableId { jukebox } });
    });
    run.until("the jukebox window lists the station's tracks", [&run] {
        return row_of(run, first_track) && row_of(run, chosen_track) && row_of(run, "music/station/night_market")
            && window_shows(run, "Harbour Lights");
    });
    run.act("the playing track's row", [&run] {
        if (!row_of(run, first_track)->selected || row_of(run, first_track)->enabled)
            run.failures.push_back("the playing track's row is selected and disabled");
        if (!row_of(run, chosen_track)->enabled)
            run.failures.push_back("another track's row can be chosen");
    });
    run.picture("jukebox-list");

    run.act("point at the chosen track", [&run] {
        UiRect const r = row_of(run, chosen_track)->rect;
        push_pointer((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    });
    run.pause(200ms);
    run.act("press", [] { push_button(true); });
    run.pause(200ms);
    run.act("release", [] { push_button(false); });
    run.until("the server's new song reaches the music controller", [&run] { return station_plays(run, chosen_track, 2); });
    run.until("the engine plays the chosen track", [&run] {
        auto const length = music_length(run);
        return length && *length > chosen_length - 50ms && *length < chosen_length + 50ms;
    });
    run.until("the window marks the chosen track playing", [&run] {
        return row_of(run, chosen_track) && row_of(run, chosen_track)->selected && window_shows(run, "Quiet Dock")
            && !play_audio(run)->music.pending_change;
    });
    run.picture("jukebox");
}

// How many distinct colours the window's rectangle holds, sampled coarsely.
size_t colours_in(const RgbaImage& image, const UiRect& rect)
{
    std::set<uint32_t> colours;
    for (uint32_t y = uint32_t(std::max(0.0f, rect.y0)); y < std::min<uint32_t>(image.height, uint32_t(rect.y1)); y += 3)
        for (uint32_t x = uint32_t(std::max(0.0f, rect.x0)); x < std::min<uint32_t>(image.width, uint32_t(rect.x1)); x += 3) {
            size_t const p = (size_t(y) * image.width + x) * 4;
            colours.insert(uint32_t(image.pixels[p]) << 16 | uint32_t(image.pixels[p + 1]) << 8 | image.pixels[p + 2]);
        }
    return colours.size();
}

// A picture must show the jukebox window with its text in it.
std::optional<std::string> jukebox_window_fault(const RgbaImage& image)
{
    auto* audio = play_audio(play_run());
    std::optional<UiRect> const window = audio && audio->jukebox_drawn ? audio->jukebox_drawn->window : std::nullopt;
    if (!window)
        return "has no jukebox window drawn";
    size_t const colours = colours_in(image, *window);
    if (colours <= 8)
        return "does not show the window's text (" + std::to_string(colours) + " colours)";
    return std::nullopt;
}

using JukeboxWindow = PlayWindowTest;

TEST_F(JukeboxWindow, DockedPilotChoosesAStationSongThatThenPlays)
{
    auto const interior = jukebox_concourse();
    ASSERT_TRUE(interior.has_value()) << "the concourse's collision world builds";
    EXPECT_EXIT(run_play_in_window({ .ok_line = "jukebox ok",
                    .universe = [&](tervanix::test::UniverseServerOptions& universe) {
                        universe.universe.station_interior = interior;
                    },
                    .script = use_the_jukebox,
                    .pictures = 2,
                    .artifact_folder = "audio",
                    .picture_fault = jukebox_window_fault }),
        testing::ExitedWithCode(0), "jukebox ok");
}

} // namespace
} // namespace tervanix::client::test
