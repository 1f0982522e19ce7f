#pragma once
// On-foot combat as the server reports it: one event per shot fired, the
// status of the encounter's objective, and the layout of a ground encounter (where the pilot is safe, the enemies and the
// relay they guard). Positions are metres, z up. Reading checks only the wire
// rules; the client checks each value with net/character_checks.h before it
// uses it.

#include "net/character_snapshots.h"
#include "net/ids.h"
#include "net/wire_shapes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace tervanix::net {

// What a shot struck.
namespace ground_shot_impact {

using Miss = Unit<"Miss">;

struct World {
    std::array<float, 3> normal {}; // unit surface normal where the shot ended
    bool operator==(const World&) const = default;
};
TERVANIX_RECORD(World, field("normal", &World::normal));

struct Actor {
    GroundActorKind kind; // of the character struck
    uint16_t damage = 0;
    bool operator==(const Actor&) const = default;
};
TERVANIX_RECORD(Actor, field("kind", &Actor::kind), field("damage", &Actor::damage));

using GroundShotImpact = std::variant<Miss, World, Actor>;
TERVANIX_VARIANT(GroundShotImpact);

} // namespace ground_shot_impact

using ground_shot_impact::GroundShotImpact;

struct GroundShotEvent {
    NetId shooter;
    GroundActorKind shooter_kind;
    Vec3 origin; // the muzzle
    Vec3 end;    // where the shot stopped
    std::optional<NetId> hit; // the character struck
    uint64_t tick = 0;
    uint16_t seq = 0; // the shooter's shot counter, wrapping
    bool killed = false;
    GroundShotImpact impact;
    bool operator==(const GroundShotEvent&) const = default;
};
TERVANIX_RECORD(GroundShotEvent,
    field("shooter", &GroundShotEvent::shooter),
    field("shooter_kind", &GroundShotEvent::shooter_kind),
    field("origin", &GroundShotEvent::origin),
    field("end", &GroundShotEvent::end),
    field("hit", &GroundShotEvent::hit),
    field("tick", &GroundShotEvent::tick),
    field("seq", &GroundShotEvent::seq),
    field("killed", &GroundShotEvent::killed),
    field("impact", &GroundShotEvent::impact));

TERVANIX_ENUM(GroundEnemyRole, uint8_t, Trooper, Commander);

struct GroundEnemySpawn {
    uint16_t id = 0; // unique within the encounter
    Vec3 position;
    float yaw = 0; // radians
    uint8_t variant = 0; // which of the three looks
    GroundEnemyRole role = GroundEnemyRole::Trooper;
    bool operator==(const GroundEnemySpawn&) const = default;
};
TERVANIX_RECORD(GroundEnemySpawn,
    field("id", &GroundEnemySpawn::id),
    field("position", &GroundEnemySpawn::position),
    field("yaw", &GroundEnemySpawn::yaw),
    field("variant", &GroundEnemySpawn::variant),
    field("role", &GroundEnemySpawn::role));

// The relay console the troopers guard, and the enemy that commands them.
struct GroundRelayObjective {
    Vec3 position;
    uint16_t commander = 0; // a GroundEnemySpawn id
    bool operator==(const GroundRelayObjective&) const = default;
};
TERVANIX_RECORD(GroundRelayObjective,
    field("position", &GroundRelayObjective::position),
    field("commander", &GroundRelayObjective::commander));

struct GroundEncounterInfo {
    Vec3 safe_spawn;
    float protected_radius = 0; // no firing within this distance of safe_spawn
    std::vector<GroundEnemySpawn> enemies;
    std::optional<GroundRelayObjective> objective;
    bool operator==(const GroundEncounterInfo&) const = default;
};
TERVANIX_RECORD(GroundEncounterInfo,
    field("safe_spawn", &GroundEncounterInfo::safe_spawn),
    field("protected_radius", &GroundEncounterInfo::protected_radius),
    field("enemies", &GroundEncounterInfo::enemies),
    field("objective", &GroundEncounterInfo::objective));

// The stage of a ground encounter's objective: the relay is guarded or being
// disabled, then the commander must fall, then the pilots extract.
TERVANIX_ENUM(GroundObjectivePhase, uint8_t, RelayOnline, CommanderActive, Cleared);

// Statuses are ordered by (generation, phase).
struct GroundObjectiveStatus {
    uint64_t generation = 0;
    GroundObjectivePhase phase = GroundObjectivePhase::RelayOnline;
    uint16_t guards_remaining = 0;
    std::optional<NetId> activator;          // the character channelling the relay override
    std::optional<uint64_t> channel_end_tick; // present exactly when activator is
    bool operator==(const GroundObjectiveStatus&) const = default;
};
TERVANIX_RECORD(GroundObjectiveStatus,
    field("generation", &GroundObjectiveStatus::generation),
    field("phase", &GroundObjectiveStatus::phase),
    field("guards_remaining", &GroundObjectiveStatus::guards_remaining),
    field("activator", &GroundObjectiveStatus::activator),
    field("channel_end_tick", &GroundObjectiveStatus::channel_end_tick));

TERVANIX_WIRE_EXTERN(GroundShotImpact);
TERVANIX_WIRE_EXTERN(GroundShotEvent);
TERVANIX_WIRE_EXTERN(GroundEnemyRole);
TERVANIX_WIRE_EXTERN(GroundEnemySpawn);
TERVANIX_WIRE_EXTERN(GroundRelayObjective);
TERVANIX_WIRE_EXTERN(GroundEncounterInfo);
TERVANIX_WIRE_EXTERN(GroundObjectivePhase);
TERVANIX_WIRE_EXTERN(GroundObjectiveStatus);

} // namespace tervanix::net
