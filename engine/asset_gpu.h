#pragma once
// The GPU forms of textures, meshes and materials, and the operations that make
// them from decoded asset records. They know nothing of ids, tables or budgets:
// the asset store calls them when it installs a bundle or registers a run-time
// asset.
//
//     GpuTexture sky = TRY(upload_texture(gpu, "skybox", cube));
//     GpuMaterial hull = TRY(create_gpu_material(gpu, layout, "ships/hull", def, views));

#include "assetfmt/descriptions.h"
#include "assetfmt/mesh_file.h"
#include "assetfmt/skeletal.h"
#include "assetfmt/texture_file.h"
#include "common/error.h"
#include "platform/gpu/gpu.h"

#include <glm/glm.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tervanix::engine {

struct GpuContext;

// ---- textures --------------------------------------------------------------

// The GPU format of a texture file's format.
gpu::TextureFormat gpu_texture_format(TextureFormat format);
// Bytes per row of a mip level `width` texels wide: 4 or 8 bytes a texel, or 16
// bytes a started 4-texel block for the BC formats.
uint32_t texture_bytes_per_row(TextureFormat format, uint32_t width);
// The extent written for a mip level: its size, raised to whole 4 x 4 blocks
// for the BC formats.
gpu::Extent3d texture_copy_extent(TextureFormat format, MipExtent mip);
// The sum of the byte lengths of all blobs: what the upload budget counts.
uint64_t texture_byte_size(TextureData const& texture);

// One queue write of a texture upload.
struct TextureWrite {
    uint32_t layer = 0;
    uint32_t mip = 0;
    size_t blob = 0; // layer x mip_count + mip
    uint32_t bytes_per_row = 0;
    gpu::Extent3d extent {};
};
// The writes of an upload, layer by layer and, within a layer, mip by mip.
std::vector<TextureWrite> texture_writes(TextureData const& texture);

struct GpuTexture {
    gpu::Texture texture;
    gpu::TextureView view; // 2D, or Cube for cube textures
    gpu::TextureFormat format = gpu::TextureFormat::Undefined;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mip_count = 0;
    uint32_t layer_count = 0;
};

// A BC7 texture whose blocks are all in mode 6 (what the cook writes) as
// plain RGBA8 texels in the same colour space; nothing for any other texture.
std::optional<TextureData> decoded_bc7_texture(TextureData const& texture);

// Creates the texture with every layer and mip level written through the
// queue; on a software rasteriser a BC7 texture that decoded_bc7_texture
// takes goes up as its plain texels. Fails when the device refuses the
// texture (a BC format on a device without BC compression, a size above its
// limits) or a blob is missing.
Result<GpuTexture> upload_texture(GpuContext const& gpu, std::string_view label, TextureData const& texture);

// ---- meshes ----------------------------------------------------------------

// A static mesh: 48-byte vertices and u32 indices, both buffers labelled with
// the mesh's asset id and filled at creation.
struct GpuMesh {
    gpu::Buffer vertex_buffer;
    gpu::Buffer index_buffer;
    uint32_t index_count = 0;
    std::vector<Submesh> submeshes;
    uint32_t slot_count = 0; // the larger of its slot names and its submeshes' slots
    float radius = 0;
};

// A skinned mesh's buffers: 72-byte skinned vertices and u32 indices.
struct GpuSkinnedMesh {
    gpu::Buffer vertex_buffer;
    gpu::Buffer index_buffer;
    uint32_t index_count = 0;
    std::vector<Submesh> submeshes;
    float radius = 0;
};

using MeshVertex = Vertex;
static_assert(sizeof(MeshVertex) == 48 && sizeof(SkinnedVertex) == 72);

Result<GpuMesh> upload_mesh_buffers(GpuContext const& gpu, std::string_view label, MeshData const& mesh);
Result<GpuSkinnedMesh> upload_skinned_mesh_buffers(GpuContext const& gpu, std::string_view label,
    SkinnedMeshData const& mesh);

// ---- materials -------------------------------------------------------------

// The shader's material record (48 bytes, three vec4 in this order).
struct MaterialUniform {
    glm::vec4 base_color { 1.0f };
    glm::vec4 emissive { 0.0f };   // emissive colour times strength; w: metallic factor
    glm::vec4 params { 0.0f };     // roughness factor, flags, 0, 0
};
static_assert(sizeof(MaterialUniform) == 48);

// Flag bits of params.y, as the shader reads them.
inline constexpr uint32_t k_material_flag_unlit = 1;
inline constexpr uint32_t k_material_flag_normal_map = 2;
inline constexpr uint32_t k_material_flag_dyeable = 4;
inline constexpr uint32_t k_material_flag_untinted = 8;

// The flags: unlit 1, plus 2 when a normal texture is named (registered or
// not), plus 4 x the tint mode (Multiply 0, Dyeable 1, Untinted 2).
uint32_t material_flags(assetfmt::MaterialDef const& def);
MaterialUniform material_uniform(assetfmt::MaterialDef const& def);

// The "material" bind group layout (group 1 of the mesh pipelines) and the
// sampler every material shares.
struct MaterialLayout {
    gpu::BindGroupLayout layout;
    gpu::Sampler sampler;
};
MaterialLayout create_material_layout(GpuContext const& gpu);

// The four texture views of a material, already resolved to defaults where
// the definition names none or names one that is not registered.
struct MaterialViews {
    gpu::TextureView base_color;
    gpu::TextureView metallic_roughness;
    gpu::TextureView normal;
    gpu::TextureView emissive;
};

struct GpuMaterial {
    gpu::BindGroup bind_group;
    gpu::Buffer uniform_buffer;
    assetfmt::BlendMode blend = assetfmt::BlendMode::Opaque;
    bool double_sided = false;
    bool unlit = false;
};

Result<GpuMaterial> create_gpu_material(GpuContext const& gpu, MaterialLayout const& layout, std::string_view id,
    assetfmt::MaterialDef const& def, MaterialViews const& views);

} // namespace tervanix::engine
