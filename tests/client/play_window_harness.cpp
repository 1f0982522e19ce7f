/*
 * Runs the real client in a window against a test universe and drives it through a queue of named
 * steps. A script fills the queue of the one shared PlayRun before the engine starts; then each
 * frame tries the front step, lets the client draw, and shows the draw list to a waiting capture.
 * Steps act on the client through queued shell events and pushed input, and ask for a picture by
 * name, which the observer reads back from the surface. The run ends when the queue is empty,
 * either because the steps are done or because a failed one cleared it. A second client, if
 * wanted, is forked before the universe starts and gets the port through a pipe.
 */
#include "tests/client/play_window_harness.h"

#include "assetfmt/asset_root.h"
#include "client/ui/ui_item_log.h"
#include "engine/assets.h"
#include "engine/draw_list.h"
#include "engine/gpu.h"
#include "tests/client/account_ui_harness.h"
#include "tests/client/window_events.h"
#include "tests/support/child_checks.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tervanix::client::test {

namespace {

using namespace std::chrono_literals;
namespace se = shell_event;
using S = AccountScreen;
using Checks = tervanix::test::ChildChecks;

// The steps, the game wrapper, the scripted services and the observer all meet in this one object,
// so a process can hold one run at a time. The second client's process works on its own copy from
// the fork.
PlayRun g_run;

// With TERVANIX_WINDOW_FRAME_SECONDS=<s> each frame of a window run lasts at
// least s seconds, and with <least>:<most> a length drawn anew each frame
// between the two, as a loaded software renderer's frames do: a script can
// be run at a few uneven frames a second on a machine that draws far faster.
struct FramePace {
    double least = 0; // seconds
    double most = 0;
    // The seed is fixed, so a run with uneven frames draws the same series of lengths each time.
    std::minstd_rand draws { 1 };

    static std::optional<FramePace> from_environment()
    {
        const char* const text = std::getenv("TERVANIX_WINDOW_FRAME_SECONDS");
        if (!text)
            return std::nullopt;
        char* end = nullptr;
        FramePace pace;
        pace.least = std::strtod(text, &end);
        pace.most = pace.least;
        // With "0.2:0.5" the first number ends at the colon and the second is read from behind it.
        // `end` then lies behind the second number, so the check below for trailing text serves
        // both forms. "0.2:" has no second number and is refused.
        if (end != text && *end == ':') {
            const char* const most = end + 1;
            pace.most = std::strtod(most, &end);
            if (end == most)
                return std::nullopt;
        }
        // The range is written as a negated test so that a NaN, for which each comparison is
        // false, is refused too. A refused text leaves the pace off.
        if (end == text || *end != '\0' || !(pace.least > 0 && pace.least <= pace.most && pace.most <= 10))
            return std::nullopt;
        return pace;
    }

    PlayClock::duration next()
    {
        double const seconds = least + (most - least) * std::uniform_real_distribution<double>(0, 1)(draws);
        return std::chrono::duration_cast<PlayClock::duration>(std::chrono::duration<double>(seconds));
    }
};

class RunningGame final : public engine::EngineGame {
public:
    explicit RunningGame(std::unique_ptr<ClientApp> app) : m_app(std::move(app)) { g_run.app = m_app.get(); }

