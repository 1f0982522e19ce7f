/*
 * Turns each shell event into a change of the AccountFlow record and a list of effects for the
 * caller to carry out; the code here asks for sends, connects and quits but performs none itself.
 * feed_shell_event wraps step_account_flow and decides when the typed form is wiped.
 * step_account_flow drops events held back by the recovery key screen or a cooldown, clears the
 * old notice, lets Stepper handle the event, then tidies up state that belonged to the screen just
 * left. The order of the alternatives in ShellEvent matters, because two groups of events are
 * picked out by index range.
 */
#include "client/shell/account_flow.h"

#include "common/utf8.h"
#include "net/secret_wire.h"

#include <algorithm>
#include <array>

namespace tervanix::client {

namespace se = shell_event;
namespace fx = shell_effect;
namespace ar = net::auth_request;

std::string_view account_screen_name(AccountScreen screen)
{
    return enum_variant_name(screen);
}

// step_account_flow compares this before and after an event to notice that play has ended.
// Reconnecting counts as a world screen, so a dropped connection that can be resumed keeps the
// play state. The ConnectionEnded handler spells out the same four screens and has to stay in line
// with this list.
bool is_world_screen(AccountScreen screen)
{
    return screen == AccountScreen::EnteringWorld || screen == AccountScreen::InWorld
        || screen == AccountScreen::ReturningToPilotSelect || screen == AccountScreen::Reconnecting;
}

AccountFlow initial_account_flow()
{
    return AccountFlow {};
}

// Starts from a default flow, so no roster, lease or recovery key from an earlier connection is
// carried over.
AccountFlow account_flow_connection_lost(std::string notice)
{
    AccountFlow flow;
    flow.screen = AccountScreen::ConnectionLost;
    flow.notice = AccountNotice { std::move(notice), std::nullopt, std::nullopt };
    return flow;
}

namespace {

void wipe_text(std::string& text)
{
    // The bytes are overwritten before clear(), which only sets the length to zero and would leave
    // the characters in the buffer.
    wipe_bytes(text.data(), text.size());
    text.clear();
}

template<typename T, typename Variant>
struct variant_index;
template<typename T, typename... Ts>
struct variant_index<T, std::variant<Ts...>> {
    // Position of the first alternative that is T, found at compile time. If T is not among them
    // the result is the number of alternatives, which is no valid index.
    static constexpr size_t value = [] {
        constexpr std::array<bool, sizeof...(Ts)> matches { std::is_same_v<T, Ts>... };
        for (size_t i = 0; i < matches.size(); ++i) {
            if (matches[i])
                return i;
        }
        return matches.size();
    }();
};

// Used for range checks on event.index(), so moving an alternative within ShellEvent can change
// which events such a range covers.
template<typename T>
constexpr size_t event_index = variant_index<T, ShellEvent>::value;

} // namespace

// The five secrets are overwritten, while the typed confirmation word is only cleared. The
// saved-key tick is reset too, so that a later key needs its own confirmation.
void wipe_account_form(AccountForm& form)
{
    wipe_text(form.password);
    wipe_text(form.confirm_password);
    wipe_text(form.recovery_key);
    wipe_text(form.new_password);
    wipe_text(form.confirm_new_password);
    form.deletion_confirmation.clear();
    form.recovery_key_saved = false;
}

std::string_view shell_event_name(const ShellEvent& event)
{
    // Indexed by the variant's index, so the names must stand in the order of ShellEvent's
    // alternatives. The array takes its size from the variant: an extra name does not compile, but
    // a forgotten one leaves an empty name at the end.
    static constexpr std::array<std::string_view, std::variant_size_v<ShellEvent>> names = {
        "OpenSignIn", "OpenCreateAccount", "OpenResetPassword", "OpenCreatePilot", "OpenSelectPilot",
        "OpenDeletePilot", "OpenAccountSecurity", "OpenChangePassword", "OpenReplaceRecoveryKey",
        "RecoveryKeySaved", "OpenDeleteAccount", "OpenCancelAccountDeletion", "HighlightPilot", "SubmitSignIn",
        "SubmitCreateAccount", "SubmitResetPassword", "SubmitCreatePilot", "SubmitDeletePilot",
        "SubmitCancelPilotDeletion", "SubmitChangePassword", "SubmitReplaceRecoveryKey", "SubmitDeleteAccount",
        "SubmitCancelAccountDeletion", "PlayPilot", "LeaveWorld", "StartSignOut", "RetryConnection",
        "SignInWithoutRememberedLogin", "ConnectionEnded", "ReconnectWindowExpired", "ResumeRefused",
        "WorldEntered", "WorldEntryTimedOut", "CooldownElapsed", "RetryResume", "Server", "QuitRequested",
    };
    return names[event.index()];
}

std::string shell_effect_text(const ShellEffect& effect)
{
    // Same rule as the event names: one entry for each alternative of ShellEffect, in its order.
    static constexpr std::array<std::string_view, std::variant_size_v<ShellEffect>> names = {
        "SendAccountRequest", "SaveRememberedLogin", "ClearRememberedLogin", "EnterWorld", "LeavePlay",
        "ConnectWithRememberedLogin", "ConnectWithoutRememberedLogin", "ScheduleReconnect", "Disconnect", "Quit",
    };
    std::string text(names[effect.index()]);
    // Only the request's type name is added, none of its fields, so passwords and keys stay out of
    // the text.
    if (auto const* send = std::get_if<fx::SendAccountRequest>(&effect)) {
        std::visit([&](const auto& request) {
            text += "(";
            text += describe<std::remove_cvref_t<decltype(request)>>().name;
            text += ")";
        },
            send->request);
    }
    return text;
}

// ---- the client's checks ----

namespace {

// Plain range tests rather than isalpha, so the result does not depend on the locale and bytes of
// multi-byte characters are simply refused.
bool ascii_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool username_ok(std::string_view text)
{
    // Surrounding whitespace is forgiven here because normalized_username removes it before
    // sending. "  Bob-1 " passes, "_bob" fails on its first character. The size test comes first
    // so that name[0] exists.
    std::string_view const name = trim_unicode_whitespace(text);
    if (name.size() < 3 || name.size() > 32 || !(ascii_letter(name[0]) || ascii_digit(name[0])))
        return false;
    return std::all_of(name.begin(), name.end(),
        [](char c) { return ascii_letter(c) || ascii_digit(c) || c == '_' || c == '-'; });
}

// Trims and lowers ASCII letters, so "  Bob-1 " becomes "bob-1". It checks nothing; callers run
// username_ok first.
std::string normalized_username(std::string_view text)
{
    std::string name(trim_unicode_whitespace(text));
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

bool password_length_ok(std::string_view text)
{
    // Validity comes first, since a character count means little for malformed UTF-8. The limits
    // are in characters, not bytes: eight two-byte letters pass at 16 bytes, four of them fail
    // although they fill 8 bytes. Nothing is trimmed, so spaces count.
    if (!is_valid_utf8(text))
        return false;
    size_t const characters = count_utf8_characters(text);
    return characters >= 8 && characters <= 128;
}

bool pilot_handle_ok(std::string_view text)
{
    // Unlike a username, a handle is not trimmed and may not hold a hyphen or start with a digit:
    // "Ace_1" passes, "1Ace" and " Ace" fail.
    if (text.size() < 3 || text.size() > 24 || !ascii_letter(text[0]))
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return ascii_letter(c) || ascii_digit(c) || c == '_'; });
}

// Leaves busy as it is; the caller decides whether work is still under way.
void show_account_notice(AccountFlow& flow, std::string_view text)
{
    flow.notice = AccountNotice { std::string(text), std::nullopt, std::nullopt };
}

// For input refused before anything was sent: busy is dropped so the user can correct it and
// submit again.
void reject_account_input(AccountFlow& flow, std::string text)
{
    flow.notice = AccountNotice { std::move(text), std::nullopt, std::nullopt };
    flow.busy = false;
}

// ---- the transitions ----

namespace {

using Effects = std::vector<ShellEffect>;

// Called on each path that gives up the pilot session, so that RetryResume has nothing left to
// send.
void wipe_lease(AccountFlow& flow)
{
    flow.reconnect_lease.reset(); // SecretString wipes itself
}


Effects send(AccountRequest request)
{
    return shell_effects(fx::SendAccountRequest { std::move(request) });
}

// Opening a screen is purely local and yields no effects. Clearing busy keeps a wait begun on the
// previous screen from blocking the new one.
Effects open_screen(AccountFlow& flow, AccountScreen screen)
{
    flow.screen = screen;
    flow.busy = false;
    return {};
}

// The pointer refers into flow.roster and holds only until the roster changes; null when no pilot
// has that id.
const net::PilotSummary* find_pilot(const AccountFlow& flow, net::PilotId id)
{
    auto const found = std::find_if(flow.roster.begin(), flow.roster.end(),
        [&](const net::PilotSummary& pilot) { return pilot.id == id; });
    return found == flow.roster.end() ? nullptr : &*found;
}

// Sign-in and account creation share their checks and their state change.
template<typename Request>
Effects submit_credentials(AccountFlow& flow, std::string_view username, SecretString password, bool remember,
    bool creating)
{
    // The flow's login fields are written only after every check has passed, so a refused attempt
    // leaves last_username and remember as they were.
    if (!username_ok(username)) {
        reject_account_input(flow, std::string(username_rule_text));
        return {};
    }
    std::string const name = normalized_username(username);
    // Tested on the normalized name, so "Legacy_Ann" is refused as well. Only creation is barred;
    // signing in with such a name goes through.
    if (creating && name.starts_with("legacy_")) {
        reject_account_input(flow, "Usernames starting with legacy_ are reserved.");
        return {};
    }
    if (!password_length_ok(password.reveal())) {
        reject_account_input(flow, std::string(password_rule_text));
        return {};
    }
    flow.last_username = name;
    flow.remember = remember;
    flow.busy = true;
    return send(Request { ar::Credentials { name, std::move(password), remember } });
}

// One overload for each event, so std::visit will not compile if an event has no handler. An empty
// result means nothing for the caller to do, whether the event was refused, ignored or only
// changed the flow.
struct Stepper {
    AccountFlow& flow;

