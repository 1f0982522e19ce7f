/*
 * Checks scene descriptions and gives access to their transforms and material ids. load_scene_def
 * passes the text parser and validate_scene_def to load_description, so parsing settles the form
 * and validation the meaning. Validation goes from the scene's own fields and list sizes to the
 * instances, lights, decals, markers and class counts, and stops at the first failure, so the
 * order of the checks decides which error is reported. Errors name the kind and index of the item,
 * and each placed item goes through the same check_scene_transform.
 */
#include "assetfmt/scene.h"

#include "assetfmt/description_file.h"
#include "common/content_hash.h"

#include <cmath>
#include <set>
#include <tuple>

namespace tervanix::assetfmt {

namespace {

constexpr float affine_tolerance = 0.00001f;
// Half a turn in radians, as the float nearest to pi, so that an angle stored as that float still
// passes the inclusive test.
constexpr float max_cone_angle = 3.1415927f;

// Range tests written so that NaN fails them all.
bool finite_not_negative(float v) { return std::isfinite(v) && v >= 0; }
// Zero fails here, unlike in the other tests: a marker radius of 0 is refused while a light's
// source radius of 0 passes.
bool finite_positive(float v) { return std::isfinite(v) && v > 0; }
bool finite_unit(float v) { return std::isfinite(v) && v >= 0 && v <= 1; }
bool finite_cone_angle(float v) { return std::isfinite(v) && v >= 0 && v <= max_cone_angle; }

// Puts the index between the two texts: "light", 3 and "has invalid color" give "light 3 has
// invalid color".
std::unexpected<Error> indexed_error(std::string_view what, size_t index, std::string_view rest)
{
    return make_error(std::string(what) + " " + std::to_string(index) + " " + std::string(rest));
}

// The transform check under "{what} {index} transform".
Result<void> check_placed(std::string_view what, size_t index, const SceneTransform& transform)
{
    return with_context(
        check_scene_transform(transform), std::string(what) + " " + std::to_string(index) + " transform");
}

Result<void> validate_instance(const SceneInstance& instance, size_t i)
{
    if (instance.actor.empty())
        return indexed_error("instance", i, "has no actor name");
    if (instance.actor_class.empty())
        return indexed_error("instance", i, "has no actor class");
    if (instance.component.empty())
        return indexed_error("instance", i, "has no component name");
    if (instance.mesh.empty())
        return indexed_error("instance", i, "has no mesh id");
    if (instance.materials.size() > max_instance_material_slots)
        return indexed_error("instance", i, "has too many material slots");
    for (auto const& material : instance.materials) {
        // An absent entry is valid and names no material; only an entry that is present with an
        // empty id is refused.
        if (material && material->empty())
            return indexed_error("instance", i, "has an empty material id");
    }
    return check_placed("instance", i, instance.transform);
}

Result<void> validate_light(const SceneLight& light, size_t i)
{
    if (light.actor.empty())
        return indexed_error("light", i, "has no actor name");
    if (light.component.empty())
        return indexed_error("light", i, "has no component name");
    TRY(check_placed("light", i, light.transform));
    for (float c : light.color) {
        if (!finite_unit(c))
            return indexed_error("light", i, "has invalid color");
    }
    if (!finite_not_negative(light.intensity))
        return indexed_error("light", i, "has invalid intensity");
    // One row for each optional number of a light, tested in this order, so the first bad row
    // names the error. The rows refer to the light's own fields and are used only within this
    // call. An absent value passes.
    struct Optional {
        const std::optional<float>& value;
        bool (*valid)(float);
        std::string_view name;
    };
    Optional const optionals[] = {
        { light.attenuation_radius, finite_not_negative, "attenuation radius" },
        { light.source_radius, finite_not_negative, "source radius" },
        { light.source_length, finite_not_negative, "source length" },
        { light.inner_cone_angle, finite_cone_angle, "inner cone angle" },
        { light.outer_cone_angle, finite_cone_angle, "outer cone angle" },
    };
    for (auto const& optional : optionals) {
        if (optional.value && !optional.valid(*optional.value))
            return indexed_error("light", i, "has invalid " + std::string(optional.name));
    }
    // Compared only when both angles are present, and after the table has ruled out NaN, which
    // would make the comparison false. Equal angles pass; inner 0.5 with outer 0.4 fails.
    if (light.inner_cone_angle && light.outer_cone_angle && *light.outer_cone_angle < *light.inner_cone_angle)
        return indexed_error("light", i, "inner cone exceeds outer cone");
    return {};
}

Result<void> validate_decal(const SceneDecal& decal, size_t i)
{
    if (decal.actor.empty())
        return indexed_error("decal", i, "has no actor name");
    if (decal.component.empty())
        return indexed_error("decal", i, "has no component name");
    if (decal.material && decal.material->empty())
        return indexed_error("decal", i, "has an empty material id");
    for (float s : decal.size) {
        if (!finite_not_negative(s))
            return indexed_error("decal", i, "has invalid size");
    }
    return check_placed("decal", i, decal.transform);
}

Result<void> validate_marker(const SceneMarker& marker, size_t i)
{
    if (marker.actor.empty())
        return indexed_error("marker", i, "has no actor name");
    TRY(check_placed("marker", i, marker.transform));
    if (marker.radius && !finite_positive(*marker.radius))
        return indexed_error("marker", i, "has invalid radius");
    if (marker.properties.empty())
        return indexed_error("marker", i, "has no Vorlane properties");
    if (marker.properties.size() > max_marker_properties)
        return indexed_error("marker", i, "has too many properties");
    // Only the keys are checked; a property with an empty value is accepted.
    for (auto const& [key, value] : marker.properties) {
        if (key.empty())
            return indexed_error("marker", i, "has an empty property key");
    }
    return {};
}

} // namespace

glm::mat4 SceneTransform::to_mat4() const
{
    glm::mat4 m;
    for (int column = 0; column < 4; ++column) {
        // glm indexes by column first, which matches the stored order, so the numbers are copied
        // without a transpose: array index 13 goes to column 3, row 1, the y translation. All
        // sixteen elements are written, which matters because the matrix starts without set
        // values.
        for (int row = 0; row < 4; ++row)
            m[column][row] = matrix[static_cast<size_t>(column * 4 + row)];
    }
    return m;
}

Result<void> check_scene_transform(const SceneTransform& transform)
{
    for (float v : transform.matrix) {
        if (!std::isfinite(v))
            return make_error("scene transform is not finite");
    }
    // Indices 3, 7, 11 and 15 are the bottom row, which has to be 0, 0, 0, 1 for points to stay
    // points. The tolerance is absolute, so a last number of 1.00002 is refused. The other twelve
    // numbers only have to be finite; a scale of zero passes.
    auto const& m = transform.matrix;
    if (!(std::fabs(m[3]) <= affine_tolerance && std::fabs(m[7]) <= affine_tolerance
            && std::fabs(m[11]) <= affine_tolerance && std::fabs(m[15] - 1) <= affine_tolerance))
        return make_error("scene transform is not affine");
    return {};
}

Result<void> validate_scene_def(const SceneDef& scene)
{
    if (scene.version != 1 && scene.version != 2)
        return make_error("unsupported scene version " + std::to_string(scene.version));
    if (scene.version == 1 && !scene.markers.empty())
        return make_error("scene version " + std::to_string(scene.version) + " cannot contain markers");
    if (scene.id.empty())
        return make_error("scene has no id");
    // Only the text form is tested; the hash is not compared with the scene's contents here.
    if (!ContentHash::from_hex(scene.content_hash))
        return make_error("scene content hash is not lowercase BLAKE3 hex");
    if (scene.source_level.empty())
        return make_error("scene has no source level");
    // The size limits come before the loops, so an oversized list is refused without a walk over
    // its items.
    if (scene.instances.size() > max_scene_items)
        return make_error("scene has too many instances");
    if (scene.lights.size() > max_scene_items)
        return make_error("scene has too many lights");
    if (scene.decals.size() > max_scene_items)
        return make_error("scene has too many decals");
    if (scene.markers.size() > max_scene_items)
        return make_error("scene has too many markers");

    using Identity = std::tuple<std::string_view, std::string_view, uint32_t>;
    // Holds views into the scene's strings, which is sound because the scene is not changed during
    // the call. Instances may share actor and component when their source_instance differs:
    // ("wall", "mesh", 0) and ("wall", "mesh", 1) are two identities, but a second ("wall",
    // "mesh", 0) is an error that names the later index.
    std::set<Identity> identities;
    for (size_t i = 0; i < scene.instances.size(); ++i) {
        SceneInstance const& instance = scene.instances[i];
        TRY(validate_instance(instance, i));
        if (!identities.emplace(instance.actor, instance.component, instance.source_instance).second)
            return make_error("duplicate scene instance identity at index " + std::to_string(i));
    }
    for (size_t i = 0; i < scene.lights.size(); ++i)
        TRY(validate_light(scene.lights[i], i));
    for (size_t i = 0; i < scene.decals.size(); ++i)
        TRY(validate_decal(scene.decals[i], i));
    for (size_t i = 0; i < scene.markers.size(); ++i)
        TRY(validate_marker(scene.markers[i], i));
    // The counts are judged on their own and not compared with the actor classes of the instances.
    for (auto const& [name, count] : scene.actor_classes) {
        if (name.empty())
            return make_error("empty actor class in capability report");
        if (count == 0)
            return make_error("actor class " + name + " has a zero count");
    }
    return {};
}

// Parses without applying the scene rules; a caller that does not go through load_scene_def has to
// call validate_scene_def itself.
ron::ReadResult<SceneDef> read_scene_def_text(std::string_view text, const ron::ReadSettings& settings)
{
    return ron::read_text<SceneDef>(text, settings);
}

Result<SceneDef> load_scene_def(const std::filesystem::path& path)
{
    return load_description(path, &read_scene_def_text, &validate_scene_def);
}

std::vector<std::string_view> scene_items_iter(const SceneDef& scene)
{
    std::vector<std::string_view> ids;
    for (auto const& instance : scene.instances) {
        for (auto const& material : instance.materials) {
            // Empty slots are skipped, so a position in the result does not tell the slot:
            // materials A, none, B give A, B.
            if (material)
                ids.push_back(*material);
        }
    }
    for (auto const& decal : scene.decals) {
        if (decal.material)
            ids.push_back(*decal.material);
    }
    return ids;
}

} // namespace tervanix::assetfmt
