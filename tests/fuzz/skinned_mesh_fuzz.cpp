// Skinned mesh files from arbitrary bytes: decoding, validation and the
// cross-check against a skeleton.
#include "tests/fuzz/fuzz_assets.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    using namespace tervanix;
    auto record = fuzz_decode<SkinnedMeshData>(data, size);
    if (record && validate_skinned_mesh(*record))
        (void)check_skinned_mesh_skeleton(*record, fuzz_skeleton());
    return 0;
}
