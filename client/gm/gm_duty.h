#pragma once
// GM duty mode: the third mode of the client. It starts the duty worker on
// the thread "gm-duty" (its own single-threaded runtime), loads the world
// view data and opens the window "VORLANE - GM Duty" (1040 x 760) whose game
// object is the duty console. Closing the window asks the worker to end the
// duty, waits at most 500 ms for it and joins the thread only when it came.

#include "client/gm/gm_console.h"
#include "client/launch_options.h"
#include "common/error.h"
#include "engine/app.h"

#include <functional>

namespace tervanix::client {

inline constexpr std::string_view GM_DUTY_WINDOW_TITLE = "VORLANE - GM Duty";
inline constexpr uint32_t GM_DUTY_WINDOW_WIDTH = 1040;
inline constexpr uint32_t GM_DUTY_WINDOW_HEIGHT = 760;
inline constexpr auto GM_DUTY_SHUTDOWN_WAIT = std::chrono::milliseconds(500);

// Seen from outside the console's own frame: tests drive the console after
// each frame and read the rendered frames back.
struct GmDutyRunHooks {
    std::function<void(GmDutyConsole&, const engine::FrameContext&)> after_frame;
    engine::FrameObserver observer;
};

// Runs the GM duty console until its window closes; returns the engine's result.
Result<void> run_gm_duty_client(GmDutyLaunch launch);
Result<void> run_gm_duty_client(GmDutyLaunch launch, GmDutyRunHooks hooks);

} // namespace tervanix::client
