// Mesh files from arbitrary bytes: decoding, validation and bounds.
#include "assetfmt/mesh_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    using namespace tervanix;
    MemorySource source({ data, size });
    BinaryReader reader(source);
    auto mesh = MeshData::read_from(reader);
    if (mesh) {
        (void)validate_mesh_data(*mesh);
        mesh->compute_bounds();
        (void)validate_mesh_data(*mesh);
    }
    return 0;
}