    Effects operator()(se::OpenSignIn) { return open_screen(flow, AccountScreen::SignIn); }
    Effects operator()(se::OpenCreateAccount) { return open_screen(flow, AccountScreen::CreateAccount); }
    Effects operator()(se::OpenResetPassword) { return open_screen(flow, AccountScreen::ResetPassword); }
    Effects operator()(se::OpenCreatePilot) { return open_screen(flow, AccountScreen::CreatePilot); }
    Effects operator()(se::OpenSelectPilot) { return open_screen(flow, AccountScreen::SelectPilot); }
    Effects operator()(se::OpenDeletePilot event)
    {
        // The target is stored for the delete screen to use; the deletion request itself takes its
        // id from the submit event.
        flow.delete_pilot_target = event.pilot_id;
        return open_screen(flow, AccountScreen::DeletePilot);
    }
    Effects operator()(se::OpenAccountSecurity) { return open_screen(flow, AccountScreen::AccountSecurity); }
    Effects operator()(se::OpenChangePassword) { return open_screen(flow, AccountScreen::ChangePassword); }
    Effects operator()(se::OpenReplaceRecoveryKey) { return open_screen(flow, AccountScreen::ReplaceRecoveryKey); }
    Effects operator()(se::OpenDeleteAccount) { return open_screen(flow, AccountScreen::DeleteAccount); }
    Effects operator()(se::OpenCancelAccountDeletion)
    {
        return open_screen(flow, AccountScreen::CancelAccountDeletion);
    }

