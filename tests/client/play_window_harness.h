#pragma once
// The graphical client in a real window on an Xvfb server of the test's own,
// against the test universe over QUIC, driven by a script of steps: each step
// runs once a frame until it says it is done. A new account and pilot enter
// the world through the shell; the frames a step asks for are read back from
// the window's surface into build/artifacts/play/window-*.png.
//
// The engine runs once per process, so a run is a forked child (a death test
// of the "fast" style) that reports through its exit status.
//
// Pictures go to build/artifacts/<folder>/window-<name>.png.
//
//     EXPECT_EXIT(run_play_in_window({ .ok_line = "flew ok", .script = fly }), testing::ExitedWithCode(0), "flew ok");

#include "tests/client/client_test_namespace.h"
#include "client/client_app.h"
#include "tests/client/account_ui_harness.h"
#include "client/launch_options.h"
#include "tests/support/universe/universe_server.h"
#include "tests/support/xvfb_server.h"

#include <gtest/gtest.h>

struct ImGuiContext;

namespace tervanix::engine {
struct AudioSystem;
struct AssetStore;
struct DrawList;
}

namespace tervanix::client {
struct UiItemLog;
struct UiItemRecord;
}

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tervanix::client::test {

using PlayClock = std::chrono::steady_clock;

struct PlayRun {
    ClientApp* app = nullptr;
    ImGuiContext* ui = nullptr;           // the running frame's interface
    engine::AudioSystem* audio = nullptr; // the engine's, during a frame
    tervanix::test::UniverseServer* server = nullptr;
    std::deque<ShellEvent> pending; // what the account screens "click"
    std::deque<std::pair<std::string, std::function<bool()>>> steps;
    std::optional<std::string> wanted_picture;
    std::vector<std::string> pictures;
    // The picture being read back while its fault is looked for, as
    // "window-<name>".
    std::string picture_in_hand;
    std::vector<std::string> failures;
    PlayClock::time_point step_started = PlayClock::now();
    PlayClock::time_point wait_until {};
    engine::AssetStore* assets = nullptr; // the engine's
    // The frame that `capture_when` accepts is read back as `capture_name`.
    std::function<bool(const engine::DrawList&)> capture_when;
    std::string capture_name;
    // A change made to each frame's draw list once the client has filled it,
    // before it is drawn: e.g. leaving one object out, to picture the same
    // view without it.
    std::function<void(engine::DrawList&)> alter_frame;
    // Runs at the start of every frame, before the step and the client's
    // frame: e.g. to note where the captured output stands as a frame begins.
    std::function<void()> each_frame;
    uint64_t frames_waited = 0;
    // Frames drawn since the current step began, and since the run began: a
    // step that fails says how fast the window ran, as a walk or a fight at
    // under a frame a second cannot keep to its script.
    uint64_t step_frames = 0;
    uint64_t run_frames = 0;
    PlayClock::time_point run_started = PlayClock::now();
    // Of the last completed render: the planets drawn, the cube faces baked.
    uint32_t planets_drawn = 0;
    uint32_t planet_faces_baked = 0;

    // The process of a second client of the run (PlayWindowRun::companion),
    // and its exit status once it has ended.
    int companion_pid = 0;
    std::optional<int> companion_status;
    // Whether the second client's process has ended.
    bool companion_ended();

    ShellState& shell() { return app->shell(); }
    play::PlayState* play() { return shell().play ? &*shell().play : nullptr; }

    // The step named `name` must hold within `limit`. The default is generous:
    // a step that changes views (undocking, a warp's arrival) waits on asset
    // loads and a planet bake, which a busy software renderer stretches far
    // past their usual second or two. Nothing here measures speed.
    void until(std::string name, std::function<bool()> done, std::chrono::seconds limit = std::chrono::seconds(180));
    // The same; a failure adds what `where` says of the moment it gave up
    // (e.g. where a walker stood), so a failed run tells how far it got.
    void until(std::string name, std::function<bool()> done, std::chrono::seconds limit,
        std::function<std::string()> where);
    void act(std::string name, std::function<void()> action);
    void pause(std::chrono::milliseconds wait);
    // Waits until the view has settled (no asset loading or waiting to be
    // installed for three frames running, and half a second at least), then
    // reads the next frame back as window-<name>.png.
    void picture(std::string name);
    bool ready();
    // No asset is loading or waiting to be installed.
    bool assets_idle() const;
    // Reads back the first frame, within `limit`, whose draw list (as the
    // client has just filled it) and state `shows` accepts: for what lives a
    // few frames only, such as a tracer or a hit marker, which a picture after
    // a pause would miss.
    void picture_when(std::string name, std::function<bool(const engine::DrawList&)> shows,
        std::chrono::seconds limit = std::chrono::seconds(15));
    // Waits until no asset is loading or waiting to be installed, lets
    // `frames` more frames draw what arrived, then reads the next frame back.
    void picture_once_loaded(std::string name, int frames = 3);
    // Lets `count` frames pass.
    void frames(int count);

    // Creates the account and the pilot and enters the world; the last step
    // holds once the flight controls are active.
    void sign_in_and_enter(std::string account, std::string pilot);

    // " (F frames in S s, R frames a second)" of the current step.
    std::string step_pace() const;

    // Returns false once the run has ended.
    bool frame();
    // After the client has filled the frame's draw list, before it is drawn.
    void after_frame(const engine::DrawList& draw);
};

// The run of the current child process.
PlayRun& play_run();

// Whether the widget `find` picks has now been drawn in two frames running,
// where `log` holds what the interface drew in the last frame alone and
// `frames_running` counts the frames running it was drawn in before. Clears
// the log for the next frame unless the answer is yes; then the log keeps the
// widget as the latest frame placed it.
bool drawn_in_two_frames(UiItemLog& log, const std::function<const UiItemRecord*(const UiItemLog&)>& find,
    int& frames_running);

// Clears `log` (attached to the run's interface), waits until the widget
// `find` picks has been drawn in two frames running (a window that appears
// lays itself out in its second), points at its middle,
// lets the interface see the pointer over it for a frame and clicks it. The
// run fails and stops when that widget is not drawn within 10 s or is
// disabled. `name` names the steps and the failure.
void click_logged_item(PlayRun& run, UiItemLog& log, std::string name,
    std::function<const UiItemRecord*(const UiItemLog&)> find);
// The same for the last widget logged under exactly `label`.
void click_logged_item(PlayRun& run, UiItemLog& log, std::string label);

// Escape opens the session menu (pressed again, once the last press has
// landed, while more specific windows close first), a click on "Return to
// Pilot Select" (found through `log`) leaves the world, and the same pilot
// enters it again; the last step holds once the client is welcomed back.
void return_to_pilot_select_and_enter_again(PlayRun& run, UiItemLog& log);

struct PlayWindowRun {
    std::string ok_line;
    std::function<void(LaunchOptions&)> launch; // changes to the launch options
    std::function<void(tervanix::test::UniverseServerOptions&)> universe; // changes to the test universe
    std::function<void(PlayRun&)> script;
    size_t pictures = 0; // how many the script takes
    // A second client of the same universe, in a window of a process of its
    // own (the engine runs once per process), driven by a script of its own,
    // its pictures in the same folder. It has no universe to reach into
    // (`server` is null); the run fails unless its run ends well, and waits
    // for it at the end.
    std::function<void(PlayRun&)> companion;
    size_t companion_pictures = 0;
    std::string artifact_folder = "play";
    // Runs that check what the world's pictures show keep the main pass's
    // four samples; the rest draw one, which llvmpipe does far faster.
    bool multisampled = false;
    // What is wrong with a picture, if anything; by default, a picture that
    // does not show the world.
    std::function<std::optional<std::string>(const RgbaImage&)> picture_fault;
};

// The default picture fault: a picture of a handful of colours shows no world.
std::optional<std::string> not_showing_the_world(const RgbaImage& image);

// Starts the test universe, runs the client (and the second client, if
// any) until the script ends and exits with 0 (printing the ok line) when
// every step held and no picture has a fault, else with 1.
[[noreturn]] void run_play_in_window(PlayWindowRun run);

// A full-HD Xvfb display, the X11 video driver and silent audio.
class PlayWindowTest : public testing::Test {
protected:
    void SetUp() override;

    tervanix::test::XvfbServer m_xvfb { "1920x1080x24" };
};

} // namespace tervanix::client::test
