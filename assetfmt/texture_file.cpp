/*
 * Decodes a texture from its file bytes and accepts it only if its blobs and dimensions agree.
 * load_texture_file runs two checks in turn: check_texture_levels compares the blobs with the
 * sizes that the format table and mip_extent give, then check_texture_for_gpu applies the limits
 * on the dimensions. TextureData::read_from lets through only known enum codes, which the later
 * table lookups rely on, and leaves blob sizes to the checks.
 */
#include "assetfmt/texture_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>

namespace tervanix {

namespace {

struct FormatInfo {
    std::string_view gpu_name;
    uint32_t bytes_per_unit; // a pixel, or a 4 x 4 block
    bool block_compressed;
};

// Rows stand in the order of TextureFormat's enumerators, since info_of uses the enum value as the
// index. The assertion below compares only the counts, so two swapped rows would still build.
constexpr FormatInfo format_infos[] = {
    { "rgba8unorm-srgb", 4, false },
    { "rgba8unorm", 4, false },
    { "bc7-rgba-unorm-srgb", 16, true },
    { "bc7-rgba-unorm", 16, true },
    { "bc6h-rgb-ufloat", 16, true },
    { "rgba16float", 8, false },
    { "rg16float", 4, false },
};
static_assert(std::size(format_infos) == describe<TextureFormat>().variant_count);

FormatInfo const& info_of(TextureFormat format)
{
    return format_infos[static_cast<uint32_t>(format)];
}

} // namespace

std::string_view texture_format_gpu_name(TextureFormat format)
{
    return info_of(format).gpu_name;
}

bool texture_format_is_block_compressed(TextureFormat format)
{
    return info_of(format).block_compressed;
}

unsigned __int128 texture_level_size(TextureFormat format, uint32_t width, uint32_t height)
{
    FormatInfo const& info = info_of(format);
    unsigned __int128 across = width;
    unsigned __int128 down = height;
    if (info.block_compressed) {
        // A partly covered block is stored whole: a 10x6 BC7 level takes 3 x 2 blocks, 96 bytes,
        // and a 1x1 level still takes 16. The sides are widened before 3 is added, so one near
        // 2^32 does not wrap.
        across = (across + 3) / 4;
        down = (down + 3) / 4;
    }
    return across * down * info.bytes_per_unit;
}

MipExtent mip_extent(TextureData const& texture, uint32_t level)
{
    // Shifting a 32-bit value by 32 or more is undefined, hence the separate case. For 512x128,
    // level 8 is 2x1: 128 >> 8 gives 0, which is raised to 1.
    auto const shrink = [level](uint32_t size) -> uint32_t { return level >= 32 ? 1 : std::max(1u, size >> level); };
    return { shrink(texture.width), shrink(texture.height) };
}

Result<TextureData> TextureData::read_from(BinaryReader& reader)
{
    TRY(reader.read_binary_header("STEX", ".tex"));
    TextureData texture;
    uint32_t const kind = TRY(reader.read_u32());
    if (kind >= describe<TextureKind>().variant_count)
        return make_error(fmt::format("unknown texture kind {}", kind));
    texture.kind = static_cast<TextureKind>(kind);
    uint32_t const format = TRY(reader.read_u32());
    if (format >= describe<TextureFormat>().variant_count)
        return make_error(fmt::format("unknown texture format {}", format));
    texture.format = static_cast<TextureFormat>(format);
    texture.width = TRY(reader.read_u32());
    texture.height = TRY(reader.read_u32());
    texture.mip_count = TRY(reader.read_u32());
    texture.layer_count = TRY(reader.read_u32());

    // The product of two u32 always fits 64 bits.
    uint64_t const blob_count = uint64_t(texture.mip_count) * texture.layer_count;
    // The count comes from the file, so it is limited before memory is reserved for it.
    if (blob_count > binary_count_limit)
        return make_error(fmt::format("collection length {} exceeds limit", blob_count));
    constexpr uint64_t smallest_blob = 4; // the length of an empty blob
    texture.levels.reserve(reader.plausible_count(blob_count, smallest_blob));
    for (uint64_t i = 0; i < blob_count; ++i) {
        uint32_t const length = TRY(reader.read_u32());
        texture.levels.push_back(TRY(reader.read_bytes(length)));
    }
    return texture;
}

Result<void> check_texture_levels(TextureData const& texture)
{
    if (texture.levels.size() != uint64_t(texture.mip_count) * texture.layer_count)
        return make_error("level count mismatch");
    // TwoD is 0 x 5 + 1 = 1 layer, Cube 1 x 5 + 1 = 6, which relies on the order of the
    // enumerators.
    if (texture.layer_count != static_cast<uint32_t>(texture.kind) * 5 + 1)
        return make_error("layer count vs kind");
    for (uint32_t layer = 0; layer < texture.layer_count; ++layer) {
        for (uint32_t mip = 0; mip < texture.mip_count; ++mip) {
            auto const& blob = texture.levels[size_t(layer) * texture.mip_count + mip];
            MipExtent const extent = mip_extent(texture, mip);
            unsigned __int128 const expected = texture_level_size(texture.format, extent.width, extent.height);
            if (blob.size() != expected)
                return make_error(fmt::format("layer {} mip {}: {} bytes, expected {} for {}x{}", layer, mip,
                    blob.size(), expected, extent.width, extent.height));
        }
    }
    return {};
}

Result<void> check_texture_for_gpu(TextureData const& texture)
{
    uint32_t const width = texture.width;
    uint32_t const height = texture.height;
    // mip_extent raises a zero side to 1, so an empty texture whose blobs fit 1-pixel sides passes
    // check_texture_levels and has to be caught here.
    if (width == 0 || height == 0)
        return make_error(fmt::format("texture size {}x{} is empty", width, height));
    if (texture.mip_count == 0)
        return make_error("texture has no mip levels");
    // Each level halves the largest side down to 1: floor(log2(side)) + 1 levels.
    uint32_t const largest_mip_count = std::bit_width(std::max(width, height));
    // A 512x128 texture may have up to bit_width(512) = 10 levels.
    if (texture.mip_count > largest_mip_count)
        return make_error(fmt::format("texture of {}x{} has {} mip levels, at most {} fit", width, height,
            texture.mip_count, largest_mip_count));
    // Only level 0 must be whole blocks; smaller levels such as 2x2 are rounded up by
    // texture_level_size.
    if (texture_format_is_block_compressed(texture.format) && (width % 4 != 0 || height % 4 != 0))
        return make_error(fmt::format("{} texture of {}x{} is not made of whole 4x4 blocks",
            texture_format_gpu_name(texture.format), width, height));
    if (texture.kind == TextureKind::Cube && width != height)
        return make_error(fmt::format("cube texture faces of {}x{} are not square", width, height));
    return {};
}

Result<TextureData> load_texture_file(std::filesystem::path const& path)
{
    return load_binary_record<TextureData>(path, [](TextureData const& texture) -> Result<void> {
        TRY(check_texture_levels(texture));
        return check_texture_for_gpu(texture);
    });
}

} // namespace tervanix
