// Texture files from arbitrary bytes: decoding, both checks and every level's extent.
#include "assetfmt/texture_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    using namespace tervanix;
    MemorySource source({ data, size });
    BinaryReader reader(source);
    auto texture = TextureData::read_from(reader);
    if (!texture)
        return 0;
    if (check_texture_levels(*texture) && check_texture_for_gpu(*texture)) {
        for (uint32_t mip = 0; mip < texture->mip_count; ++mip) {
            MipExtent const extent = mip_extent(*texture, mip);
            if (extent.width == 0 || extent.height == 0)
                __builtin_trap();
        }
    }
    return 0;
}
