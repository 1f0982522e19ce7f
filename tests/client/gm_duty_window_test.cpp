// The GM duty window against the test universe over QUIC, under a virtual
// display (ctest runs it through xvfb-run): the duty window with a typed code,
// then on duty observing the first system with an NPC ship inspected, and
// the tactical map; and a pilot flying in the system, picked with a click in
// the 3D view. Its pictures go to build/artifacts/gm/.
#include "client/bots/bot.h"
#include "client/bots/headless.h"
#include "client/gm/gm_duty.h"
#include "client/gm/gm_inspector.h"
#include "engine/gpu.h"
#include "engine/input.h"
#include "tests/client/window_events.h"
#include "tests/engine/png_file.h"
#include "tests/support/universe/universe_server.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <sstream>
#include <thread>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;

std::filesystem::path artifact(std::string_view name)
{
    return std::filesystem::path(TERVANIX_SOURCE_DIR) / "build/artifacts/gm" / (std::string(name) + ".png");
}

// Saves the read-back frame; counts the pixels that differ from the darkest
// fill so a blank picture shows up.
size_t save_frame(const gpu::TextureReadback& image, std::string_view name)
{
    std::vector<uint8_t> rgba(size_t(image.width) * image.height * 4);
    bool const bgra = image.format == gpu::TextureFormat::Bgra8Unorm || image.format == gpu::TextureFormat::Bgra8UnormSrgb;
    size_t lit = 0;
    for (size_t i = 0; i < size_t(image.width) * image.height; ++i) {
        auto const* p = reinterpret_cast<const uint8_t*>(image.bytes.data()) + i * 4;
        uint8_t* out = rgba.data() + i * 4;
        out[0] = bgra ? p[2] : p[0];
        out[1] = p[1];
        out[2] = bgra ? p[0] : p[2];
        out[3] = 255;
        lit += out[0] + out[1] + out[2] > 360 ? 1 : 0;
    }
    EXPECT_TRUE(engine::test::write_rgba_png(artifact(name), rgba.data(), image.width, image.height)) << name;
    return lit;
}

