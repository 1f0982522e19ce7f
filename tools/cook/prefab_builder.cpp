/*
 * Adds placed parts to a prefab, cooking a mesh on the first use of its id and widening the
 * prefab's radius by the part's transformed vertices.
 */
#include "tools/cook/prefab_builder.h"

#include <glm/vec4.hpp>

#include <algorithm>
#include <cmath>

namespace tervanix::cook {

assetfmt::PartTransform moved_to(float x, float y, float z)
{
    assetfmt::PartTransform transform;
    transform.translation = { x, y, z };
    return transform;
}

Result<void> PrefabBuilder::add_part(AssetSet& set, std::string const& mesh_id, MeshData const& mesh,
    std::vector<std::string> materials, assetfmt::PartRole role, assetfmt::PartTransform const& transform)
{
    // Passes a copy of the materials, since the part below still needs them.
    if (!set.contains(assetfmt::AssetKind::Mesh, mesh_id))
        TRY(set.add_mesh(mesh_id, mesh, materials));
    glm::mat4 const placement = transform.to_mat4();
    for (Vertex const& vertex : mesh.vertices) {
        glm::vec4 const p = placement * glm::vec4(vertex.pos[0], vertex.pos[1], vertex.pos[2], 1);
        // Measured from the prefab's origin, not from the centre of its parts.
        m_prefab.radius = std::max(m_prefab.radius, std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
    }
    m_prefab.parts.push_back({ mesh_id, std::move(materials), role, transform });
    return {};
}

} // namespace tervanix::cook
