/*
 * Turns float images into cooked texture records. Material images are filtered into a mip chain
 * while still linear and only then encoded to bytes and BC7 blocks; cube faces and tables skip
 * that path and are packed as half floats, with cube mips supplied by the caller. The half
 * conversion works on the bits directly, so its result does not depend on the compiler's or
 * processor's half support.
 */
#include "tools/cook/textures.h"

#include "assetfmt/bc7.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace tervanix::cook {

// Samples at pixel centres: a width of 4 gives u = 0.125, 0.375, 0.625 and 0.875, never 0 or 1.
Image make_image(uint32_t width, uint32_t height, std::function<glm::vec4(float u, float v)> const& colour_at)
{
    Image image { width, height, {} };
    image.pixels.reserve(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x)
            image.pixels.push_back(colour_at((float(x) + 0.5f) / float(width), (float(y) + 0.5f) / float(height)));
    }
    return image;
}

Image half_size(Image const& image)
{
    Image out { std::max(1u, image.width / 2), std::max(1u, image.height / 2), {} };
    out.pixels.resize(size_t(out.width) * out.height);
    for (uint32_t y = 0; y < out.height; ++y) {
        for (uint32_t x = 0; x < out.width; ++x) {
            glm::vec4 sum(0);
            int count = 0;
            for (uint32_t dy = 0; dy < 2; ++dy) {
                for (uint32_t dx = 0; dx < 2; ++dx) {
                    // The clamp matters once a side is down to 1: both samples then read the same
                    // row or column, and the mean stays right.
                    uint32_t const sx = std::min(x * 2 + dx, image.width - 1);
                    uint32_t const sy = std::min(y * 2 + dy, image.height - 1);
                    sum += image.at(sx, sy);
                    ++count;
                }
            }
            out.at(x, y) = sum / float(count);
        }
    }
    return out;
}

// An 8 x 2 image gives 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
std::vector<Image> mip_chain(Image const& image)
{
    std::vector<Image> chain { image };
    while (chain.back().width > 1 || chain.back().height > 1)
        chain.push_back(half_size(chain.back()));
    return chain;
}

uint16_t half_from_float(float value)
{
    uint32_t const bits = std::bit_cast<uint32_t>(value);
    uint32_t const sign = (bits >> 16) & 0x8000u;
    uint32_t const exponent = (bits >> 23) & 0xFFu;
    uint32_t mantissa = bits & 0x7FFFFFu;
    // The extra bit keeps a NaN from turning into infinity when its payload is dropped.
    if (exponent == 0xFF)
        return uint16_t(sign | 0x7C00u | (mantissa ? 0x200u : 0u));
    // Moves the exponent from float's bias of 127 to half's 15; 1.0 gives e = 15 and the bits
    // 0x3C00.
    int const e = int(exponent) - 127 + 15;
    if (e >= 31)
        return uint16_t(sign | 0x7C00u);
    if (e <= 0) {
        // Below 2^-25 a value is less than half the smallest half, 2^-24, and rounds to a signed
        // zero.
        if (e < -10)
            return uint16_t(sign);
        // Subnormal halves have no implied leading 1, so it is made explicit before the shift. For
        // 2^-24, e is -9 and the shift 23, leaving 1.
        mantissa |= 0x800000u;
        uint32_t const shift = uint32_t(14 - e);
        uint32_t half = mantissa >> shift;
        uint32_t const rest = mantissa & ((1u << shift) - 1);
        uint32_t const halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1)))
            ++half;
        return uint16_t(sign | half);
    }
    uint32_t half = sign | uint32_t(e) << 10 | mantissa >> 13;
    uint32_t const rest = mantissa & 0x1FFFu;
    // Ties go to the even neighbour. 65520 lies midway between 0x7BFF (65504) and the next step,
    // so it carries into 0x7C00, infinity.
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1)))
        ++half; // a carry into the exponent is still the right rounding
    return uint16_t(half);
}

