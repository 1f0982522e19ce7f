#pragma once
// Procedural planets: each planet of the draw list owns a baked pair of cube
// maps (albedo and height; cloud cover and lava glow), baked on the GPU one
// whole cube face a frame for all planets together, the smallest pending key
// first, from the frame the planet is first listed; mip-mapped with its sixth
// face and kept in a cache under the game's key. A planet is drawn only once
// its maps are whole, from the frame after its sixth face, so it never shows
// half baked: a new planet listed alone is drawn from its seventh frame. It
// is drawn as camera-facing quads whose fragment shaders ray-trace the
// sphere: an opaque surface and a blended shell (rings, atmosphere, a soft
// limb). A planet not listed for more than 300 frames leaves the cache and,
// listed again, bakes again from its first face.
//
//     PlanetRenderer planets = create_planet_renderer(gpu, frame_layout, samples);
//     update_planets(planets, gpu, encoder, draw.planets, frustum);        // before the main pass
//     draw_planet_surfaces(planets, pass, frame_group);                    // in the main pass
//
// The cache keeps every planet's maps at the face size it asks for, however
// many planets there are, until they go unused for 300 frames. When the
// device refuses the memory for a new planet's maps, the planet is not drawn
// and the refusal is logged (once while it lasts); it is asked again the next
// frame, when older planets may have left the cache.

#include "common/error.h"
#include "engine/draw_list.h"
#include "engine/render_batch.h"
#include "engine/render_instance_buffer.h"
#include "platform/gpu/gpu.h"

#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tervanix::engine {

struct GpuContext;

// The bake and draw shaders' record (12 vec4, 192 bytes).
struct PlanetUniform {
    glm::vec4 liquid;
    glm::vec4 land[4];
    glm::vec4 cloud;
    glm::vec4 atmosphere;
    glm::vec4 ring;
    glm::vec4 glow;
    glm::vec4 params;  // class, seed, feature scale, ring inner
    glm::vec4 params2; // ring outer, face size, 0, 0
    glm::vec4 bake;    // face being baked (bake copies only)
};
static_assert(sizeof(PlanetUniform) == 192);

// The per-planet vertex record of the draw pipelines (48 bytes).
struct GpuPlanetInstance {
    glm::vec4 center_radius;
    glm::vec4 axis_spin; // unit spin axis, spin angle
    glm::vec4 misc;      // cloud spin, bounding radius, 0, 0
};
static_assert(sizeof(GpuPlanetInstance) == 48);

inline constexpr uint32_t k_planet_min_face = 64;
inline constexpr uint32_t k_planet_max_face = 2048;
inline constexpr uint64_t k_planet_evict_after_frames = 300;

// The cube-face size for a requested map size: the smallest power of two
// not below clamp(map size, 64, 2048).
uint32_t planet_face_size(uint32_t map_size);
// Mip levels of a face: down to 8 x 8 (64 gives 4, 2048 gives 9).
uint32_t planet_mip_levels(uint32_t face_size);

PlanetUniform planet_uniform(PlanetInstance const& planet, uint32_t face_size);
// None when the record is skipped: a non-finite centre, a radius that is
// not positive and finite, a spin axis that is not finite or has squared
// length 0.5 or less, a non-finite spin, a map size below 8, or the eye
// inside the body.
bool planet_drawable(PlanetInstance const& planet);
// The radius of the sphere that holds the body, its atmosphere and its rings.
float planet_bounding_radius(PlanetInstance const& planet);
GpuPlanetInstance gpu_planet_instance(PlanetInstance const& planet);

// How far a cache entry's bake has come.
struct PlanetBakeProgress {
    uint64_t key = 0;
    uint32_t faces_baked = 0; // 0 to 6
    bool ready = false;       // all six faces baked and the mips built
};

enum class PlanetBakeKind : uint8_t { Face, Mips };

// One piece of a frame's bake work: the next face of the planet under `key`,
// or its mip chains (after which it is ready).
struct PlanetBakeStep {
    uint64_t key = 0;
    PlanetBakeKind kind = PlanetBakeKind::Face;
    friend bool operator==(PlanetBakeStep const&, PlanetBakeStep const&) = default;
};

