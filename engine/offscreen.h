#pragma once
// Offscreen capture: a draw list rendered into an RGBA8 sRGB texture of its
// own and copied back to the CPU without blocking the frame. One capture per
// target is in flight at a time.

#include "common/error.h"
#include "engine/render.h"
#include "platform/gpu/gpu.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tervanix::engine {

struct AssetStore;
struct GpuContext;

struct OffscreenPixels {
    std::vector<uint8_t> pixels; // width * height * 4, RGBA, rows top to bottom
    uint32_t width = 0;
    uint32_t height = 0;
};

// The outcome of the asynchronous map, filled by its callback.
struct MapOutcome {
    std::optional<bool> success;
};

struct OffscreenTarget {
    std::shared_ptr<MapOutcome> pending_readback; // absent while idle
    Renderer renderer;
    gpu::Texture texture;
    gpu::TextureView view;
    gpu::Buffer readback;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t padded_row_bytes = 0;
};

// Stops the program when a dimension is zero (callers pass fixed sizes).
OffscreenTarget create_offscreen(GpuContext const& gpu, AssetStore const& assets, uint32_t width, uint32_t height,
    uint32_t main_pass_samples = k_main_pass_samples);
Result<void> begin_offscreen_capture(OffscreenTarget& target, GpuContext const& gpu, AssetStore const& assets,
    DrawList const& draw);
// Never blocks: none while idle or not ready, else the pixels or an error;
// either way the target is idle afterwards.
Result<std::optional<OffscreenPixels>> poll_offscreen_capture(OffscreenTarget& target, GpuContext const& gpu);

inline constexpr std::chrono::milliseconds k_offscreen_wait_limit { 5000 };

// Begins a capture and blocks until its pixels arrive, at most `limit`. A
// capture that outlives the limit stays in flight (a later poll collects
// it); one whose callback was dropped leaves the target idle.
Result<OffscreenPixels> wait_offscreen_capture(OffscreenTarget& target, GpuContext const& gpu, AssetStore const& assets,
    DrawList const& draw, std::chrono::milliseconds limit = k_offscreen_wait_limit);

} // namespace tervanix::engine
