#pragma once
// The effect passes drawn inside and after the main pass: planets, backdrop
// sprites, shields, gas clouds, flares, beams, particles and projected
// decals. The renderer owns one EffectPasses; each hook prepares or draws one
// effect and reports what it added to the frame's statistics.

#include "engine/draw_list.h"
#include "engine/render_batch.h"
#include "engine/render_decal.h"
#include "engine/render_particles.h"
#include "engine/render_planet.h"
#include "engine/render_shield.h"
#include "engine/render_sprites.h"
#include "platform/gpu/gpu.h"

#include <cstdint>
#include <span>

namespace tervanix::engine {

struct AssetStore;
struct GpuContext;

// What an effect pass adds to the frame's statistics.
struct EffectCounts {
    uint32_t draws = 0;
    uint32_t instances = 0;
};

struct EffectPasses {
    PlanetRenderer planets;
    EffectInstanceBuffer backdrop;
    ShieldRenderer shields;
    EffectInstanceBuffer gas_clouds;
    FlareRenderer flares;
    EffectInstanceBuffer beams;
    ParticleRenderer particles;
    DecalRenderer decals;
};

// Everything but the decals draws inside the main pass, at its sample count.
EffectPasses create_effect_passes(GpuContext const& gpu, gpu::BindGroupLayout const& frame_layout,
    gpu::BindGroupLayout const& material_layout, uint32_t main_samples);
// The decals read the frame uniform and the main pass's depth: bound again
// whenever the targets are made anew.
void bind_effect_targets(EffectPasses& effects, GpuContext const& gpu, gpu::Buffer const& frame_uniform,
    gpu::TextureView const& depth);

// Preparation, once a frame before the passes are recorded; the decal and
// shield hooks return how many instances they rejected.
uint32_t prepare_decals(EffectPasses& effects, GpuContext const& gpu, AssetStore const& assets, DrawList const& draw,
    Frustum const& frustum);
void prepare_flares(EffectPasses& effects, GpuContext const& gpu, std::span<FlareInstance const> flares);
void prepare_beams(EffectPasses& effects, GpuContext const& gpu, std::span<BeamInstance const> beams);
void prepare_particles(EffectPasses& effects, GpuContext const& gpu, std::span<ParticleInstance const> particles);
void prepare_backdrop(EffectPasses& effects, GpuContext const& gpu, std::span<BackdropInstance const> backdrop);
void prepare_gas_clouds(EffectPasses& effects, GpuContext const& gpu, std::span<GasCloudInstance const> clouds);
uint32_t prepare_shields(EffectPasses& effects, GpuContext const& gpu, std::span<ShieldInstance const> shields,
    Frustum const& frustum);

// Planet bakes and instance upload, before the shadow pass.
struct PlanetCounts {
    uint32_t faces_baked = 0;
    uint32_t culled = 0;
};
PlanetCounts update_planets(EffectPasses& effects, GpuContext const& gpu, gpu::CommandEncoder const& encoder,
    std::span<PlanetInstance const> planets, Frustum const& frustum);

// Draws inside the main pass, in frame order; each binds the frame group at
// group 0 after its pipeline.
EffectCounts draw_planet_surfaces(EffectPasses const& effects, gpu::RenderPass& pass, gpu::BindGroup const& frame_group);
EffectCounts draw_backdrop(EffectPasses const& effects, gpu::RenderPass& pass, gpu::BindGroup const& frame_group);
EffectCounts draw_planet_shells(EffectPasses const& effects, gpu::RenderPass& pass, gpu::BindGroup const& frame_group);
EffectCounts draw_shields(EffectPasses const& effects, gpu::RenderPass& pass, gpu::BindGroup const& frame_group);
EffectCounts draw_gas_clouds(EffectPasses const& effects, gpu::RenderPass& pass, gpu::BindGroup const& frame_group);
EffectCounts draw_flares(EffectPasses const& effects, gpu::RenderPass& pass, gpu::BindGroup const& frame_group,
    AssetStore const& assets);
EffectCounts draw_beams(EffectPasses const& effects, gpu::RenderPass& pass, gpu::BindGroup const& frame_group);
EffectCounts draw_particles(EffectPasses const& effects, gpu::RenderPass& pass, gpu::BindGroup const& frame_group);

// The decal pass over the resolved HDR image and depth, after the main pass.
EffectCounts draw_decals(EffectPasses const& effects, gpu::CommandEncoder const& encoder, AssetStore const& assets,
    gpu::TextureView const& hdr);

} // namespace tervanix::engine
