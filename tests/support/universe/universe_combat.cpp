/*
 * Simulates turret lasers, missile launchers, missiles in flight and carrier drones for the test
 * universe. The free functions work on gun and launcher state the caller holds, while
 * UniverseCombat owns the flying drones and missiles and advances them in step(). Each step flies
 * the drones, drops the stowed ones, flies the missiles, and last removes the drones that were
 * shot down. Positions of bodies not held here come from the caller's find callback. Damage to
 * drones is applied on the spot; damage to other targets is returned as hits for the caller to
 * apply.
 */
#include "tests/support/universe/universe_combat.h"

#include "tests/support/universe/test_universe.h"
#include "tests/support/universe/wire_quantize.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tervanix::test {

namespace {

namespace sr = net::server_reliable;

// A recalled drone is aboard once this close to its carrier, metres.
constexpr double stow_reach = 12;
// Guarding drones circle their carrier at this rate, radians a second.
constexpr double orbit_rate = 0.6;

double length(glm::dvec2 v)
{
    return std::sqrt(v.x * v.x + v.y * v.y);
}

// The unit vector along `v`; `otherwise` when it has no length.
glm::dvec2 unit(glm::dvec2 v, glm::dvec2 otherwise)
{
    double const l = length(v);
    return l > 1e-9 ? v / l : otherwise;
}

glm::dvec2 heading_vector(double heading)
{
    return { std::cos(heading), std::sin(heading) };
}

// Turns `heading` toward `wanted` by at most `step` radians.
double turn_toward(double heading, double wanted, double step)
{
    // The wrapped difference makes the turn take the short way round: from 3.0 to -3.0 it is about
    // +0.28, not -6.0.
    double const off = sim::wrap_angle(wanted - heading);
    if (std::fabs(off) <= step)
        return sim::wrap_angle(wanted);
    return sim::wrap_angle(heading + std::copysign(step, off));
}

// Spends `damage` points on the drone's shield, then its hull.
void damage_drone(UniverseDrone& drone, double damage)
{
    spend_damage(drone.shield, drone.hull, drone.def->stats.shield_hp, drone.def->stats.hull_hp, damage);
}

// How far along the ray from `origin` (a unit `direction`) it meets the
// circle; 0 when it starts inside; none when it misses.
std::optional<double> ray_meets(glm::dvec2 origin, glm::dvec2 direction, const CombatBody& body)
{
    glm::dvec2 const v = origin - body.position;
    // Solves for the first crossing of the circle. From (0, 0) along (1, 0) to a body at (10, 0)
    // with radius 2: k is 96, `along` is -10, q is 4, and the ray meets the edge at 10 - 2 = 8.
    double const k = v.x * v.x + v.y * v.y - body.radius * body.radius;
    if (k <= 0)
        return 0.0;
    double const along = v.x * direction.x + v.y * direction.y;
    double const q = along * along - k;
    // A positive `along` means the circle lies behind the origin; a negative q means the line
    // passes beside it. Testing q here also keeps the square root below valid.
    if (along > 0 || q < 0)
        return std::nullopt;
    return -along - std::sqrt(q);
}

} // namespace

// Shield and hull are fractions of their full points, so they are turned into points, reduced and
// turned back. With shield 0.5 of 100, hull 1.0 of 200 and 80 damage, the shield absorbs 50 and
// ends at 0, and the hull loses 30 and ends at 0.85. Negative damage counts as none, and the hull
// never ends below 0.
void spend_damage(float& shield, float& hull, double shield_hp, double hull_hp, double damage)
{
    double left = std::max(damage, 0.0);
    if (shield_hp > 0) {
        double const points = std::max<double>(shield, 0) * shield_hp;
        double const absorbed = std::min(points, left);
        left -= absorbed;
        shield = static_cast<float>((points - absorbed) / shield_hp);
    } else {
        shield = 0;
    }
    // Keeps the division below defined for a hull with no points.
    hull_hp = std::max(hull_hp, 1e-9);
    hull = static_cast<float>(std::max(0.0, std::max<double>(hull, 0) * hull_hp - left) / hull_hp);
}

