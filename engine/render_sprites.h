#pragma once
// Four instanced effects of the main pass, each adding light (or
// premultiplied colour) to the HDR image without writing depth:
//   - backdrop: twinkling screen-space dots and streaks behind the scene;
//   - gas clouds: ray-marched spheres of noisy gas, composited over
//     everything drawn before them (they test no depth);
//   - flares: glowing meshes, a glow strength per material slot;
//   - beams: camera-facing ribbons between two points.
// Each packs its draw-list records in draw-list order (no sorting, no
// culling) into its own instance buffer before the main pass.

#include "engine/draw_list.h"
#include "engine/render_instance_buffer.h"
#include "platform/gpu/gpu.h"

#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tervanix::engine {

struct AssetStore;
struct GpuContext;

struct GpuGasCloudInstance {
    glm::vec4 center; // centre, radius
    glm::vec4 color;  // rgb, fill
    glm::vec4 params; // seed
};
struct GpuBeamInstance {
    glm::vec4 a;     // start, width
    glm::vec4 b;     // end
    glm::vec4 color; // rgb, intensity
};
struct GpuFlareInstance {
    glm::mat4 model;
    glm::vec4 color;  // rgb, strength
    glm::vec4 params; // seed
};
struct GpuBackdropInstance {
    glm::vec4 pos_size;
    glm::vec4 trail_seed;
    glm::vec4 color_intensity;
};
static_assert(sizeof(GpuGasCloudInstance) == 48 && sizeof(GpuBeamInstance) == 48);
static_assert(sizeof(GpuFlareInstance) == 96 && sizeof(GpuBackdropInstance) == 48);

// A cloud is kept with fill > 0 and radius > 0 (NaN fails both).
bool gas_cloud_kept(GasCloudInstance const& cloud);
// A sprite is kept with finite values, size and intensity above 0 and no
// negative colour component.
bool backdrop_kept(BackdropInstance const& sprite);

std::vector<GpuGasCloudInstance> pack_gas_clouds(std::span<GasCloudInstance const> clouds);
std::vector<GpuBeamInstance> pack_beams(std::span<BeamInstance const> beams);
std::vector<GpuFlareInstance> pack_flares(std::span<FlareInstance const> flares);
std::vector<GpuBackdropInstance> pack_backdrop(std::span<BackdropInstance const> sprites);

// Beam ribbons: the side the ribbon widens along (perpendicular to the beam
// and to the view ray to its midpoint; +z when the two are parallel), and the
// camera-relative corner of vertex 0..5 with its (u, v).
glm::vec3 beam_side(glm::vec3 start, glm::vec3 end);
struct BeamCorner {
    glm::vec3 position;
    glm::vec2 uv; // u along the beam 0..1, v across -1..1
};
BeamCorner beam_corner(BeamInstance const& beam, uint32_t vertex);

// Backdrop sprites on screen: none when the head lies behind the eye; else
// the head and tail in NDC, the half width in pixels (at least 0.35) and the
// half length of the straight segment in half widths. The whole streak takes
// the head's depth.
struct BackdropPlacement {
    glm::vec2 head_ndc { 0.0f };
    glm::vec2 tail_ndc { 0.0f };
    float half_width = 0.0f;
    float half_segment = 0.0f;
    float depth = 0.0f;
};
std::optional<BackdropPlacement> backdrop_placement(BackdropInstance const& sprite, glm::mat4 const& view_proj,
    glm::vec2 viewport);

// Flare glow by material slot: slots 0, 1, 2 and then every later slot.
inline constexpr std::array<float, 4> k_flare_slot_glow { 0.05f, 0.025f, 0.25f, 2.0f };
// The dynamic offset of a slot's glow record in the "flare slots" buffer.
uint32_t flare_slot_offset(uint32_t slot);

struct FlareRenderer {
    EffectInstanceBuffer effect;
    std::vector<FlareInstance> list; // this frame's, for the per-flare draws
    gpu::BindGroupLayout slot_layout;
    gpu::BindGroup slot_group;
    gpu::Buffer slots;
};

EffectInstanceBuffer create_gas_cloud_renderer(GpuContext const& gpu, gpu::BindGroupLayout const& frame_layout,
    uint32_t samples);
EffectInstanceBuffer create_beam_renderer(GpuContext const& gpu, gpu::BindGroupLayout const& frame_layout,
    uint32_t samples);
EffectInstanceBuffer create_backdrop_renderer(GpuContext const& gpu, gpu::BindGroupLayout const& frame_layout,
    uint32_t samples);
FlareRenderer create_flare_renderer(GpuContext const& gpu, gpu::BindGroupLayout const& frame_layout,
    gpu::BindGroupLayout const& material_layout, uint32_t samples);

void prepare_gas_clouds(EffectInstanceBuffer& effect, GpuContext const& gpu, std::span<GasCloudInstance const> list);
void prepare_beams(EffectInstanceBuffer& effect, GpuContext const& gpu, std::span<BeamInstance const> list);
void prepare_backdrop(EffectInstanceBuffer& effect, GpuContext const& gpu, std::span<BackdropInstance const> list);
void prepare_flares(FlareRenderer& flares, GpuContext const& gpu, std::span<FlareInstance const> list);

// One indexed draw per flare and material slot that has a material; the number of draws.
uint32_t draw_flares(FlareRenderer const& flares, gpu::RenderPass& pass, gpu::BindGroup const& frame_group,
    AssetStore const& assets);

} // namespace tervanix::engine
