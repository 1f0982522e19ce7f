// What a newcomer does in the first minutes of flight, in a real window
// against the test universe, with quick key taps and clicks (down and up
// before the next frame): Tab locks the patrol ship near the start, N opens
// the navigation map, the pointer hovers the Inner Belt and a click travels
// there; at the belt Tab locks a rock, A, D and W fly the ship within reach
// of it when the warp ended short, and holding E mines it until the hold has
// ore; the map takes the pilot to the exchange, F docks and the UNDOCK button
// undocks. The frames are kept as build/artifacts/play/window-newcomer-*.png.

#include "client/hud/maps/navigation_window.h"
#include "client/hud/maps/system_map.h"
#include "client/play/play_events.h"
#include "client/play/view_geometry.h"
#include "tests/client/map_window_steps.h"
#include "tests/client/play_window_harness.h"

#include "client/ui/ui_item_log.h"
#include "sim/flight_model.h"
#include "tests/client/window_events.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <limits>
#include <memory>

namespace tervanix::client::test {
namespace {

using namespace std::chrono_literals;

constexpr char pilot_name[] = "Nova_New";
constexpr char patrol_callsign[] = "Vigil Patrol";
constexpr double mining_reach_m = 400; // the skiff's mining range beyond a rock's surface

ImVec2 display_size(PlayRun& run)
{
    ImGui::SetCurrentContext(run.ui);
    return ImGui::GetIO().DisplaySize;
}

// Where a world point shows in the flight view, when it is on the screen.
std::optional<ImVec2> on_screen(PlayRun& run, glm::dvec2 world)
{
    ImVec2 const size = display_size(run);
    auto const pixel = play::project_to_screen(run.play()->orbit, world.x, world.y, uint32_t(size.x), uint32_t(size.y));
    if (!pixel || pixel->x < 0 || pixel->y < 0 || pixel->x >= size.x || pixel->y >= size.y)
        return std::nullopt;
    return ImVec2 { pixel->x, pixel->y };
}

std::optional<net::NetId> patrol_ship(PlayRun& run)
{
    for (auto const& [id, position] : run.play()->drawn_ships) {
        auto const record = run.play()->game.entities.find(id);
        if (record == run.play()->game.entities.end())
            continue;
        if (auto const* ship = std::get_if<net::entity_static::Ship>(&record->second.static_data))
            if (auto const* npc = std::get_if<net::actor_identity::Npc>(&ship->actor))
                if (npc->value.callsign == patrol_callsign)
                    return id;
    }
    return std::nullopt;
}

// The rock with a deposit nearest the own ship, and its distance from the
// ship to its surface.
std::optional<std::pair<net::NetId, double>> nearest_rock(PlayRun& run)
{
    auto const own = play::own_position(*run.play());
    if (!own)
        return std::nullopt;
    std::optional<std::pair<net::NetId, double>> best;
    for (auto const& [id, record] : run.play()->game.entities)
        if (auto const* scenery = std::get_if<net::entity_static::Scenery>(&record.static_data); scenery && scenery->deposit) {
            glm::dvec2 const at { scenery->transform.pos.x, scenery->transform.pos.y };
            double const gap = glm::length(at - *own) - scenery->radius;
            if (!best || gap < best->second)
                best = std::pair { id, gap };
        }
    return best;
}

std::optional<glm::dvec2> rock_position(PlayRun& run, net::NetId id)
{
    auto const record = run.play()->game.entities.find(id);
    if (record == run.play()->game.entities.end())
        return std::nullopt;
    auto const* scenery = std::get_if<net::entity_static::Scenery>(&record->second.static_data);
    return scenery ? std::optional(glm::dvec2 { scenery->transform.pos.x, scenery->transform.pos.y }) : std::nullopt;
}

// A tap as a quick finger makes it: down and up before the next frame.
void tap(PlayRun& run, std::string name, SDL_Scancode code)
{
    run.act(name, [code] {
        push_key(code, true);
        push_key(code, false);
    });
}

// Hovers the named marker of the map and clicks it; the pilot travels there.
// The pointer rests `off_centre` (a share of the marker's radius) east of its
// centre: a belt shares its centre with the survey site inside it.
void travel_by_map(PlayRun& run, std::string marker_name, std::string picture, double off_centre = 0)
{
    open_the_map(run);
    point_at(run, "hover " + marker_name, [&run, marker_name, off_centre]() -> std::optional<ImVec2> {
        auto const marker = map_marker(run, marker_name);
        return marker ? on_system_map(run, marker->pos + glm::dvec2 { marker->radius * off_centre, 0 }) : std::nullopt;
    });
    run.until("the map's tooltip names " + marker_name, [&run] { return tooltip_shown(run); }, 30s);
    if (!picture.empty())
        run.picture(picture);
    quick_click(run, "click " + marker_name);
    run.until("the pilot travels to " + marker_name, [&run, marker_name] {
        auto const marker = map_marker(run, marker_name);
        return marker && run.play()->play_ui.travel_target == marker->target && !run.play()->play_ui.navigation_map_open;
    }, 30s);
    run.until("the pilot arrives at " + marker_name, [&run, marker_name] {
        auto const pilot = run.server->pilot(pilot_name);
        auto const marker = map_marker(run, marker_name);
        return pilot && pilot->position && pilot->drive == 0 && marker
            && glm::length(*pilot->position - marker->pos) < marker->arrive_radius + marker->radius + 500;
    });
    run.until("the client follows", [&run] { return !run.play()->own_ship_from_snapshots; });
}

void lock_the_patrol(PlayRun& run)
{
    run.until("the patrol ship is in view", [&run] { return patrol_ship(run).has_value(); }, 60s);
    point_at(run, "point at the patrol ship", [&run]() -> std::optional<ImVec2> {
        auto const id = patrol_ship(run);
        return id ? on_screen(run, run.play()->drawn_ships.at(*id)) : std::nullopt;
    });
    run.pause(200ms);
    tap(run, "Tab", SDL_SCANCODE_TAB);
    run.until("Tab locks the patrol ship", [&run] {
        return run.play()->target_lock && run.play()->target_lock == patrol_ship(run);
    }, 30s);
    run.picture("newcomer-locked-target");
}

// The locked rock, when the lock is on a rock with a deposit, and the gap
// from the own ship to its surface.
std::optional<std::pair<net::NetId, double>> locked_rock(PlayRun& run)
{
    auto const own = play::own_position(*run.play());
    auto const lock = run.play()->target_lock;
    if (!own || !lock)
        return std::nullopt;
    auto const record = run.play()->game.entities.find(*lock);
    if (record == run.play()->game.entities.end())
        return std::nullopt;
    auto const* scenery = std::get_if<net::entity_static::Scenery>(&record->second.static_data);
    if (!scenery || !scenery->deposit)
        return std::nullopt;
    glm::dvec2 const at { scenery->transform.pos.x, scenery->transform.pos.y };
    return std::pair { *lock, glm::length(at - *own) - scenery->radius };
}

// The flight keys a newcomer holds to steer toward a rock: A and D turn the
// ship onto it, W drives while it lies ahead, X stops once it is in reach.
struct RockApproachKeys {
    bool turn_left = false, turn_right = false, drive = false, stop = false;

