// The shell against the test universe over QUIC on loopback: the account
// gateway from a new account to the world and back after a lost connection,
// driven by scripted screen events.
#include "client/shell/shell.h"
#include "tests/support/universe/universe_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <thread>

namespace tervanix::client {
namespace {

namespace se = shell_event;
using namespace std::chrono_literals;
using S = AccountScreen;

// Tests push screen events onto `pending` and then run frames. The shell picks the queue up
// through its account screens hook, so a pushed event has no effect until run_until or reach is
// called. Results are read straight from `shell`, `server` and `credentials`.
class ShellEndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        // The server has to be up first, because its address goes into the launch options below.
        // If the start fails, the ASSERT returns early and googletest skips the test body, so
        // `shell` is not used while empty.
        auto started = tervanix::test::UniverseServer::start({});
        ASSERT_TRUE(started) << started.error().one_line();
        server = std::move(*started);

        LaunchOptions options;
        options.tls_server_name = "localhost";
        options.server_addr = server->address();
        options.insecure = true; // the test certificate is not in the system's trust
        ShellServices services;
        services.login_store = std::make_unique<MemoryLoginStore>(credentials, "localhost:1");
        services.spawn_net = [](ConnectTarget target, std::optional<SecretString> token) {
            return spawn_net_thread(std::move(target), std::move(token));
        };
        // Hands over the whole queue at once: an open and a submit pushed back to back arrive
        // together and in order. Moving leaves emptied events behind in the deque, so it is
        // cleared, or they would be delivered again.
        services.show_account_screens = [this](ShellState&) {
            std::vector<ShellEvent> events(std::make_move_iterator(pending.begin()),
                std::make_move_iterator(pending.end()));
            pending.clear();
            return events;
        };
        shell.emplace(new_shell_state(options, nullptr, std::move(services), ShellClock::now()));
    }