    void frame(engine::FrameContext const& frame, engine::DrawList& draw) override
    {
        // The length counts from the start of the last frame, so drawing time is part of it, and a
        // frame that already took longer is not delayed. The first frame has nothing to wait for.
        if (m_pace) {
            if (m_last_frame)
                std::this_thread::sleep_until(*m_last_frame + m_pace->next());
            m_last_frame = PlayClock::now();
        }
        // Set before the steps run, so that they see this frame's values. The audio pointer is
        // borrowed from the frame and is taken back below before the frame ends.
        g_run.ui = frame.ui;
        g_run.audio = &frame.audio;
        g_run.planets_drawn = frame.render_stats.planets_drawn;
        g_run.planet_faces_baked = frame.render_stats.planet_faces_baked;
        // The steps come before the client's own frame, so the events they queue are waiting when
        // it runs. The capture check comes after alter_frame and therefore sees the altered draw
        // list. Exit is set last: the frame that ends the run is still drawn in full.
        bool const running = g_run.frame();
        m_app->frame(frame, draw);
        if (g_run.alter_frame)
            g_run.alter_frame(draw);
        g_run.after_frame(draw);
        g_run.audio = nullptr;
        if (!running)
            frame.exit = true;
    }
    void between_frames(std::string_view typed_text) override { m_app->between_frames(typed_text); }

private:
    std::unique_ptr<ClientApp> m_app;
    std::optional<FramePace> m_pace = FramePace::from_environment();
    std::optional<PlayClock::time_point> m_last_frame;
};

ShellServices scripted_services(const LaunchOptions&)
{
    ShellServices services;
    services.login_store = std::make_unique<MemoryLoginStore>(std::make_shared<MemoryCredentials>(), "localhost:1");
    services.spawn_net = [](ConnectTarget target, std::optional<SecretString> token) {
        return spawn_net_thread(std::move(target), std::move(token));
    };
    // Stands in for the account screens: hands over the events queued since the last call, in
    // their order. The queue is cleared because moving the events out leaves empty shells behind
    // that would be sent again.
    services.show_account_screens = [](ShellState&) {
        std::vector<ShellEvent> events(std::make_move_iterator(g_run.pending.begin()),
            std::make_move_iterator(g_run.pending.end()));
        g_run.pending.clear();
        return events;
    };
    return services;
}

class RunningFactory final : public engine::GameFactory {
public:
    RunningFactory(LaunchOptions options, sim::GameData data) : m_inner(std::move(options), std::move(data), scripted_services) { }
    Result<std::unique_ptr<engine::EngineGame>> make(engine::GpuContext const& gpu, engine::AssetStore& assets) override
    {
        g_run.assets = &assets;
        auto made = TRY(m_inner.make(gpu, assets));
        auto* app = dynamic_cast<ClientApp*>(made.release());
        return std::unique_ptr<engine::EngineGame>(std::make_unique<RunningGame>(std::unique_ptr<ClientApp>(app)));
    }

private:
    ClientGameFactory m_inner;
};

// How many distinct colours a coarse sample of the picture holds.
size_t sampled_colours(const RgbaImage& image)
{
    // Looks at one pixel in 97 and ignores alpha. The step shifts the sampled columns from row to
    // row: in a picture 1600 wide the first row is sampled from column 0 and the second from
    // column 49. An empty picture gives 0.
    std::set<uint32_t> colours;
    for (size_t p = 0; p + 3 < image.pixels.size(); p += 4 * 97)
        colours.insert(uint32_t(image.pixels[p]) << 16 | uint32_t(image.pixels[p + 1]) << 8 | image.pixels[p + 2]);
    return colours.size();
}

std::string frame_pace(uint64_t frames, PlayClock::duration took)
{
    double const seconds = std::chrono::duration<double>(took).count();
    char text[96];
    std::snprintf(text, sizeof text, "%llu frames in %.0f s, %.2f frames a second", static_cast<unsigned long long>(frames),
        seconds, seconds > 0 ? double(frames) / seconds : 0.0);
    return text;
}

// One write to a file opened for appending: lines of runs side by side do
// not interleave.
void append_line(const std::filesystem::path& path, const std::string& line)
{
    int const fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // A file that cannot be opened is passed over in silence: these lines are only notes, and no
    // check depends on them.
    if (fd < 0)
        return;
    [[maybe_unused]] auto const written = write(fd, line.data(), line.size());
    close(fd);
}

// Each run adds a line to build/artifacts/window-frame-rates.txt: the case
// and the frame rate it ran at, to compare machines and loads.
void record_frame_rate(const PlayRun& run)
{
    auto const* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string const line = (test ? std::string(test->test_suite_name()) + "." + test->name() : std::string("?")) + ": "
        + frame_pace(run.run_frames, PlayClock::now() - run.run_started) + "\n";
    auto const path = std::filesystem::path(TERVANIX_ARTIFACT_DIR) / "window-frame-rates.txt";
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    append_line(path, line);
}

// With TERVANIX_STEP_TIMES=<file>, each step that ends adds a line to the
// file: the case, the step, its seconds and its frames, tab-separated, to
// find where the runs spend their time.
void record_step_time(const std::string& step, PlayClock::duration took, uint64_t frames)
{
    // Unlike the frame rates, this file gets no folder made for it, so the folder must exist
    // already.
    const char* const path = std::getenv("TERVANIX_STEP_TIMES");
    if (!path)
        return;
    auto const* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string const line = (test ? std::string(test->test_suite_name()) + "." + test->name() : std::string("?")) + "\t"
        + step + "\t" + std::to_string(std::chrono::duration<double>(took).count()) + "\t" + std::to_string(frames)
        + "\n";
    append_line(path, line);
}

} // namespace