// Slew rates and lasers get one entry per hardpoint, even where the weapon is unknown or no laser,
// so that an index means the same gun in each list. A gun with no known weapon gets a slew rate of
// 0.
UniverseGuns hull_guns(const sim::HullDef& hull, const sim::GameData& game)
{
    UniverseGuns guns;
    guns.mounts = sim::hull_mounts_from_def(hull);
    for (auto const& hardpoint : hull.hardpoints) {
        auto const weapon = sim::find_weapon_def(game, hardpoint.default_weapon);
        auto const* laser = weapon ? std::get_if<sim::Laser>(&weapon->kind) : nullptr;
        guns.slew_rates.push_back(weapon ? weapon->slew_rate_deg * sim::pi / 180.0 : 0.0);
        guns.lasers.push_back(laser ? std::optional(*laser) : std::nullopt);
    }
    guns.yaws = sim::initial_turret_yaws(guns.mounts);
    return guns;
}

void aim_guns(UniverseGuns& guns, const sim::ShipPose& pose, glm::dvec2 aim, double dt)
{
    sim::aim_turrets(guns.yaws, guns.mounts, guns.slew_rates, pose, aim, dt);
}

// Gives one entry per mount: the nearest body its laser reaches, or none. It only reports hits and
// spends no damage. A body whose circle contains the gun is met at distance 0, so a shooter listed
// among `bodies` can block its own guns.
std::vector<std::optional<net::NetId>> gun_hits(const UniverseGuns& guns, const sim::ShipPose& pose,
    std::span<const std::pair<net::NetId, CombatBody>> bodies)
{
    std::vector<std::optional<net::NetId>> hits(guns.mounts.size());
    for (size_t i = 0; i < guns.mounts.size() && i < guns.lasers.size() && i < guns.yaws.size(); ++i) {
        if (!guns.lasers[i])
            continue;
        glm::dvec2 const origin = sim::hardpoint_world_position(pose, guns.mounts[i]);
        glm::dvec2 const direction = heading_vector(pose.heading + guns.yaws[i]);
        std::optional<double> nearest;
        for (auto const& [id, body] : bodies) {
            auto const at = ray_meets(origin, direction, body);
            // Range is measured to the edge of the circle, not its centre. At equal distances the
            // body listed first is kept.
            if (at && *at <= guns.lasers[i]->range && (!nearest || *at < *nearest)) {
                nearest = at;
                hits[i] = id;
            }
        }
    }
    return hits;
}

// Takes the first hardpoint whose launcher names a known missile and ignores later ones. The
// magazine starts full, and no launch sequence has been seen yet.
std::optional<UniverseLauncher> hull_launcher(const sim::HullDef& hull, const sim::GameData& game)
{
    for (auto const& hardpoint : hull.hardpoints) {
        auto const weapon = sim::find_weapon_def(game, hardpoint.default_weapon);
        auto const* launcher = weapon ? std::get_if<sim::Launcher>(&weapon->kind) : nullptr;
        if (!launcher)
            continue;
        auto missile = sim::find_missile_def(game, launcher->missile);
        if (!missile)
            continue;
        return UniverseLauncher { std::move(missile), launcher->magazine, launcher->reload_s, launcher->magazine, 0,
            std::nullopt };
    }
    return std::nullopt;
}

unsigned take_launches(UniverseLauncher& launcher, uint8_t launch_seq)
{
    // The first sequence seen only sets the baseline and counts as no launches. After that the
    // difference is cut to a byte so the counter may wrap: from 254 to 1 is 3 launches. Values
    // must arrive in order, since a step back would read as a large count. Rounds are not touched
    // here.
    uint8_t const before = launcher.launch_seq.value_or(launch_seq);
    launcher.launch_seq = launch_seq;
    return static_cast<uint8_t>(launch_seq - before);
}