TEST(GmDutyWindow, OnDutyWithTheWorldViewTheMapAndAnInspectedShip)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display: ctest runs it under xvfb-run";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto started = test::UniverseServer::start({});
    ASSERT_TRUE(started) << started.error().one_line();
    auto server = std::move(*started);
    std::string const code = server->gm_pairing_code();

    enum class Step { Typing, Pairing, Observing, Moving, Inspecting, Done } step = Step::Typing;
    int frames = 0, step_frames = 0;
    std::optional<std::string> capture; // the picture the next rendered frame becomes
    std::map<std::string, size_t> lit;
    std::optional<uint32_t> inspected;

    GmDutyRunHooks hooks;
    hooks.after_frame = [&](GmDutyConsole& console, const engine::FrameContext& frame) {
        ++frames;
        ++step_frames;
        auto next = [&](Step s) { step = s, step_frames = 0; };
        if (frames > 1500) { // about 25 s: give up with what there is
            ADD_FAILURE() << "stuck at step " << int(step) << ", status " << gm_status_label(console.status);
            frame.exit = true;
        }
        switch (step) {
        case Step::Typing:
            console.pairing_text = format_pairing_code_input(code);
            if (step_frames == 20)
                capture = "duty_window";
            if (step_frames == 22) {
                submit_gm_pairing_code(console);
                next(Step::Pairing);
            }
            break;
        case Step::Pairing:
            if (std::holds_alternative<gm_status::OnDuty>(console.status)) {
                console.system_slot = 1;
                observe_gm_system(console);
                console.tactical_map_open = true;
                next(Step::Observing);
            }
            break;
        case Step::Observing:
            for (auto const& [net_id, record] : console.world.records)
                if (gm_record_npc(record) && gm_entity_position(console.world, net_id)) {
                    inspected = net_id;
                    glm::dvec2 const at = *gm_entity_position(console.world, net_id);
                    frame.orbit.distance = 160;
                    frame.orbit.pitch = frame.orbit.pitch_goal = 50;
                    enqueue_gm_duty_command(console, gm_command::MoveCamera { console.camera_sequence.next(),
                        net::GmCameraPosition { std::llround(at.x * 100) - 6000, std::llround(at.y * 100) } });
                    next(Step::Moving);
                    break;
                }
            break;
        case Step::Moving:
            if (step_frames == 30) {
                select_gm_entity(console, inspected);
                next(Step::Inspecting);
            }
            break;
        case Step::Inspecting:
            // The ship flies on: the camera catches up with it before the picture.
            if (step_frames == 40)
                if (auto at = gm_entity_position(console.world, *inspected))
                    enqueue_gm_duty_command(console, gm_command::MoveCamera { console.camera_sequence.next(),
                        net::GmCameraPosition { std::llround(at->x * 100), std::llround(at->y * 100) } });
            // The map window would hide the ship at the centre of the view.
            console.tactical_map_open = step_frames < 50 || step_frames > 62;
            if (step_frames == 60)
                capture = "on_duty";
            if (step_frames == 75)
                capture = "tactical_map";
            if (step_frames == 78) {
                EXPECT_TRUE(console.world.observing);
                EXPECT_EQ(console.selection, inspected);
                EXPECT_GT(console.world.snapshot_count, 0u);
                next(Step::Done);
                frame.exit = true;
            }
            break;
        case Step::Done:
            break;
        }
    };
    hooks.observer = [&](const engine::GpuContext& gpu, const gpu::Texture& surface) {
        if (!capture)
            return;
        auto image = gpu::read_back_texture(gpu.device, surface);
        ASSERT_TRUE(image) << image.error().one_line();
        lit[*capture] = save_frame(*image, *capture);
        capture.reset();
    };

    GmDutyLaunch launch { "localhost", server->address(), true, std::filesystem::path(TERVANIX_BUILD_DIR) / "assets" };
    auto ran = run_gm_duty_client(std::move(launch), std::move(hooks));
    ASSERT_TRUE(ran) << ran.error().one_line();
    EXPECT_EQ(step, Step::Done);
    EXPECT_GT(lit["duty_window"], 500u) << "the duty window shows text";
    EXPECT_GT(lit["on_duty"], 2000u) << "the on-duty screen shows its panels and the zone";
    EXPECT_GT(lit["tactical_map"], 2000u);
}

// A headless pilot flying in the universe's first system while the test runs.
// It is landed, not dropped: the bot waits on its connection's inbound queue
// between ticks, and that wait (held by the queue, which the waiting bot
// holds in turn) would outlive a runtime stopped under it, keeping the bot's
// connection and endpoint alive for good. Stopped, the bot ends as its time
// would, says goodbye and closes, and the runtime runs out of work.
class FlyingPilot {
public:
    FlyingPilot(std::string name, std::string server)
    {
        Args args;
        args.name = std::move(name);
        args.seconds = 60;
        args.insecure = true;
        args.dev_auth = true;
        args.cruise_seconds = 2;
        m_done = asio::co_spawn(m_runtime,
            run_headless_bots(std::move(args), std::move(server), run_bot, HeadlessOutput { m_out, m_err },
                HeadlessControls { .stop = m_stop }),
            asio::use_future);
        std::promise<void> ran;
        m_ran = ran.get_future();
        m_thread = std::thread([this, ran = std::move(ran)]() mutable {
            m_runtime.run();
            ran.set_value();
        });
    }
    ~FlyingPilot()
    {
        m_stop->store(true);
        if (m_ran.wait_for(landing_limit) != std::future_status::ready) {
            ADD_FAILURE() << "the pilot's run did not end within " << landing_limit.count() << " s of its stop";
            m_runtime.stop();
        }
        m_thread.join();
    }

private:
    static constexpr std::chrono::seconds landing_limit { 30 };
    asio::io_context m_runtime;
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    std::ostringstream m_out, m_err;
    std::future<Result<void>> m_done;
    std::future<void> m_ran; // ready once the runtime has run out of work
    std::thread m_thread;
};

