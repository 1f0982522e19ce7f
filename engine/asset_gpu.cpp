/*
 * Turns loaded textures, meshes and material definitions into GPU objects. For textures,
 * texture_writes lays out one copy per layer and mip, and both the BC7 decoder and the upload
 * follow that plan, so blob order is settled in one place. Mesh and material data go into buffers
 * filled while mapped at creation. A material also needs the shared layout and sampler from
 * create_material_layout, which therefore has to be made first. Failed creations of textures and
 * buffers come back as errors through Result.
 */
#include "engine/asset_gpu.h"

#include "assetfmt/bc7.h"
#include "engine/asset_loader.h"
#include "engine/gpu.h"

#include <fmt/format.h>

#include <cstring>

namespace tervanix::engine {

// ---- textures --------------------------------------------------------------

gpu::TextureFormat gpu_texture_format(TextureFormat format)
{
    switch (format) {
    case TextureFormat::Rgba8UnormSrgb: return gpu::TextureFormat::Rgba8UnormSrgb;
    case TextureFormat::Rgba8Unorm: return gpu::TextureFormat::Rgba8Unorm;
    case TextureFormat::Bc7RgbaUnormSrgb: return gpu::TextureFormat::Bc7RgbaUnormSrgb;
    case TextureFormat::Bc7RgbaUnorm: return gpu::TextureFormat::Bc7RgbaUnorm;
    case TextureFormat::Bc6hRgbUfloat: return gpu::TextureFormat::Bc6hRgbUfloat;
    case TextureFormat::Rgba16Float: return gpu::TextureFormat::Rgba16Float;
    case TextureFormat::Rg16Float: return gpu::TextureFormat::Rg16Float;
    }
    // Reached only by a value that is none of the enumerators above.
    return gpu::TextureFormat::Undefined;
}

uint32_t texture_bytes_per_row(TextureFormat format, uint32_t width)
{
    // A width of 5 gives (20 + 12) & ~15 = 32, two blocks; a width of 1 still gives 16, one whole
    // block.
    if (texture_format_is_block_compressed(format))
        return (width * 4 + 12) & ~uint32_t(15); // 16 bytes a started 4-texel block
    if (format == TextureFormat::Rgba16Float)
        return width * 8;
    // Rg16Float belongs here too: two 16-bit channels take the same 4 bytes as four 8-bit ones.
    return width * 4;
}

gpu::Extent3d texture_copy_extent(TextureFormat format, MipExtent mip)
{
    // Blocks are copied whole, so the small mips round up: a 2x1 level is copied as 4x4, and a
    // width of 10 as 12.
    if (texture_format_is_block_compressed(format))
        return { (mip.width + 3) & ~uint32_t(3), (mip.height + 3) & ~uint32_t(3), 1 };
    return { mip.width, mip.height, 1 };
}

// Counts the blobs as stored in the asset. A texture that upload_texture decodes first takes more
// than this on the GPU.
uint64_t texture_byte_size(TextureData const& texture)
{
    uint64_t total = 0;
    for (auto const& blob : texture.levels)
        total += blob.size();
    return total;
}

std::vector<TextureWrite> texture_writes(TextureData const& texture)
{
    std::vector<TextureWrite> writes;
    writes.reserve(size_t(texture.layer_count) * texture.mip_count);
    for (uint32_t layer = 0; layer < texture.layer_count; ++layer) {
        for (uint32_t mip = 0; mip < texture.mip_count; ++mip) {
            MipExtent const extent = mip_extent(texture, mip);
            // Blobs run through all mips of layer 0, then all of layer 1, and so on: with 5 mips,
            // layer 2 mip 1 is blob 2 * 5 + 1 = 11. The indices rise by one per write, which the
            // blob check in upload_texture_as_given relies on.
            writes.push_back({ layer, mip, size_t(layer) * texture.mip_count + mip,
                texture_bytes_per_row(texture.format, extent.width), texture_copy_extent(texture.format, extent) });
        }
    }
    return writes;
}

// Gives nothing for formats other than BC7, for a missing blob and for a level the decoder turns
// down; upload_texture then sends the original blocks. It is all or nothing: one failing level
// discards the levels decoded before it.
std::optional<TextureData> decoded_bc7_texture(TextureData const& texture)
{
    bool const srgb = texture.format == TextureFormat::Bc7RgbaUnormSrgb;
    if (!srgb && texture.format != TextureFormat::Bc7RgbaUnorm)
        return std::nullopt;
    TextureData decoded = texture;
    decoded.format = srgb ? TextureFormat::Rgba8UnormSrgb : TextureFormat::Rgba8Unorm;
    decoded.levels.clear();
    for (auto const& write : texture_writes(texture)) {
        if (write.blob >= texture.levels.size())
            return std::nullopt;
        // The true size of the mip, not the size rounded up to blocks: the result is uploaded as
        // plain texels, so a mip 2 wide needs rows of 8 bytes.
        MipExtent const extent = mip_extent(texture, write.mip);
        auto pixels = assetfmt::decode_bc7_mode6_image(texture.levels[write.blob], extent.width, extent.height);
        if (!pixels)
            return std::nullopt;
        // Levels are appended in the order of the writes, so each keeps the blob index it had in
        // the source and the same plan fits the decoded texture.
        decoded.levels.push_back(std::move(*pixels));
    }
    return decoded;
}

namespace {

// A software rasteriser decodes a BC7 block at every texel it samples: a
// room of block-compressed materials draws several times slower on it than
// the same room in plain texels, so there the blocks are decoded once, here.
bool decodes_blocks_per_sample(GpuContext const& gpu)
{
    return gpu.adapter && gpu.adapter.info().device_type == gpu::DeviceType::Cpu;
}

Result<GpuTexture> upload_texture_as_given(GpuContext const& gpu, std::string_view label, TextureData const& texture)
{
    auto const writes = texture_writes(texture);
    // The last write has the highest blob index, so checking it covers the others: 6 layers of 3
    // mips need 18 blobs. Surplus blobs are ignored, and the size of each blob is not compared
    // here.
    if (!writes.empty() && writes.back().blob >= texture.levels.size())
        return make_error(fmt::format("texture {} has {} blobs for {} levels", label, texture.levels.size(), writes.size()));
    gpu::TextureFormat const format = gpu_texture_format(texture.format);
    gpu::Texture created = TRY(gpu.device.create_texture({
        .label = std::string(label),
        .size = { texture.width, texture.height, texture.layer_count },
        .mip_level_count = texture.mip_count,
        .sample_count = 1,
        .dimension = gpu::TextureDimension::D2,
        .format = format,
        .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst,
    }));
    for (auto const& write : writes) {
        auto const& blob = texture.levels[write.blob];
        // The z of the origin selects the array layer, or the face of a cube.
        gpu.queue.write_texture({ .texture = &created, .mip_level = write.mip, .origin = { 0, 0, write.layer } },
            std::as_bytes(std::span(blob)), { .offset = 0, .bytes_per_row = write.bytes_per_row }, write.extent);
    }
    auto view = created.create_view({ .dimension = texture.kind == TextureKind::Cube ? gpu::TextureViewDimension::Cube
                                                                                      : gpu::TextureViewDimension::D2 });
    return GpuTexture { std::move(created), std::move(view), format, texture.width, texture.height, texture.mip_count,
        texture.layer_count };
}

} // namespace

Result<GpuTexture> upload_texture(GpuContext const& gpu, std::string_view label, TextureData const& texture)
{
    // Decoding trades memory for speed: BC7 stores 16 texels in 16 bytes, the decoded form in 64.
    // The returned GpuTexture then reports the Rgba8 format, not the one in the asset.
    if (decodes_blocks_per_sample(gpu))
        if (auto decoded = decoded_bc7_texture(texture))
            return upload_texture_as_given(gpu, label, *decoded);
    return upload_texture_as_given(gpu, label, texture);
}

// ---- meshes ----------------------------------------------------------------

namespace {

// A buffer of exactly these bytes, filled at creation.
Result<gpu::Buffer> buffer_with_contents(GpuContext const& gpu, std::string_view label, uint32_t usage,
    std::span<std::byte const> bytes)
{
    gpu::Buffer buffer = TRY(gpu.device.create_buffer(
        { .label = std::string(label), .size = bytes.size(), .usage = usage, .mapped_at_creation = true }));
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!bytes.empty())
        std::memcpy(buffer.mapped_range().data(), bytes.data(), bytes.size());
    // The mapping has to end before the GPU may use the buffer.
    buffer.unmap();
    return buffer;
}

// Shared by static and skinned meshes, whose results differ in type but have these fields in
// common. Vertices are copied byte for byte, so a change to the memory layout of VertexRecord
// changes what the GPU reads. The usages carry no CopyDst: the contents are set once, here.
template<typename VertexRecord, typename Out>
Result<Out> upload_buffers(GpuContext const& gpu, std::string_view label, std::vector<VertexRecord> const& vertices,
    std::vector<uint32_t> const& indices, std::vector<Submesh> const& submeshes, float radius)
{
    Out out;
    out.vertex_buffer = TRY(buffer_with_contents(gpu, label, gpu::BufferUsage::Vertex, std::as_bytes(std::span(vertices))));
    out.index_buffer = TRY(buffer_with_contents(gpu, label, gpu::BufferUsage::Index, std::as_bytes(std::span(indices))));
    out.index_count = uint32_t(indices.size());
    out.submeshes = submeshes;
    out.radius = radius;
    return out;
}

} // namespace

