#pragma once
// Prefab and material descriptions: the RON documents of the asset kinds
// `Prefab` and `Material`. Reading checks their form only; neither has
// checks of its own beyond reading. The station exterior kit builds both
// types in memory as well.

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

// ---------------------------------------------------------------------------
// Prefabs: a model put together from parts.

TERVANIX_ENUM(PartRole, uint8_t, Hull, Flare, Static, TurretBase, TurretBarrel);

// A part's placement in its prefab: scaled, then rotated, then moved.
struct PartTransform {
    std::array<float, 3> translation {};
    std::array<float, 4> rotation { 0, 0, 0, 1 }; // quaternion x, y, z, w, used as stored
    std::array<float, 3> scale { 1, 1, 1 };

    // Translation times rotation times scale, column-major. The quaternion
    // is not normalised: one of another length also scales and shears.
    glm::mat4 to_mat4() const;

    bool operator==(const PartTransform&) const = default;
};
TERVANIX_RECORD(PartTransform, field("translation", &PartTransform::translation),
    field("rotation", &PartTransform::rotation), field("scale", &PartTransform::scale));

inline glm::mat4 part_transform_matrix(const PartTransform& transform) { return transform.to_mat4(); }

struct PrefabPart {
    std::string mesh;                   // asset id of a Mesh
    std::vector<std::string> materials; // Material ids in the mesh's slot order
    PartRole role = PartRole::Hull;
    PartTransform transform;

    bool operator==(const PrefabPart&) const = default;
};
TERVANIX_RECORD(PrefabPart, field("mesh", &PrefabPart::mesh), field("materials", &PrefabPart::materials),
    field("role", &PrefabPart::role), field("transform", &PrefabPart::transform));

struct PrefabDef {
    std::string id;
    std::vector<PrefabPart> parts; // in document order
    // Variant name to the material that replaces the hull part's first one.
    std::map<std::string, std::string> variants;
    float radius = 0; // encloses every part, about the prefab's origin

    // The index of the first part whose role is Hull, if any: the part that
    // variants apply to.
    std::optional<size_t> hull_part_index() const;

    bool operator==(const PrefabDef&) const = default;
};
TERVANIX_RECORD(PrefabDef, field("id", &PrefabDef::id), field("parts", &PrefabDef::parts),
    field("variants", &PrefabDef::variants), field("radius", &PrefabDef::radius));

ron::ReadResult<PrefabDef> read_prefab_def_text(std::string_view text,
    const ron::ReadSettings& settings = ron::ReadSettings::description());

// Reads and parses one prefab document ("reading {path}", "parsing {path}").
Result<PrefabDef> load_prefab_def(const std::filesystem::path& path);

// ---------------------------------------------------------------------------
// Materials: metallic-roughness surfaces.

TERVANIX_ENUM(BlendMode, uint8_t, Opaque, Blend, Additive);
TERVANIX_ENUM(MaterialTintMode, uint8_t, Multiply, Dyeable, Untinted);

struct MaterialDef {
    std::optional<std::string> base_color; // Texture ids; none: no such texture
    std::array<float, 4> base_color_factor { 1, 1, 1, 1 };
    std::optional<std::string> metallic_roughness;
    float metallic_factor = 0;
    float roughness_factor = 0;
    std::optional<std::string> normal;
    std::optional<std::string> emissive;
    std::array<float, 3> emissive_factor {};
    float emissive_strength = 0;
    bool unlit = false;
    BlendMode blend = BlendMode::Opaque;
    bool double_sided = false;
    MaterialTintMode tint_mode = MaterialTintMode::Multiply;

    bool operator==(const MaterialDef&) const = default;
};
TERVANIX_RECORD(MaterialDef, field("base_color", &MaterialDef::base_color),
    field("base_color_factor", &MaterialDef::base_color_factor),
    field("metallic_roughness", &MaterialDef::metallic_roughness),
    field("metallic_factor", &MaterialDef::metallic_factor), field("roughness_factor", &MaterialDef::roughness_factor),
    field("normal", &MaterialDef::normal), field("emissive", &MaterialDef::emissive),
    field("emissive_factor", &MaterialDef::emissive_factor),
    field("emissive_strength", &MaterialDef::emissive_strength), field("unlit", &MaterialDef::unlit),
    field("blend", &MaterialDef::blend), field("double_sided", &MaterialDef::double_sided),
    defaulted("tint_mode", &MaterialDef::tint_mode));

ron::ReadResult<MaterialDef> read_material_def_text(std::string_view text,
    const ron::ReadSettings& settings = ron::ReadSettings::description());

// Reads and parses one material document ("reading {path}", "parsing {path}").
Result<MaterialDef> load_material_def(const std::filesystem::path& path);

} // namespace tervanix::assetfmt
