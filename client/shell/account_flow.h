#pragma once
// The account flow: the client's whole gateway logic as a pure state machine.
//
// step_account_flow takes the flow and one ShellEvent and returns, in order,
// the ShellEffects that the shell must carry out; it never fails and never
// touches the network, the credential store or the play state itself. The
// account screens read the flow and append ShellEvents; the shell frame feeds
// network and timer events; apply_shell_effects (client/shell/shell.h) acts.
//
//     AccountFlow flow = initial_account_flow();
//     auto effects = feed_shell_event(flow, form, shell_event::SubmitSignIn { "pilot", SecretString("hunter2!"), true });
//     // effects: SendAccountRequest(AuthRequest::SignIn), flow.busy set

#include "common/record.h"
#include "common/secret.h"
#include "net/auth_messages.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tervanix::client {

using AccountRequest = net::AuthRequest;

TERVANIX_ENUM(AccountScreen, uint8_t,
    Connecting,
    SignIn,
    CreateAccount,
    ResetPassword,
    SaveRecoveryKey,
    SelectPilot,
    CreatePilot,
    DeletePilot,
    AccountSecurity,
    ChangePassword,
    ReplaceRecoveryKey,
    DeleteAccount,
    CancelAccountDeletion,
    EnteringWorld,
    InWorld,
    ReturningToPilotSelect,
    SigningOut,
    Reconnecting,
    ConnectionLost);

std::string_view account_screen_name(AccountScreen screen);

// The screens on which a play state may exist: a move from one of them to any
// other screen leaves the world.
bool is_world_screen(AccountScreen screen);

// The one message shown on the current screen.
struct AccountNotice {
    std::string text;
    std::optional<net::AuthErrorCode> code; // the server error it reports; none for the client's own
    std::optional<uint64_t> retry_after_ms;
    bool operator==(const AccountNotice&) const = default;
};

struct AccountFlow {
    std::optional<net::PilotId> selected_pilot;
    std::optional<net::PilotId> delete_pilot_target;
    std::optional<AccountNotice> notice;
    std::vector<net::PilotSummary> roster; // server order
    std::string last_username;             // normalized
    std::optional<SecretString> reconnect_lease;
    std::optional<SecretString> recovery_key; // on show on SaveRecoveryKey only
    uint16_t slot_limit = 0;
    bool busy = false;
    bool remember = true;
    bool first_key = false;
    bool cooldown = false;
    bool return_after_resume = false;
    AccountScreen screen = AccountScreen::Connecting;
    // The connection ended while a one-time recovery key was on show: the key
    // stays until the user confirms it was saved, then this reason is shown on
    // ConnectionLost.
    std::optional<std::string> lost_while_key_on_show;
    // Signing out from the recovery key screen was asked once; the next ask
    // discards the unconfirmed key.
    bool discard_key_asked = false;
};

// Screen Connecting, remember set, everything else empty.
AccountFlow initial_account_flow();
// Screen ConnectionLost with this notice (the stored login could not be read).
AccountFlow account_flow_connection_lost(std::string notice);

// The text fields of the account screens. The screens edit them; the secret
// ones are overwritten with zeros when they are wiped.
struct AccountForm {
    std::string username;
    std::string password; // also the current and the account password
    std::string confirm_password;
    std::string recovery_key;
    std::string new_password;
    std::string confirm_new_password;
    std::string pilot_handle;
    std::string pilot_handle_confirmation;
    std::string deletion_confirmation;
    bool recovery_key_saved = false;
    bool remember_login = true;
};

// Overwrites and empties the secret texts and the deletion confirmation and
// clears recovery_key_saved; the username, the handles and remember_login stay.
void wipe_account_form(AccountForm& form);

// ---- events ----

namespace shell_event {

struct OpenSignIn { };
struct OpenCreateAccount { };
struct OpenResetPassword { };
struct OpenCreatePilot { };
struct OpenSelectPilot { };
struct OpenDeletePilot {
    net::PilotId pilot_id;
};
struct OpenAccountSecurity { };
struct OpenChangePassword { };
struct OpenReplaceRecoveryKey { };
struct RecoveryKeySaved { };
struct OpenDeleteAccount { };
struct OpenCancelAccountDeletion { };
struct HighlightPilot {
    net::PilotId pilot_id;
};
struct SubmitSignIn {
    std::string username;
    SecretString password;
    bool remember = true;
};
struct SubmitCreateAccount {
    std::string username;
    SecretString password;
    bool remember = true;
};
struct SubmitResetPassword {
    std::string username;
    SecretString recovery_key;
    SecretString new_password;
};
struct SubmitCreatePilot {
    std::string handle;
};
struct SubmitDeletePilot {
    std::string pilot_handle; // as the roster shows it
    std::string typed_handle;
    SecretString password;
    net::PilotId pilot_id;
};
struct SubmitCancelPilotDeletion {
    net::PilotId pilot_id;
};
struct SubmitChangePassword {
    SecretString current_password;
    SecretString new_password;
};
struct SubmitReplaceRecoveryKey {
    SecretString password;
};
struct SubmitDeleteAccount {
    SecretString password;
    std::string confirmation;
};
struct SubmitCancelAccountDeletion {
    std::string username;
    SecretString password;
};
struct PlayPilot {
    net::PilotId pilot_id;
};
struct LeaveWorld { };
struct StartSignOut { };
struct RetryConnection { };
struct SignInWithoutRememberedLogin { };
struct ConnectionEnded {
    std::string reason;
};
struct ReconnectWindowExpired { };
struct ResumeRefused { };
struct WorldEntered { };
struct WorldEntryTimedOut { };
struct CooldownElapsed { };
struct RetryResume { };
struct Server {
    net::AuthServerMessage message;
};
struct QuitRequested { };

} // namespace shell_event

