// Skinned mesh files from arbitrary bytes: decoding, validation and the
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
    auto mesh = SkinnedMeshData::read_from(reader);
    if (mesh && validate_skinned_mesh(*mesh))
        (void)check_skinned_mesh_skeleton(*mesh, fuzz_skeleton());
    return 0;
}