    Effects operator()(se::RecoveryKeySaved)
    {
        // A confirmation counts only while a key is on show, so a repeated one cannot trigger the
        // steps below a second time.
        if (flow.screen != AccountScreen::SaveRecoveryKey || !flow.recovery_key)
            return {};
        flow.recovery_key.reset();
        if (flow.lost_while_key_on_show) {
            // The key is confirmed; only now is the lost connection shown.
            std::string reason = std::move(*flow.lost_while_key_on_show);
            // This comes before the first_key branch because with the connection gone there is
            // nobody to ask for the pilot list. The moved-from reason is cleared by
            // step_account_flow once the screen has changed.
            flow.screen = AccountScreen::ConnectionLost;
            flow.busy = false;
            show_account_notice(flow, reason);
            return {};
        }
        // A first key leads on to pilot selection, busy until the list has been asked for and
        // answered. A replacement key returns to the security screen it belongs to.
        if (flow.first_key) {
            flow.first_key = false;
            flow.screen = AccountScreen::SelectPilot;
            flow.busy = true;
            return send(ar::ListPilots {});
        }
        flow.screen = AccountScreen::AccountSecurity;
        flow.busy = false;
        return {};
    }

    Effects operator()(se::HighlightPilot event)
    {
        flow.selected_pilot = event.pilot_id;
        return {};
    }

