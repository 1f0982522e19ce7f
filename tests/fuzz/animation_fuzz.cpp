// Animation files from arbitrary bytes: decoding, validation and the
// cross-check against a skeleton.
#include "tests/fuzz/fuzz_assets.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    using namespace tervanix;
    auto record = fuzz_decode<AnimationData>(data, size);
    if (record && validate_animation(*record))
        (void)check_animation_skeleton(*record, fuzz_skeleton());
    return 0;
}
