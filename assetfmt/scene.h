#pragma once
// Scene descriptions: the render side of a level exported from an editor
// level, a RON document of the asset kind `Scene`. Loading reads, parses and
// validates it; the first failing check is the error.

#include "common/error.h"
#include "common/record.h"
#include "platform/ron/ron_reader.h"

#include <glm/mat4x4.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::assetfmt {

// The placement of an object of a scene or collision scene: a 4x4 matrix
// stored column by column; numbers 13 to 15 are the translation.
struct SceneTransform {
    std::array<float, 16> matrix { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };

    glm::mat4 to_mat4() const;

    bool operator==(const SceneTransform&) const = default;
};
TERVANIX_RECORD(SceneTransform, field("matrix", &SceneTransform::matrix));

// One rendered mesh. (actor, component, source_instance) is its identity in
// the scene; a collider of the collision scene names it by the same three.
struct SceneInstance {
    std::string actor;
    std::string actor_class;
    std::string component;
    uint32_t source_instance = 0;
    std::string mesh;
    std::vector<std::optional<std::string>> materials; // one per material slot; none names no material
    SceneTransform transform;

    bool operator==(const SceneInstance&) const = default;
};
TERVANIX_RECORD(SceneInstance, field("actor", &SceneInstance::actor),
    field("actor_class", &SceneInstance::actor_class), field("component", &SceneInstance::component),
    field("source_instance", &SceneInstance::source_instance), field("mesh", &SceneInstance::mesh),
    field("materials", &SceneInstance::materials), field("transform", &SceneInstance::transform));

TERVANIX_ENUM(SceneLightKind, uint8_t, Sky, Directional, Point, Spot, Rect);

struct SceneLight {
    std::string actor;
    std::string component;
    SceneLightKind kind = SceneLightKind::Sky;
    SceneTransform transform;
    std::array<float, 3> color {};
    float intensity = 0;
    bool cast_shadows = false;
    std::optional<float> attenuation_radius;
    std::optional<float> inner_cone_angle; // radians
    std::optional<float> outer_cone_angle; // radians
    std::optional<float> source_radius;
    std::optional<float> source_length;

    bool operator==(const SceneLight&) const = default;
};
TERVANIX_RECORD(SceneLight, field("actor", &SceneLight::actor), field("component", &SceneLight::component),
    field("kind", &SceneLight::kind), field("transform", &SceneLight::transform), field("color", &SceneLight::color),
    field("intensity", &SceneLight::intensity), field("cast_shadows", &SceneLight::cast_shadows),
    field("attenuation_radius", &SceneLight::attenuation_radius),
    field("inner_cone_angle", &SceneLight::inner_cone_angle),
    field("outer_cone_angle", &SceneLight::outer_cone_angle), field("source_radius", &SceneLight::source_radius),
    field("source_length", &SceneLight::source_length));

struct SceneDecal {
    std::string actor;
    std::string component;
    std::optional<std::string> material;
    std::array<float, 3> size {};
    SceneTransform transform;

    bool operator==(const SceneDecal&) const = default;
};
TERVANIX_RECORD(SceneDecal, field("actor", &SceneDecal::actor), field("component", &SceneDecal::component),
    field("material", &SceneDecal::material), field("size", &SceneDecal::size),
    field("transform", &SceneDecal::transform));

// A placed point that carries game data.
struct SceneMarker {
    std::string actor;
    SceneTransform transform;
    std::optional<float> radius;
    std::map<std::string, std::string> properties;

    bool operator==(const SceneMarker&) const = default;
};
TERVANIX_RECORD(SceneMarker, field("actor", &SceneMarker::actor), field("transform", &SceneMarker::transform),
    field("radius", &SceneMarker::radius), field("properties", &SceneMarker::properties));

struct SceneDef {
    uint32_t version = 0; // 1 or 2; markers only from 2
    std::string id;
    std::string source_level;
    std::string content_hash; // ContentHash text form
    std::vector<SceneInstance> instances;
    std::vector<SceneLight> lights;
    std::vector<SceneDecal> decals;
    std::vector<SceneMarker> markers;
    std::map<std::string, uint32_t> actor_classes; // capability report: class name to count

    bool operator==(const SceneDef&) const = default;
};
TERVANIX_RECORD(SceneDef, field("version", &SceneDef::version), field("id", &SceneDef::id),
    field("source_level", &SceneDef::source_level), field("content_hash", &SceneDef::content_hash),
    field("instances", &SceneDef::instances), field("lights", &SceneDef::lights),
    field("decals", &SceneDef::decals), defaulted("markers", &SceneDef::markers),
    field("actor_classes", &SceneDef::actor_classes));

inline constexpr size_t max_scene_items = 4'194'304;       // per list of a scene or collision scene
inline constexpr size_t max_instance_material_slots = 1024;
inline constexpr size_t max_marker_properties = 1024;

ron::ReadResult<SceneDef> read_scene_def_text(std::string_view text,
    const ron::ReadSettings& settings = ron::ReadSettings::description());

// Reads, parses and validates one scene document.
Result<SceneDef> load_scene_def(const std::filesystem::path& path);

// The first failing check of a scene, in the order of the checks.
Result<void> validate_scene_def(const SceneDef& scene);

// Finite and affine: "scene transform is not finite", "scene transform is
// not affine".
Result<void> check_scene_transform(const SceneTransform& transform);

// Every material id the scene names: each present entry of every instance's
// `materials`, then every decal's `material`; repeats included. The views
// borrow from the scene.
std::vector<std::string_view> scene_items_iter(const SceneDef& scene);

} // namespace tervanix::assetfmt
