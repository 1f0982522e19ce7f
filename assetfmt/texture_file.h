#pragma once
// GPU-ready textures: the ".tex" file ("STEX", version 1) and TextureData.
//
// Layout after the 8-byte header: u32 kind, format, width, height, mip count M
// and layer count L, then M x L level blobs, layer-major (layer l, level m is
// blob l x M + m), each a u32 byte length and that many bytes. Every mip level
// is stored already computed and, for BC formats, already compressed.

#include "assetfmt/binary_file.h"
#include "common/record.h"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace tervanix {

TERVANIX_ENUM(TextureKind, uint32_t, TwoD, Cube);

// Pixel formats by file code 0..6.
TERVANIX_ENUM(TextureFormat, uint32_t,
    Rgba8UnormSrgb,
    Rgba8Unorm,
    Bc7RgbaUnormSrgb,
    Bc7RgbaUnorm,
    Bc6hRgbUfloat,
    Rgba16Float,
    Rg16Float);

// The GPU name of a format ("bc7-rgba-unorm-srgb").
std::string_view texture_format_gpu_name(TextureFormat format);
// BC formats store 16 bytes a 4 x 4 block.
bool texture_format_is_block_compressed(TextureFormat format);
// The byte size of a w x h level, exactly (a 32-bit level can exceed 64 bits).
unsigned __int128 texture_level_size(TextureFormat format, uint32_t width, uint32_t height);

struct TextureData {
    TextureKind kind = TextureKind::TwoD;
    TextureFormat format = TextureFormat::Rgba8UnormSrgb;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mip_count = 0;   // levels per layer, level 0 first
    uint32_t layer_count = 0; // 1 for TwoD, 6 for Cube (+X, -X, +Y, -Y, +Z, -Z)
    std::vector<std::vector<uint8_t>> levels; // blob l x mip_count + m

    // Decodes a texture file from any byte source, without checking its levels.
    static Result<TextureData> read_from(BinaryReader& reader);

    bool operator==(TextureData const&) const = default;
};
TERVANIX_RECORD(TextureData,
    field("kind", &TextureData::kind),
    field("format", &TextureData::format),
    field("width", &TextureData::width),
    field("height", &TextureData::height),
    field("mip_count", &TextureData::mip_count),
    field("layer_count", &TextureData::layer_count),
    field("levels", &TextureData::levels));

struct MipExtent {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(MipExtent const&) const = default;
};

// The size of mip level `level`: max(1, size >> level) on each axis. Levels of
// 32 and above are 1 x 1, as a shift that moves every bit out would give.
MipExtent mip_extent(TextureData const& texture, uint32_t level);

// The file's own rules: blob count, layers for the kind, and each blob's size
// for its level's extent and the format.
Result<void> check_texture_levels(TextureData const& texture);

// What a GPU needs beyond the file's rules: a non-zero size, at least one mip
// level, no more levels than the largest side allows, a size in whole 4 x 4
// blocks for BC formats, and square cube faces.
Result<void> check_texture_for_gpu(TextureData const& texture);

// Reads a ".tex" file and applies both checks ("opening {path}" / "reading {path}").
Result<TextureData> load_texture_file(std::filesystem::path const& path);

} // namespace tervanix
