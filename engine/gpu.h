#pragma once
// The engine's GPU: an adapter that can present to the window's surface and
// offers BC texture compression, the device and queue, and the surface's
// colour format and configuration.

#include "common/error.h"
#include "platform/gpu/gpu.h"

#include <optional>
#include <span>

namespace tervanix::engine {

struct GpuContext {
    gpu::Instance instance;
    gpu::Adapter adapter;
    gpu::Device device;
    gpu::Queue queue;
};

inline constexpr char k_no_adapter_error[] = "no compatible GPU adapter";
inline constexpr char k_surface_unsupported_error[] = "surface unsupported by the adapter";

// A GpuContext, or none when no adapter qualifies (logged as a warning with
// the layer's reason), or an error.
Result<std::optional<GpuContext>> request_gpu(gpu::Instance instance, gpu::Surface const& surface);

// The device must offer BC compression: cooked textures may be stored in BC formats.
Result<void> require_bc_compression(gpu::AdapterInfo const& info, uint32_t features);

// The first sRGB format of the list, else its first format; none for an empty list.
std::optional<gpu::TextureFormat> choose_surface_format(std::span<gpu::TextureFormat const> formats);

// The start-up configuration: the layer's default for the adapter at
// (max(w, 1), max(h, 1)) with the chosen format and automatic vertical sync;
// configures the surface with it. `extra_usage` (TextureUsage bits) is added
// to the render-attachment usage where the surface allows it. An sRGB surface
// also lists its linear twin as a view format where the device allows it, for
// the UI (see ui_target_format).
Result<gpu::SurfaceConfiguration> configure_surface_at_start(gpu::Surface const& surface, GpuContext const& gpu,
    uint32_t width, uint32_t height, uint32_t extra_usage = 0);

// The format the UI paints the surface in. The toolkit's colours are sRGB
// values meant to be blended as they are, so the UI takes the surface's
// linear view when it has one: the stored sRGB bytes are then blended
// directly, and a translucent fill lets the scene through at its own alpha.
// Without one it paints the sRGB surface itself, blending in linear light.
gpu::TextureFormat ui_target_format(gpu::SurfaceConfiguration const& config);

} // namespace tervanix::engine
