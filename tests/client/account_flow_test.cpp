// The account flow's transitions as tables: each row puts the flow on a
// screen, feeds one event and checks the screen, the effects in order and the
// notice.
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

// Drives step_account_flow from prepared states and compares its effects as text, which this
// helper produces in order. A Setup becomes a flow in make_flow, and a Row joins it to an event
// and the expected outcome for the parameterised test. Behaviour that needs several events, such
// as cooldowns, unsaved recovery keys and lost returns, has tests that keep one flow through the
// sequence. The last table goes through feed_shell_event instead, which steps the flow and also
// decides which form fields to wipe.
std::vector<std::string> texts(const std::vector<ShellEffect>& effects)
{
    std::vector<std::string> out;
    for (const ShellEffect& effect : effects)
        out.push_back(shell_effect_text(effect));
    return out;
}

// A pending pilot is one with a deletion time set. The table expects 99 to block play although it
// lies at the very start of the Unix epoch, so the rows rely on the value being present, not on
// the clock.
net::PilotSummary pilot(uint64_t id, std::string handle, bool pending = false)
{
    net::PilotSummary summary;
    summary.id = net::PilotId { id };
    summary.handle = std::move(handle);
    if (pending)
        summary.deletion_scheduled_for_unix_ms = 99;
    return summary;
}

// Rows fill this by position, so the field order matters: { S::SaveRecoveryKey, false, true, true
// } means no lease, a key, and that key being the first. A new field belongs at the end.
struct Setup {
    S screen = S::SelectPilot;
    // With a lease, a connection lost in the world leads to Reconnecting; without one it leads to
    // ConnectionLost and LeavePlay.
    bool lease = false;
    bool key = false;
    // Decides where a saved key leads: the first key goes on to pilot selection and asks for the
    // roster, a replacement returns to account security.
    bool first_key = false;
    bool cooldown = false;
    // Stands for a return to pilot selection that was cut off, so entering the world asks at once
    // to leave it again.
    bool return_after_resume = false;
};

// Lease and key stay unset unless the setup asks for them, since the flow branches on their
// presence. The text "key" also matters, because a later test reveals it.
AccountFlow make_flow(const Setup& setup)
{
    AccountFlow flow;
    flow.screen = setup.screen;
    if (setup.lease)
        flow.reconnect_lease = SecretString("lease");
    if (setup.key)
        flow.recovery_key = SecretString("key");
    flow.first_key = setup.first_key;
    flow.cooldown = setup.cooldown;
    flow.return_after_resume = setup.return_after_resume;
    // Pilot 1 can be played and pilot 2 is pending deletion; the play rows choose between them by
    // id.
    flow.roster = { pilot(1, "Ava"), pilot(2, "Bo", true) };
    return flow;
}

// One transition: a starting state, the event fed to it, and what must come out.
struct Row {
    const char* name;
    Setup setup;
    // A factory rather than a finished event, so the event and its secrets are built when the test
    // runs.
    std::function<ShellEvent()> event;
    S screen;
    // Compared as a whole list, so both a changed order and an extra effect fail the row.
    std::vector<std::string> effects;
    // Left empty, the notice is not checked at all; it does not mean that none is expected.
    std::optional<std::string> notice = std::nullopt;
};

// For events that carry no data: the returned function value-initialises E and wraps it in a
// ShellEvent.
template<typename E>
std::function<ShellEvent()> plain()
{
    return [] { return ShellEvent { E {} }; };
}

// Keeps plain strings and wraps the password only when called. The final true asks for the login
// to be remembered.
std::function<ShellEvent()> sign_in(std::string name, std::string password)
{
    return [=] { return ShellEvent { se::SubmitSignIn { name, SecretString(password), true } }; };
}

std::function<ShellEvent()> create(std::string name, std::string password)
{
    return [=] { return ShellEvent { se::SubmitCreateAccount { name, SecretString(password), true } }; };
}

// Both rule strings must stay above event_rows, which copies them while it is being initialised;
// objects in one source file are initialised in the order they are defined.
const std::string username_rule(username_rule_text);
const std::string password_rule(password_rule_text);

