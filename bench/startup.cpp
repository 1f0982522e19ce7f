// The graphical client's start: the time from the moment its process is
// started to the first in-world frame it presents, against the test universe
// on loopback, in a window on an Xvfb server of the bench's own; and the
// process's resident memory at that frame.
//
// The client runs as a child process of this program (`startup --client
// ...`), so the start and the memory measured are its own: the start of the
// `client` program's graphical mode (the game data read, the window, the
// engine, the shell and its account screens, drawn as usual), with the clicks
// of a pilot who knows what to click coming from a script as soon as each
// screen is ready. The client is insecure against the loopback server, as
// `client --insecure true --dev-auth` is. The first run creates the account
// and its pilot; the runs after it sign in to that account and fly the pilot,
// as a returning pilot does.
//
//   startup [--runs N]     N returning runs, 5 unless told
//
// Last line: startup_to_world_ms=X startup_rss_mb=Y, the median returning
// run's time and the largest resident memory of the returning runs.

#include "assetfmt/asset_root.h"
#include "bench/bench_report.h"
#include "bench/scripted_pilot.h"
#include "client/client_app.h"
#include "tests/support/process.h"
#include "tests/support/universe/universe_server.h"
#include "tests/support/xvfb_server.h"

#include <asio/ip/address.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace tervanix;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto client_time_limit = std::chrono::seconds(90);
// The line a client run ends with, read by the bench.
constexpr std::string_view client_report = "startup_client ";

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "startup bench: %s\n", what.c_str());
    std::printf("startup_to_world_ms=nan startup_rss_mb=nan\n");
    std::exit(1);
}

double milliseconds_since(int64_t started_ns, Clock::time_point now)
{
    return double(now.time_since_epoch().count() - started_ns) / 1e6;
}

// ---- the client process ----

using client::AccountScreen;
using bench::ScriptedPilot;

// The moments of one client run, measured from the process's start.
struct ClientRun {
    int64_t started_ns = 0;
    ScriptedPilot pilot;
    std::optional<double> first_frame_ms;
    std::optional<double> sign_in_ms;
    bool world_drawn = false;
    bool reported = false;
    std::string last_screen;
};

ClientRun g_run;

// The flight view with the own ship flying: not the account screens, not a
// loading overlay.
bool in_world(client::ShellState& shell)
{
    if (shell.flow.screen != AccountScreen::InWorld || !shell.play)
        return false;
    client::play::PlayState const& play = *shell.play;
    return play.world_ready && play.flight_control_active && !play.frame.space_asset_set_pending
        && !play.frame.character_world_loading;
}

class MeasuredGame final : public engine::EngineGame {
public:
    explicit MeasuredGame(std::unique_ptr<client::ClientApp> app, std::shared_ptr<engine::UiImages const*> images)
        : m_app(std::move(app))
        , m_images(std::move(images))
    {
    }

    void frame(engine::FrameContext const& frame, engine::DrawList& draw) override
    {
        if (frame.ui_images)
            *m_images = frame.ui_images;
        m_app->frame(frame, draw);
        client::ShellState& shell = m_app->shell();
        g_run.world_drawn = in_world(shell);
        g_run.last_screen = std::to_string(int(shell.flow.screen));
        bool const late = Clock::now().time_since_epoch().count() - g_run.started_ns
            > std::chrono::nanoseconds(client_time_limit).count();
        if (g_run.reported || late)
            frame.exit = true;
    }
    void between_frames(std::string_view typed_text) override { m_app->between_frames(typed_text); }

private:
    std::unique_ptr<client::ClientApp> m_app;
    std::shared_ptr<engine::UiImages const*> m_images;
};

class MeasuredFactory final : public engine::GameFactory {
public:
    MeasuredFactory(client::LaunchOptions options, sim::GameData data)
        : m_options(std::move(options))
        , m_data(std::move(data))
    {
    }

    Result<std::unique_ptr<engine::EngineGame>> make(engine::GpuContext const&, engine::AssetStore&) override
    {
        auto images = std::make_shared<engine::UiImages const*>(nullptr);
        // The services of default_shell_services, but for the login store: an
        // empty one in memory instead of the desktop's keyring, so no login is
        // remembered and the sign-in screen comes up.
        client::ShellServices services;
        services.login_store = std::make_unique<client::MemoryLoginStore>(
            std::make_shared<client::MemoryCredentials>(), "localhost:1");
        services.spawn_net = [](client::ConnectTarget target, std::optional<SecretString> token) {
            return client::spawn_net_thread(std::move(target), std::move(token));
        };
        auto screens = client::app_account_screens(std::make_shared<client::AccountUiState>(), images,
            m_options.account_ui);
        services.show_account_screens = [screens](client::ShellState& shell) {
            if (!g_run.sign_in_ms && shell.flow.screen == AccountScreen::SignIn && !shell.flow.busy)
                g_run.sign_in_ms = milliseconds_since(g_run.started_ns, Clock::now());
            std::vector<client::ShellEvent> events = screens(shell);
            for (client::ShellEvent& click : g_run.pilot.clicks(shell))
                events.push_back(std::move(click));
            return events;
        };
        auto shared = std::make_shared<const sim::GameData>(std::move(m_data));
        auto app = client::create_client_app(std::move(m_options), std::move(shared), std::move(services));
        return std::unique_ptr<engine::EngineGame>(std::make_unique<MeasuredGame>(std::move(app), images));
    }

private:
    client::LaunchOptions m_options;
    sim::GameData m_data;
};

