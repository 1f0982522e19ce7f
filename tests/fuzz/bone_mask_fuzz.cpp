// Bone mask files from arbitrary bytes: decoding, validation and the
// cross-check against a skeleton.
#include "tests/fuzz/fuzz_assets.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    using namespace tervanix;
    auto record = fuzz_decode<BoneMaskData>(data, size);
    if (record && validate_bone_mask(*record))
        (void)check_bone_mask_skeleton(*record, fuzz_skeleton());
    return 0;
}
