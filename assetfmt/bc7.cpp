/*
 * Encodes RGBA8 images to 16-byte BC7 blocks and decodes them back, one 4 x 4 block at a time. The
 * image functions pad or cut at the edges and hand each block to the block functions. Both
 * directions share the endpoint expansion and the interpolation, so the encoder measures its
 * errors on the very colours the decoder produces. Fields must be put and got in the same order,
 * because nothing in the block marks where one starts.
 */
#include "assetfmt/bc7.h"

#include <algorithm>
#include <limits>

namespace tervanix::assetfmt {

namespace {

// Entries i and 15 - i add up to 64, as 4 and 60 do; the endpoint swap in encode_bc7_block depends
// on it.
constexpr std::array<int, 16> weights = { 0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64 };

struct BitWriter {
    Bc7Block block {};
    int position = 0;
    // Bits go in lowest first and are only set, not cleared, so the block must start zeroed.
    // put(64, 7) makes the first byte 0x40 and leaves position at 7.
    void put(uint32_t value, int bits)
    {
        for (int i = 0; i < bits; ++i, ++position) {
            if (value >> i & 1)
                block[size_t(position / 8)] |= uint8_t(1 << (position % 8));
        }
    }
};

struct BitReader {
    Bc7Block const& block;
    int position = 0;
    uint32_t get(int bits)
    {
        uint32_t value = 0;
        for (int i = 0; i < bits; ++i, ++position)
            value |= uint32_t(block[size_t(position / 8)] >> (position % 8) & 1) << i;
        return value;
    }
};

// A quantised endpoint: 7 bits a channel and the shared low bit.
struct Endpoint {
    std::array<uint8_t, 4> high {};
    uint8_t low_bit = 0;

