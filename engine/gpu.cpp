/*
 * Goes from an instance and a window surface to a device and a configured surface in two stages.
 * request_gpu finds an adapter, checks its features and opens the device, giving a GpuContext;
 * configure_surface_at_start needs that context to choose a format and apply the configuration.
 * ui_target_format later reads its answer from the configuration that was returned. Finding no
 * adapter is a successful empty result, while later failures are errors.
 */
#include "engine/gpu.h"

#include "common/logging.h"

#include <algorithm>

namespace tervanix::engine {

namespace {

char const* device_type_name(gpu::DeviceType type)
{
    switch (type) {
    case gpu::DeviceType::IntegratedGpu: return "IntegratedGpu";
    case gpu::DeviceType::DiscreteGpu: return "DiscreteGpu";
    case gpu::DeviceType::VirtualGpu: return "VirtualGpu";
    case gpu::DeviceType::Cpu: return "Cpu";
    default: return "Other";
    }
}

} // namespace

Result<void> require_bc_compression(gpu::AdapterInfo const& info, uint32_t features)
{
    if (!(features & gpu::Features::TextureCompressionBc))
        return make_error("adapter " + info.name + " lacks BC texture compression");
    return {};
}

Result<std::optional<GpuContext>> request_gpu(gpu::Instance instance, gpu::Surface const& surface)
{
    auto adapter = instance.request_adapter({
        .power_preference = gpu::PowerPreference::HighPerformance,
        .force_fallback_adapter = false,
        .compatible_surface = &surface,
    });
    if (!adapter) {
        TLOG_WARN("engine::gpu", "{}: {}", k_no_adapter_error, adapter.error().one_line());
        return std::optional<GpuContext> {};
    }
    auto info = adapter->info();
    TLOG_INFO("engine::gpu", "gpu adapter name={} backend={} ({})", info.name, info.backend, device_type_name(info.device_type));
    // Checked before the device request, which requires the same feature, so the error can name
    // the adapter.
    TRY(require_bc_compression(info, adapter->features()));

    auto device = adapter->request_device({
        .label = "vorlane",
        .required_features = gpu::Features::TextureCompressionBc,
        .required_limits = gpu::Limits {},
    });
    if (!device)
        return std::unexpected(std::move(device).error().context("requesting device"));
    // Taken while the device is still in its result; the return below moves the device away.
    auto queue = device->queue();
    return std::optional<GpuContext>(GpuContext { std::move(instance), std::move(*adapter), std::move(*device), std::move(queue) });
}

std::optional<gpu::TextureFormat> choose_surface_format(std::span<gpu::TextureFormat const> formats)
{
    if (formats.empty())
        return std::nullopt;
    // A list of linear, sRGB, linear gives the second entry; without an sRGB format the first is
    // used.
    auto srgb = std::find_if(formats.begin(), formats.end(), [](gpu::TextureFormat format) { return gpu::is_srgb(format); });
    return srgb != formats.end() ? *srgb : formats.front();
}

Result<gpu::SurfaceConfiguration> configure_surface_at_start(gpu::Surface const& surface, GpuContext const& gpu,
    uint32_t width, uint32_t height, uint32_t extra_usage)
{
    auto capabilities = surface.capabilities(gpu.adapter);
    auto format = choose_surface_format(capabilities.formats);
    if (!format)
        return make_error(k_surface_unsupported_error);
    // A window of 0 by 0 is configured as 1 by 1.
    auto config = surface.default_config(gpu.adapter, std::max(width, 1u), std::max(height, 1u));
    if (!config)
        return make_error(k_surface_unsupported_error);
    config->format = *format;
    config->present_mode = gpu::PresentMode::AutoVsync;
    // Unsupported extra bits are dropped without an error, so a caller must look at the returned
    // usage to learn what it got.
    config->usage |= extra_usage & capabilities.usages;
    // The linear view has to be listed before the surface is configured, as the UI's format is
    // taken from this list.
    if (gpu::is_srgb(*format) && gpu.device.supports_surface_view_formats())
        config->view_formats = { gpu::without_srgb(*format) };
    TRY(surface.configure(gpu.device, *config));
    return *config;
}

gpu::TextureFormat ui_target_format(gpu::SurfaceConfiguration const& config)
{
    // When configure_surface_at_start set the list, its single entry is the linear twin of the
    // surface format.
    return config.view_formats.empty() ? config.format : config.view_formats.front();
}

} // namespace tervanix::engine
