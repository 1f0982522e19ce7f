// How each of the account gateway's messages moves the account flow.

#include "client/shell/account_flow.h"

#include <algorithm>
#include <array>

namespace tervanix::client {

namespace fx = shell_effect;
namespace as = net::auth_server;
namespace ar = net::auth_request;
using net::AuthErrorCode;

namespace {

using GatewayEffects = std::vector<ShellEffect>;

// What an error does to the screen, by its code and the current screen.
enum class ErrorMove : uint8_t {
    Stay,
    SelectPilotLeavingWorld, // SelectPilot, the lease wiped, LeavePlay
    BackInWorld,             // InWorld
    SelectPilot,
    ConnectionLostLeavingWorld, // return after resume cleared, ConnectionLost, the lease wiped, LeavePlay
    SignIn,
    KeepReconnecting, // cooldown cleared, ScheduleReconnect
    SignInForgettingLogin, // return after resume cleared, SignIn, ClearRememberedLogin
};

// The numeric values are the row indexes of error_moves, so a group added or moved here needs the
// same change in the table's rows.
enum class ErrorGroup : uint8_t {
    SessionEnded, // PilotNotFound, AccountPendingDeletion, AccountSuspended, AccountBanned, ServerError
    AlreadyActive,
    RememberedLoginGone,
    WindowExpired,
    Other,
};

// A code without a case of its own falls into Other, the row that leaves the forms, the world and
// the reconnect screen where they are.
ErrorGroup error_group(AuthErrorCode code)
{
    switch (code) {
    case AuthErrorCode::PilotNotFound:
    case AuthErrorCode::AccountPendingDeletion:
    case AuthErrorCode::AccountSuspended:
    case AuthErrorCode::AccountBanned:
    case AuthErrorCode::ServerError:
        return ErrorGroup::SessionEnded;
    case AuthErrorCode::AccountAlreadyActive:
        return ErrorGroup::AlreadyActive;
    case AuthErrorCode::RememberedLoginExpired:
    case AuthErrorCode::RememberedLoginRevoked:
        return ErrorGroup::RememberedLoginGone;
    case AuthErrorCode::ReconnectWindowExpired:
        return ErrorGroup::WindowExpired;
    default:
        return ErrorGroup::Other;
    }
}

// Columns: EnteringWorld, InWorld, ReturningToPilotSelect, SigningOut,
// Reconnecting, any other screen.
size_t error_column(AccountScreen screen)
{
    // The five session screens get a column each; the forms and the pilot directory share column
    // 5, since an error there mostly just needs its notice shown.
    switch (screen) {
    case AccountScreen::EnteringWorld: return 0;
    case AccountScreen::InWorld: return 1;
    case AccountScreen::ReturningToPilotSelect: return 2;
    case AccountScreen::SigningOut: return 3;
    case AccountScreen::Reconnecting: return 4;
    default: return 5;
    }
}

using M = ErrorMove;
// Read as error_moves[group][column]. ServerError while EnteringWorld is row 0, column 0, so the
// flow goes back to SelectPilot and leaves play; the same code on a form is row 0, column 5, so
// the form stays. AccountAlreadyActive while Reconnecting is row 1, column 4, so another attempt
// is scheduled instead of a return to sign-in.
constexpr std::array<std::array<ErrorMove, 6>, 5> error_moves = { {
    /* SessionEnded */ { M::SelectPilotLeavingWorld, M::Stay, M::BackInWorld, M::SelectPilot,
        M::ConnectionLostLeavingWorld, M::Stay },
    /* AlreadyActive */ { M::SignIn, M::SignIn, M::SignIn, M::SignIn, M::KeepReconnecting, M::SignIn },
    /* RememberedLoginGone */ { M::SignInForgettingLogin, M::SignInForgettingLogin, M::SignInForgettingLogin,
        M::SignInForgettingLogin, M::ConnectionLostLeavingWorld, M::SignInForgettingLogin },
    /* WindowExpired */ { M::ConnectionLostLeavingWorld, M::ConnectionLostLeavingWorld,
        M::ConnectionLostLeavingWorld, M::ConnectionLostLeavingWorld, M::KeepReconnecting,
        M::ConnectionLostLeavingWorld },
    /* Other */ { M::SelectPilotLeavingWorld, M::Stay, M::BackInWorld, M::SelectPilot, M::Stay, M::Stay },
} };

GatewayEffects apply_error(AccountFlow& flow, const net::AuthError& error)
{
    // These three are set before the move is looked up, so they hold for Stay as well: the request
    // is over, the notice shows why, and a wait named by the server turns on cooldown, which the
    // screens treat like busy.
    flow.busy = false;
    flow.cooldown = error.retry_after_ms.has_value();
    flow.notice = AccountNotice { net::auth_error_message(error), error.code, error.retry_after_ms };

    GatewayEffects effects;
    // The column comes from the screen on which the error arrived, so the lookup has to happen
    // before a case overwrites flow.screen.
    switch (error_moves[static_cast<size_t>(error_group(error.code))][error_column(flow.screen)]) {
    case M::Stay:
        break;
    case M::SelectPilotLeavingWorld:
        flow.screen = AccountScreen::SelectPilot;
        flow.reconnect_lease.reset();
        effects.emplace_back(fx::LeavePlay {});
        break;
    case M::BackInWorld:
        flow.screen = AccountScreen::InWorld;
        break;
    case M::SelectPilot:
        flow.screen = AccountScreen::SelectPilot;
        break;
    case M::ConnectionLostLeavingWorld:
        flow.return_after_resume = false;
        flow.screen = AccountScreen::ConnectionLost;
        // With the lease gone, a later AuthenticationRequired on Reconnecting ends at
        // ConnectionLost instead of sending another Reconnect.
        flow.reconnect_lease.reset();
        effects.emplace_back(fx::LeavePlay {});
        break;
    case M::SignIn:
        flow.screen = AccountScreen::SignIn;
        break;
    case M::KeepReconnecting:
        // The screen and the lease stay for the next attempt. The cooldown set above is dropped
        // even when the error carries a wait, because the next try comes from ScheduleReconnect.
        flow.cooldown = false;
        effects.emplace_back(fx::ScheduleReconnect {});
        break;
    case M::SignInForgettingLogin:
        flow.return_after_resume = false;
        flow.screen = AccountScreen::SignIn;
        effects.emplace_back(fx::ClearRememberedLogin {});
        break;
    }
    return effects;
}

// Takes the first pilot in server order without a deletion date. The result is empty when the
// roster is empty or each pilot is pending, and the flow then has no selection.
std::optional<net::PilotId> first_selectable(const std::vector<net::PilotSummary>& roster)
{
    for (const net::PilotSummary& pilot : roster) {
        if (!pilot.deletion_scheduled_for_unix_ms)
            return pilot.id;
    }
    return std::nullopt;
}


// std::visit picks the overload by message type, so a message without one fails to compile. The
// overloads change the flow through the reference and return the effects in the order in which
// they are to be carried out.
struct MessageStepper {
    AccountFlow& flow;

