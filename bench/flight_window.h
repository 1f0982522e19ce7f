#pragma once
// The graphical client in flight, for the window benchmarks: a 1600 x 900
// window on an Xvfb server of the bench's own, against the test universe on
// loopback, a new account and pilot entering the world with the autopilot
// flying, and the bench told of every frame the window presents. The engine
// runs once a process, so a program makes one such run.
//
//     FlightWindowRun run;
//     run.presented = [&](FlightFrame const& frame) { return frame.at < end; };
//     if (auto ran = run_flight_window(std::move(run)); !ran) ...

#include "assetfmt/asset_root.h"
#include "bench/scripted_pilot.h"
#include "client/client_app.h"
#include "tests/support/universe/universe_server.h"
#include "tests/support/xvfb_server.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

namespace tervanix::bench {

using FlightClock = std::chrono::steady_clock;

struct FlightFrame {
    FlightClock::time_point at; // when it was presented
    bool in_flight = false;     // the flight view, the own ship flying, nothing loading over it
};

struct FlightWindowRun {
    std::function<void(test::UniverseServerOptions&)> universe;
    // Every frame in flight, before the client's own frame: where the bench
    // places the camera and the like.
    std::function<void(client::play::PlayState&)> steer;
    // Every presented frame; false ends the run.
    std::function<bool(FlightFrame const&)> presented;
    // Every presented frame's surface texture, before `presented`: where the
    // bench reads a picture back.
    std::function<void(engine::GpuContext const&, gpu::Texture const&)> surface;
    // A run that has not ended by then fails.
    std::chrono::seconds time_limit { 900 };
    bool autopilot = true;
};

namespace flight_window_detail {

struct RunState {
    ScriptedPilot pilot { .create = true };
    bool in_flight = false;
    bool keep_going = true;
    std::function<void(client::play::PlayState&)> steer;
};

inline RunState& state()
{
    static RunState run;
    return run;
}

inline bool in_flight(client::ShellState& shell)
{
    if (shell.flow.screen != client::AccountScreen::InWorld || !shell.play)
        return false;
    client::play::PlayState const& play = *shell.play;
    return play.world_ready && play.flight_control_active && !play.frame.space_asset_set_pending
        && !play.frame.character_world_loading && !play.game.docked;
}

class FlyingGame final : public engine::EngineGame {
public:
    explicit FlyingGame(std::unique_ptr<client::ClientApp> app, std::shared_ptr<engine::UiImages const*> images)
        : m_app(std::move(app))
        , m_images(std::move(images))
    {
    }

    void frame(engine::FrameContext const& frame, engine::DrawList& draw) override
    {
        if (frame.ui_images)
            *m_images = frame.ui_images;
        client::ShellState& shell = m_app->shell();
        if (state().in_flight && state().steer && shell.play)
            state().steer(*shell.play);
        m_app->frame(frame, draw);
        state().in_flight = in_flight(shell);
        if (!state().keep_going)
            frame.exit = true;
    }
    void between_frames(std::string_view typed_text) override { m_app->between_frames(typed_text); }

private:
    std::unique_ptr<client::ClientApp> m_app;
    std::shared_ptr<engine::UiImages const*> m_images;
};

class FlyingFactory final : public engine::GameFactory {
public:
    FlyingFactory(client::LaunchOptions options, sim::GameData data)
        : m_options(std::move(options))
        , m_data(std::move(data))
    {
    }

    Result<std::unique_ptr<engine::EngineGame>> make(engine::GpuContext const&, engine::AssetStore&) override
    {
        auto images = std::make_shared<engine::UiImages const*>(nullptr);
        // The services of the real client but for the login store: an empty
        // one in memory, so the sign-in screen comes up.
        client::ShellServices services;
        services.login_store = std::make_unique<client::MemoryLoginStore>(
            std::make_shared<client::MemoryCredentials>(), "localhost:1");
        services.spawn_net = [](client::ConnectTarget target, std::optional<SecretString> token) {
            return client::spawn_net_thread(std::move(target), std::move(token));
        };
        auto screens = client::app_account_screens(std::make_shared<client::AccountUiState>(), images,
            m_options.account_ui);
        services.show_account_screens = [screens](client::ShellState& shell) {
            std::vector<client::ShellEvent> events = screens(shell);
            for (client::ShellEvent& click : state().pilot.clicks(shell))
                events.push_back(std::move(click));
            return events;
        };
        auto shared = std::make_shared<const sim::GameData>(std::move(m_data));
        auto app = client::create_client_app(std::move(m_options), std::move(shared), std::move(services));
        return std::unique_ptr<engine::EngineGame>(std::make_unique<FlyingGame>(std::move(app), images));
    }

private:
    client::LaunchOptions m_options;
    sim::GameData m_data;
};

} // namespace flight_window_detail

inline Result<void> run_flight_window(FlightWindowRun run)
{
    namespace detail = flight_window_detail;
    test::XvfbServer const xvfb("1920x1080x24");
    if (xvfb.display().empty())
        return make_error("Xvfb did not start (install xvfb: scripts/setup)");
    xvfb.use_for_sdl();
    // The pilot's settings file goes to a folder of this run.
    char data_home[] = "/tmp/tervanix-flight-bench-XXXXXX";
    if (!mkdtemp(data_home))
        return make_error("no folder for the settings file");
    setenv("XDG_DATA_HOME", data_home, 1);

    test::UniverseServerOptions universe;
    universe.universe.start_zone = "Kharon Drift";
    if (run.universe)
        run.universe(universe);
    auto server = TRY(test::UniverseServer::start(std::move(universe)));

    client::LaunchOptions options;
    options.tls_server_name = "localhost";
    options.server_addr = server->address();
    options.assets_dir = assetfmt::default_asset_root();
    options.insecure = true; // the loopback server's certificate is its own
    options.autopilot = run.autopilot;
    options.cruise_ticks = 120;
    auto data = TRY(sim::load_game_data(options.assets_dir / "data"));

    detail::state().steer = std::move(run.steer);
    auto const deadline = FlightClock::now() + run.time_limit;
    bool late = false;
    auto observer = [&](engine::GpuContext const& gpu, gpu::Texture const& surface) {
        FlightClock::time_point const now = FlightClock::now();
        if (now > deadline) {
            late = true;
            detail::state().keep_going = false;
            return;
        }
        if (run.surface)
            run.surface(gpu, surface);
        if (run.presented && !run.presented({ now, detail::state().in_flight }))
            detail::state().keep_going = false;
    };
    engine::AppConfig config = client::client_app_config(options);
    auto ran = engine::run_engine_observed(std::move(config),
        std::make_unique<detail::FlyingFactory>(std::move(options), std::move(data)), observer);
    std::filesystem::remove_all(data_home);
    if (!ran)
        return std::unexpected(ran.error());
    if (late)
        return make_error("the run did not end within " + std::to_string(run.time_limit.count()) + " s");
    return {};
}

} // namespace tervanix::bench
