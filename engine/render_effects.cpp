/*
 * Forwards the renderer's effect hooks to the module behind each member of EffectPasses and turns
 * the modules' results into EffectCounts. Creation fills the whole aggregate; after that a frame
 * runs the prepare hooks and update_planets, then the draw hooks, which read the aggregate as
 * const. The hooks share their names with the module functions they call, so overload resolution
 * on the first argument (effects.decals rather than effects) is what keeps them from calling
 * themselves.
 */
#include "engine/render_effects.h"

namespace tervanix::engine {

namespace {

// Statistics of an effect that batches everything into one call: 300 instances give { 1, 300 } and
// none give { 0, 0 }, in step with draw_instanced_effect, which returns 0 without recording a
// draw.
EffectCounts one_draw(uint32_t instances) { return { instances > 0 ? 1u : 0u, instances }; }

} // namespace

EffectPasses create_effect_passes(GpuContext const& gpu, gpu::BindGroupLayout const& frame_layout,
    gpu::BindGroupLayout const& material_layout, uint32_t main_samples)
{
    // Designated initializers must keep the order in which EffectPasses declares its members. The
    // decals take no frame layout because their shader declares its own group 0.
    return EffectPasses {
        .planets = create_planet_renderer(gpu, frame_layout, main_samples),
        .backdrop = create_backdrop_renderer(gpu, frame_layout, main_samples),
        .shields = create_shield_renderer(gpu, frame_layout, main_samples),
        .gas_clouds = create_gas_cloud_renderer(gpu, frame_layout, main_samples),
        .flares = create_flare_renderer(gpu, frame_layout, material_layout, main_samples),
        .beams = create_beam_renderer(gpu, frame_layout, main_samples),
        .particles = create_particle_pipeline(gpu, frame_layout, main_samples),
        .decals = create_decal_renderer(gpu, material_layout, main_samples),
    };
}

void bind_effect_targets(EffectPasses& effects, GpuContext const& gpu, gpu::Buffer const& frame_uniform,
    gpu::TextureView const& depth)
{
    // The decals alone keep bindings to the targets; the other effects are handed the frame group
    // at each draw and need no rebinding here.
    bind_decal_targets(effects.decals, gpu, frame_uniform, depth);
}

uint32_t prepare_decals(EffectPasses& effects, GpuContext const& gpu, AssetStore const&, DrawList const& draw,
    Frustum const& frustum)
{
    // The asset store goes unused at this stage, hence its unnamed parameter; draw_decals takes
    // one when the runs are recorded.
    return prepare_decals(effects.decals, gpu, draw.decals, frustum);
}

void prepare_flares(EffectPasses& effects, GpuContext const& gpu, std::span<FlareInstance const> flares)
{
    prepare_flares(effects.flares, gpu, flares);
}

void prepare_beams(EffectPasses& effects, GpuContext const& gpu, std::span<BeamInstance const> beams)
{
    prepare_beams(effects.beams, gpu, beams);
}

void prepare_particles(EffectPasses& effects, GpuContext const& gpu, std::span<ParticleInstance const> particles)
{
    prepare_particles(effects.particles, gpu, particles);
}

void prepare_backdrop(EffectPasses& effects, GpuContext const& gpu, std::span<BackdropInstance const> backdrop)
{
    prepare_backdrop(effects.backdrop, gpu, backdrop);
}

void prepare_gas_clouds(EffectPasses& effects, GpuContext const& gpu, std::span<GasCloudInstance const> clouds)
{
    prepare_gas_clouds(effects.gas_clouds, gpu, clouds);
}

uint32_t prepare_shields(EffectPasses& effects, GpuContext const& gpu, std::span<ShieldInstance const> shields,
    Frustum const& frustum)
{
    return prepare_shields(effects.shields, gpu, shields, frustum);
}

PlanetCounts update_planets(EffectPasses& effects, GpuContext const& gpu, gpu::CommandEncoder const& encoder,
    std::span<PlanetInstance const> planets, Frustum const& frustum)
{
    auto counts = update_planets(effects.planets, gpu, encoder, planets, frustum);
    // Refusals are not carried into PlanetCounts; find_or_create logs them itself.
    return { counts.faces_baked, counts.culled };
}

EffectCounts draw_planet_surfaces(EffectPasses const& effects, gpu::RenderPass& pass, gpu::BindGroup const& frame_group)
{
    uint32_t const draws = draw_planet_surfaces(effects.planets, pass, frame_group);
    // Every planet is a draw of its own with one instance, so a single number serves as both
    // counts.
    return { draws, draws };
}

EffectCounts draw_backdrop(EffectPasses const& effects, gpu::RenderPass& pass, gpu::BindGroup const& frame_group)
{
    return one_draw(draw_instanced_effect(effects.backdrop, pass, frame_group));
}

EffectCounts draw_planet_shells(EffectPasses const& effects, gpu::RenderPass& pass, gpu::BindGroup const& frame_group)
{
    uint32_t const draws = draw_planet_shells(effects.planets, pass, frame_group);
    // As for the surfaces, one shell is one draw of one instance.
    return { draws, draws };
}

EffectCounts draw_shields(EffectPasses const& effects, gpu::RenderPass& pass, gpu::BindGroup const& frame_group)
{
    return one_draw(draw_shields(effects.shields, pass, frame_group));
}

EffectCounts draw_gas_clouds(EffectPasses const& effects, gpu::RenderPass& pass, gpu::BindGroup const& frame_group)
{
    return one_draw(draw_instanced_effect(effects.gas_clouds, pass, frame_group));
}

EffectCounts draw_flares(EffectPasses const& effects, gpu::RenderPass& pass, gpu::BindGroup const& frame_group,
    AssetStore const& assets)
{
    uint32_t const draws = draw_flares(effects.flares, pass, frame_group, assets);
    // One draw may cover several flares, so the instance count comes from the prepared list and
    // not from the returned draws.
    return { draws, uint32_t(effects.flares.list.size()) };
}

EffectCounts draw_beams(EffectPasses const& effects, gpu::RenderPass& pass, gpu::BindGroup const& frame_group)
{
    return one_draw(draw_instanced_effect(effects.beams, pass, frame_group));
}

EffectCounts draw_particles(EffectPasses const& effects, gpu::RenderPass& pass, gpu::BindGroup const& frame_group)
{
    return one_draw(draw_instanced_effect(effects.particles, pass, frame_group));
}

EffectCounts draw_decals(EffectPasses const& effects, gpu::CommandEncoder const& encoder, AssetStore const& assets,
    gpu::TextureView const& hdr)
{
    uint32_t const runs = draw_decals(effects.decals, encoder, assets, hdr);
    // Takes the encoder instead of an open pass, since the decals are drawn after the main pass
    // has ended. The draws are runs, while the instances are those prepare_decals left in the
    // frame data.
    return { runs, uint32_t(effects.decals.frame.instances.size()) };
}

} // namespace tervanix::engine
