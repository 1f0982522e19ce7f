/*
 * Parses collision scene documents and checks them, stopping at the first failure. A loaded
 * document goes from the parser to validate_collision_scene, which checks the scene's own fields
 * and then each collider in list order. Failures in a collider's shape or surface carry its index.
 * check_scene_pair runs the same validation on its collision scene, then matches colliders to
 * render instances by actor, component and source instance.
 */
#include "assetfmt/collision_scene.h"

#include "assetfmt/description_file.h"
#include "common/content_hash.h"

#include <glm/mat4x4.hpp>

#include <cmath>
#include <map>
#include <tuple>

namespace tervanix::assetfmt {

namespace {

constexpr float singular_determinant = 1e-8f;

bool is_surface_tag_char(char c)
{
    // Explicit ranges keep the test independent of the locale and refuse upper case: "rock/wet"
    // passes, "Rock" fails on its first letter.
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '/' || c == '-';
}

Result<void> validate_geometry(const TriangleMesh& shape)
{
    if (shape.mesh.empty())
        return make_error("triangle mesh id is empty");
    return {};
}

Result<void> validate_geometry(const ConvexHull& shape)
{
    // Both limits are inclusive: 4 and 65,536 points pass, 3 and 65,537 do not. Testing the count
    // first also bounds the loop below.
    if (shape.points.size() < min_convex_hull_points)
        return make_error("convex hull has fewer than four points");
    if (shape.points.size() > max_convex_hull_points)
        return make_error("convex hull has too many points");
    for (auto const& point : shape.points) {
        for (float v : point) {
            if (!std::isfinite(v))
                return make_error("convex hull contains a non-finite point");
        }
    }
    return {};
}

Result<void> validate_geometry(const OrientedBox& shape)
{
    TRY(check_scene_transform(shape.local_transform));
    if (is_singular_transform(shape.local_transform))
        return make_error("box local transform is singular");
    for (float v : shape.half_extents) {
        // A zero extent would flatten the box, so it is refused along with negative values, NaN
        // and infinity.
        if (!(std::isfinite(v) && v > 0))
            return make_error("box half extents must be finite and positive");
    }
    return {};
}

Result<void> validate_surface(const SurfaceTag& surface)
{
    if (surface.tag.empty())
        return make_error("surface tag is empty");
    for (char c : surface.tag) {
        if (!is_surface_tag_char(c))
            return make_error("invalid surface tag " + surface.tag);
    }
    return {};
}

Result<void> validate_collider(const SceneCollider& collider, size_t i)
{
    std::string const index = std::to_string(i);
    // Lets an id double as the index into the list and rules out duplicates: ids 0, 1, 3 fail at
    // index 2.
    if (collider.id != i)
        return make_error("collider ids must be contiguous in source order");
    if (collider.actor.empty())
        return make_error("collider " + index + " has no actor name");
    if (collider.component.empty())
        return make_error("collider " + index + " has no component name");
    TRY(with_context(check_scene_transform(collider.transform), "collider " + index + " transform"));
    if (is_singular_transform(collider.transform))
        return make_error("collider " + index + " transform is singular");
    // The held alternative selects its validate_geometry overload at compile time, so a new shape
    // type needs an overload before this builds.
    TRY(with_context(std::visit([](auto const& shape) { return validate_geometry(shape); }, collider.geometry),
        "collider " + index + " geometry"));
    return with_context(validate_surface(collider.surface), "collider " + index);
}

} // namespace

bool is_singular_transform(const SceneTransform& transform)
{
    // The comparison is negated so that a NaN determinant, for which > is false, counts as
    // singular too. Scaling all three axes by 0.002 gives 8e-9, which is singular; 0.003 gives
    // 2.7e-8, which is not. fabs keeps mirrored transforms, whose determinant is negative,
    // acceptable.
    return !(std::fabs(glm::determinant(transform.to_mat4())) > singular_determinant);
}

Result<void> validate_collision_scene(const CollisionScene& scene)
{
    if (scene.version != 2)
        return make_error("unsupported collision scene version " + std::to_string(scene.version));
    if (scene.id.empty())
        return make_error("scene has no id");
    // Parsed only to test its form; the scene keeps the text.
    if (!ContentHash::from_hex(scene.content_hash))
        return make_error("scene content hash is not lowercase BLAKE3 hex");
    if (scene.colliders.size() > max_scene_items)
        return make_error("collision scene has too many colliders");
    for (size_t i = 0; i < scene.colliders.size(); ++i)
        TRY(validate_collider(scene.colliders[i], i));
    return {};
}

Result<void> check_scene_pair(const CollisionScene& collision, const SceneDef& render)
{
    TRY(validate_collision_scene(collision));
    TRY(validate_scene_def(render));
    if (collision.id != render.id)
        return make_error("render and collision scene ids differ");
    if (collision.content_hash != render.content_hash)
        return make_error("render and collision scene content hashes differ");
    using Identity = std::tuple<std::string_view, std::string_view, uint32_t>;
    std::map<Identity, std::string_view> meshes;
    // Keys and values are views into `render`, which outlives the map. emplace keeps the first
    // mesh if an identity repeats.
    for (auto const& instance : render.instances)
        meshes.emplace(Identity { instance.actor, instance.component, instance.source_instance }, instance.mesh);
    for (auto const& collider : collision.colliders) {
        auto const found = meshes.find(Identity { collider.actor, collider.component, collider.source_instance });
        auto const* triangles = std::get_if<TriangleMesh>(&collider.geometry);
        // The end() test must come first, since found->second is read after it. Hulls and boxes
        // need only an instance with their identity; a triangle mesh must also name that
        // instance's mesh. Several colliders may share one instance, and an instance without
        // colliders passes.
        if (found == meshes.end() || (triangles && triangles->mesh != found->second))
            return make_error("collision scene collider does not match its render instance");
    }
    return {};
}

// Parses without running validate_collision_scene, so a caller that needs a valid scene must run
// it afterwards.
ron::ReadResult<CollisionScene> read_collision_scene_text(std::string_view text, const ron::ReadSettings& settings)
{
    return ron::read_text<CollisionScene>(text, settings);
}

Result<CollisionScene> load_collision_scene(const std::filesystem::path& path)
{
    return load_description(path, &read_collision_scene_text, &validate_collision_scene);
}

} // namespace tervanix::assetfmt
