#pragma once
// A station assault on foot, as the test universe serves it: the pilot boards
// the world of a ground encounter, grey alien troopers close in on it and
// shoot, the pilot's shots wound and kill them, and once the guards are down
// the pilot channels the relay override at its console; then the commander
// leaves its bay and fights until it falls. A defeated pilot may return to the
// boarding zone five seconds after its defeat. A wall or crate on a shot's
// line, from the shooter's muzzle to the chest of the one it strikes, stops
// it, the pilot's shots and the aliens' alike: a pilot in cover takes no hits,
// and one who breaks cover has the aliens' reaction time before they find it
// again. Crewmates may fight one assault together: each sees the others walk
// and fire, an alien engages the nearest of them, and what one kills or wins
// is killed or won for all.
//
//   GroundMission mission = start_ground_mission(settings, visit, pilot_id, alien_ids, tick);
//   join_ground_mission(mission, settings, crewmate_visit, crewmate_id, tick);
//   ... accept_world_ready(mission.pilots[i].walker, settings.world, ready, tick) ...
//   for (GroundMissionOutput& out : step_ground_mission(mission, settings, tick)) // once a tick
//       ... out.messages and out.snapshots go to the client of out.pilot ...
//
// Metres, ticks of 1/30 s; z up.

#include "tests/support/universe/universe_interior.h"

#include "character/character_controller.h"
#include "net/ground_combat.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace tervanix::test {

struct GroundMissionSettings {
    // The world with its encounter, doors and service points, its collision
    // world and where the pilot stands on boarding (the encounter's safe spawn).
    StationInteriorSettings world;
    // Docking walks the pilot into the assault instead of the station interior.
    bool board_on_dock = false;
    // Docking at an alien-occupied station walks the pilot into the assault.
    bool board_at_occupied_stations = false;
    uint16_t trooper_damage = 6;     // a trooper's hit on the pilot
    uint16_t commander_damage = 20;  // the commander's
    uint64_t alien_fire_ticks = 24;  // between one alien's shots
    // From the tick an alien first has a clear line to the pilot (on
    // engaging it, and again each time the pilot breaks cover) to the
    // earliest shot that may strike it.
    uint64_t alien_reaction_ticks = 30;
    // Of an alien's shots, every fourth passes beside a pilot standing still
    // and every other one beside a pilot moving faster than this (m/s).
    double alien_tracking_speed = 1.0;
    double alien_sight = 15;         // an alien engages a pilot this near
    double alien_keep_distance = 6;  // and closes in no nearer
    uint64_t channel_ticks = 90;     // the relay override's length
};

struct GroundAlien {
    net::GroundEnemySpawn spawn;
    net::NetId net_id;
    character::CharacterState state;
    uint16_t shot_seq = 0;
    uint64_t next_shot_tick = 0;
    bool pilot_in_view = false; // its line to the pilot it engages was clear last tick
    std::optional<net::NetId> engaged; // that pilot, while it engages one
};

// One pilot fighting in the assault, under its own visit of the world.
struct GroundMissionPilot {
    OnFootCharacter walker;
    uint16_t shot_seq = 0;
    uint64_t next_shot_tick = 0; // its weapon is ready again
};

struct GroundMission {
    std::vector<GroundMissionPilot> pilots; // in the order they boarded
    std::vector<GroundAlien> aliens;
    std::optional<character::CharacterController> alien_controller;
    net::GroundObjectiveStatus status;
    std::map<uint64_t, net::DoorPhase> doors; // by door group, as last sent
};

// The mission before the pilot's client is ready: the pilot at the safe spawn
// with a full magazine, one alien per enemy spawn (each given the next of
// `alien_ids`), the relay online with every trooper on guard.
GroundMission start_ground_mission(const GroundMissionSettings& settings, const net::WorldVisit& visit,
    net::NetId pilot_id, const std::vector<net::NetId>& alien_ids, uint64_t tick);

// Another pilot boards the running mission as the first did: at the safe
// spawn, its rifle drawn and its magazine full; the aliens and the objective
// stay as they are.
GroundMissionPilot& join_ground_mission(GroundMission& mission, const GroundMissionSettings& settings,
    const net::WorldVisit& visit, net::NetId pilot_id, uint64_t tick);

// The pilot of that character, none when it does not fight here.
GroundMissionPilot* ground_mission_pilot(GroundMission& mission, net::NetId pilot_id);

// What the universe sends right after an entry under `visit`: the objective's status.
std::vector<net::CharacterServerReliable> ground_mission_entry(const GroundMission& mission, const net::WorldVisit& visit);

// What one pilot's client is sent, under that pilot's visit.
struct GroundMissionOutput {
    net::NetId pilot;
    std::vector<net::CharacterServerReliable> messages; // shots, objective changes, doors
    std::vector<net::CharacterSnapshot> snapshots;      // its own state; the aliens' and the other pilots'
};

// One tick: each pilot's queued inputs stepped in order (its shots fired as
// they come), the aliens' moves and shots, the relay override and the doors;
// an output for every pilot, in the mission's order.
std::vector<GroundMissionOutput> step_ground_mission(
    GroundMission& mission, const GroundMissionSettings& settings, uint64_t tick);

// The answers to a pilot's relay override and return to boarding, for every
// pilot that is to hear of them; nothing for other requests or when the
// request cannot be granted.
std::vector<GroundMissionOutput> answer_ground_mission(GroundMission& mission, const GroundMissionSettings& settings,
    net::NetId pilot_id, const net::CharacterClientReliable& request, uint64_t tick);

// The pilot leaves the mission: a relay override it was channelling stops,
// which the others are told. Nothing for a pilot that does not fight here.
std::vector<GroundMissionOutput> leave_ground_mission(GroundMission& mission, net::NetId pilot_id);

} // namespace tervanix::test
