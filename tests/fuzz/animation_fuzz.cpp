// Animation files from arbitrary bytes: decoding, validation and the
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
    auto animation = AnimationData::read_from(reader);
    if (animation && validate_animation(*animation))
        (void)check_animation_skeleton(*animation, fuzz_skeleton());
    return 0;
}
