// Presentation surface: capabilities, configuration, acquire and present.

#include "platform/gpu/vulkan_state.h"

#include <algorithm>

namespace tervanix::gpu {

namespace {

// How long an acquire may block before it reports a timeout.
constexpr uint64_t k_acquire_timeout_ns = 1'000'000'000;

} // namespace

// Never returns a null handle: a failed creation aborts through fail_fast, so callers store the
// result unchecked.
VkSemaphore make_binary_semaphore(VkDevice device)
{
    VkSemaphoreCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkSemaphore semaphore = VK_NULL_HANDLE;
    if (auto result = vkCreateSemaphore(device, &info, nullptr, &semaphore); result != VK_SUCCESS)
        fail_fast("creating a semaphore", result);
    return semaphore;
}

namespace {

// Modes without a counterpart give an empty result, which present_modes drops from its list.
std::optional<PresentMode> from_vk(VkPresentModeKHR mode)
{
    switch (mode) {
    case VK_PRESENT_MODE_FIFO_KHR: return PresentMode::Fifo;
    case VK_PRESENT_MODE_FIFO_RELAXED_KHR: return PresentMode::FifoRelaxed;
    case VK_PRESENT_MODE_IMMEDIATE_KHR: return PresentMode::Immediate;
    case VK_PRESENT_MODE_MAILBOX_KHR: return PresentMode::Mailbox;
    default: return std::nullopt;
    }
}

// The automatic modes would fall to the default and become FIFO, so configure resolves them before
// calling this.
VkPresentModeKHR to_vk(PresentMode mode)
{
    switch (mode) {
    case PresentMode::FifoRelaxed: return VK_PRESENT_MODE_FIFO_RELAXED_KHR;
    case PresentMode::Immediate: return VK_PRESENT_MODE_IMMEDIATE_KHR;
    case PresentMode::Mailbox: return VK_PRESENT_MODE_MAILBOX_KHR;
    default: return VK_PRESENT_MODE_FIFO_KHR;
    }
}

bool contains(std::vector<PresentMode> const& modes, PresentMode mode)
{
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

// The present mode that the automatic ones stand for on this surface.
PresentMode resolve_present_mode(PresentMode wanted, std::vector<PresentMode> const& offered)
{
    // FIFO is the fallback because Vulkan requires surfaces that can present to support it.
    if (wanted == PresentMode::AutoVsync)
        return contains(offered, PresentMode::FifoRelaxed) ? PresentMode::FifoRelaxed : PresentMode::Fifo;
    // Immediate is tried before Mailbox. A surface offering only FIFO and Mailbox gives Mailbox;
    // one offering only FIFO gives FIFO.
    if (wanted == PresentMode::AutoNoVsync) {
        for (auto mode : { PresentMode::Immediate, PresentMode::Mailbox })
            if (contains(offered, mode))
                return mode;
        return PresentMode::Fifo;
    }
    // An explicit mode comes back unchecked; configure then rejects it when the surface does not
    // offer it.
    return wanted;
}

// Picks one alpha bit that the surface supports. Auto and Opaque both ask for opaque; an
// unsupported wish is replaced by the first supported bit in the order of the list below, not
// reported as an error.
VkCompositeAlphaFlagBitsKHR resolve_alpha(CompositeAlphaMode mode, VkCompositeAlphaFlagsKHR supported)
{
    VkCompositeAlphaFlagBitsKHR wanted = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    switch (mode) {
    case CompositeAlphaMode::PreMultiplied: wanted = VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR; break;
    case CompositeAlphaMode::PostMultiplied: wanted = VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR; break;
    case CompositeAlphaMode::Inherit: wanted = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR; break;
    default: break;
    }
    if (supported & wanted)
        return wanted;
    for (auto bit : { VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
             VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR })
        if (supported & bit)
            return bit;
    return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
}

// Reverse of to_vk_surface_usage. Vulkan usage bits outside these five are dropped, so callers see
// only usages the layer can express.
uint32_t from_vk_image_usage(VkImageUsageFlags flags)
{
    uint32_t usage = 0;
    if (flags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT)
        usage |= TextureUsage::CopySrc;
    if (flags & VK_IMAGE_USAGE_TRANSFER_DST_BIT)
        usage |= TextureUsage::CopyDst;
    if (flags & VK_IMAGE_USAGE_SAMPLED_BIT)
        usage |= TextureUsage::TextureBinding;
    if (flags & VK_IMAGE_USAGE_STORAGE_BIT)
        usage |= TextureUsage::StorageBinding;
    if (flags & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT)
        usage |= TextureUsage::RenderAttachment;
    return usage;
}

VkImageUsageFlags to_vk_surface_usage(uint32_t usage)
{
    VkImageUsageFlags flags = 0;
    if (usage & TextureUsage::CopySrc)
        flags |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (usage & TextureUsage::CopyDst)
        flags |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (usage & TextureUsage::TextureBinding)
        flags |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if (usage & TextureUsage::StorageBinding)
        flags |= VK_IMAGE_USAGE_STORAGE_BIT;
    if (usage & TextureUsage::RenderAttachment)
        flags |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    return flags;
}

// Asks twice, first for the count and then for the values. The order the driver reports is kept,
// and an empty list means that no known mode is offered.
std::vector<PresentMode> present_modes(VkPhysicalDevice physical, VkSurfaceKHR surface)
{
    uint32_t count = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface, &count, nullptr);
    std::vector<VkPresentModeKHR> modes(count);
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface, &count, modes.data());
    std::vector<PresentMode> result;
    for (auto mode : modes)
        if (auto mapped = from_vk(mode))
            result.push_back(*mapped);
    return result;
}

} // namespace

