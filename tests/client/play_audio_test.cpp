// The play session's music and ground combat audio bound into the session:
// which music the frame's step asks for, the character world's messages
// reaching the music controller and the ground audio, and the jukebox window
// of the interface layer sending the pilot's choice and ending the
// interaction. A recording music player and a recording network stand in.

#include "client/ground/character_messages.h"
#include "client/ground/world_entry.h"
#include "client/play/play_audio.h"
#include "tests/character/character_fixtures.h"
#include "tests/client/account_ui_harness.h"
#include "tests/client/ground_audio_fakes.h"
#include "tests/client/play_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tervanix::client::play {
namespace {

using namespace std::chrono_literals;
namespace ccr = net::character_client_reliable;
namespace csr = net::character_server_reliable;

// Runs the play session's audio against fakes and checks what is started, sent or dropped.
// AudioSession binds the audio to a PlayState, and GroundFight and JukeboxPanel build on it for
// shots and for the jukebox window. Server messages enter through `receive`, which uses the
// client's own dispatch, so the routing is tested along with the result. `walk_into` has to come
// before a station's messages are expected to count, because it installs the active world and
// gives the music its visit. Times are passed in from `t0`, so no test waits for music to play.
std::filesystem::path const assets = std::filesystem::path(TERVANIX_BUILD_DIR) / "assets";
std::string const harbour = "music/station/harbour_lights";
std::string const quiet_dock = "music/station/quiet_dock";
constexpr uint64_t jukebox_id = 2;
PlayInstant const t0 = PlayClock::now();

// The station is fixed, so visits differ by epoch alone: station_visit(2) is a later stay in the
// same place, and messages for epoch 1 must not reach it.
net::WorldVisit station_visit(uint64_t epoch = 1)
{
    return { net::character_world_key::Station { net::StationId { 4 } }, epoch };
}

// Remembers the files started, relative to the assets folder.
class RecordingPlayer final : public MusicPlayer {
public:
    std::vector<std::string> started;
    int stops = 0;
    // Empty means that nothing is playing; `stop` empties it, and it otherwise holds the last
    // start or seek position, since no time passes in this player.
    std::optional<MusicDuration> at;

    Result<void> play_track(const std::filesystem::path& path, MusicDuration start, float, MusicDuration) override
    {
        // The session is set up with the same `assets` root, so removing it leaves names such as
        // audio/music/space/drift.wav, with forward slashes on every platform.
        started.push_back(path.lexically_relative(assets).generic_string());
        at = start;
        return {};
    }
    bool stop(MusicDuration) override
    {
        ++stops;
        at.reset();
        return true;
    }
    bool seek(MusicDuration position) override
    {
        at = position;
        return true;
    }
    std::optional<MusicDuration> position() override { return at; }
};

// A play state with the session's audio bound, whose character messages
// land in `sent`.
struct AudioSession {
    // Declared before `play`, whose initializer uses it; members are initialized in declaration
    // order.
    Receiver<NetCommand> commands;
    PlayState play = fixture::play_state(commands);
    std::vector<net::CharacterClientReliable> sent;

    // The send callback captures `this`, so a session must not be copied or moved once built.
    AudioSession()
    {
        play.audio = set_up_play_audio(assets);
        bind_play_audio(play.character_play.services, play.audio);
        play.character_play.services.send = [this](net::CharacterClientReliable message) { sent.push_back(std::move(message)); };
    }
    MusicController& music() { return play.audio->music; }