std::optional<std::string> not_showing_the_world(const RgbaImage& image)
{
    // 20 colours still count as no world, 21 as a world. The text returned continues a sentence
    // that starts with the picture's name.
    size_t const colours = sampled_colours(image);
    if (colours > 20)
        return std::nullopt;
    return "does not show the world (" + std::to_string(colours) + " colours)";
}


void PlayRun::until(std::string name, std::function<bool()> done, std::chrono::seconds limit)
{
    until(std::move(name), std::move(done), limit, nullptr);
}

void PlayRun::until(std::string name, std::function<bool()> done, std::chrono::seconds limit,
    std::function<std::string()> where)
{
    // The condition is tried before the limit, so one that comes true during a slow frame still
    // passes. On a timeout the remaining steps go too, since they build on this one. Clearing
    // destroys this very function object, so the message is put together first and nothing
    // captured is used afterwards.
    steps.emplace_back(name, [this, name, done, limit, where] {
        if (done())
            return true;
        if (PlayClock::now() - step_started > limit) {
            failures.push_back(name + " within " + std::to_string(limit.count()) + " s" + step_pace()
                + (where ? ", " + where() : std::string()));
            steps.clear();
        }
        return false;
    });
}

void PlayRun::act(std::string name, std::function<void()> action)
{
    steps.emplace_back(name, [action] {
        action();
        return true;
    });
}

void PlayRun::pause(std::chrono::milliseconds wait)
{
    // The wait starts when the step is first tried, not when it is queued. A zero wait_until means
    // not started; it is set back at the end so that the next pause starts afresh.
    steps.emplace_back("pause", [this, wait] {
        if (wait_until == PlayClock::time_point {})
            wait_until = PlayClock::now() + wait;
        if (PlayClock::now() < wait_until)
            return false;
        wait_until = {};
        return true;
    });
}

void PlayRun::picture(std::string name)
{
    // The prefabs in view load and what arrived is drawn. A load that a
    // newly visible object asks for starts a frame after it is seen, so the
    // store must stay idle for a few frames; the half second lets what moves
    // to its place on a fast machine (the camera, a panel) get there.
    until("the view settles", [this, idle_frames = std::make_shared<int>(0)] {
        *idle_frames = assets_idle() ? *idle_frames + 1 : 0;
        // A single busy frame sets the count back to 0, so the three idle frames must follow one
        // another.
        return *idle_frames >= 3 && PlayClock::now() - step_started >= 500ms;
    });
    act("picture " + name, [this, name] { wanted_picture = "window-" + name; });
    // The observer empties wanted_picture when it takes the picture. This step has no limit of its
    // own; only the deadline of the whole run ends it.
    steps.emplace_back("picture taken", [this] { return !wanted_picture.has_value(); });
}