std::optional<asio::ip::udp::endpoint> parse_endpoint(const std::string& text)
{
    auto const colon = text.rfind(':');
    if (colon == std::string::npos)
        return std::nullopt;
    std::string host = text.substr(0, colon);
    if (host.size() > 1 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    asio::error_code error;
    auto const address = asio::ip::make_address(host, error);
    if (error)
        return std::nullopt;
    return asio::ip::udp::endpoint(address, uint16_t(std::strtoul(text.c_str() + colon + 1, nullptr, 10)));
}

// startup --client ADDRESS STARTED_NS create|sign-in
int run_client(const std::string& address, int64_t started_ns, bool create)
{
    g_run.started_ns = started_ns;
    g_run.pilot.create = create;
    auto const endpoint = parse_endpoint(address);
    if (!endpoint) {
        std::fprintf(stderr, "not a server address: %s\n", address.c_str());
        return 1;
    }
    client::LaunchOptions options;
    options.tls_server_name = "localhost";
    options.server_addr = *endpoint;
    options.assets_dir = assetfmt::default_asset_root();
    options.insecure = true; // the loopback server's certificate is its own
    // What load_client_game_data does, with the measuring factory.
    auto data = sim::load_game_data(options.assets_dir / "data");
    if (!data) {
        std::fprintf(stderr, "loading game data: %s\n", data.error().one_line().c_str());
        return 1;
    }
    auto observer = [](engine::GpuContext const&, gpu::Texture const&) {
        Clock::time_point const now = Clock::now();
        if (!g_run.first_frame_ms)
            g_run.first_frame_ms = milliseconds_since(g_run.started_ns, now);
        if (g_run.world_drawn && !g_run.reported) {
            g_run.reported = true;
            std::printf("%.*sfirst_frame_ms=%.1f sign_in_screen_ms=%.1f to_world_ms=%.1f rss_mb=%.1f\n",
                int(client_report.size()), client_report.data(), *g_run.first_frame_ms, g_run.sign_in_ms.value_or(-1),
                milliseconds_since(g_run.started_ns, now), bench::resident_megabytes());
            std::fflush(stdout);
        }
    };
    engine::AppConfig config = client::client_app_config(options);
    auto ran = engine::run_engine_observed(std::move(config),
        std::make_unique<MeasuredFactory>(std::move(options), std::move(*data)), observer);
    if (!ran) {
        std::fprintf(stderr, "the client failed: %s\n", ran.error().one_line().c_str());
        return 1;
    }
    if (!g_run.reported) {
        std::fprintf(stderr, "no in-world frame within %lld s (last screen %s)\n",
            static_cast<long long>(client_time_limit.count()), g_run.last_screen.c_str());
        return 1;
    }
    return 0;
}

// ---- the bench ----

struct RunFigures {
    double first_frame_ms = 0;
    double sign_in_screen_ms = 0;
    double to_world_ms = 0;
    double rss_mb = 0;
};

double figure(const std::string& line, const std::string& key)
{
    auto const at = line.find(key + "=");
    if (at == std::string::npos)
        return NAN;
    return std::strtod(line.c_str() + at + key.size() + 1, nullptr);
}

RunFigures run_once(const std::string& address, const test::ProcessOptions& environment, bool create)
{
    std::string const self = std::filesystem::read_symlink("/proc/self/exe").string();
    Clock::time_point const started = Clock::now();
    test::ProcessResult const result = test::run_process(self,
        { self, "--client", address, std::to_string(started.time_since_epoch().count()), create ? "create" : "sign-in" },
        environment);
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.starts_with(client_report))
            continue;
        return { figure(line, "first_frame_ms"), figure(line, "sign_in_screen_ms"), figure(line, "to_world_ms"),
            figure(line, "rss_mb") };
    }
    fail("the client run ended without an in-world frame (status " + std::to_string(result.exit_status) + "):\n"
        + result.out + result.err);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::string_view(argv[1]) == "--client")
        return run_client(argv[2], std::strtoll(argv[3], nullptr, 10), std::string_view(argv[4]) == "create");

    uint64_t runs = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "--runs")
            runs = std::max<uint64_t>(1, std::strtoull(argv[i + 1], nullptr, 10));
    test::XvfbServer const xvfb("1920x1080x24");
    if (xvfb.display().empty())
        fail("Xvfb did not start (install xvfb: scripts/setup)");
    auto started = test::UniverseServer::start({});
    if (!started)
        fail("the test universe did not start: " + started.error().one_line());
    std::unique_ptr<test::UniverseServer> const server = std::move(*started);
    std::string const address = test::endpoint_text(server->address());

    test::ProcessOptions environment;
    environment.environment = { { "DISPLAY", xvfb.display() }, { "SDL_VIDEODRIVER", "x11" },
        { "SDL_AUDIODRIVER", "dummy" } };
    auto const print = [](const char* what, const RunFigures& run) {
        std::printf("%s: first frame %.0f ms, sign-in screen %.0f ms, first in-world frame %.0f ms, resident %.1f MiB\n",
            what, run.first_frame_ms, run.sign_in_screen_ms, run.to_world_ms, run.rss_mb);
        std::fflush(stdout);
    };
    print("new account and pilot", run_once(address, environment, true));
    std::vector<RunFigures> returning;
    for (uint64_t i = 0; i < runs; ++i) {
        returning.push_back(run_once(address, environment, false));
        print(("returning pilot, run " + std::to_string(i + 1)).c_str(), returning.back());
    }
    std::vector<RunFigures> sorted = returning;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.to_world_ms < b.to_world_ms; });
    double rss = 0;
    for (const RunFigures& run : returning)
        rss = std::max(rss, run.rss_mb);
    std::printf("startup_to_world_ms=%.1f startup_rss_mb=%.1f\n", sorted[sorted.size() / 2].to_world_ms, rss);
    return 0;
}
