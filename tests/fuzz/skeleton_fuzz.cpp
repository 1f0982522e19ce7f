// Skeleton files from arbitrary bytes: decoding, validation and bone lookup.
#include "assetfmt/skeletal.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    using namespace tervanix;
    MemorySource source({ data, size });
    BinaryReader reader(source);
    auto skeleton = SkeletonData::read_from(reader);
    if (!skeleton)
        return 0;
    if (validate_skeleton(*skeleton)) {
        for (auto const& bone : skeleton->bones) {
            if (skeleton_bone_index(*skeleton, bone.name) == std::nullopt)
                __builtin_trap();
        }
    }
    (void)skeleton_bone_index(*skeleton, "");
    return 0;
}
