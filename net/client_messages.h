#pragma once
// Everything the client says to the game server: ClientReliable, one message a
// frame on the reliable stream, and ClientDatagram, one value a QUIC datagram.
//
// ClientReliable can carry secrets (the hello's login token, the account
// gateway's requests), so it is handled as AuthRequest is: it prints only as
// "ClientReliable::Variant([REDACTED])", it is encoded into a buffer of
// exactly its size that is wiped when dropped, and a frame read from a peer is
// wiped once decoded.
//
// The player-station and ground inventory requests are held on the heap.

#include "common/content_hash.h"
#include "common/secret.h"
#include "net/auth_messages.h"
#include "net/bounded.h"
#include "net/character_action.h"
#include "net/character_client_messages.h"
#include "net/codec.h"
#include "net/ground_inventory.h"
#include "net/ids.h"
#include "net/party_messages.h"
#include "net/quest_messages.h"
#include "net/space_records.h"
#include "net/station_requests.h"
#include "net/wire_shapes.h"
#include "net/world_visit.h"
#include "net/zone_records.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tervanix::net {

// The protocol number of the hello, fixed at build time.
inline constexpr uint32_t CLIENT_PROTOCOL_VERSION = 39;
// The largest Opus payload of one voice datagram.
inline constexpr size_t VOICE_PAYLOAD_MAX_BYTES = 400;

// What the flight view asks of the drones.
namespace drone_order {
using Deploy = Unit<"Deploy">;
using Engage = Single<"Engage", NetId>; // the locked target
using Recall = Unit<"Recall">;
} // namespace drone_order

using DroneOrder = std::variant<drone_order::Deploy, drone_order::Engage, drone_order::Recall>;
TERVANIX_VARIANT(DroneOrder);

// The own ship's input for one fixed step of 1/30 s.
struct FlightInput {
    float throttle = 0; // forward drive demand; the flight model clamps it to 0..1 (NaN counts as 0)
    float turn = 0;     // -1..1 likewise; positive increases the heading
    bool boost = false;
    double aim_x = 0; // world point aimed at
    double aim_y = 0;
    bool fire = false;
    uint8_t launch_seq = 0; // wrapping: each increment asks for one missile launch at the locked target
    std::optional<NetId> target; // the locked target
    bool mine = false;
    uint64_t view_tick = 0; // whole part of the interpolation tick the pilot was viewing; 0 when not given
    uint8_t view_frac = 0;  // its fraction in 1/255 steps (view_fraction_byte); 0 when not given
    bool operator==(const FlightInput&) const = default;
};
TERVANIX_RECORD(FlightInput,
    field("throttle", &FlightInput::throttle),
    field("turn", &FlightInput::turn),
    field("boost", &FlightInput::boost),
    field("aim_x", &FlightInput::aim_x),
    field("aim_y", &FlightInput::aim_y),
    field("fire", &FlightInput::fire),
    field("launch_seq", &FlightInput::launch_seq),
    field("target", &FlightInput::target),
    field("mine", &FlightInput::mine),
    field("view_tick", &FlightInput::view_tick),
    field("view_frac", &FlightInput::view_frac));

// round(fraction x 255) within 0..255; a fraction that is not a number gives 0.
uint8_t view_fraction_byte(double fraction);

// A view tick as the inputs carry it: the whole part and the fraction in 255ths.
struct ViewTickParts {
    uint64_t tick = 0;
    uint8_t frac = 0;
    bool operator==(const ViewTickParts&) const = default;
};
// Below 0 (and not a number) counts as 0; the whole part saturates at the
// largest u64.
ViewTickParts split_view_tick(double view_tick);

// ---- ClientReliable ----

