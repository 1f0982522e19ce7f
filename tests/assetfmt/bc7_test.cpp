#include "assetfmt/bc7.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tervanix::assetfmt {
namespace {

int worst_channel_error(std::array<Rgba8, 16> const& a, std::array<Rgba8, 16> const& b)
{
    int worst = 0;
    for (size_t i = 0; i < 16; ++i) {
        for (size_t c = 0; c < 4; ++c)
            worst = std::max(worst, std::abs(int(a[i][c]) - int(b[i][c])));
    }
    return worst;
}

struct BlockCase {
    const char* name;
    std::array<Rgba8, 16> (*make)();
    int tolerance;
};

std::array<Rgba8, 16> flat_block()
{
    std::array<Rgba8, 16> pixels;
    pixels.fill({ 90, 140, 200, 255 });
    return pixels;
}

std::array<Rgba8, 16> grey_ramp()
{
    std::array<Rgba8, 16> pixels;
    for (size_t i = 0; i < 16; ++i)
        pixels[i] = { uint8_t(i * 16), uint8_t(i * 16), uint8_t(i * 16), 255 };
    return pixels;
}

// Red rises while blue falls: the colour line runs against one channel.
std::array<Rgba8, 16> crossing_ramp()
{
    std::array<Rgba8, 16> pixels;
    for (size_t i = 0; i < 16; ++i)
        pixels[i] = { uint8_t(20 + i * 14), 60, uint8_t(230 - i * 14), uint8_t(255 - i * 4) };
    return pixels;
}

// The brightest pixel first, so the encoder must swap its endpoints to keep
// the first index below eight.
std::array<Rgba8, 16> falling_ramp()
{
    std::array<Rgba8, 16> pixels = grey_ramp();
    std::reverse(pixels.begin(), pixels.end());
    return pixels;
}

TEST(Bc7, Mode6BlocksDecodeCloseToTheirPixels)
{
    BlockCase const cases[] = {
        { "flat", flat_block, 2 },
        { "grey ramp", grey_ramp, 6 },
        { "crossing ramp", crossing_ramp, 8 },
        { "falling ramp", falling_ramp, 6 },
    };
    for (auto const& c : cases) {
        auto const pixels = c.make();
        Bc7Block const block = encode_bc7_block(pixels);
        EXPECT_EQ(block[0] & 0x7F, 0x40) << c.name; // mode 6: six zero bits, then a one
        EXPECT_LE(worst_channel_error(decode_bc7_block(block), pixels), c.tolerance) << c.name;
    }
}

TEST(Bc7, ImagesOfPartialBlocksAreWholeBlocks)
{
    std::vector<Rgba8> pixels(6 * 5, Rgba8 { 10, 20, 30, 255 });
    EXPECT_EQ(encode_bc7_image(pixels, 6, 5).size(), 2u * 2u * 16u);
    EXPECT_EQ(encode_bc7_image(std::vector<Rgba8>(1, Rgba8 {}), 1, 1).size(), 16u);
}

// A 6 x 3 image of two blocks, each of one colour: the decoded image is cut
// to its size, the second block's colour from its fifth column on.
TEST(Bc7, Mode6ImagesDecodeToTheirPixelsCutToSize)
{
    Rgba8 const left { 200, 40, 10, 255 }, right { 20, 90, 240, 128 };
    std::vector<Rgba8> pixels;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            pixels.push_back(x < 4 ? left : right);
    auto const decoded = decode_bc7_mode6_image(encode_bc7_image(pixels, 6, 3), 6, 3);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->size(), 6u * 3u * 4u);
    for (size_t i = 0; i < pixels.size(); ++i)
        for (size_t c = 0; c < 4; ++c)
            EXPECT_LE(std::abs(int((*decoded)[i * 4 + c]) - int(pixels[i][c])), 2) << "pixel " << i << " channel " << c;
}

TEST(Bc7, ImagesWithOtherModesOrTheWrongBlockCountAreNotDecoded)
{
    std::vector<Rgba8> const pixels(8 * 4, Rgba8 { 10, 20, 30, 255 });
    auto blocks = encode_bc7_image(pixels, 8, 4);
    ASSERT_TRUE(decode_bc7_mode6_image(blocks, 8, 4).has_value());
    EXPECT_FALSE(decode_bc7_mode6_image(blocks, 4, 4)) << "a block too many";
    EXPECT_FALSE(decode_bc7_mode6_image(blocks, 12, 4)) << "a block short";
    EXPECT_FALSE(decode_bc7_mode6_image(std::span(blocks).first(24), 8, 4)) << "half a block";
    EXPECT_FALSE(decode_bc7_mode6_image({}, 0, 0)) << "no pixels";
    blocks[16] = 0x01; // the second block in mode 0
    EXPECT_FALSE(decode_bc7_mode6_image(blocks, 8, 4));
}

} // namespace
} // namespace tervanix::assetfmt