using ShellEvent = std::variant<shell_event::OpenSignIn, shell_event::OpenCreateAccount,
    shell_event::OpenResetPassword, shell_event::OpenCreatePilot, shell_event::OpenSelectPilot,
    shell_event::OpenDeletePilot, shell_event::OpenAccountSecurity, shell_event::OpenChangePassword,
    shell_event::OpenReplaceRecoveryKey, shell_event::RecoveryKeySaved, shell_event::OpenDeleteAccount,
    shell_event::OpenCancelAccountDeletion, shell_event::HighlightPilot, shell_event::SubmitSignIn,
    shell_event::SubmitCreateAccount, shell_event::SubmitResetPassword, shell_event::SubmitCreatePilot,
    shell_event::SubmitDeletePilot, shell_event::SubmitCancelPilotDeletion, shell_event::SubmitChangePassword,
    shell_event::SubmitReplaceRecoveryKey, shell_event::SubmitDeleteAccount,
    shell_event::SubmitCancelAccountDeletion, shell_event::PlayPilot, shell_event::LeaveWorld,
    shell_event::StartSignOut, shell_event::RetryConnection, shell_event::SignInWithoutRememberedLogin,
    shell_event::ConnectionEnded, shell_event::ReconnectWindowExpired, shell_event::ResumeRefused,
    shell_event::WorldEntered, shell_event::WorldEntryTimedOut, shell_event::CooldownElapsed,
    shell_event::RetryResume, shell_event::Server, shell_event::QuitRequested>;

// "SubmitSignIn", "Server": the variant's name, never its payload.
std::string_view shell_event_name(const ShellEvent& event);

// ---- effects ----

namespace shell_effect {

struct SendAccountRequest {
    AccountRequest request;
};
struct SaveRememberedLogin {
    SecretString refresh_token;
};
struct ClearRememberedLogin { };
struct EnterWorld { };
struct LeavePlay { };
struct ConnectWithRememberedLogin { };
struct ConnectWithoutRememberedLogin { };
struct ScheduleReconnect { };
struct Disconnect { };
struct Quit { };

} // namespace shell_effect

using ShellEffect = std::variant<shell_effect::SendAccountRequest, shell_effect::SaveRememberedLogin,
    shell_effect::ClearRememberedLogin, shell_effect::EnterWorld, shell_effect::LeavePlay,
    shell_effect::ConnectWithRememberedLogin, shell_effect::ConnectWithoutRememberedLogin,
    shell_effect::ScheduleReconnect, shell_effect::Disconnect, shell_effect::Quit>;

// "LeavePlay", "SendAccountRequest(ListPilots)": the kind and, for a request,
// its variant name; never a secret.
std::string shell_effect_text(const ShellEffect& effect);

// ---- the transitions ----

// The transition function. A refused input yields no effects.
std::vector<ShellEffect> step_account_flow(AccountFlow& flow, ShellEvent event);

// step_account_flow, then the wiping of the form's secret fields after
// navigation, a connection end, quitting, the messages that end a form's use,
// and every submission that passed the client's checks.
std::vector<ShellEffect> feed_shell_event(AccountFlow& flow, AccountForm& form, ShellEvent event);

// The gateway's message: roster, selection, lease, recovery key, notice and
// screen, and the effects that follow. Called by step_account_flow.
std::vector<ShellEffect> apply_auth_message(AccountFlow& flow, net::AuthServerMessage message);

// Sets the notice to `text` and clears busy; nothing else changes.
void reject_account_input(AccountFlow& flow, std::string text);
// Sets a notice of the client's own (no server error, no wait).
void show_account_notice(AccountFlow& flow, std::string_view text);

// The effects, in the order given.
template<typename... Effect>
std::vector<ShellEffect> shell_effects(Effect&&... effect)
{
    std::vector<ShellEffect> effects;
    effects.reserve(sizeof...(Effect));
    (effects.emplace_back(std::forward<Effect>(effect)), ...);
    return effects;
}

// ---- the client's checks ----

// 3 to 32 bytes after trimming white space, an ASCII letter or digit first,
// then only ASCII letters, digits, "_" and "-".
bool username_ok(std::string_view text);
// The trimmed username with ASCII letters lowered.
std::string normalized_username(std::string_view text);
// 8 to 128 Unicode scalar values, not trimmed.
bool password_length_ok(std::string_view text);
// 3 to 24 bytes, an ASCII letter first, then ASCII letters, digits and "_".
bool pilot_handle_ok(std::string_view text);

inline constexpr std::string_view username_rule_text =
    "Use 3-32 letters, numbers, underscores, or hyphens, starting with a letter or number.";
inline constexpr std::string_view password_rule_text = "Password must be 8 to 128 characters.";
inline constexpr std::string_view reconnect_failed_text = "Could not reconnect to the active Pilot session.";
inline constexpr std::string_view world_entry_timed_out_text = "World entry timed out.";
inline constexpr std::string_view unsaved_recovery_key_text =
    "Your recovery key has not been saved. Sign out again to discard it.";

} // namespace tervanix::client
