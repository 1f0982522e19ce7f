// What a newcomer does in the first minutes of flight, in a real window
// against the test universe, with quick key taps and clicks (down and up
// before the next frame): Tab locks the patrol ship near the start, N opens
// the navigation map, the pointer hovers the Inner Belt and a click travels
// there; at the belt Tab locks a rock, A, D and W fly the ship within reach
// of it when the warp ended short, and holding E mines it until the hold has
// ore; the map takes the pilot to the exchange, F docks and the UNDOCK button
// undocks. The frames are kept as build/artifacts/play/window-newcomer-*.png.
// A fourth run boards the corvette berthed at the exchange: R deploys its
// drones, Tab locks the patrol, the right button launches a missile at it and
// G sets the drones on it (build/artifacts/flight/window-missile-launched.png);
// R calls them home, another missile leaves and the magazine fills up again in
// flight, pictured mid-reload with a round short (window-launcher-reloading.png)
// and full (window-launcher-reloaded.png), and the left button held on the
// patrol, no missile of ours in flight, fires the guns until the target card
// shows its shield gone and its hull fallen from where it stood when the
// button went down (window-target-damaged.png). A fifth run hunts: the pilot
// takes Crown Raiders at the exchange's Contracts Agent and tracks it, leaves
// in the corvette, and locks and shoots down three Hollow Crown pirates near
// the exchange until the tracker reads READY TO TURN IN
// (window-hunt-contract-ready.png); turned in at the agent, the contract pays
// its 4,800 credits, which the cargo card's balance shows back in flight
// (window-hunt-contract-done.png). A sixth run takes Site Survey at the
// agent, clicks the Inner Belt Survey on the map and is counted inside the
// site where the warp ends (window-survey-counted.png).

#include "client/ground/character_prediction.h"
#include "client/ground/character_visual_assets.h"
#include "client/hud/flight_hud.h"
#include "client/hud/hud_models.h"
#include "client/hud/hud_paint.h"
#include "client/hud/hud_palette.h"
#include "client/hud/hud_text.h"
#include "client/hud/target_panel.h"
#include "client/hud/maps/navigation_window.h"
#include "client/hud/maps/system_map.h"
#include "client/play/play_events.h"
#include "client/play/view_geometry.h"
#include "tests/client/concourse_fixture.h"
#include "tests/client/contract_window_steps.h"
#include "tests/client/map_window_steps.h"
#include "tests/client/play_window_harness.h"

#include "client/ui/ui_fonts.h"
#include "client/ui/ui_item_log.h"
#include "engine/camera.h"
#include "engine/draw_list.h"
#include "sim/flight_model.h"
#include "tests/client/window_events.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <glm/geometric.hpp>

#include <fmt/format.h>

#include <algorithm>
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

// Who flies the ship `id`, when the world knows it as an NPC's ship.
const net::NpcIdentity* npc_of_ship(PlayRun& run, net::NetId id)
{
    auto const record = run.play()->game.entities.find(id);
    if (record == run.play()->game.entities.end())
        return nullptr;
    auto const* ship = std::get_if<net::entity_static::Ship>(&record->second.static_data);
    auto const* npc = ship ? std::get_if<net::actor_identity::Npc>(&ship->actor) : nullptr;
    return npc ? &npc->value : nullptr;
}

