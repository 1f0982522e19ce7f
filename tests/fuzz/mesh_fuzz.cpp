// Mesh files from arbitrary bytes: decoding, validation and bounds.
#include "assetfmt/mesh_file.h"
#include "tests/fuzz/fuzz_assets.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    using namespace tervanix;
    auto mesh = fuzz_decode<MeshData>(data, size);
    if (mesh) {
        (void)validate_mesh_data(*mesh);
        mesh->compute_bounds();
        (void)validate_mesh_data(*mesh);
    }
    return 0;
}
