// A player station's owner in the graphical client, in a real window on an
// Xvfb server of the test's own, against the test universe over QUIC: the
// pilot docks at the station it owns, walks into its interior on foot, uses
// the Dock Control console with E and finds the owner panel on the Dock
// Control page; there it renames the station and starts the parts
// fabricator. The pictures are saved as
// build/artifacts/player_station/window-owner-*.png.

#include "tests/client/play_window_harness.h"

#include "client/ground/ground_interactions.h"
#include "client/play/service_windows.h"
#include "client/ui/ui_item_log.h"
#include "tests/client/concourse_fixture.h"
#include "tests/client/window_events.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <set>

namespace tervanix::client::test {
namespace {

using namespace std::chrono_literals;
using OwnerService = net::CharacterService;

constexpr const char* owner_pilot = "Owner_7";
constexpr const char* owner_station = "Owners Haven";
constexpr const char* owner_new_name = "Haven Prime";

UiItemLog& owner_items()
{
    static UiItemLog log;
    return log;
}

PlayerStationSession& owner_session(PlayRun& run)
{
    return run.play()->player_station;
}

std::optional<net::StationId>& owned_station()
{
    static std::optional<net::StationId> station;
    return station;
}

// Points at the widget drawn under `label` and clicks it; the step fails
// when it is missing or disabled.
void owner_click(PlayRun& run, std::string label)
{
    click_logged_item(run, owner_items(), std::move(label));
}

// Signs in, is given a station where the ship floats, docks there, walks in
// and opens the owner panel at Dock Control.
void walk_into_own_station(PlayRun& run)
{
    run.sign_in_and_enter("Station_Owner", owner_pilot);
    run.act("watch the interface", [&run] {
        ImGui::SetCurrentContext(run.ui);
        attach_ui_item_log(&owner_items());
    });
    run.act("a station of the pilot's own where the ship floats", [&run] {
        auto const pilot = run.server->pilot(owner_pilot);
        if (pilot && pilot->position)
            owned_station() = run.server->give_player_station(owner_pilot, owner_station, *pilot->position);
        if (!owned_station()) {
            run.failures.push_back("the pilot is given a station");
            run.steps.clear();
        }
    });
    run.until("the client knows the station", [&run] {
        return run.play()->game.player_stations.contains(*owned_station());
    }, 10s);
    tap_key(run, "F docks", SDL_SCANCODE_F);
    run.until("walked in on docking", [&run] {
        auto const* walker = walking_character(run);
        return walker && walker->state && run.play()->character_play.kit_interior;
    }, 30s);
    run.until("the interior is the own, editable station", [&run] {
        auto const& interior = run.play()->character_play.kit_interior;
        return interior && interior->station == *owned_station() && interior->can_edit;
    }, 5s);
    run.pause(1500ms);
    run.picture("owner-interior");

    walk_to_service(run, "walk to the dock control", station_dock_control_point, OwnerService::DockControl, room_walk_limit);
    run.pause(300ms);
    run.picture("owner-dock-control-prompt");
    tap_key(run, "E", SDL_SCANCODE_E);
    run.until("Dock Control opens", [&run] {
        return play::open_service(play::character_ui_facts(*run.play())) == OwnerService::DockControl;
    }, 20s);
    run.until("the owner panel holds the station's management view", [&run] {
        auto const& management = owner_session(run).management;
        return management && management->info.id == *owned_station();
    }, 20s);
    run.until("the fabricator's view arrives", [&run] {
        auto const& factory = owner_session(run).factory;
        return factory && factory->station == *owned_station();
    }, 20s);
    run.act("move the pointer off the interface", [] { push_pointer(1800, 100); });
    run.pause(600ms);
    run.picture("owner-panel");
}

void rename_and_start_the_factory(PlayRun& run)
{
    walk_into_own_station(run);

    owner_click(run, "##rename");
    run.act("select the old name", [] {
        push_key(SDL_SCANCODE_LCTRL, true);
        push_key(SDL_SCANCODE_A, true);
        push_key(SDL_SCANCODE_A, false);
        push_key(SDL_SCANCODE_LCTRL, false);
    });
    run.pause(200ms);
    run.act("type the new name", [] { push_text(owner_new_name); });
    run.until("the new name is typed", [&run] { return owner_session(run).rename_text == owner_new_name; }, 10s);
    owner_click(run, "Rename");
    run.until("the station carries the new name", [&run] {
        auto const& management = owner_session(run).management;
        return management && management->info.name.view() == owner_new_name;
    }, 20s);

    owner_click(run, "Commission");
    run.until("the fabricator is commissioned", [&run] {
        auto const& factory = owner_session(run).factory;
        return factory && factory->state.commissioned && !owner_session(run).pending_factory_command;
    }, 20s);
    owner_click(run, "Load Inputs");
    run.until("the fabricator runs", [&run] {
        auto const& factory = owner_session(run).factory;
        return factory && factory->state.status == net::FactoryStatus::Running && factory->state.progress_ms > 1500;
    }, 20s);
    run.act("move the pointer off the interface", [] { push_pointer(1800, 100); });
    run.pause(400ms);
    run.picture("owner-renamed-factory-running");
}

void owner_universe(tervanix::test::UniverseServerOptions& options)
{
    options.universe.start_zone = "Vesta Reach";
    serve_player_station_interiors(options.universe);
}

using PlayerStationOwnerWindow = PlayWindowTest;

TEST_F(PlayerStationOwnerWindow, DocksAtTheOwnStationWalksInAndOpensTheOwnerPanel)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "owner walked in ok",
                    .universe = owner_universe,
                    .script = walk_into_own_station,
                    .pictures = 3,
                    .artifact_folder = "player_station" }),
        testing::ExitedWithCode(0), "owner walked in ok");
}

TEST_F(PlayerStationOwnerWindow, RenamesTheStationAndStartsItsFactory)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "owner renamed ok",
                    .universe = owner_universe,
                    .script = rename_and_start_the_factory,
                    .pictures = 4,
                    .artifact_folder = "player_station" }),
        testing::ExitedWithCode(0), "owner renamed ok");
}

} // namespace
} // namespace tervanix::client::test
