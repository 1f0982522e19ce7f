#pragma once
// The account gateway's messages, which travel on the game connection itself:
// AuthRequest, the client's request (inside ClientReliable's Auth variant), and
// AuthServerMessage, the gateway's answer or notice (inside ServerReliable's
// Auth variant).
//
// Refresh tokens, access tickets, reconnect leases, recovery keys and typed
// passwords and codes are SecretStrings: opaque to this client, wiped when
// dropped. Both message types print only as their type and variant name and
// "([REDACTED])", whatever they hold.

#include "common/secret.h"
#include "net/codec.h"
#include "net/ids.h"
#include "net/wire_shapes.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tervanix::net {

// Why the gateway refused a request. Indices 24 and 25 are codes of their own
// that show the texts of 2 and 3.
TERVANIX_ENUM(AuthErrorCode, uint8_t,
    Rejected,
    RegistrationClosed,
    InvalidUsername,
    UsernameUnavailable,
    InvalidPassword,
    InvalidCredentials,
    InvalidVerificationCode,
    VerificationCodeExpired,
    InvalidRecoveryKey,
    RecoveryKeyRevoked,
    InvalidPilotHandle,
    PilotHandleUnavailable,
    PilotSlotsFull,
    PilotNotFound,
    PilotPendingDeletion,
    AccountAlreadyActive,
    AccountPendingDeletion,
    AccountSuspended,
    AccountBanned,
    RememberedLoginExpired,
    RememberedLoginRevoked,
    ReconnectWindowExpired,
    RateLimited,
    ServerError,
    InvalidUsernameFormat,
    UsernameNotAllowed);

// What the account screens show for a code.
std::string_view auth_error_code_text(AuthErrorCode code);

struct AuthError {
    AuthErrorCode code = AuthErrorCode::Rejected;
    std::optional<uint64_t> retry_after_ms; // present when a retry must wait
    bool operator==(const AuthError&) const = default;
};
TERVANIX_RECORD(AuthError,
    field("code", &AuthError::code),
    field("retry_after_ms", &AuthError::retry_after_ms));

// The code's text, and with a wait " Retry in N seconds." with N the wait in
// whole seconds rounded up.
std::string auth_error_message(const AuthError& error);

// One pilot of the account as the roster shows it.
struct PilotSummary {
    PilotId id;
    std::string handle;
    std::optional<uint64_t> last_played_at_unix_ms;         // absent for a pilot never played
    std::optional<uint64_t> deletion_scheduled_for_unix_ms; // present while the pilot is pending deletion
    bool operator==(const PilotSummary&) const = default;
};
TERVANIX_RECORD(PilotSummary,
    field("id", &PilotSummary::id),
    field("handle", &PilotSummary::handle),
    field("last_played_at_unix_ms", &PilotSummary::last_played_at_unix_ms),
    field("deletion_scheduled_for_unix_ms", &PilotSummary::deletion_scheduled_for_unix_ms));

// The pilot a request or a notice is about.
struct PilotRef {
    PilotId pilot_id;
    bool operator==(const PilotRef&) const = default;
};
TERVANIX_RECORD(PilotRef, field("pilot_id", &PilotRef::pilot_id));

// ---- AuthServerMessage: the gateway's answers and notices ----

