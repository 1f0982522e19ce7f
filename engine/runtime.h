#pragma once
// The engine application's state, shared by the start-up (app.cpp) and the
// frame loop (frame.cpp). Not for use outside engine/.

#include "engine/app.h"
#include "engine/assets.h"
#include "engine/audio.h"
#include "engine/gamepad.h"
#include "engine/gpu.h"
#include "engine/input.h"
#include "engine/render.h"
#include "engine/ui.h"
#include "engine/window.h"

#include <chrono>
#include <memory>
#include <optional>

namespace tervanix::engine {

using Clock = std::chrono::steady_clock;

// Built by the first resume, in member order. Members are released in reverse
// order: the game first, then the UI layer, renderer, audio, gamepads, asset
// store, surface, GPU and, last, the window.
struct EngineRuntime {
    std::shared_ptr<Window> window;
    GpuContext gpu;
    gpu::Surface surface;
    gpu::SurfaceConfiguration surface_config;
    AssetStore assets;
    Gamepads gamepads;
    std::optional<AudioSystem> audio; // from step 9 on
    Renderer renderer;
    UiLayer ui;
    std::optional<UiImages> ui_images; // from step 11 on
    InputState input;
    OrbitCamera orbit;
    Clock::time_point last_frame_at;
    Clock::time_point started_at;
    bool exit_requested = false;
    std::unique_ptr<EngineGame> game;
};

struct EngineApp {
    std::unique_ptr<EngineRuntime> runtime;
    AppConfig config;
    std::unique_ptr<GameFactory> factory;
    std::optional<Error> fatal_error;
    FrameObserver observer;
    bool exit_loop = false; // the event loop ends after the current event
    bool redraw_requested = false;

    // A later failure replaces an earlier one.
    void fail(Error error)
    {
        fatal_error = std::move(error);
        exit_loop = true;
    }
};

// app.cpp
void resumed(EngineApp& app);

// frame.cpp
void window_event(EngineApp& app, LoopEvent const& event, SDL_Event const& raw);
void device_mouse_motion(EngineApp& app, double dx, double dy);
void request_next_frame(EngineApp& app);
void redraw(EngineApp& app);

} // namespace tervanix::engine
