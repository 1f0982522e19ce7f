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

} // namespace tervanix::bench