namespace client_reliable {

// The families whose modules have not joined the build.

using WelcomeAck = Unit<"WelcomeAck">;

// The first message of every connection. Made only by hello_for_graphical_client
// and hello_for_bot.
struct Hello {
    std::string name;                  // empty but for the headless bots
    std::optional<SecretString> token; // the remembered login's refresh token
    uint32_t protocol_version = CLIENT_PROTOCOL_VERSION;
    bool operator==(const Hello&) const = default;
};
TERVANIX_RECORD(Hello,
    field("name", &Hello::name),
    field("token", &Hello::token),
    field("protocol_version", &Hello::protocol_version));

using Goodbye = Unit<"Goodbye">;
using Dock = Unit<"Dock">;
using U16Request = Single<"U16Request", uint16_t>; // never built by this client; keeps the later indices
using Warp = Single<"Warp", PoiTarget>;
using CancelWarp = Unit<"CancelWarp">;
using Jump = Unit<"Jump">;

struct Undock {
    ShipId ship; // the ship to board and undock with
    bool operator==(const Undock&) const = default;
};
TERVANIX_RECORD(Undock, field("ship", &Undock::ship));

// Cargo from the hold into the station warehouse.
struct Unload {
    std::optional<std::string> kind; // absent: everything
    bool operator==(const Unload&) const = default;
};
TERVANIX_RECORD(Unload, field("kind", &Unload::kind));

// Units of one kind from the warehouse into the hold.
struct Load {
    std::string kind;
    double units = 0;
    bool operator==(const Load&) const = default;
};
TERVANIX_RECORD(Load, field("kind", &Load::kind), field("units", &Load::units));

struct Sell {
    std::optional<std::string> kind; // absent: all cargo
    bool operator==(const Sell&) const = default;
};
TERVANIX_RECORD(Sell, field("kind", &Sell::kind));

struct Buy {
    std::string kind;
    double units = 0;
    bool operator==(const Buy&) const = default;
};
TERVANIX_RECORD(Buy, field("kind", &Buy::kind), field("units", &Buy::units));

struct BuyShip {
    std::string hull;
    std::string color; // the hull colour
    std::string name;  // the new ship's name
    bool operator==(const BuyShip&) const = default;
};
TERVANIX_RECORD(BuyShip, field("hull", &BuyShip::hull), field("color", &BuyShip::color), field("name", &BuyShip::name));

using Repair = Unit<"Repair">;
using DroneCommand = Single<"DroneCommand", DroneOrder>;

struct RebuildDrone {
    uint8_t slot = 0; // drone bay slot
    bool operator==(const RebuildDrone&) const = default;
};
TERVANIX_RECORD(RebuildDrone, field("slot", &RebuildDrone::slot));

using Character = Single<"Character", CharacterClientReliable>;

struct Land {
    PlanetId planet;
    SurfaceRegionId region; // the landing site's surface region
    bool operator==(const Land&) const = default;
};
TERVANIX_RECORD(Land, field("planet", &Land::planet), field("region", &Land::region));

// The space announced for the transition is prepared.
struct SpaceReady {
    SpaceTransition transition;
    ContentHash content_hash; // the prepared asset set's hash
    bool operator==(const SpaceReady&) const = default;
};
TERVANIX_RECORD(SpaceReady,
    field("transition", &SpaceReady::transition),
    field("content_hash", &SpaceReady::content_hash));

// Preparing the space announced for the transition failed.
struct SpaceFailed {
    SpaceTransition transition;
    std::string reason;
    bool operator==(const SpaceFailed&) const = default;
};
TERVANIX_RECORD(SpaceFailed, field("transition", &SpaceFailed::transition), field("reason", &SpaceFailed::reason));

using Auth = Single<"Auth", AuthRequest>;
using Party = Single<"Party", PartyCommand>;
using Quest = Single<"Quest", QuestClientRequest>;
// The sequence of the economy diagnostics snapshot the client holds.
using RequestEconomyDiagnostics = Single<"RequestEconomyDiagnostics", uint64_t>;
using PlayerStation = Single<"PlayerStation", Box<StationRequest>>;
using GroundInventory = Single<"GroundInventory", Box<GroundInventoryRequest>>;

using ClientReliable = std::variant<
    WelcomeAck,
    Hello,
    Goodbye,
    Dock,
    U16Request,
    Warp,
    CancelWarp,
    Jump,
    Undock,
    Unload,
    Load,
    Sell,
    Buy,
    BuyShip,
    Repair,
    DroneCommand,
    RebuildDrone,
    Character,
    Land,
    SpaceReady,
    SpaceFailed,
    Auth,
    Party,
    Quest,
    RequestEconomyDiagnostics,
    PlayerStation,
    GroundInventory>;
TERVANIX_VARIANT(ClientReliable);

// "ClientReliable::Hello([REDACTED])" for every variant.
void tervanix_wire_text(std::string& out, const ClientReliable& message);

} // namespace client_reliable

using client_reliable::ClientReliable;

// The hello of the graphical client: always an empty name, with the
// remembered login's refresh token when there is one.
ClientReliable hello_for_graphical_client(std::optional<SecretString> login_token);
// The hello of a headless bot (development sign-in): its pilot name, never a token.
ClientReliable hello_for_bot(std::string pilot_name);

// One frame's payload: the message in a buffer of exactly its size, wiped when dropped.
SecretBytes encode_client_message(const ClientReliable& message);
// The server's side, for the loopback test server: decodes one frame and wipes it.
std::expected<ClientReliable, CodecError> decode_client_message(std::span<uint8_t> frame);

// ---- ClientDatagram ----

namespace client_datagram {

struct ShipInput {
    uint64_t tick = 0; // the input tick
    FlightInput input;
    bool operator==(const ShipInput&) const = default;
};
TERVANIX_RECORD(ShipInput, field("tick", &ShipInput::tick), field("input", &ShipInput::input));

struct CharacterInput {
    WorldVisit visit;
    uint64_t tick = 0; // the input tick
    CharacterAction action;
    bool operator==(const CharacterInput&) const = default;
};
TERVANIX_RECORD(CharacterInput,
    field("visit", &CharacterInput::visit),
    field("tick", &CharacterInput::tick),
    field("action", &CharacterInput::action));

// One Opus frame of the current talk spurt.
struct Voice {
    uint32_t talk_spurt = 0;
    uint32_t sequence = 0; // within the talk spurt
    FixedVec<uint8_t, VOICE_PAYLOAD_MAX_BYTES> payload;
    bool operator==(const Voice&) const = default;
};
TERVANIX_RECORD(Voice,
    field("talk_spurt", &Voice::talk_spurt),
    field("sequence", &Voice::sequence),
    field("payload", &Voice::payload));

using ClientDatagram = std::variant<ShipInput, CharacterInput, Voice>;
TERVANIX_VARIANT(ClientDatagram);

} // namespace client_datagram

using client_datagram::ClientDatagram;

// One item of the outgoing voice queue is exactly the voice datagram's
// content: fixed in size, no heap. Built by make_voice_packet (net/value_checks.h).
using OutgoingVoicePacket = client_datagram::Voice;

// One datagram's payload.
std::vector<uint8_t> encode_client_datagram(const ClientDatagram& datagram);
// The server's side, for the loopback test server.
std::expected<ClientDatagram, CodecError> decode_client_datagram(std::span<const uint8_t> bytes);

TERVANIX_WIRE_EXTERN(DroneOrder);
TERVANIX_WIRE_EXTERN(FlightInput);
TERVANIX_WIRE_EXTERN(ClientReliable);
TERVANIX_WIRE_EXTERN(ClientDatagram);

} // namespace tervanix::net
