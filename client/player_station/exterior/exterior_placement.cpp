/*
 * Answers three questions for the exterior builder: whether two modules overlap, which module the
 * pointer is on, and which socket. Modules are picked in 3D: a camera ray is carried into each
 * part's local space, cast against a shared unit mesh, and the hit is projected back to check its
 * depth. Sockets are picked in 2D, by projecting each position and measuring its distance to the
 * pointer. Both routes use the same pointer check and depth test, and apart from the meshes, which
 * are built once, nothing is kept between calls.
 */
#include "client/player_station/exterior/exterior_placement.h"

#include "station_exterior/collision.h"
#include "station_exterior/geometry.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleMesh.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <glm/matrix.hpp>

#include <array>
#include <cmath>
#include <memory>

namespace tervanix::client::exterior {

namespace {

namespace se = station_exterior;

// The farthest a pick ray reaches, metres: far beyond any plot.
constexpr float pick_reach = 1.0e6f;
// Depths a little past the near plane still count (rounding at the plane).
constexpr float max_depth = 1.00001f;

// A unit mesh as a surface the ray can hit, from the same vertices that are drawn.
struct PickMesh {
    // The shape keeps a bare pointer to these triangles, so they are declared first and destroyed
    // last, and a PickMesh stays at one heap address.
    btTriangleMesh triangles;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
};

std::unique_ptr<PickMesh> make_pick_mesh(se::Shape shape)
{
    MeshData const mesh = se::geometry::mesh(shape);
    auto made = std::make_unique<PickMesh>();
    auto const position = [&](uint32_t index) {
        Vec3 const& p = mesh.vertices[index].pos;
        return btVector3 { p[0], p[1], p[2] };
    };
    // Writing the bound as i + 2 avoids unsigned underflow on an empty mesh and drops an
    // incomplete tail: 7 indices give triangles at 0 and 3, and index 6 is left out.
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
        made->triangles.addTriangle(
            position(mesh.indices[i]), position(mesh.indices[i + 1]), position(mesh.indices[i + 2]), false);
    // The shape builds its search tree in the constructor, so the triangles must already be in
    // place.
    made->shape = std::make_unique<btBvhTriangleMeshShape>(&made->triangles, true);
    return made;
}

const PickMesh& pick_mesh(se::Shape shape)
{
    // Built on the first pick and indexed by the enumerator's value, so the entries must stand in
    // enumerator order. A shape without an entry makes at() throw.
    static std::array<std::unique_ptr<PickMesh>, 5> const table { make_pick_mesh(se::Shape::Box),
        make_pick_mesh(se::Shape::Chamfer), make_pick_mesh(se::Shape::Drum), make_pick_mesh(se::Shape::Ring),
        make_pick_mesh(se::Shape::Dish) };
    return *table.at(static_cast<size_t>(shape));
}

// Keeps the nearest hit of a ray from `from` to `to` as a fraction of that segment.
class NearestHit : public btTriangleRaycastCallback {
public:
    using btTriangleRaycastCallback::btTriangleRaycastCallback;
    btScalar reportHit(btVector3 const&, btScalar fraction, int, int) override
    {
        // Bullet reports triangles in tree order, not by distance, so the minimum is kept. The
        // returned fraction becomes the new cut-off and lets it skip farther triangles.
        nearest = std::min(nearest, float(fraction));
        return fraction;
    }
    float nearest = INFINITY;
};

// The ray parameter of the nearest hit on the unit mesh below `limit`.
std::optional<float> cast_local_ray(se::Shape shape, glm::vec3 origin, glm::vec3 direction, float limit)
{
    // The direction is deliberately not normalised: the parameter then means the same in local and
    // world space, and hits on differently scaled parts can be compared.
    glm::vec3 const end = origin + direction * limit;
    btVector3 const from { origin.x, origin.y, origin.z };
    btVector3 const to { end.x, end.y, end.z };
    NearestHit hit { from, to };
    pick_mesh(shape).shape->performRaycast(&hit, from, to);
    // INFINITY, left when nothing was hit, fails this test. A fraction of 0.25 with a limit of 40
    // becomes a ray parameter of 10.
    if (!(hit.nearest <= 1.0f))
        return std::nullopt;
    return hit.nearest * limit;
}

// Clip coordinates of a world point, camera-relative.
glm::vec4 clip_of(const engine::Camera& camera, glm::dvec3 point)
{
    // The eye is subtracted in double precision and only the small difference is narrowed to
    // float, which keeps precision far from the origin.
    return camera_view_proj(camera) * glm::vec4(glm::vec3(point - camera.eye), 1.0f);
}

bool visible_depth(glm::vec4 clip)
{
    // w is checked before the division, because a point behind the camera could otherwise divide
    // into a plausible depth.
    if (!std::isfinite(clip.z) || !std::isfinite(clip.w) || !(clip.w > 0))
        return false;
    float const depth = clip.z / clip.w;
    // Depth grows towards the camera: the near plane lies at 1 and the far end approaches 0.
    return depth > 0 && depth <= max_depth;
}

bool pointer_usable(float x, float y, uint32_t width, uint32_t height)
{
    return std::isfinite(x) && std::isfinite(y) && width > 0 && height > 0 && !(x < 0) && !(y < 0)
        && !(x > float(width)) && !(y > float(height));
}

} // namespace

bool test_exterior_placement(const se::Module& module, const se::Module& other)
{
    auto const overlaps = se::Solid::of(module).overlaps(se::Solid::of(other));
    return !overlaps || *overlaps;
}

std::optional<size_t> pick_exterior_part(std::span<const se::Module> modules, const engine::Camera& camera, float x,
    float y, uint32_t width, uint32_t height)
{
    if (!pointer_usable(x, y, width, height))
        return std::nullopt;
    auto const ray = engine::camera_screen_ray(camera, x, y, width, height);
    if (!ray)
        return std::nullopt;
    glm::dvec3 origin = ray->origin;
    // Starts a perspective ray on the near plane. With near 0.1 and a dot product of 0.5 the
    // origin moves 0.2 along the ray. Each cast returns just its nearest hit, so a surface in
    // front of the plane would otherwise hide a visible one behind it on the same part.
    if (auto const* perspective = std::get_if<engine::Perspective>(&camera.projection))
        origin += ray->direction * (perspective->near / glm::dot(ray->direction, camera.forward));
    glm::vec3 const world_origin { origin };
    glm::vec3 const world_direction { ray->direction };

    float best = INFINITY;
    std::optional<size_t> answer;
    for (size_t i = 0; i < modules.size(); ++i) {
        for (se::Part const& part : modules[i].parts) {
            glm::mat4 const inverse = glm::inverse(part.transform);
            // A flattened transform, such as one with a zero scale, has no finite inverse, so its
            // part cannot be hit.
            if (!se::all_finite(inverse))
                continue;
            glm::vec3 const local_origin { inverse * glm::vec4(world_origin, 1.0f) };
            // The w of 0 keeps the part's translation out of the direction.
            glm::vec3 const local_direction { inverse * glm::vec4(world_direction, 0.0f) };
            // The best distance so far caps the next cast, so later parts are searched over a
            // shorter segment.
            auto const t = cast_local_ray(part.shape, local_origin, local_direction, std::min(best, pick_reach));
            if (!t)
                continue;
            glm::vec3 const point = world_origin + *t * world_direction;
            glm::vec4 const clip = clip_of(camera, glm::dvec3(point));
            if (!std::isfinite(clip.x) || !std::isfinite(clip.y) || !visible_depth(clip))
                continue;
            // The strict comparison lets the earlier part keep a tie, as a hit exactly at the cap
            // returns t equal to best.
            if (*t < best) {
                best = *t;
                answer = i;
            }
        }
    }
    return answer;
}

std::optional<SocketScreenHit> socket_screen_hit(glm::vec3 position, const engine::Camera& camera, float x, float y,
    uint32_t width, uint32_t height, float radius)
{
    glm::vec4 const clip = clip_of(camera, glm::dvec3(position));
    if (!std::isfinite(clip.x) || !std::isfinite(clip.y) || !visible_depth(clip))
        return std::nullopt;
    // Maps -1..1 to the viewport, with y flipped because screen y grows downwards. In 800 x 600,
    // clip ratios of 0.5 and 0.5 land at (600, 150).
    float const screen_x = (1.0f + clip.x / clip.w) * float(width) / 2.0f;
    float const screen_y = (1.0f - clip.y / clip.w) * float(height) / 2.0f;
    float const dx = screen_x - x, dy = screen_y - y;
    float const distance_squared = dx * dx + dy * dy;
    // Comparing squares saves the root, and the negated form also turns away NaN. A negative
    // radius would lose its sign here, so pick_exterior_socket refuses it beforehand.
    if (!(radius * radius >= distance_squared))
        return std::nullopt;
    return SocketScreenHit { distance_squared, clip.z / clip.w };
}

std::optional<size_t> pick_exterior_socket(std::span<const glm::vec3> positions, const engine::Camera& camera, float x,
    float y, uint32_t width, uint32_t height, float radius)
{
    if (!pointer_usable(x, y, width, height) || !std::isfinite(radius) || radius < 0)
        return std::nullopt;
    std::optional<size_t> answer;
    SocketScreenHit best;
    for (size_t i = 0; i < positions.size(); ++i) {
        auto const hit = socket_screen_hit(positions[i], camera, x, y, width, height, radius);
        if (!hit)
            continue;
        // Until there is an answer, best holds only defaults and is not compared.
        bool const better = !answer || hit->distance_squared < best.distance_squared
            || (hit->distance_squared == best.distance_squared && hit->depth > best.depth);
        if (better) {
            answer = i;
            best = *hit;
        }
    }
    return answer;
}

} // namespace tervanix::client::exterior
