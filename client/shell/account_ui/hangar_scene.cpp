/*
 * Sets up a frame's view, sky, lighting and ship from the elapsed seconds and the surface size.
 * The asset handles in HangarScene are what carries over between frames; the pose is recomputed
 * from time each call. Camera and model share one eye constant, so moving it shifts both together.
 */
#include "client/shell/account_ui/hangar_scene.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

namespace tervanix::client {

namespace {

constexpr glm::dvec3 hangar_eye { 0.0, -72.0, 24.0 };
constexpr glm::dvec3 hangar_target { 2.0, 0.0, 0.0 };
constexpr double hangar_fov_y = 0.8377580409572782; // 48 degrees
constexpr double hangar_near = 0.5;

} // namespace

engine::Camera hangar_camera(engine::SurfaceSize surface)
{
    double const width = surface.width == 0 ? 1.0 : double(surface.width);
    double const height = surface.height == 0 ? 1.0 : double(surface.height);
    return engine::camera_look_at(hangar_eye, hangar_target, { 0.0, 0.0, 1.0 }, width / height, hangar_fov_y, hangar_near);
}

// The sines keep the pose bounded: yaw stays within 0.42 ± 0.055 radians, and at 0 seconds the
// offset from the eye is (19, 73, -24).
glm::mat4 hangar_ship_model(float seconds)
{
    glm::vec3 const position { 19.0f, 1.0f, 0.45f * std::sin(0.22f * seconds) };
    glm::vec3 const relative = position - glm::vec3(hangar_eye);
    glm::mat4 model = glm::translate(glm::mat4(1.0f), relative);
    // Each call multiplies on the right, so a vertex is scaled first, then rolled about x, yawed
    // about z and finally translated.
    model = glm::rotate(model, 0.42f + 0.055f * std::sin(0.13f * seconds), glm::vec3(0.0f, 0.0f, 1.0f));
    model = glm::rotate(model, 0.025f * std::sin(0.17f * seconds), glm::vec3(1.0f, 0.0f, 0.0f));
    return glm::scale(model, glm::vec3(1.32f));
}

void build_hangar_scene(HangarScene& hangar, engine::AssetStore& assets, engine::SurfaceSize surface, float seconds,
    engine::DrawList& draw, std::optional<engine::Camera>& camera_override)
{
    if (!hangar.sky)
        hangar.sky = engine::request_environment(assets, hangar_sky);
    if (!hangar.ship)
        hangar.ship = engine::request_prefab(assets, hangar_ship);

    // Set before the prefab check, so the sky and camera apply even while the ship is absent.
    camera_override = hangar_camera(surface);
    draw.environment = *hangar.sky;
    // 0.35² + 0.55² + 0.76² = 1.0026, so the division gives a unit vector.
    draw.star_dir = glm::vec3(-0.35f, -0.55f, 0.76f) / std::sqrt(1.0026f);
    draw.star_color = { 2.7f, 2.85f, 3.0f };
    draw.exposure = 0.8f;
    draw.bloom_strength = 0.035f;

    auto const& prefab = engine::get_prefab(assets, *hangar.ship);
    if (!prefab)
        return; // pending or failed: nothing is drawn
    std::optional<engine::AssetHandle> const white = engine::request_prefab_variant(assets, *hangar.ship, hangar_hull_variant);
    glm::mat4 const model = hangar_ship_model(seconds);
    for (auto const& part : prefab->parts) {
        if (part.role == assetfmt::PartRole::Flare)
            continue;
        bool const hull = part.role == assetfmt::PartRole::Hull;
        // Without the variant handle, the hull keeps its own material.
        draw.rigid.push_back({ model * part.transform, hull && white ? *white : part.render_handle });
    }
}

} // namespace tervanix::client
