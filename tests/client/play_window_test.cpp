// The graphical client plays in a real window on an Xvfb server of the test's
// own, against the test universe over QUIC: a new account and pilot enter the
// world through the shell, and the in-world frame flies, docks, undocks and
// warps over a planet; then Escape opens the session menu, its settings
// window changes a volume with the pointer and the change reaches the
// settings file. Each step's frame is read back from the window's surface into
// build/artifacts/play/window-*.png for a person to look at.
//
// The engine runs once per process, so the run is a forked child (a death
// test of the "fast" style) that reports through its exit status.

#include "assetfmt/asset_root.h"
#include "client/client_app.h"
#include "client/play/session_menu.h"
#include "client/settings/settings_storage.h"
#include "client/settings/ui/settings_ui.h"
#include "engine/gpu.h"
#include "tests/client/account_ui_harness.h"
#include "tests/support/child_checks.h"
#include "tests/support/universe_server.h"
#include "tests/support/xvfb_server.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <set>
#include <functional>
#include <string>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;
namespace se = shell_event;
using S = AccountScreen;
using Clock = std::chrono::steady_clock;
using Checks = tervanix::test::ChildChecks;

// ---- input as the window system delivers it ----

SDL_Window* game_window()
{
    for (Uint32 id = 1; id < 16; ++id)
        if (SDL_Window* window = SDL_GetWindowFromID(id))
            return window;
    return nullptr;
}

void push_key(SDL_Scancode code, bool down)
{
    SDL_Event event {};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = game_window() ? SDL_GetWindowID(game_window()) : 0;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = code;
    event.key.keysym.sym = SDL_GetKeyFromScancode(code);
    SDL_PushEvent(&event);
}

// The pointer really moves (the interface reads its position from the
// window system); the button arrives as the window's event.
void move_pointer(float x, float y)
{
    if (SDL_Window* window = game_window())
        SDL_WarpMouseInWindow(window, int(x), int(y));
}

void push_left_button(bool down)
{
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    SDL_Event event {};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = game_window() ? SDL_GetWindowID(game_window()) : 0;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    SDL_PushEvent(&event);
}

// Where the session menu and the settings window put their controls on a
// screen of `screen`: the same drawing in a headless interface of that size.
struct ModalLayout {
    play::SessionMenuDrawn menu;
    SettingsWindowDrawn settings;
};

ModalLayout modal_layout(ImVec2 screen, ClientSettings settings, SettingsTab tab, const SettingsWindowInputs& inputs)
{
    ImGuiContext* const running = ImGui::GetCurrentContext();
    ModalLayout layout;
    {
        test::AccountUiHarness harness { screen.x, screen.y };
        harness.move_pointer(-100, -100);
        for (int i = 0; i < 3; ++i)
            harness.frame([&] {
                play::show_session_menu(harness.context, &layout.menu);
                return std::vector<ShellEvent> {};
            });
    }
    {
        test::AccountUiHarness harness { screen.x, screen.y };
        harness.move_pointer(-100, -100);
        for (int i = 0; i < 3; ++i)
            harness.frame([&] {
                show_settings_window(harness.context, settings, tab, inputs, &layout.settings);
                return std::vector<ShellEvent> {};
            });
    }
    ImGui::SetCurrentContext(running);
    return layout;
}

const UiRect* menu_button(const play::SessionMenuDrawn& menu, std::string_view label)
{
    for (auto const& [text, rect] : menu.buttons)
        if (text == label)
            return &rect;
    return nullptr;
}

// The run, one step a frame until a step says it is done.
struct PlayRun {
    ClientApp* app = nullptr;
    ImGuiContext* ui = nullptr; // the running frame's interface
    tervanix::test::UniverseServer* server = nullptr;
    std::deque<ShellEvent> pending; // what the account screens "click"
    std::deque<std::pair<std::string, std::function<bool()>>> steps;
    std::optional<std::string> wanted_picture;
    std::vector<std::string> pictures;
    std::vector<std::string> failures;
    Clock::time_point step_started = Clock::now();
    Clock::time_point wait_until {};

    ShellState& shell() { return app->shell(); }
    play::PlayState* play() { return shell().play ? &*shell().play : nullptr; }

