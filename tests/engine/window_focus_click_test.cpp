// A click that focuses the window reaches the game even when the window reads
// the focus change and the press in one pump of its events, as it does at a
// few frames a second. Two real windows on an Xvfb server of the test's own;
// the focus moves and the press arrives through the X server itself.
//
// The X library is opened at run time (the window layer loads it the same
// way), so no X header reaches this file's build batch.

#include "engine/window.h"
#include "tests/support/child_checks.h"
#include "tests/engine/xvfb_window_fixture.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <optional>
#include <thread>
#include <type_traits>

namespace tervanix::engine {
namespace {

using Checks = tervanix::test::ChildChecks;
using XWindowId = unsigned long;

// The X protocol's button press as the X library lays it out (its ABI).
struct FocusClickXButtonEvent {
    int type = 4; // ButtonPress
    unsigned long serial = 0;
    int send_event = 1;
    void* display = nullptr;
    XWindowId window = 0;
    XWindowId root = 0;
    XWindowId subwindow = 0;
    unsigned long time = 0;
    int x = 0, y = 0;
    int x_root = 0, y_root = 0;
    unsigned int state = 0;
    unsigned int button = 1; // Button1
    int same_screen = 1;
};
// The X library's event union is 24 longs; a send copies that many bytes.
using FocusClickXEvent = std::array<long, 24>;
static_assert(sizeof(FocusClickXButtonEvent) <= sizeof(FocusClickXEvent));

// The few calls of the X library the test makes on a connection of its own.
struct FocusClickXLibrary {
    void* handle = nullptr;
    void* (*open_display)(const char*) = nullptr;
    int (*close_display)(void*) = nullptr;
    int (*get_input_focus)(void*, XWindowId*, int*) = nullptr;
    int (*set_input_focus)(void*, XWindowId, int, unsigned long) = nullptr;
    int (*send_event)(void*, XWindowId, int, long, FocusClickXEvent*) = nullptr;
    int (*sync)(void*, int) = nullptr;

    bool load()
    {
        handle = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return false;
        auto bind = [this](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
            return function != nullptr;
        };
        return bind(open_display, "XOpenDisplay") && bind(close_display, "XCloseDisplay")
            && bind(get_input_focus, "XGetInputFocus") && bind(set_input_focus, "XSetInputFocus")
            && bind(send_event, "XSendEvent") && bind(sync, "XSync");
    }
};

// Pumps the window's events until `window` reports the focus; false after a
// few seconds. Every other event is dropped.
bool wait_for_focus(SDL_Window* window)
{
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED
                && event.window.windowID == SDL_GetWindowID(window))
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

[[noreturn]] void run_focus_click_scenario()
{
    Checks checks { "scenario ok" };
    FocusClickXLibrary x;
    if (!x.load() || SDL_Init(SDL_INIT_VIDEO) != 0) {
        checks.expect(false, "the X library and the video subsystem open");
        checks.finish();
    }
    auto first = Window::create("focus click", 320, 200);
    auto second = Window::create("other", 320, 200);
    void* display = x.open_display(nullptr);
    if (!first || !second || !display) {
        checks.expect(false, "two windows and a connection of the test's own");
        checks.finish();
    }

    // Learn the first window's X id from the focus, then hand the focus to
    // the second window.
    SDL_SetWindowInputFocus((*first)->sdl());
    checks.expect(wait_for_focus((*first)->sdl()), "the first window takes the focus");
    XWindowId target = 0;
    int revert = 0;
    x.get_input_focus(display, &target, &revert);
    SDL_SetWindowInputFocus((*second)->sdl());
    checks.expect(wait_for_focus((*second)->sdl()), "the second window takes the focus");

    // The focus comes back with a press right behind it; both are at the X
    // server before the window reads either.
    x.set_input_focus(display, target, 0, 0);
    FocusClickXButtonEvent button;
    button.window = target;
    button.x = 40;
    button.y = 30;
    FocusClickXEvent press {};
    std::memcpy(press.data(), &button, sizeof button);
    x.send_event(display, target, 0, 0, &press);
    x.sync(display, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SDL_PumpEvents();

    bool focused = false;
    std::optional<Uint8> pressed;
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED
            && event.window.windowID == SDL_GetWindowID((*first)->sdl()))
            focused = true;
        if (event.type == SDL_MOUSEBUTTONDOWN && event.button.windowID == SDL_GetWindowID((*first)->sdl()))
            pressed = event.button.button;
    }
    checks.expect(focused, "the first window has the focus again");
    checks.expect(pressed == SDL_BUTTON_LEFT, "the press that came with the focus reaches the window");
    x.close_display(display);
    checks.finish();
}

using WindowFocusClick = test::XvfbWindowTest;

TEST_F(WindowFocusClick, APressReadWithTheFocusChangeIsKept)
{
    EXPECT_EXIT(run_focus_click_scenario(), ::testing::ExitedWithCode(0), "scenario ok");
}

} // namespace
} // namespace tervanix::engine
