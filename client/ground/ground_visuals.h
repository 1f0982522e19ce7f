#pragma once
// What the client keeps to draw the actors of an on-foot world beyond their
// interpolated states: the recent accepted ground shots with their impact
// sparks, the death tracker, and the grey aliens' assets, per-alien animators
// and drawing. One per on-foot play state; reset for every prepared world.
//
//     reset_ground_visuals(visuals, requests, visit, world_has_encounter);
//     apply_ground_shot(visuals, visit, shot);                         // per GroundShot
//     draw_alien_actor(visuals, store, draw, eye, actor, state, dt);   // per alien, per frame
//
// Every per-actor map is bounded (see the limits below).

#include "client/ground/character_visual_assets.h"
#include "client/ground/ground_alien_animation.h"
#include "client/ground/ground_death.h"
#include "engine/draw_list.h"
#include "engine/particles.h"
#include "net/ground_combat.h"
#include "net/world_visit.h"

#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>

namespace tervanix::client {

inline constexpr size_t SHOT_RECORD_LIMIT = 64;
inline constexpr size_t REMEMBERED_SHOOTER_LIMIT = 256;
inline constexpr size_t ALIEN_LAYER_LIMIT = 128;
inline constexpr uint64_t STALE_SHOT_TICKS = 12;
inline constexpr float SHOT_RECORD_LIFE = 0.32f; // seconds
inline constexpr size_t SPARK_LIVE_LIMIT = 761;   // no emission at this many live sparks
inline constexpr uint32_t SPARK_SEED = 47;

struct ShotRecord {
    net::GroundShotEvent event;
    float life = SHOT_RECORD_LIFE; // seconds left
};

struct GroundVisuals {
    std::optional<net::WorldVisit> visit;
    std::deque<ShotRecord> shots;        // oldest first
    std::deque<uint32_t> shooter_order;  // in the order they entered last_seq
    std::deque<uint32_t> layer_order;    // in the order they entered layers
    std::optional<engine::ParticleSystem> sparks;
    std::optional<AlienVisualAssets> alien_set;
    std::optional<std::array<uint32_t, 2>> alien_death_clips; // front, back
    std::array<uint32_t, 3> alien_meshes {};                  // grey, green, white
    uint32_t alien_skeleton = 0;
    std::array<uint32_t, 3> alien_locomotion {}; // idle, walk, run
    uint64_t newest_shot_tick = 0;
    std::unordered_map<uint32_t, uint16_t> last_seq;
    GroundDeathTracker death;
    std::unordered_map<uint32_t, AlienAnimator> layers;
    std::optional<std::array<uint32_t, 2>> pilot_death_clip; // the rig's death clip on both sides
    float return_hold = 0;
    bool return_requested = false;
    uint64_t latest_server_tick = 0; // the newest the on-foot frame has seen; raised every frame
};

inline constexpr std::string_view PILOT_DEATH_CLIP = "characters/quillfern/rifle_death_back";

// Starts a prepared world: the shots, sequences, layers and death records
// go. The pilot's death clip is requested once; the alien assets once, at
// the first world with an encounter.
void reset_ground_visuals(
    GroundVisuals& visuals, const VisualAssetRequests& requests, const net::WorldVisit& visit, bool has_encounter);

// True when the shot was taken: this world's, valid, at most 12 ticks older
// than the newest taken and newer in its shooter's wrapping sequence.
bool apply_ground_shot(GroundVisuals& visuals, const net::WorldVisit& visit, const net::GroundShotEvent& shot);

// The two death clips of an alien pair as loaded clips (either may be null).
std::array<const AnimationData*, 2> loaded_clip_pair(
    const engine::AssetStore& store, const std::optional<std::array<uint32_t, 2>>& handles);

// Model matrix of an on-foot actor drawn relative to the camera's eye: its
// feet lifted by `contact`, the rig's -Y facing turned to the yaw, and laid
// on its side (raised by `lying_lift`) when it died without a death clip.
glm::mat4 ground_actor_model(const net::CharacterState& state, glm::dvec3 eye, float contact,
    std::optional<float> lying_lift);

// Tint of a living alien: white, flashing red for 6 ticks after damage; the
// commander darker in green and blue.
glm::vec4 alien_tint(const net::CharacterState& state);

// Draws one alien (GreyAlien or GreyCommander) once its assets are in.
void draw_alien_actor(GroundVisuals& visuals, const engine::AssetStore& store, engine::DrawList& draw, glm::dvec3 eye,
    uint32_t actor, const character::CharacterState& state, float dt);

// Pushes the first 8 parts of the weapon prefab whose slot bits are set.
void push_weapon_parts(engine::DrawList& draw, const engine::PrefabAsset& prefab, const glm::mat4& at, uint16_t slot_mask);

} // namespace tervanix::client