void reload_launcher(UniverseLauncher& launcher, double dt)
{
    // Progress is held at 0 while the magazine is full, so the first round fired starts a whole
    // reload.
    if (launcher.rounds >= launcher.magazine) {
        launcher.reload = 0;
        return;
    }
    // Progress is a fraction of one round: with a reload of 2 s and steps of 0.5 s, a round
    // arrives on the fourth call. A call adds at most one round and drops any excess time; a
    // reload time of 0 gives one round per call.
    launcher.reload += launcher.reload_s > 0 ? dt / launcher.reload_s : 1.0;
    if (launcher.reload >= 1) {
        ++launcher.rounds;
        launcher.reload = 0;
    }
}

uint8_t launcher_reload_byte(const UniverseLauncher& launcher)
{
    // A full magazine has its progress reset to 0, so it needs its own case to show as 255.
    return launcher.rounds >= launcher.magazine ? 255 : fraction_byte(launcher.reload);
}

void UniverseCombat::launch_missile(const MissileLaunch& launch, glm::dvec2 target)
{
    glm::dvec2 const way = unit(target - launch.from, { 1, 0 });
    UniverseMissile missile;
    missile.id = launch.id;
    missile.owner = launch.owner;
    missile.target = launch.target;
    missile.zone = launch.zone;
    missile.def = launch.def;
    // Starts the missile clear of the launching body by its own radius too: with clearance 20 and
    // radius 1 it appears 21 from the launch point. A target at the launch point itself sends it
    // along +x.
    missile.position = launch.from + way * (launch.clearance + launch.def->collision_radius);
    missile.heading = std::atan2(way.y, way.x);
    m_missiles.push_back(std::move(missile));
}

// Launches nothing while any drone of this carrier is still out. Otherwise it takes ready slots in
// bay order up to the active limit and returns the slots used; the bay snapshot itself is not
// changed.
std::vector<uint8_t> UniverseCombat::deploy_drones(const DroneLaunch& launch, const net::DroneBaySnapshot& bay,
    const sim::GameData& game, const std::function<net::NetId()>& new_id)
{
    std::vector<uint8_t> deployed;
    if (!launch.bay || has_drones_out(launch.carrier))
        return deployed;
    glm::dvec2 const forward = heading_vector(launch.heading);
    glm::dvec2 const left { -forward.y, forward.x };
    for (auto const& slot : bay.slots) {
        auto const* ready = std::get_if<net::drone_slot_state::Ready>(&slot.state);
        if (!ready || deployed.size() >= launch.bay->max_active)
            continue;
        auto def = sim::find_drone_def(game, slot.kind);
        if (!def)
            continue;
        // Uses the number already launched, so skipped slots leave no gap. With a spacing of 10
        // the drones sit at -5, +5, +15 and so on, to the left of the bay's launch point when
        // positive.
        double const side = (static_cast<double>(deployed.size()) - 0.5) * launch.bay->launch_spacing;
        UniverseDrone drone;
        drone.id = new_id();
        drone.carrier = launch.carrier;
        drone.slot = slot.slot;
        drone.zone = launch.zone;
        // Must come before `def` is moved into the drone on the next line.
        drone.weapon = sim::find_weapon_def(game, def->hardpoint.default_weapon);
        drone.def = std::move(def);
        drone.position = launch.position + forward * launch.bay->launch_offset[0]
            + left * (launch.bay->launch_offset[1] + side);
        drone.heading = launch.heading;
        drone.hull = ready->hull;
        drone.shield = ready->shield;
        m_drones.push_back(std::move(drone));
        deployed.push_back(slot.slot);
    }
    return deployed;
}

// Also cancels a recall in progress. A drone that is itself the target keeps its current orders.
void UniverseCombat::engage(net::NetId carrier, net::NetId target)
{
    for (auto& drone : m_drones)
        if (drone.carrier == carrier && drone.id != target) {
            drone.engaged = target;
            drone.returning = false;
        }
}

