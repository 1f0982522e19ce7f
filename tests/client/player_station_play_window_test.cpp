// Player stations in the graphical client, in a real window on an Xvfb
// server of the test's own, against the test universe over QUIC: a pilot
// buys a Station Charter at the shipyard, undocks, opens "My Stations" from
// the STATIONS card, names the station, places its building zone, claims the
// site once the server approves it, and finds the new station in the
// directory with its details (closing the exterior builder the claim opens).
// The pictures are saved as build/artifacts/player_station/window-*.png.
// In the universe scripts/run starts, a newcomer docks at Vesta Exchange,
// walks out of the concourse through Dock Control, repairs its worn ship and
// buys a charter with its starting credits, founds a station, looks at the
// exterior builder the claim opens, then docks at its station, walks in and
// opens the interior Station Builder from Dock Control
// (build/artifacts/stand_alone/window-*.png).

#include "tests/client/play_window_harness.h"

#include "assetfmt/asset_root.h"
#include "client/ground/world_entry.h"
#include "client/play/service_windows.h"
#include "client/player_station/builder/interior_layout_builder.h"
#include "client/player_station/exterior/exterior_builder.h"
#include "client/player_station/station_placement.h"
#include "client/ui/ui_item_log.h"
#include "tests/client/concourse_fixture.h"
#include "tests/client/window_events.h"
#include "tests/support/universe_server.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <string>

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

