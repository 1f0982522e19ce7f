// The account screens in front of the shell against the test universe over
// QUIC on loopback, driven only by synthetic pointer and keyboard input: a new
// account, sign out, sign in, a new pilot, chosen and flown into the world.
// Pictures of the sign-in, pilot directory and create pilot screens in both
// presentations go to build/artifacts/account/.
#include "client/shell/account_ui/account_ui.h"
#include "client/shell/shell.h"
#include "tests/client/account_ui_harness.h"
#include "tests/support/universe/universe_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;
using S = AccountScreen;

class AccountScreensEndToEnd : public testing::TestWithParam<AccountUi> {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the helpers never dereference
    // an empty shell.
    void SetUp() override
    {
        auto started = tervanix::test::UniverseServer::start({});
        ASSERT_TRUE(started) << started.error().one_line();
        server = std::move(*started);

        // Stores images in the harness and returns ids its painter can look up, so the backdrop
        // also shows in the pictures.
        ui.backdrop.upload = [this](const RgbaImage& image) -> std::optional<void*> { return harness.register_texture(image); };
        LaunchOptions options;
        options.tls_server_name = "localhost";
        options.server_addr = server->address();
        options.insecure = true; // the test certificate is not in the system's trust
        options.account_ui = GetParam();
        ShellServices services;
        services.login_store = std::make_unique<MemoryLoginStore>(std::make_shared<MemoryCredentials>(), "localhost:1");
        services.spawn_net = [](ConnectTarget target, std::optional<SecretString> token) {
            return spawn_net_thread(std::move(target), std::move(token));
        };
        // The shell calls this back from within shell_frame, so the screens are drawn inside the
        // ImGui frame that step has opened.
        services.show_account_screens = [this](ShellState& shell) {
            return show_account_shell(ui, { shell.flow, shell.form, shell.login_error, GetParam(), shell.target.tls_server_name });
        };
        shell.emplace(new_shell_state(options, nullptr, std::move(services), ShellClock::now()));
    }

    // Runs one shell frame inside one ImGui frame. The returned event list is empty because the
    // events go from the screens callback straight to the shell; the harness has nothing to pass
    // on.
    void step()
    {
        harness.frame([&] {
            shell_frame(*shell, { ShellClock::now(), exit });
            return std::vector<ShellEvent> {};
        });
        // Gives the network thread and the server time to work between frames. ImGui's time
        // advances a fixed 1/60 s per frame, while the shell reads the real clock.
        std::this_thread::sleep_for(2ms);
    }

    // Frames until the screen is shown, settled and drawn.
    bool reach(S screen, const std::function<bool()>& also = [] { return true; })
    {
        // Each pass draws a frame before it checks, so the conditions see fresh state. `also` runs
        // last, once the screen matches and the flow is idle, and may therefore rely on both.
        auto const until = ShellClock::now() + 15s;
        while (ShellClock::now() < until) {
            step();
            if (shell->flow.screen == screen && !shell->flow.busy && !ui.items.empty() && also()) {
                step(); // one more frame so the screen's autofocus has landed
                return true;
            }
        }
        // This failure is not fatal; callers wrap reach in ASSERT_TRUE so that the false result
        // ends the test.
        ADD_FAILURE() << "stuck on " << account_screen_name(shell->flow.screen) << " waiting for " << account_screen_name(screen)
                      << "; notice: " << (shell->flow.notice ? shell->flow.notice->text : "(none)");
        return false;
    }