    Effects operator()(se::SubmitSignIn event)
    {
        return submit_credentials<ar::SignIn>(flow, event.username, std::move(event.password), event.remember, false);
    }
    Effects operator()(se::SubmitCreateAccount event)
    {
        return submit_credentials<ar::CreateAccount>(flow, event.username, std::move(event.password),
            event.remember, true);
    }

    Effects operator()(se::SubmitResetPassword event)
    {
        if (!username_ok(event.username)) {
            reject_account_input(flow, std::string(username_rule_text));
            return {};
        }
        // The view points into event.recovery_key, which must stay unmoved until the trimmed text
        // has been copied into the request's own SecretString below.
        std::string_view const key = trim_unicode_whitespace(event.recovery_key.reveal());
        if (key.empty()) {
            reject_account_input(flow, "Enter your saved recovery key.");
            return {};
        }
        if (!password_length_ok(event.new_password.reveal())) {
            reject_account_input(flow, std::string(password_rule_text));
            return {};
        }
        flow.busy = true;
        return send(ar::ResetPassword { normalized_username(event.username), SecretString(key),
            std::move(event.new_password) });
    }

    Effects operator()(se::SubmitCreatePilot event)
    {
        if (!pilot_handle_ok(event.handle)) {
            reject_account_input(flow, "Use 3-24 letters, numbers, or underscores, starting with a letter.");
            return {};
        }
        flow.busy = true;
        return send(ar::CreatePilot { std::move(event.handle) });
    }

    Effects operator()(se::SubmitDeletePilot event)
    {
        // An exact comparison, case and spaces included: "ace" does not confirm "Ace".
        if (event.typed_handle != event.pilot_handle) {
            reject_account_input(flow, "Enter the Pilot handle exactly as shown.");
            return {};
        }
        // A current password is only checked for length here, which spares a request that could
        // not succeed; whether it is the right one is for the server to say.
        if (!password_length_ok(event.password.reveal())) {
            reject_account_input(flow, "Enter the current Account password.");
            return {};
        }
        flow.busy = true;
        return send(ar::DeletePilot { event.pilot_id, std::move(event.password) });
    }

    Effects operator()(se::SubmitCancelPilotDeletion event)
    {
        flow.busy = true;
        return send(ar::CancelPilotDeletion { { event.pilot_id } });
    }

    Effects operator()(se::SubmitChangePassword event)
    {
        if (!password_length_ok(event.current_password.reveal())) {
            reject_account_input(flow, "Enter the current Account password.");
            return {};
        }
        if (!password_length_ok(event.new_password.reveal())) {
            reject_account_input(flow, "New password must be 8 to 128 characters.");
            return {};
        }
        flow.busy = true;
        return send(ar::ChangePassword { std::move(event.current_password), std::move(event.new_password) });
    }

    Effects operator()(se::SubmitReplaceRecoveryKey event)
    {
        if (!password_length_ok(event.password.reveal())) {
            reject_account_input(flow, "Enter the current Account password.");
            return {};
        }
        flow.busy = true;
        return send(ar::ReplaceRecoveryKey { { std::move(event.password) } });
    }