SurfaceState::~SurfaceState()
{
    // Vulkan wants a surface's swapchains destroyed before the surface itself. In-flight
    // submissions can hold textures that in turn hold the swapchain, so waiting for them lets
    // those references go before this one is dropped.
    if (swapchain) {
        // Finish the work that still draws into the swapchain's images first.
        if (auto device = swapchain->device.lock())
            (void)device->refresh_completed(true);
        swapchain.reset();
    }
    if (surface != VK_NULL_HANDLE)
        vkDestroySurfaceKHR(instance->instance, surface, nullptr);
}

SwapchainState::~SwapchainState()
{
    VkDevice device = shared->device;
    // The semaphores and images may still be in use by queued work, so the device must be idle
    // first. The images have no destroy call of their own because they belong to the swapchain.
    vkDeviceWaitIdle(device);
    for (auto semaphore : present_semaphores)
        vkDestroySemaphore(device, semaphore, nullptr);
    if (swapchain != VK_NULL_HANDLE)
        vkDestroySwapchainKHR(device, swapchain, nullptr);
}

SurfaceCapabilities Surface::capabilities(Adapter const& adapter) const
{
    SurfaceCapabilities capabilities;
    auto physical = adapter.state()->physical;
    uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, m_state->surface, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, m_state->surface, &count, formats.data());
    for (auto const& format : formats) {
        // configure creates swapchains in this colour space only, so a format offered with another
        // one would not be usable.
        if (format.colorSpace != VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)
            continue;
        auto mapped = from_vk(format.format);
        // The same format must not be listed twice. Driver order is kept, and default_config takes
        // the first entry.
        if (mapped != TextureFormat::Undefined
            && std::find(capabilities.formats.begin(), capabilities.formats.end(), mapped) == capabilities.formats.end())
            capabilities.formats.push_back(mapped);
    }
    capabilities.present_modes = present_modes(physical, m_state->surface);
    if (!capabilities.present_modes.empty()) {
        // Both inserts go to the front, so the second ends up first: FIFO and Mailbox become
        // AutoVsync, AutoNoVsync, FIFO, Mailbox.
        capabilities.present_modes.insert(capabilities.present_modes.begin(), PresentMode::AutoNoVsync);
        capabilities.present_modes.insert(capabilities.present_modes.begin(), PresentMode::AutoVsync);
    }
    VkSurfaceCapabilitiesKHR surface {};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, m_state->surface, &surface);
    // Auto needs no support bit, since resolve_alpha falls back to whatever the surface has.
    capabilities.alpha_modes.push_back(CompositeAlphaMode::Auto);
    if (surface.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
        capabilities.alpha_modes.push_back(CompositeAlphaMode::Opaque);
    if (surface.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR)
        capabilities.alpha_modes.push_back(CompositeAlphaMode::PreMultiplied);
    if (surface.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR)
        capabilities.alpha_modes.push_back(CompositeAlphaMode::PostMultiplied);
    if (surface.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR)
        capabilities.alpha_modes.push_back(CompositeAlphaMode::Inherit);
    capabilities.usages = from_vk_image_usage(surface.supportedUsageFlags);
    return capabilities;
}