// Only changes orders; the drones stay out until fly_drone brings each within reach of the
// carrier.
void UniverseCombat::recall(net::NetId carrier)
{
    for (auto& drone : m_drones)
        if (drone.carrier == carrier) {
            drone.engaged.reset();
            drone.firing = false;
            drone.returning = true;
        }
}

// Removes the carrier's drones at once, wherever they are, and hands back the hull and shield each
// slot should resume with. No destruction event is produced.
std::vector<StowedDrone> UniverseCombat::stow_all(net::NetId carrier)
{
    std::vector<StowedDrone> stowed;
    std::erase_if(m_drones, [&](const UniverseDrone& drone) {
        if (drone.carrier != carrier)
            return false;
        stowed.push_back({ drone.id, drone.carrier, drone.slot, drone.hull, drone.shield });
        return true;
    });
    return stowed;
}

// Unlike stow_all, this hands over the whole drones with position, target and orders, so that
// put_back can resume them, under another carrier id if need be.
std::vector<UniverseDrone> UniverseCombat::set_aside(net::NetId carrier)
{
    std::vector<UniverseDrone> aside;
    std::erase_if(m_drones, [&](UniverseDrone& drone) {
        if (drone.carrier != carrier)
            return false;
        aside.push_back(std::move(drone));
        return true;
    });
    return aside;
}

void UniverseCombat::put_back(std::vector<UniverseDrone> drones, net::NetId carrier)
{
    for (UniverseDrone& drone : drones) {
        drone.carrier = carrier;
        m_drones.push_back(std::move(drone));
    }
}

bool UniverseCombat::has_drones_out(net::NetId carrier) const
{
    return std::ranges::any_of(m_drones, [&](const UniverseDrone& drone) { return drone.carrier == carrier; });
}

std::optional<CombatBody> UniverseCombat::drone_body(size_t zone, net::NetId id) const
{
    for (auto const& drone : m_drones)
        if (drone.id == id && drone.zone == zone)
            return CombatBody { drone.position, drone.def->stats.collision_radius };
    return std::nullopt;
}

bool UniverseCombat::harm_drone(net::NetId id, double damage)
{
    // The test for hull above zero matters: a stowed drone is marked with -1, and spending damage
    // on it would raise that to 0, which means destroyed. False tells the caller to report the
    // damage as a hit instead.
    for (auto& drone : m_drones)
        if (drone.id == id && drone.hull > 0) {
            damage_drone(drone, damage);
            return true;
        }
    return false;
}

// Drones held here are looked up first; any other id goes to the caller's callback.
std::optional<CombatBody> UniverseCombat::body(size_t zone, net::NetId id, const FindCombatBody& find) const
{
    if (auto drone = drone_body(zone, id))
        return drone;
    return find(zone, id);
}

