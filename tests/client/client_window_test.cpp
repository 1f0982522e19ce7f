// The graphical client in a real window on an Xvfb server of the test's own,
// against the test universe over QUIC: the account screens are walked with
// synthetic pointer and keyboard events pushed through the window's event
// queue (a new account, a new pilot, chosen and flown into the world), and
// the frames of the sign-in, create pilot and pilot directory screens are
// read back from the window's surface into build/artifacts/account/. Against
// a server that never answers, the window gives up with a clear failure and
// finds its way back to the sign-in screen once a server answers again.
//
// The engine runs once per process, so each presentation runs in a forked
// child (a death test of the "fast" style) that reports through its exit status.

#include "assetfmt/asset_root.h"
#include "client/client_app.h"
#include "engine/frame.h"
#include "engine/gpu.h"
#include "engine/input.h"
#include "tests/client/account_ui_harness.h"
#include "tests/client/window_events.h"
#include "tests/support/hostile_server.h"
#include "tests/support/universe/universe_server.h"
#include "tests/support/child_checks.h"
#include "tests/support/xvfb_server.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;
using S = AccountScreen;

using Checks = tervanix::test::ChildChecks;

using test::push_button;
using test::push_key;
using test::push_pointer;
using test::push_text;

class Walk;

struct Seen {
    std::unique_ptr<Walk> walk;
    ClientApp* app = nullptr;
    int frames = 0;
    bool capture_cleared_on_every_account_frame = true;
    bool title_checked = false;
    bool pilot_in_universe = false;
    bool quick_sign_in_refused = false;
    std::chrono::milliseconds frame_delay { 0 }; // holds each frame back, as a slow machine does
    tervanix::test::UniverseServer* server = nullptr;
    // The silent walk: the server that never answers, then the one that does
    // on the same port.
    std::unique_ptr<tervanix::test::HostileServer> silent_server;
    std::unique_ptr<tervanix::test::UniverseServer> answering_server;
    bool silent_failure_shown = false;
    bool signed_in_screen_after_silence = false;
};

Seen g_seen;

// The walk: one step runs per frame until it says it is done.
class Walk {
public:
    using Step = std::function<bool(ClientApp& app)>;

    enum class Kind { sign_up, quick, silent_server };

    // The quick walk types into the sign-in form with presses and releases
    // that all arrive between two frames, and the frames are held back.
    Walk(AccountUi presentation, Checks& checks, Kind kind = Kind::sign_up)
        : m_presentation(presentation)
        , m_checks(checks)
    {
        if (kind == Kind::quick)
            build_quick();
        else if (kind == Kind::silent_server)
            build_silent_server();
        else
            build();
    }

    // Runs this frame's step; false once the walk has ended.
    bool frame(ClientApp& app)
    {
        if (m_steps.empty())
            return false;
        if (m_steps.front()(app))
            m_steps.pop_front();
        return true;
    }

