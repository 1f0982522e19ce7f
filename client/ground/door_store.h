#pragma once
// The doors of one character world visit: a short sorted history of states per
// door group (server states and the client's own predicted openings), the
// questions asked of it (phase at a tick, how far a part has slid), the door
// geometry kept in the collision world in step with it, and the open and close
// sounds its changes queue. Also the reach rule of the relay override.
//
//   install_door_groups(store, visit, info.doors, std::move(loaded.door_colliders));
//   predict_door_triggers(store, visit, tick, position);   // each prediction tick
//   advance_door_colliders(store, tick, world);            // before each step
//
// Ticks are 1/30 s, positions metres.

#include "character/character_controller.h"
#include "character/collision_world.h"
#include "character/scene_collision.h"
#include "engine/draw_list.h"
#include "net/character_world.h"
#include "net/ground_combat.h"
#include "net/world_visit.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tervanix::client {

inline constexpr size_t MAX_DOOR_HISTORY = 32;
// How near the relay (metres) the pilot must stand to start its override.
inline constexpr double RELAY_REACH = 2.5;

using net::DoorPhase;
using character::DoorColliderTable;
using character::DoorPartCollider;

struct DoorStateEntry {
    uint64_t door = 0;
    uint64_t started_tick = 0;
    DoorPhase phase = DoorPhase::Closed;
    bool authoritative = false; // a server state; false for a local prediction
    bool operator==(const DoorStateEntry&) const = default;
};

struct DoorGroupState {
    uint64_t id = 0;
    std::optional<uint64_t> last_authoritative_start;
    std::vector<net::DoorPartInfo> parts;
    std::string open_sound; // empty: silent
    std::string close_sound;
    net::Vec3 trigger;
    float trigger_radius = 0;
    std::array<float, 3> open_displacement {};
    uint16_t duration_ticks = 0; // 0 counts as 1
    std::deque<DoorStateEntry> history; // ascending by (started_tick, authoritative)
    std::vector<DoorPartCollider> part_colliders;
};

struct DoorSoundEvent {
    std::string sound;
    uint64_t door = 0;
    net::Vec3 position;
    uint64_t tick = 0;
    DoorPhase phase = DoorPhase::Closed;
    bool operator==(const DoorSoundEvent&) const = default;
};

struct DoorStore {
    std::optional<net::WorldVisit> visit;
    std::map<uint64_t, DoorGroupState> doors;
    std::vector<DoorSoundEvent> sound_events; // taken by the on-foot frame each frame
    std::map<uint64_t, DoorPhase> cued_phase;
};

// Each group once (a later group with the same id replaces an earlier one),
// taking its colliders out of `colliders`, its history one server `Closed` at 0.
std::map<uint64_t, DoorGroupState> build_door_groups(
    const std::vector<net::DoorGroupInfo>& groups, DoorColliderTable& colliders);

void install_door_groups(DoorStore& store, const net::WorldVisit& visit, const std::vector<net::DoorGroupInfo>& groups,
    DoorColliderTable colliders);
void reset_door_store(DoorStore& store);

// True when the state was applied; older states and repeats are not.
bool apply_server_door_state(DoorStore& store, const net::WorldVisit& visit, const net::CharacterDoorState& state);

// Predicts the opening of every closed door whose trigger sphere holds the
// position (the surface included). Closings only ever come from the server.
void predict_door_triggers(DoorStore& store, const net::WorldVisit& visit, uint64_t tick, const net::Vec3& position);

// The door's state at a tick: the greatest entry by (started_tick,
// authoritative) that has started, the later one of equals.
std::optional<DoorStateEntry> door_state_at(const DoorGroupState& door, double time);
DoorPhase door_phase_at(const DoorStore& store, uint64_t door, uint64_t tick);

// A door blocks completely or not at all: closed doors have their pieces in
// the world, opening, open and closing ones none.
void advance_door_colliders(DoorStore& store, uint64_t tick, character::CharacterCollisionWorld& world);

// How far a door part has slid at a render time (ticks); none for a part of no door.
std::optional<net::Vec3> door_part_offset(
    const DoorStore& store, const std::string& actor, const std::string& component, double time);

// The relay override objective as the on-foot play state tracks it.
struct GroundObjectiveState {
    std::optional<net::Vec3> relay_position;
    std::optional<net::GroundObjectiveStatus> status;
    std::optional<net::WorldVisit> visit;
    std::optional<std::chrono::steady_clock::time_point> last_request;
};

bool interaction_in_reach(
    const GroundObjectiveState& objective, const character::CharacterState& character, std::chrono::steady_clock::time_point now);

// Sends the relay override request through `send` when the pilot may start it;
// true when it was sent.
bool try_start_interaction(GroundObjectiveState& objective, const net::WorldVisit& visit,
    const character::CharacterState& character, std::chrono::steady_clock::time_point now,
    const std::function<void(const net::WorldVisit&)>& send);

// The relay's three-sided floor frame and its light, coloured by the phase;
// nothing until both the relay position and a status are known. Points are
// made relative to `camera_origin` (metres).
void draw_interaction_marker(const GroundObjectiveState& objective, engine::DrawList& draw, const net::Vec3& camera_origin);

} // namespace tervanix::client
