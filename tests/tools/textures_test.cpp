/*
 * Checks half-float conversion against exact bit patterns, then mip chain and BC7 texture building
 * on small generated images.
 */
#include "tools/cook/textures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tervanix::cook {
namespace {

TEST(HalfFloat, ConversionsRoundTripAndSaturate)
{
    struct Case {
        float value;
        uint16_t bits;
    };
    // 65504 is the largest finite half, so 1e6 becomes infinity (0x7C00); 0x0001 and 0x0400 are
    // the smallest subnormal and smallest normal.
    Case const cases[] = {
        { 0.0f, 0x0000 }, { 1.0f, 0x3C00 }, { -2.0f, 0xC000 }, { 0.5f, 0x3800 }, { 65504.0f, 0x7BFF },
        { 1e6f, 0x7C00 }, { 5.9604645e-8f, 0x0001 }, { 6.1035156e-5f, 0x0400 }, { 1.0009766f, 0x3C01 },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(half_from_float(c.value), c.bits) << c.value;
        // Infinity cannot convert back to 1e6, so that case is checked one way only.
        if (c.bits != 0x7C00) {
            EXPECT_EQ(float_from_half(c.bits), c.value) << c.value;
        }
    }
    // NaN never equals itself, so it cannot sit in the table.
    EXPECT_TRUE(std::isnan(float_from_half(half_from_float(std::nanf("")))));
}

TEST(Textures, MipChainsEndAtOnePixel)
{
    Image const image = make_image(8, 2, [](float u, float) { return glm::vec4(u, 0, 0, 1); });
    auto const chain = mip_chain(image);
    // 8x2, 4x1, 2x1, 1x1: height stays at 1 while width keeps halving. The assert also guards the
    // indexing below.
    ASSERT_EQ(chain.size(), 4u);
    EXPECT_EQ(chain[1].width, 4u);
    EXPECT_EQ(chain[1].height, 1u);
    EXPECT_EQ(chain[3].width, 1u);
    EXPECT_NEAR(chain[3].pixels[0].r, 0.5f, 1e-6f);

    TextureData const texture = bc7_texture(make_image(16, 8, [](float, float) { return glm::vec4(1); }), true);
    // The longer side sets the count: 16, 8, 4, 2, 1.
    EXPECT_EQ(texture.mip_count, 5u);
    EXPECT_TRUE(check_texture_levels(texture));
    EXPECT_TRUE(check_texture_for_gpu(texture));
}

} // namespace
} // namespace tervanix::cook
