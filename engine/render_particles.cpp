/*
 * Sets up the particle pipeline and its instance buffer and uploads the frame's particles as they
 * stand; drawing goes through the shared draw_instanced_effect.
 */
#include "engine/render_particles.h"

#include "engine/gpu.h"
#include "engine/render_effect_pipelines.h"
#include "engine/render_effect_shaders.h"
#include "engine/render_shaders.h"

namespace tervanix::engine {

// The records are uploaded as raw bytes and read as two four-float attributes, 2 * 16 = 32 bytes,
// so a new field must change both.
static_assert(sizeof(ParticleInstance) == 32);

ParticleRenderer create_particle_pipeline(GpuContext const& gpu, gpu::BindGroupLayout const& frame_layout, uint32_t samples)
{
    ParticleRenderer particles;
    particles.pipeline = create_effect_pipeline(gpu, {
        .label = "particle",
        .text = compose_shader({ k_frame_prelude, k_billboard, k_particle_shader }),
        .layouts = { &frame_layout },
        .buffers = { { sizeof(ParticleInstance), gpu::VertexStepMode::Instance, float4_attributes(0, 2) } },
        .depth_compare = gpu::CompareFunction::Greater,
        .blend = additive_blending(),
        .samples = samples,
    });
    // Room for 4096 records, 131072 bytes, before write_instances has to reallocate.
    particles.instances = create_instance_buffer(gpu, "particles", sizeof(ParticleInstance), 4096);
    return particles;
}

void prepare_particles(ParticleRenderer& particles, GpuContext const& gpu, std::span<ParticleInstance const> list)
{
    write_instances(particles.instances, gpu, list.size(), std::as_bytes(list));
}

} // namespace tervanix::engine
