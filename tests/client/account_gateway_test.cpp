// The gateway's messages as they move the account flow: every message on the
// screens it meets, and the error codes against every column of screens.
#include "client/shell/account_flow.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tervanix::client {
namespace {

namespace se = shell_event;
namespace as = net::auth_server;
using S = AccountScreen;
using Code = net::AuthErrorCode;

// Feeds gateway messages to step_account_flow as Server events and checks the resulting screen,
// effects and notice. Flows come from flow_on, which fixes the roster and the selected pilot so
// that a row needs only a screen and a lease. Errors run through one table, with and without a
// lease, and the other messages through a second that also sets the remember choice. The remaining
// tests look at state the tables don't compare: the cooldown, the selected pilot, the recovery key
// and the stored lease.
std::vector<std::string> gateway_effect_texts(const std::vector<ShellEffect>& effects)
{
    std::vector<std::string> out;
    for (const ShellEffect& effect : effects)
        out.push_back(shell_effect_text(effect));
    return out;
}

// The handle follows from the id, so pilot 7 is "P7". The deletion time stays unset unless pending
// is true, and a pilot that has one is not preselected.
net::PilotSummary pilot(uint64_t id, bool pending = false)
{
    net::PilotSummary summary;
    summary.id = net::PilotId { id };
    summary.handle = "P" + std::to_string(id);
    if (pending)
        summary.deletion_scheduled_for_unix_ms = 5;
    return summary;
}

// Both pilots are playable and pilot 1 is selected, which lets later tests see the selection move
// to 2 or disappear.
AccountFlow flow_on(S screen, bool lease)
{
    AccountFlow flow;
    flow.screen = screen;
    if (lease)
        flow.reconnect_lease = SecretString("lease");
    flow.roster = { pilot(1), pilot(2) };
    flow.selected_pilot = net::PilotId { 1 };
    return flow;
}

// One cell of the code and screen table; its notice needs no field, because it follows from the
// code.
struct ErrorRow {
    Code code;
    S screen;
    S after;
    std::vector<std::string> effects;
};

// Columns: EnteringWorld, InWorld, ReturningToPilotSelect, SigningOut,
// Reconnecting, and SelectPilot for every other screen. Every move out of the
// world's screens leaves the play state.
const std::vector<ErrorRow> error_rows = {
    { Code::ServerError, S::EnteringWorld, S::SelectPilot, { "LeavePlay" } },
    { Code::ServerError, S::InWorld, S::InWorld, {} },
    { Code::ServerError, S::ReturningToPilotSelect, S::InWorld, {} },
    { Code::ServerError, S::SigningOut, S::SelectPilot, {} },
    { Code::ServerError, S::Reconnecting, S::ConnectionLost, { "LeavePlay" } },
    { Code::ServerError, S::SelectPilot, S::SelectPilot, {} },
    { Code::AccountBanned, S::EnteringWorld, S::SelectPilot, { "LeavePlay" } },
    { Code::AccountAlreadyActive, S::EnteringWorld, S::SignIn, { "LeavePlay" } },
    { Code::AccountAlreadyActive, S::InWorld, S::SignIn, { "LeavePlay" } },
    { Code::AccountAlreadyActive, S::ReturningToPilotSelect, S::SignIn, { "LeavePlay" } },
    { Code::AccountAlreadyActive, S::SigningOut, S::SignIn, {} },
    { Code::AccountAlreadyActive, S::Reconnecting, S::Reconnecting, { "ScheduleReconnect" } },
    { Code::AccountAlreadyActive, S::SignIn, S::SignIn, {} },
    { Code::RememberedLoginExpired, S::EnteringWorld, S::SignIn, { "LeavePlay", "ClearRememberedLogin" } },
    { Code::RememberedLoginRevoked, S::InWorld, S::SignIn, { "LeavePlay", "ClearRememberedLogin" } },
    { Code::RememberedLoginExpired, S::SigningOut, S::SignIn, { "ClearRememberedLogin" } },
    { Code::RememberedLoginExpired, S::Reconnecting, S::ConnectionLost, { "LeavePlay" } },
    { Code::RememberedLoginRevoked, S::Connecting, S::SignIn, { "ClearRememberedLogin" } },
    { Code::ReconnectWindowExpired, S::EnteringWorld, S::ConnectionLost, { "LeavePlay" } },
    { Code::ReconnectWindowExpired, S::InWorld, S::ConnectionLost, { "LeavePlay" } },
    { Code::ReconnectWindowExpired, S::SigningOut, S::ConnectionLost, { "LeavePlay" } },
    { Code::ReconnectWindowExpired, S::Reconnecting, S::Reconnecting, { "ScheduleReconnect" } },
    { Code::ReconnectWindowExpired, S::SelectPilot, S::ConnectionLost, { "LeavePlay" } },
    { Code::InvalidCredentials, S::EnteringWorld, S::SelectPilot, { "LeavePlay" } },
    { Code::RateLimited, S::InWorld, S::InWorld, {} },
    { Code::RateLimited, S::ReturningToPilotSelect, S::InWorld, {} },
    { Code::PilotHandleUnavailable, S::SigningOut, S::SelectPilot, {} },
    { Code::RateLimited, S::Reconnecting, S::Reconnecting, {} },
    { Code::InvalidCredentials, S::SignIn, S::SignIn, {} },
};

TEST(GatewayErrors, MoveByCodeAndScreen)
{
    for (const ErrorRow& row : error_rows) {
        // The expected result is the same in both runs: for an error, the lease must not change
        // the screen or the effects.
        for (bool const lease : { false, true }) {
            AccountFlow flow = flow_on(row.screen, lease);
            // No retry time is given, so these rows cover the error code alone and not the wait
            // that can come with it.
            auto const effects = step_account_flow(flow, se::Server { as::Error { { row.code, std::nullopt } } });
            std::string const where = std::string(enum_variant_name(row.code)) + " on "
                + std::string(account_screen_name(row.screen)) + (lease ? " with a lease" : "");
            EXPECT_EQ(account_screen_name(flow.screen), account_screen_name(row.after)) << where;
            EXPECT_EQ(gateway_effect_texts(effects), row.effects) << where;
            // The lines below dereference the notice, so the test stops here when there is none.
            ASSERT_TRUE(flow.notice) << where;
            EXPECT_EQ(flow.notice->text, net::auth_error_code_text(row.code)) << where;
            EXPECT_EQ(flow.notice->code, row.code) << where;
            EXPECT_FALSE(flow.busy) << where;
            // Only moves from a world screen to one outside are checked. A lease kept past that
            // point could later start a resume for a world already left.
            if (is_world_screen(row.screen) && !is_world_screen(flow.screen)) {
                EXPECT_FALSE(flow.reconnect_lease) << where << ": a lease outlives its world";
            }
        }
    }
}

TEST(GatewayErrors, AWaitBecomesACooldownAndARoundedUpNotice)
{
    struct Row {
        uint64_t retry_after_ms;
        const char* text;
    };
    // Rounding goes up to whole seconds: 2001 ms gives 3, exactly 2000 gives 2, and 1 ms gives 1
    // and never 0.
    for (Row const row : { Row { 2001, "Too many attempts. Try again shortly. Retry in 3 seconds." },
             Row { 2000, "Too many attempts. Try again shortly. Retry in 2 seconds." },
             Row { 1, "Too many attempts. Try again shortly. Retry in 1 seconds." } }) {
        AccountFlow flow = flow_on(S::SignIn, false);
        step_account_flow(flow, se::Server { as::Error { { Code::RateLimited, row.retry_after_ms } } });
        EXPECT_TRUE(flow.cooldown);
        EXPECT_EQ(flow.notice->text, row.text);
        // The notice keeps the exact milliseconds, while its text carries the rounded seconds.
        EXPECT_EQ(flow.notice->retry_after_ms, row.retry_after_ms);
        // A message that is no error shows the gateway is answering again, so the flow need not
        // wait for CooldownElapsed.
        step_account_flow(flow, se::Server { as::AuthenticationRequired {} });
        EXPECT_FALSE(flow.cooldown) << "any other message ends the wait";
    }
}

// Like an error row, but with the message built on demand and with the lease and remember choice
// spelled out, since some messages depend on them.
struct MessageRow {
    const char* name;
    S screen;
    bool lease;
    // Read when Authenticated arrives: it selects between saving the login and clearing it.
    bool remember;
    std::function<net::AuthServerMessage()> message;
    S after;
    std::vector<std::string> effects;
    // When absent, the notice is left unchecked.
    std::optional<std::string> notice = std::nullopt;
};

// Token and key are set independently because the flow reacts to each: the token can be saved for
// a later login, and the key opens the screen that asks the user to keep it.
as::Authenticated authenticated(bool token, bool key)
{
    as::Authenticated message;
    if (token)
        message.refresh_token = SecretString("token");
    if (key)
        message.recovery_key = SecretString("key");
    return message;
}

// Authenticated has four rows. With a token, the remember choice selects SaveRememberedLogin or
// ClearRememberedLogin; remembered without a token does neither. Each of these asks for the
// roster, but a new account's key goes to SaveRecoveryKey first and leaves that request until the
// key is confirmed. AuthenticationRequired during Reconnecting sends Reconnect only when there is
// a lease, and otherwise gives up with LeavePlay. In rows with several effects the order counts:
// LeavePlay comes before the roster request or the clearing of the login.
const std::vector<MessageRow> message_rows = {
    { "authentication required on connect", S::Connecting, false, true, [] { return as::AuthenticationRequired {}; },
        S::SignIn, {} },
    { "authentication required while reconnecting with a lease", S::Reconnecting, true, true,
        [] { return as::AuthenticationRequired {}; }, S::Reconnecting, { "SendAccountRequest(Reconnect)" } },
    { "authentication required while reconnecting without a lease", S::Reconnecting, false, true,
        [] { return as::AuthenticationRequired {}; }, S::ConnectionLost, { "LeavePlay" } },
    { "authenticated, remembered", S::SignIn, false, true, [] { return authenticated(true, false); }, S::SignIn,
        { "SaveRememberedLogin", "SendAccountRequest(ListPilots)" } },
    { "authenticated, not remembered", S::SignIn, false, false, [] { return authenticated(true, false); }, S::SignIn,
        { "ClearRememberedLogin", "SendAccountRequest(ListPilots)" } },
    { "authenticated, remembered without a token", S::SignIn, false, true, [] { return authenticated(false, false); },
        S::SignIn, { "SendAccountRequest(ListPilots)" } },
    { "authenticated with a new account's key", S::CreateAccount, false, true,
        [] { return authenticated(true, true); }, S::SaveRecoveryKey, { "SaveRememberedLogin" } },
    { "password reset completed", S::ResetPassword, false, true, [] { return as::PasswordResetCompleted {}; },
        S::SignIn, { "ClearRememberedLogin" },
        "Password changed. Sign in and create a new recovery key in Account Security." },
    { "roster", S::Connecting, false, true, [] { return as::PilotRoster { { pilot(7) }, 3, std::nullopt }; },
        S::SelectPilot, {} },
    { "pilot created", S::CreatePilot, false, true, [] { return as::PilotCreated { pilot(9) }; }, S::SelectPilot,
        { "SendAccountRequest(ListPilots)" } },
    { "pilot deletion scheduled", S::DeletePilot, false, true,
        [] { return as::PilotDeletionScheduled { { 1 }, 500 }; }, S::SelectPilot, {} },
    { "pilot deletion cancelled", S::SelectPilot, false, true, [] { return as::PilotDeletionCancelled { { { 2 } } }; },
        S::SelectPilot, {} },
    { "pilot selected", S::EnteringWorld, false, true,
        [] { return as::PilotSelected { { 1 }, SecretString("ticket"), 0, SecretString("lease"), 0 }; },
        S::EnteringWorld, { "EnterWorld" } },
    { "returned to pilot selection", S::ReturningToPilotSelect, true, true,
        [] { return as::ReturnedToPilotSelect {}; }, S::SelectPilot, { "LeavePlay", "SendAccountRequest(ListPilots)" } },
    { "signed out", S::SigningOut, false, true, [] { return as::SignedOut {}; }, S::SignIn,
        { "LeavePlay", "ClearRememberedLogin" } },
    { "password changed", S::ChangePassword, false, true, [] { return as::PasswordChanged {}; }, S::AccountSecurity, {},
        "Password changed." },
    { "recovery key created", S::ReplaceRecoveryKey, false, true,
        [] { return as::RecoveryKeyCreated { SecretString("new") }; }, S::SaveRecoveryKey, {} },
    { "account deletion scheduled", S::DeleteAccount, false, true, [] { return as::AccountDeletionScheduled { 1 }; },
        S::SignIn, { "LeavePlay", "ClearRememberedLogin" } },
    { "account deletion cancelled", S::CancelAccountDeletion, false, true,
        [] { return as::AccountDeletionCancelled {}; }, S::SignIn, {}, "Account deletion cancelled. You may sign in." },
};

TEST(GatewayMessages, MoveTheFlowAndReturnTheEffects)
{
    for (const MessageRow& row : message_rows) {
        AccountFlow flow = flow_on(row.screen, row.lease);
        // Has to follow flow_on, which leaves the choice at its default, and come before the step
        // that reads it.
        flow.remember = row.remember;
        auto const effects = step_account_flow(flow, se::Server { row.message() });
        EXPECT_EQ(account_screen_name(flow.screen), account_screen_name(row.after)) << row.name;
        EXPECT_EQ(gateway_effect_texts(effects), row.effects) << row.name;
        if (row.notice) {
            // Stops before the dereference below when the notice is missing.
            ASSERT_TRUE(flow.notice) << row.name;
            EXPECT_EQ(flow.notice->text, *row.notice) << row.name;
        }
    }
}

TEST(GatewayMessages, TheRosterPreselectsAPlayablePilot)
{
    AccountFlow flow = flow_on(S::Connecting, false);
    // The gateway names pilot 2 as last played, but that pilot is pending deletion, so the
    // playable pilot 1 is selected.
    step_account_flow(flow, se::Server { as::PilotRoster { { pilot(1), pilot(2, true), pilot(3) }, 4, net::PilotId { 2 } } });
    EXPECT_EQ(flow.selected_pilot, net::PilotId { 1 }) << "the last played pilot is pending deletion";
    EXPECT_EQ(flow.slot_limit, 4);
    // With both pilots pending no one can be played, and the earlier selection of pilot 1 must not
    // survive.
    step_account_flow(flow, se::Server { as::PilotRoster { { pilot(1, true), pilot(2, true) }, 4, std::nullopt } });
    EXPECT_FALSE(flow.selected_pilot);
    // Pilot 1 is playable and listed first, yet the last played pilot 3 wins.
    step_account_flow(flow, se::Server { as::PilotRoster { { pilot(1), pilot(3) }, 4, net::PilotId { 3 } } });
    EXPECT_EQ(flow.selected_pilot, net::PilotId { 3 });
}

TEST(GatewayMessages, ARosterDuringTheNewKeyKeepsTheKeyScreen)
{
    AccountFlow flow = flow_on(S::CreateAccount, false);
    // The key alone, without a token, is enough to open the key screen.
    step_account_flow(flow, se::Server { authenticated(false, true) });
    // The roster is stored, replacing the two pilots from flow_on, but it must not move the screen
    // as it would on Connecting: the key would vanish before it was saved.
    step_account_flow(flow, se::Server { as::PilotRoster { { pilot(5) }, 2, std::nullopt } });
    EXPECT_EQ(flow.screen, S::SaveRecoveryKey);
    EXPECT_EQ(flow.roster.size(), 1u);
    ASSERT_TRUE(flow.recovery_key);
    // Still marked as a first key, so confirming it leads on to pilot selection.
    EXPECT_TRUE(flow.first_key);
}

TEST(GatewayMessages, TheSelectedPilotsLeaseReplacesTheOldOne)
{
    AccountFlow flow = flow_on(S::EnteringWorld, true);
    // The message carries a new lease and pilot 2, while the flow holds "lease" and pilot 1.
    // Keeping the old lease would make a later resume present the wrong one.
    step_account_flow(flow, se::Server { as::PilotSelected { { 2 }, SecretString("t"), 0, SecretString("new"), 0 } });
    ASSERT_TRUE(flow.reconnect_lease);
    EXPECT_EQ(flow.reconnect_lease->reveal(), "new");
    EXPECT_EQ(flow.selected_pilot, net::PilotId { 2 });
}

TEST(GatewayMessages, PilotDeletionReselectsAndForgetsTheTarget)
{
    AccountFlow flow = flow_on(S::DeletePilot, false);
    // Set by hand, as the test starts on the deletion screen without the steps that lead there.
    flow.delete_pilot_target = net::PilotId { 1 };
    step_account_flow(flow, se::Server { as::PilotDeletionScheduled { { 1 }, 500 } });
    // The roster entry is marked in place with the time from the message, without asking for a new
    // roster.
    EXPECT_EQ(flow.roster[0].deletion_scheduled_for_unix_ms, 500u);
    // Pilot 1 was selected and is now pending, so the selection moves to the pilot that can still
    // be played.
    EXPECT_EQ(flow.selected_pilot, net::PilotId { 2 });
    EXPECT_FALSE(flow.delete_pilot_target);
    // Cancelling clears the time on the same entry, which makes pilot 1 playable again.
    step_account_flow(flow, se::Server { as::PilotDeletionCancelled { { { 1 } } } });
    EXPECT_FALSE(flow.roster[0].deletion_scheduled_for_unix_ms);
}

} // namespace
} // namespace tervanix::client
