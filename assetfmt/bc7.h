#pragma once
// A small BC7 codec of our own. The encoder writes every 4 x 4 block in
// mode 6 (one colour line with alpha, 7-bit endpoints with a shared low bit
// each, 4-bit indices), which suits the smooth panel and rock textures of the
// cook. The decoder reads mode 6 blocks back: for the checks of the encoder,
// and for a software rasteriser, which samples plain RGBA8 texels many times
// faster than it decodes a block at every fetch.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tervanix::assetfmt {

using Rgba8 = std::array<uint8_t, 4>;
using Bc7Block = std::array<uint8_t, 16>;

// One block from 16 pixels in row order.
Bc7Block encode_bc7_block(std::span<Rgba8 const, 16> pixels);
// The 16 pixels of a mode 6 block; other modes decode to zeros.
std::array<Rgba8, 16> decode_bc7_block(Bc7Block const& block);
// Whether a block is stored in mode 6: six zero bits, then a one.
bool is_bc7_mode6_block(std::span<uint8_t const, 16> block);

// The `width` x `height` RGBA8 pixels, in row order, of an image stored as
// blocks in row order (edge blocks cut to the image). Nothing when `blocks`
// is not exactly the image's blocks or one of them is not in mode 6.
std::optional<std::vector<uint8_t>> decode_bc7_mode6_image(std::span<uint8_t const> blocks, uint32_t width,
    uint32_t height);

// A whole image, `width` x `height` pixels in row order, as blocks in row
// order; edge blocks repeat the last row and column.
std::vector<uint8_t> encode_bc7_image(std::span<Rgba8 const> pixels, uint32_t width, uint32_t height);

} // namespace tervanix::assetfmt
