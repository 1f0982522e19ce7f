#pragma once
// Copies a loaded render scene into the frame's draw list: its instances and
// decals relative to the camera's eye, its directional light as the frame's
// star light and shadow, its point, spot and rect lights as local lights.
// Keeps no state.
//
//   size_t const first = draw.rigid.size();
//   submit_scene_to_draw_list(scene, draw, camera.eye); // scene.items land at draw.rigid[first...]

#include "engine/assets.h"
#include "engine/draw_list.h"

#include <glm/glm.hpp>

namespace tervanix::client {

// A local light's defaults when the scene leaves them out.
inline constexpr float SCENE_LIGHT_RANGE = 10.0f;       // metres, without an attenuation radius
inline constexpr float SCENE_LIGHT_MIN_RANGE = 0.01f;   // metres
inline constexpr float SCENE_SPOT_OUTER_ANGLE = 0.78539816f; // 45 degrees
inline constexpr float SCENE_SPOT_INNER_SHARE = 0.8f;   // of the outer angle

// The local light of one scene light, or none for sky and directional lights.
std::optional<engine::LocalLight> scene_local_light(const assetfmt::SceneLight& light, glm::dvec3 eye);

void submit_scene_to_draw_list(const engine::SceneAsset& scene, engine::DrawList& draw, glm::dvec3 eye);

} // namespace tervanix::client
