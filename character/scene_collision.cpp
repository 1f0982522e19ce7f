/*
 * Builds the fixed collision geometry that characters walk against, either from a cooked scene
 * plus parked ships or from a station layout. The scene build resolves and checks its input files
 * first, then turns each collider into world-space triangles, hull points or a box and adds it to
 * one physics world. Triangle pieces that belong to a door are also recorded under their group,
 * with the geometry they were made from. An error at any step ends the build and drops the partly
 * filled world, so a caller gets either a complete result or an error.
 */
#include "character/scene_collision.h"

#include "assetfmt/collision_scene.h"
#include "assetfmt/mesh_file.h"
#include "assetfmt/scene.h"
#include "net/codec.h"
#include "sim/player_station.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace tervanix::character {

namespace {

Error collider_failure(std::string context, const ColliderError& error)
{
    return Error::msg(collider_error_text(error)).context(std::move(context));
}

// Matches the word anywhere in the actor's name and in any letter case, so "BlastDoor_02" counts.
// The characters pass through unsigned char because std::tolower is undefined for negative values.
bool names_a_door(std::string_view actor)
{
    std::string lowered(actor);
    std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered.find("door") != std::string::npos;
}

// The door group a scene piece moves with: the first that names its actor and component.
std::optional<uint64_t> door_of(const std::vector<net::DoorGroupInfo>& doors, const assetfmt::SceneCollider& collider)
{
    for (const net::DoorGroupInfo& group : doors)
        for (const net::DoorPartInfo& part : group.parts)
            if (part.actor == collider.actor && part.component == collider.component)
                return group.id;
    return std::nullopt;
}

// Single precision, as the scene stores it, widened afterwards.
Point3 transform_point(const glm::mat4& m, const std::array<float, 3>& p)
{
    // The fourth component is 1 so that the matrix's translation applies as well as its rotation
    // and scale.
    glm::vec4 out = m * glm::vec4(p[0], p[1], p[2], 1.0f);
    return {out.x, out.y, out.z};
}

Result<std::filesystem::path> entry_file(const std::filesystem::path& root, const assetfmt::ManifestEntry& entry)
{
    return assetfmt::asset_file_path(root, entry);
}

} // namespace

// Splits the combined matrix into centre, size and rotation vector. Scale is the length of each
// column, and dividing it out leaves the pure rotation that the quaternion conversion needs.
BoxPlacement place_oriented_box(const glm::mat4& collider, const assetfmt::OrientedBox& box)
{
    const glm::mat4 m = collider * box.local_transform.to_mat4();
    // A mirror cannot be expressed as a rotation, so its sign goes into the x scale. With m[0] =
    // (-2, 0, 0) and the other axes unscaled, scale.x becomes -2, the divided column is (1, 0, 0),
    // and the rotation is the identity; the absolute value below then doubles the x half extent.
    const float sign = glm::determinant(glm::mat3(m)) < 0 ? -1.0f : 1.0f; // a mirrored box
    const glm::vec3 scale {glm::length(glm::vec3(m[0])) * sign, glm::length(glm::vec3(m[1])),
        glm::length(glm::vec3(m[2]))};
    const glm::mat3 rotation_matrix {glm::vec3(m[0]) / scale.x, glm::vec3(m[1]) / scale.y, glm::vec3(m[2]) / scale.z};
    const glm::quat q = glm::normalize(glm::quat_cast(rotation_matrix));
    const glm::vec3 axis_part {q.x, q.y, q.z};
    const float length = glm::length(axis_part);
    glm::vec3 rotation {0.0f};
    // Near zero rotation the axis is undefined and the division would blow up, so the vector stays
    // zero. A quarter turn about z has z and w near 0.7071, so atan2 gives 0.7854 and the result
    // is (0, 0, 1.5708).
    if (length >= 1e-8f)
        rotation = axis_part / length * (2.0f * std::atan2(length, q.w));
    const glm::vec3 half = glm::vec3(box.half_extents[0], box.half_extents[1], box.half_extents[2]) * glm::abs(scale);
    return {{m[3].x, m[3].y, m[3].z}, {half.x, half.y, half.z}, {rotation.x, rotation.y, rotation.z}};
}