void UniverseCombat::fly_drone(UniverseDrone& drone, double dt, const FindCombatBody& find, uint64_t tick,
    CombatStep& out)
{
    auto const carrier = find(drone.zone, drone.carrier);
    if (!carrier) {
        // A carrier that has left the zone takes its drones with it.
        out.stowed.push_back({ drone.id, drone.carrier, drone.slot, drone.hull, drone.shield });
        // Marked rather than erased, because step() is still looping over the drones. The mark
        // comes after the real hull has been copied out.
        drone.hull = -1;
        return;
    }
    std::optional<CombatBody> target = drone.engaged ? body(drone.zone, *drone.engaged, find) : std::nullopt;
    // The leash runs from carrier to target, not to the drone. A target that is gone or beyond it
    // is forgotten, so the drone goes back to circling and does not resume if the target returns.
    if (target && length(target->position - carrier->position) > drone.def->leash_range)
        target.reset();
    if (!target)
        drone.engaged.reset();

    glm::dvec2 wanted = drone.position;
    if (drone.returning) {
        wanted = carrier->position;
    } else if (target) {
        // Holds station on the side of the target where the drone already is. With a target radius
        // of 10 and a standoff of 40 it settles 50 from the centre, backing off if it is closer.
        glm::dvec2 const away = unit(drone.position - target->position, heading_vector(drone.heading + sim::pi));
        wanted = target->position + away * (target->radius + drone.def->standoff_range);
    } else {
        // The angle comes from the tick and not from stored state. Each slot is a quarter turn
        // ahead of the one before, and a full circle takes about 10.5 s.
        double const phase = static_cast<double>(tick) * universe_tick_seconds * orbit_rate + drone.slot * sim::pi / 2;
        wanted = carrier->position + heading_vector(phase) * (carrier->radius + drone.def->orbit_radius);
    }
    glm::dvec2 const to_go = wanted - drone.position;
    // Capped at the distance left so the drone never overshoots. At speed 100 and dt 0.05 it can
    // cover 5, but with 2 to go it moves 2 and reports a velocity of 40.
    double const step = std::min(length(to_go), drone.def->stats.max_speed * dt);
    glm::dvec2 const way = unit(to_go, heading_vector(drone.heading));
    drone.velocity = dt > 0 ? way * (step / dt) : glm::dvec2 { 0, 0 };
    drone.position += way * step;
    glm::dvec2 const facing = target ? target->position - drone.position : drone.velocity;
    // A drone with no target that is standing still keeps its heading.
    if (length(facing) > 1e-6)
        drone.heading = turn_toward(drone.heading, std::atan2(facing.y, facing.x), drone.def->stats.turn_rate * dt);

    if (drone.returning && length(carrier->position - drone.position) <= carrier->radius + stow_reach) {
        out.stowed.push_back({ drone.id, drone.carrier, drone.slot, drone.hull, drone.shield });
        drone.hull = -1;
        return;
    }
    // A drone without a laser never fires, however close it flies.
    auto const* laser = drone.weapon ? std::get_if<sim::Laser>(&drone.weapon->kind) : nullptr;
    // Distance is taken to the target's edge, using the shorter of the two ranges: with a laser
    // range of 300, an engage range of 200 and a target radius of 20, it fires within 220 of the
    // centre.
    drone.firing = laser && target
        && length(target->position - drone.position) <= target->radius + std::min(laser->range, drone.def->engage_range);
    if (!drone.firing)
        return;
    // The beam deals its damage continuously, a share for each step. The hit names the carrier,
    // not the drone, as its source.
    double const damage = laser->dps * dt;
    if (!harm_drone(*drone.engaged, damage))
        out.hits.push_back({ drone.zone, *drone.engaged, drone.carrier, damage });
}

