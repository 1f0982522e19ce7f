// The station jukebox in the graphical client, in a real window on an Xvfb
// server of the test's own, against the test universe over QUIC: a new pilot
// docks, walks into the station's interior, uses its jukebox, sees the
// station's tracks in the "Station Jukebox" window and picks another song
// with the pointer. The server's new state reaches the music controller and
// the engine's streamed music plays the chosen track (SDL's dummy audio
// driver). The window is saved as build/artifacts/audio/window-jukebox*.png.
//
// The engine runs once per process, so the run is a forked child (a death
// test of the "fast" style) that reports through its exit status.

#include "assetfmt/asset_root.h"
#include "assetfmt/scene.h"
#include "client/client_app.h"
#include "client/ground/collision_loader.h"
#include "client/play/play_audio.h"
#include "engine/audio.h"
#include "engine/gpu.h"
#include "tests/character/character_fixtures.h"
#include "tests/client/account_ui_harness.h"
#include "tests/support/child_checks.h"
#include "tests/support/universe_server.h"
#include "tests/support/xvfb_server.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <set>
#include <string>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;
namespace se = shell_event;
using S = AccountScreen;
using Clock = std::chrono::steady_clock;
using Checks = tervanix::test::ChildChecks;

constexpr std::string_view pilot_name = "Vega_3";
constexpr uint64_t dock_control = 1;
constexpr uint64_t jukebox = 2;
std::string const concourse = "interiors/concourse";
// The cooked station catalogue: the first track plays on entry, the pilot
// asks for the second (10 s long, the others 8 s and 6.4 s).
std::string const first_track = "music/station/harbour_lights";
std::string const chosen_track = "music/station/quiet_dock";
constexpr auto chosen_length = std::chrono::milliseconds(10000);

const assetfmt::Manifest& manifest()
{
    static const assetfmt::Manifest loaded = *assetfmt::load_manifest(assetfmt::default_asset_root() / "manifest.ron");
    return loaded;
}

character::CharacterCollisionWorld concourse_world()
{
    auto built = build_collision_world_from_scene(assetfmt::default_asset_root(), manifest(), concourse, {}, {}, false);
    return std::move(built->world);
}

// The concourse with its dock control and a jukebox beside the spawn point.
std::optional<tervanix::test::StationInteriorSettings> concourse_interior()
{
    auto built = build_collision_world_from_scene(assetfmt::default_asset_root(), manifest(), concourse, {}, {}, false);
    if (!built)
        return std::nullopt;
    tervanix::test::StationInteriorSettings settings;
    settings.info.display = "Concourse";
    settings.info.scene = concourse;
    settings.info.collision = concourse;
    settings.info.content_hash = built->content_hash;
    settings.info.controller = character::fixtures::test_config();
    net::CharacterInteractableInfo exit;
    exit.id = net::InteractableId { dock_control };
    exit.actor = "Console_0";
    exit.position = { 3, 12, 0.8 };
    exit.radius = 1.5f;
    exit.service = net::CharacterService::DockControl;
    net::CharacterInteractableInfo music;
    music.id = net::InteractableId { jukebox };
    music.actor = "Jukebox_0";
    music.position = { -2, 12, 1 };
    music.radius = 3.0f;
    music.service = net::CharacterService::Jukebox;
    settings.info.interactables = { exit, music };
    settings.build_world = concourse_world;
    settings.spawn = { 0.5, 12, 0 };
    settings.jukebox_tracks = { first_track, chosen_track, "music/station/night_market" };
    return settings;
}

SDL_Window* client_window() { return SDL_GetWindowFromID(1); }

// The UI toolkit reads the pointer from the desktop while the window has the
// focus, so the desktop pointer is moved as well as the event sent.
void push_pointer(float x, float y)
{
    int window_x = 0;
    int window_y = 0;
    SDL_GetWindowPosition(client_window(), &window_x, &window_y);
    SDL_WarpMouseGlobal(window_x + int(x), window_y + int(y));
    SDL_Event event {};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = 1;
    event.motion.x = int(x);
    event.motion.y = int(y);
    SDL_PushEvent(&event);
}

void push_button(bool down)
{
    SDL_Event event {};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = 1;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    event.button.x = x;
    event.button.y = y;
    SDL_PushEvent(&event);
}

