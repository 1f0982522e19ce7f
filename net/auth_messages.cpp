/*
 * Turns the gateway's refusals into text for the player, prints auth messages in redacted form,
 * and picks the pilot a roster starts on. The functions keep no state between calls. The printing
 * functions all hand their message to append_redacted, so the redaction is done in one place.
 */
#include "net/auth_messages.h"

#include "net/secret_wire.h"
#include "net/wire_rules.h"

#include <array>

namespace tervanix::net {

std::string_view auth_error_code_text(AuthErrorCode code)
{
    // The code's number is the index, so the texts must stay in the enum's order: InvalidPassword
    // is 4 and gets the fifth entry. An entry too many fails to compile, but one too few leaves an
    // empty text at the end.
    static constexpr std::array<std::string_view, describe<AuthErrorCode>().variant_count> texts = {
        "The request was not accepted.",
        "New account registration is currently closed.",
        "Use 3-32 letters, numbers, underscores, or hyphens, starting with a letter or number.",
        "That username cannot be used.",
        "Password must be 8 to 128 characters.",
        "Username or password is incorrect.",
        "That verification code is not valid.",
        "That verification code has expired.",
        "That username and recovery key combination is not valid.",
        "That recovery key is no longer valid.",
        "That Pilot handle is not valid.",
        "That Pilot handle is unavailable.",
        "This Account has no open Pilot slots.",
        "That Pilot no longer exists.",
        "That Pilot is pending deletion.",
        "This Account is already active.",
        "This Account is pending deletion.",
        "This Account is suspended.",
        "This Account is banned.",
        "The remembered login has expired.",
        "The remembered login was revoked.",
        "The reconnect window has expired.",
        "Too many attempts. Try again shortly.",
        "The server could not complete the request.",
        "Use 3-32 letters, numbers, underscores, or hyphens, starting with a letter or number.",
        "That username cannot be used.",
    };
    auto const index = static_cast<size_t>(code);
    // A number past the table, such as 200, falls back to the general refusal.
    return index < texts.size() ? texts[index] : texts[0];
}

std::string auth_error_message(const AuthError& error)
{
    std::string message(auth_error_code_text(error.code));
    if (error.retry_after_ms) {
        uint64_t const whole = *error.retry_after_ms / 1000;
        // A started second counts in full: 1500 ms gives 1 + 1 = 2, 2000 ms gives 2. Dividing
        // first avoids the overflow that adding 999 could cause near the top of the range.
        uint64_t const seconds = whole + (*error.retry_after_ms % 1000 != 0 ? 1 : 0);
        message += " Retry in " + std::to_string(seconds) + " seconds.";
    }
    return message;
}

namespace auth_server {

void tervanix_wire_text(std::string& out, const AuthServerMessage& message)
{
    append_redacted(out, message);
}

} // namespace auth_server

namespace auth_request {

void tervanix_wire_text(std::string& out, const AuthRequest& request)
{
    append_redacted(out, request);
}

} // namespace auth_request

void describe_auth_message(std::string& out, const AuthServerMessage& message)
{
    append_redacted(out, message);
}

std::optional<PilotId> preselected_pilot(const auth_server::PilotRoster& roster)
{
    auto selectable = [](const PilotSummary& pilot) { return !pilot.deletion_scheduled_for_unix_ms.has_value(); };
    // If A was last played but is pending deletion, and B and C follow it, this loop finds nothing
    // and the next one gives B. An empty roster gives nullopt.
    if (roster.last_played_pilot) {
        for (const PilotSummary& pilot : roster.pilots) {
            if (pilot.id == *roster.last_played_pilot && selectable(pilot))
                return pilot.id;
        }
    }
    for (const PilotSummary& pilot : roster.pilots) {
        if (selectable(pilot))
            return pilot.id;
    }
    return std::nullopt;
}

// These lines match the header's TERVANIX_WIRE_EXTERN lines one for one; keep both lists in step
// when a type is added.
TERVANIX_WIRE_INSTANTIATE(AuthErrorCode);
TERVANIX_WIRE_INSTANTIATE(PilotSummary);
TERVANIX_WIRE_INSTANTIATE(AuthServerMessage);
TERVANIX_WIRE_INSTANTIATE(AuthRequest);

} // namespace tervanix::net
