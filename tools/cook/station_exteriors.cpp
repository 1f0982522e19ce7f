#include "tools/cook/station_exteriors.h"

#include "station_exterior/geometry.h"
#include "station_exterior/recipe.h"

namespace tervanix::cook {

Result<void> cook_station_exterior_kit(AssetSet& set)
{
    // Materials first, as the kit defines them; each part of a station names
    // its own material, so the meshes need no default slot materials.
    for (auto const& [id, def] : station_exterior::material_defs())
        TRY(set.add_material(id, def));
    for (auto const& [shape, mesh] : station_exterior::geometry::unit_meshes())
        TRY(set.add_mesh(station_exterior::mesh_id(shape), mesh, {}));
    return {};
}

} // namespace tervanix::cook
