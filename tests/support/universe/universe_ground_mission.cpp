#include "tests/support/universe/universe_ground_mission.h"

#include "character/ground_weapon_stats.h"
#include "net/character_checks.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tervanix::test {

namespace {

namespace csr = net::character_server_reliable;
namespace ccr = net::character_client_reliable;

// Metres above the feet of a character standing; a crouched one's are lower
// in the ratio of its crouched height to its standing height.
constexpr double hip_muzzle_height = 1.3;
// An aimed rifle is at the shoulder: a shooter close behind a crate lower than
// that fires over it where the line to its target clears the crate's top.
constexpr double shouldered_muzzle_height = 1.65;
constexpr double chest_height = 1.1; // where a shot strikes a character
constexpr double muzzle_reach = 0.5;  // ahead of the body
constexpr double hit_radius = 0.7;    // how near a shot's line passes to count as a hit
constexpr double longest_shot = 50;   // metres: no shot travels farther
constexpr double relay_reach = 2.5;   // metres from the relay console
constexpr uint64_t return_wait_ticks = 150;
constexpr double cover_probe_step = 0.1;    // metres between the points a shot's line is tested at
constexpr double cover_probe_radius = 0.04; // the ball tested there

struct Point {
    double x = 0, y = 0, z = 0;
};

Point point_of(const net::Vec3& v) { return { v.x, v.y, v.z }; }
net::Vec3 vec_of(Point p) { return { p.x, p.y, p.z }; }
double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }
double flat_distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
Point raised(const character::CharacterState& s, double height) { return { s.position.x, s.position.y, s.position.z + height }; }

bool alive(const character::CharacterState& s) { return character::health(s) > 0; }

double stance_scale(const character::CharacterState& s, const net::CharacterControllerConfig& build)
{
    return s.crouched && build.standing_height > 0 ? double(build.crouched_height) / double(build.standing_height) : 1.0;
}

Point chest_of(const character::CharacterState& s, const net::CharacterControllerConfig& build)
{
    return raised(s, chest_height * stance_scale(s, build));
}

// A shooter's muzzle, half a metre ahead of its body along `dir` (level):
// at the shoulder while it aims, else at the hip.
Point muzzle_of(const character::CharacterState& s, const net::CharacterControllerConfig& build, Point dir)
{
    double const height = s.flags[character::AIMING_FLAG] ? shouldered_muzzle_height : hip_muzzle_height;
    Point const body = raised(s, height * stance_scale(s, build));
    return { body.x + dir.x * muzzle_reach, body.y + dir.y * muzzle_reach, body.z };
}

bool is_commander(const GroundAlien& alien) { return alien.spawn.role == net::GroundEnemyRole::Commander; }

uint8_t actor_kind_byte(const net::GroundActorKind& kind)
{
    if (auto const* alien = std::get_if<net::ground_actor_kind::GreyAlien>(&kind))
        return static_cast<uint8_t>(1 + alien->variant);
    if (auto const* commander = std::get_if<net::ground_actor_kind::GreyCommander>(&kind))
        return static_cast<uint8_t>(4 + commander->variant);
    return 0;
}

net::QuantCharacterState quantized(const character::CharacterState& s, net::NetId id)
{
    net::QuantCharacterState q = quantize_character_state(s, id);
    q.actor_kind = actor_kind_byte(s.actor_kind);
    q.suit_rgb = s.suit_rgb;
    return q;
}

bool outside_protected_zone(const net::GroundEncounterInfo& encounter, const character::CharacterState& s)
{
    return distance(point_of(s.position), point_of(encounter.safe_spawn)) > double(encounter.protected_radius);
}

bool weapon_action_running(const character::CharacterState& s)
{
    if (!s.action)
        return false;
    uint64_t length = 0;
    switch (*s.action) {
    case net::CharacterActionKind::Equip: length = character::EQUIP_TICKS; break;
    case net::CharacterActionKind::Holster: length = character::HOLSTER_TICKS; break;
    case net::CharacterActionKind::Reload: length = character::RELOAD_TICKS; break;
    case net::CharacterActionKind::Jump:
    case net::CharacterActionKind::Land: return false;
    }
    return s.tick >= s.action_start_tick && s.tick - s.action_start_tick < length;
}