// The run, one step a frame until a step says it is done.
struct JukeboxRun {
    ClientApp* app = nullptr;
    tervanix::test::UniverseServer* server = nullptr;
    engine::AudioSystem* audio = nullptr; // the engine's, during a frame
    std::deque<ShellEvent> pending;       // what the account screens "click"
    std::deque<std::pair<std::string, std::function<bool()>>> steps;
    std::optional<std::string> wanted_picture;
    std::vector<std::string> pictures;
    std::vector<std::string> failures;
    Clock::time_point step_started = Clock::now();
    Clock::time_point wait_until {};

    ShellState& shell() { return app->shell(); }
    play::PlayState* play() { return shell().play ? &*shell().play : nullptr; }
    play::PlayAudio* play_audio() { return play() ? play()->audio.get() : nullptr; }

    void until(std::string name, std::function<bool()> done, std::chrono::seconds limit = 20s)
    {
        steps.emplace_back(name, [this, name, done, limit] {
            if (done())
                return true;
            if (Clock::now() - step_started > limit) {
                failures.push_back(name + " within " + std::to_string(limit.count()) + " s");
                steps.clear();
            }
            return false;
        });
    }
    void act(std::string name, std::function<void()> action)
    {
        steps.emplace_back(name, [action] {
            action();
            return true;
        });
    }
    void pause(std::chrono::milliseconds wait)
    {
        steps.emplace_back("pause", [this, wait] {
            if (wait_until == Clock::time_point {})
                wait_until = Clock::now() + wait;
            if (Clock::now() < wait_until)
                return false;
            wait_until = {};
            return true;
        });
    }
    void picture(std::string name)
    {
        pause(1000ms);
        act("picture " + name, [this, name] { wanted_picture = "window-" + name; });
        steps.emplace_back("picture taken", [this] { return !wanted_picture.has_value(); });
    }
    bool ready() { return shell().flow.screen != S::Connecting && !shell().flow.busy; }

    bool frame()
    {
        if (steps.empty())
            return false;
        if (steps.front().second()) {
            if (!steps.empty())
                steps.pop_front();
            step_started = Clock::now();
        }
        return !steps.empty();
    }

    const CharacterPredictor* on_foot() { return play() ? active_predictor(play()->character_play) : nullptr; }

    const JukeboxRow* row_of(const std::string& track)
    {
        auto* audio = play_audio();
        if (!audio || !audio->jukebox_drawn)
            return nullptr;
        auto const& rows = audio->jukebox_drawn->rows;
        auto found = std::ranges::find(rows, track, &JukeboxRow::track_id);
        return found == rows.end() ? nullptr : &*found;
    }
    bool window_shows(std::string_view text)
    {
        auto* audio = play_audio();
        return audio && audio->jukebox_drawn && std::ranges::find(audio->jukebox_drawn->texts, text) != audio->jukebox_drawn->texts.end();
    }
    // The engine's streamed music: playing, and the length of what it plays.
    std::optional<engine::Duration> music_length()
    {
        if (!audio || !engine::music_position(*audio))
            return std::nullopt;
        if (auto* live = std::get_if<std::unique_ptr<engine::AudioOutput>>(&audio->backend))
            return (*live)->music ? std::optional((*live)->music->length) : std::nullopt;
        auto const& silent = std::get<engine::SilentAudio>(audio->backend);
        return silent.music ? std::optional(silent.music->length) : std::nullopt;
    }
    bool station_plays(const std::string& track, uint64_t revision)
    {
        auto* audio = play_audio();
        if (!audio || !audio->music.state || audio->music.state->state.track_id != track)
            return false;
        auto const* playing = std::get_if<playing_music::Station>(&audio->music.playing);
        return playing && playing->revision == revision;
    }

