/*
 * Turns a loaded scene into entries of a draw list, with positions relative to the camera's eye.
 * submit_scene_to_draw_list appends items and decals, then splits the lights: a directional one
 * sets the list's single star and possibly its shadow, while point, spot and rect lights pass
 * through scene_local_light and are appended. Entries are added to what the list already holds, so
 * submitting a scene twice duplicates them.
 */
#include "client/ground/scene_submission.h"

#include <cmath>

namespace tervanix::client {

namespace {

// The light's local +x axis, normalised; zero when it has no length to divide by.
glm::vec3 light_axis(const assetfmt::SceneLight& light)
{
    glm::vec3 const x = glm::vec3(light.transform.to_mat4()[0]);
    float const length = glm::length(x);
    // A tiny length can be positive and still have an infinite reciprocal, so both are tested; a
    // NaN length fails the first test.
    if (!(length > 0) || !std::isfinite(length) || !std::isfinite(1.0f / length))
        return glm::vec3(0.0f);
    return x / length;
}

glm::vec3 relative(glm::vec3 world, glm::dvec3 eye)
{
    return glm::vec3(glm::dvec3(world) - eye);
}

void apply_directional(const assetfmt::SceneLight& light, engine::DrawList& draw)
{
    glm::vec3 const d = light_axis(light);
    if (d == glm::vec3(0.0f))
        return;
    // The star direction points against the light's axis. Each directional light with a usable
    // axis overwrites the star, so the last one stands; an intensity of 10 scales the colour by 1.
    draw.star_dir = -d;
    draw.star_color = glm::vec3(light.color[0], light.color[1], light.color[2]) * std::max(0.0f, light.intensity * 0.1f);
    if (light.cast_shadows)
        draw.shadow = engine::DirectionalShadowSettings { -d, 90.0f, 240.0f, 0.0015f };
}

} // namespace

std::optional<engine::LocalLight> scene_local_light(const assetfmt::SceneLight& light, glm::dvec3 eye)
{
    using K = assetfmt::SceneLightKind;
    if (light.kind != K::Point && light.kind != K::Spot && light.kind != K::Rect)
        return std::nullopt;
    glm::mat4 const m = light.transform.to_mat4();
    glm::vec3 const d = light_axis(light);
    engine::LocalLight out;
    out.position = relative(glm::vec3(m[3]), eye);
    out.direction = d == glm::vec3(0.0f) ? glm::vec3(0, 0, -1) : d;
    out.color = { light.color[0], light.color[1], light.color[2] };
    out.intensity = light.intensity;
    out.range = light.attenuation_radius ? std::max(*light.attenuation_radius, SCENE_LIGHT_MIN_RANGE) : SCENE_LIGHT_RANGE;
    float const outer = light.outer_cone_angle.value_or(SCENE_SPOT_OUTER_ANGLE);
    // The default inner angle is a share of the outer angle in use, so an outer angle set on the
    // light moves it too.
    float const inner = light.inner_cone_angle.value_or(SCENE_SPOT_INNER_SHARE * outer);
    out.inner_cone = std::cos(inner);
    out.outer_cone = std::cos(outer);
    out.source_radius = light.source_radius.value_or(0.0f);
    out.source_length = light.source_length.value_or(0.0f);
    out.kind = light.kind == K::Point ? 0 : light.kind == K::Spot ? 1 : 2;
    return out;
}

void submit_scene_to_draw_list(const engine::SceneAsset& scene, engine::DrawList& draw, glm::dvec3 eye)
{
    draw.rigid.reserve(draw.rigid.size() + scene.items.size());
    for (const engine::SceneItem& item : scene.items) {
        glm::mat4 model = item.transform;
        // Only the translation changes; rotation and scale stay in the other columns.
        model[3] = glm::vec4(relative(glm::vec3(item.transform[3]), eye), 1.0f);
        draw.rigid.push_back({ model, item.handle });
    }
    draw.decals.reserve(draw.decals.size() + scene.decals.size());
    for (const engine::SceneDecalItem& decal : scene.decals) {
        glm::mat4 box = decal.matrix;
        box[3] = glm::vec4(relative(glm::vec3(decal.matrix[3]), eye), 1.0f);
        draw.decals.push_back({ box, decal.material });
    }
    for (const assetfmt::SceneLight& light : scene.lights) {
        if (light.kind == assetfmt::SceneLightKind::Directional)
            apply_directional(light, draw);
        else if (auto local = scene_local_light(light, eye))
            draw.lights.push_back(*local);
    }
}

} // namespace tervanix::client