    // The step named `name` must hold within `limit`.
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
        pause(1500ms); // the prefabs in view load
        act("picture " + name, [this, name] { wanted_picture = "window-" + name; });
        steps.emplace_back("picture taken", [this] { return !wanted_picture.has_value(); });
    }
    bool ready() { return shell().flow.screen != S::Connecting && !shell().flow.busy; }

    void press_key(std::string name, SDL_Scancode code)
    {
        act(name + " (down)", [code] { push_key(code, true); });
        pause(100ms);
        act(name + " (up)", [code] { push_key(code, false); });
    }
    // Points at the spot `where` gives (computed when the step runs), lets
    // the interface see the pointer there, then presses and releases.
    void click(std::string name, std::function<std::optional<ImVec2>()> where)
    {
        act(name + " (point)", [this, name, where] {
            std::optional<ImVec2> const at = where();
            if (!at) {
                failures.push_back(name + ": the control is drawn");
                steps.clear();
                return;
            }
            move_pointer(at->x, at->y);
        });
        pause(300ms);
        act(name + " (press)", [] { push_left_button(true); });
        pause(100ms);
        act(name + " (release)", [] { push_left_button(false); });
    }
    ModalLayout layout()
    {
        ImGui::SetCurrentContext(ui);
        ImVec2 const screen = ImGui::GetIO().DisplaySize;
        play::PlayState const& state = *play();
        return modal_layout(screen, state.settings, state.menu.settings_tab, play::settings_window_inputs(state));
    }
    bool interface_window_shown(const char* name)
    {
        ImGui::SetCurrentContext(ui);
        ImGuiWindow const* window = ImGui::FindWindowByName(name);
        return window && window->WasActive;
    }

    // Returns false once the run has ended.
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

    void build()
    {
        until("the sign-in screen", [this] { return shell().flow.screen == S::SignIn && ready(); });
        act("create an account", [this] {
            pending.push_back(se::OpenCreateAccount {});
            pending.push_back(se::SubmitCreateAccount { "Window_Flyer", SecretString("correct horse"), true });
        });
        until("the recovery key", [this] { return shell().flow.screen == S::SaveRecoveryKey; });
        act("recovery key saved", [this] { pending.push_back(se::RecoveryKeySaved {}); });
        until("the pilot directory", [this] { return shell().flow.screen == S::SelectPilot && ready(); });
        act("create a pilot", [this] {
            pending.push_back(se::OpenCreatePilot {});
            pending.push_back(se::SubmitCreatePilot { "Lyra_9" });
        });
        until("the new pilot", [this] {
            return shell().flow.screen == S::SelectPilot && ready() && shell().flow.roster.size() == 1
                && shell().flow.selected_pilot;
        });
        act("enter the world", [this] { pending.push_back(se::PlayPilot { *shell().flow.selected_pilot }); });
        until("in the world", [this] {
            return shell().flow.screen == S::InWorld && play() && play()->flight_control_active;
        });
        picture("in-world");

        // The spawn point lies in the station's docking circle.
        act("dock", [this] { send_dock(*shell().net); });
        until("docked", [this] { return play() && play()->game.docked.has_value(); });
        picture("docked");
        act("undock", [this] { send_client_message(*shell().net, net::client_reliable::Undock { play()->game.docked->ship.id }); });
        until("undocked", [this] { return play() && !play()->game.docked && play()->flight_control_active; });
        picture("undocked");

        act("fly on the autopilot", [this] { play()->autopilot = true; });
        pause(5000ms);
        picture("flying");

        act("warp over a planet", [this] {
            auto const& zone = *play()->game.zone;
            if (zone.planets.empty()) {
                failures.push_back("the zone has a planet");
                return;
            }
            send_warp(*shell().net, net::poi_target::Planet { zone.planets[0].id });
        });
        until("the warp starts", [this] { return play()->own_ship_from_snapshots; });
        picture("warping");
        until("the warp ends", [this] { return !play()->own_ship_from_snapshots; }, 40s);
        picture("over-planet");

        // Escape opens the session menu; its Settings button opens the
        // settings window, where a click near the left end of the game volume
        // slider turns it down; Escape closes the window, which saves.
        press_key("Escape", SDL_SCANCODE_ESCAPE);
        until("the session menu shows", [this] {
            return play()->menu.menu_open && interface_window_shown("session_menu");
        });
        act("the menu reads FLIGHT CONTROL", [this] {
            ModalLayout const drawn = layout();
            if (std::ranges::find(drawn.menu.texts, "FLIGHT CONTROL") == drawn.menu.texts.end())
                failures.push_back("the session menu's title is FLIGHT CONTROL");
        });
        picture("session-menu");
        click("Settings", [this]() -> std::optional<ImVec2> {
            ModalLayout const drawn = layout();
            const UiRect* button = menu_button(drawn.menu, "Settings");
            if (!button)
                return std::nullopt;
            return ImVec2 { (button->x0 + button->x1) / 2, (button->y0 + button->y1) / 2 };
        });
        until("the settings window shows", [this] {
            return play()->menu.settings_open && interface_window_shown("client_settings_window");
        });
        click("the game volume slider", [this]() -> std::optional<ImVec2> {
            ModalLayout const drawn = layout();
            const UiRect* slider = drawn.settings.control("Game volume");
            if (!slider)
                return std::nullopt;
            return ImVec2 { slider->x0 + (slider->x1 - slider->x0) * 0.25f, (slider->y0 + slider->y1) / 2 };
        });
        // The save it arms may already have run when a slow frame ends.
        until("the game volume turns down", [this] { return play()->settings.audio.game_volume < 0.5f; }, 5s);
        picture("settings");
        press_key("Escape", SDL_SCANCODE_ESCAPE);
        until("the settings window closes", [this] { return play()->menu.menu_open && !play()->menu.settings_open; });
        pause(play::settings_save_delay + 400ms);
        until("the settings file holds the new volume", [this] {
            LoadedSettings const stored = load_client_settings(play()->frame.settings_path);
            return !stored.load_error && !play()->frame.save_deadline
                && stored.settings.audio.game_volume == play()->settings.audio.game_volume
                && stored.settings.audio.game_volume < 0.5f;
        }, 5s);
        click("Resume flight", [this]() -> std::optional<ImVec2> {
            ModalLayout const drawn = layout();
            const UiRect* button = menu_button(drawn.menu, "Resume flight");
            if (!button)
                return std::nullopt;
            return ImVec2 { (button->x0 + button->x1) / 2, (button->y0 + button->y1) / 2 };
        });
        until("flight resumes", [this] { return !play()->menu.menu_open && play()->flight_control_active; });
    }
};

