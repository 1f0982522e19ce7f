/*
 * Keeps one growable vertex buffer for each effect and draws it as instanced quads.
 * write_instances must run before draw_instanced_effect in a frame, because the stored count
 * decides how much is drawn.
 */
#include "engine/render_instance_buffer.h"

#include "engine/gpu.h"
#include "engine/render_batch.h"
#include "engine/render_shaders.h"

#include <algorithm>

namespace tervanix::engine {

namespace {

constexpr uint32_t k_usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst;

} // namespace

InstanceBuffer create_instance_buffer(GpuContext const& gpu, std::string label, uint64_t record_size, uint32_t capacity)
{
    InstanceBuffer target { .label = std::move(label), .record_size = record_size, .capacity = capacity };
    target.buffer = create_render_buffer(gpu, target.label, record_size * capacity, k_usage);
    return target;
}

void write_instances(InstanceBuffer& target, GpuContext const& gpu, size_t count, std::span<std::byte const> bytes)
{
    target.count = uint32_t(std::min<size_t>(count, UINT32_MAX));
    // The old contents are not copied over, since the write below replaces every record in use.
    if (target.count > target.capacity) {
        target.capacity = grown_capacity(target.count);
        target.buffer = create_render_buffer(gpu, target.label, target.record_size * target.capacity, k_usage);
    }
    // An empty list uploads nothing, yet the count is already 0, so last frame's records are not
    // drawn again.
    if (target.count > 0)
        gpu.queue.write_buffer(target.buffer, 0, bytes);
}

uint32_t draw_instanced_effect(EffectInstanceBuffer const& effect, gpu::RenderPass& pass, gpu::BindGroup const& frame_group)
{
    uint32_t const count = effect.instances.count;
    if (count == 0)
        return 0;
    pass.set_pipeline(effect.pipeline);
    pass.set_bind_group(0, frame_group);
    pass.set_vertex_buffer(0, effect.instances.buffer);
    pass.draw(6, count);
    return count;
}

} // namespace tervanix::engine
