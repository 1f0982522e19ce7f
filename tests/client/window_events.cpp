/*
 * Puts made-up input into SDL's own event queue and turns a surface read-back into a plain
 * picture. The push functions each fill a zeroed event, mark it with the id of the window that
 * game_window finds and queue it, so the client meets it in its usual event loop. Buttons and
 * wheel take their place from SDL's current mouse state, so the pointer has to be moved first. The
 * stick works differently: it sets the axes of a virtual joystick and leaves SDL to make the
 * events.
 */
#include "tests/client/window_events.h"

#include "platform/gpu/gpu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tervanix::client::test {

SDL_Window* game_window()
{
    // SDL numbers windows upward from 1, so the lowest id that still resolves is the earliest
    // window still open. Ids from 16 on are not tried.
    for (Uint32 id = 1; id < 16; ++id)
        if (SDL_Window* window = SDL_GetWindowFromID(id))
            return window;
    return nullptr;
}

namespace {

// SDL gives no window the id 0, so without a window the event names none.
Uint32 game_window_id() { return game_window() ? SDL_GetWindowID(game_window()) : 0; }

} // namespace

void push_key(SDL_Scancode code, bool down)
{
    SDL_Event event {};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = game_window_id();
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = code;
    // The keycode follows from the scancode through the current layout, so code reading either
    // field sees the same key.
    event.key.keysym.sym = SDL_GetKeyFromScancode(code);
    SDL_PushEvent(&event);
}

void push_text(std::string_view text)
{
    SDL_Event event {};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = game_window_id();
    // The precision bounds the read, as a string_view need not end in a zero. The event's array is
    // fixed in size, and text that does not fit is cut.
    std::snprintf(event.text.text, sizeof(event.text.text), "%.*s", int(text.size()), text.data());
    SDL_PushEvent(&event);
}

void push_pointer(float x, float y)
{
    int window_x = 0;
    int window_y = 0;
    SDL_GetWindowPosition(game_window(), &window_x, &window_y);
    // With the window at (100, 50), the point (20, 30) warps to (120, 80), while the event below
    // carries (20, 30).
    SDL_WarpMouseGlobal(window_x + int(x), window_y + int(y));
    SDL_Event event {};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = game_window_id();
    event.motion.x = int(x);
    event.motion.y = int(y);
    SDL_PushEvent(&event);
}

void push_button(bool down, uint8_t button)
{
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    SDL_Event event {};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = game_window_id();
    event.button.button = button;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    // Queued events bypass SDL's click counting, so each press counts as a single click.
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    SDL_PushEvent(&event);
}

void push_wheel(int notches)
{
    SDL_Event event {};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = game_window_id();
    event.wheel.y = notches;
    event.wheel.preciseY = float(notches);
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    SDL_GetMouseState(&event.wheel.mouseX, &event.wheel.mouseY);
    SDL_PushEvent(&event);
}

void tilt_left_stick(double right, double up)
{
    // Runs on the first call only. A failure is kept as null too, so later calls return without
    // trying again.
    static SDL_Joystick* const pad = [] {
        // SDL passes a pad's motion only to a window with the keyboard focus,
        // which an Xvfb display without a window manager may never give.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        SDL_VirtualJoystickDesc desc {};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "test pad";
        int const index = SDL_JoystickAttachVirtualEx(&desc);
        SDL_Joystick* const opened = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
        if (!opened)
            std::fprintf(stderr, "no virtual pad: %s\n", SDL_GetError());
        return opened;
    }();
    if (!pad)
        return;
    // Clamping first keeps the result within 16 bits: 1.0 gives 32767, 0.5 gives 16384 and -3.0
    // gives -32767.
    auto const axis = [](double tilt) { return Sint16(std::lround(std::clamp(tilt, -1.0, 1.0) * 32767)); };
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, axis(right));
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, axis(-up)); // SDL's sticks point y down
}

RgbaImage rgba_from_readback(gpu::TextureReadback const& image)
{
    RgbaImage out { image.width, image.height, std::vector<uint8_t>(size_t(image.width) * image.height * 4) };
    bool const bgra = image.format == gpu::TextureFormat::Bgra8Unorm || image.format == gpu::TextureFormat::Bgra8UnormSrgb;
    auto const* bytes = reinterpret_cast<uint8_t const*>(image.bytes.data());
    // Rows are read as tightly packed, so the read-back must hold at least width * height * 4
    // bytes.
    for (size_t p = 0; p + 3 < out.pixels.size(); p += 4) {
        // For a BGRA source the bytes 10, 20, 30, 40 become 30, 20, 10, 255: red and blue change
        // places and the alpha is dropped.
        out.pixels[p + 0] = bytes[p + (bgra ? 2 : 0)];
        out.pixels[p + 1] = bytes[p + 1];
        out.pixels[p + 2] = bytes[p + (bgra ? 0 : 2)];
        out.pixels[p + 3] = 255;
    }
    return out;
}

} // namespace tervanix::client::test