float float_from_half(uint16_t bits)
{
    uint32_t const sign = uint32_t(bits & 0x8000u) << 16;
    uint32_t const exponent = (bits >> 10) & 0x1Fu;
    uint32_t const mantissa = bits & 0x3FFu;
    // Zero and subnormals count in steps of 2^-24; adding to a signed zero keeps -0 negative.
    if (exponent == 0)
        return std::bit_cast<float>(sign) + (sign ? -1.0f : 1.0f) * std::ldexp(float(mantissa), -24);
    if (exponent == 31)
        return std::bit_cast<float>(sign | 0x7F800000u | mantissa << 13);
    // 112 is the difference of the two biases, 127 - 15.
    return std::bit_cast<float>(sign | (exponent + 112) << 23 | mantissa << 13);
}

namespace {

uint8_t to_byte(float value) { return uint8_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

float linear_to_srgb(float linear)
{
    linear = std::clamp(linear, 0.0f, 1.0f);
    return linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
}

// Low byte first: 1.0 is stored as 0x00, 0x3C.
void put_half(std::vector<uint8_t>& out, float value)
{
    uint16_t const bits = half_from_float(value);
    out.push_back(uint8_t(bits));
    out.push_back(uint8_t(bits >> 8));
}

} // namespace

TextureData bc7_texture(Image const& image, bool srgb)
{
    TextureData texture;
    texture.kind = TextureKind::TwoD;
    texture.format = srgb ? TextureFormat::Bc7RgbaUnormSrgb : TextureFormat::Bc7RgbaUnorm;
    texture.width = image.width;
    texture.height = image.height;
    texture.layer_count = 1;
    for (Image const& level : mip_chain(image)) {
        std::vector<assetfmt::Rgba8> bytes;
        bytes.reserve(level.pixels.size());
        for (glm::vec4 const& p : level.pixels) {
            // Encoding after the mips are averaged keeps brightness right: black and white average
            // to 0.5, stored as 188 in sRGB. Alpha is never curved.
            auto const channel = [&](float v) { return to_byte(srgb ? linear_to_srgb(v) : v); };
            bytes.push_back({ channel(p.r), channel(p.g), channel(p.b), to_byte(p.a) });
        }
        texture.levels.push_back(assetfmt::encode_bc7_image(bytes, level.width, level.height));
    }
    texture.mip_count = uint32_t(texture.levels.size());
    return texture;
}

// Levels are stored face by face, each with all its mips. Size and mip count come from the first
// face, so all six must match it; an empty list throws.
TextureData float_cube_texture(std::vector<std::vector<Image>> const& faces)
{
    TextureData texture;
    texture.kind = TextureKind::Cube;
    texture.format = TextureFormat::Rgba16Float;
    texture.width = faces.at(0).at(0).width;
    texture.height = faces.at(0).at(0).height;
    texture.layer_count = 6;
    texture.mip_count = uint32_t(faces.at(0).size());
    for (auto const& face : faces) {
        for (Image const& level : face) {
            std::vector<uint8_t> bytes;
            bytes.reserve(level.pixels.size() * 8);
            for (glm::vec4 const& p : level.pixels) {
                for (int c = 0; c < 4; ++c)
                    put_half(bytes, p[c]);
            }
            texture.levels.push_back(std::move(bytes));
        }
    }
    return texture;
}

// Only red and green are kept, 4 bytes a pixel.
TextureData rg16_texture(Image const& image)
{
    TextureData texture;
    texture.kind = TextureKind::TwoD;
    texture.format = TextureFormat::Rg16Float;
    texture.width = image.width;
    texture.height = image.height;
    texture.layer_count = 1;
    texture.mip_count = 1;
    std::vector<uint8_t> bytes;
    bytes.reserve(image.pixels.size() * 4);
    for (glm::vec4 const& p : image.pixels) {
        put_half(bytes, p.r);
        put_half(bytes, p.g);
    }
    texture.levels.push_back(std::move(bytes));
    return texture;
}

} // namespace tervanix::cook
