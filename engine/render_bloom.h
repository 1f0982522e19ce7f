#pragma once
// Bloom and tonemap, the last stages of a frame: a chain of half-size blurred
// copies of the HDR image, then exposure, the bloom mix and a filmic curve
// into the output format.

#include "common/error.h"
#include "platform/gpu/gpu.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace tervanix::engine {

struct GpuContext;

// The tonemap's filmic curve, per channel, clamped to 0..1; negative input gives 0.
glm::vec3 aces_tonemap(glm::vec3 x);

struct BloomSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(BloomSize const&) const = default;
};

// Halves the size up to 6 times while both sides are at least 16. A surface
// too small for even one halving still gets one level (half its size, at
// least 1 x 1) so that the tonemap always has a bloom texture to read.
std::vector<BloomSize> bloom_chain_sizes(uint32_t width, uint32_t height);


// One level of the chain: its texture and the bind groups that fill it.
struct BloomLevel {
    gpu::BindGroup down;
    gpu::BindGroup up; // empty on the smallest level
    gpu::Texture texture;
    gpu::TextureView view;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct BloomChain {
    std::vector<BloomLevel> levels;
    gpu::BindGroupLayout layout;
    gpu::RenderPipeline down;
    gpu::RenderPipeline up;
    // Level 0's passes on a software rasteriser (empty elsewhere): the
    // downsample reads only its four inner taps (a 4 x 4 box of "hdr") and
    // the upsample one bilinear tap of level 1. Both keep the light they
    // carry; the bloom is a little less smooth.
    gpu::RenderPipeline down_few_taps;
    gpu::RenderPipeline up_few_taps;
    gpu::Sampler sampler;
};

// The parameters of one bloom pass (the shader's Params, 16 bytes).
struct BloomParams {
    float texel[2];
    float radius;
    float pad;
};

BloomChain create_bloom(GpuContext const& gpu);
// Makes a level texture per chain size; level 0 reads `hdr`.
void rebuild_bloom_levels(BloomChain& bloom, GpuContext const& gpu, gpu::TextureView const& hdr, uint32_t hdr_width,
    uint32_t hdr_height, std::vector<BloomSize> const& sizes);
gpu::BindGroup create_bloom_bind_group(BloomChain const& bloom, GpuContext const& gpu, gpu::TextureView const& source,
    float texel_x, float texel_y, float radius);
void run_bloom(BloomChain const& bloom, gpu::CommandEncoder const& encoder);

struct Tonemapper {
    gpu::BindGroupLayout layout;
    gpu::RenderPipeline pipeline;
    gpu::Sampler sampler;
    gpu::Buffer post; // exposure, bloom strength, 0, 0
    gpu::BindGroup bind_group;
};

Tonemapper create_tonemap(GpuContext const& gpu, gpu::TextureFormat output_format);
void rebuild_tonemap_bind_group(Tonemapper& tonemap, GpuContext const& gpu, gpu::TextureView const& hdr,
    gpu::TextureView const& bloom);
// Writes exposure and bloom strength, then records the pass into `target`.
void run_tonemap(Tonemapper const& tonemap, GpuContext const& gpu, gpu::CommandEncoder const& encoder,
    gpu::TextureView const& target, float exposure, float bloom_strength);

} // namespace tervanix::engine
