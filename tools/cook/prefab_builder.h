#pragma once
// Puts a prefab together from meshes the cook makes: each part's mesh is
// cooked with its materials, placed, and the prefab's radius grows to
// enclose it.
//
//     PrefabBuilder prefab("ships/skiff");
//     TRY(prefab.add_part(set, "ships/skiff/hull", hull_mesh, { paint, trim }, PartRole::Hull, {}));
//     TRY(set.add_prefab(prefab.finish()));

#include "assetfmt/descriptions.h"
#include "common/error.h"
#include "tools/cook/asset_set.h"

#include <string>
#include <string_view>
#include <vector>

namespace tervanix::cook {

class PrefabBuilder {
public:
    explicit PrefabBuilder(std::string id) { m_prefab.id = std::move(id); }

    // Cooks `mesh` under `mesh_id` unless it is cooked already (parts share
    // meshes), then adds the part.
    Result<void> add_part(AssetSet& set, std::string const& mesh_id, MeshData const& mesh,
        std::vector<std::string> materials, assetfmt::PartRole role, assetfmt::PartTransform const& transform);
    void add_variant(std::string name, std::string material) { m_prefab.variants[std::move(name)] = std::move(material); }

    assetfmt::PrefabDef finish() && { return std::move(m_prefab); }

private:
    assetfmt::PrefabDef m_prefab;
};

// A part placed at `translation` with no turn and unit scale.
assetfmt::PartTransform moved_to(float x, float y, float z);

} // namespace tervanix::cook