// Takes `damage` off the character's health (never below 0) and marks the
// damage; true when it fell.
std::pair<uint16_t, bool> wound(character::CharacterState& s, uint16_t damage, uint64_t tick)
{
    uint16_t const dealt = std::min(damage, character::health(s));
    if (dealt == 0)
        return { 0, false };
    s.combat.counters[0] = static_cast<uint16_t>(character::health(s) - dealt);
    s.combat.damage_tick = tick;
    s.combat.damage_value = 1;
    return { dealt, character::health(s) == 0 };
}

void mark_shot(character::CharacterState& s, uint64_t tick)
{
    s.combat.shot_tick = tick;
    s.combat.shot_value = 1;
}

// What every pilot of the mission is told, each under its own visit once the
// tick is done (see addressed).
using Heard = std::vector<net::CharacterServerReliable>;

uint16_t troopers_alive(const GroundMission& mission)
{
    return static_cast<uint16_t>(std::ranges::count_if(
        mission.aliens, [](const GroundAlien& a) { return !is_commander(a) && alive(a.state); }));
}

bool commander_alive(const GroundMission& mission)
{
    return std::ranges::any_of(mission.aliens, [](const GroundAlien& a) { return is_commander(a) && alive(a.state); });
}

void send_status(GroundMission& mission, Heard& out)
{
    out.push_back(csr::GroundObjective { {}, mission.status });
}

// A fallen alien changes the objective: one guard fewer, or the commander down.
void alien_fell(GroundMission& mission, const GroundAlien& alien, Heard& out)
{
    auto& status = mission.status;
    if (!is_commander(alien) && status.phase == net::GroundObjectivePhase::RelayOnline) {
        status.guards_remaining = troopers_alive(mission);
        send_status(mission, out);
    } else if (is_commander(alien) && status.phase == net::GroundObjectivePhase::CommanderActive) {
        status.phase = net::GroundObjectivePhase::Cleared;
        send_status(mission, out);
    }
}

// Where the world stops a shot from `from` to `to`: the first of its points,
// a step apart, at which a small ball touches a collider; none for a clear
// line. The step is finer than any wall is thick.
std::optional<Point> first_obstacle(character::CharacterCollisionWorld& world, Point from, Point to)
{
    double const length = distance(from, to);
    int const steps = static_cast<int>(std::ceil(length / cover_probe_step));
    for (int i = 1; i < steps; ++i) {
        double const t = double(i) / steps;
        Point const at { from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, from.z + (to.z - from.z) * t };
        if (character::capsule_overlaps_world(world, { at.x, at.y, at.z - cover_probe_radius }, cover_probe_radius,
                2 * cover_probe_radius))
            return at;
    }
    return std::nullopt;
}

