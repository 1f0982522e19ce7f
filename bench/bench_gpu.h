#pragma once
// What a renderer benchmark stands on: the GPU context on the machine's
// Vulkan driver and an asset store opened on an empty assets folder. A scene
// derives from GpuScene and is made by make_gpu_scene before anything is
// timed; failures throw, ending the program with their text.

#include "engine/assets.h"
#include "engine/gpu.h"
#include "platform/ron/ron_writer.h"
#include "tests/engine/test_gpu.h"
#include "tests/support/asset_writers.h"

#include <memory>
#include <stdexcept>

namespace tervanix::bench {

struct GpuScene {
    explicit GpuScene(engine::GpuContext context) : gpu(std::move(context)) { }
    TempDir dir;
    engine::GpuContext gpu;
    engine::AssetStore store;
};

template<typename Scene>
std::unique_ptr<Scene> make_gpu_scene()
{
    auto context = engine::test::create_test_gpu();
    if (!context)
        throw std::runtime_error(context.error().one_line());
    auto s = std::make_unique<Scene>(std::move(*context));
    auto text = ron::write_text(assetfmt::Manifest {});
    s->dir.write("manifest.ron", std::span(reinterpret_cast<uint8_t const*>(text->data()), text->size()));
    auto store = engine::open_asset_store(s->gpu, s->dir.path());
    if (!store)
        throw std::runtime_error(store.error().one_line());
    s->store = std::move(*store);
    return s;
}

// A small closed box of 24 vertices and 12 triangles, `size` from its centre
// to each face.
inline MeshData box_mesh(float size)
{
    MeshData mesh;
    float const normals[6][3] = { { 1, 0, 0 }, { -1, 0, 0 }, { 0, 1, 0 }, { 0, -1, 0 }, { 0, 0, 1 }, { 0, 0, -1 } };
    for (auto const& n : normals) {
        uint32_t base = uint32_t(mesh.vertices.size());
        for (int corner = 0; corner < 4; ++corner) {
            Vertex v;
            float a = (corner == 1 || corner == 2) ? 1.0f : -1.0f;
            float b = corner >= 2 ? 1.0f : -1.0f;
            if (n[0] != 0)
                v.pos = { n[0] * size, a * size, b * size };
            else if (n[1] != 0)
                v.pos = { a * size, n[1] * size, b * size };
            else
                v.pos = { a * size, b * size, n[2] * size };
            v.normal = { n[0], n[1], n[2] };
            v.tangent = { 1, 0, 0, 1 };
            mesh.vertices.push_back(v);
        }
        for (uint32_t i : { 0u, 1u, 2u, 0u, 2u, 3u })
            mesh.indices.push_back(base + i);
    }
    mesh.submeshes = { { 0, uint32_t(mesh.indices.size()), 0 } };
    mesh.slot_names = { "hull" };
    mesh.compute_bounds();
    return mesh;
}

} // namespace tervanix::bench
