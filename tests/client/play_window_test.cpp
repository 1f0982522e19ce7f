// The graphical client plays in a real window against the test universe: a
// new account and pilot enter the world through the shell, and the in-world
// frame flies, docks, undocks and warps over a planet. Each step's frame is
// read back into build/artifacts/play/window-*.png for a person to look at.

#include "tests/client/play_window_harness.h"

#include <gtest/gtest.h>

namespace tervanix::client::test {
namespace {

using namespace std::chrono_literals;

void fly_dock_undock_and_warp(PlayRun& run)
{
    run.sign_in_and_enter("Window_Flyer", "Lyra_9");
    run.picture("in-world");

    // The spawn point lies in the station's docking circle.
    run.act("dock", [&run] { send_dock(*run.shell().net); });
    run.until("docked", [&run] { return run.play() && run.play()->game.docked.has_value(); });
    run.picture("docked");
    run.act("undock", [&run] {
        send_client_message(*run.shell().net, net::client_reliable::Undock { run.play()->game.docked->ship.id });
    });
    run.until("undocked",
        [&run] { return run.play() && !run.play()->game.docked && run.play()->flight_control_active; });
    run.picture("undocked");

    run.act("fly on the autopilot", [&run] { run.play()->autopilot = true; });
    run.pause(5000ms);
    run.picture("flying");

    run.act("warp over a planet", [&run] {
        auto const& zone = *run.play()->game.zone;
        if (zone.planets.empty()) {
            run.failures.push_back("the zone has a planet");
            return;
        }
        send_warp(*run.shell().net, net::poi_target::Planet { zone.planets[0].id });
    });
    run.until("the warp starts", [&run] { return run.play()->own_ship_from_snapshots; });
    run.picture("warping");
    run.until("the warp ends", [&run] { return !run.play()->own_ship_from_snapshots; }, 40s);
    run.picture("over-planet");

    // The session menu and its settings window (another area's work) join
    // the run here: open the menu, change a setting, see it persisted.
}

using PlayWindow = PlayWindowTest;

TEST_F(PlayWindow, SignsInFliesDocksUndocksAndWarps)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "play ok", .script = fly_dock_undock_and_warp, .pictures = 6 }),
        testing::ExitedWithCode(0), "play ok");
}

} // namespace
} // namespace tervanix::client::test
