#pragma once
// Input as the window system delivers it, and the window's surface as a
// picture, for the tests that run the client in a real window on Xvfb.

#include "tests/client/client_test_namespace.h"
#include "tests/client/account_ui_harness.h"

#include <SDL2/SDL.h>

#include <string_view>

namespace tervanix::gpu {
struct TextureReadback;
}

namespace tervanix::client::test {

// The client's window: the first one the process has opened.
SDL_Window* game_window();

void push_key(SDL_Scancode code, bool down);
void push_text(std::string_view text);

// The UI toolkit reads the pointer from the desktop while the window has the
// focus, as the desktop position less the window's position; the pointer is
// put where that reading gives the wanted point, so the two always agree, and
// the motion arrives as the window's event too.
void push_pointer(float x, float y);
// A button (the left one unless told), pressed or released where the pointer is.
void push_button(bool down, uint8_t button = SDL_BUTTON_LEFT);
// Wheel notches where the pointer is (positive: away from the user). The
// window system fills both the whole notches and the precise amount, and the
// client reads the precise one.
void push_wheel(int notches);
// A gamepad's left stick held tilted `right` and `up` (screen terms, a tilt
// of length 1 at most), on SDL's virtual joystick driver: the client reads it
// as it reads any pad. The pad is plugged in at the first tilt.
void tilt_left_stick(double right, double up);

// A read-back surface as opaque RGBA, whichever byte order it had.
RgbaImage rgba_from_readback(gpu::TextureReadback const& image);

} // namespace tervanix::client::test