    GatewayEffects operator()(as::AuthenticationRequired)
    {
        flow.busy = false;
        // Outside a reconnect this message means that the user has to sign in. During one the
        // lease decides: without it the session cannot be resumed, with it the lease is sent and
        // the flow stays busy.
        if (flow.screen != AccountScreen::Reconnecting) {
            flow.screen = AccountScreen::SignIn;
            return {};
        }
        if (!flow.reconnect_lease) {
            flow.screen = AccountScreen::ConnectionLost;
            return {};
        }
        flow.busy = true;
        // The lease is copied, not moved out, so the flow still holds it if this attempt fails
        // too.
        return shell_effects(fx::SendAccountRequest { ar::Reconnect { *flow.reconnect_lease } });
    }

    GatewayEffects operator()(as::Authenticated message)
    {
        flow.busy = true;
        GatewayEffects effects;
        // With remember set but no token in the message, the stored login is left as it is. With
        // remember off the token is dropped and a login stored earlier is cleared.
        if (flow.remember && message.refresh_token)
            effects.emplace_back(fx::SaveRememberedLogin { std::move(*message.refresh_token) });
        else if (!flow.remember) {
            message.refresh_token.reset();
            effects.emplace_back(fx::ClearRememberedLogin {});
        }
        // A first recovery key has to be confirmed before the pilots are listed, so no ListPilots
        // goes out here and busy is cleared to let the key screen be used.
        if (message.recovery_key) {
            flow.recovery_key = std::move(*message.recovery_key);
            flow.first_key = true;
            flow.screen = AccountScreen::SaveRecoveryKey;
            flow.busy = false;
        } else {
            effects.emplace_back(fx::SendAccountRequest { ar::ListPilots {} });
        }
        return effects;
    }

    GatewayEffects operator()(as::PasswordResetCompleted)
    {
        flow.screen = AccountScreen::SignIn;
        flow.busy = false;
        show_account_notice(flow, "Password changed. Sign in and create a new recovery key in Account Security.");
        return shell_effects(fx::ClearRememberedLogin {});
    }

