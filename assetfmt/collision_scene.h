#pragma once
// Collision scene descriptions: the physics side of an exported level, a RON
// document of the asset kind `CollisionScene`. Each collider belongs to one
// render instance of the level's scene description; the two documents carry
// the same id and content hash.

#include "assetfmt/scene.h"
#include "common/error.h"
#include "common/record.h"
#include "platform/ron/ron_reader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tervanix::assetfmt {

TERVANIX_ENUM(CollisionResponse, uint8_t, QueryOnly, PhysicsOnly, QueryAndPhysics);

// The triangles of a mesh asset.
struct TriangleMesh {
    std::string mesh; // Mesh asset id
    bool operator==(const TriangleMesh&) const = default;
};
TERVANIX_RECORD(TriangleMesh, field("mesh", &TriangleMesh::mesh));

// The convex hull of the points.
struct ConvexHull {
    std::vector<std::array<float, 3>> points;
    bool operator==(const ConvexHull&) const = default;
};
TERVANIX_RECORD(ConvexHull, field("points", &ConvexHull::points));

// A box placed relative to the collider, half its size along each own axis.
struct OrientedBox {
    SceneTransform local_transform;
    std::array<float, 3> half_extents {};
    bool operator==(const OrientedBox&) const = default;
};
TERVANIX_RECORD(OrientedBox, field("local_transform", &OrientedBox::local_transform),
    field("half_extents", &OrientedBox::half_extents));

using ColliderGeometry = std::variant<TriangleMesh, ConvexHull, OrientedBox>;
TERVANIX_VARIANT(ColliderGeometry);

struct SurfaceTag {
    std::string tag; // a to z, 0 to 9, "_", "/" and "-"
    bool operator==(const SurfaceTag&) const = default;
};
TERVANIX_NEWTYPE(SurfaceTag, tag);

struct SceneCollider {
    uint32_t id = 0; // its place in `colliders`, from 0
    // The render instance it stands for.
    std::string actor;
    std::string component;
    uint32_t source_instance = 0;
    SceneTransform transform;
    CollisionResponse response = CollisionResponse::QueryOnly;
    ColliderGeometry geometry;
    SurfaceTag surface;

    bool operator==(const SceneCollider&) const = default;
};
TERVANIX_RECORD(SceneCollider, field("id", &SceneCollider::id), field("actor", &SceneCollider::actor),
    field("component", &SceneCollider::component), field("source_instance", &SceneCollider::source_instance),
    field("transform", &SceneCollider::transform), field("response", &SceneCollider::response),
    field("geometry", &SceneCollider::geometry), field("surface", &SceneCollider::surface));

struct CollisionScene {
    uint32_t version = 0; // must be 2
    std::string id;
    std::string content_hash;
    std::vector<SceneCollider> colliders; // in source order

    bool operator==(const CollisionScene&) const = default;
};
TERVANIX_RECORD(CollisionScene, field("version", &CollisionScene::version), field("id", &CollisionScene::id),
    field("content_hash", &CollisionScene::content_hash), field("colliders", &CollisionScene::colliders));

inline constexpr size_t min_convex_hull_points = 4;
inline constexpr size_t max_convex_hull_points = 65'536;

ron::ReadResult<CollisionScene> read_collision_scene_text(std::string_view text,
    const ron::ReadSettings& settings = ron::ReadSettings::description());

// Reads, parses and validates one collision scene document.
Result<CollisionScene> load_collision_scene(const std::filesystem::path& path);

// The first failing check of a collision scene, in the order of the checks.
Result<void> validate_collision_scene(const CollisionScene& scene);

// Validates both documents (the collision scene first), then checks that
// they describe the same scene and that every collider matches its render
// instance.
Result<void> check_scene_pair(const CollisionScene& collision, const SceneDef& render);

// Whether |determinant| <= 1e-8.
bool is_singular_transform(const SceneTransform& transform);

} // namespace tervanix::assetfmt
