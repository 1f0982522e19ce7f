#pragma once
// ServerReliable: the one message type of the game connection's reliable
// stream, one per frame. Its 28 variants, in wire order, carry the space
// events, the welcome and transitions, the docked station views, the universe
// catalogue, the account gateway's answers and the message families of the
// character world, party, contracts, economy diagnostics, player stations and
// ground inventory.
//
// The payloads of Quest, EconomyDiagnostics, PlayerStation and GroundInventory
// are held on the heap, allocated only once they have read whole; every other
// payload is held in place.
//
// The diagnostic text form is wire_text(message): Despawn { net_id: NetId(9) },
// Kick { reason: "bye" }, UniverseCatalog(UniverseCatalogInfo { ... }). The
// account gateway's message shows only its variant name, never its secrets.
//
// A frame that may carry the gateway's secrets is best decoded with
// decode_wiping (net/secret_wire.h), which wipes the frame afterwards.

#include "net/auth_messages.h"
#include "net/character_server_messages.h"
#include "net/economy_diagnostics.h"
#include "net/entity_records.h"
#include "net/ground_inventory.h"
#include "net/ids.h"
#include "net/party_messages.h"
#include "net/quest_messages.h"
#include "net/player_station_messages.h"
#include "net/space_records.h"
#include "net/station_records.h"
#include "net/universe_records.h"
#include "net/wire_shapes.h"
#include "net/zone_records.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace tervanix::net {

namespace server_reliable {

// The fields that several variants share under their own names.
struct Reason {
    std::string reason; // text for the user
    bool operator==(const Reason&) const = default;
};
TERVANIX_RECORD(Reason, field("reason", &Reason::reason));

struct EventAt {
    NetId net_id;
    uint64_t tick = 0;
    Vec2 pos;
    bool operator==(const EventAt&) const = default;
};
TERVANIX_RECORD(EventAt, field("net_id", &EventAt::net_id), field("tick", &EventAt::tick), field("pos", &EventAt::pos));

struct View {
    StationView view; // the whole view each time
    bool operator==(const View&) const = default;
};
TERVANIX_RECORD(View, field("view", &View::view));

using UniverseCatalog = Single<"UniverseCatalog", UniverseCatalogInfo>;

// The pilot enters the world: in space, docked, or on foot in a character world.
struct Welcome {
    PilotId pilot_id;
    std::string pilot_name;
    NetId your_net_id; // the own ship in spawns, snapshots and events
    uint64_t server_tick = 0;
    HullStats hull_stats;
    ZoneInfo zone;
    int64_t credits = 0;
    std::optional<StationView> docked;                  // starts docked at this station
    std::optional<CharacterWorldKey> character_world; // starts on foot in this world
    bool operator==(const Welcome&) const = default;
};
TERVANIX_RECORD(Welcome,
    field("pilot_id", &Welcome::pilot_id),
    field("pilot_name", &Welcome::pilot_name),
    field("your_net_id", &Welcome::your_net_id),
    field("server_tick", &Welcome::server_tick),
    field("hull_stats", &Welcome::hull_stats),
    field("zone", &Welcome::zone),
    field("credits", &Welcome::credits),
    field("docked", &Welcome::docked),
    field("character_world", &Welcome::character_world));

// An entity enters the zone; its moving state arrives in snapshots.
struct Spawn {
    NetId net_id;
    EntityStatic data;
    bool operator==(const Spawn&) const = default;
};
TERVANIX_RECORD(Spawn, field("net_id", &Spawn::net_id), field("data", &Spawn::data));

struct Despawn {
    NetId net_id;
    bool operator==(const Despawn&) const = default;
};
TERVANIX_RECORD(Despawn, field("net_id", &Despawn::net_id));

using Kick = Named<"Kick", Reason>; // the server ends the session

struct ShipDestroyed {
    NetId net_id;
    uint64_t tick = 0;
    ActorIdentity victim;
    std::optional<ActorIdentity> killer; // absent when nobody is credited
    bool operator==(const ShipDestroyed&) const = default;
};
TERVANIX_RECORD(ShipDestroyed,
    field("net_id", &ShipDestroyed::net_id),
    field("tick", &ShipDestroyed::tick),
    field("victim", &ShipDestroyed::victim),
    field("killer", &ShipDestroyed::killer));

struct MissileDetonated {
    NetId net_id;
    uint64_t tick = 0;
    Vec2 pos;
    std::optional<NetId> victim; // absent when it hit nothing
    bool operator==(const MissileDetonated&) const = default;
};
TERVANIX_RECORD(MissileDetonated,
    field("net_id", &MissileDetonated::net_id),
    field("tick", &MissileDetonated::tick),
    field("pos", &MissileDetonated::pos),
    field("victim", &MissileDetonated::victim));

using DroneDestroyed = Named<"DroneDestroyed", EventAt>;

// The own pilot's ship was destroyed.
struct YouDied {
    std::optional<ActorIdentity> killer;
    uint32_t respawn_ticks = 0; // until the respawn, 1/30 s each
    bool operator==(const YouDied&) const = default;
};
TERVANIX_RECORD(YouDied, field("killer", &YouDied::killer), field("respawn_ticks", &YouDied::respawn_ticks));

struct Respawn {
    NetId your_net_id;
    uint64_t server_tick = 0;
    HullStats hull_stats;
    bool operator==(const Respawn&) const = default;
};
TERVANIX_RECORD(Respawn,
    field("your_net_id", &Respawn::your_net_id),
    field("server_tick", &Respawn::server_tick),
    field("hull_stats", &Respawn::hull_stats));

struct DepositChanged {
    NetId net_id;         // a scenery entity with a deposit
    uint8_t fraction = 0; // the share left in 255ths
    bool operator==(const DepositChanged&) const = default;
};
TERVANIX_RECORD(DepositChanged, field("net_id", &DepositChanged::net_id), field("fraction", &DepositChanged::fraction));

using DepositDepleted = Named<"DepositDepleted", EventAt>;

struct WreckChanged {
    NetId net_id;
    std::vector<CargoLine> cargo; // the wreck's whole new cargo
    bool operator==(const WreckChanged&) const = default;
};
TERVANIX_RECORD(WreckChanged, field("net_id", &WreckChanged::net_id), field("cargo", &WreckChanged::cargo));

// The own ship's cargo hold.
struct Hold {
    std::vector<CargoLine> units; // the whole content
    float capacity = 0;
    bool operator==(const Hold&) const = default;
};
TERVANIX_RECORD(Hold, field("units", &Hold::units), field("capacity", &Hold::capacity));

using Docked = Named<"Docked", View>;
using StationUpdated = Named<"StationUpdated", View>;
using StationRefused = Named<"StationRefused", Reason>;
using TravelRefused = Named<"TravelRefused", Reason>;

// The ship now flies in another zone.
struct Jumped {
    ZoneInfo zone;
    NetId your_net_id;
    uint64_t server_tick = 0;
    HullStats hull_stats;
    bool operator==(const Jumped&) const = default;
};
TERVANIX_RECORD(Jumped,
    field("zone", &Jumped::zone),
    field("your_net_id", &Jumped::your_net_id),
    field("server_tick", &Jumped::server_tick),
    field("hull_stats", &Jumped::hull_stats));

using Character = Single<"Character", CharacterServerReliable>;
using LandingRefused = Named<"LandingRefused", Reason>;
using PrepareSpace = Single<"PrepareSpace", net::PrepareSpace>;
using Auth = Single<"Auth", AuthServerMessage>;
using Party = Single<"Party", PartyServerMessage>;
using Quest = Single<"Quest", std::unique_ptr<QuestServerMessage>>;
using EconomyDiagnostics = Single<"EconomyDiagnostics", std::unique_ptr<EconomyDiagnosticsSnapshot>>;
using PlayerStation = Single<"PlayerStation", std::unique_ptr<PlayerStationServerMessage>>;
using GroundInventory = Single<"GroundInventory", std::unique_ptr<GroundInventoryMessage>>;

using ServerReliable = std::variant<
    UniverseCatalog,
    Welcome,
    Spawn,
    Despawn,
    Kick,
    ShipDestroyed,
    MissileDetonated,
    DroneDestroyed,
    YouDied,
    Respawn,
    DepositChanged,
    DepositDepleted,
    WreckChanged,
    Hold,
    Docked,
    StationUpdated,
    StationRefused,
    TravelRefused,
    Jumped,
    Character,
    LandingRefused,
    PrepareSpace,
    Auth,
    Party,
    Quest,
    EconomyDiagnostics,
    PlayerStation,
    GroundInventory>;
TERVANIX_VARIANT(ServerReliable);

} // namespace server_reliable