    // The picture the next observed frame should keep, by name.
    std::optional<std::string> wanted_picture;
    std::vector<std::string> pictures;

private:
    void add(Step step) { m_steps.push_back(std::move(step)); }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            add([](ClientApp&) { return true; });
    }

    void reach(S screen, std::function<bool(ClientApp&)> also = [](ClientApp&) { return true; })
    {
        add([this, screen, also](ClientApp& app) {
            const ShellState& shell = app.shell();
            return shell.flow.screen == screen && !shell.flow.busy && !app.account_ui().items.empty() && also(app);
        });
        frames(2); // the screen's autofocus lands
    }

    void click(std::string caption)
    {
        add([this, caption](ClientApp& app) {
            auto found = app.account_ui().items.find(caption);
            m_checks.expect(found != app.account_ui().items.end(), "a control captioned " + caption);
            if (found == app.account_ui().items.end())
                return true;
            UiRect const rect = found->second.rect;
            push_pointer((rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2);
            return true;
        });
        add([](ClientApp&) { push_button(true); return true; });
        add([](ClientApp&) { push_button(false); return true; });
        frames(2);
    }

    void type(std::string caption, std::string text)
    {
        click(std::move(caption));
        add([text](ClientApp&) { push_text(text); return true; });
        frames(1);
    }

    void enter()
    {
        add([](ClientApp&) { push_key(SDL_SCANCODE_RETURN, true); return true; });
        add([](ClientApp&) { push_key(SDL_SCANCODE_RETURN, false); return true; });
        frames(1);
    }

    void submit(std::string button)
    {
        if (m_presentation == AccountUi::Tervanix)
            enter(); // Enter in the last field submits the form
        else
            click(std::move(button));
    }

    void picture(std::string name) { picture_named(account_ui_text(m_presentation) + "-window-" + name); }

    void picture_named(std::string file_name)
    {
        frames(2);
        add([this, file_name](ClientApp&) {
            wanted_picture = file_name;
            return true;
        });
        add([this](ClientApp&) { return !wanted_picture.has_value(); });
    }

    void build()
    {
        bool const shell_look = m_presentation == AccountUi::Tervanix;
        reach(S::SignIn);
        picture("sign-in");
        click("Create account");
        reach(S::CreateAccount);
        type("Username", "Window_Pilot");
        type("Password", "correct horse");
        type("Confirm password", "correct horse");
        submit("Create account");
        reach(S::SaveRecoveryKey);
        click("I saved my recovery key");
        click("Continue");
        reach(S::SelectPilot);
        click("Create Pilot");
        reach(S::CreatePilot);
        type("Pilot handle", "Nova_W");
        picture("create-pilot");
        submit("Create Pilot");
        reach(S::SelectPilot, [](ClientApp& app) { return app.shell().flow.roster.size() == 1; });
        click("Nova_W");
        reach(S::SelectPilot, [](ClientApp& app) { return app.shell().flow.selected_pilot.has_value(); });
        picture("pilot-directory");
        click(shell_look ? "Enter Tervanix" : "Play");
        add([](ClientApp& app) { return app.shell().flow.screen == S::InWorld; });
        add([](ClientApp&) {
            g_seen.pilot_in_universe = g_seen.server->pilot("Nova_W").has_value();
            return true;
        });
        frames(3);
    }

    // A click on Username, the name, Tab, a password with one character too
    // many and BackSpace, all before the next frame; then Enter alone.
    void build_quick()
    {
        reach(S::SignIn);
        add([this](ClientApp& app) {
            auto found = app.account_ui().items.find("Username");
            m_checks.expect(found != app.account_ui().items.end(), "a control captioned Username");
            if (found == app.account_ui().items.end())
                return true;
            UiRect const rect = found->second.rect;
            push_pointer((rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2);
            push_button(true);
            push_button(false);
            push_text("Quick_Pilot");
            push_key(SDL_SCANCODE_TAB, true);
            push_key(SDL_SCANCODE_TAB, false);
            push_text("wrong horses");
            push_key(SDL_SCANCODE_BACKSPACE, true);
            push_key(SDL_SCANCODE_BACKSPACE, false);
            return true;
        });
        frames(12);
        add([this](ClientApp& app) {
            const AccountForm& form = app.shell().form;
            m_checks.expect(form.username == "Quick_Pilot", "the name went to Username, not '" + form.username + "'");
            m_checks.expect(form.password == "wrong horse", "Tab moved to Password and BackSpace took the last letter");
            return true;
        });
        add([](ClientApp&) {
            push_key(SDL_SCANCODE_RETURN, true);
            push_key(SDL_SCANCODE_RETURN, false);
            return true;
        });
        add([this](ClientApp& app) {
            const ShellState& shell = app.shell();
            if (shell.flow.busy || !shell.flow.notice)
                return false;
            g_seen.quick_sign_in_refused = shell.flow.screen == S::SignIn;
            m_checks.expect(shell.form.password.empty(), "Enter submitted the form, which wiped the password");
            return true;
        });
    }

    // Connecting to a server that answers the transport but never the client:
    // within the gateway's answer limit the window shows the failure; once a
    // server answers on that port, the way on leads to the sign-in screen.
    void build_silent_server()
    {
        add([this](ClientApp& app) {
            const ShellState& shell = app.shell();
            if (shell.flow.screen == S::Connecting)
                return false;
            auto const waited = ShellClock::now() - shell.started;
            m_checks.expect(shell.flow.screen == S::ConnectionLost,
                "the silent server ends on Connection lost, not " + std::string(account_screen_name(shell.flow.screen)));
            m_checks.expect(shell.flow.notice && shell.flow.notice->text == gateway_silent_text(),
                "the failure says the gateway did not answer");
            m_checks.expect(waited >= gateway_answer_limit && waited < gateway_answer_limit + 20s,
                "the window gives up after the answer limit, as the bots do, not "
                    + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()) + " ms");
            g_seen.silent_failure_shown = true;
            return true;
        });
        reach(S::ConnectionLost);
        picture_named("window-silent-server");
        add([this](ClientApp&) {
            uint16_t const port = g_seen.silent_server->address().port();
            g_seen.silent_server.reset();
            tervanix::test::UniverseServerOptions options;
            options.server.port = port;
            auto started = tervanix::test::UniverseServer::start(std::move(options));
            m_checks.expect(started.has_value(),
                "a universe answers on the silent server's port: " + (started ? std::string() : started.error().one_line()));
            if (started)
                g_seen.answering_server = std::move(*started);
            return true;
        });
        click("Sign in without remembered login");
        reach(S::SignIn);
        add([](ClientApp&) {
            g_seen.signed_in_screen_after_silence = true;
            return true;
        });
        picture_named("window-silent-server-then-sign-in");
    }

    AccountUi m_presentation;
    Checks& m_checks;
    std::deque<Step> m_steps;
};