    // Runs frames until `done` holds; false after `limit`.
    bool run_until(const std::function<bool(const ShellState&)>& done, std::chrono::milliseconds limit = 15s)
    {
        // Real time, as the network thread and the server run on it.
        auto const until = ShellClock::now() + limit;
        while (ShellClock::now() < until) {
            // The frame runs before the check, so `done` does not judge the state exactly as the
            // previous step left it.
            shell_frame(*shell, { ShellClock::now(), exit });
            if (done(*shell))
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // Also waits for `busy` to end, since a screen can be up while its request is still
    // unanswered. A timeout records where the flow stood and returns false, for the caller's
    // ASSERT_TRUE to stop on.
    bool reach(S screen, std::chrono::milliseconds limit = 15s)
    {
        bool const reached = run_until([&](const ShellState& s) { return s.flow.screen == screen && !s.flow.busy; },
            limit);
        if (!reached) {
            ADD_FAILURE() << "stuck on " << account_screen_name(shell->flow.screen) << " waiting for "
                          << account_screen_name(screen) << "; notice: "
                          << (shell->flow.notice ? shell->flow.notice->text : "(none)");
        }
        return reached;
    }

    std::string notice() const { return shell->flow.notice ? shell->flow.notice->text : ""; }

    std::shared_ptr<MemoryCredentials> credentials = std::make_shared<MemoryCredentials>();
    std::unique_ptr<tervanix::test::UniverseServer> server;
    std::deque<ShellEvent> pending;
    // Declared after the server and `pending`, so it is destroyed before both.
    std::optional<ShellState> shell;
    bool exit = false;
};

TEST_F(ShellEndToEnd, FromANewAccountIntoTheWorldAndBackAfterALostConnection)
{
    ASSERT_TRUE(reach(S::SignIn));

    // A new account shows its recovery key once.
    pending.push_back(se::OpenCreateAccount {});
    pending.push_back(se::SubmitCreateAccount { "E2E_Pilot", SecretString("correct horse"), true });
    ASSERT_TRUE(reach(S::SaveRecoveryKey));
    ASSERT_TRUE(shell->flow.recovery_key);
    // Copied out here because the password reset further down needs the key after the flow has
    // left this screen.
    std::string const recovery_key(shell->flow.recovery_key->reveal());
    EXPECT_FALSE(recovery_key.empty());
    EXPECT_TRUE(credentials->entries.empty()) << "no remembered login over an unchecked certificate";
    pending.push_back(se::RecoveryKeySaved {});
    ASSERT_TRUE(reach(S::SelectPilot));
    EXPECT_TRUE(shell->flow.roster.empty());
    EXPECT_EQ(server->account_count(), 1u);

    // Sign out, then a wrong password gets the gateway's own answer.
    pending.push_back(se::StartSignOut {});
    ASSERT_TRUE(reach(S::SignIn));
    pending.push_back(se::SubmitSignIn { "e2e_pilot", SecretString("wrong horse"), true });
    // The screen is SignIn before and after the answer, so the wait looks for a notice with a code
    // instead.
    ASSERT_TRUE(run_until([](const ShellState& s) { return s.flow.notice && s.flow.notice->code; }));
    EXPECT_EQ(shell->flow.screen, S::SignIn);
    EXPECT_EQ(notice(), "Username or password is incorrect.");

    // The recovery key resets the password; the new one signs in.
    pending.push_back(se::OpenResetPassword {});
    // The added blanks mean this step passes only if the reset ignores spaces around the key.
    pending.push_back(se::SubmitResetPassword { "E2E_Pilot", SecretString(" " + recovery_key + " "),
        SecretString("battery staple") });
    ASSERT_TRUE(run_until([](const ShellState& s) { return s.flow.screen == S::SignIn && !s.flow.busy; }));
    EXPECT_EQ(notice(), "Password changed. Sign in and create a new recovery key in Account Security.");
    pending.push_back(se::SubmitSignIn { "E2E_Pilot", SecretString("correct horse"), true });
    // The reset's notice is still there at first; asking for a code keeps it from being taken for
    // the gateway's answer.
    ASSERT_TRUE(run_until([](const ShellState& s) { return s.flow.notice && s.flow.notice->code; }));
    EXPECT_EQ(notice(), "Username or password is incorrect.") << "the old password is gone";
    pending.push_back(se::SubmitSignIn { "E2E_Pilot", SecretString("battery staple"), true });
    ASSERT_TRUE(reach(S::SelectPilot));

    // A pilot, chosen and flown into the world.
    pending.push_back(se::OpenCreatePilot {});
    pending.push_back(se::SubmitCreatePilot { "Nova_1" });
    // SelectPilot without `busy` already held before the request, so the roster size is what shows
    // the pilot was created.
    ASSERT_TRUE(run_until([](const ShellState& s) {
        return s.flow.screen == S::SelectPilot && !s.flow.busy && s.flow.roster.size() == 1;
    }));
    ASSERT_TRUE(shell->flow.selected_pilot);
    EXPECT_EQ(shell->flow.roster[0].handle, "Nova_1");
    pending.push_back(se::PlayPilot { *shell->flow.selected_pilot });
    ASSERT_TRUE(reach(S::InWorld));
    ASSERT_TRUE(shell->play);
    EXPECT_TRUE(shell->play->world_ready);
    EXPECT_TRUE(server->pilot("Nova_1"));
    EXPECT_TRUE(shell->flow.reconnect_lease);

    // The connection fails; the shell resumes the session within the window.
    auto const lost = ShellClock::now();
    ASSERT_TRUE(server->drop_connection("Nova_1"));
    // Seeing Reconnecting first matters: until the shell notices the loss it still stands on
    // InWorld, and the next wait would pass at once.
    ASSERT_TRUE(run_until([](const ShellState& s) { return s.flow.screen == S::Reconnecting; }));
    ASSERT_TRUE(reach(S::InWorld, 30s));
    EXPECT_LT(ShellClock::now() - lost, reconnect_window);
    ASSERT_TRUE(shell->play);
    EXPECT_TRUE(shell->play->world_ready);
    EXPECT_TRUE(server->wait_for_pilot("Nova_1", 5s));
    EXPECT_FALSE(shell->reconnect_window_start);

    // Back to the directory, and out.
    shell->play->frame.exit_request = play::exit_request_pilot_select;
    // The wait covers the server's answer as well; the request was set on the play state, not
    // queued as a screen event.
    ASSERT_TRUE(reach(S::SelectPilot));
    EXPECT_FALSE(shell->play);
    pending.push_back(se::QuitRequested {});
    ASSERT_TRUE(run_until([&](const ShellState&) { return exit; }));
    EXPECT_FALSE(shell->net);
}

} // namespace
} // namespace tervanix::client
