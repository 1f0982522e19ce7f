#pragma once
// The static world around the pilot on foot, into the frame's draw list: the
// world's scene with its sliding door parts, the pilot's staged ship, the
// jukebox consoles, the ships parked in a hangar or at a landing site and
// the ambient crew standing about. Nothing is drawn for an asset that has
// not loaded yet; it appears in a later frame.
//
//   draw_ground_scenery(ground, store, draw, camera.eye); // once per on-foot frame

#include "client/ground/world_entry.h"
#include "engine/assets.h"
#include "engine/draw_list.h"

#include <glm/glm.hpp>

#include <array>
#include <string_view>

namespace tervanix::client {

// A crew member's animation phase, seconds into a clip of `duration`: the
// FNV-1a hash of the actor name seeded with the id, scaled into the clip, so
// two crew members with the same clip do not move in step.
double crew_phase(uint64_t id, std::string_view actor, double duration);

// The crew tint with no component below 0; white when any is not finite.
glm::vec4 crew_tint(const std::array<float, 4>& tint);

// A ship's parts as the scenery draws them: every part but flares, a hull
// with the colour's variant when the prefab has one. `model` places the ship
// relative to the eye.
void draw_ship_prefab(engine::AssetStore& store, engine::DrawList& draw, uint32_t prefab, std::string_view color,
    const glm::mat4& model);

// The ship's placement relative to the eye: moved to `position`, turned by `yaw` about +Z.
glm::mat4 ship_placement(const net::CharacterTransform& transform, glm::dvec3 eye);

void draw_ground_scenery(CharacterPlayState& ground, engine::AssetStore& store, engine::DrawList& draw, glm::dvec3 eye);

} // namespace tervanix::client
