#pragma once
// What the GM duty console sends on its own connection to the GM server: one
// GmClientMessage per frame; and what the server sends back: one
// GmServerMessage per frame (bootstrap answers, heartbeats, the observer's
// zone and camera, the observed zone's own messages and snapshots, NPC
// possession, support action results and the end of duty). The two bootstraps carry secrets (the pairing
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
#include "net/server_datagrams.h"
#include "net/server_messages.h"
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

// ---- what the GM server sends ----

struct GmPresenceSessionId {
    uint64_t value = 0;
    auto operator<=>(const GmPresenceSessionId&) const = default;
};
TERVANIX_NEWTYPE(GmPresenceSessionId, value);

TERVANIX_ENUM(GmCapability, uint8_t, AccountInspect, AccountWarn, AccountKick, AccountSuspend, AccountReactivate,
    AccountBan, ModerationReview, ModerationMute, ModerationRedact, ModerationAnnounce, EconomyGrantCredits,
    EconomyGrantShip, ProgressionGrant, ProgressionReset, QuestInspect, QuestRestore, QuestReissue, QuestAbandon,
    QuestForceComplete, RealmObserve, WorldObserve, WorldTravel, WorldRescue, WorldTeleport, WorldWarrantIssue,
    WorldWarrantRevoke, WorldRepair, WorldRespawn, NpcInspect, NpcCreateTemporary, NpcRemoveTemporary, AuditRead,
    NpcPossess);

// Why a bootstrap was refused or a duty revoked.
TERVANIX_ENUM(GmRefusalCode, uint8_t, ProtocolVersion, Malformed, InvalidPairing, PairingExpired, PairingUsed,
    InvalidDutyToken, DutyExpired, DutyRevoked, CapabilityDenied, Unavailable, RateLimited);

TERVANIX_ENUM(GmActionOutcome, uint8_t, Applied, AlreadyApplied, Refused, Conflict, Unavailable);

TERVANIX_ENUM(GmPossessionEndReason, uint8_t, Released, ObserverChanged, DutyEnded, LeaseExpired, TargetUnavailable,
    CapabilityRevoked);

// The operator's duty presence as the server grants it.
struct GmPresenceProjection {
    GmPresenceSessionId session_id;
    uint64_t operator_id = 0;
    std::vector<GmCapability> capabilities;
    uint64_t expires_at_ms = 0;
    bool operator==(const GmPresenceProjection&) const = default;
};
TERVANIX_RECORD(GmPresenceProjection,
    field("session_id", &GmPresenceProjection::session_id),
    field("operator_id", &GmPresenceProjection::operator_id),
    field("capabilities", &GmPresenceProjection::capabilities),
    field("expires_at_ms", &GmPresenceProjection::expires_at_ms));