    void build()
    {
        until("the sign-in screen", [this] { return shell().flow.screen == S::SignIn && ready(); });
        act("create an account", [this] {
            pending.push_back(se::OpenCreateAccount {});
            pending.push_back(se::SubmitCreateAccount { "Jukebox_Fan", SecretString("correct horse"), true });
        });
        until("the recovery key", [this] { return shell().flow.screen == S::SaveRecoveryKey; });
        act("recovery key saved", [this] { pending.push_back(se::RecoveryKeySaved {}); });
        until("the pilot directory", [this] { return shell().flow.screen == S::SelectPilot && ready(); });
        act("create a pilot", [this] {
            pending.push_back(se::OpenCreatePilot {});
            pending.push_back(se::SubmitCreatePilot { std::string(pilot_name) });
        });
        until("the new pilot", [this] {
            return shell().flow.screen == S::SelectPilot && ready() && shell().flow.roster.size() == 1
                && shell().flow.selected_pilot;
        });
        act("enter the world", [this] { pending.push_back(se::PlayPilot { *shell().flow.selected_pilot }); });
        until("in the world", [this] {
            return shell().flow.screen == S::InWorld && play() && play()->flight_control_active;
        });
        act("the music controller is set up", [this] {
            if (!play_audio() || !play_audio()->music.catalog)
                failures.push_back("the play session loads the station music catalogue");
        });

        // The spawn point lies in the station's docking circle.
        act("dock", [this] { send_dock(*shell().net); });
        until("docked", [this] { return play() && play()->game.docked.has_value(); });
        act("walk into the station", [this] {
            if (!server->enter_station_interior(pilot_name))
                failures.push_back("the universe lets the docked pilot into the interior");
        });
        until("on foot in the concourse", [this] { return on_foot() && on_foot()->state; }, 40s);
        until("the station's song plays", [this] { return station_plays(first_track, 1) && music_length(); });

        act("use the jukebox", [this] {
            net::WorldVisit const visit = on_foot()->visit;
            play()->character_play.pending_request = PendingInteractionRequest { visit, net::InteractableId { jukebox } };
            play()->character_play.services.send(
                net::character_client_reliable::Interact { visit, net::InteractableId { jukebox } });
        });
        until("the jukebox window lists the station's tracks", [this] {
            return row_of(first_track) && row_of(chosen_track) && row_of("music/station/night_market")
                && window_shows("Harbour Lights");
        });
        act("the playing track's row", [this] {
            if (!row_of(first_track)->selected || row_of(first_track)->enabled)
                failures.push_back("the playing track's row is selected and disabled");
            if (!row_of(chosen_track)->enabled)
                failures.push_back("another track's row can be chosen");
        });
        picture("jukebox-list");

        act("point at the chosen track", [this] {
            UiRect const r = row_of(chosen_track)->rect;
            push_pointer((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
        });
        pause(200ms);
        act("press", [] { push_button(true); });
        pause(200ms);
        act("release", [] { push_button(false); });
        until("the server's new song reaches the music controller", [this] { return station_plays(chosen_track, 2); });
        until("the engine plays the chosen track", [this] {
            auto const length = music_length();
            return length && *length > chosen_length - 50ms && *length < chosen_length + 50ms;
        });
        until("the window marks the chosen track playing", [this] {
            return row_of(chosen_track) && row_of(chosen_track)->selected && window_shows("Quiet Dock")
                && !play_audio()->music.pending_change;
        });
        picture("jukebox");
    }
};

JukeboxRun g_run;

class RunningGame final : public engine::EngineGame {
public:
    explicit RunningGame(std::unique_ptr<ClientApp> app) : m_app(std::move(app)) { g_run.app = m_app.get(); }

    void frame(engine::FrameContext const& frame, engine::DrawList& draw) override
    {
        g_run.audio = &frame.audio;
        bool const running = g_run.frame();
        m_app->frame(frame, draw);
        g_run.audio = nullptr;
        if (!running)
            frame.exit = true;
    }
    void between_frames() override { m_app->between_frames(); }

private:
    std::unique_ptr<ClientApp> m_app;
};

ShellServices scripted_services(const LaunchOptions&)
{
    ShellServices services;
    services.login_store = std::make_unique<MemoryLoginStore>(std::make_shared<MemoryCredentials>(), "localhost:1");
    services.spawn_net = [](ConnectTarget target, std::optional<SecretString> token) {
        return spawn_net_thread(std::move(target), std::move(token));
    };
    services.show_account_screens = [](ShellState&) {
        std::vector<ShellEvent> events(std::make_move_iterator(g_run.pending.begin()),
            std::make_move_iterator(g_run.pending.end()));
        g_run.pending.clear();
        return events;
    };
    return services;
}

class RunningFactory final : public engine::GameFactory {
public:
    RunningFactory(LaunchOptions options, sim::GameData data) : m_inner(std::move(options), std::move(data), scripted_services) { }
    Result<std::unique_ptr<engine::EngineGame>> make(engine::GpuContext const& gpu, engine::AssetStore& assets) override
    {
        auto made = TRY(m_inner.make(gpu, assets));
        auto* app = dynamic_cast<ClientApp*>(made.release());
        return std::unique_ptr<engine::EngineGame>(std::make_unique<RunningGame>(std::unique_ptr<ClientApp>(app)));
    }

private:
    ClientGameFactory m_inner;
};

RgbaImage to_rgba(gpu::TextureReadback const& image)
{
    RgbaImage out { image.width, image.height, std::vector<uint8_t>(size_t(image.width) * image.height * 4) };
    bool const bgra = image.format == gpu::TextureFormat::Bgra8Unorm || image.format == gpu::TextureFormat::Bgra8UnormSrgb;
    auto const* bytes = reinterpret_cast<uint8_t const*>(image.bytes.data());
    for (size_t p = 0; p + 3 < out.pixels.size(); p += 4) {
        out.pixels[p + 0] = bytes[p + (bgra ? 2 : 0)];
        out.pixels[p + 1] = bytes[p + 1];
        out.pixels[p + 2] = bytes[p + (bgra ? 0 : 2)];
        out.pixels[p + 3] = 255;
    }
    return out;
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

[[noreturn]] void use_the_jukebox_in_window()
{
    Checks checks { "jukebox ok" };
    tervanix::test::UniverseServerOptions universe;
    universe.universe.start_zone = "Kharon Drift";
    universe.universe.station_interior = concourse_interior();
    checks.expect(universe.universe.station_interior.has_value(), "the concourse's collision world builds");
    auto started = tervanix::test::UniverseServer::start(std::move(universe));
    if (!started) {
        checks.expect(false, "the test universe starts: " + started.error().one_line());
        checks.finish();
    }
    auto server = std::move(*started);
    g_run.server = server.get();
    g_run.build();

    LaunchOptions options;
    options.tls_server_name = "localhost";
    options.server_addr = server->address();
    options.assets_dir = assetfmt::default_asset_root();
    options.insecure = true; // the test certificate is not in the system's trust
    auto data = sim::load_game_data(options.assets_dir / "data");
    if (!data) {
        checks.expect(false, "the cooked set carries the game data: " + data.error().one_line());
        checks.finish();
    }

    auto const deadline = Clock::now() + 240s;
    auto observer = [&](engine::GpuContext const& gpu, gpu::Texture const& surface) {
        if (Clock::now() > deadline) {
            checks.expect(false, "the run ends within 240 s; at " + (g_run.steps.empty() ? "" : g_run.steps.front().first));
            checks.finish();
        }
        if (!g_run.wanted_picture)
            return;
        std::string const name = *std::exchange(g_run.wanted_picture, std::nullopt);
        auto read = gpu::read_back_texture(gpu.device, surface);
        checks.expect(read.has_value(), "reading back " + name);
        if (!read)
            return;
        RgbaImage const image = to_rgba(*read);
        auto const path = std::filesystem::path(TERVANIX_ARTIFACT_DIR) / "audio" / (name + ".png");
        checks.expect(test::write_png(path, image), "writing " + path.string());
        auto const* audio = g_run.play_audio();
        std::optional<UiRect> const window = audio && audio->jukebox_drawn ? audio->jukebox_drawn->window : std::nullopt;
        checks.expect(window.has_value(), name + ": the jukebox window is drawn");
        if (window) {
            size_t const colours = colours_in(image, *window);
            checks.expect(colours > 8, name + " shows the window's text (" + std::to_string(colours) + " colours)");
        }
        g_run.pictures.push_back(name);
    };
    auto ran = engine::run_engine_observed(client_app_config(options),
        std::make_unique<RunningFactory>(options, std::move(*data)), observer);
    checks.expect(ran.has_value(), "the client runs: " + (ran ? std::string() : ran.error().one_line()));
    for (auto const& failure : g_run.failures)
        checks.expect(false, failure);
    checks.expect(g_run.pictures.size() == 2, "two pictures were taken, not " + std::to_string(g_run.pictures.size()));
    checks.finish();
}

class JukeboxWindow : public testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "fast");
        ASSERT_FALSE(m_xvfb.display().empty()) << "Xvfb did not start (install xvfb: scripts/setup)";
        setenv("DISPLAY", m_xvfb.display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }

    tervanix::test::XvfbServer m_xvfb { "1920x1080x24" };
};

TEST_F(JukeboxWindow, DockedPilotChoosesAStationSongThatThenPlays)
{
    EXPECT_EXIT(use_the_jukebox_in_window(), testing::ExitedWithCode(0), "jukebox ok");
}

} // namespace
} // namespace tervanix::client