// The pilot's shot along its look heading: the nearest living alien whose
// chest the heading passes within reach of, struck at its chest, else a miss
// level to the weapon's range; a wall or crate on the line from the muzzle to
// that point stops it. Crewmates are not hit: the shot passes them.
void fire_pilot_shot(GroundMission& mission, GroundMissionPilot& shooter, const net::CharacterControllerConfig& build,
    uint64_t tick, uint64_t input_tick, Heard& out)
{
    character::CharacterState& pilot = shooter.walker.state;
    auto const stats = character::ground_weapon_stats(pilot.weapon_profile);
    double const range = std::min(stats.range_m, longest_shot);
    Point const dir { std::cos(double(pilot.look_yaw)), std::sin(double(pilot.look_yaw)), 0 };
    Point const origin = muzzle_of(pilot, build, dir);

    GroundAlien* target = nullptr;
    double target_along = 0;
    for (GroundAlien& alien : mission.aliens) {
        if (!alive(alien.state))
            continue;
        Point const chest = chest_of(alien.state, build);
        double const along = (chest.x - origin.x) * dir.x + (chest.y - origin.y) * dir.y;
        double const across = std::abs((chest.x - origin.x) * dir.y - (chest.y - origin.y) * dir.x);
        if (along <= 0 || along > range || across > hit_radius)
            continue;
        if (!target || along < target_along) {
            target = &alien;
            target_along = along;
        }
    }

    double const reach = target ? target_along : range;
    double const end_height = target ? chest_of(target->state, build).z : origin.z;
    Point const end { origin.x + dir.x * reach, origin.y + dir.y * reach, end_height };
    std::optional<Point> const obstacle
        = shooter.walker.world ? first_obstacle(*shooter.walker.world, origin, end) : std::nullopt;

    net::GroundShotEvent shot;
    shot.shooter = shooter.walker.net_id;
    shot.shooter_kind = net::ground_actor_kind::Pilot {};
    shot.origin = vec_of(origin);
    shot.tick = tick;
    shot.seq = ++shooter.shot_seq;
    if (obstacle) {
        target = nullptr;
        shot.end = vec_of(*obstacle);
        shot.impact = net::ground_shot_impact::World { { float(-dir.x), float(-dir.y), 0.0f } };
    } else if (target) {
        shot.end = vec_of(end);
        auto const [dealt, killed] = wound(target->state, stats.damage, tick);
        shot.hit = target->net_id;
        shot.killed = killed;
        shot.impact = net::ground_shot_impact::Actor { target->state.actor_kind, dealt };
    } else {
        shot.end = vec_of(end);
        shot.impact = net::ground_shot_impact::Miss {};
    }
    pilot.combat.counters[1] = static_cast<uint16_t>(pilot.combat.counters[1] - 1);
    mark_shot(pilot, tick);
    shooter.next_shot_tick = input_tick + stats.fire_interval_ticks;
    out.push_back(csr::GroundShot { {}, shot });
    if (target && shot.killed)
        alien_fell(mission, *target, out);
}

bool pilot_may_fire(const GroundMissionPilot& shooter, const GroundMissionSettings& settings, uint64_t input_tick)
{
    auto const& info = settings.world.info;
    character::CharacterState const& pilot = shooter.walker.state;
    return info.encounter && info.rules.combat_policy == net::CombatPolicy::Hostile && alive(pilot)
        && pilot.combat.counters[1] > 0 && character::weapon_is_held(pilot) && !weapon_action_running(pilot)
        && outside_protected_zone(*info.encounter, pilot) && input_tick >= shooter.next_shot_tick;
}

void cancel_channel(GroundMission& mission, Heard& out)
{
    if (!mission.status.activator)
        return;
    mission.status.activator.reset();
    mission.status.channel_end_tick.reset();
    send_status(mission, out);
}

// A pilot that falls or leaves stops the relay override it was channelling.
void pilot_gone_from_console(GroundMission& mission, net::NetId pilot, Heard& out)
{
    if (mission.status.activator == pilot)
        cancel_channel(mission, out);
}

// A reload that has run its length moves rounds from the reserve into the
// magazine, as many as it holds; one cut short by a holster moves none.
void finish_pilot_reload(character::CharacterState& pilot, bool was_reloading, uint16_t reload_seq)
{
    bool const same_reload = pilot.action == net::CharacterActionKind::Reload && pilot.action_seq == reload_seq;
    if (!was_reloading || !same_reload || weapon_action_running(pilot))
        return;
    auto& counters = pilot.combat.counters;
    uint16_t const capacity = character::ground_weapon_stats(pilot.weapon_profile).magazine_capacity;
    uint16_t const moved = std::min<uint16_t>(uint16_t(capacity - std::min(counters[1], capacity)), counters[2]);
    counters[1] = uint16_t(counters[1] + moved);
    counters[2] = uint16_t(counters[2] - moved);
}

// The pilot's inputs in tick order; a fallen pilot stands still.
void step_pilot(GroundMission& mission, GroundMissionPilot& shooter, const GroundMissionSettings& settings, uint64_t tick,
    Heard& out)
{
    OnFootCharacter& pilot = shooter.walker;
    for (auto [input_tick, input] : pilot.pending) {
        if (!alive(pilot.state)) {
            input.move_dir = { 0, 0 };
            input.fire = false;
            input.aim = false;
        }
        bool const was_reloading
            = pilot.state.action == net::CharacterActionKind::Reload && weapon_action_running(pilot.state);
        uint16_t const reload_seq = pilot.state.action_seq;
        step_at_input_tick(pilot, input_tick, input);
        finish_pilot_reload(pilot.state, was_reloading, reload_seq);
        // The rifle's pace is counted in the pilot's own ticks: a client at a
        // few frames a second sends its inputs in bursts, several to one
        // universe tick, and each of them may carry a shot.
        if (input.fire && pilot_may_fire(shooter, settings, input_tick))
            fire_pilot_shot(mission, shooter, settings.world.info.controller, tick, input_tick, out);
    }
    pilot.pending.clear();
}