Result<SceneCollisionBuild> build_collision_world_from_scene(const std::filesystem::path& assets_root,
    const assetfmt::Manifest& manifest, const std::string& scene_id, const std::vector<net::DoorGroupInfo>& doors,
    const std::vector<net::ParkedShipInfo>& parked_ships, bool hangar, const MeshFileReader& read_mesh)
{
    using assetfmt::AssetKind;
    const assetfmt::ManifestEntry* scene_entry = manifest.get(AssetKind::Scene, scene_id);
    if (!scene_entry)
        return make_error("scene " + scene_id + " is absent from the manifest");
    const assetfmt::ManifestEntry* collision_entry = manifest.get(AssetKind::CollisionScene, scene_id);
    if (!collision_entry)
        return make_error("collision scene " + scene_id + " is absent from the manifest");
    auto scene_path = entry_file(assets_root, *scene_entry);
    if (!scene_path)
        return std::unexpected(scene_path.error());
    auto render = assetfmt::load_scene_def(*scene_path);
    if (!render)
        return std::unexpected(render.error());
    auto collision_path = entry_file(assets_root, *collision_entry);
    if (!collision_path)
        return std::unexpected(collision_path.error());
    auto scene = assetfmt::load_collision_scene(*collision_path);
    if (!scene)
        return std::unexpected(scene.error());
    // The render scene is loaded only for this comparison; the geometry below comes from the
    // collision scene and its meshes.
    if (auto paired = assetfmt::check_scene_pair(*scene, *render); !paired)
        return std::unexpected(paired.error());
    // Parsed before the collider loop, so a malformed hash fails the build before any mesh is
    // read.
    auto hash = ContentHash::from_hex(scene->content_hash);
    if (!hash)
        return make_error("content hash must contain exactly 64 lowercase hexadecimal digits");

    SceneCollisionBuild build {new_physics_world(), {}, *hash, {}};
    std::map<std::string, MeshData> mesh_cache; // each mesh read once per build
    for (const assetfmt::SceneCollider& collider : scene->colliders) {
        if (collider.response == assetfmt::CollisionResponse::PhysicsOnly)
            continue;
        // Tested before the door lookup, so in a hangar such a piece is dropped even when a door
        // group lists it, and it gets no entry in door_colliders.
        if (hangar && names_a_door(collider.actor))
            continue;
        const std::optional<uint64_t> door = door_of(doors, collider);
        const glm::mat4 transform = collider.transform.to_mat4();
        const std::string id_text = std::to_string(collider.id);

        if (const auto* mesh_geometry = std::get_if<assetfmt::TriangleMesh>(&collider.geometry)) {
            const std::string& mesh_id = mesh_geometry->mesh;
            auto cached = mesh_cache.find(mesh_id);
            // The cache holds vertices as the file gives them, because several colliders can share
            // a mesh while each places it with its own transform.
            if (cached == mesh_cache.end()) {
                const assetfmt::ManifestEntry* mesh_entry = manifest.get(AssetKind::Mesh, mesh_id);
                if (!mesh_entry)
                    return make_error("collision mesh " + mesh_id + " is absent from the manifest");
                auto mesh_path = entry_file(assets_root, *mesh_entry);
                if (!mesh_path)
                    return std::unexpected(mesh_path.error());
                auto mesh = read_mesh ? read_mesh(*mesh_path) : load_mesh_file(*mesh_path);
                if (!mesh)
                    return std::unexpected(mesh.error());
                cached = mesh_cache.emplace(mesh_id, std::move(*mesh)).first;
            }
            const MeshData& mesh = cached->second;
            // This lets the loop below consume every index: 6 indices make two triangles, while 7
            // are refused rather than losing the last one.
            if (mesh.indices.size() % 3 != 0)
                return make_error("collision mesh " + mesh_id + " is not a triangle list");
            // The transform is baked into the vertices. They are held by shared pointer so that a
            // door part can keep them after the build; for other pieces the last reference goes at
            // the end of this pass.
            auto vertices = std::make_shared<std::vector<Point3>>();
            vertices->reserve(mesh.vertices.size());
            for (const Vertex& vertex : mesh.vertices)
                vertices->push_back(transform_point(transform, {vertex.pos[0], vertex.pos[1], vertex.pos[2]}));
            auto triangles = std::make_shared<std::vector<TriangleIndices>>();
            triangles->reserve(mesh.indices.size() / 3);
            for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
                triangles->push_back({mesh.indices[i], mesh.indices[i + 1], mesh.indices[i + 2]});
            auto added = add_triangle_mesh_collider(build.world, *vertices, *triangles);
            if (!added)
                return std::unexpected(collider_failure("adding collider " + id_text + " (" + mesh_id + ")", added.error()));
            // The lists are moved only now, because adding the collider above still reads them.
            if (door)
                build.door_colliders[*door].push_back({*added, std::move(vertices), std::move(triangles)});
            continue;
        }
        // A DoorPartCollider stores vertices and triangles, which a hull or a box cannot supply,
        // so a door piece of either kind fails the build.
        if (door)
            return make_error("movable door collider " + id_text + " must retain triangle geometry");
        // Transforming each point carries any scale or mirroring into the hull itself, so no
        // separate placement is needed.
        if (const auto* hull = std::get_if<assetfmt::ConvexHull>(&collider.geometry)) {
            std::vector<Point3> points;
            points.reserve(hull->points.size());
            for (const auto& point : hull->points)
                points.push_back(transform_point(transform, point));
            auto added = add_convex_hull_collider(build.world, points);
            if (!added)
                return std::unexpected(collider_failure("adding convex collider " + id_text, added.error()));
            continue;
        }
        // std::get throws when the geometry is not a box, so a further geometry kind needs its own
        // branch above this line.
        const auto& box = std::get<assetfmt::OrientedBox>(collider.geometry);
        const BoxPlacement placed = place_oriented_box(transform, box);
        auto added = add_cuboid_collider(build.world, placed.center, placed.half_extents, placed.rotation);
        if (!added)
            return make_error(collider_error_text(added.error()));
    }

    // The collider centre is used as given; from the ship's transform only the yaw is taken, as a
    // rotation vector about z.
    for (const net::ParkedShipInfo& ship : parked_ships) {
        const Point3 center {ship.collider_center.x, ship.collider_center.y, ship.collider_center.z};
        const Point3 half {ship.collider_half_extents[0], ship.collider_half_extents[1], ship.collider_half_extents[2]};
        auto added = add_cuboid_collider(build.world, center, half, {0, 0, ship.transform.yaw});
        if (!added)
            return make_error(collider_error_text(added.error()));
        // If a ship id appears twice, the map keeps the later collider.
        build.parked_ship_colliders.insert_or_assign(ship.ship.value, *added);
    }
    return build;
}

// The layout is first expanded into interior pieces, and a layout that fails there is reported
// before any world is made. Pieces not marked solid get no collider.
Result<CharacterCollisionWorld> build_station_collision_world(const net::StationLayout& layout)
{
    auto interior = sim::compute_station_layout_digest(layout);
    if (!interior)
        return make_error("invalid player-station layout: " + net::wire_text(interior.error()));
    // Quarter turns as the nearest single-precision angles, widened.
    constexpr std::array<float, 4> turns {0.0f, 1.5707964f, 3.1415927f, 4.712389f};
    CharacterCollisionWorld world = new_physics_world();
    for (const sim::StationInteriorPiece& piece : interior->pieces) {
        if (!piece.solid)
            continue;
        const Point3 center {piece.center[0], piece.center[1], piece.center[2]};
        const Point3 half {piece.half_extents[0], piece.half_extents[1], piece.half_extents[2]};
        // The remainder keeps the index inside the table: 5 quarter turns read entry 1, about
        // 1.5708 radians.
        const double angle = turns[piece.quarter_turns % 4];
        auto added = add_cuboid_collider(world, center, half, {0, 0, angle});
        if (!added)
            return make_error(collider_error_text(added.error()));
    }
    return world;
}

} // namespace tervanix::character