Result<GpuMesh> upload_mesh_buffers(GpuContext const& gpu, std::string_view label, MeshData const& mesh)
{
    // The second pair of parentheses keeps the comma between the template arguments from splitting
    // the argument of the TRY macro.
    GpuMesh out = TRY((upload_buffers<Vertex, GpuMesh>(gpu, label, mesh.vertices, mesh.indices, mesh.submeshes, mesh.radius)));
    out.slot_count = uint32_t(material_slot_count(mesh.submeshes, mesh.slot_names));
    return out;
}

Result<GpuSkinnedMesh> upload_skinned_mesh_buffers(GpuContext const& gpu, std::string_view label,
    SkinnedMeshData const& mesh)
{
    return upload_buffers<SkinnedVertex, GpuSkinnedMesh>(gpu, label, mesh.vertices, mesh.indices, mesh.submeshes,
        mesh.radius);
}

// ---- materials -------------------------------------------------------------

uint32_t material_flags(assetfmt::MaterialDef const& def)
{
    uint32_t flags = def.unlit ? k_material_flag_unlit : 0;
    if (def.normal)
        flags += k_material_flag_normal_map;
    // The tint mode sits above the two lowest bits, so mode 2 adds 8. The two flags must stay
    // distinct bits below 4, or the sums would run into each other.
    flags += 4 * uint32_t(def.tint_mode);
    return flags;
}

