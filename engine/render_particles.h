#pragma once
// The GPU side of the particles: the draw list's particle sprites uploaded
// once a frame and drawn as additive camera-facing glows with one instanced
// draw in the main pass, after the other blended effects.

#include "engine/draw_list.h"
#include "engine/render_instance_buffer.h"
#include "platform/gpu/gpu.h"

#include <cstdint>
#include <span>

namespace tervanix::engine {

struct GpuContext;

// The "particle" pipeline and the "particles" buffer of ParticleInstance records.
using ParticleRenderer = EffectInstanceBuffer;

ParticleRenderer create_particle_pipeline(GpuContext const& gpu, gpu::BindGroupLayout const& frame_layout, uint32_t samples);
void prepare_particles(ParticleRenderer& particles, GpuContext const& gpu, std::span<ParticleInstance const> list);

} // namespace tervanix::engine
