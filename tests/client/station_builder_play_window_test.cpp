// The interior Station Builder in the graphical client, in a real window on
// an Xvfb server of the test's own, against the test universe over QUIC: the
// owner walks into the station, opens Dock Control, closes the station for
// construction and enters Build Mode; lays floors and walls, places a room
// and two props, undoes one, saves the draft and commits it, which closes the
// builder with the station's new layout revision; then undocks, docks again
// and walks into the new lounge on foot. The pictures are saved as
// build/artifacts/builder/window-*.png.

#include "tests/client/play_window_harness.h"

#include "client/ground/ground_interactions.h"
#include "client/play/service_windows.h"
#include "client/player_station/builder/interior_layout_builder.h"
#include "client/ui/ui_item_log.h"
#include "tests/client/concourse_fixture.h"
#include "tests/client/window_events.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <glm/glm.hpp>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

namespace tervanix::client::test {
namespace {

using namespace std::chrono_literals;
using S = net::CharacterService;
using net::StationCell;
using net::StationGridAxis;
using net::StationGridEdge;

constexpr const char* builder_pilot = "Builder_8";
constexpr const char* builder_station = "Builders Yard";

UiItemLog& builder_items()
{
    static UiItemLog log;
    return log;
}

PlayerStationSession& builder_session(PlayRun& run) { return run.play()->player_station; }

InteriorLayoutBuilder* open_builder(PlayRun& run) { return interior_layout_builder(builder_session(run)); }

std::optional<net::StationId>& builder_station_id()
{
    static std::optional<net::StationId> station;
    return station;
}

// The committed layout revision the client last heard of.
uint64_t& committed_revision()
{
    static uint64_t revision = 0;
    return revision;
}

void builder_fail(PlayRun& run, std::string what)
{
    run.failures.push_back(std::move(what));
    run.steps.clear();
}

// Points at the widget drawn under `label` and clicks it.
void builder_click(PlayRun& run, std::string label)
{
    click_logged_item(run, builder_items(), std::move(label));
}

// Clicks the grid at the point `where` gives for the grid area's projection.
void builder_click_grid(PlayRun& run, std::string name, std::function<GridPoint(const GridProjection&)> where)
{
    run.act("look for the grid", [] { builder_items().clear(); });
    run.pause(250ms);
    run.act("point at " + name, [&run, name, where] {
        const UiItemRecord* grid = builder_items().find("station_builder_grid");
        if (!grid)
            return builder_fail(run, "the grid is drawn for " + name);
        UiRect const r = grid->rect;
        GridProjection const projection
            = grid_projection(r.x1 - r.x0, r.y1 - r.y0, { (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2 });
        GridPoint const p = where(projection);
        push_pointer(p.x, p.y);
    });
    run.pause(150ms);
    run.act("click " + name, [] {
        push_button(true);
        push_button(false);
    });
}

void builder_click_cell(PlayRun& run, StationCell cell)
{
    builder_click_grid(run, "cell " + std::to_string(cell.x) + "," + std::to_string(cell.y),
        [cell](const GridProjection& p) { return cell_centre(p, cell); });
}

void builder_click_edge(PlayRun& run, StationGridEdge edge)
{
    builder_click_grid(run, "edge " + std::to_string(edge.x) + "," + std::to_string(edge.y),
        [edge](const GridProjection& p) {
            auto const [a, b] = edge_segment(p, edge);
            return GridPoint { (a.x + b.x) / 2, (a.y + b.y) / 2 };
        });
}

void dock_and_walk_in(PlayRun& run)
{
    tap_key(run, "F docks", SDL_SCANCODE_F);
    run.until("walked in on docking", [&run] {
        auto const* walker = walking_character(run);
        auto const& interior = run.play()->character_play.kit_interior;
        return walker && walker->state && interior && interior->station == *builder_station_id() && interior->can_edit;
    }, 30s);
}

void open_dock_control(PlayRun& run)
{
    walk_to_service(run, "walk to the dock control", station_dock_control_point, S::DockControl, room_walk_limit);
    tap_key(run, "E", SDL_SCANCODE_E);
    run.until("the owner panel holds the station's management view", [&run] {
        auto const& management = builder_session(run).management;
        return play::open_service(play::character_ui_facts(*run.play())) == S::DockControl && management
            && management->info.id == *builder_station_id();
    }, 20s);
}

void enter_build_mode(PlayRun& run)
{
    run.sign_in_and_enter("Station_Builder", builder_pilot);
    run.act("watch the interface", [&run] {
        ImGui::SetCurrentContext(run.ui);
        attach_ui_item_log(&builder_items());
    });
    run.act("a station of the pilot's own where the ship floats", [&run] {
        auto const pilot = run.server->pilot(builder_pilot);
        if (pilot && pilot->position)
            builder_station_id() = run.server->give_player_station(builder_pilot, builder_station, *pilot->position);
        if (!builder_station_id())
            builder_fail(run, "the pilot is given a station");
    });
    run.until("the client knows the station", [&run] {
        return run.play()->game.player_stations.contains(*builder_station_id());
    }, 10s);
    dock_and_walk_in(run);
    open_dock_control(run);
    builder_click(run, "Close for Construction");
    run.until("the station is closed for construction", [&run] {
        auto const& management = builder_session(run).management;
        return management && management->info.lifecycle == net::StationLifecycle::ClosedForConstruction
            && !builder_session(run).pending_request;
    }, 20s);
    builder_click(run, "Build Mode");
    run.until("the builder opens on the station's draft", [&run] {
        InteriorLayoutBuilder const* builder = open_builder(run);
        if (!builder)
            return false;
        committed_revision() = builder->base_layout_revision;
        return builder->station == *builder_station_id();
    }, 20s);
    run.act("move the pointer off the grid", [] { push_pointer(4, 4); });
    run.pause(600ms);
    run.picture("builder-open");
}

size_t floor_count(PlayRun& run) { return open_builder(run) ? open_builder(run)->layout.floors.size() : 0; }
size_t prop_count(PlayRun& run) { return open_builder(run) ? open_builder(run)->layout.props.size() : 0; }

void lay_floors_and_walls(PlayRun& run)
{
    builder_click(run, "Deck panel");
    static size_t before = 0;
    run.act("count the floors", [&run] { before = floor_count(run); });
    for (StationCell cell : { StationCell { 7, 2 }, StationCell { 8, 2 }, StationCell { 6, 3 }, StationCell { 7, 3 },
             StationCell { 8, 3 }, StationCell { 9, 3 }, StationCell { 9, 2 } })
        builder_click_cell(run, cell);
    run.until("seven more floors", [&run] { return floor_count(run) == before + 7; }, 5s);

    builder_click(run, "Bulkhead");
    for (StationGridEdge edge : { StationGridEdge { 6, 3, StationGridAxis::Horizontal },
             StationGridEdge { 6, 3, StationGridAxis::Vertical }, StationGridEdge { 10, 2, StationGridAxis::Vertical },
             StationGridEdge { 10, 3, StationGridAxis::Vertical } })
        builder_click_edge(run, edge);
    run.until("four walls stand", [&run] {
        InteriorLayoutBuilder const* builder = open_builder(run);
        return builder && std::ranges::count(builder->layout.edges, net::StationEdgeKind::Wall, &net::StationEdge::kind) >= 4;
    }, 5s);
    run.pause(300ms);
    run.picture("builder-floors-walls");
}

void place_room_and_props(PlayRun& run)
{
    builder_click(run, "Rooms");
    builder_click(run, "Lounge");
    static size_t floors = 0;
    run.act("count the floors", [&run] { floors = floor_count(run); });
    builder_click_cell(run, { 6, 4 });
    run.until("the lounge is placed", [&run] { return floor_count(run) == floors + 9; }, 5s);

    builder_click(run, "Furniture");
    builder_click(run, "Service console");
    static size_t props = 0;
    run.act("count the props", [&run] { props = prop_count(run); });
    builder_click_cell(run, { 9, 3 });
    run.until("the console stands", [&run] { return prop_count(run) == props + 1; }, 5s);
    builder_click(run, "Cargo crate");
    builder_click_cell(run, { 6, 3 });
    run.until("the crate stands", [&run] { return prop_count(run) == props + 2; }, 5s);
    run.pause(300ms);
    run.picture("builder-room-props");

    builder_click(run, "Undo");
    run.until("the crate is undone", [&run] { return prop_count(run) == props + 1; }, 5s);
}

void save_and_commit(PlayRun& run)
{
    builder_click(run, "Save Draft");
    run.until("the draft is saved", [&run] {
        InteriorLayoutBuilder const* builder = open_builder(run);
        return builder && !builder->busy && !is_dirty(*builder) && builder->draft_revision > 1;
    }, 20s);
    run.act("move the pointer off the grid", [] { push_pointer(4, 4); });
    run.pause(400ms);
    run.picture("builder-draft-saved");
    builder_click(run, "Commit Layout");
    run.until("the commit closes the builder", [&run] {
        auto const found = builder_session(run).owned_stations.find(*builder_station_id());
        return !open_builder(run) && found != builder_session(run).owned_stations.end()
            && found->second.layout_revision.value > committed_revision();
    }, 20s);
}

// The lounge's middle cell, north of the Dock Control console along the
// same line of cells: layout metres, 4 m cells, the grid's centre at the origin.
constexpr net::Vec3 lounge_centre { -2, -2, 0 };
constexpr net::Vec3 past_dock_control { -0.4, -19, 0 };
constexpr net::Vec3 beyond_dock_control { -0.4, -13, 0 };

// How far `point` lies from the segment from `a` to `b`.
double distance_to_segment(glm::dvec2 point, glm::dvec2 a, glm::dvec2 b)
{
    glm::dvec2 const along = b - a;
    double const length2 = glm::dot(along, along);
    double const t = length2 > 0 ? std::clamp(glm::dot(point - a, along) / length2, 0.0, 1.0) : 0.0;
    return glm::length(point - (a + along * t));
}

// The interior a pilot walks is the one served on entering: the owner
// undocks from the Hangar tab of the open Dock Control and docks again, as a
// player does, and walks in on the committed layout.
void walk_the_committed_interior(PlayRun& run)
{
    builder_click(run, "Hangar");
    builder_click(run, "Undock");
    run.until("undocked", [&run] { return !run.play()->game.docked && run.play()->flight_control_active; }, 30s);
    run.pause(500ms);
    dock_and_walk_in(run);
    run.until("the interior served is the committed layout", [&run] {
        auto const& interior = run.play()->character_play.kit_interior;
        return interior && interior->layout_revision.value > committed_revision()
            && std::ranges::count(interior->layout.props, net::StationPropKind::Bench, &net::StationProp::kind) == 4
            && std::ranges::count(interior->layout.props, net::StationPropKind::Console, &net::StationProp::kind) >= 1;
    }, 10s);
    // The Dock Control console stands on the entrance's line: pass it on its
    // east side.
    // A waypoint counts as reached once the walker has passed within a metre
    // of it since the last frame: at a frame or less a second one frame
    // carries metres of walking, and a walker that must end a frame within the
    // metre swings past it back and forth.
    for (net::Vec3 const waypoint : { past_dock_control, beyond_dock_control, lounge_centre })
        walk_until(run, "walk towards the lounge", waypoint,
            [&run, waypoint, previous = std::optional<glm::dvec2>(), passed = false]() mutable {
                const CharacterPredictor* walker = walking_character(run);
                if (!walker || !walker->state)
                    return false;
                glm::dvec2 const here { walker->state->position.x, walker->state->position.y };
                glm::dvec2 const from = previous.value_or(here);
                previous = here;
                passed = passed || distance_to_segment({ waypoint.x, waypoint.y }, from, here) < 1.0;
                return passed; // the walker then comes to rest wherever it stopped
            },
            room_walk_limit);
    run.act("move the pointer away", [] { push_pointer(4, 4); });
    run.pause(800ms);
    run.picture("builder-walk-lounge");
}

void build_a_new_interior(PlayRun& run)
{
    enter_build_mode(run);
    lay_floors_and_walls(run);
    place_room_and_props(run);
    save_and_commit(run);
    walk_the_committed_interior(run);
}

void builder_universe(tervanix::test::UniverseServerOptions& options)
{
    options.universe.start_zone = "Vesta Reach";
    serve_player_station_interiors(options.universe);
}

using StationBuilderPlayWindow = PlayWindowTest;

TEST_F(StationBuilderPlayWindow, LaysOutSavesAndCommitsANewInterior)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "station builder ok",
                    .universe = builder_universe,
                    .script = build_a_new_interior,
                    .pictures = 5,
                    .artifact_folder = "builder" }),
        testing::ExitedWithCode(0), "station builder ok");
}

} // namespace
} // namespace tervanix::client::test