PlayRun g_run;

class RunningGame final : public engine::EngineGame {
public:
    explicit RunningGame(std::unique_ptr<ClientApp> app) : m_app(std::move(app)) { g_run.app = m_app.get(); }

    void frame(engine::FrameContext const& frame, engine::DrawList& draw) override
    {
        g_run.ui = frame.ui;
        bool const running = g_run.frame();
        m_app->frame(frame, draw);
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

// How many distinct colours a coarse sample of the picture holds.
size_t sampled_colours(const RgbaImage& image)
{
    std::set<uint32_t> colours;
    for (size_t p = 0; p + 3 < image.pixels.size(); p += 4 * 97)
        colours.insert(uint32_t(image.pixels[p]) << 16 | uint32_t(image.pixels[p + 1]) << 8 | image.pixels[p + 2]);
    return colours.size();
}

[[noreturn]] void play_in_window()
{
    Checks checks { "play ok" };
    // The pilot's settings file goes to a folder of this run.
    char data_home[] = "/tmp/tervanix-play-window-XXXXXX";
    if (!mkdtemp(data_home)) {
        checks.expect(false, "a folder for the settings file");
        checks.finish();
    }
    setenv("XDG_DATA_HOME", data_home, 1);
    tervanix::test::UniverseServerOptions universe;
    universe.universe.start_zone = "Kharon Drift";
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
    options.cruise_ticks = 120;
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
        auto const path = std::filesystem::path(TERVANIX_ARTIFACT_DIR) / "play" / (name + ".png");
        checks.expect(test::write_png(path, image), "writing " + path.string());
        size_t const colours = sampled_colours(image);
        checks.expect(colours > 20, name + " shows the world (" + std::to_string(colours) + " colours)");
        g_run.pictures.push_back(name);
    };
    auto ran = engine::run_engine_observed(client_app_config(options),
        std::make_unique<RunningFactory>(options, std::move(*data)), observer);
    checks.expect(ran.has_value(), "the client runs: " + (ran ? std::string() : ran.error().one_line()));
    for (auto const& failure : g_run.failures)
        checks.expect(false, failure);
    checks.expect(g_run.pictures.size() == 8, "eight pictures were taken, not " + std::to_string(g_run.pictures.size()));
    std::filesystem::remove_all(data_home);
    checks.finish();
}

class PlayWindow : public testing::Test {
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

TEST_F(PlayWindow, SignsInFliesDocksUndocksAndWarps)
{
    EXPECT_EXIT(play_in_window(), testing::ExitedWithCode(0), "play ok");
}

} // namespace
} // namespace tervanix::client
