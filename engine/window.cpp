/*
 * Opens an SDL window that can carry a Vulkan surface, reports its measures, and turns SDL's
 * events into LoopEvent values. A Window comes from create and owns its SDL_Window until the
 * destructor. Two units meet here, window coordinates and physical pixels, and scale_factor is the
 * ratio between them. The caller passes a factor to translate_event, which keeps no state and uses
 * it to scale pointer positions and new sizes.
 */
#include "engine/window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

namespace tervanix::engine {

namespace {

// SDL keeps only the latest error message, so this must run right after the failed call, before
// another SDL call can replace it.
Error sdl_error(std::string_view what) { return Error::msg(std::string(what) + ": " + SDL_GetError()); }

} // namespace

Result<std::shared_ptr<Window>> Window::create(std::string const& title, uint32_t width, uint32_t height)
{
    // A click that gives the window the focus is a click like any other. The
    // X11 layer otherwise drops a press read within 10 ms of the focus event,
    // which at a few frames a second is any press made just after the pointer
    // entered the window or the window was raised: both are read in one pump.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    auto* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
        static_cast<int>(width), static_cast<int>(height),
        SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window)
        return std::unexpected(sdl_error("creating the window"));
    return std::shared_ptr<Window>(new Window(window));
}

Window::~Window()
{
    if (m_window)
        SDL_DestroyWindow(m_window);
}

PhysicalSize Window::inner_size() const
{
    int width = 0;
    int height = 0;
    SDL_Vulkan_GetDrawableSize(m_window, &width, &height);
    // Clamping comes before the cast, since a negative int would wrap to a huge unsigned size, -1
    // to 4294967295.
    return { static_cast<uint32_t>(std::max(width, 0)), static_cast<uint32_t>(std::max(height, 0)) };
}

PhysicalSize Window::outer_size() const
{
    int width = 0, height = 0, top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowSize(m_window, &width, &height);
    SDL_GetWindowBordersSize(m_window, &top, &left, &bottom, &right); // stays 0 where unknown
    return { static_cast<uint32_t>(std::max(width + left + right, 0)), static_cast<uint32_t>(std::max(height + top + bottom, 0)) };
}

// Only widths are compared, so one factor serves both axes: 2560 drawable pixels over a 1280 wide
// window give 2.0. A zero width on either side yields 1.0, which avoids dividing by zero or
// scaling positions to 0.
double Window::scale_factor() const
{
    int width = 0, height = 0;
    SDL_GetWindowSize(m_window, &width, &height);
    auto inner = inner_size();
    if (width <= 0 || inner.width == 0)
        return 1.0;
    return static_cast<double>(inner.width) / width;
}

std::vector<std::string> Window::vulkan_instance_extensions() const
{
    // SDL is asked twice: with a null array it reports only the count, then it fills an array of
    // that size. The returned vector copies the names into strings of its own.
    unsigned count = 0;
    SDL_Vulkan_GetInstanceExtensions(m_window, &count, nullptr);
    std::vector<char const*> names(count);
    SDL_Vulkan_GetInstanceExtensions(m_window, &count, names.data());
    return { names.begin(), names.end() };
}

gpu::RawSurfaceFactory Window::surface_factory() const
{
    // The lambda captures the raw pointer, which does not keep the window alive, so it must be
    // called while the Window still exists.
    SDL_Window* window = m_window;
    return [window](uintptr_t raw_instance) -> Result<uint64_t> {
        VkSurfaceKHR surface {};
        if (!SDL_Vulkan_CreateSurface(window, reinterpret_cast<VkInstance>(raw_instance), &surface))
            return std::unexpected(sdl_error("creating the window's Vulkan surface"));
        return reinterpret_cast<uint64_t>(surface);
    };
}

