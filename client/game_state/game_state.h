#pragma once
// The client's copy of the part of the universe the server has told it about:
// the pilot, the zone, the own ship's stats and identity, every space entity
// in view with its recent states, pending explosions, the cargo hold, the
// credits, death and respawn, and a short kill feed.
//
// Only the server's reliable messages (apply_server_reliable) and snapshot
// datagrams (apply_snapshot, client/game_state/entity_tracks.h) change it;
// everything else reads the fields. Nothing here touches the window,
// renderer, audio or assets, so the headless bots keep one too. What cannot
// be applied is dropped; no operation fails.

#include "client/game_state/entity_tracks.h"
#include "net/entity_records.h"
#include "net/ids.h"
#include "net/server_messages.h"
#include "net/snapshot_assembly.h"
#include "net/station_records.h"
#include "net/universe_records.h"
#include "net/zone_records.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tervanix::client {

inline constexpr size_t kill_feed_limit = 20;

struct EntityRecord {
    net::NetId net_id;
    EntityTrack track;
    net::EntityStatic static_data; // what the entity is
    std::optional<net::EntityState> latest; // from the newest snapshot that held it
};

// The own ship as the last applied snapshot that held it showed it.
struct OwnShipServerState {
    uint64_t tick = 0;
    uint64_t last_input_tick = 0;
    net::EntityState state;
};

// A destruction or detonation waiting for its moment to be shown.
struct FlightEvent {
    std::optional<net::NetId> victim; // the entity a missile hit
    uint64_t tick = 0;                // 0: at once
    glm::dvec2 position { 0, 0 };
    FlightEventKind kind = FlightEventKind::ShipDestroyed;
    bool operator==(const FlightEvent&) const = default;
};

// Present while the pilot is dead; the killer when one was credited.
struct DeathState {
    std::optional<net::ActorIdentity> killer;
};

struct GameState {
    std::optional<net::PilotId> pilot_id;
    std::string pilot_name;
    std::optional<net::HullStats> hull_stats;
    int64_t credits = 0;
    std::optional<net::ZoneInfo> zone;
    net::UniverseCatalogInfo universe_catalog; // the last valid one
    std::optional<net::StationView> docked;
    std::optional<net::CharacterWorldKey> character_world;
    std::optional<net::NetId> own_net_id; // while the own ship flies in space
    uint64_t server_tick = 0;             // the newest known
    uint64_t last_input_tick = 0;         // the newest own input the server applied
    uint64_t snapshots_applied = 0;
    std::optional<OwnShipServerState> own_ship_server;
    net::SnapshotAssembler snapshot_assembly;
    std::map<net::NetId, EntityRecord> entities; // own ship included
    std::map<net::NetId, FlightEvent> flight_events;
    std::vector<std::string> kill_feed; // oldest first, at most kill_feed_limit
    std::vector<net::CargoLine> hold;
    float hold_capacity = 0; // 0: unknown
    std::optional<DeathState> death;
    uint32_t respawn_ticks = 0; // from the last death
    uint64_t deaths = 0;
    // The newest economy diagnostics sample; the empty one (sequence 0) until the first arrives.
    std::unique_ptr<net::EconomyDiagnosticsSnapshot> economy_diagnostics =
        std::make_unique<net::EconomyDiagnosticsSnapshot>();
    std::map<net::StationId, net::PlayerStationInfo> player_stations; // of the current zone
    std::map<net::StationId, net::StationExteriorView> station_exteriors; // the newest published of each
    // Whether snapshots fill the entities' tracks (for drawing between
    // snapshots); a headless bot reads only `latest` and keeps none.
    bool keep_entity_tracks = true;
};

// What apply_server_reliable changed, for the caller to act on.
namespace state_change {

struct Welcome {
    bool operator==(const Welcome&) const = default;
};
struct Spawn {
    net::NetId net_id;
    bool operator==(const Spawn&) const = default;
};
struct Despawn {
    net::NetId net_id;
    bool operator==(const Despawn&) const = default;
};
struct Kick {
    std::string reason;
    bool operator==(const Kick&) const = default;
};
struct ShipDestroyed {
    net::NetId net_id;
    bool operator==(const ShipDestroyed&) const = default;
};
struct MissileDetonated {
    net::NetId net_id;
    bool operator==(const MissileDetonated&) const = default;
};
struct DroneDestroyed {
    net::NetId net_id;
    bool operator==(const DroneDestroyed&) const = default;
};
struct YouDied {
    bool operator==(const YouDied&) const = default;
};
struct Respawn {
    bool operator==(const Respawn&) const = default;
};
struct Jumped {
    bool operator==(const Jumped&) const = default;
};
struct TravelRefused {
    std::string reason;
    bool operator==(const TravelRefused&) const = default;
};
struct LandingRefused {
    std::string reason;
    bool operator==(const LandingRefused&) const = default;
};
struct DepositChanged {
    net::NetId net_id;
    bool operator==(const DepositChanged&) const = default;
};
struct DepositDepleted {
    net::NetId net_id;
    bool operator==(const DepositDepleted&) const = default;
};
struct WreckChanged {
    net::NetId net_id;
    bool operator==(const WreckChanged&) const = default;
};
struct Hold {
    bool operator==(const Hold&) const = default;
};
struct Docked {
    bool operator==(const Docked&) const = default;
};
struct StationUpdated {
    bool operator==(const StationUpdated&) const = default;
};
struct StationRefused {
    std::string reason;
    bool operator==(const StationRefused&) const = default;
};
// Reported for every sample received, kept or dropped as older.
struct EconomyDiagnostics {
    bool kept = false; // it replaced the held sample
    bool operator==(const EconomyDiagnostics&) const = default;
};
struct UniverseCatalog {
    bool operator==(const UniverseCatalog&) const = default;
};
// A message of another feature, dropped unapplied.
struct Ignored {
    bool operator==(const Ignored&) const = default;
};
struct Quest {
    bool operator==(const Quest&) const = default;
};
// The whole message, for the player station screens to apply.
struct PlayerStation {
    std::unique_ptr<net::PlayerStationServerMessage> message;
    bool operator==(const PlayerStation& other) const { return (message == nullptr) == (other.message == nullptr); }
};

} // namespace state_change

using StateChange = std::variant<
    state_change::Welcome,
    state_change::Spawn,
    state_change::Despawn,
    state_change::Kick,
    state_change::ShipDestroyed,
    state_change::MissileDetonated,
    state_change::DroneDestroyed,
    state_change::YouDied,
    state_change::Respawn,
    state_change::Jumped,
    state_change::TravelRefused,
    state_change::LandingRefused,
    state_change::DepositChanged,
    state_change::DepositDepleted,
    state_change::WreckChanged,
    state_change::Hold,
    state_change::Docked,
    state_change::StationUpdated,
    state_change::StationRefused,
    state_change::EconomyDiagnostics,
    state_change::UniverseCatalog,
    state_change::Ignored,
    state_change::Quest,
    state_change::PlayerStation>;

StateChange apply_server_reliable(GameState& game, net::ServerReliable message);

// The units of all hold lines, added in list order.
float hold_used_volume(const GameState& game);
// With a known capacity: whether the hold is within half a unit of it.
bool is_hold_full(const GameState& game);
// The own ship's drive from the last snapshot; None without one.
net::DriveMode own_ship_mode(const GameState& game);
// Who flies the ship; none for an unknown id or an entity that is no ship.
const net::ActorIdentity* ship_actor(const GameState& game, net::NetId id);

// The name an actor is shown under: the player's name or the NPC's callsign.
const std::string& actor_name(const net::ActorIdentity& actor);

} // namespace tervanix::client
