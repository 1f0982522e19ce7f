#pragma once
// The engine's entry: one window, the GPU, the asset store, audio, the UI
// layer and gamepads, and a continuous frame loop that calls the game object.

#include "common/error.h"
#include "engine/frame.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tervanix::engine {

struct AppConfig {
    std::string title;
    std::filesystem::path assets_root;
    uint32_t width = 0;  // inner size in physical pixels
    uint32_t height = 0;
    // Samples a pixel of the 3D main pass. Test runs that do not look at
    // edges may take 1: a software renderer then draws a frame for far less.
    uint32_t main_pass_samples = k_main_pass_samples;
};

// Runs the event loop on the calling (main) thread until the window closes,
// the game asks to exit or the start fails. Once per process: a second call
// fails at event loop creation.
Result<void> run_engine(AppConfig config, std::unique_ptr<GameFactory> factory);

// Sees every rendered frame's surface texture after the UI is painted and
// before it is presented; the surface then also allows copies from it, so the
// observer can read the frame back (tests, screenshots).
using FrameObserver = std::function<void(GpuContext const& gpu, gpu::Texture const& surface_texture)>;

Result<void> run_engine_observed(AppConfig config, std::unique_ptr<GameFactory> factory, FrameObserver observer);

} // namespace tervanix::engine