using server_reliable::ServerReliable;

// The account gateway's message prints only in its redacted form:
// Auth(AuthServerMessage::Authenticated([REDACTED])).
void tervanix_wire_text(std::string& out, const server_reliable::Auth& message);

// One whole frame of the reliable stream; bytes left over are refused.
std::expected<ServerReliable, CodecError> decode_server_reliable(std::span<const uint8_t> bytes);

TERVANIX_WIRE_EXTERN(server_reliable::Welcome);
TERVANIX_WIRE_EXTERN(server_reliable::Spawn);
TERVANIX_WIRE_EXTERN(server_reliable::Despawn);
TERVANIX_WIRE_EXTERN(server_reliable::Kick);
TERVANIX_WIRE_EXTERN(server_reliable::ShipDestroyed);
TERVANIX_WIRE_EXTERN(server_reliable::MissileDetonated);
TERVANIX_WIRE_EXTERN(server_reliable::DroneDestroyed);
TERVANIX_WIRE_EXTERN(server_reliable::YouDied);
TERVANIX_WIRE_EXTERN(server_reliable::Respawn);
TERVANIX_WIRE_EXTERN(server_reliable::DepositChanged);
TERVANIX_WIRE_EXTERN(server_reliable::DepositDepleted);
TERVANIX_WIRE_EXTERN(server_reliable::WreckChanged);
TERVANIX_WIRE_EXTERN(server_reliable::Hold);
TERVANIX_WIRE_EXTERN(server_reliable::Docked);
TERVANIX_WIRE_EXTERN(server_reliable::StationUpdated);
TERVANIX_WIRE_EXTERN(server_reliable::StationRefused);
TERVANIX_WIRE_EXTERN(server_reliable::TravelRefused);
TERVANIX_WIRE_EXTERN(server_reliable::Jumped);
TERVANIX_WIRE_EXTERN(server_reliable::LandingRefused);
TERVANIX_WIRE_EXTERN(ServerReliable);

} // namespace tervanix::net
