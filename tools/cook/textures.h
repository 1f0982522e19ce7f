#pragma once
// Texture making for the cook: images in memory, their mip chains, and the
// cooked texture records in the file formats the loader takes (BC7 for
// material images, half floats for the sky and look-up tables).

#include "assetfmt/texture_file.h"

#include <glm/vec4.hpp>

#include <cstdint>
#include <functional>
#include <vector>

namespace tervanix::cook {

// Linear-light or plain values, row order.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<glm::vec4> pixels;

    glm::vec4& at(uint32_t x, uint32_t y) { return pixels[size_t(y) * width + x]; }
    glm::vec4 const& at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

Image make_image(uint32_t width, uint32_t height, std::function<glm::vec4(float u, float v)> const& colour_at);
// Half the size on each axis (never below 1), each pixel the mean of the
// pixels it covers.
Image half_size(Image const& image);
// Every level from the image down to 1 x 1.
std::vector<Image> mip_chain(Image const& image);

// IEEE half-precision bits of a float, rounded to nearest; values beyond the
// half range become infinity, NaN stays NaN.
uint16_t half_from_float(float value);
float float_from_half(uint16_t bits);

// A 2D texture of the image and all its mips. Colour images are stored as
// BC7 in sRGB; data images (normal maps) as BC7 unorm.
TextureData bc7_texture(Image const& image, bool srgb);
// A cube texture of six faces (+X, -X, +Y, -Y, +Z, -Z), each face's mips as
// given, in rgba16float.
TextureData float_cube_texture(std::vector<std::vector<Image>> const& faces);
// A 2D table in rg16float, one level.
TextureData rg16_texture(Image const& image);

} // namespace tervanix::cook