void PlayRun::picture_when(std::string name, std::function<bool(const engine::DrawList&)> shows, std::chrono::seconds limit)
{
    act("watch for " + name, [this, name, shows] {
        capture_name = "window-" + name;
        capture_when = shows;
    });
    // Both must be empty: once the draw list has matched, capture_when is already gone while the
    // picture is still to be taken.
    until("picture " + name, [this] { return !capture_when && !wanted_picture; }, limit);
}

// Takes the picture a set number of frames after the first idle look, with no half second of
// settling, for pictures where the frame count matters.
void PlayRun::picture_once_loaded(std::string name, int count)
{
    until("the assets in view have loaded", [this] { return assets_idle(); });
    frames(count);
    act("picture " + name, [this, name] { wanted_picture = "window-" + name; });
    steps.emplace_back("picture taken", [this] { return !wanted_picture.has_value(); });
}

bool PlayRun::assets_idle() const
{
    return assets && assets->in_flight == 0 && assets->pending_prefabs.empty() && assets->pending_skinned_meshes.empty()
        && assets->pending_scenes.empty();
}

void PlayRun::frames(int count)
{
    // The step's first try counts, so a count of 1 passes in a single frame. The count must not be
    // negative: as an unsigned number it would be huge.
    steps.emplace_back("frames", [this, count] {
        if (++frames_waited < uint64_t(count))
            return false;
        frames_waited = 0;
        return true;
    });
}

void PlayRun::after_frame(const engine::DrawList& draw)
{
    if (!capture_when || !capture_when(draw))
        return;
    // Taking the name and dropping the condition makes each watch good for one picture, even if
    // later frames match as well.
    wanted_picture = std::exchange(capture_name, {});
    capture_when = nullptr;
}

bool drawn_in_two_frames(UiItemLog& log, const std::function<const UiItemRecord*(const UiItemLog&)>& find,
    int& frames_running)
{
    // Must be called once a frame, with the count kept by the caller. Seen gives 1 and clears the
    // log, seen again gives 2 and returns true; a frame without the widget starts over at 0. On
    // success the log is left alone, so the caller can still read where the widget is.
    frames_running = find(log) ? frames_running + 1 : 0;
    if (frames_running >= 2)
        return true;
    // The log gathers every frame's widgets until it is cleared: cleared here,
    // it holds one frame at the next look.
    log.clear();
    return false;
}

// Queues the whole click as steps. They keep `run` and `log` by reference, so both must outlive
// the run.
void click_logged_item(PlayRun& run, UiItemLog& log, std::string name,
    std::function<const UiItemRecord*(const UiItemLog&)> find)
{
    // Without this, a widget logged in some earlier frame would count as the first of the two
    // sightings.
    run.act("look for " + name, [&log] { log.clear(); });
    run.until(name + " is drawn", [&log, find, frames_running = std::make_shared<int>(0)] {
        return drawn_in_two_frames(log, find, *frames_running);
    }, 10s);
    run.act("point at " + name, [&run, &log, name, find] {
        const UiItemRecord* item = find(log);
        // The widget is looked up anew because only now is its place needed. A disabled one ends
        // the run here, where the message names the cause, instead of in a later step that waits
        // for the click's effect.
        if (!item || !item->enabled) {
            run.failures.push_back(name + (item ? " is enabled" : " is drawn"));
            run.steps.clear();
            return;
        }
        push_pointer((item->rect.x0 + item->rect.x1) / 2, (item->rect.y0 + item->rect.y1) / 2);
    });
    // Gives the client a frame with the pointer over the widget before the button goes down.
    run.frames(1);
    run.act("click " + name, [] {
        push_button(true);
        push_button(false);
    });
}

void click_logged_item(PlayRun& run, UiItemLog& log, std::string label)
{
    auto find = [label](const UiItemLog& drawn) { return drawn.find(label); };
    click_logged_item(run, log, std::move(label), std::move(find));
}

