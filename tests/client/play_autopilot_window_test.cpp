// The graphical client started with --autopilot flies by itself: after ten
// seconds of fixed steps in the world the ship has moved, in the client's own prediction and
// in the test universe, and the frame is kept as
// build/artifacts/play/window-autopilot.png.

#include "client/command_line.h"
#include "client/play/play_events.h"
#include "tests/client/play_window_harness.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <string>
#include <vector>

namespace tervanix::client::test {
namespace {

using namespace std::chrono_literals;

constexpr char pilot_name[] = "Auto_Lyra";
constexpr double least_distance = 30; // metres in ten seconds; the wander pattern flies far more

// Ten seconds of the client's fixed steps: a slow frame rate stretches them
// over more wall-clock time, it does not shorten the flight.
constexpr uint64_t ten_seconds_of_steps = 300;

struct Travel {
    std::optional<glm::dvec2> client_start;
    std::optional<glm::dvec2> server_start;
    uint64_t inputs_at_start = 0;
    uint64_t server_tick_at_start = 0;
};
Travel g_travel;

std::optional<glm::dvec2> client_position(PlayRun& run)
{
    auto const pose = play::own_ship_visual_pose(*run.play());
    return pose ? std::optional(pose->position) : std::nullopt;
}

std::optional<glm::dvec2> server_position(PlayRun& run)
{
    auto const pilot = run.server->pilot(pilot_name);
    return pilot ? pilot->position : std::nullopt;
}

void check_moved(PlayRun& run, std::string_view who, std::optional<glm::dvec2> start, std::optional<glm::dvec2> now)
{
    if (!start || !now) {
        run.failures.push_back(std::string(who) + " knows the ship's position");
        return;
    }
    double const moved = glm::length(*now - *start);
    if (!(moved > least_distance))
        run.failures.push_back(std::string(who) + ": the ship moved " + std::to_string(moved) + " m");
}

void fly_ten_seconds(PlayRun& run)
{
    run.sign_in_and_enter("Auto_Flyer", pilot_name);
    run.act("the autopilot flies", [&run] {
        if (!run.play()->autopilot)
            run.failures.push_back("--autopilot reaches the play session");
    });
    run.until("the universe sees the ship", [&run] { return server_position(run).has_value(); });
    run.act("note the start", [&run] {
        g_travel.client_start = client_position(run);
        g_travel.server_start = server_position(run);
        g_travel.inputs_at_start = run.play()->inputs_sent;
        auto const pilot = run.server->pilot(pilot_name);
        g_travel.server_tick_at_start = pilot ? pilot->last_input_tick : 0;
    });
    run.until("ten seconds of steps flown",
        [&run] { return run.play()->inputs_sent - g_travel.inputs_at_start >= ten_seconds_of_steps; });
    run.until("the universe received them", [&run] {
        auto const pilot = run.server->pilot(pilot_name);
        // Most of them: an input datagram may be lost on the way.
        return pilot && pilot->last_input_tick >= g_travel.server_tick_at_start + ten_seconds_of_steps * 9 / 10;
    });
    run.act("the ship moved", [&run] {
        check_moved(run, "the client", g_travel.client_start, client_position(run));
        check_moved(run, "the universe", g_travel.server_start, server_position(run));
    });
    run.picture("autopilot");
}

void launch_on_autopilot(LaunchOptions& options)
{
    std::vector<std::string> const words { "client", "--autopilot" }; // the program, then its flags
    auto const args = parse_command_line(words);
    if (!args)
        play_run().failures.push_back("--autopilot is a flag of the command line");
    options.autopilot = args && args->autopilot;
}

using AutopilotWindow = PlayWindowTest;

TEST_F(AutopilotWindow, FliesByItselfForTenSeconds)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "autopilot ok",
                    .launch = launch_on_autopilot,
                    .script = fly_ten_seconds,
                    .pictures = 1 }),
        testing::ExitedWithCode(0), "autopilot ok");
}

} // namespace
} // namespace tervanix::client::test