class WalkingGame final : public engine::EngineGame {
public:
    explicit WalkingGame(std::unique_ptr<ClientApp> app) : m_app(std::move(app)) { g_seen.app = m_app.get(); }

    void frame(engine::FrameContext const& frame, engine::DrawList& draw) override
    {
        ++g_seen.frames;
        if (g_seen.frame_delay.count() > 0)
            std::this_thread::sleep_for(g_seen.frame_delay);
        bool const walking = g_seen.walk->frame(*m_app);
        frame.input.capture_wish = true; // the account screens must free the pointer again
        m_app->frame(frame, draw);
        if (m_app->shell().flow.screen != S::InWorld && frame.input.capture_wish)
            g_seen.capture_cleared_on_every_account_frame = false;
        if (!walking)
            frame.exit = true;
    }
    void between_frames(std::string_view typed_text) override { m_app->between_frames(typed_text); }

private:
    std::unique_ptr<ClientApp> m_app;
};

ShellServices test_services(const LaunchOptions& options)
{
    ShellServices services;
    services.login_store = std::make_unique<MemoryLoginStore>(std::make_shared<MemoryCredentials>(), "localhost:1");
    services.spawn_net = [](ConnectTarget target, std::optional<SecretString> token) {
        return spawn_net_thread(std::move(target), std::move(token));
    };
    (void)options;
    return services;
}

class WalkingFactory final : public engine::GameFactory {
public:
    WalkingFactory(LaunchOptions options, sim::GameData data) : m_inner(std::move(options), std::move(data), test_services) { }
    Result<std::unique_ptr<engine::EngineGame>> make(engine::GpuContext const& gpu, engine::AssetStore& assets) override
    {
        auto made = TRY(m_inner.make(gpu, assets));
        auto* app = dynamic_cast<ClientApp*>(made.release());
        return std::unique_ptr<engine::EngineGame>(std::make_unique<WalkingGame>(std::unique_ptr<ClientApp>(app)));
    }

private:
    ClientGameFactory m_inner;
};

// Bright pixels (text, lit controls) and whether the picture is more than one colour.
std::pair<size_t, bool> picture_contents(const RgbaImage& image)
{
    size_t bright = 0;
    bool varied = false;
    for (size_t p = 0; p + 3 < image.pixels.size(); p += 4) {
        bright += image.pixels[p] + image.pixels[p + 1] + image.pixels[p + 2] > 600 ? 1 : 0;
        varied = varied || image.pixels[p] != image.pixels[0] || image.pixels[p + 1] != image.pixels[1];
    }
    return { bright, varied };
}

struct WalkKind {
    Walk::Kind kind = Walk::Kind::sign_up;
    size_t pictures = 3;
};

// The server the walk starts against: the test universe, or for the silent
// walk a server that never answers.
Result<asio::ip::udp::endpoint> start_walk_server(Walk::Kind kind, std::unique_ptr<tervanix::test::UniverseServer>& universe)
{
    if (kind == Walk::Kind::silent_server) {
        g_seen.silent_server = TRY(tervanix::test::HostileServer::start(tervanix::test::HostileMode::silent));
        return g_seen.silent_server->address();
    }
    universe = TRY(tervanix::test::UniverseServer::start({}));
    g_seen.server = universe.get();
    return universe->address();
}

