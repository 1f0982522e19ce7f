// Bone mask files from arbitrary bytes: decoding, validation and the
// cross-check against a skeleton.
#include "assetfmt/skeletal.h"
#include "tests/fuzz/fuzz_skeleton.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    using namespace tervanix;
    MemorySource source({ data, size });
    BinaryReader reader(source);
    auto mask = BoneMaskData::read_from(reader);
    if (mask && validate_bone_mask(*mask))
        (void)check_bone_mask_skeleton(*mask, fuzz_skeleton());
    return 0;
}