    Effects operator()(se::SubmitDeleteAccount event)
    {
        if (event.confirmation != "DELETE") {
            reject_account_input(flow, "Type DELETE to confirm Account deletion.");
            return {};
        }
        if (!password_length_ok(event.password.reveal())) {
            reject_account_input(flow, "Enter the current Account password.");
            return {};
        }
        flow.busy = true;
        return send(ar::DeleteAccount { { std::move(event.password) } });
    }

    Effects operator()(se::SubmitCancelAccountDeletion event)
    {
        if (!username_ok(event.username) || !password_length_ok(event.password.reveal())) {
            reject_account_input(flow, "Enter the Account username and password.");
            return {};
        }
        flow.last_username = normalized_username(event.username);
        flow.busy = true;
        return send(ar::CancelAccountDeletion { flow.last_username, std::move(event.password) });
    }

    Effects operator()(se::PlayPilot event)
    {
        const net::PilotSummary* pilot = find_pilot(flow, event.pilot_id);
        // A pilot already scheduled for deletion is refused like an unknown one, and the screen
        // stays where it was.
        if (!pilot || pilot->deletion_scheduled_for_unix_ms) {
            reject_account_input(flow, "That Pilot is not available to play.");
            return {};
        }
        flow.selected_pilot = event.pilot_id;
        flow.screen = AccountScreen::EnteringWorld;
        flow.busy = true;
        return send(ar::SelectPilot { { event.pilot_id } });
    }

    Effects operator()(se::LeaveWorld)
    {
        // The screen changes at once, before any answer. It is still a world screen, so the play
        // state is kept while the request is under way.
        flow.screen = AccountScreen::ReturningToPilotSelect;
        flow.busy = true;
        return send(ar::ReturnToPilotSelect {});
    }

    Effects operator()(se::StartSignOut)
    {
        // The second ask goes through because discard_key_asked is then set. The flag lasts until
        // the key screen is left, so the next key gets its own warning.
        if (flow.screen == AccountScreen::SaveRecoveryKey && flow.recovery_key && !flow.discard_key_asked) {
            // The one-time key would be lost unseen: the first ask only warns.
            flow.discard_key_asked = true;
            show_account_notice(flow, unsaved_recovery_key_text);
            return {};
        }
        flow.screen = AccountScreen::SigningOut;
        flow.busy = true;
        // The remembered login is cleared first, without waiting for the server's answer. From
        // InWorld, step_account_flow puts LeavePlay in front, giving LeavePlay,
        // ClearRememberedLogin, SendAccountRequest.
        return shell_effects(fx::ClearRememberedLogin {}, fx::SendAccountRequest { ar::SignOut {} });
    }

    Effects operator()(se::RetryConnection)
    {
        flow.screen = AccountScreen::Connecting;
        flow.busy = true;
        return shell_effects(fx::ConnectWithRememberedLogin {});
    }

    Effects operator()(se::SignInWithoutRememberedLogin)
    {
        flow.screen = AccountScreen::Connecting;
        flow.busy = true;
        return shell_effects(fx::ConnectWithoutRememberedLogin {});
    }

    Effects operator()(se::ConnectionEnded event)
    {
        flow.busy = false;
        if (flow.screen == AccountScreen::SaveRecoveryKey && flow.recovery_key) {
            // The key is shown once: it stays until the user confirms it.
            flow.lost_while_key_on_show = event.reason;
            show_account_notice(flow, event.reason);
            return {};
        }
        bool const resumable = flow.screen == AccountScreen::EnteringWorld || flow.screen == AccountScreen::InWorld
            || flow.screen == AccountScreen::ReturningToPilotSelect || flow.screen == AccountScreen::Reconnecting;
        // Both are needed: a lease to resume with and a screen that has something to resume.
        // InWorld with a lease goes to Reconnecting and keeps play running; without one it goes to
        // ConnectionLost, and step_account_flow adds LeavePlay.
        if (flow.reconnect_lease && resumable) {
            // Remembers that the pilot was on the way out, since the screen is about to be
            // overwritten; WorldEntered then picks the return up again.
            if (flow.screen == AccountScreen::ReturningToPilotSelect)
                flow.return_after_resume = true;
            flow.screen = AccountScreen::Reconnecting;
        } else {
            flow.screen = AccountScreen::ConnectionLost;
        }
        show_account_notice(flow, event.reason);
        return {};
    }