void return_to_pilot_select_and_enter_again(PlayRun& run, UiItemLog& log)
{
    // The starting values lie far enough back for the first press to go out at once.
    struct Presses {
        bool held = false;
        int frames_since = 100;
        PlayClock::time_point last {};
    };
    run.until("Escape opens the session menu", [&run, presses = std::make_shared<Presses>()] {
        // The key is released on the next frame, before the menu is checked, so the step cannot
        // succeed with Escape still held down.
        if (presses->held) {
            push_key(SDL_SCANCODE_ESCAPE, false);
            presses->held = false;
        }
        if (run.play()->menu.menu_open)
            return true;
        // A second alone could be less than one frame on a slow machine. Asking for more than
        // three frames too gives the client time to answer a press before the next one.
        if (++presses->frames_since > 3 && PlayClock::now() - presses->last >= 1s) {
            push_key(SDL_SCANCODE_ESCAPE, true);
            *presses = { true, 0, PlayClock::now() };
        }
        return false;
    }, 30s);
    click_logged_item(run, log, "Return to Pilot Select");
    // Waits for a selected pilot as well, because the next step dereferences it.
    run.until("pilot select", [&run] {
        return run.shell().flow.screen == S::SelectPilot && run.ready() && run.shell().flow.selected_pilot;
    }, 60s);
    run.act("enter the world again", [&run] { run.pending.push_back(se::PlayPilot { *run.shell().flow.selected_pilot }); });
    run.until("welcomed into the world again", [&run] {
        return run.shell().flow.screen == S::InWorld && run.play() && run.play()->world_ready;
    }, 60s);
}

bool PlayRun::ready() { return shell().flow.screen != S::Connecting && !shell().flow.busy; }

// Each action waits for the screen it belongs to. Opening a form and submitting it are queued
// together, and their order matters. The account is new, so a roster of exactly one pilot shows
// that the created pilot has arrived.
void PlayRun::sign_in_and_enter(std::string account, std::string pilot)
{
    until("the sign-in screen", [this] { return shell().flow.screen == S::SignIn && ready(); });
    act("create an account", [this, account] {
        pending.push_back(se::OpenCreateAccount {});
        pending.push_back(se::SubmitCreateAccount { account, SecretString("correct horse"), true });
    });
    until("the recovery key", [this] { return shell().flow.screen == S::SaveRecoveryKey; });
    act("recovery key saved", [this] { pending.push_back(se::RecoveryKeySaved {}); });
    until("the pilot directory", [this] { return shell().flow.screen == S::SelectPilot && ready(); });
    act("create a pilot", [this, pilot] {
        pending.push_back(se::OpenCreatePilot {});
        pending.push_back(se::SubmitCreatePilot { pilot });
    });
    until("the new pilot", [this] {
        return shell().flow.screen == S::SelectPilot && ready() && shell().flow.roster.size() == 1
            && shell().flow.selected_pilot;
    });
    act("enter the world", [this] { pending.push_back(se::PlayPilot { *shell().flow.selected_pilot }); });
    until("in the world", [this] {
        return shell().flow.screen == S::InWorld && play() && play()->flight_control_active;
    });
}

std::string PlayRun::step_pace() const
{
    return " (" + frame_pace(step_frames, PlayClock::now() - step_started) + ")";
}

bool PlayRun::frame()
{
    if (each_frame)
        each_frame();
    if (steps.empty())
        return false;
    // Counted before the step runs, so that a timeout message includes the current frame.
    ++step_frames;
    ++run_frames;
    // At most one step is tried per frame, so each queued step costs at least one frame, even an
    // act.
    if (steps.front().second()) {
        // A step that failed the run has cleared the steps, itself too.
        if (!steps.empty()) {
            record_step_time(steps.front().first, PlayClock::now() - step_started, step_frames);
            steps.pop_front();
        }
        // The next step's limit and frame count start here, not when it was queued.
        step_started = PlayClock::now();
        step_frames = 0;
    }
    return !steps.empty();
}

PlayRun& play_run() { return g_run; }

