// Player stations in the graphical client, in a real window on an Xvfb
// server of the test's own, against the test universe over QUIC: a pilot
// buys a Station Charter at the shipyard, undocks, opens "My Stations" from
// the STATIONS card, names the station, places its building zone, claims the
// site once the server approves it, and finds the new station in the
// directory with its details. The pictures are saved as
// build/artifacts/player_station/window-*.png.

#include "tests/client/play_window_harness.h"

#include "client/player_station/station_placement.h"
#include "client/ui/ui_item_log.h"
#include "tests/client/window_events.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

namespace tervanix::client::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* founder_pilot = "Founder_5";
constexpr const char* founder_station = "Founders Rest";

UiItemLog& founder_items()
{
    static UiItemLog log;
    return log;
}

PlayerStationSession& founder_session(PlayRun& run)
{
    return run.play()->player_station;
}

// Points at the first widget drawn under `label` and clicks it; the step
// fails when it is missing or disabled.
void founder_click(PlayRun& run, std::string label)
{
    run.act("look for " + label, [] { founder_items().clear(); });
    run.pause(300ms);
    run.act("point at " + label, [&run, label] {
        const UiItemRecord* item = founder_items().find(label);
        if (!item || !item->enabled) {
            run.failures.push_back(label + (item ? " is enabled" : " is drawn"));
            run.steps.clear();
            return;
        }
        push_pointer((item->rect.x0 + item->rect.x1) / 2, (item->rect.y0 + item->rect.y1) / 2);
    });
    run.pause(200ms);
    run.act("click " + label, [] {
        push_button(true);
        push_button(false);
    });
}

void buy_a_charter(PlayRun& run)
{
    run.act("watch the interface", [&run] {
        ImGui::SetCurrentContext(run.ui);
        attach_ui_item_log(&founder_items());
    });
    run.act("the ship at the station", [&run] {
        auto const& stations = run.play()->game.zone->stations;
        if (stations.empty() || !run.server->place_ship(founder_pilot, { stations[0].pos.x, stations[0].pos.y })) {
            run.failures.push_back("the ship is placed at a station");
            run.steps.clear();
        }
    });
    run.pause(1500ms);
    run.act("F docks", [] {
        push_key(SDL_SCANCODE_F, true);
        push_key(SDL_SCANCODE_F, false);
    });
    run.until("docked", [&run] { return run.play()->game.docked.has_value(); }, 60s);
    run.until("the charter price is known", [&run] { return founder_session(run).charter_price > 0; }, 30s);
    founder_click(run, "Shipyard");
    run.pause(400ms);
    founder_click(run, "Purchase Charter");
    run.until("a charter is held", [&run] { return founder_session(run).charter_count >= 1; }, 30s);
    run.pause(300ms);
    run.picture("charter-bought");
    founder_click(run, "Hangar"); // the ship's Undock button is on the hangar tab
    run.pause(400ms);
    founder_click(run, "Undock");
    run.until("undocked", [&run] { return !run.play()->game.docked && run.play()->flight_control_active; }, 60s);
}

void place_and_claim(PlayRun& run)
{
    founder_click(run, "STATIONS");
    run.until("My Stations is open", [&run] { return founder_session(run).directory_open; }, 10s);
    founder_click(run, "##charter_name");
    run.pause(200ms);
    run.act("type the name", [] { push_text(founder_station); });
    run.until("the name is typed", [&run] { return founder_session(run).charter_name_text == founder_station; }, 10s);
    run.pause(300ms);
    run.picture("my-stations-charter");
    founder_click(run, "Place Building Zone");
    run.until("a placement is open", [&run] { return founder_session(run).placement.has_value(); }, 10s);
    // The pointer rests on the placement window, so the zone stays where the
    // server checks it.
    run.act("look for the placement window", [] { founder_items().clear(); });
    run.pause(300ms);
    run.act("rest the pointer on the placement window", [&run] {
        const UiItemRecord* cancel = founder_items().find("Cancel");
        if (!cancel) {
            run.failures.push_back("the placement window is drawn");
            run.steps.clear();
            return;
        }
        push_pointer(cancel->rect.x0 + 4, cancel->rect.y0 - 30);
    });
    run.until("the server approved the spot", [&run] {
        auto const& placement = founder_session(run).placement;
        return placement && placement_preview_current(*placement) && placement->issues.empty();
    }, 30s);
    run.pause(500ms);
    run.picture("placement-ready");
    founder_click(run, "Claim Site");
    run.until("the station is ours", [&run] {
        return !founder_session(run).placement && !founder_session(run).owned_stations.empty();
    }, 30s);
    run.until("the claim spent the charter", [&run] { return founder_session(run).charter_count == 0; }, 10s);
}

void open_the_new_station(PlayRun& run)
{
    founder_click(run, "STATIONS");
    run.until("the directory lists the station", [&run] {
        PlayerStationSession const& session = founder_session(run);
        return session.directory_open && !session.directory_refreshing && session.owned_stations.size() == 1;
    }, 30s);
    founder_click(run, "Details");
    run.until("the station's details arrive", [&run] { return founder_session(run).management.has_value(); }, 30s);
    run.pause(400ms);
    run.picture("my-stations-details");
}

void founding_visit(PlayRun& run)
{
    run.sign_in_and_enter("Station_Founder", founder_pilot);
    buy_a_charter(run);
    place_and_claim(run);
    open_the_new_station(run);
}

void wealthy_founder(tervanix::test::UniverseServerOptions& options)
{
    options.universe.start_zone = "Vesta Reach";
    options.universe.hull = "prospector";
    options.universe.start_credits = 60000;
}

using PlayerStationPlayWindow = PlayWindowTest;

TEST_F(PlayerStationPlayWindow, BuysACharterPlacesAndClaimsAStationAndOpensItsDetails)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "player station ok",
                    .universe = wealthy_founder,
                    .script = founding_visit,
                    .pictures = 4,
                    .artifact_folder = "player_station" }),
        testing::ExitedWithCode(0), "player station ok");
}

} // namespace
} // namespace tervanix::client::test
