#pragma once
// The unit meshes of the kit's five shapes, generated in code: every face has
// its own vertices (flat shading, crisp bevels), every mesh is closed and
// wound outwards, and the same shape always gives the same mesh, vertex for
// vertex. The rendered exterior, the asset cook and structural collision all
// take their shapes from here.
//
//     MeshData const drum = geometry::mesh(Shape::Drum);
//     for (auto const& [shape, mesh] : geometry::unit_meshes()) ...

#include "assetfmt/mesh_file.h"
#include "station_exterior/kit.h"

#include <array>
#include <utility>

namespace tervanix::station_exterior::geometry {

// The unit mesh of one shape: one submesh over all indices with material slot
// 0, one slot named "surface", bounds and radius from the positions.
MeshData mesh(Shape shape);

// All five unit meshes in shape order; a shape's mesh name is shape_id(shape).
std::array<std::pair<Shape, MeshData>, 5> unit_meshes();

} // namespace tervanix::station_exterior::geometry