std::optional<uint32_t> find_pilot_ship(const GmDutyConsole& console, std::string_view name)
{
    for (auto const& [net_id, record] : console.world.records) {
        auto const* ship = std::get_if<net::entity_static::Ship>(&record);
        auto const* player = ship ? std::get_if<net::actor_identity::Player>(&ship->actor) : nullptr;
        if (player && player->name == name && gm_entity_position(console.world, net_id))
            return net_id;
    }
    return std::nullopt;
}

// The camera over the ship, so it stays in the middle of the 3D view.
void follow(GmDutyConsole& console, glm::dvec2 at)
{
    enqueue_gm_duty_command(console, gm_command::MoveCamera { console.camera_sequence.next(),
        net::GmCameraPosition { std::llround(at.x * 100), std::llround(at.y * 100) } });
}

// The console draws and picks the ship where the latest snapshot puts it. A
// press aimed at one frame's picture is taken in the next frame, and with the
// software renderer of a busy machine frames come 100-200 ms apart while
// snapshots come every 100 ms: the next frame often holds a newer snapshot,
// and the ship, at up to about 100 m/s, has moved on by up to 20 m. From
// 700 m away that is under 25 pixels, inside the pick's reach; the camera
// stays put while the click is tried, as a person's would. When the ship
// still moved out of reach before the press was taken, the click is tried
// again; a press that the pressing frame shows on the ship and that picks
// nothing is a fault. The picture is taken closer, with the camera following.
TEST(GmDutyWindow, APilotFlyingInTheSystemIsPickedWithAClickAndInspectedByName)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display: ctest runs it under xvfb-run";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto started = test::UniverseServer::start({});
    ASSERT_TRUE(started) << started.error().one_line();
    auto server = std::move(*started);
    std::string const pilot_name = "Ada_Vance";
    FlyingPilot pilot(pilot_name, test::endpoint_text(server->address()));
    std::string const code = server->gm_pairing_code();

    enum class Step { Pairing, Finding, Aiming, Clicking, Releasing, Inspecting, Done } step = Step::Pairing;
    int frames = 0, step_frames = 0;
    bool capture = false;
    size_t lit = 0;
    std::optional<uint32_t> ship;
    std::string title;
    uint64_t snapshots_seen = 0; // snapshot_count at the previous frame's end
    glm::dvec2 aimed_at {};
    int stale_clicks = 0;
    bool missed_on_the_ship = false;
    constexpr int max_stale_clicks = 20;
    constexpr double aiming_distance_m = 700, picture_distance_m = 220;
    constexpr double surely_on_the_ship_px = 20; // within the pick's 28-pixel reach

    GmDutyRunHooks hooks;
    hooks.after_frame = [&](GmDutyConsole& console, const engine::FrameContext& frame) {
        ++frames;
        ++step_frames;
        auto next = [&](Step s) { step = s, step_frames = 0; };
        if (frames > 2400) {
            ADD_FAILURE() << "stuck at step " << int(step) << ", status " << gm_status_label(console.status);
            frame.exit = true;
        }
        bool const new_snapshot = console.world.snapshot_count != snapshots_seen;
        snapshots_seen = console.world.snapshot_count;
        auto ship_at = [&] { return ship ? gm_entity_position(console.world, *ship) : std::nullopt; };
        switch (step) {
        case Step::Pairing:
            console.pairing_text = format_pairing_code_input(code);
            if (step_frames == 5)
                submit_gm_pairing_code(console);
            if (std::holds_alternative<gm_status::OnDuty>(console.status)) {
                console.system_slot = 1;
                observe_gm_system(console);
                next(Step::Finding);
            }
            break;
        case Step::Finding:
            if ((ship = find_pilot_ship(console, pilot_name))) {
                frame.orbit.distance = aiming_distance_m;
                frame.orbit.pitch = frame.orbit.pitch_goal = 50;
                next(Step::Aiming);
            }
            break;
        case Step::Aiming:
            // The camera comes over the flying ship, then holds still; the
            // pointer goes where the ship shows, as a person's would, and
            // presses there just after a snapshot arrives.
            if (auto at = ship_at()) {
                if (step_frames % 4 == 1 && step_frames < 30 && stale_clicks == 0)
                    follow(console, *at);
                auto screen = orbit_projector(frame.orbit, frame.surface_size.width, frame.surface_size.height)(*at);
                if (screen && (step_frames > 40 || stale_clicks > 0) && new_snapshot) {
                    test::push_pointer(float(screen->x), float(screen->y));
                    test::push_button(true);
                    aimed_at = *screen;
                    next(Step::Clicking);
                }
            }
            break;
        case Step::Clicking:
            // The console picks in the frame that takes the press.
            if (!frame.input.held_buttons.contains(engine::ButtonId { engine::ButtonKind::Left })) {
                if (step_frames > 10) {
                    ADD_FAILURE() << "the press never reached the console";
                    next(Step::Done);
                    frame.exit = true;
                }
                break;
            }
            test::push_button(false);
            if (console.selection != ship) {
                auto at = ship_at();
                auto screen = at ? orbit_projector(frame.orbit, frame.surface_size.width, frame.surface_size.height)(*at)
                                 : std::nullopt;
                bool const on_the_ship = screen && glm::length(*screen - aimed_at) <= surely_on_the_ship_px;
                if (!on_the_ship && ++stale_clicks < max_stale_clicks) {
                    next(Step::Releasing);
                    break;
                }
                missed_on_the_ship = on_the_ship;
            }
            frame.orbit.distance = picture_distance_m;
            next(Step::Inspecting);
            break;
        case Step::Releasing:
            // The camera catches up with the ship and settles before the next try.
            if (auto at = ship_at(); at && step_frames == 1)
                follow(console, *at);
            if (step_frames == 12)
                next(Step::Aiming);
            break;
        case Step::Inspecting:
            if (auto at = ship_at(); at && step_frames % 4 == 1)
                follow(console, *at);
            if (step_frames == 30)
                capture = true;
            if (step_frames == 32) {
                if (console.selection)
                    if (auto record = console.world.records.find(*console.selection); record != console.world.records.end())
                        title = build_gm_entity_table(*console.selection, record->second, nullptr).title;
                next(Step::Done);
                frame.exit = true;
            }
            break;
        case Step::Done:
            break;
        }
    };
    hooks.observer = [&](const engine::GpuContext& gpu, const gpu::Texture& surface) {
        if (!capture)
            return;
        auto image = gpu::read_back_texture(gpu.device, surface);
        ASSERT_TRUE(image) << image.error().one_line();
        lit = save_frame(*image, "window-pilot-selected");
        capture = false;
    };

    GmDutyLaunch launch { "localhost", server->address(), true, std::filesystem::path(TERVANIX_BUILD_DIR) / "assets" };
    auto ran = run_gm_duty_client(std::move(launch), std::move(hooks));
    ASSERT_TRUE(ran) << ran.error().one_line();
    EXPECT_EQ(step, Step::Done);
    ASSERT_TRUE(ship) << "the pilot's ship is observed";
    EXPECT_FALSE(missed_on_the_ship) << "a press on the ship where the console shows it picked nothing";
    EXPECT_LT(stale_clicks, max_stale_clicks) << "the ship moved out of reach before every press was taken";
    EXPECT_EQ(title, pilot_name) << "the click selects the pilot's ship and the inspector names the pilot";
    EXPECT_GT(lit, 2000u);
}

} // namespace
} // namespace tervanix::client