// A frame's bake work, in recording order. The entries that are not ready
// are walked by ascending key: one with all six faces gets its mips and the
// walk goes on; the first with fewer gets its next face, then its mips when
// that was its sixth, and the walk stops. So at most one face is baked a
// frame for all planets together, and a planet listed alone from frame 1
// has its faces baked on frames 1 to 6 and is ready at the end of frame 6.
std::vector<PlanetBakeStep> plan_planet_bakes(std::span<PlanetBakeProgress const> entries);

struct PlanetPipelines {
    gpu::BindGroupLayout bake_layout;
    gpu::BindGroupLayout mip_layout;
    gpu::BindGroupLayout draw_layout;
    gpu::RenderPipeline bake;
    gpu::RenderPipeline mip_surface;
    gpu::RenderPipeline mip_aux;
    gpu::RenderPipeline surface;
    // A body without rings skips their shadow: on a software rasteriser the
    // surface shader would otherwise work it out for every pixel.
    gpu::RenderPipeline surface_without_rings;
    gpu::RenderPipeline shell; // rings, atmosphere and limb in one draw
    gpu::Sampler sampler;
    gpu::Sampler mip_sampler;
};

struct BakedPlanet {
    gpu::Texture surface;
    gpu::Texture aux;
    gpu::TextureView surface_cube;
    gpu::TextureView aux_cube;
    gpu::Buffer uniform;
    gpu::BindGroup draw_group;
    std::array<gpu::Buffer, 6> bake_uniforms;
    std::array<gpu::BindGroup, 6> bake_groups;
    uint32_t face_size = 0;
    uint32_t faces_baked = 0;
    uint64_t entered = 0; // the renderer's frame it entered the cache in
    bool ready = false;
    uint64_t last_used = 0;
};

struct PlanetDraw {
    uint64_t key = 0;
    uint32_t instance = 0;
    bool rings = false;
};

struct PlanetRenderer {
    PlanetPipelines pipelines;
    uint64_t frame = 0;
    std::vector<GpuPlanetInstance> instances;
    std::vector<PlanetDraw> draws;
    std::unordered_map<uint64_t, BakedPlanet> cache;
    // Keys whose maps the device refused, reported once until they are made.
    std::unordered_set<uint64_t> refused;
    InstanceBuffer instance_buffer; // "planet instances"
};

PlanetRenderer create_planet_renderer(GpuContext const& gpu, gpu::BindGroupLayout const& frame_layout, uint32_t samples);

struct PlanetFrameCounts {
    uint32_t faces_baked = 0; // faces finished this frame
    uint32_t culled = 0;
    uint32_t refused = 0; // planets not drawn: the device refused their maps' memory
};

// Once a frame, after the uploads and before the shadow and main passes.
PlanetFrameCounts update_planets(PlanetRenderer& planets, GpuContext const& gpu, gpu::CommandEncoder const& encoder,
    std::span<PlanetInstance const> list, Frustum const& frustum);

// The baking steps one after the other, for tools and benchmarks that bake a
// planet at once rather than over frames. Fails when the device refuses the
// memory of the maps or buffers.
Result<BakedPlanet> create_baked_planet(PlanetPipelines const& pipelines, GpuContext const& gpu, PlanetInstance const& planet,
    uint32_t face_size);
// The planet's next face, whole.
void record_planet_face(PlanetPipelines const& pipelines, gpu::CommandEncoder const& encoder, BakedPlanet& planet);
void record_planet_mips(PlanetPipelines const& pipelines, GpuContext const& gpu, gpu::CommandEncoder const& encoder,
    BakedPlanet& planet);

// Inside the main pass; each draws every planet drawn this frame once and
// returns the number of draws.
uint32_t draw_planet_surfaces(PlanetRenderer const& planets, gpu::RenderPass& pass, gpu::BindGroup const& frame_group);
uint32_t draw_planet_shells(PlanetRenderer const& planets, gpu::RenderPass& pass, gpu::BindGroup const& frame_group);

} // namespace tervanix::engine