    // Standing in `visit` (a station interior) with the pilot at the origin.
    void walk_into(const net::WorldVisit& visit)
    {
        net::CharacterWorldInfo info;
        info.controller = character::fixtures::test_config();
        // The predictor starts at tick 100 as character 7. GroundFight fires its shots under the
        // same id, so they count as this pilot's own.
        auto predictor = new_character_predictor({ visit, net::NetId { 7 }, 100 }, info, 1, character::fixtures::flat_world());
        ASSERT_TRUE(predictor);
        predictor->state = character::fixtures::standing_character();
        play.character_play.world_slot = character_world_slot::Active { std::make_unique<CharacterPredictor>(std::move(*predictor)) };
        // The first tick to predict is the one after the predictor's starting tick 100.
        play.character_play.next_tick = 101;
        play.game.character_world = visit.key;
        // From here on the music controller holds this visit, and a song message naming another
        // epoch is not followed.
        play.character_play.services.set_music_target(visit); // the world has a jukebox
    }
    void receive(net::CharacterServerReliable message, PlayInstant at = t0)
    {
        client::apply_character_server_message(play.character_play, std::move(message), at);
    }
};

TEST(PlayAudio, TheMusicStepPlaysWhatTheWorldAroundThePilotWants)
{
    // `arrange` runs on a newly bound session before a single music step. `started` is the
    // complete list of files, so an empty one demands silence.
    struct Case {
        const char* name;
        std::function<void(AudioSession&)> arrange;
        std::vector<std::string> started;
    };
    auto in_space = [](AudioSession& s) {
        s.play.game.zone = net::ZoneInfo {};
        s.play.world_ready = true;
    };
    Case const cases[] = {
        { "open space plays the space track", in_space, { "audio/music/space/drift.wav" } },
        { "docked is silent", [&](AudioSession& s) {
             // Docking is added on top of the open space setup, so it is the only difference from
             // the case that plays the space track.
             in_space(s);
             s.play.game.docked = net::StationView {};
         }, {} },
        { "in the station's interior its song plays", [](AudioSession& s) {
             s.walk_into(station_visit());
             s.receive(csr::StationMusic { station_visit(), { harbour, 1, 0 } });
         }, { "audio/music/station/harbour_lights.wav" } },
        { "the song of another visit is not followed", [](AudioSession& s) {
             s.walk_into(station_visit(2));
             s.receive(csr::StationMusic { station_visit(1), { harbour, 1, 0 } });
         }, {} },
        { "a station world announced but not entered is silent", [](AudioSession& s) {
             s.play.game.character_world = station_visit().key;
             // The visit is set by hand so that the song message matches it. What remains
             // different from the playing case is that no active character world was installed.
             s.music().visit = station_visit();
             s.receive(csr::StationMusic { station_visit(), { harbour, 1, 0 } });
         }, {} },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        AudioSession session;
        // Without a catalogue the cases that expect silence could pass for the wrong reason, so
        // this stops the test first.
        ASSERT_TRUE(session.music().catalog) << "the cooked assets carry the station catalogue";
        c.arrange(session);
        RecordingPlayer player;
        update_play_music(session.play, player, t0);
        EXPECT_EQ(player.started, c.started);
    }
}

TEST(PlayAudio, CharacterWorldMessagesReachTheMusicAndTheGroundAudio)
{
    AudioSession s;
    s.walk_into(station_visit());
    EXPECT_EQ(s.music().visit, station_visit());

    s.receive(csr::StationMusic { station_visit(), { harbour, 3, 1500 } });
    ASSERT_TRUE(s.music().state);
    EXPECT_EQ(s.music().state->state, (net::StationMusicState { harbour, 3, 1500 }));

    // Gives the refusals a pending choice to act on. The other visit's refusal must come first,
    // since the matching one clears the choice.
    record_song_change(s.music(), quiet_dock, t0);
    s.receive(csr::StationMusicRefused { { station_visit(2), "another visit's refusal" } });
    EXPECT_TRUE(s.music().pending_change) << "a refusal for another visit changes nothing";
    s.receive(csr::StationMusicRefused { { station_visit(), "The jukebox is busy" } });
    EXPECT_FALSE(s.music().pending_change);
    EXPECT_EQ(s.music().change_text, "The jukebox is busy");

    // Lowered by hand so that finding it raised below can only be the work of the reset.
    s.play.audio->ground.stop_all = false;
    client::reset_character_world_state(s.play.character_play);
    EXPECT_FALSE(s.music().visit) << "leaving drops the station's music";
    EXPECT_FALSE(s.music().state);
    EXPECT_FALSE(s.music().change_text);
    EXPECT_TRUE(s.play.audio->ground.stop_all) << "leaving stops the ground sounds";
    EXPECT_FALSE(s.play.audio->ground.active_visit);
}

// A fight in the station's interior with the session's ground audio bound:
// the character world's shots reach the ground audio through the combat
// visuals, the server's clock comes with its snapshots, and the recordings
// are all loaded.
struct GroundFight {
    AudioSession session;
    std::shared_ptr<FakeGroundClips> clips = std::make_shared<FakeGroundClips>();
    FakeGroundOutput output;
    static constexpr uint32_t pilot = 7; // the character walk_into controls