Result<void> Window::set_cursor_grab(CursorGrab grab)
{
    switch (grab) {
    case CursorGrab::None:
        SDL_SetRelativeMouseMode(SDL_FALSE);
        SDL_SetWindowMouseGrab(m_window, SDL_FALSE);
        return {};
    case CursorGrab::Locked:
        if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0)
            return std::unexpected(sdl_error("locking the cursor"));
        return {};
    case CursorGrab::Confined:
        SDL_SetWindowMouseGrab(m_window, SDL_TRUE);
        // SDL_SetWindowMouseGrab returns nothing, so reading the grab back is how a failure shows.
        if (!SDL_GetWindowMouseGrab(m_window))
            return std::unexpected(sdl_error("confining the cursor"));
        return {};
    }
    return {};
}

void Window::set_cursor_visible(bool visible) { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

namespace {

ButtonId button_id(uint8_t button)
{
    switch (button) {
    case SDL_BUTTON_LEFT: return { ButtonKind::Left, 0 };
    case SDL_BUTTON_RIGHT: return { ButtonKind::Right, 0 };
    case SDL_BUTTON_MIDDLE: return { ButtonKind::Middle, 0 };
    case SDL_BUTTON_X1: return { ButtonKind::Back, 0 };
    case SDL_BUTTON_X2: return { ButtonKind::Forward, 0 };
    default: return { ButtonKind::Other, button };
    }
}

// Scan codes that fit the one-byte key id; the rest (media keys) have none.
std::optional<KeyId> key_id(SDL_Scancode scancode)
{
    if (scancode <= SDL_SCANCODE_UNKNOWN || scancode > 0xFF)
        return std::nullopt;
    return static_cast<KeyId>(scancode);
}

} // namespace

LoopEvent translate_event(SDL_Event const& event, double scale_factor)
{
    LoopEvent loop;
    switch (event.type) {
    case SDL_QUIT:
        loop.close_requested = true;
        loop.window_event = true;
        loop.input = OtherInputEvent {};
        break;
    case SDL_WINDOWEVENT:
        loop.window_event = true;
        loop.input = OtherInputEvent {};
        switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED: loop.input = FocusChanged { true }; break;
        case SDL_WINDOWEVENT_FOCUS_LOST: loop.input = FocusChanged { false }; break;
        case SDL_WINDOWEVENT_CLOSE: loop.close_requested = true; break;
        // SDL sends this for size changes made by the user and by calls alike, in window
        // coordinates. With a factor of 1.5, a width of 1281 becomes 1921.5 and the cast drops the
        // fraction.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            loop.resized = PhysicalSize {
                static_cast<uint32_t>(std::max(0.0, event.window.data1 * scale_factor)),
                static_cast<uint32_t>(std::max(0.0, event.window.data2 * scale_factor)),
            };
            break;
        default: break;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // Key repeats arrive as further SDL_KEYDOWN events and pass through as presses again. A
        // scan code without an id still yields a KeyboardInput, with an empty key.
        loop.window_event = true;
        loop.input = KeyboardInput { key_id(event.key.keysym.scancode), event.type == SDL_KEYDOWN, false };
        break;
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
        loop.window_event = true;
        loop.input = OtherInputEvent {};
        break;
    case SDL_MOUSEMOTION:
        loop.window_event = true;
        loop.input = CursorMoved { event.motion.x * scale_factor, event.motion.y * scale_factor };
        // Unlike the position above, the relative motion is not scaled and keeps SDL's own units.
        loop.raw_motion = std::pair { static_cast<double>(event.motion.xrel), static_cast<double>(event.motion.yrel) };
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        loop.window_event = true;
        loop.input = MouseInput { button_id(event.button.button), event.type == SDL_MOUSEBUTTONDOWN };
        break;
    case SDL_MOUSEWHEEL: {
        loop.window_event = true;
        // SDL negates wheel values when the direction is flipped; multiplying by -1 undoes that,
        // so a flipped 0.5 becomes -0.5.
        float sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        loop.input = WheelLines { event.wheel.preciseX * sign, event.wheel.preciseY * sign };
        break;
    }
    default:
        break;
    }
    return loop;
}

} // namespace tervanix::engine