std::optional<SurfaceConfiguration> Surface::default_config(Adapter const& adapter, uint32_t width, uint32_t height) const
{
    auto capabilities = this->capabilities(adapter);
    // Having no usable format or present mode means this adapter cannot show anything on the
    // surface.
    if (capabilities.formats.empty() || capabilities.present_modes.empty())
        return std::nullopt;
    SurfaceConfiguration config;
    config.usage = TextureUsage::RenderAttachment;
    config.format = capabilities.formats.front();
    config.width = width;
    config.height = height;
    config.present_mode = PresentMode::Fifo;
    // A latency of 2 makes configure ask for at least 3 images and lets present keep up to 2
    // frames in flight. The size is passed on unchecked; configure refuses zero.
    config.desired_maximum_frame_latency = 2;
    config.alpha_mode = CompositeAlphaMode::Auto;
    return config;
}

// Checks the request against the surface, builds a new swapchain and installs it as the last step.
// An error before that leaves the current swapchain in m_state.
Result<void> Surface::configure(Device const& device, SurfaceConfiguration const& config) const
{
    auto const& device_state = device.state();
    auto const& shared = device_state->shared;
    if (!shared->has_swapchain)
        return make_error("the GPU device was made without presentation support");
    if (config.width == 0 || config.height == 0)
        return make_error("a surface cannot be configured with a zero size");

    auto physical = shared->adapter->physical;
    VkSurfaceCapabilitiesKHR capabilities {};
    if (auto result = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, m_state->surface, &capabilities); result != VK_SUCCESS)
        return std::unexpected(vk_error("reading the surface capabilities", result));
    auto offered_modes = present_modes(physical, m_state->surface);
    auto mode = resolve_present_mode(config.present_mode, offered_modes);
    // Catches explicit modes the surface lacks, and also the FIFO fallback when the mode query
    // returned nothing.
    if (!contains(offered_modes, mode))
        return make_error("the surface does not offer the present mode asked for");

    // Wait for the frames still in flight: their images belong to the old swapchain.
    TRY(device_state->refresh_completed(true));

    // One image more than the frames in flight, but not below the surface's minimum: latency 2
    // with a minimum of 2 gives max(2, 3) = 3. A maximum of 0 means no limit, so it must not be
    // used as a cap.
    uint32_t image_count = std::max(capabilities.minImageCount, config.desired_maximum_frame_latency + 1);
    if (capabilities.maxImageCount != 0)
        image_count = std::min(image_count, capabilities.maxImageCount);

    VkExtent2D extent { config.width, config.height };
    // A width of UINT32_MAX is Vulkan's sign that the swapchain decides the size; only then does
    // the configured size count.
    if (capabilities.currentExtent.width != UINT32_MAX) {
        // The window system fixes the size; it may lag behind the window.
        extent = capabilities.currentExtent;
    }
    // Creation fails for a size outside the surface's limits. A configured width of 5000 with a
    // maximum of 4096 becomes 4096, so the swapchain can differ in size from the configuration.
    extent.width = std::clamp(extent.width, capabilities.minImageExtent.width, capabilities.maxImageExtent.width);
    extent.height = std::clamp(extent.height, capabilities.minImageExtent.height, capabilities.maxImageExtent.height);
    // The configured size was checked above, but the surface's own extent or limits can still
    // bring it to zero, as with a minimised window.
    if (extent.width == 0 || extent.height == 0)
        return make_error("the surface has a zero size");

    // Both locals are declared at function level because the create info points into them until
    // vkCreateSwapchainKHR has run.
    std::vector<VkFormat> view_formats;
    VkImageFormatListCreateInfo format_list {};
    if (!config.view_formats.empty()) {
        if (!shared->has_swapchain_mutable_format)
            return make_error("the GPU device cannot view surface textures in other formats");
        for (TextureFormat view_format : config.view_formats) {
            if (without_srgb(view_format) != without_srgb(config.format))
                return make_error("a surface view format must be the surface format's sRGB twin");
            view_formats.push_back(to_vk(view_format));
        }
        // Vulkan requires the swapchain's own format to be in the list too. The list's pointer is
        // taken only after this last push, as growing the vector may move its data.
        view_formats.push_back(to_vk(config.format));
        format_list.sType = VK_STRUCTURE_TYPE_IMAGE_FORMAT_LIST_CREATE_INFO;
        format_list.viewFormatCount = static_cast<uint32_t>(view_formats.size());
        format_list.pViewFormats = view_formats.data();
    }

    // This copy keeps the old swapchain alive through the creation call that names it. It is
    // released on return, after the new one has been installed.
    auto previous = m_state->swapchain;
    VkSwapchainCreateInfoKHR info {};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = m_state->surface;
    info.minImageCount = image_count;
    info.imageFormat = to_vk(config.format);
    info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    info.imageUsage = to_vk_surface_usage(config.usage);
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = capabilities.currentTransform;
    info.compositeAlpha = resolve_alpha(config.alpha_mode, capabilities.supportedCompositeAlpha);
    info.presentMode = to_vk(mode);
    info.clipped = VK_TRUE;
    info.oldSwapchain = previous ? previous->swapchain : VK_NULL_HANDLE;
    if (!view_formats.empty()) {
        // The flag and the format list go together: Vulkan requires the list whenever the
        // swapchain is made with mutable formats.
        info.flags |= VK_SWAPCHAIN_CREATE_MUTABLE_FORMAT_BIT_KHR;
        info.pNext = &format_list;
    }

    auto swapchain = std::make_shared<SwapchainState>();
    // Set before creation because the destructor reads shared even when vkCreateSwapchainKHR fails
    // and the half-built object is dropped.
    swapchain->shared = shared;
    swapchain->device = device_state;
    swapchain->config = config;
    swapchain->extent = extent;
    if (auto result = vkCreateSwapchainKHR(shared->device, &info, nullptr, &swapchain->swapchain); result != VK_SUCCESS)
        return std::unexpected(vk_error("creating the swapchain", result));
    // The driver may make more images than the minimum asked for, so the real count sizes both the
    // image list and the semaphores.
    uint32_t count = 0;
    vkGetSwapchainImagesKHR(shared->device, swapchain->swapchain, &count, nullptr);
    swapchain->images.resize(count);
    vkGetSwapchainImagesKHR(shared->device, swapchain->swapchain, &count, swapchain->images.data());
    // Indexed by image, not by frame: once an image is acquired again, its earlier present is done
    // with the semaphore, so that semaphore can be signalled anew.
    for (uint32_t i = 0; i < count; ++i)
        swapchain->present_semaphores.push_back(make_binary_semaphore(shared->device));

    m_state->swapchain = std::move(swapchain);
    return {};
}

