#pragma once
// Draws one on-foot character a frame: a pilot through the rig's animator,
// death tracker, weapon aim and held or stowed weapon; a grey alien through
// the ground visuals' alien drawing. The on-foot frame calls it for its own
// character and for every sampled remote one.
//
//     draw_ground_actor(actors, visuals, rig, store, draw, eye, net_id, state, dt);

#include "client/ground/character_animation.h"
#include "client/ground/character_visual_assets.h"
#include "client/ground/ground_visuals.h"

#include <deque>
#include <unordered_map>

namespace tervanix::client {

// Animators of the drawn pilots, keyed by actor id; at most 256, the one
// that entered first leaves for a new one.
inline constexpr size_t ACTOR_ANIMATOR_LIMIT = 256;

struct CharacterAnimators {
    std::unordered_map<uint32_t, CharacterAnimator> by_actor;
    std::deque<uint32_t> order;
};

CharacterAnimator& animator_for(CharacterAnimators& animators, uint32_t actor);
void clear_character_animators(CharacterAnimators& animators);

// The pilot rig: nothing until its skinned mesh and skeleton have loaded.
void draw_rig_actor(CharacterAnimators& animators, GroundVisuals& visuals, const CharacterVisualAssets& rig,
    const engine::AssetStore& store, engine::DrawList& draw, glm::dvec3 eye, uint32_t actor,
    const character::CharacterState& state, float dt);

// Pilots to the rig, the alien kinds to the alien drawing.
void draw_ground_actor(CharacterAnimators& animators, GroundVisuals& visuals, const CharacterVisualAssets& rig,
    const engine::AssetStore& store, engine::DrawList& draw, glm::dvec3 eye, uint32_t actor,
    const character::CharacterState& state, float dt);

} // namespace tervanix::client