namespace auth_server {

// The connection has no signed-in account.
using AuthenticationRequired = Unit<"AuthenticationRequired">;

// The connection is now signed in to an account.
struct Authenticated {
    std::optional<SecretString> refresh_token;
    std::optional<uint64_t> refresh_expires_at_unix_ms;
    std::optional<SecretString> recovery_key; // newly issued: shown once, before the roster is asked for
    bool operator==(const Authenticated&) const = default;
};
TERVANIX_RECORD(Authenticated,
    field("refresh_token", &Authenticated::refresh_token),
    field("refresh_expires_at_unix_ms", &Authenticated::refresh_expires_at_unix_ms),
    field("recovery_key", &Authenticated::recovery_key));

using PasswordResetCompleted = Unit<"PasswordResetCompleted">;

struct PilotRoster {
    std::vector<PilotSummary> pilots; // in the gateway's order
    uint16_t slot_limit = 0;
    std::optional<PilotId> last_played_pilot;
    bool operator==(const PilotRoster&) const = default;
};
TERVANIX_RECORD(PilotRoster,
    field("pilots", &PilotRoster::pilots),
    field("slot_limit", &PilotRoster::slot_limit),
    field("last_played_pilot", &PilotRoster::last_played_pilot));

using PilotCreated = Single<"PilotCreated", PilotSummary>;

struct PilotDeletionScheduled {
    PilotId pilot_id;
    uint64_t delete_at_unix_ms = 0;
    bool operator==(const PilotDeletionScheduled&) const = default;
};
TERVANIX_RECORD(PilotDeletionScheduled,
    field("pilot_id", &PilotDeletionScheduled::pilot_id),
    field("delete_at_unix_ms", &PilotDeletionScheduled::delete_at_unix_ms));

using PilotDeletionCancelled = Named<"PilotDeletionCancelled", PilotRef>;

// The selected pilot may now enter the world.
struct PilotSelected {
    PilotId pilot_id;
    SecretString access_ticket; // wiped on receipt: this client does not use it
    uint64_t access_expires_at_unix_ms = 0;
    SecretString reconnect_lease; // resumes this pilot's session after a lost connection
    uint64_t reconnect_expires_at_unix_ms = 0;
    bool operator==(const PilotSelected&) const = default;
};
TERVANIX_RECORD(PilotSelected,
    field("pilot_id", &PilotSelected::pilot_id),
    field("access_ticket", &PilotSelected::access_ticket),
    field("access_expires_at_unix_ms", &PilotSelected::access_expires_at_unix_ms),
    field("reconnect_lease", &PilotSelected::reconnect_lease),
    field("reconnect_expires_at_unix_ms", &PilotSelected::reconnect_expires_at_unix_ms));

using ReturnedToPilotSelect = Unit<"ReturnedToPilotSelect">;

using SignedOut = Unit<"SignedOut">;

using PasswordChanged = Unit<"PasswordChanged">;

struct RecoveryKeyCreated {
    SecretString recovery_key; // shown once
    bool operator==(const RecoveryKeyCreated&) const = default;
};
TERVANIX_RECORD(RecoveryKeyCreated, field("recovery_key", &RecoveryKeyCreated::recovery_key));

struct AccountDeletionScheduled {
    uint64_t delete_at_unix_ms = 0;
    bool operator==(const AccountDeletionScheduled&) const = default;
};
TERVANIX_RECORD(AccountDeletionScheduled, field("delete_at_unix_ms", &AccountDeletionScheduled::delete_at_unix_ms));

using AccountDeletionCancelled = Unit<"AccountDeletionCancelled">;

using Error = Single<"Error", AuthError>;

using AuthServerMessage = std::variant<AuthenticationRequired, Authenticated, PasswordResetCompleted, PilotRoster,
    PilotCreated, PilotDeletionScheduled, PilotDeletionCancelled, PilotSelected, ReturnedToPilotSelect, SignedOut,
    PasswordChanged, RecoveryKeyCreated, AccountDeletionScheduled, AccountDeletionCancelled, Error>;
TERVANIX_VARIANT(AuthServerMessage);

// "AuthServerMessage::PilotRoster([REDACTED])" for every variant.
void tervanix_wire_text(std::string& out, const AuthServerMessage& message);

} // namespace auth_server

using auth_server::AuthServerMessage;

// The only text form of a gateway message for logs and error reports.
void describe_auth_message(std::string& out, const AuthServerMessage& message);

// The pilot the roster preselects: the last played pilot when it is listed and
// not pending deletion, else the first pilot not pending deletion.
std::optional<PilotId> preselected_pilot(const auth_server::PilotRoster& roster);

// ---- AuthRequest: the client's requests ----

