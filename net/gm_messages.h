#pragma once
// What the GM duty console sends on its own connection to the GM server: one
// GmClientMessage per frame. The two bootstraps carry secrets (the pairing
// code, the duty token), so the whole message type prints only as its variant
// name and "([REDACTED])", and is encoded into a buffer wiped when dropped.
//
// Also here: the records the GM server's messages share with it (the camera
// point, the support action), the console's sequence counters, and how the
// console fills its requests.

#include "common/error.h"
#include "common/secret.h"
#include "net/codec.h"
#include "net/ids.h"
#include "net/wire_shapes.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tervanix::net {

// The GM protocol version both bootstraps carry.
inline constexpr uint32_t GM_PROTOCOL_VERSION = 3;
// A duty token holds 1 to this many bytes.
inline constexpr size_t GM_DUTY_TOKEN_MAX_BYTES = 256;

// A point of a zone's map in centimetres.
struct GmCameraPosition {
    int64_t x_cm = 0;
    int64_t y_cm = 0;
    bool operator==(const GmCameraPosition&) const = default;
};
TERVANIX_RECORD(GmCameraPosition, field("x_cm", &GmCameraPosition::x_cm), field("y_cm", &GmCameraPosition::y_cm));

TERVANIX_ENUM(GmSupportAction, uint8_t, Rescue, Repair);

// One control sample for a possessed NPC.
struct GmNpcControl {
    uint16_t throttle = 0; // 1000 or 0
    int16_t turn = 0;      // 1000, 0 or -1000
    uint8_t boost = 0;
    int64_t x_cm = 0; // the point of the console's current view
    int64_t y_cm = 0;
    uint8_t trigger = 0;
    bool operator==(const GmNpcControl&) const = default;
};
TERVANIX_RECORD(GmNpcControl,
    field("throttle", &GmNpcControl::throttle),
    field("turn", &GmNpcControl::turn),
    field("boost", &GmNpcControl::boost),
    field("x_cm", &GmNpcControl::x_cm),
    field("y_cm", &GmNpcControl::y_cm),
    field("trigger", &GmNpcControl::trigger));

namespace gm_client {

// Opens a duty session with a pairing code in its canonical form (23 bytes).
struct PairingBootstrap {
    uint32_t protocol_version = GM_PROTOCOL_VERSION;
    SecretString pairing_code;
    bool operator==(const PairingBootstrap&) const = default;
};
TERVANIX_RECORD(PairingBootstrap,
    field("protocol_version", &PairingBootstrap::protocol_version),
    field("pairing_code", &PairingBootstrap::pairing_code));

// Resumes duty with the duty token the server handed out.
struct TokenBootstrap {
    uint32_t protocol_version = GM_PROTOCOL_VERSION;
    SecretString duty_token;
    bool operator==(const TokenBootstrap&) const = default;
};
TERVANIX_RECORD(TokenBootstrap,
    field("protocol_version", &TokenBootstrap::protocol_version),
    field("duty_token", &TokenBootstrap::duty_token));

struct Heartbeat {
    uint64_t sequence = 0;
    bool operator==(const Heartbeat&) const = default;
};
TERVANIX_RECORD(Heartbeat, field("sequence", &Heartbeat::sequence));

struct AttachObserver {
    ZoneId zone;
    GmCameraPosition camera;
    bool operator==(const AttachObserver&) const = default;
};
TERVANIX_RECORD(AttachObserver, field("zone", &AttachObserver::zone), field("camera", &AttachObserver::camera));

struct MoveCamera {
    uint64_t sequence = 0;
    GmCameraPosition camera;
    bool operator==(const MoveCamera&) const = default;
};
TERVANIX_RECORD(MoveCamera, field("sequence", &MoveCamera::sequence), field("camera", &MoveCamera::camera));

using DetachObserver = Unit<"DetachObserver">;

using EndDuty = Unit<"EndDuty">;

struct PossessNpc {
    NpcId npc;
    bool operator==(const PossessNpc&) const = default;
};
TERVANIX_RECORD(PossessNpc, field("npc", &PossessNpc::npc));

struct NpcControl {
    uint64_t sequence = 0;
    GmNpcControl control;
    bool operator==(const NpcControl&) const = default;
};
TERVANIX_RECORD(NpcControl, field("sequence", &NpcControl::sequence), field("control", &NpcControl::control));

using ReleaseNpc = Unit<"ReleaseNpc">;

// A support action on a pilot; the server's result names the same request id,
// pilot and action.
struct PilotAction {
    std::string request_id;
    PilotId pilot;
    GmSupportAction action = GmSupportAction::Rescue;
    std::string reason; // the operator's text
    bool operator==(const PilotAction&) const = default;
};
TERVANIX_RECORD(PilotAction,
    field("request_id", &PilotAction::request_id),
    field("pilot", &PilotAction::pilot),
    field("action", &PilotAction::action),
    field("reason", &PilotAction::reason));

using GmClientMessage = std::variant<PairingBootstrap, TokenBootstrap, Heartbeat, AttachObserver, MoveCamera,
    DetachObserver, EndDuty, PossessNpc, NpcControl, ReleaseNpc, PilotAction>;
TERVANIX_VARIANT(GmClientMessage);

// "GmClientMessage::Heartbeat([REDACTED])" for every variant.
void tervanix_wire_text(std::string& out, const GmClientMessage& message);

} // namespace gm_client

using gm_client::GmClientMessage;

TERVANIX_WIRE_EXTERN(GmClientMessage);
TERVANIX_WIRE_EXTERN(GmCameraPosition);

// One frame's payload: the message in a buffer of exactly its size, wiped when dropped.
SecretBytes encode_protocol_message(const GmClientMessage& message);
// The GM server's side of the loopback tests: decodes a frame and wipes it.
std::expected<GmClientMessage, CodecError> decode_gm_client_message(std::span<uint8_t> frame);

// ---- how the console fills its messages ----

// One of the console's counters (heartbeats, camera moves, control samples,
// support actions): raised before each use, so the first value is 1; after the
// largest value comes 1 again, never 0.
struct GmSequence {
    uint64_t last = 0;
    uint64_t next();
};

// The bootstrap with a pairing code already in its canonical form.
GmClientMessage gm_pairing_bootstrap(SecretString canonical_code);
// The bootstrap with a stored duty token; one of 0 or more than 256 bytes is
// refused with "malformed GM duty token" and nothing is to be sent.
Result<GmClientMessage> gm_token_bootstrap(SecretString duty_token);

// The observer zones the console offers, in its order.
struct GmZoneChoice {
    std::string_view name;
    ZoneId zone;
};
inline constexpr std::array<GmZoneChoice, 3> GM_ZONE_CHOICES = { {
    { "Alpha", ZoneId { 1 } },
    { "Beta", ZoneId { 2 } },
    { "Gamma", ZoneId { 3 } },
} };

// The keys of a control sample as they are held this frame.
struct GmControlKeys {
    bool forward = false; // W
    bool back = false;    // S
    bool left = false;    // A
    bool right = false;   // D
    bool boost = false;   // Shift
    bool trigger = false; // Space
};

// The control sample for the held keys and the view's point; while a widget of
// the console holds the keyboard focus, no key counts.
GmNpcControl gm_npc_control(const GmControlKeys& keys, bool widget_has_keyboard_focus, GmCameraPosition view);

// "gm-ui-{session}-{pilot}-{rescue|repair}-{action number}"; the session id is
// 0 while no duty presence is held.
std::string gm_pilot_action_request_id(uint64_t session_id, PilotId pilot, GmSupportAction action,
    uint64_t action_number);

} // namespace tervanix::net
