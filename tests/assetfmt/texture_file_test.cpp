/*
 * Builds textures in memory, writes them out as `.tex` bytes, damages either the texture or the
 * bytes, and checks what loading makes of the result. Valid textures have to come back equal, and
 * damaged ones have to give an exact message. Two sets of rules are kept apart:
 * check_texture_levels compares the blobs with the format, sizes and counts, while
 * check_texture_for_gpu refuses shapes that agree with themselves but that a GPU cannot hold.
 * Loading applies both. The size and mip arithmetic is also tested on its own, up to 32-bit
 * extremes.
 */
#include "assetfmt/texture_file.h"
#include "tests/assetfmt/asset_test_util.h"

#include <gtest/gtest.h>

namespace tervanix {
namespace {

std::vector<size_t> level_sizes(TextureData const& texture)
{
    std::vector<size_t> sizes;
    for (auto const& level : texture.levels)
        sizes.push_back(level.size());
    return sizes;
}

TEST(TextureFile, ValidFilesReadBackEqual)
{
    expect_round_trip(sample_texture(), write_texture, load_texture_file);
    expect_round_trip(sample_cube_texture(), write_texture, load_texture_file);
    expect_round_trip(make_texture(TextureKind::TwoD, TextureFormat::Rg16Float, 1, 1, 1), write_texture, load_texture_file);
}

TEST(TextureFile, EveryTruncationIsAShortRead)
{
    expect_every_truncation_fails(sample_cube_texture(), write_texture, load_texture_file);
}

TEST(TextureFile, LevelSizesFollowTheFormat)
{
    TextureData const rgba = make_texture(TextureKind::TwoD, TextureFormat::Rgba8UnormSrgb, 256, 128, 9);
    // The first level is 256 x 128 x 4 = 131072 bytes, and each halving of both sides leaves a
    // quarter. From 2 x 1 to 1 x 1 only the width still shrinks, so the last step goes from 8
    // bytes to 4.
    EXPECT_EQ(level_sizes(rgba), (std::vector<size_t> { 131072, 32768, 8192, 2048, 512, 128, 32, 8, 4 }));
    EXPECT_EQ(mip_extent(rgba, 7), (MipExtent { 2, 1 }));
    EXPECT_EQ(mip_extent(rgba, 8), (MipExtent { 1, 1 }));
    EXPECT_TRUE(check_texture_levels(rgba));
    EXPECT_TRUE(check_texture_for_gpu(rgba));

    // A BC7 texture of 5 x 5 holds 2 x 2 blocks, then one block a level.
    TextureData const bc7 = make_texture(TextureKind::TwoD, TextureFormat::Bc7RgbaUnormSrgb, 5, 5, 3);
    EXPECT_EQ(level_sizes(bc7), (std::vector<size_t> { 64, 16, 16 }));
    // This passes because the blobs match their computed sizes. The load test below refuses the
    // same 5 x 5 shape, as it is not made of whole blocks.
    EXPECT_TRUE(check_texture_levels(bc7));

    struct Case {
        TextureFormat format;
        uint32_t width, height;
        unsigned __int128 size;
    };
    // Held in 128 bits so that 8 * max * max is not cut to 64. The largest BC7 case has 2^30
    // blocks a side, 2^60 in all, and at 16 bytes each comes to 2^64, one more than a 64-bit count
    // can hold.
    unsigned __int128 const max = 0xFFFF'FFFFu;
    std::vector<Case> const cases = {
        { TextureFormat::Rgba8Unorm, 3, 7, 84 },
        { TextureFormat::Bc6hRgbUfloat, 1, 9, 48 },
        { TextureFormat::Bc7RgbaUnorm, 8, 4, 32 },
        { TextureFormat::Rgba16Float, 3, 2, 48 },
        { TextureFormat::Rg16Float, 3, 2, 24 },
        { TextureFormat::Rgba16Float, 0xFFFF'FFFF, 0xFFFF'FFFF, 8 * max * max },
        { TextureFormat::Bc7RgbaUnorm, 0xFFFF'FFFF, 0xFFFF'FFFF, (unsigned __int128)16 << 60 },
    };
    for (auto const& c : cases)
        EXPECT_TRUE(texture_level_size(c.format, c.width, c.height) == c.size) << c.width << "x" << c.height;
}

TEST(TextureFile, MipExtentPastTheLastBitIsOnePixel)
{
    TextureData texture;
    texture.width = 0xFFFF'FFFF;
    texture.height = 0x8000'0000;
    EXPECT_EQ(mip_extent(texture, 0), (MipExtent { 0xFFFF'FFFF, 0x8000'0000 }));
    EXPECT_EQ(mip_extent(texture, 31), (MipExtent { 1, 1 }));
    EXPECT_EQ(mip_extent(texture, 30), (MipExtent { 3, 2 }));
    // Shifting a 32-bit value by 32 or more is undefined in C++, so a level past the last bit
    // needs an answer of its own, 1 x 1.
    EXPECT_EQ(mip_extent(texture, 32), (MipExtent { 1, 1 }));
    EXPECT_EQ(mip_extent(texture, 0xFFFF'FFFF), (MipExtent { 1, 1 }));
    texture.width = texture.height = 0;
    // A size of 0 also gives 1 x 1, so the level does not look empty. The zero-size textures below
    // pass the level check, and the GPU rule has to refuse them by their width and height.
    EXPECT_EQ(mip_extent(texture, 0), (MipExtent { 1, 1 }));
}

TEST(TextureFile, MutationsGiveTheirMessages)
{
    using M = Mutation<TextureData>;
    // A mutation has two hooks: the first changes the texture before it is written, the second the
    // finished bytes. Patching bytes leaves the blobs as they were, so header and contents can be
    // made to disagree.
    auto const patch = [](char const* field, uint32_t value) {
        return [=](WrittenAsset& w) { w.patch_u32(field, value); };
    };
    auto const cut_after = [](char const* field, uint32_t value) {
        // Cutting the file right after the field proves the order of reading. A loader that read
        // on before judging this value would report a short read instead.
        return [=](WrittenAsset& w) {
            w.patch_u32(field, value);
            w.bytes.resize(w.offset(field) + 4);
        };
    };
    std::vector<M> const mutations = {
        { "bad magic", {}, patch("magic", 0x58455454), { "not a .tex file" } },
        { "version 2", {}, patch("version", 2), { "unsupported .tex version 2" } },
        { "kind 2", {}, patch("kind", 2), { "unknown texture kind 2" } },
        // The format is refused before the dimensions are read.
        { "format 7", {}, cut_after("format", 7), { "unknown texture format 7" } },
        { "format 0xFFFFFFFF", {}, patch("format", 0xFFFF'FFFF), { "unknown texture format 4294967295" } },
        { "blob count over the limit", {},
            [](WrittenAsset& w) {
                w.patch_u32("mip_count", 65536);
                w.patch_u32("layer_count", 257);
            },
            { "collection length 16842752 exceeds limit" } },
        { "blob count beyond 32 bits", {},
            [](WrittenAsset& w) {
                // The product needs 64 bits. In 32 bits it would wrap to 1 and slip under the
                // limit.
                w.patch_u32("mip_count", 0xFFFF'FFFF);
                w.patch_u32("layer_count", 0xFFFF'FFFF);
            },
            { "collection length 18446744065119617025 exceeds limit" } },
        { "blob count at the limit, past the end", {},
            [](WrittenAsset& w) {
                // Exactly 2^24 blobs are still allowed, so the limit does not trip and the loader
                // runs out of file instead.
                w.patch_u32("mip_count", 16'777'216);
                w.patch_u32("layer_count", 1);
            },
            { "failed to fill whole buffer" } },
        { "blob length past the end", {}, patch("level[2]", 0xFFFF'FFF0), { "failed to fill whole buffer" } },
        { "cube with one layer", [](TextureData& t) { t.kind = TextureKind::Cube; }, {}, { "layer count vs kind" } },
        { "2D with six layers",
            [](TextureData& t) {
                // The blobs are refilled to suit six layers, which leaves the kind as the only
                // mismatch.
                t.layer_count = 6;
                fill_texture_levels(t);
            },
            {}, { "layer count vs kind" } },
        { "blob one byte short", [](TextureData& t) { t.levels[0].pop_back(); }, {},
            { "layer 0 mip 0: 127 bytes, expected 128 for 8x4" } },
        { "last blob one byte long", [](TextureData& t) { t.levels[3].push_back(0); }, {},
            { "layer 0 mip 3: 5 bytes, expected 4 for 1x1" } },
        { "wrong format for the blobs", [](TextureData& t) { t.format = TextureFormat::Rgba16Float; }, {},
            { "layer 0 mip 0: 128 bytes, expected 256 for 8x4" } },
        { "width and height beyond 64-bit sizes", {},
            [](WrittenAsset& w) {
                // The blob stays at 128 bytes while the header now claims about 2^67, so the
                // expected size has to be computed and printed in more than 64 bits.
                w.patch_u32("format", static_cast<uint32_t>(TextureFormat::Rgba16Float));
                w.patch_u32("width", 0xFFFF'FFFF);
                w.patch_u32("height", 0xFFFF'FFFF);
            },
            { "layer 0 mip 0: 128 bytes, expected 147573952520956936200 for 4294967295x4294967295" } },
    };
    expect_mutations(sample_texture(), write_texture, load_texture_file, mutations);

    // A cube texture reports the layer of the broken blob.
    std::vector<M> const cube_mutations = {
        { "cube blob short", [](TextureData& t) { t.levels[7].resize(3); }, {},
            { "layer 3 mip 1: 3 bytes, expected 16 for 4x4" } },
    };
    expect_mutations(sample_cube_texture(), write_texture, load_texture_file, cube_mutations);
}

TEST(TextureFile, TexturesNoGpuCanHoldAreRefusedAtLoad)
{
    struct Case {
        char const* name;
        TextureData texture;
        std::string gpu_rule;
    };
    // The mip limit counts halvings down to one pixel: 8x4, 4x2, 2x1 and 1x1 make four levels, so
    // a fifth is refused.
    std::vector<Case> const cases = {
        { "zero size", make_texture(TextureKind::TwoD, TextureFormat::Rgba8Unorm, 0, 0, 1), "texture size 0x0 is empty" },
        { "zero height", make_texture(TextureKind::TwoD, TextureFormat::Rgba8Unorm, 16, 0, 1),
            "texture size 16x0 is empty" },
        { "no mips", make_texture(TextureKind::TwoD, TextureFormat::Rgba8Unorm, 4, 4, 0), "texture has no mip levels" },
        { "too many mips", make_texture(TextureKind::TwoD, TextureFormat::Rgba8Unorm, 8, 4, 5),
            "texture of 8x4 has 5 mip levels, at most 4 fit" },
        { "too many mips of one pixel", make_texture(TextureKind::TwoD, TextureFormat::Rgba8Unorm, 1, 1, 40),
            "texture of 1x1 has 40 mip levels, at most 1 fit" },
        { "BC7 of 5x5", make_texture(TextureKind::TwoD, TextureFormat::Bc7RgbaUnormSrgb, 5, 5, 3),
            "bc7-rgba-unorm-srgb texture of 5x5 is not made of whole 4x4 blocks" },
        { "BC6H of 8x2", make_texture(TextureKind::TwoD, TextureFormat::Bc6hRgbUfloat, 8, 2, 1),
            "bc6h-rgb-ufloat texture of 8x2 is not made of whole 4x4 blocks" },
        { "cube of 8x4", make_texture(TextureKind::Cube, TextureFormat::Rgba16Float, 8, 4, 1),
            "cube texture faces of 8x4 are not square" },
    };
    TempDir dir;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The file's own rules pass; only the GPU's refuse.
        EXPECT_TRUE(check_texture_levels(c.texture));
        auto const path = dir.write("gpu.tex", write_texture(c.texture).bytes);
        EXPECT_EQ(chain_of(load_texture_file(path)), (std::vector<std::string> { "reading " + path.string(), c.gpu_rule }));
    }

    std::vector<TextureData> const accepted = {
        make_texture(TextureKind::TwoD, TextureFormat::Bc7RgbaUnorm, 4, 4, 3),     // a block, then 2x2 and 1x1 levels
        make_texture(TextureKind::TwoD, TextureFormat::Rgba8Unorm, 1, 1, 1),
        make_texture(TextureKind::TwoD, TextureFormat::Rgba8Unorm, 5, 3, 3),       // odd sizes: 5x3, 2x1, 1x1
        make_texture(TextureKind::Cube, TextureFormat::Bc6hRgbUfloat, 16, 16, 5),
    };
    for (auto const& texture : accepted) {
        auto const path = dir.write("ok.tex", write_texture(texture).bytes);
        auto const loaded = load_texture_file(path);
        ASSERT_TRUE(loaded) << loaded.error().one_line();
        EXPECT_EQ(*loaded, texture);
    }
}

} // namespace
} // namespace tervanix
