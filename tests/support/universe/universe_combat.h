#pragma once
// Missiles and drones of the test universe. A ship's launcher fires one
// missile at the locked target for every step of the input's launch count;
// the missile homes on its target and detonates on it (MissileDetonated with
// the victim) or, missing, at the end of its lifetime. A drone bay deploys
// its ready drones, which guard their carrier in orbit, engage a target
// (closing to their standoff range and firing their laser once in range) and
// fly home when recalled. A ship's guns are its laser turrets, aimed as the
// pilot's client aims them; while fire is held each beam harms the first body
// it meets within the laser's range. Drones take their damage here: a drone
// whose hull runs out is destroyed (DroneDestroyed) and its bay slot is left
// empty; the damage a step deals to ships comes back as hits for their owner
// to spend.
//
//     UniverseCombat combat;
//     combat.launch_missile({ ... });
//     for (CombatEvent& event : combat.step(tick, dt, find_body)) ...

#include "net/entity_records.h"
#include "net/server_datagrams.h"
#include "net/server_messages.h"
#include "net/snapshot_assembly.h"
#include "sim/game_data.h"

#include "sim/flight_model.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace tervanix::test {

// A ship's missile launcher: its loaded rounds and the reload of the next.
struct UniverseLauncher {
    std::shared_ptr<const sim::MissileDef> missile;
    uint8_t magazine = 0;
    double reload_s = 0;
    uint8_t rounds = 0;
    double reload = 0; // share of the next round reloaded, 0..1
    // The last launch count seen; the first input only sets it.
    std::optional<uint8_t> launch_seq;
};

// The first launcher among the hull's hardpoints, loaded; none without one.
std::optional<UniverseLauncher> hull_launcher(const sim::HullDef& hull, const sim::GameData& game);
// How many launches the input's count asks for since the last one seen.
unsigned take_launches(UniverseLauncher& launcher, uint8_t launch_seq);
// Reloads one round at a time while the magazine is not full.
void reload_launcher(UniverseLauncher& launcher, double dt);
// The reload as the snapshot carries it: full when every round is loaded.
uint8_t launcher_reload_byte(const UniverseLauncher& launcher);

// Something a missile or a drone can aim at, where it is now.
struct CombatBody {
    glm::dvec2 position { 0, 0 };
    double radius = 0;
};

// Spends `damage` points on the shield, then on the hull under it; both are
// fractions of their points and stop at 0.
void spend_damage(float& shield, float& hull, double shield_hp, double hull_hp, double damage);

// A ship's laser turrets: each mount's yaw turns toward the aim point at the
// weapon's slew rate, as the pilot's client turns its own.
struct UniverseGuns {
    std::vector<sim::HardpointMount> mounts;
    std::vector<double> slew_rates;            // radians a second
    std::vector<std::optional<sim::Laser>> lasers; // none: the mount carries no laser
    std::vector<double> yaws;
};

// The hull's turrets with their default weapons, at rest.
UniverseGuns hull_guns(const sim::HullDef& hull, const sim::GameData& game);
void aim_guns(UniverseGuns& guns, const sim::ShipPose& pose, glm::dvec2 aim, double dt);
// What each mount's beam meets first within its laser's range, of `bodies`
// (the shooter itself left out); none for a mount without a laser or a beam
// that meets nothing.
std::vector<std::optional<net::NetId>> gun_hits(const UniverseGuns& guns, const sim::ShipPose& pose,
    std::span<const std::pair<net::NetId, CombatBody>> bodies);

struct UniverseMissile {
    net::NetId id;
    net::NetId owner;
    net::NetId target;
    size_t zone = 0;
    std::shared_ptr<const sim::MissileDef> def;
    glm::dvec2 position { 0, 0 };
    double heading = 0;
    double age_s = 0;
};

struct UniverseDrone {
    net::NetId id;
    net::NetId carrier;
    uint8_t slot = 0;
    size_t zone = 0;
    std::shared_ptr<const sim::DroneDef> def;
    std::shared_ptr<const sim::WeaponDef> weapon; // its hardpoint's laser, if it has one
    glm::dvec2 position { 0, 0 };
    glm::dvec2 velocity { 0, 0 };
    double heading = 0;
    float hull = 1; // fractions of the definition's points
    float shield = 1;
    std::optional<net::NetId> engaged;
    bool firing = false;
    bool returning = false;
};