// Acquires the next image and wraps it in a texture. The texture is set only for Success and
// Suboptimal; with other statuses the caller gets no image and nothing to present.
SurfaceAcquire Surface::get_current_texture() const
{
    SurfaceAcquire acquire;
    auto swapchain = m_state->swapchain;
    if (!swapchain)
        return acquire; // not configured: a validation failure
    auto device = swapchain->device.lock();
    if (!device)
        return acquire;
    auto const& shared = swapchain->shared;

    // A minimised window has a zero-sized surface and nothing to show.
    VkSurfaceCapabilitiesKHR capabilities {};
    // A failed query is not handled here; control goes on to the acquire, whose result sets the
    // status.
    if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(shared->adapter->physical, m_state->surface, &capabilities) == VK_SUCCESS
        && capabilities.currentExtent.width == 0) {
        acquire.status = SurfaceStatus::Occluded;
        return acquire;
    }

    VkSemaphore semaphore = device->take_binary_semaphore();
    uint32_t index = 0;
    // The call can return before the image is free, and the semaphore is signalled when it is.
    // Waiting for an image is limited to one second.
    auto result = vkAcquireNextImageKHR(shared->device, swapchain->swapchain, k_acquire_timeout_ns, semaphore, VK_NULL_HANDLE, &index);
    switch (result) {
    case VK_SUCCESS: acquire.status = SurfaceStatus::Success; break;
    // Suboptimal still delivers an image, so it counts as success below, while an outdated
    // swapchain delivers none and needs a new configure.
    case VK_SUBOPTIMAL_KHR: acquire.status = SurfaceStatus::Suboptimal; break;
    case VK_TIMEOUT:
    case VK_NOT_READY: acquire.status = SurfaceStatus::Timeout; break;
    case VK_ERROR_OUT_OF_DATE_KHR: acquire.status = SurfaceStatus::Outdated; break;
    case VK_ERROR_SURFACE_LOST_KHR: acquire.status = SurfaceStatus::Lost; break;
    default: acquire.status = SurfaceStatus::Validation; break;
    }
    if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR) {
        // The semaphore was not signalled and can be reused at once.
        device->free_binary_semaphores.push_back(semaphore);
        return acquire;
    }
    // The next submission waits on this, which keeps drawing from starting while the presentation
    // engine still reads the image.
    device->pending_acquire_waits.push_back(semaphore);

    auto texture = std::make_shared<TextureState>();
    texture->device = shared;
    // Keeps the swapchain, and so the image, alive for as long as the texture is held, even after
    // a later configure has replaced it.
    texture->swapchain = swapchain;
    texture->image = swapchain->images[index];
    texture->descriptor.label = "surface texture";
    // Uses the swapchain's extent, not the configured size, because configure may have clamped or
    // replaced that.
    texture->descriptor.size = { swapchain->extent.width, swapchain->extent.height, 1 };
    texture->descriptor.format = swapchain->config.format;
    texture->descriptor.usage = swapchain->config.usage;
    // Commands put a texture back into its resting layout, so the image is ready to present after
    // each use.
    texture->resting_layout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    texture->contents_undefined = true;
    acquire.texture = SurfaceTexture { Texture(std::move(texture)), index };
    return acquire;
}