// Points at the widget drawn under `label` and clicks it; the step fails
// when it is missing or disabled.
void founder_click(PlayRun& run, std::string label, LoggedClickPauses pauses = {})
{
    click_logged_item(run, founder_items(), std::move(label), pauses);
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

// A claim opens the exterior builder on the new station's first draft.
void close_the_exterior_builder(PlayRun& run)
{
    run.until("the exterior builder is open",
        [&run] { return exterior::exterior_builder_of(founder_session(run)) != nullptr; }, 30s);
    founder_click(run, "##close");
    run.until("the exterior builder is closed", [&run] { return !founder_session(run).exterior_builder; }, 10s);
}

void founding_visit(PlayRun& run)
{
    run.sign_in_and_enter("Station_Founder", founder_pilot);
    buy_a_charter(run);
    place_and_claim(run);
    close_the_exterior_builder(run);
    open_the_new_station(run);
}

// The builder's own clicks: shorter waits, the same checks.
void exterior_click(PlayRun& run, std::string label)
{
    founder_click(run, std::move(label), LoggedClickPauses { 150ms, 120ms });
}

size_t exterior_module_count(PlayRun& run)
{
    auto const* builder = exterior::exterior_builder_of(founder_session(run));
    return builder ? builder->assembly.modules.size() : 0;
}

// Selects `module` in the tools panel, previews the armed kind on `socket`
// and attaches it.
void attach_exterior_on(PlayRun& run, std::string module, std::string socket)
{
    // The script is written before it runs: the count is taken when the step runs.
    auto const before = std::make_shared<size_t>(0);
    run.act("count the modules", [&run, before] { *before = exterior_module_count(run); });
    exterior_click(run, "##station_exterior_selection");
    exterior_click(run, module);
    exterior_click(run, socket);
    exterior_click(run, "Attach Module");
    run.until("attached on " + module + " " + socket, [&run, before] { return exterior_module_count(run) == *before + 1; }, 10s);
}

void build_and_publish_exterior(PlayRun& run)
{
    run.until("the exterior builder is open",
        [&run] { return exterior::exterior_builder_of(founder_session(run)) != nullptr; }, 30s);
    run.pause(600ms);
    run.picture("exterior-builder-open");
    exterior_click(run, "Transfer bridge");
    attach_exterior_on(run, "Pressure junction 01", "port");
    attach_exterior_on(run, "Pressure junction 01", "starboard");
    attach_exterior_on(run, "Transfer bridge 04", "out");
    run.pause(300ms);
    run.picture("exterior-builder-attached");

    exterior_click(run, "##station_exterior_selection");
    exterior_click(run, "Transfer bridge 05");
    exterior_click(run, "##rotate_branch");
    run.until("the bridge turned", [&run] {
        auto const* builder = exterior::exterior_builder_of(founder_session(run));
        return builder && builder->editor.document.additions.size() == 5 && builder->editor.document.additions[3].roll == 1;
    }, 10s);
    exterior_click(run, "##station_exterior_selection");
    exterior_click(run, "Transfer bridge 06");
    exterior_click(run, "##remove_branch");
    exterior_click(run, "Remove 1 modules");
    run.until("the last bridge is gone", [&run] { return exterior_module_count(run) == 5; }, 10s);

    exterior_click(run, "Save Draft");
    run.until("the draft is saved", [&run] {
        auto const* builder = exterior::exterior_builder_of(founder_session(run));
        return builder && !builder->busy && !exterior::exterior_document_is_dirty(builder->editor)
            && founder_session(run).last_exterior && founder_session(run).last_exterior->draft_revision > 1;
    }, 20s);
    run.picture("exterior-builder-saved");
    exterior_click(run, "Publish");
    run.until("the builder closes on the publish", [&run] { return !founder_session(run).exterior_builder; }, 20s);
    run.until("the flight view builds the published exterior", [&run] {
        for (auto const& [station, built] : run.play()->flight_view.exteriors.built)
            if (built.revision >= 1 && built.prefab.parts.size() > 0)
                return true;
        return false;
    }, 30s);
    run.act("look at the station", [&run] {
        auto const& owned = founder_session(run).owned_stations;
        if (!owned.empty())
            run.server->place_ship(founder_pilot, { owned.begin()->second.pos.x + 80, owned.begin()->second.pos.y - 80 });
    });
    run.pause(1500ms);
    run.picture("exterior-published");
}

void exterior_building_visit(PlayRun& run)
{
    run.sign_in_and_enter("Station_Builder", founder_pilot);
    buy_a_charter(run);
    place_and_claim(run);
    build_and_publish_exterior(run);
}

void wealthy_founder(tervanix::test::UniverseServerOptions& options)
{
    options.universe.start_zone = "Vesta Reach";
    options.universe.hull = "prospector";
    options.universe.start_credits = 60000;
}

// Docks at the pilot's one station and walks in; Dock Control closes it for
// construction and opens the interior Station Builder.
void open_the_station_builder(PlayRun& run)
{
    run.act("the ship at the new station", [&run] {
        auto const& owned = founder_session(run).owned_stations;
        if (owned.empty() || !run.server->place_ship(founder_pilot, { owned.begin()->second.pos.x, owned.begin()->second.pos.y })) {
            run.failures.push_back("the ship is placed at the new station");
            run.steps.clear();
        }
    });
    run.pause(1500ms);
    tap_key(run, "F docks", SDL_SCANCODE_F);
    run.until("walked into the station", [&run] {
        auto const* walker = walking_character(run);
        auto const& interior = run.play()->character_play.kit_interior;
        return walker && walker->state && interior && interior->can_edit;
    }, 40s);
    walk_to_service(run, "walk to the dock control", station_dock_control_point, net::CharacterService::DockControl, room_walk_limit);
    tap_key(run, "E", SDL_SCANCODE_E);
    run.until("the owner panel holds the station's management view", [&run] {
        return play::open_service(play::character_ui_facts(*run.play())) == net::CharacterService::DockControl
            && founder_session(run).management;
    }, 20s);
    founder_click(run, "Close for Construction");
    run.until("the station is closed for construction", [&run] {
        auto const& management = founder_session(run).management;
        return management && management->info.lifecycle == net::StationLifecycle::ClosedForConstruction
            && !founder_session(run).pending_request;
    }, 20s);
    founder_click(run, "Build Mode");
    run.until("the Station Builder opens", [&run] { return interior_layout_builder(founder_session(run)) != nullptr; }, 20s);
    run.act("move the pointer off the grid", [] { push_pointer(4, 4); });
    run.pause(600ms);
    run.picture("newcomer-station-builder");
}

// From the concourse of Vesta Exchange through Dock Control to the docked
// view: the worn ship repaired, a charter bought, and out into space.
void newcomer_repairs_and_buys_a_charter(PlayRun& run)
{
    run.act("the ship at Vesta Exchange", [&run] {
        auto const& stations = run.play()->game.zone->stations;
        auto const found = std::ranges::find(stations, std::string("Vesta Exchange"), &net::StationInfo::display);
        if (found == stations.end() || !run.server->place_ship(founder_pilot, { found->pos.x, found->pos.y })) {
            run.failures.push_back("the ship is placed at Vesta Exchange");
            run.steps.clear();
        }
    });
    run.pause(1500ms);
    tap_key(run, "F docks", SDL_SCANCODE_F);
    run.until("walked into the concourse", [&run] { return walking_character(run) && walking_character(run)->state; }, 40s);
    walk_to_service(run, "walk to the dock control", { 3, 12, 0.8 }, net::CharacterService::DockControl, room_walk_limit);
    walk_out_through_the_dock_control(run);
    run.until("the ship arrives worn and the charter is affordable", [&run] {
        auto const& docked = run.play()->game.docked;
        return docked && docked->ship.hull_hp < 0.9f && founder_session(run).charter_price > 0
            && founder_session(run).charter_price <= docked->credits;
    }, 30s);
    founder_click(run, "Hangar");
    run.pause(400ms);
    click_logged_item(run, founder_items(), "Repair", [](const UiItemLog& log) -> const UiItemRecord* {
        for (auto it = log.items.rbegin(); it != log.items.rend(); ++it)
            if (it->label.starts_with("Repair "))
                return &*it;
        return nullptr;
    });
    run.until("the ship is repaired", [&run] {
        auto const& docked = run.play()->game.docked;
        return docked && docked->ship.hull_hp >= 1.0f;
    }, 30s);
    founder_click(run, "Shipyard");
    run.pause(400ms);
    founder_click(run, "Purchase Charter");
    run.until("a charter is held", [&run] { return founder_session(run).charter_count >= 1; }, 30s);
    run.pause(300ms);
    run.picture("newcomer-charter-bought");
    founder_click(run, "Hangar");
    run.pause(400ms);
    founder_click(run, "Undock");
    run.until("undocked", [&run] { return !run.play()->game.docked && run.play()->flight_control_active; }, 60s);
}

void newcomer_founds_a_station(PlayRun& run)
{
    run.sign_in_and_enter("Station_Newcomer", founder_pilot);
    run.act("watch the interface", [&run] {
        ImGui::SetCurrentContext(run.ui);
        attach_ui_item_log(&founder_items());
    });
    newcomer_repairs_and_buys_a_charter(run);
    place_and_claim(run);
    run.until("the exterior builder is open",
        [&run] { return exterior::exterior_builder_of(founder_session(run)) != nullptr; }, 30s);
    run.act("move the pointer off the builder", [] { push_pointer(4, 4); });
    run.pause(600ms);
    run.picture("newcomer-exterior-builder");
    founder_click(run, "##close");
    run.until("the exterior builder is closed", [&run] { return !founder_session(run).exterior_builder; }, 10s);
    open_the_station_builder(run);
}

void stand_alone_founder(tervanix::test::UniverseServerOptions& options)
{
    options.universe = tervanix::test::stand_alone_universe(tervanix::test::source_data_dir(), assetfmt::default_asset_root());
}

using PlayerStationPlayWindow = PlayWindowTest;

TEST_F(PlayerStationPlayWindow, ANewcomerFoundsAStationWithItsStarterCharterAndOpensBothBuilders)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "newcomer station ok",
                    .universe = stand_alone_founder,
                    .script = newcomer_founds_a_station,
                    .pictures = 5,
                    .artifact_folder = "stand_alone" }),
        testing::ExitedWithCode(0), "newcomer station ok");
}

TEST_F(PlayerStationPlayWindow, BuysACharterPlacesAndClaimsAStationAndOpensItsDetails)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "player station ok",
                    .universe = wealthy_founder,
                    .script = founding_visit,
                    .pictures = 4,
                    .artifact_folder = "player_station" }),
        testing::ExitedWithCode(0), "player station ok");
}

// The exterior builder on the claimed station: three transfer bridges
// attached, one turned, one removed, the draft saved and published, and the
// flight view showing the published exterior. Pictures:
// build/artifacts/exterior_builder/window-*.png.
TEST_F(PlayerStationPlayWindow, BuildsAndPublishesTheExteriorOfAClaimedStation)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "exterior builder ok",
                    .universe = wealthy_founder,
                    .script = exterior_building_visit,
                    .pictures = 7,
                    .artifact_folder = "exterior_builder" }),
        testing::ExitedWithCode(0), "exterior builder ok");
}

} // namespace
} // namespace tervanix::client::test