// Refused input stays on its screen with a notice and no effects, while accepted input sends a
// request. Usernames are trimmed, so "  Pilot_One " is sent, but a pilot handle is not, so "abc "
// is refused. The legacy_ prefix blocks creation only, in either case of letters. A recovery key
// of blanks counts as missing. When the confirmation is wrong and the password is short, the
// confirmation is reported. The key screen resists navigation, the first sign out and a lost
// connection, since leaving would lose a key not yet saved. Leaving the world without a usable
// lease must include LeavePlay.
const std::vector<Row> event_rows = {
    { "navigation opens its screen", { S::SignIn }, plain<se::OpenCreateAccount>(), S::CreateAccount, {} },
    { "navigation to security", { S::SelectPilot }, plain<se::OpenAccountSecurity>(), S::AccountSecurity, {} },
    { "navigation ignored on the key screen", { S::SaveRecoveryKey, false, true, true }, plain<se::OpenSelectPilot>(),
        S::SaveRecoveryKey, {} },
    { "first key saved asks for the roster", { S::SaveRecoveryKey, false, true, true }, plain<se::RecoveryKeySaved>(),
        S::SelectPilot, { "SendAccountRequest(ListPilots)" } },
    { "replacement key saved goes back to security", { S::SaveRecoveryKey, false, true, false },
        plain<se::RecoveryKeySaved>(), S::AccountSecurity, {} },
    { "key saved without a key does nothing", { S::SelectPilot }, plain<se::RecoveryKeySaved>(), S::SelectPilot, {} },
    { "sign in sends", { S::SignIn }, sign_in("  Pilot_One ", "password1"), S::SignIn, { "SendAccountRequest(SignIn)" } },
    { "sign in short name", { S::SignIn }, sign_in("ab", "password1"), S::SignIn, {}, username_rule },
    { "sign in name with a dot", { S::SignIn }, sign_in("a.bc", "password1"), S::SignIn, {}, username_rule },
    { "sign in seven characters", { S::SignIn }, sign_in("pilot", "1234567"), S::SignIn, {}, password_rule },
    { "sign in allows legacy_", { S::SignIn }, sign_in("legacy_bob", "password1"), S::SignIn,
        { "SendAccountRequest(SignIn)" } },
    { "creation refuses legacy_", { S::CreateAccount }, create("Legacy_Bob", "password1"), S::CreateAccount, {},
        "Usernames starting with legacy_ are reserved." },
    { "creation sends", { S::CreateAccount }, create("bob", "password1"), S::CreateAccount,
        { "SendAccountRequest(CreateAccount)" } },
    { "reset needs a key", { S::ResetPassword },
        [] { return ShellEvent { se::SubmitResetPassword { "bob", SecretString("   "), SecretString("password1") } }; },
        S::ResetPassword, {}, "Enter your saved recovery key." },
    { "reset sends", { S::ResetPassword },
        [] { return ShellEvent { se::SubmitResetPassword { "bob", SecretString(" k "), SecretString("password1") } }; },
        S::ResetPassword, { "SendAccountRequest(ResetPassword)" } },
    { "pilot handle with a hyphen", { S::CreatePilot }, [] { return ShellEvent { se::SubmitCreatePilot { "ab-c" } }; },
        S::CreatePilot, {}, "Use 3-24 letters, numbers, or underscores, starting with a letter." },
    { "pilot handle starting with a digit", { S::CreatePilot },
        [] { return ShellEvent { se::SubmitCreatePilot { "1abc" } }; }, S::CreatePilot, {},
        "Use 3-24 letters, numbers, or underscores, starting with a letter." },
    { "pilot handle ending in a space", { S::CreatePilot },
        [] { return ShellEvent { se::SubmitCreatePilot { "abc " } }; }, S::CreatePilot, {},
        "Use 3-24 letters, numbers, or underscores, starting with a letter." },
    { "pilot creation sends", { S::CreatePilot }, [] { return ShellEvent { se::SubmitCreatePilot { "Ava_2" } }; },
        S::CreatePilot, { "SendAccountRequest(CreatePilot)" } },
    { "pilot deletion handle must match", { S::DeletePilot },
        [] { return ShellEvent { se::SubmitDeletePilot { "Ava", "ava", SecretString("password1"), { 1 } } }; },
        S::DeletePilot, {}, "Enter the Pilot handle exactly as shown." },
    { "pilot deletion needs the password", { S::DeletePilot },
        [] { return ShellEvent { se::SubmitDeletePilot { "Ava", "Ava", SecretString("short"), { 1 } } }; },
        S::DeletePilot, {}, "Enter the current Account password." },
    { "pilot deletion sends", { S::DeletePilot },
        [] { return ShellEvent { se::SubmitDeletePilot { "Ava", "Ava", SecretString("password1"), { 1 } } }; },
        S::DeletePilot, { "SendAccountRequest(DeletePilot)" } },
    { "cancel pilot deletion sends", { S::SelectPilot },
        [] { return ShellEvent { se::SubmitCancelPilotDeletion { { 2 } } }; }, S::SelectPilot,
        { "SendAccountRequest(CancelPilotDeletion)" } },
    { "change password new too short", { S::ChangePassword },
        [] { return ShellEvent { se::SubmitChangePassword { SecretString("password1"), SecretString("x") } }; },
        S::ChangePassword, {}, "New password must be 8 to 128 characters." },
    { "replace key sends", { S::ReplaceRecoveryKey },
        [] { return ShellEvent { se::SubmitReplaceRecoveryKey { SecretString("password1") } }; }, S::ReplaceRecoveryKey,
        { "SendAccountRequest(ReplaceRecoveryKey)" } },
    { "delete account lower case confirmation", { S::DeleteAccount },
        [] { return ShellEvent { se::SubmitDeleteAccount { SecretString("bad"), "delete" } }; }, S::DeleteAccount, {},
        "Type DELETE to confirm Account deletion." },
    { "delete account sends", { S::DeleteAccount },
        [] { return ShellEvent { se::SubmitDeleteAccount { SecretString("password1"), "DELETE" } }; },
        S::DeleteAccount, { "SendAccountRequest(DeleteAccount)" } },
    { "cancel account deletion refused", { S::CancelAccountDeletion },
        [] { return ShellEvent { se::SubmitCancelAccountDeletion { "bob", SecretString("x") } }; },
        S::CancelAccountDeletion, {}, "Enter the Account username and password." },
    { "play a pilot", { S::SelectPilot }, [] { return ShellEvent { se::PlayPilot { { 1 } } }; }, S::EnteringWorld,
        { "SendAccountRequest(SelectPilot)" } },
    { "play a pilot pending deletion", { S::SelectPilot }, [] { return ShellEvent { se::PlayPilot { { 2 } } }; },
        S::SelectPilot, {}, "That Pilot is not available to play." },
    { "play during cooldown", { S::SelectPilot, false, false, false, true },
        [] { return ShellEvent { se::PlayPilot { { 1 } } }; }, S::SelectPilot, {} },
    { "leave the world", { S::InWorld, true }, plain<se::LeaveWorld>(), S::ReturningToPilotSelect,
        { "SendAccountRequest(ReturnToPilotSelect)" } },
    { "sign out clears the login first", { S::SelectPilot }, plain<se::StartSignOut>(), S::SigningOut,
        { "ClearRememberedLogin", "SendAccountRequest(SignOut)" } },
    { "sign out on an unsaved key only warns", { S::SaveRecoveryKey, false, true, true }, plain<se::StartSignOut>(),
        S::SaveRecoveryKey, {}, std::string(unsaved_recovery_key_text) },
    { "retry connection", { S::ConnectionLost }, plain<se::RetryConnection>(), S::Connecting,
        { "ConnectWithRememberedLogin" } },
    { "sign in without the remembered login", { S::ConnectionLost }, plain<se::SignInWithoutRememberedLogin>(),
        S::Connecting, { "ConnectWithoutRememberedLogin" } },
    { "connection end in the world with a lease", { S::InWorld, true },
        [] { return ShellEvent { se::ConnectionEnded { "timed out" } }; }, S::Reconnecting, {}, "timed out" },
    { "connection end in the world without a lease leaves the world", { S::InWorld },
        [] { return ShellEvent { se::ConnectionEnded { "timed out" } }; }, S::ConnectionLost, { "LeavePlay" },
        "timed out" },
    { "connection end on an account screen", { S::SelectPilot },
        [] { return ShellEvent { se::ConnectionEnded { "closed" } }; }, S::ConnectionLost, {}, "closed" },
    { "connection end keeps an unsaved key", { S::SaveRecoveryKey, false, true, true },
        [] { return ShellEvent { se::ConnectionEnded { "closed" } }; }, S::SaveRecoveryKey, {}, "closed" },
    { "window expired", { S::Reconnecting, true }, plain<se::ReconnectWindowExpired>(), S::ConnectionLost,
        { "LeavePlay" }, std::string(reconnect_failed_text) },
    { "resume refused", { S::Reconnecting, true }, plain<se::ResumeRefused>(), S::Connecting,
        { "LeavePlay", "ConnectWithRememberedLogin" } },
    { "world entered", { S::EnteringWorld, true }, plain<se::WorldEntered>(), S::InWorld, {} },
    { "world entered after a lost return", { S::EnteringWorld, true, false, false, false, true },
        plain<se::WorldEntered>(), S::ReturningToPilotSelect, { "SendAccountRequest(ReturnToPilotSelect)" } },
    { "world entered elsewhere does nothing", { S::SelectPilot }, plain<se::WorldEntered>(), S::SelectPilot, {} },
    { "world entry timed out", { S::EnteringWorld, true }, plain<se::WorldEntryTimedOut>(), S::ConnectionLost,
        { "LeavePlay", "Disconnect" }, std::string(world_entry_timed_out_text) },
    { "retry resume with a lease", { S::Reconnecting, true }, plain<se::RetryResume>(), S::Reconnecting,
        { "SendAccountRequest(Reconnect)" } },
    { "retry resume without a lease", { S::Reconnecting }, plain<se::RetryResume>(), S::Reconnecting, {} },
    { "retry resume held by cooldown", { S::Reconnecting, true, false, false, true }, plain<se::RetryResume>(),
        S::Reconnecting, {} },
    { "quit", { S::InWorld, true }, plain<se::QuitRequested>(), S::InWorld, { "Quit" } },
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Row's namespace.
// Failures then show the row's name instead of its raw bytes.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

// Holds no state of its own, as the test body builds the flow from the row.
class AccountFlowEvents : public testing::TestWithParam<Row> { };

TEST_P(AccountFlowEvents, MoveTheScreenAndReturnTheEffects)
{
    Row const& row = GetParam();
    AccountFlow flow = make_flow(row.setup);
    auto const effects = step_account_flow(flow, row.event());
    // Names are compared instead of enum values so that a failure reads as screen names.
    EXPECT_EQ(account_screen_name(flow.screen), account_screen_name(row.screen));
    EXPECT_EQ(texts(effects), row.effects);
    if (row.notice) {
        // The fallback "(none)" makes a missing notice fail with readable text instead of
        // dereferencing an empty optional.
        EXPECT_EQ(flow.notice ? flow.notice->text : "(none)", *row.notice);
    }
    // Picks the rows with a notice and no effects. That takes in refused submissions and also
    // connection ends such as the one in the world with a lease, which must not leave the flow
    // busy either.
    if (row.effects.empty() && row.notice) {
        EXPECT_FALSE(flow.busy) << "a refused input clears busy";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, AccountFlowEvents, testing::ValuesIn(event_rows),
    [](const testing::TestParamInfo<Row>& info) {
        // GoogleTest does not accept spaces in test names, so "sign in sends" becomes
        // "sign_in_sends". Two row names that differ only in punctuation would collide, and names
        // within a suite must be unique.
        std::string name = info.param.name;
        for (char& c : name) {
            // The cast matters because std::isalnum is undefined for negative char values other
            // than EOF.
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        }
        return name;
    });

TEST(AccountFlowChecks, UsernamesPasswordsAndHandles)
{
    EXPECT_TRUE(username_ok("  Pilot-One\t"));
    EXPECT_EQ(normalized_username("  Pilot-One\t"), "pilot-one");
    // An underscore is fine inside a name, as in Pilot_One, but not as its first character.
    EXPECT_FALSE(username_ok("_abc"));
    // 32 characters is the longest username accepted.
    EXPECT_FALSE(username_ok(std::string(33, 'a')));
    EXPECT_TRUE(username_ok(std::string(32, 'a')));
    // Both limits are inclusive: 8 and 128 pass, 7 and 129 do not.
    EXPECT_FALSE(password_length_ok(std::string(7, 'x')));
    EXPECT_TRUE(password_length_ok(std::string(8, 'x')));
    EXPECT_TRUE(password_length_ok(std::string(128, 'x')));
    EXPECT_FALSE(password_length_ok(std::string(129, 'x')));
    // Each é takes two bytes in UTF-8, so the lower limit has to be applied to characters and not
    // to bytes.
    EXPECT_TRUE(password_length_ok("éééééééé")) << "eight characters in sixteen bytes";
    EXPECT_FALSE(password_length_ok("éééééé")) << "seven characters, though twelve bytes";
    // Handles have 3 to 24 characters, so 2 and 25 fall just outside.
    EXPECT_FALSE(pilot_handle_ok("ab"));
    EXPECT_TRUE(pilot_handle_ok("Ab_9"));
    EXPECT_FALSE(pilot_handle_ok(std::string(25, 'a')));
}

// The event tables compare effects by name only; this test opens the request and checks what it
// carries.
TEST(AccountFlowChecks, SignInSendsTheTrimmedLowerCaseName)
{
    AccountFlow flow = make_flow({ S::SignIn });
    auto effects = step_account_flow(flow, se::SubmitSignIn { " Pilot_ONE ", SecretString("password1"), false });
    // Has to hold before effects[0] is read. The references taken below point into effects, which
    // therefore stays alive to the end of the test.
    ASSERT_EQ(effects.size(), 1u);
    auto const& request = std::get<shell_effect::SendAccountRequest>(effects[0]).request;
    auto const& sign = std::get<net::auth_request::SignIn>(request);
    EXPECT_EQ(sign.username, "pilot_one");
    EXPECT_EQ(sign.password.reveal(), "password1");
    EXPECT_FALSE(sign.remember);
    // The choice is kept in the flow as well as in the request, because the reply is handled later
    // and the flow then decides whether to save the login.
    EXPECT_FALSE(flow.remember);
    EXPECT_EQ(flow.last_username, "pilot_one");
    // Stays set while the request waits for its answer.
    EXPECT_TRUE(flow.busy);
}

TEST(AccountFlowCooldown, HoldsSubmissionsUntilElapsedAndClearsTheNotice)
{
    AccountFlow flow = make_flow({ S::SelectPilot });
    // The wait is rounded up to whole seconds, so 2001 ms reads as 3; rounding down would invite a
    // retry that is still too early.
    step_account_flow(flow, se::Server { as::Error { { net::AuthErrorCode::RateLimited, 2001 } } });
    ASSERT_TRUE(flow.cooldown);
    ASSERT_TRUE(flow.notice);
    EXPECT_EQ(flow.notice->text, "Too many attempts. Try again shortly. Retry in 3 seconds.");
    // The pilot is playable, so only the cooldown can hold this event back.
    EXPECT_TRUE(step_account_flow(flow, se::PlayPilot { { 1 } }).empty());
    EXPECT_EQ(flow.screen, S::SelectPilot);
    EXPECT_TRUE(flow.notice) << "a dropped event changes nothing";

    step_account_flow(flow, se::CooldownElapsed {});
    EXPECT_FALSE(flow.cooldown);
    EXPECT_FALSE(flow.notice);
    // The very event dropped above now goes through, which shows it was held by the wait and not
    // by its content.
    EXPECT_EQ(texts(step_account_flow(flow, se::PlayPilot { { 1 } })),
        std::vector<std::string> { "SendAccountRequest(SelectPilot)" });
}

// The connection ends while the key is still on screen. The flow stays there until the user
// confirms, and only then shows the loss.
TEST(AccountFlowRecoveryKey, ALostConnectionWaitsForTheKeyToBeConfirmed)
{
    AccountFlow flow = make_flow({ S::SaveRecoveryKey, false, true, true });
    step_account_flow(flow, se::ConnectionEnded { "connection lost" });
    ASSERT_TRUE(flow.recovery_key);
    EXPECT_EQ(flow.recovery_key->reveal(), "key");
    // A first key would normally lead to pilot selection with a ListPilots request. Here the flow
    // has to remember the lost connection and go to ConnectionLost instead.
    EXPECT_TRUE(step_account_flow(flow, se::RecoveryKeySaved {}).empty()) << "no roster request on a lost connection";
    EXPECT_EQ(flow.screen, S::ConnectionLost);
    EXPECT_EQ(flow.notice->text, "connection lost");
    // Confirming ends the need for the key, so the flow drops it.
    EXPECT_FALSE(flow.recovery_key);
}

TEST(AccountFlowRecoveryKey, SigningOutTwiceDiscardsTheKey)
{
    AccountFlow flow = make_flow({ S::SaveRecoveryKey, false, true, true });
    // The first attempt only warns and keeps the key; the second counts as consent to lose it.
    EXPECT_TRUE(step_account_flow(flow, se::StartSignOut {}).empty());
    EXPECT_TRUE(flow.recovery_key);
    // The parentheses around the list keep the preprocessor from splitting the macro arguments at
    // its comma.
    EXPECT_EQ(texts(step_account_flow(flow, se::StartSignOut {})),
        (std::vector<std::string> { "ClearRememberedLogin", "SendAccountRequest(SignOut)" }));
    EXPECT_EQ(flow.screen, S::SigningOut);
    EXPECT_FALSE(flow.recovery_key);
}

// Three events in a row: the connection drops during the return, the session resumes, and entering
// the world repeats the request that got lost.
TEST(AccountFlowReconnect, ALostReturnResumesAndAsksToReturnAgain)
{
    AccountFlow flow = make_flow({ S::ReturningToPilotSelect, true });
    step_account_flow(flow, se::ConnectionEnded { "lost" });
    EXPECT_EQ(flow.screen, S::Reconnecting);
    // Records the unfinished return; without it the resumed player would simply stay in the world.
    EXPECT_TRUE(flow.return_after_resume);
    step_account_flow(flow, se::Server { as::PilotSelected { { 1 }, SecretString("t"), 0, SecretString("l2"), 0 } });
    EXPECT_EQ(flow.screen, S::EnteringWorld);
    EXPECT_EQ(texts(step_account_flow(flow, se::WorldEntered {})),
        std::vector<std::string> { "SendAccountRequest(ReturnToPilotSelect)" });
}

// Says whether an event fed on the given screen must clear the form's sensitive fields.
struct FormRow {
    const char* name;
    std::function<ShellEvent()> event;
    S screen;
    bool wiped;
};

// Follows the form through feed_shell_event, as step_account_flow alone is not given a form.
TEST(AccountFormWiping, FollowsNavigationAndAcceptedSubmissions)
{
    // A refused sign in keeps what was typed so it can be corrected, while an accepted one wipes
    // it. Server messages differ too: Authenticated wipes the form and a roster does not.
    std::vector<FormRow> const rows = {
        { "navigation", plain<se::OpenSignIn>(), S::CreateAccount, true },
        { "highlight", [] { return ShellEvent { se::HighlightPilot { { 1 } } }; }, S::SelectPilot, false },
        { "accepted sign in", sign_in("pilot", "password1"), S::SignIn, true },
        { "refused sign in", sign_in("pilot", "short"), S::SignIn, false },
        { "connection end", [] { return ShellEvent { se::ConnectionEnded { "x" } }; }, S::SignIn, true },
        { "authenticated", [] { return ShellEvent { se::Server { as::Authenticated {} } }; }, S::SignIn, true },
        { "roster", [] { return ShellEvent { se::Server { as::PilotRoster {} } }; }, S::SignIn, false },
    };
    for (const FormRow& row : rows) {
        AccountFlow flow = make_flow({ row.screen });
        AccountForm form;
        // Every field checked below is filled first, so a wiped field can be told from one that
        // was never set.
        form.username = "pilot";
        form.password = "password1";
        form.new_password = "password2";
        form.deletion_confirmation = "DELETE";
        form.recovery_key_saved = true;
        form.pilot_handle = "Ava";
        feed_shell_event(flow, form, row.event());
        EXPECT_EQ(form.password.empty(), row.wiped) << row.name;
        EXPECT_EQ(form.new_password.empty(), row.wiped) << row.name;
        EXPECT_EQ(form.deletion_confirmation.empty(), row.wiped) << row.name;
        // A wiped tick is false, hence the negation.
        EXPECT_EQ(!form.recovery_key_saved, row.wiped) << row.name;
        // The username and the handle survive in each row, including those that wipe the secrets.
        EXPECT_EQ(form.username, "pilot") << row.name;
        EXPECT_EQ(form.pilot_handle, "Ava") << row.name;
    }
}

} // namespace
} // namespace tervanix::client
