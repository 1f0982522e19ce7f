#pragma once
// The death of ground actors as the client shows it: kill notes taken from
// the killing shots, and per drawn actor a record that turns health 0 into a
// death clip resting on the floor (the side it falls to, how long it has been
// dead, the contact lift of the clip's curve).
//
//     note_ground_actor_event(tracker, shot);                  // per accepted shot
//     bool dying = update_ground_death_tracker(tracker, id, state, pose, skeleton, clips, dt);
//     float lift = tracker.records.at(id).contact;             // metres, added to the height
//
// Bounded: 256 records (the least recently drawn goes) and 256 kill notes
// (the oldest kill goes).

#include "engine/animation.h"
#include "net/ground_combat.h"
#include "net/snapshot_assembly.h"

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace tervanix::client {

inline constexpr size_t DEATH_RECORD_LIMIT = 256;
inline constexpr size_t KILL_NOTE_LIMIT = 256;
// The first 0.15 s of a death blend in from the last living pose.
inline constexpr float DEATH_BLEND_SECONDS = 0.15f;

struct DeathRecord {
    uint32_t actor = 0;
    bool death_known = false; // death_tick can be trusted
    uint64_t death_tick = 0;
    std::optional<engine::Pose> alive_pose;
    uint64_t last_seen = 0; // the tracker's frame of the last update
    float elapsed = 0;      // seconds dead, counted here
    float contact = 0;      // metres of lift this frame
    bool dead = false;
    uint8_t side = 0; // 0 falls forwards (front clip), 1 backwards
};

struct KillNote {
    uint64_t tick = 0; // of the killing shot
    net::Vec3 origin;  // the shooter's muzzle
};

struct GroundDeathTracker {
    std::unordered_map<uint32_t, DeathRecord> records;
    std::unordered_map<uint32_t, KillNote> kills;
    uint64_t frame = 0;
};

// Keeps a note of a valid killing shot that names its victim.
void note_ground_actor_event(GroundDeathTracker& tracker, const net::GroundShotEvent& shot);

// Once per drawn actor and frame. `clips` are the front and back death clips
// (either may be missing). True when the death clip replaced `pose`; the
// record's `contact` then holds the lift of this frame.
bool update_ground_death_tracker(GroundDeathTracker& tracker, uint32_t actor, const net::CharacterState& state,
    engine::Pose& pose, const SkeletonData& skeleton, std::array<const AnimationData*, 2> clips, float dt);

// The lift of the contact curve made for this clip (the pilot's for a
// pilot, the alien's of that side otherwise) at `t` seconds; 0 when the
// curve does not fit the clip.
float death_contact_offset(bool is_alien, uint8_t side, const AnimationData& clip, float t);

} // namespace tervanix::client
