#pragma once
// Box corners for the builder's drawing of station kit parts: the eight
// corners of the unit box centred on the origin, and their images under a
// part's model matrix.

#include <array>

namespace tervanix::client {

using BoxPoint = std::array<float, 3>;
using BoxCorners = std::array<BoxPoint, 8>;
using ColumnMatrix = std::array<float, 16>; // column-major; columns 0..3, each x, y, z, w

// Corners 0..3 around the face at z = -0.5, 4..7 around z = 0.5 in the same
// sense; corner i + 4 lies above corner i.
inline constexpr BoxCorners unit_box_corners { { { -0.5f, -0.5f, -0.5f }, { 0.5f, -0.5f, -0.5f },
    { 0.5f, 0.5f, -0.5f }, { -0.5f, 0.5f, -0.5f }, { -0.5f, -0.5f, 0.5f }, { 0.5f, -0.5f, 0.5f },
    { 0.5f, 0.5f, 0.5f }, { -0.5f, 0.5f, 0.5f } } };

// Each point as ((c0 x + c1 y) + c2 z) + c3, in single precision with every
// product and sum rounded by itself; the matrix's fourth row is not read.
BoxCorners transform_box_corners(const BoxCorners& points, const ColumnMatrix& matrix);

} // namespace tervanix::client
