// The graphical client over a link whose way toward the universe goes dark
// while the world keeps coming to it (the lossy relay between them). W is
// pressed in an outage of 3 s; once the link is back the universe must take
// an input of the held key within 1.5 s, at whatever rate the window draws
// (TERVANIX_WINDOW_FRAME_SECONDS=0.5 holds it at two frames a second). A
// longer outage tells the pilot on the HUD's error line, and the notice goes
// once the inputs are taken again. The time each run took to answer goes to
// build/artifacts/play/link-outage-answer.txt.

#include "tests/client/play_window_harness.h"

#include "client/hud/hud_models.h"
#include "client/play/play_events.h"
#include "tests/client/window_events.h"
#include "tests/support/lossy_relay.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

namespace tervanix::client::test {
namespace {

using namespace std::chrono_literals;

// The relay of the running child process, between the client and the universe.
std::optional<tervanix::test::LossyRelay> outage_relay;

double own_server_speed(PlayRun& run)
{
    if (!run.play() || !run.play()->game.own_ship_server)
        return 0.0;
    auto const& velocity = run.play()->game.own_ship_server->state.velocity;
    return glm::length(glm::dvec2 { velocity.x, velocity.y });
}

// When the link came back, the newest input sent before, and when the
// universe took a newer one, as a thread watching the universe saw it: the
// window's frames may be half a second apart.
struct LinkReturn {
    PlayClock::time_point at;
    uint64_t input_tick = 0;
    std::atomic<bool> taken { false };
    PlayClock::time_point taken_at;
    std::jthread watch;
};

void answer_the_held_key_after_an_outage(PlayRun& run)
{
    run.sign_in_and_enter("Window_Deaf", "Lyra_5");
    run.until("inputs are acknowledged", [&run] { return run.play()->acked_input_tick > 0; }, 60s);
    run.pause(2000ms);
    run.act("the way to the universe goes dark", [] { outage_relay->set_loss(1.0, 0.0); });
    run.act("W (down)", [] { push_key(SDL_SCANCODE_W, true); });
    run.pause(3000ms);
    auto const back = std::make_shared<LinkReturn>();
    run.act("the link comes back", [&run, back] {
        outage_relay->set_loss(0.0);
        back->at = PlayClock::now();
        back->input_tick = run.play()->input_tick;
        back->watch = std::jthread([server = run.server, back = back.get()](std::stop_token stop) {
            for (auto const until = PlayClock::now() + 30s; !stop.stop_requested() && PlayClock::now() < until;) {
                auto const pilot = server->pilot("Lyra_5");
                if (pilot && pilot->last_input_tick > back->input_tick) {
                    back->taken_at = PlayClock::now();
                    back->taken = true;
                    return;
                }
                std::this_thread::sleep_for(5ms);
            }
        });
    });
    run.until("the universe takes an input of the held key", [back] { return back->taken.load(); }, 40s);
    run.until("the client hears it was taken", [&run, back] {
        return run.play()->acked_input_tick > back->input_tick;
    }, 30s);
    run.act("within a second and a half", [&run, back] {
        double const taken = std::chrono::duration<double>(back->taken_at - back->at).count();
        double const heard = std::chrono::duration<double>(PlayClock::now() - back->at).count();
        auto const path = std::filesystem::path(TERVANIX_ARTIFACT_DIR) / "play" / "link-outage-answer.txt";
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::app) << "taken_s=" << taken << " heard_s=" << heard << " frames_a_second="
            << double(run.run_frames) / std::chrono::duration<double>(PlayClock::now() - run.run_started).count() << "\n";
        std::printf("the universe took the held key %.3f s after the link came back (the client heard it after %.3f s)\n",
            taken, heard);
        if (taken > 1.5)
            run.failures.push_back("the universe took the held key's first input " + std::to_string(taken)
                + " s after the link came back");
    });
    run.until("the ship moves", [&run] { return own_server_speed(run) > 5.0; }, 30s);
    run.act("W (up)", [] { push_key(SDL_SCANCODE_W, false); });

    run.act("the way to the universe goes dark again", [] { outage_relay->set_loss(1.0, 0.0); });
    run.until("the pilot is told", [&run] {
        auto const notice = hud::error_notice(*run.play(), PlayClock::now());
        return notice && notice->title.find("acknowledged no input") != std::string::npos;
    }, 8s);
    run.picture("input-silence-notice");
    run.act("the link comes back again", [] { outage_relay->set_loss(0.0); });
    run.until("the notice goes", [&run] { return !play::input_silence_notice(*run.play(), PlayClock::now()); }, 30s);
}

using LinkOutageWindow = PlayWindowTest;

TEST_F(LinkOutageWindow, TheHeldKeyIsAnsweredSoonAfterTheWayToTheUniverseComesBack)
{
    auto const through_the_relay = [](LaunchOptions& options) {
        outage_relay.emplace(play_run().server->address(), tervanix::test::LossyRelayOptions { .seed = 11 });
        options.server_addr = outage_relay->address();
    };
    EXPECT_EXIT(run_play_in_window({ .ok_line = "outage ok",
                    .launch = through_the_relay,
                    .script = answer_the_held_key_after_an_outage,
                    .pictures = 1 }),
        testing::ExitedWithCode(0), "outage ok");
}

} // namespace
} // namespace tervanix::client::test