[[noreturn]] void walk_in_window(AccountUi presentation, WalkKind kind = {})
{
    Checks checks { "walk ok" };
    std::unique_ptr<tervanix::test::UniverseServer> server;
    auto address = start_walk_server(kind.kind, server);
    if (!address) {
        checks.expect(false, "the walk's server starts: " + address.error().one_line());
        checks.finish();
    }
    g_seen.walk = std::make_unique<Walk>(presentation, checks, kind.kind);
    if (kind.kind == Walk::Kind::quick)
        g_seen.frame_delay = 150ms;

    LaunchOptions options;
    options.tls_server_name = "localhost";
    options.server_addr = *address;
    options.assets_dir = assetfmt::default_asset_root();
    options.insecure = true; // the test certificate is not in the system's trust
    options.account_ui = presentation;
    auto data = sim::load_game_data(options.assets_dir / "data");
    if (!data) {
        checks.expect(false, "the cooked set carries the game data: " + data.error().one_line());
        checks.finish();
    }

    auto const deadline = std::chrono::steady_clock::now() + 600s;
    auto observer = [&](engine::GpuContext const& gpu, gpu::Texture const& surface) {
        if (!g_seen.title_checked) {
            g_seen.title_checked = true;
            int width = 0;
            int height = 0;
            SDL_GetWindowSize(test::game_window(), &width, &height);
            checks.expect(std::string(SDL_GetWindowTitle(test::game_window())) == "Tervanix", "the window's title");
            checks.expect(width == 1600 && height == 900, "the window's inner size is 1600x900");
        }
        if (std::chrono::steady_clock::now() > deadline) {
            const ShellState& shell = g_seen.app->shell();
            checks.expect(false, "the walk ends within 600 s; stuck on " + std::string(account_screen_name(shell.flow.screen))
                    + " with the notice " + (shell.flow.notice ? shell.flow.notice->text : "(none)") + ", handle '"
                    + shell.form.pilot_handle + "'");
            checks.finish();
        }
        if (!g_seen.walk->wanted_picture)
            return;
        std::string const name = *std::exchange(g_seen.walk->wanted_picture, std::nullopt);
        auto read = gpu::read_back_texture(gpu.device, surface);
        checks.expect(read.has_value(), "reading back " + name);
        if (!read)
            return;
        RgbaImage const image = test::rgba_from_readback(*read);
        auto const path = std::filesystem::path(TERVANIX_SOURCE_DIR) / "build/artifacts/account" / (name + ".png");
        checks.expect(test::write_png(path, image), "writing " + path.string());
        auto const [bright, varied] = picture_contents(image);
        checks.expect(varied && bright > 500, name + " shows its screen (" + std::to_string(bright) + " bright pixels)");
        g_seen.walk->pictures.push_back(name);
    };
    auto ran = engine::run_engine_observed(client_app_config(options),
        std::make_unique<WalkingFactory>(options, std::move(*data)), observer);
    checks.expect(ran.has_value(), "the client runs: " + (ran ? std::string() : ran.error().one_line()));
    checks.expect(g_seen.walk->pictures.size() == kind.pictures, std::to_string(kind.pictures) + " pictures were taken");
    checks.expect(g_seen.capture_cleared_on_every_account_frame, "the account screens free the pointer on every frame");
    if (kind.kind == Walk::Kind::quick)
        checks.expect(g_seen.quick_sign_in_refused, "the unknown account's sign-in was refused on the sign-in screen");
    else if (kind.kind == Walk::Kind::silent_server)
        checks.expect(g_seen.silent_failure_shown && g_seen.signed_in_screen_after_silence,
            "the silent server's failure was shown and the sign-in screen reached after it");
    else
        checks.expect(g_seen.pilot_in_universe, "the pilot is in the universe once in the world");
    g_seen.answering_server.reset();
    checks.finish();
}

class ClientWindow : public testing::TestWithParam<AccountUi> {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "fast");
        ASSERT_FALSE(m_xvfb.display().empty()) << "Xvfb did not start (install xvfb: scripts/setup)";
        m_xvfb.use_for_sdl();
    }

    tervanix::test::XvfbServer m_xvfb { "1920x1080x24" };
};

TEST_P(ClientWindow, SignUpCreatePilotAndEnterTheWorld)
{
    EXPECT_EXIT(walk_in_window(GetParam()), testing::ExitedWithCode(0), "walk ok");
}

class ClientWindowInput : public testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "fast");
        ASSERT_FALSE(m_xvfb.display().empty()) << "Xvfb did not start (install xvfb: scripts/setup)";
        m_xvfb.use_for_sdl();
    }

    tervanix::test::XvfbServer m_xvfb { "1920x1080x24" };
};

// Key presses and clicks shorter than a frame, at about six frames a second:
// every one reaches the form, in order.
TEST_F(ClientWindowInput, EveryPressAndReleaseShorterThanAFrameArrivesInOrder)
{
    EXPECT_EXIT(walk_in_window(AccountUi::Tervanix, { .kind = Walk::Kind::quick, .pictures = 0 }),
        testing::ExitedWithCode(0), "walk ok");
}

class SilentServerWindow : public ClientWindowInput { };

// A server that answers the transport and never the client.
TEST_F(SilentServerWindow, FailsClearlyAndFindsTheWayBackToSignIn)
{
    EXPECT_EXIT(walk_in_window(AccountUi::Tervanix, { .kind = Walk::Kind::silent_server, .pictures = 2 }),
        testing::ExitedWithCode(0), "walk ok");
}

INSTANTIATE_TEST_SUITE_P(BothPresentations, ClientWindow, testing::Values(AccountUi::Tervanix, AccountUi::Legacy),
    [](const auto& info) { return account_ui_text(info.param); });

} // namespace
} // namespace tervanix::client
