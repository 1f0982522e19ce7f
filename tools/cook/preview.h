#pragma once
// A picture of a model for people checking the cook's shapes: three
// orthographic views (from above, from the side, from the front quarter),
// flat shaded with a depth buffer and outlined, written as a PNG.

#include "assetfmt/mesh_file.h"
#include "common/error.h"

#include <glm/mat4x4.hpp>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tervanix::cook {

struct PlacedMesh {
    MeshData const* mesh = nullptr;
    glm::mat4 placement { 1.0f };
};

struct RgbImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb; // row order, three bytes a pixel
};

// Models with z up and x forward; each view is `view_size` pixels square.
RgbImage render_preview(std::vector<PlacedMesh> const& meshes, uint32_t view_size);

Result<void> write_png(std::filesystem::path const& path, RgbImage const& image);

} // namespace tervanix::cook
