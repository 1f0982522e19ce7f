#pragma once
// What the engine hands the game every rendered frame, and the game's object.

#include "common/error.h"
#include "engine/camera.h"
#include "engine/draw_list.h"
#include "engine/offscreen.h"
#include "engine/render.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

struct ImGuiContext;

namespace tervanix::engine {

struct AssetStore;
struct AudioSystem;  // engine/audio.h
struct ListenerPose; // engine/audio.h
struct GpuContext;
struct InputState;
class UiImages;

struct SurfaceSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(SurfaceSize const&) const = default;
};

// Built anew for every frame and lent to the game for its per-frame call.
struct FrameContext {
    InputState& input;                 // the game reads it and sets capture_wish
    AssetStore& assets;
    AudioSystem& audio;
    ImGuiContext* ui;                  // the running UI frame's context
    OrbitCamera& orbit;                // the default camera; persists between frames
    bool& exit;                        // set to end the program after this frame
    GpuContext const& gpu;
    std::optional<Camera>& camera_override;             // empty at the start of every frame
    std::optional<ListenerPose>& listener_override;     // empty at the start of every frame
    double dt = 0.0;                   // seconds since the previous frame, at most 0.1
    double frame_time = 0.0;           // seconds since the previous frame as measured, never capped:
                                       // what a frame-rate reading needs (dt is capped for the simulation)
    SurfaceSize surface_size;          // physical pixels
    RenderStats render_stats;          // of the last completed render
    UiImages const* ui_images = nullptr; // pictures for the UI painter
};

// The game object: one per run, called once per rendered frame.
class EngineGame {
public:
    virtual ~EngineGame() = default;
    virtual void frame(FrameContext const& frame, DrawList& draw) = 0;
    // Runs before each frame's UI frame opens, while the UI's font atlas may
    // still change. `typed_text` is the text typed and not yet handed to the
    // UI, whose letters the next UI frames draw.
    virtual void between_frames(std::string_view /*typed_text*/) { }
};

// Makes the game object once the GPU and the asset store stand; called at most once.
class GameFactory {
public:
    virtual ~GameFactory() = default;
    virtual Result<std::unique_ptr<EngineGame>> make(GpuContext const& gpu, AssetStore& assets) = 0;
};

// Offscreen capture through the frame's GPU and asset store.
OffscreenTarget frame_create_offscreen(FrameContext const& frame, uint32_t width, uint32_t height);
Result<void> frame_begin_offscreen_capture(FrameContext const& frame, OffscreenTarget& target, DrawList const& draw);
Result<std::optional<OffscreenPixels>> frame_poll_offscreen(FrameContext const& frame, OffscreenTarget& target);

// ---------------------------------------------------------------------------
// Frame-loop rules, pure so that tests can check them.

inline constexpr double k_max_frame_dt = 0.1;

// Seconds from `earlier` to `now` (zero if the clock reads earlier), capped at 0.1.
double frame_dt(std::chrono::steady_clock::time_point earlier, std::chrono::steady_clock::time_point now);
// Seconds from `earlier` to `now` (zero if the clock reads earlier), not capped.
double frame_seconds(std::chrono::steady_clock::time_point earlier, std::chrono::steady_clock::time_point now);
// Seconds since the start as f32: whole seconds plus nanoseconds / 1e9.
float seconds_since(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point now);

} // namespace tervanix::engine
