#pragma once
// The engine's one window on SDL2, and the translation of SDL's events into
// the engine's own: window events, raw mouse motion, game controller events.

#include "common/error.h"
#include "engine/input.h"
#include "platform/gpu/gpu.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct SDL_Window;
union SDL_Event;

namespace tervanix::engine {

struct PhysicalSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(PhysicalSize const&) const = default;
};

class Window final : public CursorWindow {
public:
    // A resizable window able to host a Vulkan surface, with the given inner
    // size in physical pixels.
    static Result<std::shared_ptr<Window>> create(std::string const& title, uint32_t width, uint32_t height);
    ~Window() override;
    Window(Window const&) = delete;
    Window& operator=(Window const&) = delete;

    SDL_Window* sdl() const { return m_window; }
    PhysicalSize inner_size() const;
    PhysicalSize outer_size() const;
    double scale_factor() const; // physical pixels per window coordinate

    std::vector<std::string> vulkan_instance_extensions() const;
    gpu::RawSurfaceFactory surface_factory() const;

    Result<void> set_cursor_grab(CursorGrab grab) override;
    void set_cursor_visible(bool visible) override;

private:
    explicit Window(SDL_Window* window) : m_window(window) { }
    SDL_Window* m_window = nullptr;
};

// One SDL event as the engine's event loop sees it.
struct LoopEvent {
    bool window_event = false;                 // an event of the window (UI integration, window_event)
    std::optional<InputEvent> input;           // what the input state folds in
    std::optional<PhysicalSize> resized;
    bool close_requested = false;
    std::optional<std::pair<double, double>> raw_motion; // a device event: relative mouse motion
};

LoopEvent translate_event(SDL_Event const& event, double scale_factor);

} // namespace tervanix::engine
