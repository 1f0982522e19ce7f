#pragma once
// Internal state of the GPU layer's objects. Only platform/gpu includes this.
//
// Lifetimes: every object holds the device state it was made from, so the
// VkDevice outlives all of them; a command buffer holds every object it uses
// until the submission that ran it has finished (the in-flight list below).
//
// Synchronisation is deliberately simple: each command buffer starts with a
// full memory barrier and every copy and render pass ends with one, so work
// runs in submission order as WebGPU promises. Each texture has a resting
// layout that follows from its usage; a command that needs another layout
// moves the touched subresources there and back, so no command depends on
// what ran before it.

#include "platform/gpu/gpu.h"

#include <vulkan/vulkan.h>

#include <deque>
#include <mutex>

namespace tervanix::gpu {

// Misuse or exhaustion that the layer cannot report through a result: prints
// the reason and aborts.
[[noreturn]] void fail_fast(std::string_view what);
[[noreturn]] void fail_fast(std::string_view what, VkResult result);
std::string vk_result_text(VkResult result);
Error vk_error(std::string_view what, VkResult result);

VkFormat to_vk(TextureFormat format);
TextureFormat from_vk(VkFormat format);
VkImageAspectFlags aspect_of(TextureFormat format);

struct InstanceState {
    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    bool has_debug_utils = false;
    bool has_surface = false;
    ~InstanceState();
};

struct SurfaceState {
    std::shared_ptr<InstanceState> instance;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    std::shared_ptr<struct SwapchainState> swapchain; // the current one, once configured
    ~SurfaceState();
};

struct AdapterState {
    std::shared_ptr<InstanceState> instance;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    uint32_t queue_family = 0;
    VkPhysicalDeviceProperties properties {};
    VkPhysicalDeviceFeatures features {};
    std::string driver_name;
    std::string driver_info;
};

// Anything a command buffer can keep alive until its submission is done.
struct TrackedObject {
    uint64_t last_use_serial = 0;
    virtual ~TrackedObject() = default;
};

// Host-visible memory for queue writes, handed out linearly and recycled once
// the submission that copied from it has finished.
struct StagingChunk {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    std::byte* mapped = nullptr;
    uint64_t size = 0;
    uint64_t used = 0;
};

struct InFlightSubmission {
    uint64_t serial = 0;
    std::vector<VkCommandBuffer> command_buffers;
    std::vector<std::shared_ptr<TrackedObject>> keep_alive;
    std::vector<StagingChunk> staging;
    std::vector<VkSemaphore> waited_acquire_semaphores;
};

struct PendingMap {
    std::shared_ptr<BufferState> buffer;
    uint64_t ready_serial = 0;
    MapCallback callback;
};

struct DeviceShared {
    std::shared_ptr<InstanceState> instance;
    std::shared_ptr<AdapterState> adapter;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties memory {};
    uint32_t features = 0;
    Limits limits {};
    bool has_swapchain = false;
    bool has_swapchain_mutable_format = false;
    ~DeviceShared();
};

struct DeviceState {
    std::shared_ptr<DeviceShared> shared;

    VkCommandPool command_pool = VK_NULL_HANDLE;
    std::vector<VkCommandBuffer> free_command_buffers;
    VkSemaphore timeline = VK_NULL_HANDLE;
    uint64_t last_submitted_serial = 0;
    uint64_t completed_serial = 0;
    bool lost = false;

    std::deque<InFlightSubmission> in_flight;

    // Queue writes and first-use layout changes since the last submission.
    VkCommandBuffer pending_commands = VK_NULL_HANDLE;
    std::vector<std::shared_ptr<TrackedObject>> pending_keep_alive;
    // Buffers written since the last submission: a second write to one waits
    // for the first, so the later write wins.
    std::vector<BufferState const*> pending_written_buffers;
    std::vector<StagingChunk> pending_staging;
    std::vector<StagingChunk> free_staging;

    // Acquired surface images whose acquire semaphore the next submission waits on.
    std::vector<VkSemaphore> pending_acquire_waits;
    std::vector<VkSemaphore> free_binary_semaphores;

    std::vector<PendingMap> pending_maps;

    ~DeviceState();