// An alien's line of fire at the pilot's chest from its muzzle, and where
// the world stops it, if it does.
struct AlienLine {
    Point origin, chest, dir;
    std::optional<Point> cover;
};

AlienLine alien_line(OnFootCharacter& target, const GroundAlien& alien, const net::CharacterControllerConfig& build)
{
    Point const chest = chest_of(target.state, build);
    Point const body = point_of(alien.state.position);
    double const flat = std::max(flat_distance(body, chest), 1e-3);
    Point const dir { (chest.x - body.x) / flat, (chest.y - body.y) / flat, 0 };
    Point const origin = muzzle_of(alien.state, build, dir);
    std::optional<Point> cover;
    if (target.world)
        cover = first_obstacle(*target.world, origin, chest);
    return { origin, chest, dir, cover };
}

// Whether the alien's shot of this number passes beside the pilot: every
// fourth at a pilot standing still, every other one at a pilot on the move.
bool alien_shot_wide(const GroundAlien& alien, const OnFootCharacter& target, const GroundMissionSettings& settings)
{
    auto const& v = target.state.velocity;
    bool const moving = std::hypot(v.x, v.y) > settings.alien_tracking_speed;
    return alien.shot_seq % (moving ? 2 : 4) == 0;
}

// An alien's shot along its line of fire: one the world stops strikes the
// wall or crate the pilot hides behind; a wide one passes beside the pilot.
void fire_alien_shot(GroundMission& mission, GroundAlien& alien, OnFootCharacter& target,
    const GroundMissionSettings& settings, const AlienLine& line, uint64_t tick, Heard& out)
{
    character::CharacterState& pilot = target.state;
    Point const chest = line.chest, dir = line.dir;
    net::GroundShotEvent shot;
    shot.shooter = alien.net_id;
    shot.shooter_kind = alien.state.actor_kind;
    shot.origin = vec_of(line.origin);
    shot.tick = tick;
    shot.seq = ++alien.shot_seq;
    if (line.cover) {
        shot.end = vec_of(*line.cover);
        shot.impact = net::ground_shot_impact::World { { float(-dir.x), float(-dir.y), 0.0f } };
    } else if (!alien_shot_wide(alien, target, settings)) {
        shot.end = vec_of(chest);
        uint16_t const damage = is_commander(alien) ? settings.commander_damage : settings.trooper_damage;
        auto const [dealt, killed] = wound(pilot, damage, tick);
        shot.hit = target.net_id;
        shot.killed = killed;
        shot.impact = dealt > 0 ? net::GroundShotImpact(net::ground_shot_impact::Actor { pilot.actor_kind, dealt })
                                : net::GroundShotImpact(net::ground_shot_impact::Miss {});
        if (dealt == 0)
            shot.hit.reset();
    } else {
        shot.end = vec_of({ chest.x - dir.y * 0.9, chest.y + dir.x * 0.9, chest.z });
        shot.impact = net::ground_shot_impact::Miss {};
    }
    mark_shot(alien.state, tick);
    alien.next_shot_tick = tick + settings.alien_fire_ticks;
    out.push_back(csr::GroundShot { {}, shot });
    if (shot.killed)
        pilot_gone_from_console(mission, target.net_id, out);
}

// The pilot an alien at `here` engages: the nearest living one in sight
// outside the boarding zone; none when there is none.
OnFootCharacter* pilot_to_engage(GroundMission& mission, const GroundMissionSettings& settings, Point here)
{
    auto const& encounter = *settings.world.info.encounter;
    OnFootCharacter* nearest = nullptr;
    double nearest_gap = 0;
    for (GroundMissionPilot& pilot : mission.pilots) {
        character::CharacterState const& s = pilot.walker.state;
        double const gap = flat_distance(here, point_of(s.position));
        if (!pilot.walker.entered || !alive(s) || !outside_protected_zone(encounter, s) || gap > settings.alien_sight)
            continue;
        if (!nearest || gap < nearest_gap) {
            nearest = &pilot.walker;
            nearest_gap = gap;
        }
    }
    return nearest;
}

