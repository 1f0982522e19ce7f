/*
 * Moves GM console messages to and from frame bytes and fills in the requests the console sends.
 * Encoding and decoding in both directions go through the wiping helpers, because bootstraps and
 * Accepted can hold secrets. A duty token comes out of an Accepted through
 * take_accepted_duty_token and can later go back through gm_token_bootstrap, which applies the
 * same length bounds.
 */
#include "net/gm_messages.h"

#include "common/logging.h"
#include "net/secret_wire.h"
#include "net/wire_rules.h"

namespace tervanix::net {

namespace gm_client {

void tervanix_wire_text(std::string& out, const GmClientMessage& message)
{
    append_redacted(out, message);
}

} // namespace gm_client

SecretBytes encode_protocol_message(const GmClientMessage& message)
{
    return encode_wiped_message(message);
}

std::expected<GmClientMessage, CodecError> decode_gm_client_message(std::span<uint8_t> frame)
{
    return decode_wiping<GmClientMessage>(frame);
}

std::expected<GmServerMessage, CodecError> decode_gm_message(std::span<uint8_t> frame)
{
    return decode_wiping<GmServerMessage>(frame);
}

SecretBytes encode_gm_server_message(const GmServerMessage& message)
{
    return encode_wiped_message(message);
}

std::optional<SecretString> take_accepted_duty_token(gm_server::Accepted& accepted)
{
    // The exchange empties the field even when the token is rejected below; moving from the
    // optional would leave it engaged.
    std::optional<SecretString> token = std::exchange(accepted.duty_token, std::nullopt);
    if (token && (token->empty() || token->size() > GM_DUTY_TOKEN_MAX_BYTES)) {
        TLOG_WARN("gm", "ignoring a GM duty token of {} bytes (a token holds 1 to {})", token->size(),
            GM_DUTY_TOKEN_MAX_BYTES);
        return std::nullopt;
    }
    return token;
}

GmServerMessage without_duty_token(GmServerMessage message)
{
    // This edits the by-value parameter, so a caller that passed a copy still holds the token in
    // its own message.
    if (auto* accepted = std::get_if<gm_server::Accepted>(&message))
        accepted->duty_token.reset();
    return message;
}

uint64_t GmSequence::next()
{
    last = last == ~uint64_t(0) ? 1 : last + 1;
    return last;
}

GmClientMessage gm_pairing_bootstrap(SecretString canonical_code)
{
    return gm_client::PairingBootstrap { GM_PROTOCOL_VERSION, std::move(canonical_code) };
}

Result<GmClientMessage> gm_token_bootstrap(SecretString duty_token)
{
    if (duty_token.empty() || duty_token.size() > GM_DUTY_TOKEN_MAX_BYTES)
        return make_error("malformed GM duty token");
    return gm_client::TokenBootstrap { GM_PROTOCOL_VERSION, std::move(duty_token) };
}

GmNpcControl gm_npc_control(const GmControlKeys& keys, bool widget_has_keyboard_focus, GmCameraPosition view)
{
    GmNpcControl control;
    control.x_cm = view.x_cm;
    control.y_cm = view.y_cm;
    // The view point is already set, so a focused widget still yields a sample with the current
    // position and neutral controls.
    if (widget_has_keyboard_focus)
        return control;
    // Back only cancels forward: with both held, or back alone, throttle is 0.
    control.throttle = keys.forward && !keys.back ? 1000 : 0;
    // Right alone gives 1000, left alone -1000, and both together cancel to 0.
    control.turn = static_cast<int16_t>((int(keys.right) - int(keys.left)) * 1000);
    control.boost = keys.boost ? 1 : 0;
    control.trigger = keys.trigger ? 1 : 0;
    return control;
}

std::string gm_pilot_action_request_id(uint64_t session_id, PilotId pilot, GmSupportAction action,
    uint64_t action_number)
{
    // Every action other than Repair gets the word "rescue", so a new enum value needs its own
    // case here.
    std::string_view const word = action == GmSupportAction::Repair ? "repair" : "rescue";
    // Session 7, pilot 12, Repair and action number 3 give "gm-ui-7-12-repair-3".
    return "gm-ui-" + std::to_string(session_id) + "-" + std::to_string(pilot.value) + "-" + std::string(word) + "-"
        + std::to_string(action_number);
}

TERVANIX_WIRE_INSTANTIATE(GmClientMessage);
TERVANIX_WIRE_INSTANTIATE(GmCameraPosition);
TERVANIX_WIRE_INSTANTIATE(GmServerMessage);
TERVANIX_WIRE_INSTANTIATE(GmPresenceProjection);

} // namespace tervanix::net