    VkDevice vk() const { return shared->device; }
    VkCommandBuffer take_command_buffer();
    VkCommandBuffer pending_command_buffer();
    VkSemaphore take_binary_semaphore();
    // Space for `size` bytes of upload data, aligned to `alignment`.
    std::pair<StagingChunk*, uint64_t> stage(uint64_t size, uint64_t alignment);
    // Submits the pending commands and the given ones; signals `signal` when given.
    void submit(std::vector<VkCommandBuffer> command_buffers, std::vector<std::shared_ptr<TrackedObject>> keep_alive,
        VkSemaphore signal = VK_NULL_HANDLE);
    void retire(uint64_t up_to_serial);
    Result<void> refresh_completed(bool wait);
    void run_due_maps();
    Result<void> wait_for_serial(uint64_t serial);
};

uint32_t find_memory_type(VkPhysicalDeviceMemoryProperties const& memory, uint32_t type_bits,
    VkMemoryPropertyFlags wanted, VkMemoryPropertyFlags fallback);

struct BufferState : TrackedObject {
    std::shared_ptr<DeviceShared> device;
    std::weak_ptr<DeviceState> tracker; // for map requests
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    std::byte* mapped = nullptr; // host-visible buffers stay mapped
    uint64_t size = 0;
    uint32_t usage = 0;
    MapState map_state = MapState::Unmapped;
    std::string label;
    ~BufferState() override;
};

struct SwapchainState;

struct TextureState : TrackedObject {
    std::shared_ptr<DeviceShared> device;
    std::shared_ptr<SwapchainState> swapchain; // set for surface images, which the swapchain owns
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    TextureDescriptor descriptor {};
    VkImageLayout resting_layout = VK_IMAGE_LAYOUT_GENERAL;
    bool contents_undefined = false; // surface image just acquired: first use may discard
    ~TextureState() override;
};

struct TextureViewState : TrackedObject {
    std::shared_ptr<TextureState> texture;
    VkImageView view = VK_NULL_HANDLE;
    TextureFormat format = TextureFormat::Undefined;
    VkImageSubresourceRange range {};
    ~TextureViewState() override;
};

struct SamplerState : TrackedObject {
    std::shared_ptr<DeviceShared> device;
    VkSampler sampler = VK_NULL_HANDLE;
    ~SamplerState() override;
};

struct BindGroupLayoutState : TrackedObject {
    std::shared_ptr<DeviceShared> device;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    std::vector<BindGroupLayoutEntry> entries;
    ~BindGroupLayoutState() override;
};

struct BindGroupState : TrackedObject {
    std::shared_ptr<DeviceShared> device;
    std::shared_ptr<BindGroupLayoutState> layout;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    std::vector<std::shared_ptr<TrackedObject>> resources;
    ~BindGroupState() override;
};

struct PipelineLayoutState : TrackedObject {
    std::shared_ptr<DeviceShared> device;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    std::vector<std::shared_ptr<BindGroupLayoutState>> set_layouts;
    ~PipelineLayoutState() override;
};

struct CompiledEntryPoint {
    ShaderEntryPoint entry;
    VkShaderModule module = VK_NULL_HANDLE;
};

struct ShaderModuleState : TrackedObject {
    std::shared_ptr<DeviceShared> device;
    std::string label;
    std::vector<CompiledEntryPoint> entry_points;
    ~ShaderModuleState() override;
};

struct RenderPipelineState : TrackedObject {
    std::shared_ptr<DeviceShared> device;
    std::shared_ptr<PipelineLayoutState> layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    ~RenderPipelineState() override;
};

struct CommandEncoderState {
    std::shared_ptr<DeviceState> device;
    VkCommandBuffer command_buffer = VK_NULL_HANDLE;
    std::vector<std::shared_ptr<TrackedObject>> keep_alive;
    std::string label;
    bool finished = false;

    // The open render pass, if any.
    bool in_pass = false;
    struct Transition {
        std::shared_ptr<TextureViewState> view;
        VkImageLayout layout;
    };
    std::vector<Transition> pass_transitions;
    std::shared_ptr<PipelineLayoutState> pass_pipeline_layout;
    uint32_t pass_height = 0;

    ~CommandEncoderState();
};

struct CommandBufferState {
    std::shared_ptr<DeviceState> device;
    VkCommandBuffer command_buffer = VK_NULL_HANDLE;
    std::vector<std::shared_ptr<TrackedObject>> keep_alive;
    bool submitted = false;
    ~CommandBufferState();
};

struct SwapchainState {
    std::shared_ptr<DeviceShared> shared;
    // Weak: surface images in flight hold the swapchain, and the device's
    // in-flight list holds them.
    std::weak_ptr<DeviceState> device;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    std::vector<VkImage> images;
    std::vector<VkSemaphore> present_semaphores; // one per image
    std::deque<uint64_t> present_serials;
    SurfaceConfiguration config {};
    VkExtent2D extent {};
    ~SwapchainState();
};

// Barriers shared by the recording code.
VkSemaphore make_binary_semaphore(VkDevice device);
void full_barrier(VkCommandBuffer command_buffer);
void transition(VkCommandBuffer command_buffer, VkImage image, VkImageSubresourceRange const& range,
    VkImageLayout from, VkImageLayout to);
VkImageSubresourceRange whole_range(TextureState const& texture);
VkBufferImageCopy buffer_image_copy(TextureState const& texture, TexelCopyTextureInfo const& where,
    TexelCopyBufferLayout const& layout, Extent3d const& size);
VkImageSubresourceRange copy_range(TextureState const& texture, VkBufferImageCopy const& region);
VkCompareOp to_vk_compare(CompareFunction function);

} // namespace tervanix::gpu
