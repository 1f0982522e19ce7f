// Texture files from arbitrary bytes: decoding, both checks and every level's extent.
#include "assetfmt/texture_file.h"
#include "tests/fuzz/fuzz_assets.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    using namespace tervanix;
    auto texture = fuzz_decode<TextureData>(data, size);
    if (texture && check_texture_levels(*texture) && check_texture_for_gpu(*texture)) {
        for (uint32_t mip = 0; mip < texture->mip_count; ++mip) {
            MipExtent const extent = mip_extent(*texture, mip);
            if (extent.width == 0 || extent.height == 0)
                __builtin_trap();
        }
    }
    return 0;
}