// Ends a frame begun by get_current_texture: submits the remaining work, queues the present behind
// it and limits how far the CPU runs ahead. A texture without a swapchain, or whose device is
// gone, is ignored.
void Surface::present(SurfaceTexture const& surface_texture) const
{
    auto const& texture = surface_texture.texture.state();
    auto swapchain = texture->swapchain;
    auto device = swapchain ? swapchain->device.lock() : nullptr;
    if (!device)
        return;

    // An image that nothing drew into still has to reach the present layout.
    if (texture->contents_undefined) {
        // Goes into the pending command buffer, so the submission below carries it and the present
        // waits for it. Starting from the undefined layout discards whatever the image held.
        transition(device->pending_command_buffer(), texture->image, whole_range(*texture), VK_IMAGE_LAYOUT_UNDEFINED,
            VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
        texture->contents_undefined = false;
    }

    // An empty submission orders the present after everything submitted so
    // far and returns the acquire semaphores once it has run.
    auto present_semaphore = swapchain->present_semaphores[surface_texture.image_index];
    // The texture is passed along so that it, and through it the swapchain, lives until this
    // submission has finished.
    device->submit({}, { texture }, present_semaphore);
    // Must be read after the submit, so that it names the submission this present waits on.
    uint64_t serial = device->last_submitted_serial;

    VkPresentInfoKHR info {};
    info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &present_semaphore;
    info.swapchainCount = 1;
    info.pSwapchains = &swapchain->swapchain;
    info.pImageIndices = &surface_texture.image_index;
    (void)vkQueuePresentKHR(swapchain->shared->queue, &info); // outdated or lost shows at the next acquire

    // Keep at most the configured number of frames in flight.
    swapchain->present_serials.push_back(serial);
    // With a latency of 2 and serials 7, 8 and 9 queued, this waits for 7 and leaves 8 and 9. A
    // latency of 0 waits for the frame just submitted.
    while (swapchain->present_serials.size() > swapchain->config.desired_maximum_frame_latency) {
        (void)device->wait_for_serial(swapchain->present_serials.front());
        // Removed even when the wait failed, so the loop ends on a lost device too.
        swapchain->present_serials.pop_front();
    }
    (void)device->refresh_completed(false);
}

} // namespace tervanix::gpu