// An alien engages a living pilot in sight outside the boarding zone, the
// nearest of them: it turns to it, closes in to its keeping distance and
// shoots, into the cover the pilot keeps behind too. It finds a pilot on its
// clear line only after its reaction time: its first shot once engaged, its
// first after the pilot breaks cover and its first at another pilot wait that
// long. The commander keeps to its bay while the relay is online.
void step_alien(GroundMission& mission, GroundAlien& alien, const GroundMissionSettings& settings,
    character::CharacterCollisionWorld& world, uint64_t tick, Heard& out)
{
    if (!alive(alien.state) || !mission.alien_controller)
        return;
    Point const here = point_of(alien.state.position);
    bool const on_guard = !is_commander(alien) || mission.status.phase != net::GroundObjectivePhase::RelayOnline;
    OnFootCharacter* const target = on_guard ? pilot_to_engage(mission, settings, here) : nullptr;
    bool const engaged = target != nullptr;
    if (!target || alien.engaged != target->net_id)
        alien.pilot_in_view = false;
    alien.engaged = target ? std::optional(target->net_id) : std::nullopt;
    Point const there = target ? point_of(target->state.position) : here;
    double const gap = flat_distance(here, there);

    character::CharacterInput input;
    input.look_yaw = static_cast<float>(alien.state.yaw);
    if (engaged) {
        input.look_yaw = static_cast<float>(std::atan2(there.y - here.y, there.x - here.x));
        input.face_look = true;
        input.aim = true;
        if (gap > settings.alien_keep_distance)
            input.move_dir = { 0, 1 };
    }
    character::CharacterState next = alien.state;
    if (character::character_step(*mission.alien_controller, world, next, input))
        alien.state = next;
    if (!engaged)
        return;
    AlienLine const line = alien_line(*target, alien, settings.world.info.controller);
    bool const in_view = !line.cover;
    if (alien.next_shot_tick == 0 || (in_view && !alien.pilot_in_view))
        alien.next_shot_tick = std::max(alien.next_shot_tick, tick + settings.alien_reaction_ticks);
    alien.pilot_in_view = in_view;
    if (tick >= alien.next_shot_tick)
        fire_alien_shot(mission, alien, *target, settings, line, tick, out);
}

void finish_channel(GroundMission& mission, uint64_t tick, Heard& out)
{
    auto& status = mission.status;
    if (!status.activator || !status.channel_end_tick || tick < *status.channel_end_tick)
        return;
    status.activator.reset();
    status.channel_end_tick.reset();
    status.phase = commander_alive(mission) ? net::GroundObjectivePhase::CommanderActive : net::GroundObjectivePhase::Cleared;
    send_status(mission, out);
}

// A door opens while a pilot stands within its trigger and closes after the last leaves it.
void step_doors(GroundMission& mission, const GroundMissionSettings& settings, uint64_t tick, Heard& out)
{
    for (const net::DoorGroupInfo& door : settings.world.info.doors) {
        bool const near = std::ranges::any_of(mission.pilots, [&](const GroundMissionPilot& pilot) {
            return pilot.walker.entered
                && distance(point_of(pilot.walker.state.position), point_of(door.trigger)) <= double(door.trigger_radius);
        });
        net::DoorPhase& phase = mission.doors[door.id];
        bool const open = phase == net::DoorPhase::Opening || phase == net::DoorPhase::Open;
        if (near == open)
            continue;
        phase = near ? net::DoorPhase::Opening : net::DoorPhase::Closing;
        out.push_back(csr::DoorState { {}, net::CharacterDoorState { door.id, phase, tick } });
    }
}

