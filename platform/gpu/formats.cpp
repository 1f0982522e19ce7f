// Texture formats: names, classes, block sizes and their Vulkan twins.

#include "platform/gpu/vulkan_state.h"

namespace tervanix::gpu {

namespace {

// Answers questions about texture formats from one constant table: name, texel block, sRGB flag
// and matching Vulkan format. Lookups by TextureFormat go through info(), which uses the enum
// value as the table index, while from_vk() scans the same table in the other direction. The depth
// test and the aspect choice built on it name their formats directly instead of reading a column.
// Nothing here changes state, so the functions can be called in any order.
struct FormatInfo {
    TextureFormat format;
    VkFormat vk;
    std::string_view name;
    TexelBlock block;
    bool srgb;
};

// Rows stand in the order of the TextureFormat enumerators, because the enum value is the index. A
// row out of place makes info() report its format as undefined.
constexpr FormatInfo k_formats[] = {
    { TextureFormat::Undefined, VK_FORMAT_UNDEFINED, "undefined", { 1, 1, 0 }, false },
    { TextureFormat::R8Unorm, VK_FORMAT_R8_UNORM, "r8unorm", { 1, 1, 1 }, false },
    { TextureFormat::Rg8Unorm, VK_FORMAT_R8G8_UNORM, "rg8unorm", { 1, 1, 2 }, false },
    { TextureFormat::Rgba8Unorm, VK_FORMAT_R8G8B8A8_UNORM, "rgba8unorm", { 1, 1, 4 }, false },
    { TextureFormat::Rgba8UnormSrgb, VK_FORMAT_R8G8B8A8_SRGB, "rgba8unorm-srgb", { 1, 1, 4 }, true },
    { TextureFormat::Bgra8Unorm, VK_FORMAT_B8G8R8A8_UNORM, "bgra8unorm", { 1, 1, 4 }, false },
    { TextureFormat::Bgra8UnormSrgb, VK_FORMAT_B8G8R8A8_SRGB, "bgra8unorm-srgb", { 1, 1, 4 }, true },
    { TextureFormat::Rgb10a2Unorm, VK_FORMAT_A2B10G10R10_UNORM_PACK32, "rgb10a2unorm", { 1, 1, 4 }, false },
    { TextureFormat::R16Float, VK_FORMAT_R16_SFLOAT, "r16float", { 1, 1, 2 }, false },
    { TextureFormat::Rg16Float, VK_FORMAT_R16G16_SFLOAT, "rg16float", { 1, 1, 4 }, false },
    { TextureFormat::Rgba16Float, VK_FORMAT_R16G16B16A16_SFLOAT, "rgba16float", { 1, 1, 8 }, false },
    { TextureFormat::R32Float, VK_FORMAT_R32_SFLOAT, "r32float", { 1, 1, 4 }, false },
    { TextureFormat::Rg32Float, VK_FORMAT_R32G32_SFLOAT, "rg32float", { 1, 1, 8 }, false },
    { TextureFormat::Rgba32Float, VK_FORMAT_R32G32B32A32_SFLOAT, "rgba32float", { 1, 1, 16 }, false },
    { TextureFormat::R32Uint, VK_FORMAT_R32_UINT, "r32uint", { 1, 1, 4 }, false },
    { TextureFormat::Depth16Unorm, VK_FORMAT_D16_UNORM, "depth16unorm", { 1, 1, 2 }, false },
    { TextureFormat::Depth32Float, VK_FORMAT_D32_SFLOAT, "depth32float", { 1, 1, 4 }, false },
    { TextureFormat::Bc1RgbaUnorm, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, "bc1-rgba-unorm", { 4, 4, 8 }, false },
    { TextureFormat::Bc1RgbaUnormSrgb, VK_FORMAT_BC1_RGBA_SRGB_BLOCK, "bc1-rgba-unorm-srgb", { 4, 4, 8 }, true },
    { TextureFormat::Bc2RgbaUnorm, VK_FORMAT_BC2_UNORM_BLOCK, "bc2-rgba-unorm", { 4, 4, 16 }, false },
    { TextureFormat::Bc2RgbaUnormSrgb, VK_FORMAT_BC2_SRGB_BLOCK, "bc2-rgba-unorm-srgb", { 4, 4, 16 }, true },
    { TextureFormat::Bc3RgbaUnorm, VK_FORMAT_BC3_UNORM_BLOCK, "bc3-rgba-unorm", { 4, 4, 16 }, false },
    { TextureFormat::Bc3RgbaUnormSrgb, VK_FORMAT_BC3_SRGB_BLOCK, "bc3-rgba-unorm-srgb", { 4, 4, 16 }, true },
    { TextureFormat::Bc4RUnorm, VK_FORMAT_BC4_UNORM_BLOCK, "bc4-r-unorm", { 4, 4, 8 }, false },
    { TextureFormat::Bc4RSnorm, VK_FORMAT_BC4_SNORM_BLOCK, "bc4-r-snorm", { 4, 4, 8 }, false },
    { TextureFormat::Bc5RgUnorm, VK_FORMAT_BC5_UNORM_BLOCK, "bc5-rg-unorm", { 4, 4, 16 }, false },
    { TextureFormat::Bc5RgSnorm, VK_FORMAT_BC5_SNORM_BLOCK, "bc5-rg-snorm", { 4, 4, 16 }, false },
    { TextureFormat::Bc6hRgbUfloat, VK_FORMAT_BC6H_UFLOAT_BLOCK, "bc6h-rgb-ufloat", { 4, 4, 16 }, false },
    { TextureFormat::Bc6hRgbFloat, VK_FORMAT_BC6H_SFLOAT_BLOCK, "bc6h-rgb-float", { 4, 4, 16 }, false },
    { TextureFormat::Bc7RgbaUnorm, VK_FORMAT_BC7_UNORM_BLOCK, "bc7-rgba-unorm", { 4, 4, 16 }, false },
    { TextureFormat::Bc7RgbaUnormSrgb, VK_FORMAT_BC7_SRGB_BLOCK, "bc7-rgba-unorm-srgb", { 4, 4, 16 }, true },
};

FormatInfo const& info(TextureFormat format)
{
    auto index = static_cast<size_t>(format);
    // The bound check must come first so that an out-of-range value never reads past the table.
    // The second test catches a row that doesn't match its enumerator.
    if (index < std::size(k_formats) && k_formats[index].format == format)
        return k_formats[index];
    // Row 0 is the fallback: name "undefined", a block of 0 bytes, not sRGB.
    return k_formats[0];
}

} // namespace

std::string_view format_name(TextureFormat format) { return info(format).name; }
bool is_srgb(TextureFormat format) { return info(format).srgb; }

TextureFormat without_srgb(TextureFormat format)
{
    // Every sRGB format follows its linear twin in the table.
    auto index = static_cast<size_t>(format);
    // is_srgb() is false for an out-of-range value, so testing it first also keeps the index below
    // inside the table.
    if (!is_srgb(format) || index == 0 || k_formats[index - 1].srgb)
        return format;
    // For example, Bgra8UnormSrgb has index 6 and gives row 5, Bgra8Unorm.
    return k_formats[index - 1].format;
}
bool is_depth(TextureFormat format)
{
    // A new depth format has to be added here as well as to the table, or aspect_of() treats it as
    // colour.
    return format == TextureFormat::Depth16Unorm || format == TextureFormat::Depth32Float;
}
// Compressed rows have 4x4 blocks and the others 1x1, so the width alone decides.
bool is_block_compressed(TextureFormat format) { return info(format).block.width > 1; }
TexelBlock texel_block(TextureFormat format) { return info(format).block; }

VkFormat to_vk(TextureFormat format) { return info(format).vk; }

TextureFormat from_vk(VkFormat vk)
{
    // No Vulkan format appears in two rows, so the first match is the only one.
    for (auto const& entry : k_formats) {
        if (entry.vk == vk)
            return entry.format;
    }
    // An unlisted Vulkan format gives the same result as VK_FORMAT_UNDEFINED, so callers can't
    // tell the two apart.
    return TextureFormat::Undefined;
}

VkImageAspectFlags aspect_of(TextureFormat format)
{
    // Neither depth format has a stencil part, so the depth bit alone is enough. Undefined gets
    // the colour aspect.
    return is_depth(format) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

uint32_t padded_bytes_per_row(uint32_t unpadded)
{
    constexpr uint32_t alignment = 256;
    // Integer division drops the remainder after rounding up: 400 gives 655 / 256 = 2, so 512.
    // Exact multiples stay as they are, and 0 stays 0.
    return (unpadded + alignment - 1) / alignment * alignment;
}

} // namespace tervanix::gpu