// What a step did that pilots who were shown the entity must hear of.
struct CombatEvent {
    size_t zone = 0;
    net::NetId entity;              // the missile or drone, gone after this
    std::variant<net::server_reliable::MissileDetonated, net::server_reliable::DroneDestroyed> message;
    std::optional<net::NetId> carrier; // a destroyed drone's carrier
    uint8_t slot = 0;
};

// A drone that came home to its carrier, with its state for the bay slot.
struct StowedDrone {
    net::NetId id;
    net::NetId carrier;
    uint8_t slot = 0;
    float hull = 1;
    float shield = 1;
};

// Damage a step dealt to something that is not a drone, and who dealt it:
// the missile's owner or the drone's carrier.
struct CombatHit {
    size_t zone = 0;
    net::NetId victim;
    net::NetId attacker;
    double damage = 0;
};

struct CombatStep {
    std::vector<CombatEvent> events;
    std::vector<StowedDrone> stowed;
    std::vector<CombatHit> hits;
};

// Where the ship or scenery entity `id` of `zone` is now; none when it is
// not there. Drones are found by the combat itself.
using FindCombatBody = std::function<std::optional<CombatBody>(size_t zone, net::NetId id)>;

struct MissileLaunch {
    net::NetId id;
    net::NetId owner;
    net::NetId target;
    size_t zone = 0;
    glm::dvec2 from { 0, 0 }; // the launching ship's position
    double clearance = 0;     // the launching ship's radius: the missile starts outside it
    std::shared_ptr<const sim::MissileDef> def;
};

// A carrier deploying its drones.
struct DroneLaunch {
    net::NetId carrier;
    size_t zone = 0;
    glm::dvec2 position { 0, 0 };
    double heading = 0;
    const sim::DroneBayDef* bay = nullptr;
};

class UniverseCombat {
public:
    // The missile starts at the ship's rim facing its target.
    void launch_missile(const MissileLaunch& launch, glm::dvec2 target);
    // Deploys the bay's ready drones, at most its active count, each with a
    // new id from `new_id`; the slots deployed.
    std::vector<uint8_t> deploy_drones(const DroneLaunch& launch, const net::DroneBaySnapshot& bay,
        const sim::GameData& game, const std::function<net::NetId()>& new_id);
    void engage(net::NetId carrier, net::NetId target);
    void recall(net::NetId carrier);
    // Takes the carrier's drones aboard at once (it docks, jumps or leaves):
    // the drones, for their despawns and bay slots.
    std::vector<StowedDrone> stow_all(net::NetId carrier);
    // Takes the carrier's drones out of space as they are, to put them back
    // when the carrier returns (its pilot's link came back): their places,
    // wounds and orders are kept.
    std::vector<UniverseDrone> set_aside(net::NetId carrier);
    // Puts drones set aside back in space around `carrier`, as they were.
    void put_back(std::vector<UniverseDrone> drones, net::NetId carrier);
    bool has_drones_out(net::NetId carrier) const;
    // Where the drone `id` of `zone` is now; none when there is no such drone.
    std::optional<CombatBody> drone_body(size_t zone, net::NetId id) const;
    // Spends `damage` on the drone `id`; false when there is no such drone.
    // A drone left without hull is destroyed by the next step.
    bool harm_drone(net::NetId id, double damage);

    CombatStep step(uint64_t tick, double dt, const FindCombatBody& find);

    // The missiles and drones of `zone` within `range` of `here`.
    std::vector<std::pair<net::NetId, net::EntityStatic>> in_view(size_t zone, glm::dvec2 here, double range) const;
    // The snapshot entry of a missile or drone; none for any other id.
    std::optional<net::QuantEntity> quantize(uint32_t id, net::SnapshotOrigin origin) const;

    const std::vector<UniverseMissile>& missiles() const { return m_missiles; }
    const std::vector<UniverseDrone>& drones() const { return m_drones; }

private:
    std::optional<CombatBody> body(size_t zone, net::NetId id, const FindCombatBody& find) const;
    void fly_drone(UniverseDrone& drone, double dt, const FindCombatBody& find, uint64_t tick, CombatStep& out);
    std::vector<UniverseMissile> m_missiles;
    std::vector<UniverseDrone> m_drones;
};

} // namespace tervanix::test
