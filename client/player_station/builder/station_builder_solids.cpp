#include "client/player_station/builder/station_builder_solids.h"

#include <cstddef>

namespace tervanix::client {

namespace {

// The project builds without floating-point contraction, so each product and
// sum below is rounded by itself.
float affine_component(
    const ColumnMatrix& m, std::size_t row, float x, float y, float z)
{
    float const a = m[0 + row] * x;
    float const b = m[4 + row] * y;
    float const c = m[8 + row] * z;
    float const ab = a + b;
    float const abc = ab + c;
    return abc + m[12 + row];
}

} // namespace

BoxCorners transform_box_corners(const BoxCorners& points, const ColumnMatrix& matrix)
{
    BoxCorners result {};
    for (std::size_t i = 0; i < points.size(); ++i) {
        auto const [x, y, z] = points[i];
        for (std::size_t row = 0; row < 3; ++row)
            result[i][row] = affine_component(matrix, row, x, y, z);
    }
    return result;
}

} // namespace tervanix::client
