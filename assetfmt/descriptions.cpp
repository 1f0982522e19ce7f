/*
 * Parses prefab and material documents, from text or from a file, and answers two questions about
 * prefabs: a part's placement matrix and which part is the hull. The file loaders hand their text
 * reader to load_description without a validation step.
 */
#include "assetfmt/descriptions.h"

#include "assetfmt/description_file.h"

namespace tervanix::assetfmt {

glm::mat4 PartTransform::to_mat4() const
{
    auto const [x, y, z, w] = rotation;
    auto const [sx, sy, sz] = scale;
    glm::mat4 m(1.0f);
    // Each column is the image of one local axis, so multiplying it by that axis's scale applies
    // scale before rotation. A quarter turn about z (z = w = 0.7071) makes this column (0, 1, 0)
    // times sx.
    m[0] = glm::vec4(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0) * sx;
    m[1] = glm::vec4(2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0) * sy;
    m[2] = glm::vec4(2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0) * sz;
    m[3] = glm::vec4(translation[0], translation[1], translation[2], 1);
    return m;
}

std::optional<size_t> PrefabDef::hull_part_index() const
{
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].role == PartRole::Hull)
            return i;
    }
    return std::nullopt;
}

ron::ReadResult<PrefabDef> read_prefab_def_text(std::string_view text, const ron::ReadSettings& settings)
{
    return ron::read_text<PrefabDef>(text, settings);
}

Result<PrefabDef> load_prefab_def(const std::filesystem::path& path)
{
    return load_description(path, &read_prefab_def_text);
}

ron::ReadResult<MaterialDef> read_material_def_text(std::string_view text, const ron::ReadSettings& settings)
{
    return ron::read_text<MaterialDef>(text, settings);
}

Result<MaterialDef> load_material_def(const std::filesystem::path& path)
{
    return load_description(path, &read_material_def_text);
}

} // namespace tervanix::assetfmt
