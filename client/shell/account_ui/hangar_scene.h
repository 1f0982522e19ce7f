#pragma once
// The hangar behind the legacy account window: a fighter turning slowly in
// front of the nebula sky. Its two assets are requested once and their
// handles kept for the life of the shell.
//
//     HangarScene hangar;
//     build_hangar_scene(hangar, frame.assets, frame.surface_size, seconds_since_start, draw, frame.camera_override);

#include "engine/assets.h"
#include "engine/camera.h"
#include "engine/draw_list.h"
#include "engine/frame.h"

#include <optional>

namespace tervanix::client {

inline constexpr std::string_view hangar_sky = "skybox/nebula_01";
inline constexpr std::string_view hangar_ship = "ships/gb4_fighter";
inline constexpr std::string_view hangar_hull_variant = "white";

struct HangarScene {
    std::optional<engine::AssetHandle> sky;
    std::optional<engine::AssetHandle> ship;
};

// The hangar's camera for a surface; a zero side counts as 1.
engine::Camera hangar_camera(engine::SurfaceSize surface);
// The ship's model matrix, relative to the camera's eye, `seconds` after the shell started.
glm::mat4 hangar_ship_model(float seconds);
// Requests the assets the first time, sets the camera override and the
// lighting, and adds the ship's parts once its prefab has loaded.
void build_hangar_scene(HangarScene& hangar, engine::AssetStore& assets, engine::SurfaceSize surface, float seconds,
    engine::DrawList& draw, std::optional<engine::Camera>& camera_override);

} // namespace tervanix::client
