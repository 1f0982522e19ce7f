#pragma once
// Every character of the active on-foot world into the draw list: the
// pilot's own at its predicted pose, and each remote one sampled from its
// buffer at the view clock. Positions are drawn relative to `eye` (the
// on-foot camera's eye).
//
//     draw_character_world_actors(ground, store, draw, eye, dt);

#include "client/ground/world_entry.h"
#include "engine/assets.h"
#include "engine/draw_list.h"

#include <glm/glm.hpp>

namespace tervanix::client {

void draw_character_world_actors(
    CharacterPlayState& ground, const engine::AssetStore& store, engine::DrawList& draw, glm::dvec3 eye, float dt);

} // namespace tervanix::client
