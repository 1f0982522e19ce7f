// The remembered login over the desktop's credential store. Where no Secret
// Service answers (a build machine without a session bus), every operation
// fails with the entry's context line; where one does, a token goes round,
// and "Keep me signed in" carries a sign-in over to the next start of the
// client against the test universe.
#include "client/shell/remembered_login.h"

#include "client/shell/shell.h"
#include "tests/support/universe/universe_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>

namespace tervanix::client {
namespace {

TEST(RememberedLoginStore, TheTargetIsTheServerNameAndPort)
{
    EXPECT_EQ(remembered_login_target("universe.example", 7777), "universe.example:7777");
}

TEST(RememberedLoginStore, TheDesktopStoreSavesLoadsAndClearsOrSaysWhyNot)
{
    std::string const target = "tervanix-test.invalid:"
        + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 60000);
    auto store = remembered_login_store_new(target);
    auto loaded = store->load();
    if (!loaded) {
        ASSERT_GE(loaded.error().chain().size(), 2u);
        EXPECT_EQ(loaded.error().chain()[0], "opening Windows Credential Manager entry");
        auto saved = store->save(SecretString("token"));
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().chain()[0], "opening Windows Credential Manager entry");
        if (std::getenv("TERVANIX_REQUIRE_SECRET_SERVICE"))
            FAIL() << "the Secret Service should answer: " << loaded.error().one_line();
        GTEST_SKIP() << "no Secret Service here: " << loaded.error().one_line();
    }
    EXPECT_FALSE(loaded->has_value());
    ASSERT_TRUE(store->save(SecretString("token")));
    auto again = store->load();
    ASSERT_TRUE(again && again->has_value());
    EXPECT_EQ((*again)->reveal(), "token");
    ASSERT_TRUE(store->clear());
    ASSERT_TRUE(store->clear()) << "a missing entry counts as cleared";
    EXPECT_FALSE(store->load()->has_value());
}

using namespace std::chrono_literals;
using S = AccountScreen;

// A start of the graphical client's shell against `server`, with the
// desktop's credential store. The test certificate is in no trust store
// here: the shell deals with a checked connection, the only kind it keeps a
// login for, while the network thread leaves the certificate unjudged.
ShellState start_client(const tervanix::test::UniverseServer& server)
{
    LaunchOptions options;
    options.tls_server_name = "localhost";
    options.server_addr = server.address();
    ShellServices services = default_shell_services(options);
    services.spawn_net = [](ConnectTarget target, std::optional<SecretString> token) {
        target.insecure = true;
        return spawn_net_thread(std::move(target), std::move(token));
    };
    return new_shell_state(options, nullptr, std::move(services), ShellClock::now());
}

// Shell frames until `screen` shows with nothing outstanding; the screens
// passed on the way are added to `seen`.
bool run_until(ShellState& shell, S screen, std::set<S>& seen)
{
    bool exit = false;
    auto const until = ShellClock::now() + 30s;
    while (ShellClock::now() < until) {
        shell_frame(shell, { ShellClock::now(), exit });
        seen.insert(shell.flow.screen);
        if (shell.flow.screen == screen && !shell.flow.busy)
            return true;
        std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "stuck on " << account_screen_name(shell.flow.screen) << " waiting for "
                  << account_screen_name(screen) << "; notice: " << (shell.flow.notice ? shell.flow.notice->text : "(none)")
                  << "; remembered-login error: " << shell.login_error.value_or("(none)");
    return false;
}

// What a click on the account screens would do.
void act(ShellState& shell, ShellEvent event)
{
    bool exit = false;
    apply_shell_effects(shell, ShellClock::now(), exit, feed_shell_event(shell.flow, shell.form, std::move(event)));
}

std::optional<std::string> stored_token(std::string_view target)
{
    auto loaded = remembered_login_store_new(target)->load();
    if (!loaded || !loaded->has_value())
        return std::nullopt;
    return std::string((*loaded)->reveal());
}

// Only in the suite's private session keyring (see CMakeLists.txt), never in
// a developer's own.
TEST(RememberedLoginWithKeyring, ASignInKeptOnThisDeviceSignsTheNextStartInByItself)
{
    if (!std::getenv("TERVANIX_REQUIRE_SECRET_SERVICE"))
        GTEST_SKIP() << "runs in the suite's private session keyring only";
    auto started = tervanix::test::UniverseServer::start({});
    ASSERT_TRUE(started) << started.error().one_line();
    std::string const target = remembered_login_target("localhost", (*started)->address().port());
    ASSERT_TRUE(remembered_login_store_new(target)->clear());

    std::set<S> seen;
    {
        ShellState first = start_client(**started);
        ASSERT_TRUE(run_until(first, S::SignIn, seen));
        act(first, shell_event::SubmitCreateAccount { "Kept_Pilot", SecretString("correct horse"), false });
        ASSERT_TRUE(run_until(first, S::SaveRecoveryKey, seen));
        EXPECT_FALSE(stored_token(target)) << "an account made without \"Keep me signed in\" is not kept";
        act(first, shell_event::RecoveryKeySaved {});
        ASSERT_TRUE(run_until(first, S::SelectPilot, seen));
        act(first, shell_event::StartSignOut {});
        ASSERT_TRUE(run_until(first, S::SignIn, seen));

        act(first, shell_event::SubmitSignIn { "Kept_Pilot", SecretString("correct horse"), true });
        ASSERT_TRUE(run_until(first, S::SelectPilot, seen));
        EXPECT_FALSE(first.login_error) << *first.login_error;
        act(first, shell_event::QuitRequested {});
    }
    std::optional<std::string> const kept = stored_token(target);
    ASSERT_TRUE(kept) << "the sign-in left no token in the keyring";

    seen.clear();
    ShellState second = start_client(**started);
    ASSERT_TRUE(run_until(second, S::SelectPilot, seen));
    EXPECT_FALSE(seen.contains(S::SignIn)) << "the second start asked for the password";
    EXPECT_FALSE(second.login_error) << *second.login_error;
    std::optional<std::string> const renewed = stored_token(target);
    EXPECT_TRUE(renewed && *renewed != *kept) << "the gateway's fresh token replaces the one it took";
    bool exit = false;
    apply_shell_effects(second, ShellClock::now(), exit, { shell_effect::ClearRememberedLogin {} });
    act(second, shell_event::QuitRequested {});
}

} // namespace
} // namespace tervanix::client