namespace {

// Runs the client against the universe at `address` until `script` ends,
// then exits with 0 (printing the ok line) when every step held, no picture
// has a fault, `pictures` were taken and a second client's run, if there was
// one, ended well; else with 1.
[[noreturn]] void run_client_in_window(const PlayWindowRun& run, const std::function<void(PlayRun&)>& script,
    size_t pictures, SocketAddress address, Checks& checks)
{
    // The pilot's settings file goes to a folder of this run.
    char data_home[] = "/tmp/tervanix-play-window-XXXXXX";
    if (!mkdtemp(data_home)) {
        checks.expect(false, "a folder for the settings file");
        checks.finish();
    }
    setenv("XDG_DATA_HOME", data_home, 1);
    // This only queues steps. The client does not exist yet, so a script may reach for it only
    // from inside a step.
    script(g_run);

    LaunchOptions options;
    options.tls_server_name = "localhost";
    options.server_addr = address;
    options.assets_dir = assetfmt::default_asset_root();
    options.insecure = true; // the test certificate is not in the system's trust
    options.cruise_ticks = 120;
    // Comes after the defaults, so a run can change any of them, and before the game data is
    // loaded, so a changed assets folder is used there too.
    if (run.launch)
        run.launch(options);
    auto data = sim::load_game_data(options.assets_dir / "data");
    if (!data) {
        checks.expect(false, "the cooked set carries the game data: " + data.error().one_line());
        checks.finish();
    }

    // The first step's time starts with the run, not with the process, which
    // may have run other tests before this one.
    g_run.step_started = g_run.run_started = PlayClock::now();
    // A bound for the whole run, which also catches steps that wait without a limit. The observer
    // checks it and names the step the run was stuck at.
    auto const deadline = PlayClock::now() + 600s;
    auto observer = [&](engine::GpuContext const& gpu, gpu::Texture const& surface) {
        if (PlayClock::now() > deadline) {
            checks.expect(false, "the run ends within 600 s; at " + (g_run.steps.empty() ? "" : g_run.steps.front().first));
            checks.finish();
        }
        if (!g_run.wanted_picture)
            return;
        // The request is emptied before the read-back, so a failed one is reported as a failed
        // check and does not leave the script waiting for its picture.
        std::string const name = *std::exchange(g_run.wanted_picture, std::nullopt);
        auto read = gpu::read_back_texture(gpu.device, surface);
        checks.expect(read.has_value(), "reading back " + name);
        if (!read)
            return;
        RgbaImage const image = rgba_from_readback(*read);
        auto const path = std::filesystem::path(TERVANIX_ARTIFACT_DIR) / run.artifact_folder / (name + ".png");
        checks.expect(write_png(path, image), "writing " + path.string());
        // Set before the fault check is called, so that a run's own check can tell which picture
        // it is looking at.
        g_run.picture_in_hand = name;
        auto const fault = (run.picture_fault ? run.picture_fault : not_showing_the_world)(image);
        checks.expect(!fault, name + " " + fault.value_or(""));
        g_run.pictures.push_back(name);
    };
    auto config = client_app_config(options);
    if (!run.multisampled)
        config.main_pass_samples = 1;
    auto ran = engine::run_engine_observed(std::move(config),
        std::make_unique<RunningFactory>(options, std::move(*data)), observer);
    checks.expect(ran.has_value(), "the client runs: " + (ran ? std::string() : ran.error().one_line()));
    for (auto const& failure : g_run.failures)
        checks.expect(false, failure);
    std::filesystem::remove_all(data_home);
    record_frame_rate(g_run);
    // The count must match exactly: a run whose steps ended early fails here even if each picture
    // it took was good.
    checks.expect(g_run.pictures.size() == pictures,
        std::to_string(pictures) + " pictures were taken, not " + std::to_string(g_run.pictures.size()));
    // Finishing ends this process and the universe in it, in which the second client still plays,
    // so that client gets up to 120 s to end first. In the second client's own process
    // companion_pid is not set and this is skipped.
    if (g_run.companion_pid > 0) {
        for (auto const until = PlayClock::now() + 120s; !g_run.companion_ended() && PlayClock::now() < until;)
            std::this_thread::sleep_for(50ms);
        checks.expect(g_run.companion_ended() && g_run.companion_status == 0, "the second client's run ends well");
    }
    checks.finish();
}

// The second client of a run: a process of its own, forked before the
// universe starts, that waits for the universe's port on `port_pipe`.
[[noreturn]] void run_companion(const PlayWindowRun& run, int port_pipe)
{
    Checks checks { run.ok_line + " (second client)" };
    char text[16] = {};
    // Blocks until the port is written or the other end closes. The buffer starts zeroed and its
    // last byte is never filled, so the text is terminated. Nothing read leaves port 0, which is
    // refused below.
    ssize_t const got = read(port_pipe, text, sizeof text - 1);
    close(port_pipe);
    unsigned long const port = got > 0 ? std::strtoul(text, nullptr, 10) : 0;
    if (port == 0 || port > 65535) {
        checks.expect(false, "the second client is told the universe's port");
        checks.finish();
    }
    run_client_in_window(run, run.companion, run.companion_pictures,
        SocketAddress(asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port)), checks);
}

} // namespace