std::optional<net::NetId> patrol_ship(PlayRun& run)
{
    for (auto const& [id, position] : run.play()->drawn_ships)
        if (auto const* npc = npc_of_ship(run, id); npc && npc->callsign == patrol_callsign)
            return id;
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
    run.picture("newcomer-locked-target");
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

// ---- the corvette: missiles and drones ----

// The own ship's hull id, once its spawn has arrived.
std::optional<std::string> own_hull(PlayRun& run)
{
    auto const& game = run.play()->game;
    if (!game.own_net_id)
        return std::nullopt;
    auto const record = game.entities.find(*game.own_net_id);
    auto const* ship = record == game.entities.end() ? nullptr : std::get_if<net::entity_static::Ship>(&record->second.static_data);
    return ship ? std::optional(ship->hull) : std::nullopt;
}

std::vector<glm::dvec2> own_drones_drawn(PlayRun& run)
{
    std::vector<glm::dvec2> drones;
    auto const own = run.play()->game.own_net_id;
    for (auto const& [id, drone] : run.play()->drawn_drones) {
        auto const visual = run.play()->visuals.drones.find(id);
        if (own && drone.owner == *own && visual != run.play()->visuals.drones.end()
            && loaded_prefab(*run.assets, visual->second.prefab))
            drones.push_back(drone.position);
    }
    return drones;
}

// The own missile drawn this frame, its prefab loaded.
struct DrawnMissile {
    glm::dvec2 position { 0, 0 };
    double heading = 0;
    double length = 0; // of its model, metres
    const engine::PrefabAsset* prefab = nullptr;
};

std::optional<DrawnMissile> own_missile_drawn(PlayRun& run)
{
    auto const& play = *run.play();
    size_t index = 0;
    for (auto const& [id, record] : play.game.entities) {
        size_t const at = index++;
        auto const* missile = std::get_if<net::entity_static::Missile>(&record.static_data);
        if (!missile || !play.game.own_net_id || missile->owner != *play.game.own_net_id)
            continue;
        auto const visual = play.visuals.missiles.find(id);
        if (at >= play.frame_samples.size() || !play.frame_samples[at] || visual == play.visuals.missiles.end()
            || !loaded_prefab(*run.assets, visual->second.prefab))
            continue;
        auto const& sample = *play.frame_samples[at];
        const engine::PrefabAsset* prefab = loaded_prefab(*run.assets, visual->second.prefab);
        return DrawnMissile { { sample.position.x, sample.position.y }, sample.heading,
            2.0 * prefab->radius * visual->second.missile->visual_scale, prefab };
    }
    return std::nullopt;
}

// Whether each part of the prefab that is not a flare is among the frame's
// rigid instances within `reach` metres of the world point `at`.
bool parts_drawn_at(PlayRun& run, const engine::DrawList& draw, const engine::PrefabAsset& prefab, glm::dvec2 at,
    float reach)
{
    glm::vec3 const here = engine::orbit_relative_position(run.play()->orbit, { at.x, at.y, 0.0 });
    size_t parts = 0;
    for (auto const& part : prefab.parts) {
        if (part.role == assetfmt::PartRole::Flare)
            continue;
        ++parts;
        bool const drawn = std::ranges::any_of(draw.rigid, [&](const engine::RigidInstance& instance) {
            return instance.handle == part.render_handle && glm::length(glm::vec3(instance.model[3]) - here) < reach;
        });
        if (!drawn)
            return false;
    }
    return parts > 0;
}

// The own drones' models drawn this frame.
size_t own_drone_models_drawn(PlayRun& run, const engine::DrawList& draw)
{
    size_t drawn = 0;
    auto const own = run.play()->game.own_net_id;
    for (auto const& [id, drone] : run.play()->drawn_drones) {
        auto const visual = run.play()->visuals.drones.find(id);
        if (!own || drone.owner != *own || visual == run.play()->visuals.drones.end())
            continue;
        if (auto const* prefab = loaded_prefab(*run.assets, visual->second.prefab))
            drawn += parts_drawn_at(run, draw, *prefab, drone.position, 10);
    }
    return drawn;
}

bool own_missile_in_flight(PlayRun& run)
{
    auto const own = run.play()->game.own_net_id;
    return std::ranges::any_of(run.play()->game.entities, [&](auto const& entry) {
        auto const* missile = std::get_if<net::entity_static::Missile>(&entry.second.static_data);
        return missile && own && missile->owner == *own;
    });
}

// Where the picture's missile and drones were on the screen, and whether
// their models were in the frame's draw list. The missile's nose is ahead
// of its centre, clear of the exhaust that trails from its tail.
struct LaunchOnScreen {
    ImVec2 missile;
    ImVec2 nose;
    float pixels_per_metre = 0;
    bool missile_model_drawn = false;
    size_t drone_models_drawn = 0;
    std::vector<ImVec2> drones;
};
std::optional<LaunchOnScreen> g_launch_on_screen;

// The ship is put at the exchange, where F docks it.
void dock_at_the_exchange_door(PlayRun& run)
{
    run.act("the ship at the exchange", [&run] {
        auto const& stations = run.play()->game.zone->stations;
        if (stations.empty() || !run.server->place_ship(pilot_name, { stations[0].pos.x, stations[0].pos.y })) {
            run.failures.push_back("the ship is placed at the exchange");
            run.steps.clear();
        }
    });
    run.until("the client sees its ship at the exchange", [&run] {
        auto const own = play::own_position(*run.play());
        auto const& station = run.play()->game.zone->stations.at(0);
        return own && glm::length(*own - glm::dvec2 { station.pos.x, station.pos.y }) < station.dock_radius * 0.5;
    }, 30s);
    tap(run, "F docks", SDL_SCANCODE_F);
    run.until("docked", [&run] { return run.play()->game.docked.has_value(); }, 60s);
}

void board_the_corvette(PlayRun& run)
{
    dock_at_the_exchange_door(run);
    static UiItemLog drawn;
    run.act("watch the hangar", [&run] {
        ImGui::SetCurrentContext(run.ui);
        attach_ui_item_log(&drawn);
        drawn.clear();
    });
    run.until("the hangar lists the corvette", [&run] {
        auto const& view = *run.play()->game.docked;
        return view.hangar.size() == 2 && view.hangar[1].hull == "corvette" && drawn.find("Board & undock");
    }, 30s);
    point_at(run, "point at Board & undock", []() -> std::optional<ImVec2> {
        const UiItemRecord* board = drawn.find("Board & undock");
        if (!board || !board->enabled)
            return std::nullopt;
        return ImVec2 { (board->rect.x0 + board->rect.x1) / 2, (board->rect.y0 + board->rect.y1) / 2 };
    });
    run.pause(200ms);
    quick_click(run, "click Board & undock");
    run.until("undocked in the corvette", [&run] {
        return !run.play()->game.docked && run.play()->flight_control_active && own_hull(run) == "corvette";
    }, 60s);
}

void launch_a_missile_and_the_drones(PlayRun& run)
{
    tap(run, "R deploys the drones", SDL_SCANCODE_R);
    run.until("the drones are out", [&run] { return own_drones_drawn(run).size() == 2; }, 60s);
    lock_the_patrol(run);
    // The right button launches; should the first missile strike before its
    // model has loaded, the next one, launched once it is gone, is pictured.
    struct Launching {
        int clicks = 0;
        uint8_t counter_before = 0;
        bool missile_seen = false;
    };
    run.picture_when("missile-launched", [&run, launching = Launching {}](const engine::DrawList& draw) mutable {
        auto const missile = own_missile_drawn(run);
        auto const drones = own_drones_drawn(run);
        if (missile && drones.size() == 2) {
            glm::dvec2 const ahead { std::cos(missile->heading), std::sin(missile->heading) };
            auto const missile_at = on_screen(run, missile->position);
            auto const nose = on_screen(run, missile->position + ahead * (missile->length * 0.3));
            auto const metre_on = on_screen(run, missile->position + ahead);
            LaunchOnScreen seen { missile_at.value_or(ImVec2 { -1, -1 }), nose.value_or(ImVec2 { -1, -1 }), 0,
                parts_drawn_at(run, draw, *missile->prefab, missile->position, float(missile->length)),
                own_drone_models_drawn(run, draw), {} };
            if (missile_at && metre_on)
                seen.pixels_per_metre = std::hypot(metre_on->x - missile_at->x, metre_on->y - missile_at->y);
            for (glm::dvec2 drone : drones)
                if (auto const at = on_screen(run, drone))
                    seen.drones.push_back(*at);
            g_launch_on_screen = seen;
            return missile_at.has_value() && nose.has_value();
        }
        bool const in_flight = own_missile_in_flight(run);
        launching.missile_seen |= in_flight;
        bool const click_unread = launching.clicks > 0 && run.play()->launch_counter == launching.counter_before;
        bool const missile_gone = launching.missile_seen && !in_flight;
        if (launching.clicks < 6 && (launching.clicks == 0 || click_unread || missile_gone)) {
            launching.counter_before = run.play()->launch_counter;
            launching.missile_seen = false;
            push_button(true, SDL_BUTTON_RIGHT);
            push_button(false, SDL_BUTTON_RIGHT);
            ++launching.clicks;
        }
        return false;
    }, 60s);
    tap(run, "G sets the drones on the patrol", SDL_SCANCODE_G);
    run.until("the drones engage the patrol", [&run] {
        auto const lock = run.play()->target_lock;
        size_t engaged = 0;
        for (auto const& [id, record] : run.play()->game.entities)
            if (auto const* drone = std::get_if<net::entity_static::Drone>(&record.static_data))
                engaged += drone->owner == run.play()->game.own_net_id && record.latest && lock
                    && record.latest->target == *lock && (record.latest->firing & 1) != 0;
        return engaged == 2;
    }, 60s);
}

double luminance_at(const RgbaImage& image, int x, int y)
{
    size_t const p = (size_t(y) * image.width + size_t(x)) * 4;
    return 0.2126 * image.pixels[p] + 0.7152 * image.pixels[p + 1] + 0.0722 * image.pixels[p + 2];
}

// The brightest pixel within `core` of the spot, less the typical pixel of
// the ring between `inner` and `outer` around it.
std::optional<double> stands_out_by(const RgbaImage& image, ImVec2 spot, int core, int inner, int outer)
{
    int const cx = int(std::lround(spot.x));
    int const cy = int(std::lround(spot.y));
    double brightest = 0;
    std::vector<double> ring;
    for (int y = cy - outer; y <= cy + outer; ++y)
        for (int x = cx - outer; x <= cx + outer; ++x) {
            if (x < 0 || y < 0 || x >= int(image.width) || y >= int(image.height))
                continue;
            double const d = std::hypot(double(x - cx), double(y - cy));
            if (d <= core)
                brightest = std::max(brightest, luminance_at(image, x, y));
            else if (d >= inner && d <= outer)
                ring.push_back(luminance_at(image, x, y));
        }
    if (ring.size() < 20)
        return std::nullopt;
    std::nth_element(ring.begin(), ring.begin() + std::ptrdiff_t(ring.size() / 2), ring.end());
    return brightest - ring[ring.size() / 2];
}

// The missile and a drone show against the space round them.
std::optional<std::string> missile_and_drones_fault(const RgbaImage& image)
{
    if (auto fault = not_showing_the_world(image))
        return fault;
    if (!g_launch_on_screen)
        return "no missile was pictured";
    if (!g_launch_on_screen->missile_model_drawn)
        return "the missile's model is not in the frame's draw list";
    if (g_launch_on_screen->drone_models_drawn != 2)
        return fmt::format("{} of the 2 drones' models are in the frame's draw list", g_launch_on_screen->drone_models_drawn);
    auto const missile = stands_out_by(image, g_launch_on_screen->missile, 6, 26, 34);
    std::printf("missile at (%.0f, %.0f) stands out by %.0f\n", double(g_launch_on_screen->missile.x),
        double(g_launch_on_screen->missile.y), missile.value_or(-1));
    if (!missile || *missile < 30)
        return "the missile does not stand out against the space round it";
    // Its exhaust trails from the tail: what shows ahead of the centre, up
    // to the nose, is the model. At this zoom the model is a few pixels long,
    // so the brightest of the points along its front half counts.
    std::optional<double> nose;
    for (int step = 1; step <= 4; ++step) {
        float const t = float(step) / 4;
        ImVec2 const along { g_launch_on_screen->missile.x + (g_launch_on_screen->nose.x - g_launch_on_screen->missile.x) * t,
            g_launch_on_screen->missile.y + (g_launch_on_screen->nose.y - g_launch_on_screen->missile.y) * t };
        if (auto const by = stands_out_by(image, along, 1, 26, 34); by && (!nose || *by > *nose))
            nose = by;
    }
    std::printf("missile nose at (%.0f, %.0f), %.1f px a metre, stands out by %.0f\n", double(g_launch_on_screen->nose.x),
        double(g_launch_on_screen->nose.y), double(g_launch_on_screen->pixels_per_metre), nose.value_or(-1));
    if (!nose || *nose < 12)
        return "the missile's nose does not stand out: only its exhaust shows";
    if (g_launch_on_screen->drones.size() != 2)
        return "the drones are not both on the picture";
    // A drone passing over the bright station may blend in; one must show.
    size_t shown = 0;
    for (ImVec2 drone : g_launch_on_screen->drones) {
        auto const by = stands_out_by(image, drone, 4, 18, 24);
        std::printf("drone at (%.0f, %.0f) stands out by %.0f\n", double(drone.x), double(drone.y), by.value_or(-1));
        shown += by && *by >= 20;
    }
    if (shown == 0)
        return "no drone stands out against the space round it";
    return std::nullopt;
}

// ---- the magazine refilled, the patrol under the guns ----

// What the corvette run's next picture must show besides the world.
std::function<std::optional<std::string>(const RgbaImage&)> g_corvette_picture_check;

std::optional<std::string> corvette_picture_fault(const RgbaImage& image)
{
    if (auto fault = not_showing_the_world(image))
        return fault;
    return g_corvette_picture_check ? g_corvette_picture_check(image) : std::nullopt;
}

void check_next_picture(PlayRun& run, std::function<std::optional<std::string>(const RgbaImage&)> check)
{
    run.act("check the next picture", [check = std::move(check)] { g_corvette_picture_check = check; });
}

// The own ship's latest state as the server sent it.
const net::EntityState* own_state(PlayRun& run)
{
    auto const& game = run.play()->game;
    auto const own = game.own_net_id ? game.entities.find(*game.own_net_id) : game.entities.end();
    return own != game.entities.end() && own->second.latest ? &*own->second.latest : nullptr;
}

hud::HudColor pixel_at(const RgbaImage& image, float x, float y)
{
    size_t const p = (size_t(std::lround(y)) * image.width + size_t(std::lround(x))) * 4;
    return { image.pixels[p], image.pixels[p + 1], image.pixels[p + 2], 255 };
}

// Whether the pixel is near the opaque colour (each channel within `tolerance`).
bool near_colour(hud::HudColor pixel, hud::HudColor colour, int tolerance)
{
    return std::abs(int(pixel.r) - int(colour.r)) <= tolerance && std::abs(int(pixel.g) - int(colour.g)) <= tolerance
        && std::abs(int(pixel.b) - int(colour.b)) <= tolerance;
}

// Where the ship systems card draws the magazine: its bar's ends and middle
// line, and the box of the round count above the bar's right end.
struct MagazineOnScreen {
    float left = 0;
    float right = 0;
    float bar_y = 0;
    hud::HudRect count;
};

MagazineOnScreen magazine_on_screen(const RgbaImage& image)
{
    hud::FlightHudLayout const layout = hud::compute_flight_hud_layout({ 0, 0, float(image.width), float(image.height) });
    float const pad = layout.narrow ? 12 : 14;
    MagazineOnScreen at;
    at.left = layout.systems.x0 + pad;
    at.right = layout.systems.x1 - pad;
    float const top = layout.systems.y0 + pad;
    at.bar_y = top + 44.5f;
    at.count = { at.right - 48, top + 27, at.right, top + 41 };
    return at;
}

// Whether the magazine bar is lit orange at `share` of its length.
bool magazine_lit_at(const RgbaImage& image, const MagazineOnScreen& at, float share)
{
    hud::HudColor const pixel = pixel_at(image, at.left + (at.right - at.left) * share, at.bar_y);
    std::printf("magazine bar at %.0f%%: (%d, %d, %d)\n", double(share * 100), pixel.r, pixel.g, pixel.b);
    return near_colour(pixel, hud::palette::orange, 40);
}

// The bright pixels of the round count's box: the digits and "RD".
std::vector<bool> count_glyphs(const RgbaImage& image, const MagazineOnScreen& at)
{
    std::vector<bool> glyphs;
    for (int y = int(at.count.y0); y < int(at.count.y1); ++y)
        for (int x = int(at.count.x0); x < int(at.count.x1); ++x)
            glyphs.push_back(luminance_at(image, x, y) > 140);
    return glyphs;
}

// The magazine as the client had it in the frame pictured.
struct MagazineSeen {
    uint32_t rounds = 0;
    float reload = 0;
};
std::optional<MagazineSeen> g_magazine_pictured;
std::vector<bool> g_count_mid_reload;

// Mid-reload the bar is lit up to the reload's share and dark beyond it.
std::optional<std::string> magazine_mid_reload_fault(const RgbaImage& image)
{
    if (!g_magazine_pictured)
        return "no reload was pictured";
    MagazineSeen const seen = *g_magazine_pictured;
    MagazineOnScreen const at = magazine_on_screen(image);
    g_count_mid_reload = count_glyphs(image, at);
    std::printf("mid-reload: %u rounds, the next %.0f%% loaded\n", seen.rounds, double(seen.reload * 100));
    for (float share : { 0.03f, seen.reload - 0.15f })
        if (!magazine_lit_at(image, at, share))
            return fmt::format("the magazine bar is dark at {:.0f}% of its length with the reload at {:.0f}%",
                share * 100, seen.reload * 100);
    for (float share : { seen.reload + 0.15f, 0.97f })
        if (magazine_lit_at(image, at, share))
            return fmt::format("the magazine bar is lit at {:.0f}% of its length with the reload at {:.0f}%",
                share * 100, seen.reload * 100);
    return std::nullopt;
}

// Full, the bar is lit from end to end and the count reads otherwise than
// mid-reload.
std::optional<std::string> magazine_full_fault(const RgbaImage& image)
{
    MagazineOnScreen const at = magazine_on_screen(image);
    for (float share : { 0.03f, 0.5f, 0.97f })
        if (!magazine_lit_at(image, at, share))
            return fmt::format("the full magazine's bar is not lit at {:.0f}% of its length", share * 100);
    std::vector<bool> const count = count_glyphs(image, at);
    size_t lit = 0, changed = 0;
    for (size_t i = 0; i < count.size(); ++i) {
        lit += count[i];
        changed += i < g_count_mid_reload.size() && count[i] != g_count_mid_reload[i];
    }
    std::printf("round count: %zu bright pixels, %zu changed since mid-reload\n", lit, changed);
    if (lit < 10)
        return "no round count shows above the magazine bar";
    if (changed < 6)
        return "the round count reads the same full as mid-reload";
    return std::nullopt;
}

// Fires a missile at the locked patrol, pictures the magazine halfway
// through a reload with a round short, then once all its rounds are back.
void the_magazine_refills(PlayRun& run)
{
    run.act("the right button launches another missile", [] {
        push_button(true, SDL_BUTTON_RIGHT);
        push_button(false, SDL_BUTTON_RIGHT);
    });
    run.until("a round is spent", [&run] {
        auto const* own = own_state(run);
        return own && own->rounds < 4;
    }, 30s);
    check_next_picture(run, magazine_mid_reload_fault);
    run.picture_when("launcher-reloading", [&run](const engine::DrawList&) {
        auto const* own = own_state(run);
        if (!own || own->rounds >= 4 || own->reload < 0.3f || own->reload > 0.7f)
            return false;
        g_magazine_pictured = MagazineSeen { own->rounds, own->reload };
        return true;
    }, 60s);
    check_next_picture(run, magazine_full_fault);
    run.picture_when("launcher-reloaded", [&run](const engine::DrawList&) {
        auto const* own = own_state(run);
        return own && own->rounds == 4 && own->reload == 1.0f;
    }, 60s);
}

// The locked target's card as the HUD builds it.
std::optional<hud::TargetPanelView> target_card(PlayRun& run)
{
    return hud::build_target_panel_view(*run.play(), play::own_position(*run.play()));
}

std::optional<hud::TargetPanelView> g_damaged_card;

// The card's SHIELD bar is dark to its first segment and its HULL bar is lit
// at its first segment and dark at its last.
std::optional<std::string> target_bars_fault(const RgbaImage& image)
{
    if (!g_damaged_card)
        return "no damaged target was pictured";
    hud::FlightHudLayout const layout = hud::compute_flight_hud_layout({ 0, 0, float(image.width), float(image.height) });
    hud::TargetPanelLayout const card
        = hud::compute_target_panel_layout(hud::target_card_rect(layout, *g_damaged_card), *g_damaged_card);
    if (!card.shield_shown || !card.hull_shown)
        return "the target card shows no shield or no hull bar";
    auto const segment = [&](const hud::HudRect& bar, int i) {
        float const width = std::max(0.0f, (bar.width() - 34) / 18);
        return pixel_at(image, bar.x0 + float(i) * (width + 2) + width / 2, (bar.y0 + bar.y1) / 2);
    };
    hud::HudColor const shield_first = segment(card.shield_bar, 0);
    hud::HudColor const hull_first = segment(card.hull_bar, 0);
    hud::HudColor const hull_last = segment(card.hull_bar, 17);
    std::printf("target card: shield segment 1 (%d, %d, %d), hull segments 1 (%d, %d, %d) and 18 (%d, %d, %d)\n",
        shield_first.r, shield_first.g, shield_first.b, hull_first.r, hull_first.g, hull_first.b, hull_last.r, hull_last.g,
        hull_last.b);
    if (near_colour(shield_first, hud::palette::shield_blue, 40))
        return "the target card's shield bar is still lit";
    if (!near_colour(hull_first, hud::palette::hull_red, 40))
        return "the target card's hull bar is not lit at its start";
    if (near_colour(hull_last, hud::palette::hull_red, 40))
        return "the target card's hull bar is full";
    return std::nullopt;
}

// The patrol's card as it stood when the guns opened fire.
std::optional<hud::TargetPanelView> g_card_before_the_guns;

// Whether the card fell since the guns opened fire: the shield gone, the hull
// below 0.9 and below where it stood.
bool fell_under_the_guns(const std::optional<hud::TargetPanelView>& card)
{
    return card && g_card_before_the_guns && card->has_shield && card->shield == 0 && card->has_hull && card->hull < 0.9f
        && card->hull < g_card_before_the_guns->hull - 0.02f;
}

// Holds the left button on the locked patrol, nothing else of ours on its
// way to it: the guns fire until its card shows the shield gone and the hull
// fallen from where it stood when the button went down.
void the_guns_bring_the_patrol_down(PlayRun& run)
{
    run.until("no missile of ours is in flight", [&run] { return !own_missile_in_flight(run); }, 60s);
    point_at(run, "point at the locked patrol", [&run]() -> std::optional<ImVec2> {
        auto const id = patrol_ship(run);
        return id ? on_screen(run, run.play()->drawn_ships.at(*id)) : std::nullopt;
    });
    run.act("note the patrol's card and hold the left button", [&run] {
        g_card_before_the_guns = target_card(run);
        if (!g_card_before_the_guns || !g_card_before_the_guns->has_hull) {
            run.failures.push_back("the patrol's card shows its hull before the guns fire");
            run.steps.clear();
            return;
        }
        std::printf("before the guns: shield %.3f, hull %.3f\n", double(g_card_before_the_guns->shield),
            double(g_card_before_the_guns->hull));
        push_button(true, SDL_BUTTON_LEFT);
    });
    run.until("while the guns are held the patrol's shield goes and its hull falls", [&run] {
        return fell_under_the_guns(target_card(run));
    }, 60s);
    run.act("let go of the left button", [] { push_button(false, SDL_BUTTON_LEFT); });
    check_next_picture(run, target_bars_fault);
    run.picture_when("target-damaged", [&run](const engine::DrawList&) {
        auto const card = target_card(run);
        if (!fell_under_the_guns(card) || !(card->hull > 0.05f))
            return false;
        g_damaged_card = *card;
        return true;
    }, 30s);
}

void try_the_corvette(PlayRun& run)
{
    run.sign_in_and_enter("Newcomer", pilot_name);
    board_the_corvette(run);
    check_next_picture(run, missile_and_drones_fault);
    launch_a_missile_and_the_drones(run);
    // Home, the drones leave the patrol to the missiles and the guns.
    tap(run, "R calls the drones home", SDL_SCANCODE_R);
    run.until("the drones are aboard", [&run] { return own_drones_drawn(run).empty(); }, 60s);
    the_magazine_refills(run);
    the_guns_bring_the_patrol_down(run);
}

// The patrol waits a few hundred metres from the exchange's doorstep, within
// the view of a camera close enough to show the drones.
void a_patrol_near_the_exchange(tervanix::test::UniverseServerOptions& options)
{
    start_in_vesta_with_a_patrol(options);
    options.universe.npc_ships[0].position = { 30, 40 };
}

void zoomed_to_the_drones(LaunchOptions& options) { options.zoom = 700; }

// ---- the hunt contract ----

constexpr int64_t hunt_reward = 4800;

bool is_crown_pirate(PlayRun& run, net::NetId id)
{
    auto const* npc = npc_of_ship(run, id);
    return npc && npc->faction == net::NpcFaction::HollowCrown;
}

// The Hollow Crown pirate drawn nearest the own ship.
std::optional<net::NetId> nearest_pirate(PlayRun& run)
{
    auto const own = play::own_position(*run.play());
    std::optional<std::pair<net::NetId, double>> best;
    for (auto const& [id, position] : run.play()->drawn_ships) {
        if (!own || !is_crown_pirate(run, id))
            continue;
        double const d = glm::length(position - *own);
        if (!best || d < best->second)
            best = std::pair { id, d };
    }
    return best ? std::optional(best->first) : std::nullopt;
}

// What the lock and the nearest pirate are, for a lock that never takes.
std::string pirate_lock_facts(PlayRun& run)
{
    auto const own = play::own_position(*run.play());
    auto const describe = [&](std::optional<net::NetId> id) {
        if (!id)
            return std::string("none");
        auto const drawn = run.play()->drawn_ships.find(*id);
        if (!own || drawn == run.play()->drawn_ships.end())
            return fmt::format("{} (not drawn)", id->value);
        return fmt::format("{} at {:.0f} m", id->value, glm::length(drawn->second - *own));
    };
    bool const interface_has_keys = run.ui && run.ui->IO.WantCaptureKeyboard;
    return fmt::format("the lock is {}, the nearest pirate {}{}{}", describe(run.play()->target_lock),
        describe(nearest_pirate(run)), interface_has_keys ? ", the interface has the keyboard" : "",
        run.play()->flight_control_active ? "" : ", the flight controls are off");
}

uint32_t hunt_kills(PlayRun& run)
{
    auto const* quest = only_contract(run);
    auto const* kills = quest ? std::get_if<net::quest_progress::Bounty>(&quest->progress) : nullptr;
    return kills ? kills->kills : 0;
}

// Docks at the exchange, walks into its concourse and opens the Contracts
// Agent; `drawn` logs what the interface draws from then on.
void visit_the_exchange_agent(PlayRun& run, UiItemLog& drawn)
{
    dock_at_the_exchange_door(run);
    run.act("walk into the station", [&run] {
        if (!run.server->enter_station_interior(pilot_name))
            run.failures.push_back("the universe lets the docked pilot into the interior");
    });
    run.until("on foot in the concourse", [&run] { return walking_character(run) && walking_character(run)->state; });
    run.act("log what the interface draws", [&run, &drawn] {
        ImGui::SetCurrentContext(run.ui);
        attach_ui_item_log(&drawn);
    });
    use_the_agent(run);
}

void stop_logging(PlayRun& run)
{
    run.act("stop logging", [&run] {
        ImGui::SetCurrentContext(run.ui);
        attach_ui_item_log(nullptr);
    });
}

// Walks in from the dock, takes the offer titled `title` at the agent and
// tracks it: `wheel` notches of the wheel bring its card into the window,
// where it is the card `card` (from 0) of those drawn, or the last drawn for
// none (the window draws only the cards it shows).
void take_an_offer(PlayRun& run, std::string title, std::optional<size_t> card, int wheel)
{
    static UiItemLog drawn;
    visit_the_exchange_agent(run, drawn);
    run.until("the board offers " + title, [title] { return drawn.has_text(title); });
    point_at(run, "point at the offers", [&run]() -> std::optional<ImVec2> {
        auto const window = window_rect(run, agent_window);
        return window ? std::optional(ImVec2 { (window->x0 + window->x1) / 2, (window->y0 + window->y1) / 2 })
                      : std::nullopt;
    });
    run.act("scroll the offers down", [wheel] { push_wheel(-wheel); });
    run.pause(500ms);
    click_logged_item(run, drawn, title + "'s Accept", [&run, card](const UiItemLog& log) -> const UiItemRecord* {
        auto const window = window_rect(run, agent_window);
        const UiItemRecord* found = nullptr;
        size_t seen = 0;
        for (auto const& item : log.items)
            if (item.label == "Accept" && (!card || seen++ == *card)) {
                found = &item;
                if (card)
                    break;
            }
        return found && window && found->rect.y1 < window->y1 ? found : nullptr;
    });
    run.until(title + " is accepted", [&run, title] {
        auto const* quest = only_contract(run);
        return quest && quest->details.title.view() == title && !contracts(run)->pending;
    }, 60s);
    tap(run, "L opens the contract log", SDL_SCANCODE_L);
    run.until("the log is open", [&run] { return window_rect(run, log_window).has_value(); }, 60s);
    click_logged_item(run, drawn, "Track");
    run.until("the tracker follows " + title, [&run] {
        return only_contract(run) && contracts(run)->log->tracked == only_contract(run)->id && !contracts(run)->pending;
    }, 60s);
    tap(run, "L closes it", SDL_SCANCODE_L);
    stop_logging(run);
}

// The corvette leaves the exchange, as Dock Control's "Board & undock" has it.
void undock_in_the_corvette(PlayRun& run)
{
    run.act("undock in the corvette", [&run] {
        auto const& hangar = run.play()->game.docked->hangar;
        auto const corvette = std::ranges::find(hangar, std::string("corvette"), &net::ShipSummary::hull);
        if (corvette == hangar.end()) {
            run.failures.push_back("the corvette waits in the hangar");
            run.steps.clear();
            return;
        }
        play::send_reliable(*run.play(), net::client_reliable::Undock { corvette->id });
    });
    run.until("in flight in the corvette", [&run] {
        return !run.play()->game.docked && run.play()->flight_control_active && own_hull(run) == "corvette";
    }, 60s);
}

// Points at the nearest pirate, locks it with Tab and holds the guns on it
// until the contract counts the kill. The pointer is set on the pirate the
// frame before Tab, where it is drawn then: the camera rides with the own
// ship, so a spot taken earlier drifts off its mark. A press that locks
// nothing is tried again, as a player would, once it has had time to land;
// any pirate locked will do, as the nearest may change while the ship drifts.
// No Tab is pressed while a pirate is locked: Tab on the locked ship releases
// it, and a beam can destroy another pirate than the locked one.
void destroy_a_pirate(PlayRun& run, uint32_t kill)
{
    run.until("a pirate is in view", [&run] { return nearest_pirate(run).has_value(); }, 90s);
    struct Attempt {
        bool pointed = false;
        std::optional<PlayClock::time_point> pressed;
        int frames_since = 0;
    };
    run.until("point at the pirate and lock it with Tab", [&run, attempt = Attempt {}]() mutable {
        if (run.play()->target_lock && is_crown_pirate(run, *run.play()->target_lock))
            return true;
        if (attempt.pressed && (++attempt.frames_since <= 3 || PlayClock::now() - *attempt.pressed < 1s))
            return false;
        auto const id = nearest_pirate(run);
        auto const at = id ? on_screen(run, run.play()->drawn_ships.at(*id)) : std::nullopt;
        if (!at)
            return false;
        if (!attempt.pointed) {
            push_pointer(at->x, at->y);
            attempt = { .pointed = true };
        } else {
            push_key(SDL_SCANCODE_TAB, true);
            push_key(SDL_SCANCODE_TAB, false);
            attempt = { .pressed = PlayClock::now() };
        }
        return false;
    }, 30s, [&run] { return pirate_lock_facts(run); });
    run.act("hold the left button", [] { push_button(true, SDL_BUTTON_LEFT); });
    // The guns fire at the pointer, so it follows the locked pirate as the
    // view drifts with the own ship, as a player's hand would.
    run.until(fmt::format("kill {} counts toward the hunt", kill), [&run, kill] {
        auto const lock = run.play()->target_lock;
        auto const drawn = lock ? run.play()->drawn_ships.find(*lock) : run.play()->drawn_ships.end();
        if (drawn != run.play()->drawn_ships.end())
            if (auto const at = on_screen(run, drawn->second))
                push_pointer(at->x, at->y);
        return hunt_kills(run) >= kill;
    }, 120s, [&run] { return pirate_lock_facts(run); });
    run.act("let go of the left button", [] { push_button(false, SDL_BUTTON_LEFT); });
}

// The tracker's progress bar is green at its start and at its end.
std::optional<std::string> tracker_ready_fault(const RgbaImage& image)
{
    auto const tracker = window_rect(play_run(), "contract_tracker");
    if (!tracker)
        return "no contract tracker is drawn";
    // The 3 px bar runs along the card's bottom, inside its 12 px margin.
    hud::HudColor const green { 124, 201, 143, 255 };
    for (float share : { 0.05f, 0.95f }) {
        float const x = tracker->x0 + 12 + (tracker->x1 - tracker->x0 - 24) * share;
        bool lit = false;
        for (float y = tracker->y1 - 24; y <= tracker->y1 - 4 && !lit; ++y)
            lit = near_colour(pixel_at(image, x, y), green, 40);
        if (!lit)
            return fmt::format("the tracker's bar is not green at {:.0f}% of its length", share * 100);
    }
    return std::nullopt;
}

// The right half of the cargo card's foot, where its balance figure is drawn.
hud::HudRect balance_figure_area(const hud::FlightHudLayout& layout)
{
    return { (layout.cargo.x0 + layout.cargo.x1) / 2, layout.cargo.y1 - 30, layout.cargo.x1, layout.cargo.y1 };
}

// How far above the figure the run paints the figure wanted: just clear of
// the card's top.
float balance_reference_raise(const hud::FlightHudLayout& layout)
{
    return layout.cargo.y1 - layout.cargo.y0 + 36;
}

// Paints `figure` into this frame as the cargo card paints its balance (face,
// size, colour, and the corner its 14 px margin gives it), raised over a dark
// box: the interface's frame is still open while the run changes the frame's
// draw list.
void paint_balance_reference(PlayRun& run, const std::string& figure)
{
    ImGui::SetCurrentContext(run.ui);
    ImGuiIO const& io = ImGui::GetIO();
    hud::FlightHudLayout const layout = hud::compute_flight_hud_layout({ 0, 0, io.DisplaySize.x, io.DisplaySize.y });
    hud::HudRect const area = balance_figure_area(layout);
    float const raise = balance_reference_raise(layout);
    hud::ImGuiCanvas canvas(run.ui);
    hud::HudPainter painter(canvas, { hud::HudLayerOrder::Foreground, "balance_reference" });
    painter.fill_rect({ area.x0, area.y0 - raise, area.x1, area.y1 - raise }, 0, { 10, 11, 15, 255 });
    painter.text({ layout.cargo.x1 - 14, layout.cargo.y1 - 14 - raise }, hud::TextAnchor::RightBottom,
        mono_medium_family, 10, hud::palette::text_white, figure);
}

// The balance in the cargo card's bottom row is the figure painted above the
// card, glyph by glyph, and no tracker is left. Type this small is a few
// pixels a stroke, and the card's ground (space seen through it) tints their
// edges, so the two are compared by brightness: each glyph (a run of columns
// either lights) differs from the one wanted by under a third of its light.
std::optional<std::string> balance_shown_fault(const RgbaImage& image)
{
    if (window_rect(play_run(), "contract_tracker"))
        return "a tracker is drawn after the turn-in";
    hud::FlightHudLayout const layout = hud::compute_flight_hud_layout({ 0, 0, float(image.width), float(image.height) });
    hud::HudRect const area = balance_figure_area(layout);
    float const raise = balance_reference_raise(layout);
    auto const brightness = [&](float x, float y) {
        hud::HudColor const pixel = pixel_at(image, x, y);
        return int(std::min({ pixel.r, pixel.g, pixel.b }));
    };
    constexpr int lit = 90;
    auto const column_lit = [&](float x) {
        for (float y = area.y0; y < area.y1; ++y)
            if (std::max(brightness(x, y), brightness(x, y - raise)) > lit)
                return true;
        return false;
    };
    std::string compared;
    size_t glyphs = 0;
    std::optional<std::string> fault;
    for (float x = area.x0; x < area.x1; ++x) {
        if (!column_lit(x))
            continue;
        float const from = x;
        int differing = 0, wanted = 0;
        for (; x < area.x1 && column_lit(x); ++x)
            for (float y = area.y0; y < area.y1; ++y) {
                int const shown = brightness(x, y), reference = brightness(x, y - raise);
                differing += std::max(shown, reference) > lit ? std::abs(shown - reference) : 0;
                wanted += reference > lit ? reference : 0;
            }
        double const share = wanted > 0 ? double(differing) / wanted : 1.0;
        compared += fmt::format(" {:.2f}", share);
        ++glyphs;
        if (share > 1.0 / 3 && !fault)
            fault = fmt::format("the cargo card's balance differs from the one wanted in the glyph at x {:.0f}", from);
    }
    std::printf("balance row: %zu glyphs, each differing from the one wanted by%s\n", glyphs, compared.c_str());
    if (glyphs < 4)
        return "the cargo card shows no balance";
    return fault;
}

void hunt_for_crown_raiders(PlayRun& run)
{
    run.sign_in_and_enter("Hunter", pilot_name);
    // The hunt's card is the third; the wheel brings it into the window.
    take_an_offer(run, "Crown Raiders", 2, 3);
    undock_in_the_corvette(run);
    for (uint32_t kill = 1; kill <= 3; ++kill)
        destroy_a_pirate(run, kill);
    run.until("the hunt is ready to turn in",
        [&run] { return only_contract(run) && only_contract(run)->status == net::QuestStatus::ReadyToTurnIn; }, 30s);
    check_next_picture(run, tracker_ready_fault);
    run.picture("hunt-contract-ready");

    auto credits_before = std::make_shared<int64_t>(0);
    run.act("note the balance", [&run, credits_before] { *credits_before = run.play()->game.credits; });
    static UiItemLog drawn;
    visit_the_exchange_agent(run, drawn);
    click_logged_item(run, drawn, "Active 1/3");
    click_logged_item(run, drawn, "Turn In");
    run.until("Crown Raiders is turned in and paid", [&run, credits_before] {
        auto* state = contracts(run);
        return state->log && state->log->active.empty() && !state->pending
            && run.play()->game.credits == *credits_before + hunt_reward;
    }, 60s);
    stop_logging(run);
    undock_in_the_corvette(run);
    run.act("paint the balance wanted beside the card", [&run, credits_before] {
        std::string const figure = hud::credits_text(*credits_before + hunt_reward) + " CR";
        run.alter_frame = [&run, figure](engine::DrawList&) { paint_balance_reference(run, figure); };
    });
    check_next_picture(run, balance_shown_fault);
    run.picture("hunt-contract-done");
    run.act("stop painting the balance wanted", [&run] { run.alter_frame = nullptr; });
}

// The survey's share of its time counted so far: its progress over its objective.
uint32_t survey_dwelt_ms(PlayRun& run)
{
    auto const* quest = only_contract(run);
    auto const* dwelt = quest ? std::get_if<net::quest_progress::Survey>(&quest->progress) : nullptr;
    return dwelt ? dwelt->dwell_ms : 0;
}

// Takes Site Survey at the exchange, leaves and clicks the survey's site on
// the map: the warp ends inside the site's radius and its time counts, with
// no flying by hand.
void survey_by_the_map(PlayRun& run)
{
    run.sign_in_and_enter("Surveyor", pilot_name);
    // The survey's card is the last; the wheel takes the board to its end.
    take_an_offer(run, "Site Survey", std::nullopt, 10);
    undock_in_the_corvette(run);
    travel_by_map(run, "Inner Belt Survey", "");
    run.until("the survey counts the time inside the site", [&run] { return survey_dwelt_ms(run) > 0; }, 30s,
        [&run] {
            auto const pilot = run.server->pilot(pilot_name);
            auto const site = map_marker(run, "Inner Belt Survey");
            if (!pilot || !pilot->position || !site)
                return std::string("the ship or the site is unknown");
            return fmt::format("the ship is {:.0f} m from the site's centre, its radius {:.0f} m",
                glm::length(*pilot->position - site->pos), site->radius);
        });
    run.picture("survey-counted");
}

void survey_from_the_exchange(tervanix::test::UniverseServerOptions& options)
{
    options.universe.start_zone = "Vesta Reach";
    options.universe.station_interior = agent_concourse();
    options.universe.npc_ships.clear();
}

// Three pirates wait a few hundred metres north-west of the exchange's
// doorstep, the way a ship leaving it faces, and the concourse has its agent.
void pirates_near_the_exchange(tervanix::test::UniverseServerOptions& options)
{
    options.universe.start_zone = "Vesta Reach";
    options.universe.station_interior = agent_concourse();
    options.universe.npc_ships.clear();
    uint64_t id = 51;
    for (glm::dvec2 const at : { glm::dvec2 { 30, 40 }, { -40, -60 }, { 100, 150 } })
        options.universe.npc_ships.push_back({ { net::NpcId { id++ }, "Crown Raider", net::NpcFaction::HollowCrown,
                                                   net::NpcRole::Pirate },
            "Vesta Reach", at, 0.6 });
}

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

TEST_F(NewcomerWindow, BoardsTheCorvetteLaunchesAMissileAtTheLockedPatrolAndSetsTheDronesOnIt)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "corvette ok",
                    .launch = zoomed_to_the_drones,
                    .universe = a_patrol_near_the_exchange,
                    .script = try_the_corvette,
                    .pictures = 4,
                    .artifact_folder = "flight",
                    .picture_fault = corvette_picture_fault }),
        testing::ExitedWithCode(0), "corvette ok");
}

TEST_F(NewcomerWindow, TakesCrownRaidersDestroysThreePiratesAndIsPaidForIt)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "hunt ok",
                    .launch = zoomed_to_the_drones,
                    .universe = pirates_near_the_exchange,
                    .script = hunt_for_crown_raiders,
                    .pictures = 2,
                    .artifact_folder = "flight",
                    .picture_fault = corvette_picture_fault }),
        testing::ExitedWithCode(0), "hunt ok");
}

TEST_F(NewcomerWindow, TakesSiteSurveyWarpsToTheSiteByTheMapAndIsCountedInsideIt)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "survey ok",
                    .launch = zoomed_out,
                    .universe = survey_from_the_exchange,
                    .script = survey_by_the_map,
                    .pictures = 1 }),
        testing::ExitedWithCode(0), "survey ok");
}

} // namespace
} // namespace tervanix::client::test
