// Skeleton files from arbitrary bytes: decoding, validation and bone lookup.
#include "tests/fuzz/fuzz_assets.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    using namespace tervanix;
    auto skeleton = fuzz_decode<SkeletonData>(data, size);
    if (!skeleton)
        return 0;
    if (validate_skeleton(*skeleton)) {
        // Every bone of a valid skeleton is found by its own name.
        for (auto const& bone : skeleton->bones) {
            if (skeleton_bone_index(*skeleton, bone.name) == std::nullopt)
                __builtin_trap();
        }
    }
    (void)skeleton_bone_index(*skeleton, "");
    return 0;
}