    // Finds the control by caption among the items the screens recorded, so its screen must
    // already be drawn. ASSERT returns from this helper alone, and the test body carries on with
    // its next line.
    void click(std::string_view caption)
    {
        auto found = ui.items.find(caption);
        ASSERT_NE(found, ui.items.end()) << caption;
        UiRect const rect = found->second.rect;
        // Move, press and release each get their own frame, because ImGui compares the button's
        // state between frames and would miss a press undone before the next one. A rect from x
        // 100 to 300 is hit at 200.
        harness.move_pointer((rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2);
        step();
        harness.pointer_down(true);
        step();
        harness.pointer_down(false);
        step();
    }

    // The click gives the field focus, and the queued characters reach it in the next frame. Text
    // already in the field is not cleared first.
    void type_into(std::string_view caption, std::string_view text)
    {
        click(caption);
        harness.type(text);
        step();
    }

    // Relies on the last field still having focus from type_into. `button` matters for the legacy
    // presentation only.
    void submit(std::string_view button)
    {
        if (GetParam() == AccountUi::Tervanix) { // Enter in the last field
            harness.key_down(ImGuiKey_Enter, true);
            step();
            harness.key_down(ImGuiKey_Enter, false);
            step();
        } else {
            click(button);
        }
    }

    void picture(std::string_view name)
    {
        step();
        step();
        auto const path = std::filesystem::path(TERVANIX_SOURCE_DIR) / "build/artifacts/account"
            / (account_ui_text(GetParam()) + "-" + std::string(name) + ".png");
        RgbaImage const image = harness.paint();
        ASSERT_TRUE(test::write_png(path, image)) << path;
        // Not a blank picture: the screen's text and the backdrop differ from the fill.
        size_t bright = 0;
        // Counts pixels whose red, green and blue sum to more than 600 of 765: 201 in each counts,
        // 200 does not. The painter starts from black, so an empty frame scores zero.
        for (size_t p = 0; p < image.pixels.size(); p += 4)
            bright += image.pixels[p] + image.pixels[p + 1] + image.pixels[p + 2] > 600 ? 1 : 0;
        EXPECT_GT(bright, 500u) << name;
    }

    // Declared first and so destroyed last: the shell goes before the harness and UI state its
    // callback uses, and before the server it talks to.
    std::unique_ptr<tervanix::test::UniverseServer> server;
    test::AccountUiHarness harness;
    AccountUiState ui;
    std::optional<ShellState> shell;
    bool exit = false;
};

TEST_P(AccountScreensEndToEnd, NewAccountSignInNewPilotIntoTheWorld)
{
    bool const shell_look = GetParam() == AccountUi::Tervanix;
    ASSERT_TRUE(reach(S::SignIn));

    click("Create account");
    ASSERT_TRUE(reach(S::CreateAccount));
    type_into("Username", "E2E_Pilot");
    type_into("Password", "correct horse");
    type_into("Confirm password", "correct horse");
    submit("Create account");
    ASSERT_TRUE(reach(S::SaveRecoveryKey));
    click("I saved my recovery key");
    click("Continue");
    ASSERT_TRUE(reach(S::SelectPilot));
    click("Sign Out");
    ASSERT_TRUE(reach(S::SignIn));

    // The form may still hold the name from the account just created; typing it again would add to
    // it.
    if (shell->form.username != "E2E_Pilot") {
        shell->form.username.clear();
        type_into("Username", "E2E_Pilot");
    }
    type_into("Password", "wrong horse");
    submit("Sign in");
    // The flow is already on SignIn when the form is submitted, so the notice is what shows that
    // the refusal has arrived.
    ASSERT_TRUE(reach(S::SignIn, [&] { return shell->flow.notice.has_value(); }));
    EXPECT_EQ(shell->flow.notice->text, "Username or password is incorrect.");
    picture("sign-in-refused");

    shell->form.password.clear();
    type_into("Password", "correct horse");
    picture("sign-in");
    submit("Sign in");
    ASSERT_TRUE(reach(S::SelectPilot));
    EXPECT_TRUE(shell->flow.roster.empty());

    click("Create Pilot");
    ASSERT_TRUE(reach(S::CreatePilot));
    type_into("Pilot handle", "Nova_1");
    picture("create-pilot");
    submit("Create Pilot");
    ASSERT_TRUE(reach(S::SelectPilot, [&] { return shell->flow.roster.size() == 1; }));
    EXPECT_EQ(shell->flow.roster[0].handle, "Nova_1");
    // With the selection emptied, the check after the click can pass only if something selects a
    // pilot again.
    shell->flow.selected_pilot.reset(); // choose it by hand
    step();
    click("Nova_1");
    ASSERT_TRUE(reach(S::SelectPilot, [&] { return shell->flow.selected_pilot.has_value(); }));
    picture("pilot-directory");
    click(shell_look ? "Enter Tervanix" : "Play");
    ASSERT_TRUE(reach(S::InWorld, [&] { return true; }) || shell->flow.screen == S::InWorld);
    // Asks the server itself, so the result does not rest on the client's own state.
    EXPECT_TRUE(server->pilot("Nova_1"));
}

// The presentation's text becomes the test name's suffix, so it must be unique and made of
// characters GoogleTest accepts. The same text starts the picture file names.
INSTANTIATE_TEST_SUITE_P(BothPresentations, AccountScreensEndToEnd, testing::Values(AccountUi::Tervanix, AccountUi::Legacy),
    [](const auto& info) { return account_ui_text(info.param); });

} // namespace
} // namespace tervanix::client
