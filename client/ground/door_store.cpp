/*
 * Keeps the doors of the current visit and handles the relay interaction of the ground objective.
 * Each door holds a short history of phase changes, fed by server messages and by local
 * predictions when the player nears a trigger. Collision, drawing offsets and phase queries all
 * read that history at a given time instead of storing a current phase. Installing door groups
 * sets the visit, and updates or predictions for another visit are ignored. The relay functions
 * work on a separate objective state and share nothing with the door store.
 */
#include "client/ground/door_store.h"

#include <algorithm>
#include <cmath>

namespace tervanix::client {

namespace {

// Orders by start tick, then puts predictions before server entries, as false sorts below true. At
// an equal tick the server's entry is thus the later one and wins the lookups.
bool before(const DoorStateEntry& a, const DoorStateEntry& b)
{
    return std::pair(a.started_tick, a.authoritative) < std::pair(b.started_tick, b.authoritative);
}

void add_history_entry(DoorGroupState& door, const DoorStateEntry& entry)
{
    door.history.push_back(entry);
    // Stability keeps entries with equal keys in arrival order, which the lookups rely on when the
    // last of them wins. Sorting comes before trimming so that the oldest entries are the ones
    // dropped.
    std::stable_sort(door.history.begin(), door.history.end(), before);
    while (door.history.size() > MAX_DOOR_HISTORY)
        door.history.pop_front();
}

// One cue per phase change, and only for a phase that has a sound.
void queue_sound_cue(DoorStore& store, const DoorGroupState& door, DoorPhase phase, uint64_t tick)
{
    const std::string* sound = nullptr;
    if (phase == DoorPhase::Opening)
        sound = &door.open_sound;
    else if (phase == DoorPhase::Closing)
        sound = &door.close_sound;
    if (!sound || sound->empty())
        return;
    auto cued = store.cued_phase.find(door.id);
    // A predicted opening and the server's confirmation of it report the same phase, so the sound
    // is queued once.
    if (cued != store.cued_phase.end() && cued->second == phase)
        return;
    store.cued_phase[door.id] = phase;
    store.sound_events.push_back({*sound, door.id, door.trigger, tick, phase});
}

bool is_visit(const DoorStore& store, const net::WorldVisit& visit)
{
    return store.visit && *store.visit == visit;
}

bool door_finite(const net::Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

std::map<uint64_t, DoorGroupState> build_door_groups(
    const std::vector<net::DoorGroupInfo>& groups, DoorColliderTable& colliders)
{
    std::map<uint64_t, DoorGroupState> doors;
    for (const net::DoorGroupInfo& group : groups) {
        // The history starts with a server entry of Closed at tick 0, so a new door has a phase at
        // every tick before any message arrives.
        DoorGroupState door {
            .id = group.id,
            .last_authoritative_start = 0,
            .parts = group.parts,
            .open_sound = group.open_sound,
            .close_sound = group.close_sound,
            .trigger = group.trigger,
            .trigger_radius = group.trigger_radius,
            .open_displacement = group.open_displacement,
            .duration_ticks = group.duration_ticks,
            .history = {{group.id, 0, DoorPhase::Closed, true}},
            .part_colliders = {},
        };
        // The part colliders are moved out and their entry erased, so `colliders` keeps just those
        // that matched no group.
        if (auto taken = colliders.find(group.id); taken != colliders.end()) {
            door.part_colliders = std::move(taken->second);
            colliders.erase(taken);
        }
        doors.insert_or_assign(group.id, std::move(door));
    }
    return doors;
}

void install_door_groups(DoorStore& store, const net::WorldVisit& visit, const std::vector<net::DoorGroupInfo>& groups,
    DoorColliderTable colliders)
{
    store.visit = visit;
    store.doors = build_door_groups(groups, colliders);
    // Cues and pending sounds from the previous visit are dropped, as they refer to doors that
    // have just been replaced.
    store.cued_phase.clear();
    store.sound_events.clear();
}

void reset_door_store(DoorStore& store) { store = DoorStore {}; }

// Returns true when the message changed the history. Messages for another visit, an unknown door,
// an older start or an entry already held leave the store as it was.
bool apply_server_door_state(DoorStore& store, const net::WorldVisit& visit, const net::CharacterDoorState& state)
{
    if (!is_visit(store, visit))
        return false;
    auto found = store.doors.find(state.id);
    if (found == store.doors.end())
        return false;
    DoorGroupState& door = found->second;
    // An equal start tick passes, so the server can still give a different phase for the same
    // tick.
    if (door.last_authoritative_start && state.started_tick < *door.last_authoritative_start)
        return false;
    const bool repeat = std::ranges::any_of(door.history, [&](const DoorStateEntry& entry) {
        return entry.authoritative && entry.started_tick == state.started_tick && entry.phase == state.phase;
    });
    if (repeat)
        return false;

    door.last_authoritative_start = state.started_tick;
    // The server's word supersedes every prediction from its start on.
    std::erase_if(door.history, [&](const DoorStateEntry& entry) {
        return !entry.authoritative && entry.started_tick >= state.started_tick;
    });
    add_history_entry(door, {state.id, state.started_tick, state.phase, true});
    queue_sound_cue(store, door, state.phase, state.started_tick);
    return true;
}

// Opens doors locally ahead of the server's message. The entries are marked as not authoritative,
// so a server state starting at or before them removes them.
void predict_door_triggers(DoorStore& store, const net::WorldVisit& visit, uint64_t tick, const net::Vec3& position)
{
    if (!is_visit(store, visit) || !door_finite(position))
        return;
    for (auto& [id, door] : store.doors) {
        const double radius = door.trigger_radius;
        // Written as a negated comparison so that zero and negative radii are both skipped; a
        // trigger that is not finite is skipped as well.
        if (!door_finite(door.trigger) || !std::isfinite(radius) || !(radius > 0))
            continue;
        // Besides leaving moving doors alone, this stops a player who stays in range from adding
        // an entry every tick, since the first one makes the phase Opening.
        if (door_phase_at(store, id, tick) != DoorPhase::Closed)
            continue;
        const double dx = position.x - door.trigger.x;
        const double dy = position.y - door.trigger.y;
        const double dz = position.z - door.trigger.z;
        // Squared distances avoid a root, and the edge counts as inside: radius 3 with an offset
        // of (2, 2, 1) gives 9 against 9 and opens the door.
        if (dx * dx + dy * dy + dz * dz > radius * radius)
            continue;
        add_history_entry(door, {id, tick, DoorPhase::Opening, false});
        queue_sound_cue(store, door, DoorPhase::Opening, tick);
    }
}

// Takes fractional ticks, so a drawn door can move between simulation steps. The result is empty
// when no entry has started yet.
std::optional<DoorStateEntry> door_state_at(const DoorGroupState& door, double time)
{
    std::optional<DoorStateEntry> best;
    for (const DoorStateEntry& entry : door.history) {
        // The negated comparison also rejects a NaN time, which then matches no entry.
        if (!(time >= static_cast<double>(entry.started_tick)))
            continue;
        if (!best || !before(entry, *best)) // the later of equal keys wins
            best = entry;
    }
    return best;
}

namespace {

// Exact for whole ticks: no conversion through double.
std::optional<DoorStateEntry> door_state_at_tick(const DoorGroupState& door, uint64_t tick)
{
    std::optional<DoorStateEntry> best;
    for (const DoorStateEntry& entry : door.history)
        if (entry.started_tick <= tick && (!best || !before(entry, *best)))
            best = entry;
    return best;
}

} // namespace

// An unknown door, or a tick before the oldest kept entry, counts as Closed.
DoorPhase door_phase_at(const DoorStore& store, uint64_t door, uint64_t tick)
{
    auto found = store.doors.find(door);
    if (found == store.doors.end())
        return DoorPhase::Closed;
    auto state = door_state_at_tick(found->second, tick);
    return state ? state->phase : DoorPhase::Closed;
}

// Door pieces block just while the phase is Closed; Opening, Open and Closing all leave the way
// free. Repeated calls in the same phase do not add or remove a piece twice, because
// `part.collider` records whether it is in the world.
void advance_door_colliders(DoorStore& store, uint64_t tick, character::CharacterCollisionWorld& world)
{
    for (auto& [id, door] : store.doors) {
        auto state = door_state_at_tick(door, tick);
        const bool closed = !state || state->phase == DoorPhase::Closed;
        for (DoorPartCollider& part : door.part_colliders) {
            if (closed && !part.collider && part.vertices && part.triangles) {
                // A piece that cannot be added back leaves the door open to walk through.
                if (auto added = character::add_triangle_mesh_collider(world, *part.vertices, *part.triangles))
                    part.collider = *added;
            } else if (!closed && part.collider) {
                character::remove_static_collider(world, *part.collider);
                // The id is cleared so that the piece can be added again on closing and is not
                // removed a second time.
                part.collider.reset();
            }
        }
    }
}

// The first door holding the actor and component pair decides. No value means the part belongs to
// no door, while a closed door gives a zero offset.
std::optional<net::Vec3> door_part_offset(
    const DoorStore& store, const std::string& actor, const std::string& component, double time)
{
    for (const auto& [id, door] : store.doors) {
        const bool holds = std::ranges::any_of(door.parts, [&](const net::DoorPartInfo& part) {
            return part.actor == actor && part.component == component;
        });
        if (!holds)
            continue;
        double factor = 0;
        if (auto state = door_state_at(door, time)) {
            // At least one tick, so a duration of zero does not divide by zero.
            const double span = std::max<double>(door.duration_ticks, 1);
            const double elapsed = (time - static_cast<double>(state->started_tick)) / span;
            // The clamp holds the door at its end position once the duration has passed. With 20
            // ticks and a start at 100, time 105 gives 0.25, so an opening door is at 0.25 of its
            // displacement and a closing one at 0.75.
            const double f = std::isfinite(elapsed) ? std::clamp(elapsed, 0.0, 1.0) : 0.0;
            switch (state->phase) {
            case DoorPhase::Opening: factor = f; break;
            case DoorPhase::Open: factor = 1; break;
            case DoorPhase::Closing: factor = 1 - f; break;
            case DoorPhase::Closed: factor = 0; break;
            }
        }
        return net::Vec3 {door.open_displacement[0] * factor, door.open_displacement[1] * factor,
            door.open_displacement[2] * factor};
    }
    return std::nullopt;
}

// All conditions must hold: relay online, no guards left, nobody activating it, a living character
// within reach, and at least one second since the last request.
bool interaction_in_reach(const GroundObjectiveState& objective, const character::CharacterState& character,
    std::chrono::steady_clock::time_point now)
{
    if (!objective.relay_position || !objective.status)
        return false;
    const net::GroundObjectiveStatus& status = *objective.status;
    if (status.phase != net::GroundObjectivePhase::RelayOnline || status.guards_remaining != 0 || status.activator)
        return false;
    if (character::health(character) == 0)
        return false;
    const net::Vec3& relay = *objective.relay_position;
    const double dx = character.position.x - relay.x;
    const double dy = character.position.y - relay.y;
    const double dz = character.position.z - relay.z;
    // The negated form also refuses a NaN distance.
    if (!(std::sqrt(dx * dx + dy * dy + dz * dz) <= RELAY_REACH))
        return false;
    return !objective.last_request || now - *objective.last_request >= std::chrono::seconds(1);
}

bool try_start_interaction(GroundObjectiveState& objective, const net::WorldVisit& visit,
    const character::CharacterState& character, std::chrono::steady_clock::time_point now,
    const std::function<void(const net::WorldVisit&)>& send)
{
    if (!objective.visit || *objective.visit != visit || !interaction_in_reach(objective, character, now))
        return false;
    // The time is stored after sending, so if `send` throws, the one second wait does not start.
    send(visit);
    objective.last_request = now;
    return true;
}

// Draws nothing until both the relay position and a status are known. Phases other than the two
// tested here keep the initial green.
void draw_interaction_marker(const GroundObjectiveState& objective, engine::DrawList& draw, const net::Vec3& camera_origin)
{
    if (!objective.relay_position || !objective.status)
        return;
    glm::vec3 color { 0.35f, 0.75f, 0.40f };
    if (objective.status->phase == net::GroundObjectivePhase::RelayOnline)
        color = { 0.2f, 0.9f, 0.72f };
    else if (objective.status->phase == net::GroundObjectivePhase::CommanderActive)
        color = { 1.0f, 0.35f, 0.16f };
    net::Vec3 const& relay = *objective.relay_position;
    auto const at = [&](double dx, double dy, double dz) {
        // The camera origin is subtracted before narrowing to float, which keeps small offsets
        // exact enough even far from the world's origin.
        return glm::vec3(static_cast<float>(relay.x + dx - camera_origin.x),
            static_cast<float>(relay.y + dy - camera_origin.y), static_cast<float>(relay.z + dz - camera_origin.z));
    };
    constexpr float width = 0.035f;
    constexpr float intensity = 1.5f;
    // A frame on the floor around the relay, open towards +y.
    draw.beams.push_back({ at(-0.8, -0.5, 0.06), at(0.8, -0.5, 0.06), width, color, intensity });
    draw.beams.push_back({ at(-0.8, -0.5, 0.06), at(-0.8, 0.5, 0.06), width, color, intensity });
    draw.beams.push_back({ at(0.8, -0.5, 0.06), at(0.8, 0.5, 0.06), width, color, intensity });
    engine::LocalLight light;
    // One metre above the floor frame, pointing down.
    light.position = at(0, 0, 1.06);
    light.direction = { 0, 0, -1 };
    light.color = color;
    light.intensity = intensity;
    light.range = 2.0f;
    light.inner_cone = -1;
    light.outer_cone = -1;
    draw.lights.push_back(light);
}

} // namespace tervanix::client
