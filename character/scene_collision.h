#pragma once
// The static collision world of a character world, built from the cooked
// asset set: from a collision scene (checked against its render scene), its
// collision meshes and the world's parked ships, or from a player station's
// interior layout. The client's collision loader runs these builds off its
// frame loop; the test universe runs them to walk characters in the same
// worlds as the client.
//
//   auto built = build_collision_world_from_scene(assets_root, manifest, "interiors/concourse", doors, ships, false);
//   if (!built) log(built.error().one_line());
//   install_door_groups(store, visit, doors, std::move(built->door_colliders));
//
// Metres, z up.

#include "assetfmt/collision_scene.h"
#include "assetfmt/manifest.h"
#include "assetfmt/mesh_file.h"
#include "character/collision_world.h"
#include "common/content_hash.h"
#include "common/error.h"
#include "net/character_world.h"
#include "net/station_layout.h"

#include <glm/mat4x4.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tervanix::character {

// One piece of a door's geometry in world space, as the scene build read it;
// the collider is present while the piece blocks.
struct DoorPartCollider {
    std::optional<StaticColliderId> collider;
    std::shared_ptr<const std::vector<Point3>> vertices;
    std::shared_ptr<const std::vector<TriangleIndices>> triangles;
};

// The pieces of each door group, by group id, in scene order.
using DoorColliderTable = std::map<uint64_t, std::vector<DoorPartCollider>>;

struct SceneCollisionBuild {
    CharacterCollisionWorld world;
    DoorColliderTable door_colliders; // per door group, in scene order
    ContentHash content_hash;
    std::map<uint64_t, StaticColliderId> parked_ship_colliders;
};

// The world of one collision scene and its parked ships. In a hangar the
// scene's door pieces are left out (the hangar's own door is the ship's way out).
// `read_mesh` reads a mesh file (load_mesh_file when empty); each mesh is read once a build.
using MeshFileReader = std::function<Result<MeshData>(const std::filesystem::path&)>;
Result<SceneCollisionBuild> build_collision_world_from_scene(const std::filesystem::path& assets_root,
    const assetfmt::Manifest& manifest, const std::string& scene_id, const std::vector<net::DoorGroupInfo>& doors,
    const std::vector<net::ParkedShipInfo>& parked_ships, bool hangar, const MeshFileReader& read_mesh = {});

// A player station's interior: one box per solid piece of its layout.
Result<CharacterCollisionWorld> build_station_collision_world(const net::StationLayout& layout);

// A scene box as the world takes it: centre, half extents and rotation vector
// of the collider transform times the box's own. A mirroring transform keeps
// the box's size and turns it the proper way.
struct BoxPlacement {
    Point3 center;
    Point3 half_extents;
    Point3 rotation; // axis times angle, radians
};
BoxPlacement place_oriented_box(const glm::mat4& collider, const assetfmt::OrientedBox& box);

} // namespace tervanix::character
