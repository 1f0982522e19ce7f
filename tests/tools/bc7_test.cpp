/*
 * Checks the texture side of the cook: BC7 blocks are encoded, decoded again and compared with
 * their pixels, half floats are compared with known bit patterns, and mip chains are counted down
 * to their last level. Small generators make the blocks, and a table gives each one the error it
 * is allowed.
 */
#include "tools/cook/bc7.h"
#include "tools/cook/textures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace tervanix::cook {
namespace {

// Takes the largest difference over the 64 channel values, alpha included, not a mean, so one bad
// pixel is enough to fail a block.
int worst_channel_error(std::array<Rgba8, 16> const& a, std::array<Rgba8, 16> const& b)
{
    int worst = 0;
    for (size_t i = 0; i < 16; ++i) {
        for (size_t c = 0; c < 4; ++c)
            worst = std::max(worst, std::abs(int(a[i][c]) - int(b[i][c])));
    }
    return worst;
}

// The tolerance is in steps of an 8-bit channel; a flat block is held to less error than a ramp.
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

// Runs from 0 to 240 in steps of 16, with alpha full.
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
    // Red goes from 20 to 230 while blue goes from 230 to 20, and alpha sinks from 255 to 195, so
    // alpha has to be fitted too.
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
        // The mask leaves out bit 7, which in mode 6 already belongs to the first endpoint.
        EXPECT_EQ(block[0] & 0x7F, 0x40) << c.name; // mode 6: six zero bits, then a one
        EXPECT_LE(worst_channel_error(decode_bc7_block(block), pixels), c.tolerance) << c.name;
    }
}

TEST(Bc7, ImagesOfPartialBlocksAreWholeBlocks)
{
    // Sizes round up to blocks of 4 by 4 pixels: 6 by 5 needs 2 by 2 blocks of 16 bytes, 64 in
    // all.
    std::vector<Rgba8> pixels(6 * 5, Rgba8 { 10, 20, 30, 255 });
    EXPECT_EQ(encode_bc7_image(pixels, 6, 5).size(), 2u * 2u * 16u);
    EXPECT_EQ(encode_bc7_image(std::vector<Rgba8>(1, Rgba8 {}), 1, 1).size(), 16u);
}

TEST(HalfFloat, ConversionsRoundTripAndSaturate)
{
    struct Case {
        float value;
        uint16_t bits;
    };
    // Besides plain values the table holds the limits of the format: 65504 is the largest finite
    // half, 1e6 overflows to infinity, 0x0001 is the smallest subnormal, 0x0400 the smallest
    // normal number and 0x3C01 the first step above one.
    Case const cases[] = {
        { 0.0f, 0x0000 }, { 1.0f, 0x3C00 }, { -2.0f, 0xC000 }, { 0.5f, 0x3800 }, { 65504.0f, 0x7BFF },
        { 1e6f, 0x7C00 }, { 5.9604645e-8f, 0x0001 }, { 6.1035156e-5f, 0x0400 }, { 1.0009766f, 0x3C01 },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(half_from_float(c.value), c.bits) << c.value;
        // Infinity cannot turn back into 1e6, so that row is checked in one direction only.
        if (c.bits != 0x7C00)
            EXPECT_EQ(float_from_half(c.bits), c.value) << c.value;
    }
    // A NaN equals nothing, itself included, so it is tested by kind and not by value.
    EXPECT_TRUE(std::isnan(float_from_half(half_from_float(std::nanf("")))));
}

TEST(Textures, MipChainsEndAtOnePixel)
{
    // The levels are 8x2, 4x1, 2x1 and 1x1: the height stays at one while the width goes on
    // halving. Red rises evenly across the image, so the last pixel holds its mean, 0.5.
    Image const image = make_image(8, 2, [](float u, float) { return glm::vec4(u, 0, 0, 1); });
    auto const chain = mip_chain(image);
    ASSERT_EQ(chain.size(), 4u);
    EXPECT_EQ(chain[1].width, 4u);
    EXPECT_EQ(chain[1].height, 1u);
    EXPECT_EQ(chain[3].width, 1u);
    EXPECT_NEAR(chain[3].pixels[0].r, 0.5f, 1e-6f);

    // The longer side sets the count: 16, 8, 4, 2, 1 makes five levels.
    TextureData const texture = bc7_texture(make_image(16, 8, [](float, float) { return glm::vec4(1); }), true);
    EXPECT_EQ(texture.mip_count, 5u);
    EXPECT_TRUE(check_texture_levels(texture));
    EXPECT_TRUE(check_texture_for_gpu(texture));
}

} // namespace
} // namespace tervanix::cook
