// Instance, adapter choice, device, queue submission and polling.

#include "platform/gpu/vulkan_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tervanix::gpu {

// ---------------------------------------------------------------------------
// Errors

std::string vk_result_text(VkResult result)
{
    // A code without a case here still shows its number, so that it can be looked up.
    switch (result) {
    case VK_SUCCESS: return "success";
    case VK_NOT_READY: return "not ready";
    case VK_TIMEOUT: return "timeout";
    case VK_INCOMPLETE: return "incomplete";
    case VK_SUBOPTIMAL_KHR: return "suboptimal";
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "out of host memory";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "out of device memory";
    case VK_ERROR_INITIALIZATION_FAILED: return "initialization failed";
    case VK_ERROR_DEVICE_LOST: return "device lost";
    case VK_ERROR_MEMORY_MAP_FAILED: return "memory map failed";
    case VK_ERROR_LAYER_NOT_PRESENT: return "layer not present";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "extension not present";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "feature not present";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "incompatible driver";
    case VK_ERROR_TOO_MANY_OBJECTS: return "too many objects";
    case VK_ERROR_FORMAT_NOT_SUPPORTED: return "format not supported";
    case VK_ERROR_SURFACE_LOST_KHR: return "surface lost";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR: return "native window in use";
    case VK_ERROR_OUT_OF_DATE_KHR: return "surface out of date";
    default: return "Vulkan error " + std::to_string(static_cast<int>(result));
    }
}

Error vk_error(std::string_view what, VkResult result)
{
    return Error::msg(std::string(what) + ": " + vk_result_text(result));
}

// Ends the process, for misuse and for failures that callers have no way to receive. A string_view
// need not end in a null, so its length is passed as the print precision.
void fail_fast(std::string_view what)
{
    std::fprintf(stderr, "gpu: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

void fail_fast(std::string_view what, VkResult result)
{
    fail_fast(std::string(what) + ": " + vk_result_text(result));
}

// ---------------------------------------------------------------------------
// Instance

namespace {

VKAPI_ATTR VkBool32 VKAPI_CALL report_validation(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
    VkDebugUtilsMessageTypeFlagsEXT, VkDebugUtilsMessengerCallbackDataEXT const* data, void*)
{
    // Severity bits grow with importance (info 0x10, warning 0x100, error 0x1000), so one
    // comparison lets warnings and errors through.
    if (severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT)
        std::fprintf(stderr, "gpu validation: %s\n", data->pMessage);
    // VK_FALSE lets the Vulkan call that raised the message carry on.
    return VK_FALSE;
}

bool has_instance_extension(std::vector<VkExtensionProperties> const& available, char const* name)
{
    return std::any_of(available.begin(), available.end(),
        [&](VkExtensionProperties const& p) { return std::strcmp(p.extensionName, name) == 0; });
}

// Uses Vulkan's two-call pattern: with a null array the first call gives the count, and the second
// fills an array of that size. The other listings here work the same way.
bool has_layer(char const* name)
{
    uint32_t count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vkEnumerateInstanceLayerProperties(&count, layers.data());
    return std::any_of(layers.begin(), layers.end(),
        [&](VkLayerProperties const& p) { return std::strcmp(p.layerName, name) == 0; });
}

// The environment variable can turn validation on but not off: the descriptor's flag wins when
// set, and otherwise just the exact value 1 counts, not true or yes.
bool validation_wanted(InstanceDescriptor const& descriptor)
{
    if (descriptor.validation)
        return true;
    char const* env = std::getenv("TERVANIX_GPU_VALIDATION");
    return env && std::strcmp(env, "1") == 0;
}

} // namespace

// The messenger belongs to the instance and so has to go first. Its destroy function comes from an
// extension and is looked up at run time. Both handles are tested because create_instance() can
// fail before they are made.
InstanceState::~InstanceState()
{
    if (messenger != VK_NULL_HANDLE) {
        auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroy)
            destroy(instance, messenger, nullptr);
    }
    if (instance != VK_NULL_HANDLE)
        vkDestroyInstance(instance, nullptr);
}

// A requested extension that is missing fails the call. Validation is optional: without the layer
// or the debug extension the instance is made without it and no error is given. An early return
// drops state, whose destructor clears up what exists.
Result<Instance> create_instance(InstanceDescriptor const& descriptor)
{
    uint32_t api_version = 0;
    // This is the loader's version; a device may support less, so unsuitability() tests each
    // device again.
    if (vkEnumerateInstanceVersion(&api_version) != VK_SUCCESS || api_version < VK_API_VERSION_1_3)
        return make_error("the Vulkan loader does not offer Vulkan 1.3");

    uint32_t count = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> available(count);
    vkEnumerateInstanceExtensionProperties(nullptr, &count, available.data());

    auto state = std::make_shared<InstanceState>();
    std::vector<char const*> extensions;
    // Taking the names by reference keeps the c_str() pointers valid until vkCreateInstance(). A
    // copy per round would leave them dangling.
    for (auto const& name : descriptor.extensions) {
        if (!has_instance_extension(available, name.c_str()))
            return make_error("the Vulkan instance lacks the extension " + name);
        extensions.push_back(name.c_str());
        // create_surface() and the swapchain choice in request_device() depend on this flag.
        if (name == VK_KHR_SURFACE_EXTENSION_NAME)
            state->has_surface = true;
    }
    std::vector<char const*> layers;
    if (validation_wanted(descriptor) && has_layer("VK_LAYER_KHRONOS_validation")
        && has_instance_extension(available, VK_EXT_DEBUG_UTILS_EXTENSION_NAME)) {
        layers.push_back("VK_LAYER_KHRONOS_validation");
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
        state->has_debug_utils = true;
    }

    VkApplicationInfo app {};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "tervanix";
    app.pEngineName = "tervanix";
    app.apiVersion = VK_API_VERSION_1_3;

    VkInstanceCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    info.enabledLayerCount = static_cast<uint32_t>(layers.size());
    info.ppEnabledLayerNames = layers.data();
    if (auto result = vkCreateInstance(&info, nullptr, &state->instance); result != VK_SUCCESS)
        return std::unexpected(vk_error("creating the Vulkan instance", result));

    if (state->has_debug_utils) {
        VkDebugUtilsMessengerCreateInfoEXT messenger {};
        messenger.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
        messenger.messageSeverity
            = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
        messenger.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT
            | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
        messenger.pfnUserCallback = report_validation;
        auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(state->instance, "vkCreateDebugUtilsMessengerEXT"));
        // Without the create function the messenger is not made, and the instance works on without
        // reports.
        if (create)
            create(state->instance, &messenger, nullptr, &state->messenger);
    }
    return Instance(std::move(state));
}