    Rgba8 expanded() const
    {
        Rgba8 out;
        for (size_t c = 0; c < 4; ++c)
            out[c] = uint8_t(high[c] << 1 | low_bit);
        return out;
    }
};

// Tries both values of the low bit the four channels share and keeps the smaller squared error, or
// bit 0 on a tie. A channel whose parity differs from the bit ends up one off: (255, 255, 255, 0)
// costs 3 with bit 0 but 1 with bit 1, so alpha becomes 1.
Endpoint quantise(std::array<int, 4> const& wanted)
{
    Endpoint best;
    int best_error = std::numeric_limits<int>::max();
    for (uint8_t bit : { uint8_t(0), uint8_t(1) }) {
        Endpoint candidate { {}, bit };
        int error = 0;
        for (size_t c = 0; c < 4; ++c) {
            int const high = std::clamp((wanted[c] - bit + 1) / 2, 0, 127);
            candidate.high[c] = uint8_t(high);
            int const d = (high << 1 | bit) - wanted[c];
            error += d * d;
        }
        if (error < best_error) {
            best_error = error;
            best = candidate;
        }
    }
    return best;
}

Rgba8 interpolate(Rgba8 const& a, Rgba8 const& b, int index)
{
    Rgba8 out;
    int const w = weights[size_t(index)];
    // Adding 32 rounds to nearest before the division by 64: between 0 and 255, index 1 gives (4 *
    // 255 + 32) >> 6 = 16.
    for (size_t c = 0; c < 4; ++c)
        out[c] = uint8_t(((64 - w) * a[c] + w * b[c] + 32) >> 6);
    return out;
}

int distance(Rgba8 const& a, Rgba8 const& b)
{
    int sum = 0;
    for (size_t c = 0; c < 4; ++c) {
        int const d = int(a[c]) - int(b[c]);
        sum += d * d;
    }
    return sum;
}

} // namespace

Bc7Block encode_bc7_block(std::span<Rgba8 const, 16> pixels)
{
    // Endpoints at the ends of the block's bounding box along its main
    // diagonal: the channel of widest range leads, and a channel that falls
    // while the leading one rises runs the other way.
    std::array<int, 4> low { 255, 255, 255, 255 }, high { 0, 0, 0, 0 };
    std::array<int, 4> sum {};
    for (Rgba8 const& p : pixels) {
        for (size_t c = 0; c < 4; ++c) {
            low[c] = std::min(low[c], int(p[c]));
            high[c] = std::max(high[c], int(p[c]));
            sum[c] += p[c];
        }
    }
    size_t lead = 0;
    for (size_t c = 1; c < 4; ++c) {
        if (high[c] - low[c] > high[lead] - low[lead])
            lead = c;
    }
    std::array<int, 4> from = low, to = high;
    for (size_t c = 0; c < 4; ++c) {
        // Scaling by 16 instead of dividing the sum keeps the deviations from the mean whole. Each
        // is below 4096 in size, so 16 products stay under 2^28 and fit an int. The leading
        // channel's own value is a sum of squares, so it is not swapped.
        int covariance = 0;
        for (Rgba8 const& p : pixels)
            covariance += (int(p[lead]) * 16 - sum[lead]) * (int(p[c]) * 16 - sum[c]);
        if (covariance < 0)
            std::swap(from[c], to[c]);
    }
    Endpoint e0 = quantise(from), e1 = quantise(to);
    Rgba8 c0 = e0.expanded(), c1 = e1.expanded();

    std::array<int, 16> indices {};
    for (size_t i = 0; i < 16; ++i) {
        int best = 0, best_error = std::numeric_limits<int>::max();
        for (int k = 0; k < 16; ++k) {
            // Measured against the quantised endpoints; a tie keeps the lower index, so a flat
            // block gets 0 throughout.
            int const error = distance(interpolate(c0, c1, k), pixels[i]);
            if (error < best_error) {
                best_error = error;
                best = k;
            }
        }
        indices[i] = best;
    }
    // The first index is stored with three bits: its top bit must be clear.
    if (indices[0] >= 8) {
        // Mirroring the indices makes up for the swap: 12 becomes 3, the endpoint weights trade
        // places, and the pixel keeps its colour.
        std::swap(e0, e1);
        for (int& index : indices)
            index = 15 - index;
    }

    // The fields fill the block exactly: 7 + 56 + 2 + 3 + 60 = 128 bits.
    BitWriter out;
    out.put(1 << 6, 7); // mode 6
    for (size_t c = 0; c < 4; ++c) {
        out.put(e0.high[c], 7);
        out.put(e1.high[c], 7);
    }
    out.put(e0.low_bit, 1);
    out.put(e1.low_bit, 1);
    out.put(uint32_t(indices[0]), 3);
    for (size_t i = 1; i < 16; ++i)
        out.put(uint32_t(indices[i]), 4);
    return out.block;
}

std::array<Rgba8, 16> decode_bc7_block(Bc7Block const& block)
{
    std::array<Rgba8, 16> pixels {};
    BitReader in { block };
    if (in.get(7) != 1 << 6)
        return pixels;
    Endpoint e0, e1;
    for (size_t c = 0; c < 4; ++c) {
        e0.high[c] = uint8_t(in.get(7));
        e1.high[c] = uint8_t(in.get(7));
    }
    e0.low_bit = uint8_t(in.get(1));
    e1.low_bit = uint8_t(in.get(1));
    Rgba8 const c0 = e0.expanded(), c1 = e1.expanded();
    for (size_t i = 0; i < 16; ++i)
        pixels[i] = interpolate(c0, c1, int(in.get(i == 0 ? 3 : 4)));
    return pixels;
}

// Bit 7 is masked off because it already belongs to the first endpoint.
bool is_bc7_mode6_block(std::span<uint8_t const, 16> block) { return (block[0] & 0x7F) == 0x40; }

std::optional<std::vector<uint8_t>> decode_bc7_mode6_image(std::span<uint8_t const> blocks, uint32_t width,
    uint32_t height)
{
    // Widened before adding 3, so a width near 2^32 does not wrap.
    size_t const across = (size_t(width) + 3) / 4, down = (size_t(height) + 3) / 4;
    // Both counts are below 2^30, so their product cannot overflow.
    if (across == 0 || down == 0 || blocks.size() % 16 != 0 || blocks.size() / 16 != across * down)
        return std::nullopt;
    // The check above bounds this size by the input: at most 64 bytes of pixels for a 16-byte
    // block. A 5 x 5 image takes 4 blocks and gives 100 bytes.
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (size_t by = 0; by < down; ++by) {
        for (size_t bx = 0; bx < across; ++bx) {
            Bc7Block block;
            std::copy_n(blocks.begin() + ptrdiff_t((by * across + bx) * 16), 16, block.begin());
            if (!is_bc7_mode6_block(block))
                return std::nullopt;
            auto const decoded = decode_bc7_block(block);
            for (size_t y = 0; y < 4 && by * 4 + y < height; ++y) {
                for (size_t x = 0; x < 4 && bx * 4 + x < width; ++x) {
                    auto const& texel = decoded[y * 4 + x];
                    std::copy(texel.begin(), texel.end(), pixels.begin() + ptrdiff_t(((by * 4 + y) * width + bx * 4 + x) * 4));
                }
            }
        }
    }
    return pixels;
}

std::vector<uint8_t> encode_bc7_image(std::span<Rgba8 const> pixels, uint32_t width, uint32_t height)
{
    uint32_t const across = (width + 3) / 4, down = (height + 3) / 4;
    std::vector<uint8_t> out;
    out.reserve(size_t(across) * down * 16);
    std::array<Rgba8, 16> block;
    for (uint32_t by = 0; by < down; ++by) {
        for (uint32_t bx = 0; bx < across; ++bx) {
            for (uint32_t y = 0; y < 4; ++y) {
                for (uint32_t x = 0; x < 4; ++x) {
                    // In an image 5 pixels wide, the second block reads column 4 four times. With
                    // a zero side there are no blocks, so the subtraction is not reached.
                    uint32_t const px = std::min(bx * 4 + x, width - 1), py = std::min(by * 4 + y, height - 1);
                    block[y * 4 + x] = pixels[size_t(py) * width + px];
                }
            }
            Bc7Block const encoded = encode_bc7_block(block);
            out.insert(out.end(), encoded.begin(), encoded.end());
        }
    }
    return out;
}

} // namespace tervanix::assetfmt
