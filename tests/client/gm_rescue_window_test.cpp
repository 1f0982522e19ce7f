// A GM's rescue seen in the pilot's window: the pilot flies away from the
// zone's spawn point on held keys in the real client, a GM duty worker of
// the same run rescues it, and the pilot's own window shows its ship back at
// rest by the spawn point, with the flash of an arrival and the zone's name
// on the HUD. Its pictures go to build/artifacts/gm/window-*.png.

#include "tests/client/play_window_harness.h"

#include "client/hud/hud_models.h"
#include "client/play/play_events.h"
#include "tests/client/gm_worker_rig.h"
#include "tests/client/window_events.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace tervanix::client::test {
namespace {

using namespace std::chrono_literals;

// The GM console of the running child process: a duty worker beside the
// pilot's window, as an operator's console would be beside the game.
std::optional<WorkerRig> rescuing_console;

// Out of the dock range of the station by the spawn point, which the HUD
// tells, and far enough that the way back is no drift.
constexpr double flown_away_m = 600;
// A ship launched at rest holds its place to the snapshot's centimetre; the
// drawn ship may lag its snapshots by a little more.
constexpr double reported_near_m = 3;
constexpr double drawn_near_m = 5;
constexpr double at_rest_m_s = 0.1;

// Where the pilot's client last heard from the universe that its ship is,
// and how fast it goes; none before the first snapshot of the ship.
struct ReportedShip {
    glm::dvec2 position;
    double speed = 0;
};

std::optional<ReportedShip> reported_own_ship(PlayRun& run)
{
    play::PlayState const* play = run.play();
    if (!play || !play->game.own_ship_server)
        return std::nullopt;
    net::EntityState const& state = play->game.own_ship_server->state;
    return ReportedShip { { state.position.x, state.position.y },
        glm::length(glm::dvec2 { state.velocity.x, state.velocity.y }) };
}

// The title of the HUD's notice of where the ship is ("DOCK RANGE — F to
// dock"), empty without one.
std::string where_the_hud_says(PlayRun& run)
{
    hud::HudFrameFacts facts;
    facts.now = PlayClock::now();
    facts.own_position = play::own_position(*run.play());
    auto const notice = hud::state_notice(*run.play(), facts);
    return notice ? notice->title : std::string();
}

// Takes what the duty worker told the console until `wanted` (as
// WorkerRig::describe_event names it) comes; false when it has not yet.
bool console_told(std::string_view wanted)
{
    while (auto event = rescuing_console->events.try_receive())
        if (WorkerRig::describe_event(*event) == wanted)
            return true;
    return false;
}

void console_sends(PlayRun& run, GmDutyCommand command, std::string what)
{
    if (!rescuing_console->commands.try_send(std::move(command))) {
        run.failures.push_back("the console sends " + what);
        run.steps.clear();
    }
}

void rescue_the_pilot_flown_away(PlayRun& run)
{
    run.sign_in_and_enter("Window_Rescue", "Lyra_8");
    auto const entered_at = std::make_shared<glm::dvec2>();
    auto const entry_notice = std::make_shared<std::string>();
    // Where the universe holds the ship once it has flown on the pilot's
    // inputs: a place by the spawn point may overlap the station there, and
    // the ship's first step pushes it out of the station's hull.
    run.until("the ship is seen at rest where it entered", [&run, entered_at, entry_notice] {
        auto const own = reported_own_ship(run);
        if (!own || own->speed > at_rest_m_s || !play::own_position(*run.play()) || run.play()->acked_input_tick == 0)
            return false;
        *entered_at = own->position;
        *entry_notice = where_the_hud_says(run);
        return true;
    }, 60s);

    run.act("a GM goes on duty", [&run] {
        rescuing_console.emplace(GmConnectSettings { run.server->address(), "localhost", true });
        console_sends(run, gm_command::Pair { SecretString(run.server->gm_pairing_code()) }, "its pairing");
    });
    run.until("the GM is on duty", [] { return console_told("Session OnDuty"); }, 60s);
    run.act("the GM observes the pilot's zone", [&run] {
        console_sends(run, gm_command::Observe { run.play()->game.zone->id, {} }, "an observation");
    });
    run.until("the GM observes the zone", [] { return console_told("Server ObserverAttached"); }, 60s);

    auto const away = [&run, entered_at] {
        auto const own = reported_own_ship(run);
        return own ? glm::length(own->position - *entered_at) : -1.0;
    };
    run.act("W (down)", [] { push_key(SDL_SCANCODE_W, true); });
    run.until("the ship flies away from the spawn point", [away] { return away() > flown_away_m; }, 60s,
        [away] { return "the ship " + std::to_string(away()) + " m from where it entered"; });
    run.act("W (up)", [] { push_key(SDL_SCANCODE_W, false); });
    // X holds the throttle at rest, so the rescued ship is not flown off again.
    run.act("X (down)", [] { push_key(SDL_SCANCODE_X, true); });
    run.until("the throttle is at rest", [&run] { return run.play()->throttle_setting == 0.0f; }, 10s);
    run.act("X (up)", [] { push_key(SDL_SCANCODE_X, false); });
    run.picture("flown-away");
    run.act("say where the ship flew", [&run, away] {
        std::printf("flown %.0f m from the spawn point, the HUD says \"%s\"\n", away(), where_the_hud_says(run).c_str());
    });

    auto const arrival_flashed = std::make_shared<bool>(false);
    run.act("the GM rescues the pilot", [&run, arrival_flashed] {
        run.each_frame = [&run, arrival_flashed] {
            if (run.play() && run.play()->jump_flash_start)
                *arrival_flashed = true;
        };
        net::PilotId const pilot = *run.play()->game.pilot_id;
        console_sends(run,
            gm_command::PilotAction { "gm-ui-0-" + std::to_string(pilot.value) + "-rescue-1", pilot,
                net::GmSupportAction::Rescue, "far from the spawn point" },
            "the rescue");
    });
    run.until("the universe applies the rescue", [&run] {
        while (auto event = rescuing_console->events.try_receive()) {
            auto const* told = std::get_if<gm_event::Server>(&*event);
            auto const* result = told ? std::get_if<net::gm_server::PilotActionResult>(&told->message) : nullptr;
            if (!result)
                continue;
            if (result->outcome != net::GmActionOutcome::Applied) {
                run.failures.push_back("the universe applies the rescue, not "
                    + std::string(describe<net::GmActionOutcome>().variants[size_t(result->outcome)]));
                run.steps.clear();
            }
            return true;
        }
        return false;
    }, 60s);
    run.until("the pilot's window shows its ship back by the spawn point, at rest", [&run, entered_at] {
        auto const own = reported_own_ship(run);
        auto const drawn = play::own_position(*run.play());
        return own && glm::length(own->position - *entered_at) < reported_near_m && own->speed < at_rest_m_s && drawn
            && glm::length(*drawn - *entered_at) < drawn_near_m && run.play()->flight_control_active;
    }, 60s, [&run, entered_at] {
        auto const own = reported_own_ship(run);
        auto const drawn = play::own_position(*run.play());
        return "the ship reported " + (own ? std::to_string(glm::length(own->position - *entered_at)) : "nowhere")
            + " m from the spawn point at " + (own ? std::to_string(own->speed) : "no") + " m/s, drawn "
            + (drawn ? std::to_string(glm::length(*drawn - *entered_at)) : "nowhere") + " m from it, flight controls "
            + (run.play()->flight_control_active ? "active" : "inactive");
    });
    run.act("the window shows the arrival", [&run, arrival_flashed, entry_notice] {
        run.each_frame = nullptr;
        if (!*arrival_flashed)
            run.failures.push_back("the window flashes as the ship arrives by the spawn point");
        std::string const location = hud::build_flight_hud_view(*run.play(), {}, false).location;
        if (location != "in " + run.play()->game.zone->name || run.play()->game.zone->name != "Kharon Drift")
            run.failures.push_back("the HUD names the zone the ship is back in, not \"" + location + "\"");
        if (std::string const notice = where_the_hud_says(run); notice != *entry_notice)
            run.failures.push_back("the HUD says \"" + *entry_notice + "\" by the spawn point again, not \"" + notice
                + "\"");
    });
    run.picture("rescued");
    run.act("the GM goes off duty", [] { rescuing_console.reset(); });
}

using GmRescueWindow = PlayWindowTest;

TEST_F(GmRescueWindow, APilotFlownAwaySeesItsShipBackByTheSpawnPointAfterAGmRescue)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "rescue ok",
                    .script = rescue_the_pilot_flown_away,
                    .pictures = 2,
                    .artifact_folder = "gm" }),
        testing::ExitedWithCode(0), "rescue ok");
}

} // namespace
} // namespace tervanix::client::test