uintptr_t Instance::raw_handle() const { return reinterpret_cast<uintptr_t>(m_state->instance); }

// The factory gets the raw VkInstance and returns a surface handle as an integer; its error is
// passed on by TRY. The new state holds a reference to the instance, because Vulkan requires a
// surface to be destroyed before its instance.
Result<Surface> Instance::create_surface(RawSurfaceFactory const& factory) const
{
    if (!m_state->has_surface)
        return make_error("the GPU instance was made without surface support");
    auto raw = TRY(factory(raw_handle()));
    auto state = std::make_shared<SurfaceState>();
    state->instance = m_state;
    state->surface = reinterpret_cast<VkSurfaceKHR>(static_cast<uintptr_t>(raw));
    return Surface(std::move(state));
}

// ---------------------------------------------------------------------------
// Adapter

namespace {

// The best device found so far, with the rank that a later one has to beat.
struct Candidate {
    std::shared_ptr<AdapterState> adapter;
    int rank = 0;
};

// The higher rank wins. The preference swaps the top two places: a discrete GPU gets 5 and an
// integrated one 4 for high performance, and the reverse otherwise. Virtual, other and software
// devices keep their order below them.
int type_rank(VkPhysicalDeviceType type, PowerPreference preference)
{
    bool high = preference == PowerPreference::HighPerformance;
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return high ? 5 : 4;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return high ? 4 : 5;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 3;
    case VK_PHYSICAL_DEVICE_TYPE_OTHER: return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return 1;
    default: return 0;
    }
}

// Why a physical device cannot serve, or empty when it can.
std::string unsuitability(VkPhysicalDevice physical, VkSurfaceKHR surface, uint32_t& queue_family)
{
    VkPhysicalDeviceProperties properties {};
    vkGetPhysicalDeviceProperties(physical, &properties);
    if (properties.apiVersion < VK_API_VERSION_1_3)
        return "offers no Vulkan 1.3";

    VkPhysicalDeviceVulkan12Features features12 {};
    features12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
    VkPhysicalDeviceVulkan13Features features13 {};
    features13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
    // Chaining the structs through pNext lets one query fill the core, 1.2 and 1.3 features
    // together.
    features12.pNext = &features13;
    VkPhysicalDeviceFeatures2 features {};
    features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    features.pNext = &features12;
    vkGetPhysicalDeviceFeatures2(physical, &features);
    // Timeline semaphores count submissions, dynamic rendering carries the render passes, and
    // synchronization2 brings the barrier and submit calls used here. There is no second path for
    // a device that lacks one of them.
    if (!features12.timelineSemaphore || !features13.dynamicRendering || !features13.synchronization2)
        return "lacks timeline semaphores, dynamic rendering or synchronization2";

    uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, families.data());
    // Takes the first graphics family that fits. With a surface, the same family must also
    // present, so a device that draws and presents on separate families is turned down.
    // queue_family is written on success alone.
    for (uint32_t i = 0; i < count; ++i) {
        if (!(families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT))
            continue;
        if (surface != VK_NULL_HANDLE) {
            VkBool32 supported = VK_FALSE;
            vkGetPhysicalDeviceSurfaceSupportKHR(physical, i, surface, &supported);
            if (!supported)
                continue;
        }
        queue_family = i;
        return {};
    }
    return surface != VK_NULL_HANDLE ? "has no graphics queue that can present to the surface"
                                     : "has no graphics queue";
}

} // namespace