namespace auth_request {

// A sign-in or a new account: the name, the typed password, and whether to
// ask for a refresh token to keep as the remembered login.
struct Credentials {
    std::string username;
    SecretString password;
    bool remember = false;
    bool operator==(const Credentials&) const = default;
};
TERVANIX_RECORD(Credentials,
    field("username", &Credentials::username),
    field("password", &Credentials::password),
    field("remember", &Credentials::remember));

using CreateAccount = Named<"CreateAccount", Credentials>;
using SignIn = Named<"SignIn", Credentials>;

// Never sent by this client; kept so that the later indices stay aligned.
struct TokenSignIn {
    SecretString token;
    bool operator==(const TokenSignIn&) const = default;
};
TERVANIX_RECORD(TokenSignIn, field("token", &TokenSignIn::token));

struct Reconnect {
    SecretString reconnect_lease;
    bool operator==(const Reconnect&) const = default;
};
TERVANIX_RECORD(Reconnect, field("reconnect_lease", &Reconnect::reconnect_lease));

struct ResetPassword {
    std::string username;
    SecretString code; // the recovery key as the user typed it
    SecretString new_password;
    bool operator==(const ResetPassword&) const = default;
};
TERVANIX_RECORD(ResetPassword,
    field("username", &ResetPassword::username),
    field("code", &ResetPassword::code),
    field("new_password", &ResetPassword::new_password));

using ListPilots = Unit<"ListPilots">;

struct CreatePilot {
    std::string handle;
    bool operator==(const CreatePilot&) const = default;
};
TERVANIX_RECORD(CreatePilot, field("handle", &CreatePilot::handle));

using SelectPilot = Named<"SelectPilot", PilotRef>;

struct DeletePilot {
    PilotId pilot_id;
    SecretString password;
    bool operator==(const DeletePilot&) const = default;
};
TERVANIX_RECORD(DeletePilot,
    field("pilot_id", &DeletePilot::pilot_id),
    field("password", &DeletePilot::password));

using CancelPilotDeletion = Named<"CancelPilotDeletion", PilotRef>;

using ReturnToPilotSelect = Unit<"ReturnToPilotSelect">;

using SignOut = Unit<"SignOut">;

struct ChangePassword {
    SecretString current_password;
    SecretString new_password;
    bool operator==(const ChangePassword&) const = default;
};
TERVANIX_RECORD(ChangePassword,
    field("current_password", &ChangePassword::current_password),
    field("new_password", &ChangePassword::new_password));

// The account password, typed again to confirm a request.
struct PasswordCheck {
    SecretString password;
    bool operator==(const PasswordCheck&) const = default;
};
TERVANIX_RECORD(PasswordCheck, field("password", &PasswordCheck::password));

using ReplaceRecoveryKey = Named<"ReplaceRecoveryKey", PasswordCheck>;
using DeleteAccount = Named<"DeleteAccount", PasswordCheck>;

struct CancelAccountDeletion {
    std::string username;
    SecretString password;
    bool operator==(const CancelAccountDeletion&) const = default;
};
TERVANIX_RECORD(CancelAccountDeletion,
    field("username", &CancelAccountDeletion::username),
    field("password", &CancelAccountDeletion::password));

using AuthRequest = std::variant<CreateAccount, SignIn, TokenSignIn, Reconnect, ResetPassword, ListPilots,
    CreatePilot, SelectPilot, DeletePilot, CancelPilotDeletion, ReturnToPilotSelect, SignOut, ChangePassword,
    ReplaceRecoveryKey, DeleteAccount, CancelAccountDeletion>;
TERVANIX_VARIANT(AuthRequest);

// "AuthRequest::SignIn([REDACTED])" for every variant.
void tervanix_wire_text(std::string& out, const AuthRequest& request);

} // namespace auth_request

using auth_request::AuthRequest;

TERVANIX_WIRE_EXTERN(AuthErrorCode);
TERVANIX_WIRE_EXTERN(PilotSummary);
TERVANIX_WIRE_EXTERN(AuthServerMessage);
TERVANIX_WIRE_EXTERN(AuthRequest);

} // namespace tervanix::net