    GatewayEffects operator()(as::PilotRoster message)
    {
        // Reads the whole message, so it must come before the pilots are moved out of it.
        flow.selected_pilot = net::preselected_pilot(message);
        flow.roster = std::move(message.pilots);
        flow.slot_limit = message.slot_limit;
        // While a recovery key is still held, the roster is stored but the screen stays, so the
        // key does not vanish from view.
        if (!flow.recovery_key)
            flow.screen = AccountScreen::SelectPilot;
        flow.busy = false;
        return {};
    }

    GatewayEffects operator()(as::PilotCreated message)
    {
        // The id is read before the value is moved into the roster. The new pilot shows at once,
        // and busy stays set until the ListPilots reply replaces the roster.
        flow.selected_pilot = message.value.id;
        flow.roster.push_back(std::move(message.value));
        flow.screen = AccountScreen::SelectPilot;
        flow.busy = true;
        return shell_effects(fx::SendAccountRequest { ar::ListPilots {} });
    }

    GatewayEffects operator()(as::PilotDeletionScheduled message)
    {
        // The date is entered before the selection is redone, or first_selectable could return the
        // pilot just scheduled. With A selected and scheduled and B free, the selection moves to
        // B.
        for (net::PilotSummary& pilot : flow.roster) {
            if (pilot.id == message.pilot_id)
                pilot.deletion_scheduled_for_unix_ms = message.delete_at_unix_ms;
        }
        if (flow.selected_pilot == message.pilot_id)
            flow.selected_pilot = first_selectable(flow.roster);
        flow.delete_pilot_target.reset();
        flow.screen = AccountScreen::SelectPilot;
        flow.busy = false;
        return {};
    }

    GatewayEffects operator()(as::PilotDeletionCancelled message)
    {
        for (net::PilotSummary& pilot : flow.roster) {
            if (pilot.id == message.pilot_id)
                pilot.deletion_scheduled_for_unix_ms.reset();
        }
        flow.screen = AccountScreen::SelectPilot;
        flow.busy = false;
        return {};
    }

    GatewayEffects operator()(as::PilotSelected message)
    {
        message.access_ticket.clear();
        flow.selected_pilot = message.pilot_id;
        flow.reconnect_lease = std::move(message.reconnect_lease); // the old one wipes itself
        flow.screen = AccountScreen::EnteringWorld;
        flow.busy = true;
        return shell_effects(fx::EnterWorld {});
    }

    GatewayEffects operator()(as::ReturnedToPilotSelect)
    {
        flow.return_after_resume = false;
        flow.screen = AccountScreen::SelectPilot;
        flow.busy = true;
        flow.reconnect_lease.reset();
        // Play is left before the roster is asked for, and busy stays set until that roster
        // arrives.
        return shell_effects(fx::LeavePlay {}, fx::SendAccountRequest { ar::ListPilots {} });
    }

    GatewayEffects operator()(as::SignedOut)
    {
        flow.return_after_resume = false;
        flow.screen = AccountScreen::SignIn;
        flow.busy = false;
        flow.roster.clear();
        flow.selected_pilot.reset();
        flow.reconnect_lease.reset();
        return shell_effects(fx::LeavePlay {}, fx::ClearRememberedLogin {});
    }

    GatewayEffects operator()(as::PasswordChanged)
    {
        flow.screen = AccountScreen::AccountSecurity;
        flow.busy = false;
        show_account_notice(flow, "Password changed.");
        return {};
    }

    GatewayEffects operator()(as::RecoveryKeyCreated message)
    {
        flow.recovery_key = std::move(message.recovery_key);
        flow.first_key = false;
        // A new key needs its own warning before a sign-out may discard it, so an ask made for an
        // earlier key does not count.
        flow.discard_key_asked = false;
        flow.screen = AccountScreen::SaveRecoveryKey;
        flow.busy = false;
        return {};
    }

    GatewayEffects operator()(as::AccountDeletionScheduled)
    {
        flow.screen = AccountScreen::SignIn;
        flow.busy = false;
        flow.roster.clear();
        flow.reconnect_lease.reset();
        return shell_effects(fx::LeavePlay {}, fx::ClearRememberedLogin {});
    }

    GatewayEffects operator()(as::AccountDeletionCancelled)
    {
        flow.screen = AccountScreen::SignIn;
        flow.busy = false;
        show_account_notice(flow, "Account deletion cancelled. You may sign in.");
        return {};
    }

    GatewayEffects operator()(as::Error message) { return apply_error(flow, message.value); }
};

} // namespace

std::vector<ShellEffect> apply_auth_message(AccountFlow& flow, net::AuthServerMessage message)
{
    // A reply other than an error ends a cooldown. For an error the flag is left to apply_error,
    // which sets it from the retry time.
    if (!std::holds_alternative<as::Error>(message))
        flow.cooldown = false;
    return std::visit(MessageStepper { flow }, std::move(message));
}

} // namespace tervanix::client
