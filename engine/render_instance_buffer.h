#pragma once
// The per-frame instance buffer of an effect pass: it grows to the next power
// of two of the records it must hold, keeps its label and usage, never
// shrinks, and is overwritten from offset 0 each frame.

#include "platform/gpu/gpu.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tervanix::engine {

struct GpuContext;

struct InstanceBuffer {
    gpu::Buffer buffer;
    std::string label;
    uint64_t record_size = 0;
    uint32_t capacity = 0; // records
    uint32_t count = 0;    // records written this frame
};

InstanceBuffer create_instance_buffer(GpuContext const& gpu, std::string label, uint64_t record_size, uint32_t capacity);
// Grows the buffer for `count` records of `bytes` and writes them.
void write_instances(InstanceBuffer& target, GpuContext const& gpu, size_t count, std::span<std::byte const> bytes);

// An effect drawn as one quad (six vertices) an instance: its pipeline and
// instance buffer.
struct EffectInstanceBuffer {
    gpu::RenderPipeline pipeline;
    InstanceBuffer instances;
};

// Sets the pipeline, the frame group at group 0 and the instances as vertex
// buffer 0, and draws every instance in one call; the number of instances.
uint32_t draw_instanced_effect(EffectInstanceBuffer const& effect, gpu::RenderPass& pass, gpu::BindGroup const& frame_group);

template<typename Record>
void write_instances(InstanceBuffer& target, GpuContext const& gpu, std::vector<Record> const& records)
{
    write_instances(target, gpu, records.size(), std::as_bytes(std::span(records)));
}

} // namespace tervanix::engine