// What was heard, as each entered pilot's client is sent it: under its own visit.
std::vector<GroundMissionOutput> addressed(const GroundMission& mission, const Heard& heard)
{
    std::vector<GroundMissionOutput> outputs;
    for (const GroundMissionPilot& pilot : mission.pilots) {
        if (!pilot.walker.entered)
            continue;
        GroundMissionOutput& out = outputs.emplace_back();
        out.pilot = pilot.walker.net_id;
        for (net::CharacterServerReliable message : heard) {
            std::visit([&](auto& m) {
                if constexpr (requires { m.visit; })
                    m.visit = pilot.walker.visit;
            }, message);
            out.messages.push_back(std::move(message));
        }
    }
    return outputs;
}

// A pilot boarding with its rifle in hand: the guards open fire the moment it
// leaves the boarding zone.
GroundMissionPilot boarding_pilot(const GroundMissionSettings& settings, const net::WorldVisit& visit, net::NetId pilot_id,
    uint64_t tick)
{
    GroundMissionPilot pilot { start_on_foot(settings.world, visit, pilot_id, tick) };
    pilot.walker.state.weapon_held = true;
    pilot.walker.state.flags[character::WEAPON_HELD_FLAG] = true;
    return pilot;
}

// The states a pilot's client is shown of the others in the world: the
// aliens' and its crewmates'.
std::vector<net::CharacterRemoteSnapshotPart> others_seen(const GroundMission& mission, const GroundMissionPilot& viewer,
    uint64_t tick)
{
    std::vector<net::QuantCharacterState> states;
    for (const GroundAlien& alien : mission.aliens)
        states.push_back(quantized(alien.state, alien.net_id));
    for (const GroundMissionPilot& other : mission.pilots) {
        if (&other == &viewer || !other.walker.entered)
            continue;
        net::QuantCharacterState state = quantized(other.walker.state, other.walker.net_id);
        state.suit_rgb = other.walker.suit_rgb;
        states.push_back(state);
    }
    return remote_snapshot_parts(viewer.walker.visit, tick, states);
}

} // namespace

GroundMission start_ground_mission(const GroundMissionSettings& settings, const net::WorldVisit& visit,
    net::NetId pilot_id, const std::vector<net::NetId>& alien_ids, uint64_t tick)
{
    GroundMission mission;
    mission.pilots.push_back(boarding_pilot(settings, visit, pilot_id, tick));
    if (auto controller = character::new_character_controller(settings.world.info.controller))
        mission.alien_controller = *controller;
    auto const& encounter = settings.world.info.encounter;
    if (!encounter)
        return mission;
    for (size_t i = 0; i < encounter->enemies.size() && i < alien_ids.size(); ++i) {
        net::GroundEnemySpawn const& spawn = encounter->enemies[i];
        GroundAlien alien;
        alien.spawn = spawn;
        alien.net_id = alien_ids[i];
        character::CharacterState& s = alien.state;
        s.position = spawn.position;
        s.yaw = spawn.yaw;
        s.look_yaw = spawn.yaw;
        if (spawn.role == net::GroundEnemyRole::Commander)
            s.actor_kind = net::ground_actor_kind::GreyCommander { spawn.variant };
        else
            s.actor_kind = net::ground_actor_kind::GreyAlien { spawn.variant };
        s.combat.counters = { net::ground_actor_kind_maximum(s.actor_kind), 30, 90 };
        s.weapon_profile = { net::REQUIRED_WEAPON_SLOTS, 0 };
        s.weapon_held = true;
        s.flags[character::GROUNDED_FLAG] = true;
        s.flags[character::WEAPON_HELD_FLAG] = true;
        s.tick = tick;
        mission.aliens.push_back(alien);
    }
    mission.status.generation = 1;
    mission.status.guards_remaining = troopers_alive(mission);
    for (const net::DoorGroupInfo& door : settings.world.info.doors)
        mission.doors[door.id] = net::DoorPhase::Closed;
    return mission;
}

GroundMissionPilot& join_ground_mission(GroundMission& mission, const GroundMissionSettings& settings,
    const net::WorldVisit& visit, net::NetId pilot_id, uint64_t tick)
{
    return mission.pilots.emplace_back(boarding_pilot(settings, visit, pilot_id, tick));
}