// Keeps the suitable device with the highest rank. The reason for each rejected one is collected,
// so that a failure can say why no device would do.
Result<Adapter> Instance::request_adapter(RequestAdapterOptions const& options) const
{
    uint32_t count = 0;
    vkEnumeratePhysicalDevices(m_state->instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(m_state->instance, &count, devices.data());
    if (devices.empty())
        return make_error("no Vulkan device found");

    // With a null surface unsuitability() skips the presentation test, so the adapter chosen may
    // be unable to present.
    VkSurfaceKHR surface = options.compatible_surface ? options.compatible_surface->state()->surface : VK_NULL_HANDLE;
    std::optional<Candidate> best;
    std::string reasons;
    for (auto physical : devices) {
        uint32_t family = 0;
        VkPhysicalDeviceProperties properties {};
        vkGetPhysicalDeviceProperties(physical, &properties);
        auto why = unsuitability(physical, surface, family);
        // Replaces an earlier reason: when a software adapter is demanded, a GPU is reported as
        // not being one even if it also lacks a feature.
        if (options.force_fallback_adapter && properties.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU)
            why = "is not a software adapter";
        if (!why.empty()) {
            reasons += (reasons.empty() ? "" : "; ") + std::string(properties.deviceName) + " " + why;
            continue;
        }
        auto adapter = std::make_shared<AdapterState>();
        adapter->instance = m_state;
        adapter->physical = physical;
        adapter->queue_family = family;
        adapter->properties = properties;
        vkGetPhysicalDeviceFeatures(physical, &adapter->features);

        // The driver's name and description are not in the plain properties, so they need a second
        // query with this struct chained on.
        VkPhysicalDeviceDriverProperties driver {};
        driver.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
        VkPhysicalDeviceProperties2 properties2 {};
        properties2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
        properties2.pNext = &driver;
        vkGetPhysicalDeviceProperties2(physical, &properties2);
        adapter->driver_name = driver.driverName;
        adapter->driver_info = driver.driverInfo;

        int rank = type_rank(properties.deviceType, options.power_preference);
        // The strict comparison keeps the first of equals: of two discrete GPUs, the one Vulkan
        // lists first wins.
        if (!best || rank > best->rank)
            best = Candidate { std::move(adapter), rank };
    }
    if (!best)
        return make_error("no suitable Vulkan device: " + reasons);
    return Adapter(std::move(best->adapter));
}

AdapterInfo Adapter::info() const
{
    AdapterInfo info;
    info.name = m_state->properties.deviceName;
    info.backend = "Vulkan";
    switch (m_state->properties.deviceType) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: info.device_type = DeviceType::IntegratedGpu; break;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: info.device_type = DeviceType::DiscreteGpu; break;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: info.device_type = DeviceType::VirtualGpu; break;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: info.device_type = DeviceType::Cpu; break;
    default: info.device_type = DeviceType::Other; break;
    }
    info.driver = m_state->driver_name;
    info.driver_info = m_state->driver_info;
    return info;
}

// Turns Vulkan's feature struct into the bit mask that request_device() compares with the required
// features.
uint32_t Adapter::features() const
{
    uint32_t features = 0;
    if (m_state->features.textureCompressionBC)
        features |= Features::TextureCompressionBc;
    return features;
}

Limits Adapter::limits() const
{
    auto const& l = m_state->properties.limits;
    Limits limits;
    limits.max_texture_dimension_2d = l.maxImageDimension2D;
    limits.max_texture_array_layers = l.maxImageArrayLayers;
    limits.max_bind_groups = l.maxBoundDescriptorSets;
    limits.max_uniform_buffer_binding_size = l.maxUniformBufferRange;
    limits.max_storage_buffer_binding_size = l.maxStorageBufferRange;
    // Vulkan gives offset alignments as 64-bit sizes, while Limits and its checks use 32 bits.
    limits.min_uniform_buffer_offset_alignment = static_cast<uint32_t>(l.minUniformBufferOffsetAlignment);
    limits.min_storage_buffer_offset_alignment = static_cast<uint32_t>(l.minStorageBufferOffsetAlignment);
    limits.max_vertex_buffers = l.maxVertexInputBindings;
    limits.max_vertex_attributes = l.maxVertexInputAttributes;
    limits.max_color_attachments = l.maxColorAttachments;
    return limits;
}