MaterialUniform material_uniform(assetfmt::MaterialDef const& def)
{
    MaterialUniform uniform;
    auto const& c = def.base_color_factor;
    uniform.base_color = { c[0], c[1], c[2], c[3] };
    auto const& e = def.emissive_factor;
    float const s = def.emissive_strength;
    // Strength is multiplied in here, so a factor of 0.5 at strength 4 is stored as 2. The fourth
    // component is free for the metallic factor.
    uniform.emissive = { e[0] * s, e[1] * s, e[2] * s, def.metallic_factor };
    // The flags travel as a float, which holds whole numbers exactly up to 2^24.
    uniform.params = { def.roughness_factor, float(material_flags(def)), 0.0f, 0.0f };
    return uniform;
}

// The binding numbers are a contract with create_gpu_material, which fills the same six slots;
// change both together. Visibility is limited to the fragment stage, so a vertex shader cannot
// read the material.
MaterialLayout create_material_layout(GpuContext const& gpu)
{
    auto const fragment = gpu::ShaderStage::Fragment;
    auto texture_entry = [&](uint32_t binding) {
        return gpu::BindGroupLayoutEntry { .binding = binding, .visibility = fragment,
            .texture = gpu::TextureBindingLayout { gpu::TextureSampleType::Float, gpu::TextureViewDimension::D2, false } };
    };
    MaterialLayout out;
    out.layout = gpu.device.create_bind_group_layout({ .label = "material",
        .entries = {
            { .binding = 0, .visibility = fragment, .buffer = gpu::BufferBindingLayout {} },
            texture_entry(1),
            texture_entry(2),
            texture_entry(3),
            texture_entry(4),
            { .binding = 5, .visibility = fragment, .sampler = gpu::SamplerBindingLayout { .comparison = false } },
        } });
    // One sampler serves every texture of the material. The upper LOD limit of 32 lies beyond any
    // real mip chain, so it cuts nothing off.
    out.sampler = gpu.device.create_sampler({
        .label = "material",
        .address_mode_u = gpu::AddressMode::Repeat,
        .address_mode_v = gpu::AddressMode::Repeat,
        .address_mode_w = gpu::AddressMode::Repeat,
        .mag_filter = gpu::FilterMode::Linear,
        .min_filter = gpu::FilterMode::Linear,
        .mipmap_filter = gpu::FilterMode::Linear,
        .lod_min_clamp = 0.0f,
        .lod_max_clamp = 32.0f,
        .compare = std::nullopt,
        .max_anisotropy = 8,
    });
    return out;
}

Result<GpuMaterial> create_gpu_material(GpuContext const& gpu, MaterialLayout const& layout, std::string_view id,
    assetfmt::MaterialDef const& def, MaterialViews const& views)
{
    MaterialUniform const uniform = material_uniform(def);
    GpuMaterial out;
    out.uniform_buffer = TRY(buffer_with_contents(gpu, id, gpu::BufferUsage::Uniform,
        std::as_bytes(std::span(&uniform, 1))));
    // All four views are bound whatever the definition holds, so a material without a normal map
    // still needs a view in that slot; the flag in the uniform records whether the definition has
    // one.
    out.bind_group = gpu.device.create_bind_group({ .label = std::string(id),
        .layout = &layout.layout,
        .entries = {
            { .binding = 0, .buffer = gpu::BufferBinding { .buffer = &out.uniform_buffer } },
            { .binding = 1, .texture_view = &views.base_color },
            { .binding = 2, .texture_view = &views.metallic_roughness },
            { .binding = 3, .texture_view = &views.normal },
            { .binding = 4, .texture_view = &views.emissive },
            { .binding = 5, .sampler = &layout.sampler },
        } });
    out.blend = def.blend;
    out.double_sided = def.double_sided;
    // Also held as a flag in the uniform; both copies come from def and are fixed from here on.
    out.unlit = def.unlit;
    return out;
}

} // namespace tervanix::engine