namespace gm_server {

struct Accepted {
    GmPresenceProjection presence;
    // A new duty token; absent: the console keeps the one it bootstrapped
    // with. Its text form is always redacted.
    std::optional<SecretString> duty_token;
    bool operator==(const Accepted&) const = default;
};
TERVANIX_RECORD(Accepted, field("presence", &Accepted::presence), field("duty_token", &Accepted::duty_token));

struct Refused {
    GmRefusalCode code = GmRefusalCode::ProtocolVersion;
    std::string message;
    bool operator==(const Refused&) const = default;
};
TERVANIX_RECORD(Refused, field("code", &Refused::code), field("message", &Refused::message));

struct Heartbeat {
    uint64_t sequence = 0;
    uint64_t server_time_ms = 0;
    bool operator==(const Heartbeat&) const = default;
};
TERVANIX_RECORD(Heartbeat, field("sequence", &Heartbeat::sequence), field("server_time_ms", &Heartbeat::server_time_ms));

struct ObserverAttached {
    ZoneId zone;
    GmCameraPosition camera;
    bool operator==(const ObserverAttached&) const = default;
};
TERVANIX_RECORD(ObserverAttached, field("zone", &ObserverAttached::zone), field("camera", &ObserverAttached::camera));

struct CameraMoved {
    uint64_t sequence = 0;
    GmCameraPosition camera;
    bool operator==(const CameraMoved&) const = default;
};
TERVANIX_RECORD(CameraMoved, field("sequence", &CameraMoved::sequence), field("camera", &CameraMoved::camera));

using ObserverDetached = Unit<"ObserverDetached">;

// One reliable message of the observed zone, as a player's client gets it.
struct ZoneReliable {
    ZoneId zone;
    ServerReliable message;
    bool operator==(const ZoneReliable&) const = default;
};
TERVANIX_RECORD(ZoneReliable, field("zone", &ZoneReliable::zone), field("message", &ZoneReliable::message));

struct ZoneSnapshot {
    Snapshot snapshot;
    bool operator==(const ZoneSnapshot&) const = default;
};
TERVANIX_RECORD(ZoneSnapshot, field("snapshot", &ZoneSnapshot::snapshot));

struct Revoked {
    GmRefusalCode code = GmRefusalCode::ProtocolVersion;
    bool operator==(const Revoked&) const = default;
};
TERVANIX_RECORD(Revoked, field("code", &Revoked::code));

using LoggedOut = Unit<"LoggedOut">;

struct NpcPossessionStarted {
    NpcId npc;
    uint64_t expires_at_ms = 0;
    bool operator==(const NpcPossessionStarted&) const = default;
};
TERVANIX_RECORD(NpcPossessionStarted,
    field("npc", &NpcPossessionStarted::npc),
    field("expires_at_ms", &NpcPossessionStarted::expires_at_ms));

struct NpcPossessionEnded {
    NpcId npc;
    GmPossessionEndReason reason = GmPossessionEndReason::Released;
    bool operator==(const NpcPossessionEnded&) const = default;
};
TERVANIX_RECORD(NpcPossessionEnded, field("npc", &NpcPossessionEnded::npc), field("reason", &NpcPossessionEnded::reason));

struct PilotActionResult {
    std::string request_id; // the id the console gave the action
    PilotId pilot;
    GmSupportAction action = GmSupportAction::Rescue;
    GmActionOutcome outcome = GmActionOutcome::Applied;
    bool operator==(const PilotActionResult&) const = default;
};
TERVANIX_RECORD(PilotActionResult,
    field("request_id", &PilotActionResult::request_id),
    field("pilot", &PilotActionResult::pilot),
    field("action", &PilotActionResult::action),
    field("outcome", &PilotActionResult::outcome));

using GmServerMessage = std::variant<Accepted, Refused, Heartbeat, ObserverAttached, CameraMoved, ObserverDetached,
    ZoneReliable, ZoneSnapshot, Revoked, LoggedOut, NpcPossessionStarted, NpcPossessionEnded, PilotActionResult>;
TERVANIX_VARIANT(GmServerMessage);

} // namespace gm_server

using gm_server::GmServerMessage;

TERVANIX_WIRE_EXTERN(GmServerMessage);
TERVANIX_WIRE_EXTERN(GmPresenceProjection);

// One frame from the GM server; bytes left over are refused. The frame may
// hold a duty token, so it is wiped once read, whether or not it decoded.
std::expected<GmServerMessage, CodecError> decode_gm_message(std::span<uint8_t> frame);
// The GM server's side of the loopback tests: one frame's payload, wiped when dropped.
SecretBytes encode_gm_server_message(const GmServerMessage& message);

// The duty token an Accepted hands out, taken out of it. A token outside
// 1..256 bytes is no token the console can use: it is taken as none and
// logged by its length alone.
std::optional<SecretString> take_accepted_duty_token(gm_server::Accepted& accepted);
// The message as it may be passed on after the bootstrap: an Accepted loses
// its duty token; every other message is unchanged.
GmServerMessage without_duty_token(GmServerMessage message);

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