namespace {

// The first limit that the adapter cannot meet, or empty.
std::string unmet_limit(Limits const& offered, Limits const& wanted)
{
    // One row per limit. A limit added to Limits goes unchecked until it gets a row here, with
    // alignment set if smaller values are better.
    struct Check {
        char const* name;
        uint32_t offered;
        uint32_t wanted;
        bool alignment; // smaller is better
    };
    Check const checks[] = {
        { "max_texture_dimension_2d", offered.max_texture_dimension_2d, wanted.max_texture_dimension_2d, false },
        { "max_texture_array_layers", offered.max_texture_array_layers, wanted.max_texture_array_layers, false },
        { "max_bind_groups", offered.max_bind_groups, wanted.max_bind_groups, false },
        { "max_uniform_buffer_binding_size", offered.max_uniform_buffer_binding_size,
            wanted.max_uniform_buffer_binding_size, false },
        { "max_storage_buffer_binding_size", offered.max_storage_buffer_binding_size,
            wanted.max_storage_buffer_binding_size, false },
        { "min_uniform_buffer_offset_alignment", offered.min_uniform_buffer_offset_alignment,
            wanted.min_uniform_buffer_offset_alignment, true },
        { "min_storage_buffer_offset_alignment", offered.min_storage_buffer_offset_alignment,
            wanted.min_storage_buffer_offset_alignment, true },
        { "max_vertex_buffers", offered.max_vertex_buffers, wanted.max_vertex_buffers, false },
        { "max_vertex_attributes", offered.max_vertex_attributes, wanted.max_vertex_attributes, false },
        { "max_color_attachments", offered.max_color_attachments, wanted.max_color_attachments, false },
    };
    for (auto const& check : checks) {
        // Alignments compare the other way round: an offered 64 meets a wanted 256, since
        // multiples of 256 are also multiples of 64. For counts and sizes, an offered 4 does not
        // meet a wanted 8.
        bool met = check.alignment ? check.offered <= check.wanted : check.offered >= check.wanted;
        if (!met)
            return std::string(check.name) + " (offered " + std::to_string(check.offered) + ", wanted "
                + std::to_string(check.wanted) + ")";
    }
    return {};
}

// Vulkan lists device and instance extensions in the same struct, so the instance lookup by name
// serves here too.
bool has_device_extension(VkPhysicalDevice physical, char const* name)
{
    uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> available(count);
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, available.data());
    return has_instance_extension(available, name);
}

// Does nothing if the instance has no debug extension, the label is empty or the function cannot
// be found, so callers need not test for debugging support.
void set_debug_name(DeviceShared const& device, VkObjectType type, uint64_t handle, std::string const& name)
{
    if (!device.instance->has_debug_utils || name.empty())
        return;
    auto set_name = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
        vkGetInstanceProcAddr(device.instance->instance, "vkSetDebugUtilsObjectNameEXT"));
    if (!set_name)
        return;
    VkDebugUtilsObjectNameInfoEXT info {};
    info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT;
    info.objectType = type;
    info.objectHandle = handle;
    info.pObjectName = name.c_str();
    set_name(device.device, &info);
}

} // namespace

// The handle is null if request_device() failed before or at vkCreateDevice(). The instance
// reference is released after this body has run, so the instance outlives the device.
DeviceShared::~DeviceShared()
{
    if (device != VK_NULL_HANDLE)
        vkDestroyDevice(device, nullptr);
}