    static void hold(SDL_Scancode code, bool& held, bool wanted)
    {
        if (held != wanted)
            push_key(code, wanted);
        held = wanted;
    }
    void set(bool left, bool right, bool forward, bool brake)
    {
        hold(SDL_SCANCODE_A, turn_left, left);
        hold(SDL_SCANCODE_D, turn_right, right);
        hold(SDL_SCANCODE_W, drive, forward);
        hold(SDL_SCANCODE_X, stop, brake);
    }
};

// Flies toward the locked rock until the ship rests well within mining
// reach; true once it does (the keys are let go then).
bool steer_to_locked_rock(PlayRun& run, RockApproachKeys& keys)
{
    auto const rock = locked_rock(run);
    auto const pose = play::own_ship_visual_pose(*run.play());
    auto const at = rock ? rock_position(run, rock->first) : std::nullopt;
    if (!rock || !pose || !at)
        return false;
    bool const in_reach = rock->second < mining_reach_m * 0.6;
    if (in_reach) {
        bool const resting = glm::length(pose->velocity) < 5;
        keys.set(false, false, false, !resting);
        return resting;
    }
    glm::dvec2 const way = *at - pose->position;
    double const off = sim::wrap_angle(std::atan2(way.y, way.x) - pose->heading);
    constexpr double on_course = 0.2, ahead = 0.8; // radians
    keys.set(off > on_course, off < -on_course, std::abs(off) < ahead, false);
    return false;
}

// The camera has caught up with the ship after the warp, so a rock stays
// where the pointer is put on it.
bool camera_on_ship(PlayRun& run)
{
    auto const own = play::own_position(*run.play());
    auto const& orbit = run.play()->orbit;
    return own && glm::length(glm::dvec2 { orbit.target_x, orbit.target_y } - *own) < 2;
}

void mine_the_belt(PlayRun& run)
{
    run.until("the camera settles on the ship", [&run] { return camera_on_ship(run); }, 30s);
    point_at(run, "point at the nearest rock", [&run]() -> std::optional<ImVec2> {
        auto const rock = nearest_rock(run);
        auto const at = rock ? rock_position(run, rock->first) : std::nullopt;
        return at ? on_screen(run, *at) : std::nullopt;
    });
    run.pause(200ms);
    tap(run, "Tab on the rock", SDL_SCANCODE_TAB);
    run.until("Tab locks a rock", [&run] { return locked_rock(run).has_value(); }, 30s);
    // The warp may end short of the rocks; the pilot then flies to the one
    // locked, as anyone would.
    auto keys = std::make_shared<RockApproachKeys>();
    run.until("the ship rests within mining reach of the locked rock",
        [&run, keys] { return steer_to_locked_rock(run, *keys); }, 60s);
    run.act("E held", [] { push_key(SDL_SCANCODE_E, true); });
    run.until("the hold has ore", [&run] {
        auto const pilot = run.server->pilot(pilot_name);
        return pilot && pilot->hold > 0 && !run.play()->game.hold.empty();
    }, 60s);
    run.act("E let go", [] { push_key(SDL_SCANCODE_E, false); });
    run.picture("newcomer-mining");
}

void dock_and_undock(PlayRun& run)
{
    tap(run, "F docks", SDL_SCANCODE_F);
    run.until("docked", [&run] { return run.play()->game.docked.has_value(); }, 60s);
    static UiItemLog drawn;
    run.act("watch the station window", [&run] {
        ImGui::SetCurrentContext(run.ui);
        attach_ui_item_log(&drawn);
        drawn.clear();
    });
    run.pause(500ms);
    point_at(run, "point at Undock", []() -> std::optional<ImVec2> {
        const UiItemRecord* undock = drawn.find("Undock");
        if (!undock)
            return std::nullopt;
        return ImVec2 { (undock->rect.x0 + undock->rect.x1) / 2, (undock->rect.y0 + undock->rect.y1) / 2 };
    });
    run.pause(200ms);
    quick_click(run, "click Undock");
    run.until("undocked", [&run] { return !run.play()->game.docked && run.play()->flight_control_active; }, 60s);
}

// The first minutes come in three runs, each from a new pilot's start, so
// that each stays short on a busy machine.
void lock_and_travel_to_the_belt(PlayRun& run)
{
    run.sign_in_and_enter("Newcomer", pilot_name);
    lock_the_patrol(run);
    travel_by_map(run, "Inner Belt", "newcomer-system-map", 0.8);
}

void mine_at_the_belt(PlayRun& run)
{
    run.sign_in_and_enter("Newcomer", pilot_name);
    travel_by_map(run, "Inner Belt", "", 0.8);
    mine_the_belt(run);
}

void dock_at_the_exchange(PlayRun& run)
{
    run.sign_in_and_enter("Newcomer", pilot_name);
    travel_by_map(run, "Vesta Exchange", "");
    dock_and_undock(run);
}

void start_in_vesta_with_a_patrol(tervanix::test::UniverseServerOptions& options)
{
    options.universe.start_zone = "Vesta Reach";
    options.universe.npc_ships = { { { net::NpcId { 41 }, patrol_callsign, net::NpcFaction::StarwardVigil,
                                          net::NpcRole::Police },
        "Vesta Reach", { -250, 220 }, 2.4 } };
}

// The camera starts far enough out to show the ships round the start.
void zoomed_out(LaunchOptions& options) { options.zoom = 1200; }

using NewcomerWindow = PlayWindowTest;

TEST_F(NewcomerWindow, LocksThePatrolAndTravelsToTheBeltByTheMapWithQuickTapsAndClicks)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "newcomer travelled ok",
                    .launch = zoomed_out,
                    .universe = start_in_vesta_with_a_patrol,
                    .script = lock_and_travel_to_the_belt,
                    .pictures = 2 }),
        testing::ExitedWithCode(0), "newcomer travelled ok");
}

TEST_F(NewcomerWindow, LocksARockWithATabAndMinesUntilTheHoldHasOre)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "newcomer mined ok",
                    .launch = zoomed_out,
                    .universe = start_in_vesta_with_a_patrol,
                    .script = mine_at_the_belt,
                    .pictures = 1 }),
        testing::ExitedWithCode(0), "newcomer mined ok");
}

TEST_F(NewcomerWindow, TravelsToTheExchangeByTheMapDocksAndUndocksWithAQuickClick)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "newcomer docked ok",
                    .launch = zoomed_out,
                    .universe = start_in_vesta_with_a_patrol,
                    .script = dock_at_the_exchange }),
        testing::ExitedWithCode(0), "newcomer docked ok");
}

} // namespace
} // namespace tervanix::client::test