GroundMissionPilot* ground_mission_pilot(GroundMission& mission, net::NetId pilot_id)
{
    auto const found = std::ranges::find(mission.pilots, pilot_id, [](const GroundMissionPilot& p) { return p.walker.net_id; });
    return found == mission.pilots.end() ? nullptr : &*found;
}

std::vector<net::CharacterServerReliable> ground_mission_entry(const GroundMission& mission, const net::WorldVisit& visit)
{
    return { csr::GroundObjective { visit, mission.status } };
}

std::vector<GroundMissionOutput> step_ground_mission(
    GroundMission& mission, const GroundMissionSettings& settings, uint64_t tick)
{
    auto const walking = std::ranges::find_if(mission.pilots, [](const GroundMissionPilot& p) { return p.walker.entered; });
    if (walking == mission.pilots.end() || !settings.world.info.encounter)
        return {};
    Heard heard;
    for (GroundMissionPilot& pilot : mission.pilots)
        if (pilot.walker.entered)
            step_pilot(mission, pilot, settings, tick, heard);
    // Every pilot's world holds the same deck; the aliens walk the first's.
    for (GroundAlien& alien : mission.aliens)
        step_alien(mission, alien, settings, *walking->walker.world, tick, heard);
    finish_channel(mission, tick, heard);
    step_doors(mission, settings, tick, heard);

    std::vector<GroundMissionOutput> outputs = addressed(mission, heard);
    for (GroundMissionOutput& out : outputs) {
        GroundMissionPilot const& pilot = *ground_mission_pilot(mission, out.pilot);
        OnFootCharacter const& walker = pilot.walker;
        net::QuantCharacterState own = quantized(walker.state, walker.net_id);
        own.suit_rgb = walker.suit_rgb;
        out.snapshots.push_back(net::character_snapshot::Owner { { walker.visit, tick, walker.last_input_tick, own } });
        for (auto& part : others_seen(mission, pilot, tick))
            out.snapshots.push_back(net::character_snapshot::Remote { std::move(part) });
    }
    return outputs;
}

std::vector<GroundMissionOutput> answer_ground_mission(GroundMission& mission, const GroundMissionSettings& settings,
    net::NetId pilot_id, const net::CharacterClientReliable& request, uint64_t tick)
{
    auto const& encounter = settings.world.info.encounter;
    GroundMissionPilot* const asking = ground_mission_pilot(mission, pilot_id);
    if (!asking || !asking->walker.entered || !encounter)
        return {};
    OnFootCharacter& pilot = asking->walker;
    if (auto const* relay = std::get_if<ccr::ActivateRelay>(&request)) {
        auto& status = mission.status;
        bool const in_reach = encounter->objective
            && distance(point_of(pilot.state.position), point_of(encounter->objective->position)) <= relay_reach;
        if (relay->visit != pilot.visit || status.phase != net::GroundObjectivePhase::RelayOnline
            || status.guards_remaining > 0 || status.activator || !alive(pilot.state) || !in_reach)
            return {};
        status.activator = pilot.net_id;
        status.channel_end_tick = tick + settings.channel_ticks;
        Heard heard;
        send_status(mission, heard);
        return addressed(mission, heard);
    }
    if (auto const* back = std::get_if<ccr::ReturnToBoarding>(&request)) {
        character::CharacterState& s = pilot.state;
        if (back->visit != pilot.visit || alive(s) || tick < s.combat.damage_tick + return_wait_ticks)
            return {};
        s.position = encounter->safe_spawn;
        s.velocity = {};
        s.combat.counters[0] = net::ground_actor_kind_maximum(s.actor_kind);
        s.combat.counters[1] = character::ground_weapon_stats(s.weapon_profile).magazine_capacity;
        return {};
    }
    return {};
}

std::vector<GroundMissionOutput> leave_ground_mission(GroundMission& mission, net::NetId pilot_id)
{
    if (!ground_mission_pilot(mission, pilot_id))
        return {};
    std::erase_if(mission.pilots, [&](const GroundMissionPilot& p) { return p.walker.net_id == pilot_id; });
    Heard heard;
    pilot_gone_from_console(mission, pilot_id, heard);
    return heard.empty() ? std::vector<GroundMissionOutput> {} : addressed(mission, heard);
}

} // namespace tervanix::test