    // The order matters: the fake clips go in before the cues are requested, and `load_all` comes
    // last so that it completes those requests. The visuals and the preparation are given the same
    // visit as the world, as the shots name it. The shot callback refers to the play state inside
    // `session`, so a fight must stay where it was built.
    GroundFight()
    {
        CharacterPlayState& ground = session.play.character_play;
        session.play.audio->clips = clips;
        ground.services.take_ground_shot = [&ground](const net::WorldVisit& visit, const net::GroundShotEvent& shot) {
            return apply_ground_shot(ground.combat_visuals, visit, shot);
        };
        session.walk_into(station_visit());
        ground.combat_visuals.visit = station_visit();
        ground.prepared_visit = station_visit();
        ground.services.load_ground_audio_cues(station_visit());
        clips->load_all(300ms);
    }
    // The server's snapshot of `tick`, naming no other character.
    void server_snapshot(uint64_t tick)
    {
        client::feed_character_prediction(
            session.play.character_play, net::character_snapshot::Remote { { station_visit(), tick, 0, 1, {} } });
    }
    // Builds a shot by the controlled character that hits nothing, from a height of 1 along the x
    // axis. The sequence number is fixed at 1, which suits one shot per fight; a test firing
    // several would have to vary it.
    void pilot_shot(uint64_t tick)
    {
        net::GroundShotEvent shot;
        shot.shooter = { pilot };
        shot.shooter_kind = net::ground_actor_kind::Pilot {};
        shot.origin = { 0, 0, 1 };
        shot.end = { 10, 0, 1 };
        shot.tick = tick;
        shot.seq = 1;
        shot.impact = net::ground_shot_impact::Miss {};
        session.receive(csr::GroundShot { station_visit(), shot });
    }
    // Counts the plays whose clip belongs to any variant of the first configured cue, so it does
    // not matter which variant was picked. It relies on that first cue being PlayerFire, which the
    // test asserts before using the count.
    size_t player_fire_plays() const
    {
        auto const& variants = session.play.audio->ground.config.cues.front().variants;
        return size_t(std::count_if(output.plays.begin(), output.plays.end(), [&](const FakeGroundOutput::Play& play) {
            return std::ranges::any_of(variants, [&](const GroundAudioVariant& v) { return clips->handle(v.asset) == play.clip; });
        }));
    }
};

TEST(PlayAudio, GroundShotsSoundByTheServersClockWhereverThePredictionRuns)
{
    struct Case {
        const char* name;
        uint64_t next_tick;     // the pilot's next predicted tick
        uint64_t visuals_tick;  // the newest server tick the combat visuals kept
        uint64_t shot_tick;
        bool prepared = true;   // the world's preparation was for this visit
        size_t heard = 1;
    };
    constexpr uint64_t server = 1000; // the newest snapshot's tick
    // In the first three cases the shot carries the snapshot's tick, 1000, and is therefore
    // current. A clock taken from the prediction would read 1040 or 900 in the first two, 40 ticks
    // past the shot or 100 short of it. In the fourth the visuals are at 1010, as is the shot, and
    // the snapshot's 1000 must not hold the clock back. In the last the snapshot does not count,
    // the visuals stand at 0, and the shot at 1000 is dropped.
    Case const cases[] = {
        { "the prediction runs 40 ticks ahead of the server", server + 40, 0, server },
        { "the prediction has fallen 100 ticks behind after slow frames", server - 100, 0, server },
        { "the prediction keeps level with the server", server + 1, 0, server },
        { "the combat visuals hold a newer server tick than the snapshots", server + 1, server + 10, server + 10 },
        { "a world prepared for another visit goes by the combat visuals alone", server + 1, 0, server, false, 0 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        GroundFight fight;
        CharacterPlayState& ground = fight.session.play.character_play;
        ASSERT_EQ(fight.session.play.audio->ground.config.cues.front().cue, GroundAudioCue::PlayerFire)
            << "the cooked configuration lists the pilot's fire first";
        fight.server_snapshot(server);
        // Set after the snapshot was fed, so that the case's own values are in place when the shot
        // arrives.
        ground.next_tick = c.next_tick;
        ground.combat_visuals.latest_server_tick = c.visuals_tick;
        // Epoch 9 matches neither the walked-into world nor the shot, which are both epoch 1.
        if (!c.prepared)
            ground.prepared_visit = station_visit(9);
        fight.pilot_shot(c.shot_tick);
        update_play_ground_audio(fight.session.play, *fight.clips, fight.output);
        EXPECT_EQ(fight.player_fire_plays(), c.heard);
        // Checked beside the plays so that a silent shot is accounted for: it must be counted as
        // stale, not lost on some other path.
        EXPECT_EQ(fight.session.play.audio->ground.counters.dropped_stale, c.heard ? 0u : 1u);
    }
}

// The jukebox window in the interface layer, driven headless.
struct JukeboxPanel {
    test::AccountUiHarness harness { 1280, 720 };
    AudioSession session;

    JukeboxPanel()
    {
        session.walk_into(station_visit());
        session.receive(csr::StationMusic { station_visit(), { harbour, 1, 0 } });
        open(net::CharacterService::Jukebox);
    }
    // Sets both things the window depends on, the active service and the open panel. The last test
    // takes away one at a time.
    void open(net::CharacterService service)
    {
        session.play.character_play.active_service = ActiveService { station_visit(), net::InteractableId { jukebox_id }, service };
        session.play.character_play.service_panel_open = true;
    }
    // The request function draws with the current ImGui context, so it has to run inside the
    // harness's frame. What the pilot chose ends up in the session's `sent`; no shell event is
    // needed.
    void frame()
    {
        harness.frame([&] {
            send_jukebox_request(session.play, ImGui::GetCurrentContext(), t0);
            return std::vector<ShellEvent> {};
        });
    }
    // One frame follows each change of the pointer, so hovering, pressing and releasing are seen
    // one after another.
    void click_at(float x, float y)
    {
        harness.move_pointer(x, y);
        frame();
        harness.pointer_down(true);
        frame();
        harness.pointer_down(false);
        frame();
    }
    const std::optional<JukeboxDrawn>& drawn() const { return session.play.audio->jukebox_drawn; }
};

TEST(PlayAudio, TheJukeboxWindowSendsTheChoiceAndItsClosingEndsTheInteraction)
{
    JukeboxPanel panel;
    for (int i = 0; i < 3; ++i)
        panel.frame();
    ASSERT_TRUE(panel.drawn());
    ASSERT_EQ(panel.drawn()->rows.size(), 3u) << "the cooked catalogue's tracks";
    EXPECT_TRUE(panel.session.sent.empty());

    // Copied, because each frame of the click draws the window again and renews the recorded rows.
    UiRect const row = panel.drawn()->rows.at(1).rect;
    ASSERT_EQ(panel.drawn()->rows.at(1).track_id, quiet_dock);
    panel.click_at((row.x0 + row.x1) / 2, (row.y0 + row.y1) / 2);
    ASSERT_EQ(panel.session.sent.size(), 1u);
    EXPECT_EQ(panel.session.sent[0],
        net::CharacterClientReliable(ccr::SelectStationMusic { station_visit(), net::InteractableId { jukebox_id }, quiet_dock }))
        << "the visit and the jukebox that opened the service";
    EXPECT_TRUE(panel.session.music().pending_change);
    EXPECT_TRUE(panel.session.play.character_play.active_service) << "the window stays open after a choice";

    // Copied before the click, as the record is gone once the window has closed.
    UiRect const window = *panel.drawn()->window;
    panel.click_at(window.x1 - 11, window.y0 + 10); // the title bar's close button
    // The first message is still the song choice; closing adds exactly one more, which ends the
    // interaction for the same visit.
    ASSERT_EQ(panel.session.sent.size(), 2u);
    EXPECT_EQ(panel.session.sent[1], net::CharacterClientReliable(ccr::EndInteraction { { station_visit() } }));
    auto const& ground = panel.session.play.character_play;
    EXPECT_FALSE(ground.active_service);
    EXPECT_FALSE(ground.service_panel_open);
    EXPECT_FALSE(panel.drawn());
}

TEST(PlayAudio, TheJukeboxWindowShowsOnlyForAnOpenJukebox)
{
    struct Case {
        const char* name;
        std::function<void(JukeboxPanel&)> arrange;
    };
    // Each case changes one condition and leaves the others as the constructor set them: the Cargo
    // case, for example, keeps the panel open and the visit the same.
    Case const cases[] = {
        { "another service is open", [](JukeboxPanel& p) { p.open(net::CharacterService::Cargo); } },
        { "the jukebox's panel is not open", [](JukeboxPanel& p) { p.session.play.character_play.service_panel_open = false; } },
        { "no service", [](JukeboxPanel& p) { p.session.play.character_play.active_service.reset(); } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        JukeboxPanel panel;
        // These frames run with the jukebox open, so the checks cover a window that has to go away
        // and leave no record behind.
        panel.frame();
        panel.frame();
        c.arrange(panel);
        panel.frame();
        EXPECT_FALSE(panel.drawn());
        // Losing the window in these ways sends nothing, unlike the close button, which ends the
        // interaction.
        EXPECT_TRUE(panel.session.sent.empty());
    }
}

} // namespace
} // namespace tervanix::client::play