// Features and limits are checked before anything is made. Then the parts are built in the order
// they depend on each other: device, queue, command pool, timeline. On a failure the destructors
// take down what exists; Vulkan's destroy calls for pools and semaphores accept null handles.
Result<Device> Adapter::request_device(DeviceDescriptor const& descriptor) const
{
    uint32_t missing = descriptor.required_features & ~features();
    if (missing & Features::TextureCompressionBc)
        return make_error("the adapter does not offer BC texture compression");
    if (auto unmet = unmet_limit(limits(), descriptor.required_limits); !unmet.empty())
        return make_error("the adapter does not meet the limit " + unmet);

    auto shared = std::make_shared<DeviceShared>();
    shared->instance = m_state->instance;
    shared->adapter = m_state;
    // What was requested is recorded, not what the adapter could do, and Device::features() and
    // Device::limits() report these values even where the hardware offers more.
    shared->features = descriptor.required_features;
    shared->limits = descriptor.required_limits;

    std::vector<char const*> extensions;
    // Swapchain support is optional, and a device is made without it. The mutable-format extension
    // builds on the swapchain one, so it is looked up just when that is present.
    if (m_state->instance->has_surface && has_device_extension(m_state->physical, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) {
        extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
        shared->has_swapchain = true;
        if (has_device_extension(m_state->physical, VK_KHR_SWAPCHAIN_MUTABLE_FORMAT_EXTENSION_NAME)) {
            extensions.push_back(VK_KHR_SWAPCHAIN_MUTABLE_FORMAT_EXTENSION_NAME);
            shared->has_swapchain_mutable_format = true;
        }
    }

    float priority = 1.0f;
    VkDeviceQueueCreateInfo queue_info {};
    queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue_info.queueFamilyIndex = m_state->queue_family;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;

    // Vulkan enables the features named at creation and no others, so the three that
    // unsuitability() looked for have to be asked for again here.
    VkPhysicalDeviceVulkan13Features features13 {};
    features13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
    features13.dynamicRendering = VK_TRUE;
    features13.synchronization2 = VK_TRUE;
    VkPhysicalDeviceVulkan12Features features12 {};
    features12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
    features12.timelineSemaphore = VK_TRUE;
    features12.pNext = &features13;
    VkPhysicalDeviceFeatures2 features {};
    features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    features.pNext = &features12;
    features.features.textureCompressionBC = (descriptor.required_features & Features::TextureCompressionBc) ? VK_TRUE : VK_FALSE;
    // Anisotropic filtering has no bit in the feature mask; it is turned on wherever the adapter
    // has it.
    features.features.samplerAnisotropy = m_state->features.samplerAnisotropy;

    VkDeviceCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    // The core features travel in this chain too, which is why pEnabledFeatures stays null: Vulkan
    // forbids giving both.
    info.pNext = &features;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue_info;
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    if (auto result = vkCreateDevice(m_state->physical, &info, nullptr, &shared->device); result != VK_SUCCESS)
        return std::unexpected(vk_error("creating the Vulkan device", result));
    vkGetDeviceQueue(shared->device, m_state->queue_family, 0, &shared->queue);
    vkGetPhysicalDeviceMemoryProperties(m_state->physical, &shared->memory);
    set_debug_name(*shared, VK_OBJECT_TYPE_DEVICE, reinterpret_cast<uint64_t>(shared->device), descriptor.label);

    auto state = std::make_shared<DeviceState>();
    state->shared = shared;

    VkCommandPoolCreateInfo pool {};
    pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Lets a single command buffer be reset, as take_command_buffer() does on reuse. Without the
    // flag the whole pool could only be reset together.
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = m_state->queue_family;
    if (auto result = vkCreateCommandPool(shared->device, &pool, nullptr, &state->command_pool); result != VK_SUCCESS)
        return std::unexpected(vk_error("creating the command pool", result));

    // Each submission signals its serial on this semaphore, so a counter value of 7 means that
    // submission 7 and those before it are done. Vulkan requires signalled values to rise, so
    // serials must stay above the initial 0.
    VkSemaphoreTypeCreateInfo timeline_type {};
    timeline_type.sType = VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO;
    timeline_type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
    timeline_type.initialValue = 0;
    VkSemaphoreCreateInfo semaphore {};
    semaphore.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    semaphore.pNext = &timeline_type;
    if (auto result = vkCreateSemaphore(shared->device, &semaphore, nullptr, &state->timeline); result != VK_SUCCESS)
        return std::unexpected(vk_error("creating the queue timeline", result));

    return Device(std::move(state));
}

// ---------------------------------------------------------------------------
// Device state: command buffers, staging, submission, retirement

uint32_t find_memory_type(VkPhysicalDeviceMemoryProperties const& memory, uint32_t type_bits,
    VkMemoryPropertyFlags wanted, VkMemoryPropertyFlags fallback)
{
    // Looks for the wanted flags first and then for the fallback. Bit i of type_bits stands for
    // memory type i, so 0b110 rules out type 0 however well its flags fit. Extra flags do no harm.
    // UINT32_MAX means that neither search found a type.
    for (auto flags : { wanted, fallback }) {
        for (uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
            if ((type_bits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & flags) == flags)
                return i;
        }
    }
    return UINT32_MAX;
}

namespace {

// Freeing the memory also unmaps it, so chunk.mapped must not be used afterwards. The GPU has to
// be done with the chunk before this is called.
void destroy_chunk(VkDevice device, StagingChunk& chunk)
{
    vkDestroyBuffer(device, chunk.buffer, nullptr);
    vkFreeMemory(device, chunk.memory, nullptr);
}

// 4 x 2^20 = 4,194,304 bytes, the least that stage() allocates for a new chunk. A larger request
// gets a chunk of its own size.
constexpr uint64_t k_staging_chunk_size = 4ull << 20;

// Serves both kinds of semaphore: the value matters for the timeline, and Vulkan ignores it for
// binary ones, which leave it at 0. Waiting or signalling at all stages matches the full barriers
// used elsewhere.
VkSemaphoreSubmitInfo semaphore_info(VkSemaphore semaphore, uint64_t value = 0)
{
    VkSemaphoreSubmitInfo info {};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
    info.semaphore = semaphore;
    info.value = value;
    info.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    return info;
}

} // namespace

// The device has to be idle before anything is destroyed. retire(UINT64_MAX) then empties
// in_flight, since no serial is higher, and moves its staging chunks and semaphores to the free
// lists that the loops below destroy. Command buffers are not freed one by one, because destroying
// the pool frees them.
DeviceState::~DeviceState()
{
    VkDevice device = vk();
    vkDeviceWaitIdle(device);
    retire(UINT64_MAX);
    for (auto semaphore : free_binary_semaphores)
        vkDestroySemaphore(device, semaphore, nullptr);
    for (auto semaphore : pending_acquire_waits)
        vkDestroySemaphore(device, semaphore, nullptr);
    for (auto& chunk : free_staging)
        destroy_chunk(device, chunk);
    free_staging.clear();
    pending_maps.clear();
    pending_keep_alive.clear();
    for (auto& chunk : pending_staging)
        destroy_chunk(device, chunk);
    vkDestroySemaphore(device, timeline, nullptr);
    vkDestroyCommandPool(device, command_pool, nullptr);
}

// Returns a command buffer that is already recording. Buffers on the free list are no longer in
// use by the GPU, so they can be reset; a new one is allocated when the list is empty. Failing to
// allocate aborts.
VkCommandBuffer DeviceState::take_command_buffer()
{
    VkCommandBuffer command_buffer = VK_NULL_HANDLE;
    if (!free_command_buffers.empty()) {
        command_buffer = free_command_buffers.back();
        free_command_buffers.pop_back();
        vkResetCommandBuffer(command_buffer, 0);
    } else {
        VkCommandBufferAllocateInfo info {};
        info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        info.commandPool = command_pool;
        info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        info.commandBufferCount = 1;
        if (auto result = vkAllocateCommandBuffers(vk(), &info, &command_buffer); result != VK_SUCCESS)
            fail_fast("allocating a command buffer", result);
    }
    VkCommandBufferBeginInfo begin {};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    // Fits the way buffers are used: recorded, submitted at most once, and reset before the next
    // recording.
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(command_buffer, &begin);
    // A barrier also covers work submitted earlier to the same queue, so these commands see its
    // writes whatever it was.
    full_barrier(command_buffer);
    return command_buffer;
}

// Semaphores come back through retire() after the submission that waited on them has completed.
// The wait leaves them unsignalled, so they can be used again without a reset.
VkSemaphore DeviceState::take_binary_semaphore()
{
    if (free_binary_semaphores.empty())
        return make_binary_semaphore(vk());
    auto semaphore = free_binary_semaphores.back();
    free_binary_semaphores.pop_back();
    return semaphore;
}

// Made on first use and then shared until submit() takes it. Commands recorded here run ahead of
// the command buffers passed to that submit.
VkCommandBuffer DeviceState::pending_command_buffer()
{
    if (pending_commands == VK_NULL_HANDLE)
        pending_commands = take_command_buffer();
    return pending_commands;
}

// Finds room in mapped upload memory and returns the chunk with an offset into it. It tries the
// newest pending chunk, then a free one that is large enough, and then makes a new one. The next
// submit() takes the pending chunks away, so the pointer has to be used before that.
std::pair<StagingChunk*, uint64_t> DeviceState::stage(uint64_t size, uint64_t alignment)
{
    alignment = std::max<uint64_t>(alignment, 16);
    if (!pending_staging.empty()) {
        auto& chunk = pending_staging.back();
        // Rounds up to the next multiple: with 100 bytes used and an alignment of 16, (100 + 15) /
        // 16 * 16 gives 112. Dividing instead of masking also works for alignments that are not
        // powers of two, such as 24.
        uint64_t offset = (chunk.used + alignment - 1) / alignment * alignment;
        if (offset + size <= chunk.size) {
            chunk.used = offset + size;
            return { &chunk, offset };
        }
    }
    // A reused chunk is filled from offset 0, so its size alone decides and alignment needs no
    // thought.
    auto reusable = std::find_if(free_staging.begin(), free_staging.end(),
        [&](StagingChunk const& chunk) { return chunk.size >= size; });
    if (reusable != free_staging.end()) {
        // Copied before the erase, which makes the iterator invalid.
        pending_staging.push_back(*reusable);
        free_staging.erase(reusable);
    } else {
        StagingChunk chunk;
        chunk.size = std::max(size, k_staging_chunk_size);
        VkBufferCreateInfo info {};
        info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        info.size = chunk.size;
        info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        if (auto result = vkCreateBuffer(vk(), &info, nullptr, &chunk.buffer); result != VK_SUCCESS)
            fail_fast("creating a staging buffer", result);
        VkMemoryRequirements requirements {};
        vkGetBufferMemoryRequirements(vk(), chunk.buffer, &requirements);
        VkMemoryAllocateInfo allocate {};
        allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        allocate.allocationSize = requirements.size;
        // Both choices ask for the same flags: the memory must be coherent, so that CPU writes
        // reach the GPU without flush calls.
        allocate.memoryTypeIndex = find_memory_type(shared->memory, requirements.memoryTypeBits,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        if (auto result = vkAllocateMemory(vk(), &allocate, nullptr, &chunk.memory); result != VK_SUCCESS)
            fail_fast("allocating staging memory", result);
        vkBindBufferMemory(vk(), chunk.buffer, chunk.memory, 0);
        void* mapped = nullptr;
        // The chunk stays mapped for as long as it exists, reuse included; Vulkan allows this
        // while the GPU reads the memory.
        if (auto result = vkMapMemory(vk(), chunk.memory, 0, VK_WHOLE_SIZE, 0, &mapped); result != VK_SUCCESS)
            fail_fast("mapping staging memory", result);
        chunk.mapped = static_cast<std::byte*>(mapped);
        pending_staging.push_back(chunk);
    }
    auto& chunk = pending_staging.back();
    chunk.used = size;
    return { &chunk, 0 };
}

// Gathers what has piled up since the last submission (pending commands, staging, acquire
// semaphores and kept objects) with the caller's buffers into one record. The record holds it all
// until the timeline reaches its serial. A non-null signal semaphore is signalled besides the
// timeline.
void DeviceState::submit(std::vector<VkCommandBuffer> command_buffers,
    std::vector<std::shared_ptr<TrackedObject>> keep_alive, VkSemaphore signal)
{
    InFlightSubmission record;
    record.serial = last_submitted_serial + 1;
    // Pending commands go first and end with a barrier, so the caller's command buffers see their
    // results.
    if (pending_commands != VK_NULL_HANDLE) {
        full_barrier(pending_commands);
        vkEndCommandBuffer(pending_commands);
        record.command_buffers.push_back(pending_commands);
        pending_commands = VK_NULL_HANDLE;
    }
    record.command_buffers.insert(record.command_buffers.end(), command_buffers.begin(), command_buffers.end());
    record.keep_alive = std::move(pending_keep_alive);
    // A moved-from container has no guaranteed contents, so it is cleared to start the next
    // submission empty. The same goes for the lists below.
    pending_keep_alive.clear();
    pending_written_buffers.clear();
    record.keep_alive.insert(record.keep_alive.end(), std::make_move_iterator(keep_alive.begin()),
        std::make_move_iterator(keep_alive.end()));
    record.staging = std::move(pending_staging);
    pending_staging.clear();
    record.waited_acquire_semaphores = std::move(pending_acquire_waits);
    pending_acquire_waits.clear();
    // Once completed_serial reaches this value, the GPU is done with the object's use in this
    // batch. A later submission raises the value again.
    for (auto& object : record.keep_alive)
        object->last_use_serial = record.serial;

    std::vector<VkSemaphoreSubmitInfo> waits;
    for (auto semaphore : record.waited_acquire_semaphores)
        waits.push_back(semaphore_info(semaphore));
    std::vector<VkSemaphoreSubmitInfo> signals { semaphore_info(timeline, record.serial) };
    if (signal != VK_NULL_HANDLE)
        signals.push_back(semaphore_info(signal));
    std::vector<VkCommandBufferSubmitInfo> buffers;
    for (auto command_buffer : record.command_buffers) {
        VkCommandBufferSubmitInfo info {};
        info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO;
        info.commandBuffer = command_buffer;
        buffers.push_back(info);
    }
    VkSubmitInfo2 submit {};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2;
    submit.waitSemaphoreInfoCount = static_cast<uint32_t>(waits.size());
    submit.pWaitSemaphoreInfos = waits.data();
    submit.commandBufferInfoCount = static_cast<uint32_t>(buffers.size());
    submit.pCommandBufferInfos = buffers.data();
    submit.signalSemaphoreInfoCount = static_cast<uint32_t>(signals.size());
    submit.pSignalSemaphoreInfos = signals.data();
    // No fence is passed, because completion is read from the timeline.
    if (auto result = vkQueueSubmit2(shared->queue, 1, &submit, VK_NULL_HANDLE); result != VK_SUCCESS) {
        // From now on refresh_completed() returns an error, which poll() passes to its caller.
        lost = true;
        // Nothing will run: hand the resources back at once.
        for (auto command_buffer : record.command_buffers)
            free_command_buffers.push_back(command_buffer);
        for (auto& chunk : record.staging)
            free_staging.push_back(chunk);
        return;
    }
    // The serial moves on after a successful submit alone; otherwise a later wait would be for a
    // value that nothing signals.
    last_submitted_serial = record.serial;
    // Adding at the back keeps serials rising through in_flight, which retire() relies on. The
    // refresh after this collects finished work without blocking; its error can be dropped because
    // a failure also sets lost.
    in_flight.push_back(std::move(record));
    (void)refresh_completed(false);
}

// Serials rise from front to back, so the loop can stop at the first submission above the limit:
// with 5, 6 and 7 in flight and a limit of 6, 7 stays. The caller must know that the GPU has
// passed the limit, since everything freed here may be reused at once.
void DeviceState::retire(uint64_t up_to_serial)
{
    while (!in_flight.empty() && in_flight.front().serial <= up_to_serial) {
        auto& record = in_flight.front();
        for (auto command_buffer : record.command_buffers)
            free_command_buffers.push_back(command_buffer);
        for (auto& chunk : record.staging) {
            chunk.used = 0;
            free_staging.push_back(chunk);
        }
        free_binary_semaphores.insert(free_binary_semaphores.end(), record.waited_acquire_semaphores.begin(),
            record.waited_acquire_semaphores.end());
        // Dropping the record releases its references, which destroys kept objects that nothing
        // else holds.
        in_flight.pop_front();
    }
}

// Brings completed_serial up to the GPU's counter and retires what is done. With wait set it first
// blocks until the latest submission has finished, unless that is already known to be complete.
// Once the device is lost, it fails without asking Vulkan.
Result<void> DeviceState::refresh_completed(bool wait)
{
    if (lost)
        return make_error("the GPU device was lost");
    if (wait && last_submitted_serial > completed_serial)
        TRY(wait_for_serial(last_submitted_serial));
    uint64_t value = 0;
    if (auto result = vkGetSemaphoreCounterValue(vk(), timeline, &value); result != VK_SUCCESS) {
        lost = true;
        return std::unexpected(vk_error("reading the queue timeline", result));
    }
    completed_serial = std::max(completed_serial, value);
    retire(completed_serial);
    return {};
}

// Returns at once for a serial already known to be done. Otherwise it blocks without a time limit,
// so the serial must belong to work that was submitted. It retires nothing; refresh_completed()
// does that.
Result<void> DeviceState::wait_for_serial(uint64_t serial)
{
    if (serial <= completed_serial)
        return {};
    VkSemaphoreWaitInfo info {};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO;
    info.semaphoreCount = 1;
    info.pSemaphores = &timeline;
    info.pValues = &serial;
    if (auto result = vkWaitSemaphores(vk(), &info, UINT64_MAX); result != VK_SUCCESS) {
        lost = true;
        return std::unexpected(vk_error("waiting for the GPU", result));
    }
    completed_serial = std::max(completed_serial, serial);
    return {};
}

void DeviceState::run_due_maps()
{
    // Callbacks may map again; take the due ones out first.
    std::vector<PendingMap> due;
    // Maps still waiting move to the front and due ones to the tail, both in their old order: at
    // completed_serial 5, ready serials 4, 6, 5 become 6, 4, 5. Callbacks thus run in the order
    // the maps were queued.
    auto split = std::stable_partition(pending_maps.begin(), pending_maps.end(),
        [&](PendingMap const& map) { return map.ready_serial > completed_serial; });
    std::move(split, pending_maps.end(), std::back_inserter(due));
    pending_maps.erase(split, pending_maps.end());
    for (auto& map : due) {
        // The state changes first, so the callback already finds the buffer mapped.
        map.buffer->map_state = MapState::Mapped;
        if (map.callback)
            map.callback(true);
    }
}

// The refresh comes first so that run_due_maps() compares against a current completed_serial; if
// it fails, no callbacks run. True means that nothing is in flight, judged after the callbacks, so
// work that one of them submitted can turn it to false.
Result<bool> Device::poll(PollMode mode) const
{
    TRY(m_state->refresh_completed(mode == PollMode::Wait));
    m_state->run_due_maps();
    return m_state->in_flight.empty();
}

Queue Device::queue() const { return Queue(m_state); }
uint32_t Device::features() const { return m_state->shared->features; }
Limits Device::limits() const { return m_state->shared->limits; }
bool Device::supports_surface_view_formats() const { return m_state->shared->has_swapchain_mutable_format; }

// Takes the handle and kept references out of each command buffer. One already submitted is
// skipped, so naming it twice runs it once. An empty list still reaches DeviceState::submit(),
// which sends any pending commands and advances the timeline.
void Queue::submit(std::span<CommandBuffer const> command_buffers) const
{
    std::vector<VkCommandBuffer> buffers;
    std::vector<std::shared_ptr<TrackedObject>> keep_alive;
    for (auto const& command_buffer : command_buffers) {
        auto& state = *command_buffer.state();
        if (state.submitted || state.command_buffer == VK_NULL_HANDLE)
            continue;
        state.submitted = true;
        buffers.push_back(state.command_buffer);
        // Ownership passes to the submission. With the handle left in place, the
        // CommandBufferState destructor could put it on the free list while the GPU still runs it.
        state.command_buffer = VK_NULL_HANDLE;
        keep_alive.insert(keep_alive.end(), std::make_move_iterator(state.keep_alive.begin()),
            std::make_move_iterator(state.keep_alive.end()));
        state.keep_alive.clear();
    }
    m_state->submit(std::move(buffers), std::move(keep_alive));
}

void Queue::submit(CommandBuffer const& command_buffer) const
{
    submit(std::span<CommandBuffer const>(&command_buffer, 1));
}

// ---------------------------------------------------------------------------
// Barriers

void full_barrier(VkCommandBuffer command_buffer)
{
    // Makes all earlier commands finish and their writes visible to all later ones. This costs
    // overlap on the GPU but spares tracking how each resource is used. The source mask names
    // writes alone, because reads leave nothing to make visible.
    VkMemoryBarrier2 barrier {};
    barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    VkDependencyInfo dependency {};
    dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
    dependency.memoryBarrierCount = 1;
    dependency.pMemoryBarriers = &barrier;
    vkCmdPipelineBarrier2(command_buffer, &dependency);
}

// Changes an image's layout with the same broad ordering as full_barrier(). Equal layouts record
// nothing at all, not even the ordering, so code that needs it regardless calls full_barrier() as
// well.
void transition(VkCommandBuffer command_buffer, VkImage image, VkImageSubresourceRange const& range,
    VkImageLayout from, VkImageLayout to)
{
    if (from == to)
        return;
    VkImageMemoryBarrier2 barrier {};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    // No ownership transfer is needed, as the device has a single queue from one family.
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = range;
    VkDependencyInfo dependency {};
    dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
    dependency.imageMemoryBarrierCount = 1;
    dependency.pImageMemoryBarriers = &barrier;
    vkCmdPipelineBarrier2(command_buffer, &dependency);
}

} // namespace tervanix::gpu