CombatStep UniverseCombat::step(uint64_t tick, double dt, const FindCombatBody& find)
{
    CombatStep out;
    // Hull doubles as a marker: below zero is stowed, exactly zero is shot down. A drone shot down
    // during this loop stays in the list until the end of the step, where its event is made.
    for (auto& drone : m_drones)
        if (drone.hull >= 0)
            fly_drone(drone, dt, find, tick, out);
    // Stowed drones were marked below zero; they leave without an event.
    std::erase_if(m_drones, [](const UniverseDrone& drone) { return drone.hull < 0; });

    for (auto& missile : m_missiles) {
        missile.age_s += dt;
        auto const target = body(missile.zone, missile.target, find);
        // Without a target the missile keeps its heading and flies on until its lifetime ends.
        if (target) {
            glm::dvec2 const to_target = target->position - missile.position;
            missile.heading = turn_toward(
                missile.heading, std::atan2(to_target.y, to_target.x), missile.def->turn_rate * dt);
        }
        glm::dvec2 const travel = heading_vector(missile.heading) * (missile.def->speed * dt);
        // A hit anywhere along this step's path counts, so a fast missile cannot pass through.
        std::optional<net::NetId> victim;
        if (target) {
            glm::dvec2 const to_target = target->position - missile.position;
            // Finds the point of this step's path nearest the target as a fraction from 0 to 1.
            // From (0, 0) travelling (30, 0) with a target at (20, 5), it is 600 / 900, so the
            // nearest point is (20, 0), 5 away: a hit if the two radii sum to 6. The floor of 1e-9
            // covers a step with no travel.
            double const along = std::clamp(
                (to_target.x * travel.x + to_target.y * travel.y) / std::max(1e-9, travel.x * travel.x + travel.y * travel.y),
                0.0, 1.0);
            glm::dvec2 const closest = missile.position + travel * along;
            if (length(target->position - closest) <= target->radius + missile.def->collision_radius) {
                victim = missile.target;
                missile.position = closest;
            }
        }
        if (!victim)
            missile.position += travel;
        if (!victim && missile.age_s < missile.def->lifetime_s)
            continue;
        // A missile that runs out of lifetime skips the damage but still detonates, with no victim
        // in its event.
        if (victim && !harm_drone(*victim, missile.def->damage))
            out.hits.push_back({ missile.zone, *victim, missile.owner, missile.def->damage });
        out.events.push_back({ missile.zone, missile.id,
            sr::MissileDetonated { missile.id, tick, { missile.position.x, missile.position.y }, victim } });
        // Marks the missile for removal after the loop; a live one has its age raised by each
        // step.
        missile.age_s = -1;
    }
    std::erase_if(m_missiles, [](const UniverseMissile& missile) { return missile.age_s < 0; });

    // Runs after both drones and missiles have dealt damage, so a drone hit by several in one step
    // yields one event. Stowed drones are already gone, so what is left at zero was shot down.
    std::erase_if(m_drones, [&](const UniverseDrone& drone) {
        if (drone.hull > 0)
            return false;
        out.events.push_back({ drone.zone, drone.id,
            sr::DroneDestroyed { { drone.id, tick, { drone.position.x, drone.position.y } } }, drone.carrier,
            drone.slot });
        return true;
    });
    return out;
}

// Range is measured to the centre, ignoring the body's radius. Missiles are listed before drones.
std::vector<std::pair<net::NetId, net::EntityStatic>> UniverseCombat::in_view(
    size_t zone, glm::dvec2 here, double range) const
{
    std::vector<std::pair<net::NetId, net::EntityStatic>> seen;
    for (auto const& missile : m_missiles)
        if (missile.zone == zone && length(missile.position - here) <= range)
            seen.emplace_back(missile.id, net::entity_static::Missile { missile.def->id, missile.owner });
    for (auto const& drone : m_drones)
        if (drone.zone == zone && length(drone.position - here) <= range)
            seen.emplace_back(drone.id, net::entity_static::Drone { drone.def->id, drone.carrier, drone.slot });
    return seen;
}

std::optional<net::QuantEntity> UniverseCombat::quantize(uint32_t id, net::SnapshotOrigin origin) const
{
    for (auto const& missile : m_missiles)
        if (missile.id.value == id) {
            // A missile stores no velocity; it always flies at full speed along its heading.
            glm::dvec2 const velocity = heading_vector(missile.heading) * missile.def->speed;
            net::QuantEntity q = quantized_motion(missile.id, missile.position, missile.heading, velocity, origin);
            q.throttle = length(velocity) > 1 ? 255 : 0;
            q.target = missile.target.value;
            return q;
        }
    for (auto const& drone : m_drones)
        if (drone.id.value == id) {
            net::QuantEntity q = quantized_motion(drone.id, drone.position, drone.heading, drone.velocity, origin);
            q.throttle = length(drone.velocity) > 1 ? 255 : 0;
            q.hp = fraction_byte(drone.hull);
            q.shield = fraction_byte(drone.shield);
            // 0 stands for no target here and in the beam hits below.
            q.target = drone.engaged ? drone.engaged->value : 0;
            q.firing = drone.firing ? 1 : 0;
            // The zapper turns freely: it points where the drone faces.
            q.turrets.push_back(0);
            // Pairs with the single turret entry above, and names a victim only while the drone is
            // firing.
            q.beam_hits.push_back(drone.firing && drone.engaged ? drone.engaged->value : 0);
            return q;
        }
    return std::nullopt;
}

} // namespace tervanix::test
