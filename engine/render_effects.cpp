#include "engine/render_effects.h"

namespace tervanix::engine {

EffectPasses create_effect_passes(GpuContext const&, gpu::BindGroupLayout const&, gpu::BindGroupLayout const&)
{
    return {};
}

uint32_t prepare_decals(EffectPasses& effects, GpuContext const&, AssetStore const&, DrawList const&, Frustum const&)
{
    effects.decals_uploaded = 0;
    return 0;
}

void prepare_flares(EffectPasses&, GpuContext const&, std::span<FlareInstance const>) { }
void prepare_beams(EffectPasses&, GpuContext const&, std::span<BeamInstance const>) { }
void prepare_particles(EffectPasses&, GpuContext const&, std::span<ParticleInstance const>) { }
void prepare_backdrop(EffectPasses&, GpuContext const&, std::span<BackdropInstance const>) { }
void prepare_gas_clouds(EffectPasses&, GpuContext const&, std::span<GasCloudInstance const>) { }

uint32_t prepare_shields(EffectPasses& effects, GpuContext const&, std::span<ShieldInstance const>, Frustum const&)
{
    effects.shields_uploaded = 0;
    return 0;
}

PlanetCounts update_planets(EffectPasses&, GpuContext const&, gpu::CommandEncoder const&, std::span<PlanetInstance const>,
    Frustum const&)
{
    return {};
}

EffectCounts draw_planet_surfaces(EffectPasses const&, gpu::RenderPass&) { return {}; }
EffectCounts draw_backdrop(EffectPasses const&, gpu::RenderPass&) { return {}; }
EffectCounts draw_planet_shells(EffectPasses const&, gpu::RenderPass&) { return {}; }
EffectCounts draw_shields(EffectPasses const&, gpu::RenderPass&) { return {}; }
EffectCounts draw_gas_clouds(EffectPasses const&, gpu::RenderPass&) { return {}; }
EffectCounts draw_flares(EffectPasses const&, gpu::RenderPass&) { return {}; }
EffectCounts draw_beams(EffectPasses const&, gpu::RenderPass&) { return {}; }
EffectCounts draw_particles(EffectPasses const&, gpu::RenderPass&) { return {}; }
EffectCounts draw_decals(EffectPasses const&, gpu::CommandEncoder const&, AssetStore const&) { return {}; }

} // namespace tervanix::engine