    Effects operator()(se::ReconnectWindowExpired)
    {
        flow.busy = false;
        flow.return_after_resume = false;
        flow.screen = AccountScreen::ConnectionLost;
        wipe_lease(flow);
        show_account_notice(flow, reconnect_failed_text);
        // LeavePlay is named here although step_account_flow adds it when a world screen is left;
        // it looks for one first, so the caller gets it once.
        return shell_effects(fx::LeavePlay {});
    }

    Effects operator()(se::ResumeRefused)
    {
        flow.busy = true;
        flow.return_after_resume = false;
        flow.screen = AccountScreen::Connecting;
        wipe_lease(flow);
        // Play is left before the new connection starts; the caller must keep this order.
        return shell_effects(fx::LeavePlay {}, fx::ConnectWithRememberedLogin {});
    }

    Effects operator()(se::WorldEntered)
    {
        // An entry report that arrives on another screen, say after the pilot has begun to leave,
        // must not pull the flow back into the world.
        if (flow.screen != AccountScreen::EnteringWorld)
            return {};
        // The connection dropped during a return to pilot select, so the resumed session repeats
        // that request instead of showing the world. The flag is cleared first, so this happens
        // once.
        if (flow.return_after_resume) {
            flow.return_after_resume = false;
            flow.screen = AccountScreen::ReturningToPilotSelect;
            flow.busy = true;
            return send(ar::ReturnToPilotSelect {});
        }
        flow.screen = AccountScreen::InWorld;
        flow.busy = false;
        return {};
    }

    Effects operator()(se::WorldEntryTimedOut)
    {
        flow.busy = false;
        flow.return_after_resume = false;
        flow.screen = AccountScreen::ConnectionLost;
        wipe_lease(flow);
        show_account_notice(flow, world_entry_timed_out_text);
        // The connection is still open in this case, so it is closed explicitly after play has
        // been left.
        return shell_effects(fx::LeavePlay {}, fx::Disconnect {});
    }

    Effects operator()(se::CooldownElapsed)
    {
        flow.cooldown = false;
        return {};
    }

    Effects operator()(se::RetryResume)
    {
        if (flow.screen != AccountScreen::Reconnecting || !flow.reconnect_lease)
            return {};
        flow.busy = true;
        // The lease is copied, not moved, so it is still there if this attempt fails and another
        // RetryResume follows.
        return send(ar::Reconnect { *flow.reconnect_lease });
    }

    // Server messages pass through the same tidying in step_account_flow, so one that leads out of
    // the world also produces LeavePlay.
    Effects operator()(se::Server event) { return apply_auth_message(flow, std::move(event.message)); }

