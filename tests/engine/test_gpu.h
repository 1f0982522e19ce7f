#pragma once
// The engine's GPU context on the machine's Vulkan driver (llvmpipe in tests),
// without a window, with the BC texture compression the engine asks for.

#include "engine/gpu.h"

namespace tervanix::engine::test {

inline Result<GpuContext> create_test_gpu()
{
    auto instance = TRY(gpu::create_instance({}));
    auto adapter = TRY(instance.request_adapter({}));
    auto device = TRY(adapter.request_device({ .label = "vorlane", .required_features = gpu::Features::TextureCompressionBc }));
    auto queue = device.queue();
    return GpuContext { std::move(instance), std::move(adapter), std::move(device), std::move(queue) };
}

} // namespace tervanix::engine::test