bool PlayRun::companion_ended()
{
    // An ended child can be collected only once, so its status is kept for later calls. Until it
    // ends, waitpid returns 0 here. A death by signal is stored as -1 and cannot pass for a good
    // exit.
    if (companion_status)
        return true;
    int status = 0;
    if (companion_pid <= 0 || waitpid(companion_pid, &status, WNOHANG) != companion_pid)
        return false;
    companion_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

void run_play_in_window(PlayWindowRun run)
{
    Checks checks { run.ok_line };
    int port_pipe[2] = { -1, -1 };
    if (run.companion) {
        // Forked first, while this process runs no thread of the universe.
        checks.expect(pipe(port_pipe) == 0, "a pipe to the second client");
        // Without a pipe no child is started, and the check below fails. The child never comes
        // back from run_companion, so it starts no universe of its own.
        pid_t const companion = port_pipe[0] >= 0 ? fork() : -1;
        if (companion == 0) {
            // If the child kept its copy of the write end, its read would never see the pipe close
            // when the parent stops early.
            close(port_pipe[1]);
            run_companion(run, port_pipe[0]);
        }
        close(port_pipe[0]);
        checks.expect(companion > 0, "the second client's process starts");
        g_run.companion_pid = companion;
    }
    tervanix::test::UniverseServerOptions universe;
    universe.universe.start_zone = "Kharon Drift";
    // Runs after the start zone is set, so a run can choose another.
    if (run.universe)
        run.universe(universe);
    auto started = tervanix::test::UniverseServer::start(std::move(universe));
    if (!started) {
        checks.expect(false, "the test universe starts: " + started.error().one_line());
        checks.finish();
    }
    // This local owns the universe. The call at the end does not return, so the server stays up
    // for the whole run.
    auto server = std::move(*started);
    g_run.server = server.get();
    if (run.companion) {
        // The port is known only once the universe is up, long after the fork, hence the pipe.
        std::string const port = std::to_string(server->address().port());
        checks.expect(write(port_pipe[1], port.data(), port.size()) == ssize_t(port.size()), "telling the second client the port");
        close(port_pipe[1]);
    }
    run_client_in_window(run, run.script, run.pictures, server->address(), checks);
}

void PlayWindowTest::SetUp()
{
    // The fast style forks right at the death test's statement, so the child inherits the display
    // set up here instead of starting the test program anew.
    GTEST_FLAG_SET(death_test_style, "fast");
    ASSERT_FALSE(m_xvfb.display().empty()) << "Xvfb did not start (install xvfb: scripts/setup)";
    m_xvfb.use_for_sdl();
}

} // namespace tervanix::client::test