    Effects operator()(se::QuitRequested)
    {
        // Quitting does not change the screen, so the clean-up for leaving the key screen would
        // not drop the key; it is done here.
        flow.recovery_key.reset();
        return shell_effects(fx::Quit {});
    }
};

// Anything not listed is dropped on the key screen, so no navigation or submission can take the
// key away before it is confirmed.
bool accepted_on_recovery_key_screen(const ShellEvent& event)
{
    return std::holds_alternative<se::RecoveryKeySaved>(event) || std::holds_alternative<se::StartSignOut>(event)
        || std::holds_alternative<se::ConnectionEnded>(event) || std::holds_alternative<se::CooldownElapsed>(event)
        || std::holds_alternative<se::Server>(event) || std::holds_alternative<se::QuitRequested>(event);
}

// Every submission, PlayPilot, LeaveWorld, StartSignOut and RetryResume wait
// out a server-imposed cooldown.
bool held_by_cooldown(const ShellEvent& event)
{
    size_t const index = event.index();
    // Relies on ShellEvent listing SubmitSignIn through StartSignOut without a gap. RetryResume
    // lies outside that run and is named separately.
    return (index >= event_index<se::SubmitSignIn> && index <= event_index<se::StartSignOut>)
        || std::holds_alternative<se::RetryResume>(event);
}

bool has_effect(const Effects& effects, size_t kind)
{
    return std::any_of(effects.begin(), effects.end(), [&](const ShellEffect& effect) { return effect.index() == kind; });
}

} // namespace

std::vector<ShellEffect> step_account_flow(AccountFlow& flow, ShellEvent event)
{
    // Both gates come before the notice is cleared, so an ignored event leaves the message on
    // screen.
    if (flow.screen == AccountScreen::SaveRecoveryKey && !accepted_on_recovery_key_screen(event))
        return {};
    if (flow.cooldown && held_by_cooldown(event))
        return {};

    // Cleared before the handler runs, because the handler may set a new one.
    flow.notice.reset();
    AccountScreen const before = flow.screen;
    Effects effects = std::visit(Stepper { flow }, std::move(event));

    // Leaving the world's screens for any other leaves the play state and the
    // pilot session, whichever event led there.
    if (is_world_screen(before) && !is_world_screen(flow.screen)) {
        // A return_after_resume left standing would send the next pilot straight back out as soon
        // as the world was entered.
        wipe_lease(flow);
        flow.return_after_resume = false;
        constexpr size_t leave = variant_index<fx::LeavePlay, ShellEffect>::value;
        // Inserted at the front so that play ends before any request or connection the handler
        // asked for.
        if (!has_effect(effects, leave))
            effects.insert(effects.begin(), fx::LeavePlay {});
    }
    // Runs after every handled event that does not end on the key screen, whichever way it was
    // left, so the key and its flags never outlive it.
    if (flow.screen != AccountScreen::SaveRecoveryKey) {
        flow.recovery_key.reset();
        flow.first_key = false;
        flow.lost_while_key_on_show.reset();
        flow.discard_key_asked = false;
    }
    return effects;
}

std::vector<ShellEffect> feed_shell_event(AccountFlow& flow, AccountForm& form, ShellEvent event)
{
    // Everything about the event is read before step_account_flow, which takes it by move.
    size_t const index = event.index();
    // The range covers the Open events and also RecoveryKeySaved, which stands among them. These
    // wipe the form even if the flow then ignores the event.
    bool wipe = index <= event_index<se::OpenCancelAccountDeletion> || std::holds_alternative<se::StartSignOut>(event)
        || std::holds_alternative<se::ConnectionEnded>(event) || std::holds_alternative<se::QuitRequested>(event);
    if (auto const* server = std::get_if<se::Server>(&event)) {
        // Other server messages, such as a refusal, leave the form as it is.
        wipe = std::holds_alternative<net::auth_server::Authenticated>(server->message)
            || std::holds_alternative<net::auth_server::SignedOut>(server->message)
            || std::holds_alternative<net::auth_server::RecoveryKeyCreated>(server->message);
    }
    // The submissions that carry a password. Creating a pilot and cancelling a pilot's deletion
    // carry none and leave the form alone.
    bool const submission = std::holds_alternative<se::SubmitSignIn>(event)
        || std::holds_alternative<se::SubmitCreateAccount>(event)
        || std::holds_alternative<se::SubmitResetPassword>(event)
        || std::holds_alternative<se::SubmitDeletePilot>(event)
        || std::holds_alternative<se::SubmitChangePassword>(event)
        || std::holds_alternative<se::SubmitReplaceRecoveryKey>(event)
        || std::holds_alternative<se::SubmitDeleteAccount>(event)
        || std::holds_alternative<se::SubmitCancelAccountDeletion>(event);

    Effects effects = step_account_flow(flow, std::move(event));
    // A submission yields effects only when its request goes out. Refused by a check or held by a
    // cooldown, it yields none and the typed text stays for another try.
    if (wipe || (submission && !effects.empty()))
        wipe_account_form(form);
    return effects;
}

} // namespace tervanix::client
