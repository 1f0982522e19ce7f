// Buffers, textures, views, samplers, bind groups, queue writes and mapping.

#include "platform/gpu/vulkan_state.h"

#include <algorithm>
#include <cstring>

namespace tervanix::gpu {

namespace {

// The map usages set no flag here, because Vulkan has no buffer usage for mapping. They steer the
// choice of memory type in create_buffer instead.
VkBufferUsageFlags to_vk_buffer_usage(uint32_t usage)
{
    VkBufferUsageFlags flags = VK_BUFFER_USAGE_TRANSFER_DST_BIT; // queue writes land by copy
    if (usage & BufferUsage::CopySrc)
        flags |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    if (usage & BufferUsage::Index)
        flags |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (usage & BufferUsage::Vertex)
        flags |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (usage & BufferUsage::Uniform)
        flags |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    if (usage & BufferUsage::Storage)
        flags |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (usage & BufferUsage::Indirect)
        flags |= VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
    return flags;
}

// RenderAttachment is the one usage that depends on the format, since Vulkan has separate
// attachment flags for depth and colour. The chosen flags must also permit the layout that
// resting_layout_for picks for the same usage.
VkImageUsageFlags to_vk_image_usage(uint32_t usage, TextureFormat format)
{
    VkImageUsageFlags flags = VK_IMAGE_USAGE_TRANSFER_DST_BIT; // queue writes land by copy
    if (usage & TextureUsage::CopySrc)
        flags |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (usage & TextureUsage::TextureBinding)
        flags |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if (usage & TextureUsage::StorageBinding)
        flags |= VK_IMAGE_USAGE_STORAGE_BIT;
    if (usage & TextureUsage::RenderAttachment)
        flags |= is_depth(format) ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    return flags;
}

// Picks the one layout a texture stays in between operations. Bind groups store it in their
// descriptors and write_texture returns to it after a copy, so code that moves an image elsewhere
// must bring it back. The order of the tests is a priority: a texture with both StorageBinding and
// TextureBinding rests in GENERAL, because storage access needs that layout and sampling also
// works in it.
VkImageLayout resting_layout_for(uint32_t usage, TextureFormat format)
{
    if (usage & TextureUsage::StorageBinding)
        return VK_IMAGE_LAYOUT_GENERAL;
    // Sampling comes before attachment use, so a render target that is also sampled rests in the
    // shader-read layout and has to be moved for rendering.
    if (usage & TextureUsage::TextureBinding)
        return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    if (usage & TextureUsage::RenderAttachment)
        return is_depth(format) ? VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    if (usage & TextureUsage::CopySrc)
        return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    return VK_IMAGE_LAYOUT_GENERAL;
}

// A count other than 2, 4 or 8 becomes one sample, without an error.
VkSampleCountFlagBits to_vk_samples(uint32_t count)
{
    switch (count) {
    case 2: return VK_SAMPLE_COUNT_2_BIT;
    case 4: return VK_SAMPLE_COUNT_4_BIT;
    case 8: return VK_SAMPLE_COUNT_8_BIT;
    default: return VK_SAMPLE_COUNT_1_BIT;
    }
}

// Both property sets go to find_memory_type, which also gets the type bits that the resource
// accepts. The caller owns the returned memory and has to bind and free it. The text in what opens
// either error message, so it should name the resource.
Result<VkDeviceMemory> allocate_memory(DeviceShared const& device, VkMemoryRequirements const& requirements,
    VkMemoryPropertyFlags wanted, VkMemoryPropertyFlags fallback, std::string_view what)
{
    VkMemoryAllocateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    info.allocationSize = requirements.size;
    info.memoryTypeIndex = find_memory_type(device.memory, requirements.memoryTypeBits, wanted, fallback);
    // UINT32_MAX is the search's answer for no match. It must not reach vkAllocateMemory, where it
    // would be an invalid index.
    if (info.memoryTypeIndex == UINT32_MAX)
        return make_error(std::string(what) + ": no suitable memory type");
    VkDeviceMemory memory = VK_NULL_HANDLE;
    if (auto result = vkAllocateMemory(device.device, &info, nullptr, &memory); result != VK_SUCCESS)
        return std::unexpected(vk_error(what, result));
    return memory;
}

} // namespace

// Used for transitions that cover the complete image, such as the first one in create_texture.
VkImageSubresourceRange whole_range(TextureState const& texture)
{
    VkImageSubresourceRange range {};
    range.aspectMask = aspect_of(texture.descriptor.format);
    range.baseMipLevel = 0;
    range.levelCount = texture.descriptor.mip_level_count;
    range.baseArrayLayer = 0;
    // A 3D image has a single array layer in Vulkan, and its depth is not counted in layers. A 3D
    // texture of depth 32 gives 1 here, while a 2D array of 32 layers gives 32.
    range.layerCount = texture.descriptor.dimension == TextureDimension::D3 ? 1 : texture.descriptor.size.depth_or_array_layers;
    return range;
}

// ---------------------------------------------------------------------------
// Buffers

BufferState::~BufferState()
{
    if (memory != VK_NULL_HANDLE && mapped)
        vkUnmapMemory(device->device, memory);
    vkDestroyBuffer(device->device, buffer, nullptr);
    vkFreeMemory(device->device, memory, nullptr);
}

// Every early return drops the shared state, whose destructor releases whatever was created up to
// then. That is why handles are stored in the state at once and not in locals.
Result<Buffer> Device::create_buffer(BufferDescriptor const& descriptor) const
{
    auto const& shared = m_state->shared;
    auto state = std::make_shared<BufferState>();
    state->device = shared;
    // The tracker is the device state that map_async later has to lock. It is separate from the
    // shared part, which is what the destructor uses.
    state->tracker = m_state;
    state->size = descriptor.size;
    state->usage = descriptor.usage;
    state->label = descriptor.label;

    VkBufferCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    // Vulkan rejects a buffer of size zero, so the real size is at least 4 bytes. The state keeps
    // the requested size, and bounds checks and mapped_range go by that: a request for 0 bytes
    // creates 4 but reports 0.
    info.size = std::max<uint64_t>(descriptor.size, 4);
    info.usage = to_vk_buffer_usage(descriptor.usage);
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (auto result = vkCreateBuffer(shared->device, &info, nullptr, &state->buffer); result != VK_SUCCESS)
        return std::unexpected(vk_error("creating buffer " + descriptor.label, result));

    VkMemoryRequirements requirements {};
    vkGetBufferMemoryRequirements(shared->device, state->buffer, &requirements);
    // mapped_at_creation needs CPU access even when neither map usage is set, for example for a
    // vertex buffer that is filled once.
    bool host_visible = (descriptor.usage & (BufferUsage::MapRead | BufferUsage::MapWrite)) || descriptor.mapped_at_creation;
    VkMemoryPropertyFlags wanted = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    VkMemoryPropertyFlags fallback = 0;
    // Coherent memory is asked for in both sets, because the code here does no flush or invalidate
    // around CPU access. Cached memory is added for MapRead since CPU reads from uncached memory
    // are slow, and the fallback gives up that part alone.
    if (host_visible) {
        wanted = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT
            | ((descriptor.usage & BufferUsage::MapRead) ? VK_MEMORY_PROPERTY_HOST_CACHED_BIT : 0);
        fallback = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    }
    state->memory = TRY(allocate_memory(*shared, requirements, wanted, fallback, "allocating buffer " + descriptor.label));
    vkBindBufferMemory(shared->device, state->buffer, state->memory, 0);
    // Host-visible memory is mapped once and stays mapped until the destructor. Mapping and
    // unmapping through Buffer afterwards just changes map_state and makes no Vulkan call.
    if (host_visible) {
        void* mapped = nullptr;
        if (auto result = vkMapMemory(shared->device, state->memory, 0, VK_WHOLE_SIZE, 0, &mapped); result != VK_SUCCESS)
            return std::unexpected(vk_error("mapping buffer " + descriptor.label, result));
        state->mapped = static_cast<std::byte*>(mapped);
        // Such a buffer starts out Mapped, so mapped_range works at once. It needs an unmap before
        // map_async will accept it.
        if (descriptor.mapped_at_creation)
            state->map_state = MapState::Mapped;
    }
    return Buffer(std::move(state));
}

uint64_t Buffer::size() const { return m_state->size; }
uint32_t Buffer::usage() const { return m_state->usage; }
MapState Buffer::map_state() const { return m_state->map_state; }

// Either refuses at once, calling the callback with false before returning, or queues the request
// and returns with the callback still to come. Callers must cope with both timings.
void Buffer::map_async(MapMode mode, MapCallback callback) const
{
    uint32_t needed = mode == MapMode::Read ? BufferUsage::MapRead : BufferUsage::MapWrite;
    // An expired tracker means the device state is gone, so there is no list left to queue the
    // request on.
    auto tracker = m_state->tracker.lock();
    // A second request while one is pending, or while the buffer is mapped, is refused too. The
    // pointer test catches buffers whose memory was never made host-visible.
    if (!tracker || !(m_state->usage & needed) || m_state->map_state != MapState::Unmapped || !m_state->mapped) {
        if (callback)
            callback(false);
        return;
    }
    // Pending makes mapped_range return an empty span, so the CPU can't reach the bytes before the
    // request completes. The queued entry holds the buffer state, so the buffer outlives its last
    // handle while the request waits.
    m_state->map_state = MapState::Pending;
    tracker->pending_maps.push_back(PendingMap { m_state, m_state->last_use_serial, std::move(callback) });
}

// The span is empty unless the buffer is Mapped, so callers should check its size before copying.
// It covers the requested size and not the 4-byte minimum of create_buffer.
std::span<std::byte> Buffer::mapped_range() const
{
    if (m_state->map_state != MapState::Mapped)
        return {};
    return { m_state->mapped, static_cast<size_t>(m_state->size) };
}

// The Vulkan mapping stays in place, so a span taken earlier still points at valid memory but must
// not be used any more. A Pending request is left as it is.
void Buffer::unmap() const
{
    if (m_state->map_state == MapState::Mapped)
        m_state->map_state = MapState::Unmapped;
}

// ---------------------------------------------------------------------------
// Textures and views

TextureState::~TextureState()
{
    if (swapchain)
        return; // the swapchain owns its images
    vkDestroyImage(device->device, image, nullptr);
    vkFreeMemory(device->device, memory, nullptr);
}

// The image is ready for use in its resting layout once the pending command buffer has run, so
// callers need no first transition of their own. Sizes and formats are checked before any Vulkan
// object exists.
Result<Texture> Device::create_texture(TextureDescriptor const& descriptor) const
{
    auto const& shared = m_state->shared;
    if (descriptor.size.width == 0 || descriptor.size.height == 0 || descriptor.size.depth_or_array_layers == 0
        || descriptor.mip_level_count == 0)
        return make_error("texture " + descriptor.label + " has a zero size");
    // Creating a BC image without the device feature is invalid in Vulkan, so the request ends
    // here with a readable error.
    if (is_block_compressed(descriptor.format) && !(shared->features & Features::TextureCompressionBc))
        return make_error("texture " + descriptor.label + " needs BC texture compression, which the device lacks");

    auto state = std::make_shared<TextureState>();
    state->device = shared;
    state->descriptor = descriptor;
    state->resting_layout = resting_layout_for(descriptor.usage, descriptor.format);

    bool is_3d = descriptor.dimension == TextureDimension::D3;
    VkImageCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = is_3d ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
    info.format = to_vk(descriptor.format);
    // depth_or_array_layers feeds either the depth or the layer count, and the other one is 1. A
    // value of 6 gives depth 6 and 1 layer for D3, otherwise depth 1 and 6 layers.
    info.extent = { descriptor.size.width, descriptor.size.height, is_3d ? descriptor.size.depth_or_array_layers : 1 };
    info.mipLevels = descriptor.mip_level_count;
    info.arrayLayers = is_3d ? 1 : descriptor.size.depth_or_array_layers;
    info.samples = to_vk_samples(descriptor.sample_count);
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = to_vk_image_usage(descriptor.usage, descriptor.format);
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // The descriptor has no cube request, so each image that could back a cube view gets the flag:
    // square, with six layers or more. Without it create_view could not make a Cube or CubeArray
    // view. A 256 by 256 texture with 6 layers qualifies, one with 5 does not.
    if (!is_3d && info.arrayLayers >= 6 && descriptor.size.width == descriptor.size.height)
        info.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    // Both locals are declared outside the branch because info.pNext and the list point into them
    // until vkCreateImage has run.
    std::vector<VkFormat> view_formats;
    VkImageFormatListCreateInfo format_list {};
    if (!descriptor.view_formats.empty()) {
        for (TextureFormat view_format : descriptor.view_formats) {
            // Formats may differ in sRGB encoding alone. Removing it from both sides makes a
            // format and its twin compare equal, and the texture's own format passes as well.
            if (without_srgb(view_format) != without_srgb(descriptor.format))
                return make_error("texture " + descriptor.label + " lists a view format that is not its sRGB twin");
            view_formats.push_back(to_vk(view_format));
        }
        // The image's own format has to be in the list too, or ordinary views in that format would
        // fall outside what was declared.
        view_formats.push_back(info.format);
        format_list.sType = VK_STRUCTURE_TYPE_IMAGE_FORMAT_LIST_CREATE_INFO;
        format_list.viewFormatCount = static_cast<uint32_t>(view_formats.size());
        format_list.pViewFormats = view_formats.data();
        info.pNext = &format_list;
        // Vulkan allows a view in a format other than the image's only when this flag is set. The
        // list narrows that to the named formats, so a driver need not prepare for arbitrary ones.
        info.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
    }
    if (auto result = vkCreateImage(shared->device, &info, nullptr, &state->image); result != VK_SUCCESS)
        return std::unexpected(vk_error("creating texture " + descriptor.label, result));

    VkMemoryRequirements requirements {};
    vkGetImageMemoryRequirements(shared->device, state->image, &requirements);
    state->memory = TRY(allocate_memory(*shared, requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0,
        "allocating texture " + descriptor.label));
    vkBindImageMemory(shared->device, state->image, state->memory, 0);

    // Bring the new image to its resting layout before anything uses it.
    auto command_buffer = m_state->pending_command_buffer();
    // UNDEFINED as the old layout lets the driver discard the contents, which is fine as nothing
    // has been written yet. The range covers all mips and layers, so the whole image starts in one
    // known layout.
    transition(command_buffer, state->image, whole_range(*state), VK_IMAGE_LAYOUT_UNDEFINED, state->resting_layout);
    // The recorded barrier refers to the image, so the pending work holds a reference even if the
    // caller drops the texture straight away. The push must come before the move below, which
    // empties state.
    m_state->pending_keep_alive.push_back(state);
    return Texture(std::move(state));
}

uint32_t Texture::width() const { return m_state->descriptor.size.width; }
uint32_t Texture::height() const { return m_state->descriptor.size.height; }
uint32_t Texture::depth_or_array_layers() const { return m_state->descriptor.size.depth_or_array_layers; }
uint32_t Texture::mip_level_count() const { return m_state->descriptor.mip_level_count; }
uint32_t Texture::sample_count() const { return m_state->descriptor.sample_count; }
TextureFormat Texture::format() const { return m_state->descriptor.format; }
uint32_t Texture::usage() const { return m_state->descriptor.usage; }

// The view holds a reference to its texture, so the image and the device are still alive here, and
// the view is destroyed before its image can be.
TextureViewState::~TextureViewState()
{
    vkDestroyImageView(texture->device->device, view, nullptr);
}

// Fields left out of the descriptor are filled in from the texture, so an empty descriptor yields
// a view of everything in it.
TextureView Texture::create_view(TextureViewDescriptor const& descriptor) const
{
    auto const& texture = *m_state;
    auto const& size = texture.descriptor.size;
    bool is_3d = texture.descriptor.dimension == TextureDimension::D3;
    uint32_t layers = is_3d ? 1 : size.depth_or_array_layers;

    auto dimension = descriptor.dimension;
    // The default goes by the layer count and never picks a cube. A texture with 6 layers becomes
    // a D2Array view unless the caller asks for Cube.
    if (dimension == TextureViewDimension::Undefined)
        dimension = is_3d ? TextureViewDimension::D3 : (layers > 1 ? TextureViewDimension::D2Array : TextureViewDimension::D2);

    auto state = std::make_shared<TextureViewState>();
    state->texture = m_state;
    state->format = descriptor.format == TextureFormat::Undefined ? texture.descriptor.format : descriptor.format;
    state->range.aspectMask = aspect_of(state->format);
    state->range.baseMipLevel = descriptor.base_mip_level;
    // A missing count means all that remains: with 8 mips and base 3, the view gets 5. The values
    // are unsigned, so the base must not exceed the texture's count. The layer count below follows
    // the same rule.
    state->range.levelCount = descriptor.mip_level_count.value_or(texture.descriptor.mip_level_count - descriptor.base_mip_level);
    state->range.baseArrayLayer = descriptor.base_array_layer;
    state->range.layerCount = descriptor.array_layer_count.value_or(layers - descriptor.base_array_layer);

    VkImageViewCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    info.image = texture.image;
    switch (dimension) {
    case TextureViewDimension::D2Array: info.viewType = VK_IMAGE_VIEW_TYPE_2D_ARRAY; break;
    case TextureViewDimension::Cube: info.viewType = VK_IMAGE_VIEW_TYPE_CUBE; break;
    case TextureViewDimension::CubeArray: info.viewType = VK_IMAGE_VIEW_TYPE_CUBE_ARRAY; break;
    case TextureViewDimension::D3: info.viewType = VK_IMAGE_VIEW_TYPE_3D; break;
    default: info.viewType = VK_IMAGE_VIEW_TYPE_2D; break;
    }
    info.format = to_vk(state->format);
    info.subresourceRange = state->range;
    // The return type has no place for an error, so a failure goes to fail_fast. The other
    // creation methods below that return a plain handle do the same.
    if (auto result = vkCreateImageView(texture.device->device, &info, nullptr, &state->view); result != VK_SUCCESS)
        fail_fast("creating a texture view", result);
    return TextureView(std::move(state));
}

Texture TextureView::texture() const { return Texture(m_state->texture); }
TextureFormat TextureView::format() const { return m_state->format; }

// ---------------------------------------------------------------------------
// Samplers

namespace {

// Modes not listed clamp to the edge.
VkSamplerAddressMode to_vk(AddressMode mode)
{
    switch (mode) {
    case AddressMode::Repeat: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case AddressMode::MirrorRepeat: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    default: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    }
}

} // namespace

// Sits outside the unnamed namespace, so other source files can link to it. A value without a case
// of its own becomes ALWAYS, which passes every comparison.
VkCompareOp to_vk_compare(CompareFunction function)
{
    switch (function) {
    case CompareFunction::Never: return VK_COMPARE_OP_NEVER;
    case CompareFunction::Less: return VK_COMPARE_OP_LESS;
    case CompareFunction::Equal: return VK_COMPARE_OP_EQUAL;
    case CompareFunction::LessEqual: return VK_COMPARE_OP_LESS_OR_EQUAL;
    case CompareFunction::Greater: return VK_COMPARE_OP_GREATER;
    case CompareFunction::NotEqual: return VK_COMPARE_OP_NOT_EQUAL;
    case CompareFunction::GreaterEqual: return VK_COMPARE_OP_GREATER_OR_EQUAL;
    default: return VK_COMPARE_OP_ALWAYS;
    }
}

SamplerState::~SamplerState() { vkDestroySampler(device->device, sampler, nullptr); }

// The sampler shares ownership of the device part alone and holds no reference to a texture.
Sampler Device::create_sampler(SamplerDescriptor const& descriptor) const
{
    auto const& shared = m_state->shared;
    auto state = std::make_shared<SamplerState>();
    state->device = shared;
    VkSamplerCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = descriptor.mag_filter == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.minFilter = descriptor.min_filter == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.mipmapMode = descriptor.mipmap_filter == FilterMode::Linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR
                                                                     : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = to_vk(descriptor.address_mode_u);
    info.addressModeV = to_vk(descriptor.address_mode_v);
    info.addressModeW = to_vk(descriptor.address_mode_w);
    info.minLod = descriptor.lod_min_clamp;
    info.maxLod = descriptor.lod_max_clamp;
    // A software rasteriser takes anisotropic samples in a loop whose length
    // follows the texture derivatives: on a pixel where they degenerate (a
    // stretched or edge-on triangle) one draw ran for minutes. There the
    // trilinear filter stands in.
    bool const software = shared->adapter->properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    // The device feature has to be present as well, since enabling anisotropy without it is
    // invalid. A request of 1 means no anisotropy and leaves it off.
    bool anisotropy = descriptor.max_anisotropy > 1 && shared->adapter->features.samplerAnisotropy && !software;
    info.anisotropyEnable = anisotropy ? VK_TRUE : VK_FALSE;
    // Requests above the device limit are lowered to it and not rejected: 16 on a device with a
    // limit of 8 gives 8.
    info.maxAnisotropy = anisotropy ? std::min<float>(descriptor.max_anisotropy, shared->adapter->properties.limits.maxSamplerAnisotropy) : 1.0f;
    // Setting compare turns this into a comparison sampler, for uses such as shadow maps. Without
    // it, compareEnable keeps its zero value and the sampler returns plain texels.
    if (descriptor.compare) {
        info.compareEnable = VK_TRUE;
        info.compareOp = to_vk_compare(*descriptor.compare);
    }
    // None of the address modes mapped above reads the border, so this colour does not show in any
    // result.
    info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    if (auto result = vkCreateSampler(shared->device, &info, nullptr, &state->sampler); result != VK_SUCCESS)
        fail_fast("creating a sampler", result);
    return Sampler(std::move(state));
}

// ---------------------------------------------------------------------------
// Bind group layouts, bind groups, pipeline layouts

namespace {

// A visibility of zero gives no stages, which makes the binding unreachable from shaders.
VkShaderStageFlags to_vk_stages(uint32_t visibility)
{
    VkShaderStageFlags flags = 0;
    if (visibility & ShaderStage::Vertex)
        flags |= VK_SHADER_STAGE_VERTEX_BIT;
    if (visibility & ShaderStage::Fragment)
        flags |= VK_SHADER_STAGE_FRAGMENT_BIT;
    return flags;
}

// The layout, the pool sizes and the descriptor writes all take their type from here, and Vulkan
// requires the three to agree. A new binding kind therefore has to be added in this one place. A
// buffer wins over a sampler, and an entry with neither is a sampled image.
VkDescriptorType descriptor_type(BindGroupLayoutEntry const& entry)
{
    if (entry.buffer) {
        bool uniform = entry.buffer->type == BufferBindingLayout::Type::Uniform;
        if (entry.buffer->has_dynamic_offset)
            return uniform ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC;
        return uniform ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    }
    if (entry.sampler)
        return VK_DESCRIPTOR_TYPE_SAMPLER;
    return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
}

} // namespace

BindGroupLayoutState::~BindGroupLayoutState() { vkDestroyDescriptorSetLayout(device->device, layout, nullptr); }

// Turns each entry into a binding with a single descriptor. Binding numbers come from the entries,
// so they may have gaps and need not be in order.
BindGroupLayout Device::create_bind_group_layout(BindGroupLayoutDescriptor const& descriptor) const
{
    auto const& shared = m_state->shared;
    auto state = std::make_shared<BindGroupLayoutState>();
    state->device = shared;
    // The entries are kept because create_bind_group reads them again to size its pool and to find
    // the type of each binding.
    state->entries = descriptor.entries;
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (auto const& entry : descriptor.entries) {
        VkDescriptorSetLayoutBinding binding {};
        binding.binding = entry.binding;
        binding.descriptorType = descriptor_type(entry);
        binding.descriptorCount = 1;
        binding.stageFlags = to_vk_stages(entry.visibility);
        bindings.push_back(binding);
    }
    VkDescriptorSetLayoutCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = static_cast<uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    if (auto result = vkCreateDescriptorSetLayout(shared->device, &info, nullptr, &state->layout); result != VK_SUCCESS)
        fail_fast("creating a bind group layout", result);
    return BindGroupLayout(std::move(state));
}

BindGroupState::~BindGroupState() { vkDestroyDescriptorPool(device->device, pool, nullptr); }

// The work runs in three steps: size a pool from the layout, allocate the set from it, then write
// the supplied resources into the set. The group also holds references to its layout and
// resources.
BindGroup Device::create_bind_group(BindGroupDescriptor const& descriptor) const
{
    auto const& shared = m_state->shared;
    auto const& layout = descriptor.layout->state();
    auto state = std::make_shared<BindGroupState>();
    state->device = shared;
    state->layout = layout;

    // One small pool per group: freeing the group frees its set.
    std::vector<VkDescriptorPoolSize> sizes;
    // Sizes come from the layout and not from the supplied entries, because the set is allocated
    // with every binding in the layout. Two uniform buffers, a sampler and three textures give
    // three sizes with counts 2, 1 and 3.
    for (auto const& entry : layout->entries) {
        auto type = descriptor_type(entry);
        auto found = std::find_if(sizes.begin(), sizes.end(), [&](auto const& size) { return size.type == type; });
        if (found == sizes.end())
            sizes.push_back({ type, 1 });
        else
            found->descriptorCount += 1;
    }
    VkDescriptorPoolCreateInfo pool {};
    pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pool.maxSets = 1;
    pool.poolSizeCount = static_cast<uint32_t>(sizes.size());
    pool.pPoolSizes = sizes.data();
    if (sizes.empty()) {
        // A pool needs at least one size even for an empty layout.
        static VkDescriptorPoolSize const placeholder { VK_DESCRIPTOR_TYPE_SAMPLER, 1 };
        // The placeholder is static so that the pointer stays valid after this block, when the
        // pool is created.
        pool.poolSizeCount = 1;
        pool.pPoolSizes = &placeholder;
    }
    if (auto result = vkCreateDescriptorPool(shared->device, &pool, nullptr, &state->pool); result != VK_SUCCESS)
        fail_fast("creating a descriptor pool", result);
    VkDescriptorSetAllocateInfo allocate {};
    allocate.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    allocate.descriptorPool = state->pool;
    allocate.descriptorSetCount = 1;
    allocate.pSetLayouts = &layout->layout;
    if (auto result = vkAllocateDescriptorSets(shared->device, &allocate, &state->set); result != VK_SUCCESS)
        fail_fast("allocating a bind group", result);

    // Both arrays get their full length up front because the writes store pointers to their
    // elements. Growing them inside the loop could move the elements and leave those pointers
    // dangling. Each entry uses at most one of its two slots.
    std::vector<VkDescriptorBufferInfo> buffer_infos(descriptor.entries.size());
    std::vector<VkDescriptorImageInfo> image_infos(descriptor.entries.size());
    std::vector<VkWriteDescriptorSet> writes;
    for (size_t i = 0; i < descriptor.entries.size(); ++i) {
        auto const& entry = descriptor.entries[i];
        auto layout_entry = std::find_if(layout->entries.begin(), layout->entries.end(),
            [&](BindGroupLayoutEntry const& e) { return e.binding == entry.binding; });
        // An entry whose binding is not in the layout is ignored, as Vulkan does not allow a write
        // to a binding that the set lacks.
        if (layout_entry == layout->entries.end())
            continue;
        VkWriteDescriptorSet write {};
        write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        write.dstSet = state->set;
        write.dstBinding = entry.binding;
        write.descriptorCount = 1;
        // The type comes from the layout entry, which knows details the resource does not, such as
        // uniform or storage and whether the offset is dynamic.
        write.descriptorType = descriptor_type(*layout_entry);
        if (entry.buffer && entry.buffer->buffer) {
            auto const& buffer = entry.buffer->buffer->state();
            buffer_infos[i].buffer = buffer->buffer;
            buffer_infos[i].offset = entry.buffer->offset;
            // Without a size, the range runs from the offset to the end of the Vulkan buffer.
            buffer_infos[i].range = entry.buffer->size.value_or(VK_WHOLE_SIZE);
            write.pBufferInfo = &buffer_infos[i];
            // The descriptor holds a raw handle that does not keep the buffer alive, so the group
            // keeps a reference to its state. Samplers and views are held the same way, and a view
            // holds its texture in turn.
            state->resources.push_back(buffer);
        } else if (entry.sampler) {
            image_infos[i].sampler = entry.sampler->state()->sampler;
            write.pImageInfo = &image_infos[i];
            state->resources.push_back(entry.sampler->state());
        } else if (entry.texture_view) {
            auto const& view = entry.texture_view->state();
            image_infos[i].imageView = view->view;
            // The set is written once, so the layout has to be known now. This works because
            // textures return to their resting layout between operations; an image still in
            // another layout at draw time would not match.
            image_infos[i].imageLayout = view->texture->resting_layout;
            write.pImageInfo = &image_infos[i];
            state->resources.push_back(view);
        } else {
            // An entry that names no resource leaves its binding unwritten, so a shader must not
            // use that binding.
            continue;
        }
        writes.push_back(write);
    }
    vkUpdateDescriptorSets(shared->device, static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);
    return BindGroup(std::move(state));
}

PipelineLayoutState::~PipelineLayoutState() { vkDestroyPipelineLayout(device->device, layout, nullptr); }

// A layout's position in the list becomes its set number in the shaders, so the order matters: the
// third one is set 2.
PipelineLayout Device::create_pipeline_layout(PipelineLayoutDescriptor const& descriptor) const
{
    auto const& shared = m_state->shared;
    auto state = std::make_shared<PipelineLayoutState>();
    state->device = shared;
    std::vector<VkDescriptorSetLayout> layouts;
    for (auto const* layout : descriptor.bind_group_layouts) {
        // References to the layout states are stored, so the set layouts live at least as long as
        // this pipeline layout.
        state->set_layouts.push_back(layout->state());
        layouts.push_back(layout->state()->layout);
    }
    VkPipelineLayoutCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = static_cast<uint32_t>(layouts.size());
    info.pSetLayouts = layouts.data();
    if (auto result = vkCreatePipelineLayout(shared->device, &info, nullptr, &state->layout); result != VK_SUCCESS)
        fail_fast("creating a pipeline layout", result);
    return PipelineLayout(std::move(state));
}

// ---------------------------------------------------------------------------
// Queue writes

void Queue::write_buffer(Buffer const& buffer, uint64_t offset, std::span<std::byte const> data) const
{
    if (data.empty())
        return;
    auto const& target = buffer.state();
    // The offset is tested first so that the unsigned subtraction can't wrap. With size 64 and
    // offset 60, 4 bytes are left, so 8 bytes of data fail. A sum of offset and length could
    // overflow and pass by mistake.
    if (offset > target->size || data.size() > target->size - offset)
        fail_fast("write_buffer past the end of buffer " + target->label);
    auto [chunk, staged_at] = m_state->stage(data.size(), 4);
    std::memcpy(chunk->mapped + staged_at, data.data(), data.size());
    auto command_buffer = m_state->pending_command_buffer();
    auto& written = m_state->pending_written_buffers;
    // Copies in one command buffer have no guaranteed order, so a second write to the same buffer
    // needs a barrier to land after the first. Tracking is by buffer and not by range, so separate
    // regions get the barrier too. The first write to a buffer adds it to the list and goes
    // without.
    if (std::find(written.begin(), written.end(), target.get()) != written.end())
        full_barrier(command_buffer);
    else
        written.push_back(target.get());
    VkBufferCopy region { staged_at, offset, data.size() };
    vkCmdCopyBuffer(command_buffer, chunk->buffer, target->buffer, 1, &region);
    // Holds the target until the pending work lets go of it, even if the caller drops its Buffer
    // right after the write.
    m_state->pending_keep_alive.push_back(target);
}

namespace {

// Row length and image height in texels, as Vulkan wants them for a copy.
std::pair<uint32_t, uint32_t> buffer_texel_extent(TextureFormat format, TexelCopyBufferLayout const& layout,
    Extent3d const& size)
{
    auto block = texel_block(format);
    // Dividing by the block size gives blocks per row, and the block width turns that into texels:
    // 256 bytes with 8-byte blocks 4 texels wide is 32 blocks, or 128 texels. The row bytes should
    // be a multiple of the block size, as the division drops a remainder. Zero tells Vulkan that
    // the rows are tightly packed.
    uint32_t row_length = layout.bytes_per_row == 0 ? 0 : layout.bytes_per_row / block.bytes * block.width;
    // rows_per_image counts rows of blocks, so 16 rows of blocks 4 texels high give 64. Zero makes
    // Vulkan take the height from the copy extent.
    uint32_t image_height = layout.rows_per_image ? *layout.rows_per_image * block.height : 0;
    (void)size;
    return { row_length, image_height };
}

} // namespace

// The z origin and the depth mean slices in a 3D texture and array layers otherwise. For z 2 and
// depth 3, a 3D texture gets offset 2, extent depth 3 and a single layer. A 2D array gets base
// layer 2 and layer count 3, with offset 0 and extent depth 1. Vulkan requires the unused pair to
// have these neutral values.
VkBufferImageCopy buffer_image_copy(TextureState const& texture, TexelCopyTextureInfo const& where,
    TexelCopyBufferLayout const& layout, Extent3d const& size)
{
    bool is_3d = texture.descriptor.dimension == TextureDimension::D3;
    auto [row_length, image_height] = buffer_texel_extent(texture.descriptor.format, layout, size);
    VkBufferImageCopy region {};
    region.bufferOffset = layout.offset;
    region.bufferRowLength = row_length;
    region.bufferImageHeight = image_height;
    region.imageSubresource.aspectMask = aspect_of(texture.descriptor.format);
    region.imageSubresource.mipLevel = where.mip_level;
    region.imageSubresource.baseArrayLayer = is_3d ? 0 : where.origin.z;
    region.imageSubresource.layerCount = is_3d ? 1 : size.depth_or_array_layers;
    region.imageOffset = { static_cast<int32_t>(where.origin.x), static_cast<int32_t>(where.origin.y),
        is_3d ? static_cast<int32_t>(where.origin.z) : 0 };
    region.imageExtent = { size.width, size.height, is_3d ? size.depth_or_array_layers : 1 };
    return region;
}

// Derives the range from the copy region itself, so the barriers cover exactly the mip and layers
// that the copy touches. Other mips and layers keep their layout. For a 3D texture this is the
// whole mip, as its slices can't be named separately here.
VkImageSubresourceRange copy_range(TextureState const& texture, VkBufferImageCopy const& region)
{
    VkImageSubresourceRange range {};
    range.aspectMask = region.imageSubresource.aspectMask;
    range.baseMipLevel = region.imageSubresource.mipLevel;
    range.levelCount = 1;
    range.baseArrayLayer = region.imageSubresource.baseArrayLayer;
    range.layerCount = region.imageSubresource.layerCount;
    (void)texture;
    return range;
}

// Like write_buffer, this copies the data into staging memory at once and records the transfer for
// later. Empty data or a zero extent records nothing.
void Queue::write_texture(TexelCopyTextureInfo const& destination, std::span<std::byte const> data,
    TexelCopyBufferLayout const& layout, Extent3d const& size) const
{
    if (data.empty() || size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0)
        return;
    auto const& texture = destination.texture->state();
    auto block = texel_block(texture->descriptor.format);
    // Must come before subspan, whose behaviour is undefined for an offset beyond the end.
    if (layout.offset > data.size())
        fail_fast("write_texture offset past the data");
    auto payload = data.subspan(static_cast<size_t>(layout.offset));
    // Vulkan wants the buffer offset of an image copy to be a multiple of the texel block size,
    // and of 4 for depth formats. A one-byte format is thus staged at a multiple of 4, and a
    // 16-byte block at a multiple of 16.
    auto [chunk, staged_at] = m_state->stage(payload.size(), std::max<uint32_t>(block.bytes, 4));
    std::memcpy(chunk->mapped + staged_at, payload.data(), payload.size());

    // The payload already starts past the caller's offset, so the offset is replaced by the
    // staging position and not added to it. Row and image strides stay as given because the bytes
    // were copied with their padding.
    TexelCopyBufferLayout staged = layout;
    staged.offset = staged_at;
    auto region = buffer_image_copy(*texture, destination, staged, size);
    auto range = copy_range(*texture, region);
    auto command_buffer = m_state->pending_command_buffer();
    // The image is assumed to be in its resting layout here and goes back to it after the copy.
    // Both barriers are needed: the copy requires the transfer layout, and existing bind groups
    // expect the resting one. The old contents are kept, so a write to part of a mip leaves the
    // rest intact.
    transition(command_buffer, texture->image, range, texture->resting_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    vkCmdCopyBufferToImage(command_buffer, chunk->buffer, texture->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    transition(command_buffer, texture->image, range, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, texture->resting_layout);
    m_state->pending_keep_alive.push_back(texture);
}

} // namespace tervanix::gpu
