#pragma once
// The static half of a space entity, sent once when it enters the zone (its
// moving half arrives in snapshots), and the identity of whoever flies a ship.
//
// The reader looks nothing up: a hull, missile, drone or resource id that the
// game data lacks, or a prefab the assets lack, is handled where it is used.

#include "net/ids.h"
#include "net/wire_shapes.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tervanix::net {

// The resource deposit of a scenery object.
struct DepositInfo {
    std::string kind;   // the resource it yields
    float fraction = 0; // the share left, 0 to 1
    bool operator==(const DepositInfo&) const = default;
};
TERVANIX_RECORD(DepositInfo, field("kind", &DepositInfo::kind), field("fraction", &DepositInfo::fraction));

TERVANIX_ENUM(WeaponTechStat, uint8_t,
    LaserRange,
    LaserDps,
    TurretSlewRate,
    LauncherReloadTime,
    MissileSpeed,
    MissileTurnRate,
    MissileDamage);

// The weapon bonuses that a pilot's technology gives the ship.
struct PilotCombatProfile {
    // Per stat, a bonus in basis points (1/10000) of its base value; a stat
    // named twice on the wire keeps the later value.
    std::map<WeaponTechStat, int32_t> weapon_basis_points;
    uint8_t launcher_magazine_bonus = 0; // extra launcher rounds
    bool operator==(const PilotCombatProfile&) const = default;
};
TERVANIX_RECORD(PilotCombatProfile,
    field("weapon_basis_points", &PilotCombatProfile::weapon_basis_points),
    field("launcher_magazine_bonus", &PilotCombatProfile::launcher_magazine_bonus));

TERVANIX_ENUM(NpcFaction, uint8_t, Civilian, HollowCrown, StarwardVigil);
TERVANIX_ENUM(NpcRole, uint8_t, Miner, Hauler, Pirate, Police);

// Who a non-player pilot is.
struct NpcIdentity {
    NpcId id;
    std::string callsign; // the name it is shown under
    NpcFaction faction = NpcFaction::Civilian;
    NpcRole role = NpcRole::Miner;
    bool operator==(const NpcIdentity&) const = default;
};
TERVANIX_RECORD(NpcIdentity,
    field("id", &NpcIdentity::id),
    field("callsign", &NpcIdentity::callsign),
    field("faction", &NpcIdentity::faction),
    field("role", &NpcIdentity::role));

// Who flies a ship: a player's pilot or a non-player pilot.
namespace actor_identity {

struct Player {
    PilotId pilot;
    std::string name;
    bool operator==(const Player&) const = default;
};
TERVANIX_RECORD(Player, field("pilot", &Player::pilot), field("name", &Player::name));

using Npc = Single<"Npc", NpcIdentity>;

using ActorIdentity = std::variant<Player, Npc>;
TERVANIX_VARIANT(ActorIdentity);

} // namespace actor_identity

using actor_identity::ActorIdentity;

// The planar placement of a fixed object: three f64 on the wire.
struct Transform2 {
    Vec2 pos;
    double heading = 0; // radians about the plane's normal
    bool operator==(const Transform2&) const = default;
};
TERVANIX_RECORD(Transform2, field("pos", &Transform2::pos), field("heading", &Transform2::heading));

TERVANIX_ENUM(SceneryKind, uint8_t, Asteroid, Station, Gate, Planet, GasCloud);

// One line of cargo: the resource and its units.
using CargoLine = std::pair<std::string, float>;

namespace entity_static {

struct Ship {
    std::string hull;  // hull definition id
    std::string color; // livery, one of the hull's colour names
    ActorIdentity actor;
    PilotCombatProfile combat;
    bool operator==(const Ship&) const = default;
};
TERVANIX_RECORD(Ship,
    field("hull", &Ship::hull),
    field("color", &Ship::color),
    field("actor", &Ship::actor),
    field("combat", &Ship::combat));

// A fixed object of the zone.
struct Scenery {
    SceneryKind kind = SceneryKind::Asteroid;
    std::string prefab; // asset id
    double radius = 0;
    double scale = 0;
    Transform2 transform;
    std::optional<DepositInfo> deposit; // what can be mined from it
    bool operator==(const Scenery&) const = default;
};
TERVANIX_RECORD(Scenery,
    field("kind", &Scenery::kind),
    field("prefab", &Scenery::prefab),
    field("radius", &Scenery::radius),
    field("scale", &Scenery::scale),
    field("transform", &Scenery::transform),
    field("deposit", &Scenery::deposit));

struct Missile {
    std::string missile; // missile definition id
    NetId owner;         // the ship that launched it
    bool operator==(const Missile&) const = default;
};
TERVANIX_RECORD(Missile, field("missile", &Missile::missile), field("owner", &Missile::owner));

struct Drone {
    std::string drone; // drone definition id
    NetId owner;       // the ship that carries it
    uint8_t slot = 0;  // its slot in the owner's drone bay
    bool operator==(const Drone&) const = default;
};
TERVANIX_RECORD(Drone, field("drone", &Drone::drone), field("owner", &Drone::owner), field("slot", &Drone::slot));

struct GasCloud {
    Transform2 transform;
    double radius = 0;
    std::string kind;   // the resource it yields
    float fraction = 0; // the share left, 0 to 1
    bool operator==(const GasCloud&) const = default;
};
TERVANIX_RECORD(GasCloud,
    field("transform", &GasCloud::transform),
    field("radius", &GasCloud::radius),
    field("kind", &GasCloud::kind),
    field("fraction", &GasCloud::fraction));

// What a destroyed ship leaves.
struct Wreck {
    std::string prefab; // asset id
    Transform2 transform;
    double radius = 0;
    std::vector<CargoLine> cargo; // what can be salvaged
    uint64_t expires_tick = 0;    // when it disappears
    bool operator==(const Wreck&) const = default;
};
TERVANIX_RECORD(Wreck,
    field("prefab", &Wreck::prefab),
    field("transform", &Wreck::transform),
    field("radius", &Wreck::radius),
    field("cargo", &Wreck::cargo),
    field("expires_tick", &Wreck::expires_tick));

using EntityStatic = std::variant<Ship, Scenery, Missile, Drone, GasCloud, Wreck>;
TERVANIX_VARIANT(EntityStatic);

} // namespace entity_static

using entity_static::EntityStatic;

TERVANIX_WIRE_EXTERN(DepositInfo);
TERVANIX_WIRE_EXTERN(WeaponTechStat);
TERVANIX_WIRE_EXTERN(PilotCombatProfile);
TERVANIX_WIRE_EXTERN(NpcFaction);
TERVANIX_WIRE_EXTERN(NpcRole);
TERVANIX_WIRE_EXTERN(NpcIdentity);
TERVANIX_WIRE_EXTERN(actor_identity::Player);
TERVANIX_WIRE_EXTERN(ActorIdentity);
TERVANIX_WIRE_EXTERN(Transform2);
TERVANIX_WIRE_EXTERN(SceneryKind);
TERVANIX_WIRE_EXTERN(entity_static::Ship);
TERVANIX_WIRE_EXTERN(entity_static::Scenery);
TERVANIX_WIRE_EXTERN(entity_static::Missile);
TERVANIX_WIRE_EXTERN(entity_static::Drone);
TERVANIX_WIRE_EXTERN(entity_static::GasCloud);
TERVANIX_WIRE_EXTERN(entity_static::Wreck);
TERVANIX_WIRE_EXTERN(EntityStatic);

} // namespace tervanix::net
