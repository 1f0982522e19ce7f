// Player stations in the graphical client, in a real window on an Xvfb
// server of the test's own, against the test universe over QUIC: a pilot
// buys a Station Charter at the shipyard, undocks, opens "My Stations" from
// the STATIONS card, names the station, places its building zone, claims the
// site once the server approves it, and finds the new station in the
// directory with its details (closing the exterior builder the claim opens).
// The pictures are saved as build/artifacts/player_station/window-*.png.
// In the universe scripts/run starts, a newcomer docks at Vesta Exchange,
// opens the station's screens at Dock Control in the concourse, repairs its
// worn ship and buys a charter with its starting credits, founds a station,
// looks at the exterior builder the claim opens, then docks at its station,
// walks in and opens the interior Station Builder from Dock Control; another
// publishes its station's exterior, finds it drawn after entering again and
// has its ship repaired at the station (build/artifacts/stand_alone/window-*.png).

#include "tests/client/play_window_harness.h"

#include "assetfmt/asset_root.h"
#include "client/ground/world_entry.h"
#include "client/play/flight_placement.h"
#include "client/play/play_events.h"
#include "client/play/service_windows.h"
#include "client/play/view_geometry.h"
#include "client/player_station/builder/interior_layout_builder.h"
#include "client/player_station/exterior/exterior_builder.h"
#include "client/player_station/station_placement.h"
#include "client/ui/ui_item_log.h"
#include "engine/camera.h"
#include "engine/draw_list.h"
#include "tests/client/concourse_fixture.h"
#include "tests/client/window_events.h"
#include "tests/support/universe/universe_server.h"

#include <SDL2/SDL.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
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
void founder_click(PlayRun& run, std::string label)
{
    click_logged_item(run, founder_items(), std::move(label));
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

// Where the zone lands when the pointer points ahead of the ship: the
// nearest the zone may stand to it, along its heading.
std::optional<glm::dvec2> zone_ahead_of_the_ship(PlayRun& run)
{
    auto const pose = play::own_ship_visual_pose(*run.play());
    if (!pose)
        return std::nullopt;
    return pose->position + glm::dvec2 { std::cos(pose->heading), std::sin(pose->heading) } * play::placement_nearest;
}

// A point of space 40 m ahead of the ship, on the screen near it and clear
// of the windows: the zone follows the pointer in that direction and stands
// off at its nearest.
void push_pointer_ahead_of_the_ship(PlayRun& run)
{
    auto const pose = play::own_ship_visual_pose(*run.play());
    int width = 0, height = 0;
    SDL_GetWindowSize(game_window(), &width, &height);
    glm::dvec2 const point = pose ? pose->position + glm::dvec2 { std::cos(pose->heading), std::sin(pose->heading) } * 40.0
                                  : glm::dvec2 {};
    auto const pixel = pose ? play::project_to_screen(run.play()->orbit, point.x, point.y, uint32_t(width), uint32_t(height))
                            : std::nullopt;
    if (!pixel) {
        run.failures.push_back("the point ahead of the ship lies on the screen");
        run.steps.clear();
        return;
    }
    push_pointer(pixel->x, pixel->y);
}

// "the zone at (x, y), d m from the spot ahead of the ship, ...": what a
// failed wait for the approval saw.
std::string zone_whereabouts(PlayRun& run)
{
    auto const& placement = founder_session(run).placement;
    auto const ahead = zone_ahead_of_the_ship(run);
    if (!placement || !ahead)
        return "no placement is open";
    char text[200];
    std::snprintf(text, sizeof text, "the zone at (%.0f, %.0f), %.0f m from the spot ahead of the ship, %s, %zu issues",
        placement->current.x, placement->current.y,
        glm::length(glm::dvec2 { placement->current.x, placement->current.y } - *ahead),
        placement_preview_current(*placement) ? "checked" : "not checked yet", placement->issues.size());
    return text;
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
    // Once My Stations has closed, the zone follows the pointer over space;
    // left where the button was, close beside the ship, the pointer would
    // set the zone down in whatever direction those few pixels lie from it.
    // It points ahead of the ship instead, as a player places the zone, and
    // waits until the server has approved the spot there.
    run.act("point ahead of the ship", [&run] { push_pointer_ahead_of_the_ship(run); });
    run.until("the server approved the zone ahead of the ship", [&run] {
        auto const& placement = founder_session(run).placement;
        auto const ahead = zone_ahead_of_the_ship(run);
        return placement && ahead && glm::length(glm::dvec2 { placement->current.x, placement->current.y } - *ahead) < 25
            && placement_preview_current(*placement) && placement->issues.empty();
    }, 30s, [&run] { return zone_whereabouts(run); });
    run.act("look for the placement window", [] { founder_items().clear(); });
    run.pause(300ms);
    // The zone follows the pointer over space, and a move asks the server
    // again at most every 120 ms; while the pointer is over a window nothing
    // is asked. So the pointer leaves for the placement window only on a
    // frame where the zone's spot is the one the server approved: leaving
    // just after a move that waited for its turn would strand the zone at a
    // spot nobody checks.
    run.until("the pointer rests on the placement window over an approved spot", [&run] {
        auto const& placement = founder_session(run).placement;
        const UiItemRecord* cancel = founder_items().find("Cancel");
        if (!placement || !cancel || !placement_preview_current(*placement) || !placement->issues.empty())
            return false;
        push_pointer(cancel->rect.x0 + 4, cancel->rect.y0 - 30);
        return true;
    }, 30s, [&run] { return zone_whereabouts(run); });
    run.until("the server approved the spot", [&run] {
        auto const& placement = founder_session(run).placement;
        return placement && placement_preview_current(*placement) && placement->issues.empty();
    }, 30s, [&run] { return zone_whereabouts(run); });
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
    founder_click(run, "##station_exterior_selection");
    founder_click(run, module);
    founder_click(run, socket);
    founder_click(run, "Attach Module");
    run.until("attached on " + module + " " + socket, [&run, before] { return exterior_module_count(run) == *before + 1; }, 10s);
}

void build_and_publish_exterior(PlayRun& run)
{
    run.until("the exterior builder is open",
        [&run] { return exterior::exterior_builder_of(founder_session(run)) != nullptr; }, 30s);
    run.pause(600ms);
    run.picture("exterior-builder-open");
    founder_click(run, "Transfer bridge");
    attach_exterior_on(run, "Pressure junction 01", "port");
    attach_exterior_on(run, "Pressure junction 01", "starboard");
    attach_exterior_on(run, "Transfer bridge 04", "out");
    run.pause(300ms);
    run.picture("exterior-builder-attached");

    founder_click(run, "##station_exterior_selection");
    founder_click(run, "Transfer bridge 05");
    founder_click(run, "##rotate_branch");
    run.until("the bridge turned", [&run] {
        auto const* builder = exterior::exterior_builder_of(founder_session(run));
        return builder && builder->editor.document.additions.size() == 5 && builder->editor.document.additions[3].roll == 1;
    }, 10s);
    founder_click(run, "##station_exterior_selection");
    founder_click(run, "Transfer bridge 06");
    founder_click(run, "##remove_branch");
    founder_click(run, "Remove 1 modules");
    run.until("the last bridge is gone", [&run] { return exterior_module_count(run) == 5; }, 10s);

    founder_click(run, "Save Draft");
    run.until("the draft is saved", [&run] {
        auto const* builder = exterior::exterior_builder_of(founder_session(run));
        return builder && !builder->busy && !exterior::exterior_document_is_dirty(builder->editor)
            && founder_session(run).last_exterior && founder_session(run).last_exterior->draft_revision > 1;
    }, 20s);
    run.picture("exterior-builder-saved");
    founder_click(run, "Publish");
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

// The Hangar's "Repair {} CR" button of the active ship.
void click_repair(PlayRun& run)
{
    click_logged_item(run, founder_items(), "Repair", [](const UiItemLog& log) -> const UiItemRecord* {
        for (auto it = log.items.rbegin(); it != log.items.rend(); ++it)
            if (it->label.starts_with("Repair "))
                return &*it;
        return nullptr;
    });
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

// What a newcomer does at Vesta Exchange's Dock Control besides buying a
// charter and undocking.
struct VestaVisit {
    bool walk_back_first = false; // CLOSE, walk on in the concourse, E again
    bool repair = true;
};

// From the concourse of Vesta Exchange to the station's screens at Dock
// Control: the worn ship repaired, a charter bought, and out into space.
void newcomer_repairs_and_buys_a_charter(PlayRun& run, VestaVisit visit = {})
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
    open_station_screens_at_dock_control(run);
    if (visit.walk_back_first) {
        walk_back_from_the_service(run);
        run.act("walking the concourse again", [&run] {
            if (run.play()->game.character_world == std::nullopt || !walking_character(run))
                run.failures.push_back("CLOSE at Dock Control leaves the pilot walking the concourse");
        });
        run.pause(800ms);
        run.picture("walked-back-from-dock-control");
        open_station_screens_at_dock_control(run);
    }
    run.until("the ship arrives worn and the charter is affordable", [&run] {
        auto const& docked = run.play()->game.docked;
        return docked && docked->ship.hull_hp < 0.9f && founder_session(run).charter_price > 0
            && founder_session(run).charter_price <= docked->credits;
    }, 30s);
    if (visit.repair) {
        founder_click(run, "Hangar");
        run.pause(400ms);
        click_repair(run);
        run.until("the ship is repaired", [&run] {
            auto const& docked = run.play()->game.docked;
            return docked && docked->ship.hull_hp >= 1.0f;
        }, 30s);
    }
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

// ---- docking at one's own station beside Vesta Exchange ----

// From the directory, or after entering again, before the directory is
// asked for, from the stations of the zone.
const net::PlayerStationInfo* own_station(PlayRun& run)
{
    auto const& owned = founder_session(run).owned_stations;
    if (!owned.empty())
        return &owned.begin()->second;
    for (auto const& [id, info] : run.play()->game.player_stations)
        if (info.owner == run.play()->game.pilot_id)
            return &info;
    return nullptr;
}

std::optional<net::StationInfo> vesta_exchange(PlayRun& run)
{
    auto const& stations = run.play()->game.zone->stations;
    auto const found = std::ranges::find(stations, std::string("Vesta Exchange"), &net::StationInfo::display);
    return found == stations.end() ? std::nullopt : std::optional(*found);
}

glm::dvec2 at(net::Vec2 p) { return { p.x, p.y }; }

// Screen points along the outline the flight view draws for a station without
// a built exterior: its docking square; set just before the picture that
// checks them.
std::optional<std::vector<glm::vec2>> g_own_station_outline;

// What the picture after the outline's note must show: the box of a
// construction site, or a published exterior with no box about it; or the
// same view with the station left out, which the published exterior's
// picture is compared with.
enum class StationLook { ConstructionBox, PublishedExterior, Hidden };
StationLook g_own_station_look = StationLook::ConstructionBox;
std::optional<glm::vec2> g_own_station_centre;
// The picture of the view without the own station, taken just before the
// one with it from the same place.
std::optional<RgbaImage> g_view_without_own_station;

void note_own_station_outline(PlayRun& run, StationLook look = StationLook::ConstructionBox)
{
    const net::PlayerStationInfo* station = own_station(run);
    int width = 0, height = 0;
    SDL_GetWindowSize(game_window(), &width, &height);
    std::vector<glm::vec2> points;
    double const c = std::cos(station->heading), s = std::sin(station->heading), r = station->dock_radius;
    std::array<glm::dvec2, 4> const corners { glm::dvec2 { -r, -r }, { r, -r }, { r, r }, { -r, r } };
    for (size_t i = 0; i < 4; ++i)
        for (int k = 0; k < 40; ++k) {
            glm::dvec2 const local = glm::mix(corners[i], corners[(i + 1) % 4], (k + 0.5) / 40.0);
            auto const pixel = play::project_to_screen(run.play()->orbit, station->pos.x + c * local.x - s * local.y,
                station->pos.y + s * local.x + c * local.y, uint32_t(width), uint32_t(height));
            if (pixel)
                points.push_back(*pixel);
        }
    g_own_station_outline = std::move(points);
    g_own_station_look = look;
    g_own_station_centre.reset();
    if (auto const centre = play::project_to_screen(run.play()->orbit, station->pos.x, station->pos.y, uint32_t(width), uint32_t(height)))
        g_own_station_centre = *centre;
}

double luminance_at(const RgbaImage& image, int x, int y)
{
    size_t const i = (size_t(y) * image.width + size_t(x)) * 4;
    return 0.2126 * image.pixels[i] + 0.7152 * image.pixels[i + 1] + 0.0722 * image.pixels[i + 2];
}

// Most points of the station's outline on the picture are brighter than the
// typical pixel of the space around them (a few pixels' leeway for where the
// line falls).
double median_luminance(const RgbaImage& image)
{
    std::vector<double> sample;
    for (uint32_t y = 0; y < image.height; y += 17)
        for (uint32_t x = 0; x < image.width; x += 17)
            sample.push_back(luminance_at(image, int(x), int(y)));
    std::nth_element(sample.begin(), sample.begin() + std::ptrdiff_t(sample.size() / 2), sample.end());
    return sample[sample.size() / 2];
}

// The published exterior changes the picture within its docking square from
// the same view without it (the planet or the nebula behind may be as bright
// as the station, so brightness alone would not show it), and the
// box a construction site is drawn as (long bright bars across space) is
// not there: few points of its outline are brighter than the space.
std::optional<std::string> published_station_stands_out(const RgbaImage& image, const std::vector<glm::vec2>& outline,
    std::optional<glm::vec2> centre, const std::optional<RgbaImage>& without)
{
    double const background = median_luminance(image);
    if (!centre || centre->x < 0 || centre->y < 0 || centre->x >= float(image.width) || centre->y >= float(image.height))
        return "the own station's centre lies off the picture";
    if (!without || without->width != image.width || without->height != image.height)
        return "no picture of the same view without the station to compare with";
    // Within the docking square's outline on the picture, which holds the
    // whole station (a ring of modules may leave its middle open).
    glm::vec2 low { float(image.width), float(image.height) }, high { 0, 0 };
    for (glm::vec2 const p : outline) {
        low = glm::min(low, p);
        high = glm::max(high, p);
    }
    low = glm::max(low, glm::vec2(0));
    high = glm::min(high, glm::vec2(float(image.width - 1), float(image.height - 1)));
    size_t changed = 0, looked = 0;
    for (int y = int(low.y); y <= int(high.y); ++y)
        for (int x = int(low.x); x <= int(high.x); ++x) {
            ++looked;
            changed += std::fabs(luminance_at(image, x, y) - luminance_at(*without, x, y)) > 30 ? 1 : 0;
        }
    // A bar of the box is a thin bright line: brighter than the pixels a few
    // steps round it, where the planet, its rings and the nebula behind are
    // as bright as the line's own pixels.
    size_t seen = 0, barred = 0;
    for (glm::vec2 const p : outline) {
        int const x = int(std::lround(p.x)), y = int(std::lround(p.y));
        if (x < 10 || y < 10 || x >= int(image.width) - 10 || y >= int(image.height) - 10)
            continue;
        ++seen;
        double peak = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                peak = std::max(peak, luminance_at(image, x + dx, y + dy));
        std::vector<double> round;
        for (int k = -6; k <= 6; k += 3) {
            round.push_back(luminance_at(image, x + k, y - 7));
            round.push_back(luminance_at(image, x + k, y + 7));
            round.push_back(luminance_at(image, x - 7, y + k));
            round.push_back(luminance_at(image, x + 7, y + k));
        }
        std::nth_element(round.begin(), round.begin() + std::ptrdiff_t(round.size() / 2), round.end());
        barred += peak > round[round.size() / 2] + 40 ? 1 : 0;
    }
    std::printf("published station: %zu of %zu pixels in its docking square (%.0f, %.0f to %.0f, %.0f) differ from the "
                "view without it, %zu of %zu box outline points on a thin bright line (space at luminance %.1f)\n",
        changed, looked, double(low.x), double(low.y), double(high.x), double(high.y), barred, seen, background);
    // Drawn out beside it, the station covers a patch of a few thousand
    // pixels (partly under the flight panels), a small share of its docking
    // square; the same view without it differs in next to none.
    if (changed < 300)
        return "the published station does not change its docking square from the view without it";
    if (seen < 40)
        return "the box outline's place lies off the picture";
    if (double(barred) > 0.35 * double(seen))
        return "a bright bar of the construction box crosses the picture";
    return not_showing_the_world(image);
}

std::optional<std::string> own_station_stands_out(const RgbaImage& image)
{
    if (g_own_station_look == StationLook::Hidden) {
        g_view_without_own_station = image;
        g_own_station_look = StationLook::PublishedExterior;
        return not_showing_the_world(image);
    }
    if (!g_own_station_outline)
        return not_showing_the_world(image);
    std::vector<glm::vec2> const points = std::move(*g_own_station_outline);
    g_own_station_outline.reset();
    if (g_own_station_look == StationLook::PublishedExterior)
        return published_station_stands_out(image, points, g_own_station_centre, std::exchange(g_view_without_own_station, {}));
    double const background = median_luminance(image);
    size_t seen = 0, bright = 0;
    for (glm::vec2 const p : points) {
        int const x = int(std::lround(p.x)), y = int(std::lround(p.y));
        if (x < 4 || y < 4 || x >= int(image.width) - 4 || y >= int(image.height) - 4)
            continue;
        ++seen;
        double brightest = 0;
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                brightest = std::max(brightest, luminance_at(image, x + dx, y + dy));
        bright += brightest > background + 30 ? 1 : 0;
    }
    std::printf("own station: %zu of %zu outline points on the picture stand out (space at luminance %.1f)\n", bright,
        seen, background);
    if (seen < 40)
        return "the own station's outline lies off the picture";
    if (double(bright) < 0.5 * double(seen))
        return "the own station does not stand out from the space around it";
    return not_showing_the_world(image);
}

// Beside the station, 0.2 km from its centre, the camera drawn out.
void look_at_own_station_from_beside_it(PlayRun& run)
{
    run.act("the ship 0.2 km from its station", [&run] {
        const net::PlayerStationInfo* station = own_station(run);
        run.server->place_ship(founder_pilot, at(station->pos) + glm::dvec2 { 0, 200 });
    });
    run.pause(1500ms);
    run.act("point into space", [] {
        int width = 0, height = 0;
        SDL_GetWindowSize(game_window(), &width, &height);
        push_pointer(float(width) * 0.5f, float(height) * 0.3f);
    });
    for (int notch = 0; notch < 18; ++notch) {
        run.act("wheel out", [] { push_wheel(-1); });
        run.frames(1);
    }
    run.until("the camera draws out", [&run] { return run.play()->orbit.distance > 500; }, 30s);
    run.pause(800ms);
}

// While `hidden`, every frame is drawn without the own station's built
// exterior: the same view, for the picture with it to be compared with.
void hide_own_station(PlayRun& run, bool hidden)
{
    if (!hidden) {
        run.alter_frame = nullptr;
        return;
    }
    run.alter_frame = [&run](engine::DrawList& draw) {
        const net::PlayerStationInfo* station = own_station(run);
        auto const& built = run.play()->flight_view.exteriors.built;
        auto const found = station ? built.find(station->id.value) : built.end();
        if (found == built.end())
            return;
        // Its parts where it stands: the zone's stations nearby are built
        // from the same kit.
        glm::mat4 const model = glm::rotate(
            glm::translate(glm::mat4(1.0f), engine::orbit_relative_position(run.play()->orbit, { station->pos.x, station->pos.y, 0 })),
            float(station->heading), glm::vec3(0, 0, 1));
        std::erase_if(draw.rigid, [&](const engine::RigidInstance& r) {
            return std::ranges::any_of(found->second.prefab.parts, [&](const engine::PrefabPartInstance& part) {
                return part.render_handle == r.handle
                    && glm::length(glm::vec3(r.model[3]) - glm::vec3((model * part.transform)[3])) < 0.5f;
            });
        });
    };
}

bool own_exterior_built(PlayRun& run)
{
    const net::PlayerStationInfo* station = own_station(run);
    if (!station)
        return false;
    auto const& built = run.play()->flight_view.exteriors.built;
    auto const found = built.find(station->id.value);
    return found != built.end() && found->second.revision >= 1 && !found->second.prefab.parts.empty();
}

// My Stations' details resume the construction: the exterior builder opens
// on the starter draft, which is published as it is.
void publish_the_starter_exterior(PlayRun& run)
{
    founder_click(run, "STATIONS");
    run.until("the directory lists the station", [&run] {
        PlayerStationSession const& session = founder_session(run);
        return session.directory_open && !session.directory_refreshing && session.owned_stations.size() == 1;
    }, 30s);
    founder_click(run, "Details");
    run.until("the station's details arrive", [&run] { return founder_session(run).management.has_value(); }, 30s);
    founder_click(run, "Resume Construction");
    run.until("the exterior builder is open",
        [&run] { return exterior::exterior_builder_of(founder_session(run)) != nullptr; }, 30s);
    founder_click(run, "Publish");
    run.until("the builder closes on the publish", [&run] { return !founder_session(run).exterior_builder; }, 20s);
    run.until("the flight view builds the published exterior", [&run] { return own_exterior_built(run); }, 30s);
}

// Back to pilot select and into the world again, in flight.
void leave_for_pilot_select_and_fly_again(PlayRun& run)
{
    tervanix::client::test::return_to_pilot_select_and_enter_again(run, founder_items());
    run.until("in flight again", [&run] { return run.play()->flight_control_active; }, 60s);
    run.act("watch the interface again", [&run] {
        ImGui::SetCurrentContext(run.ui);
        attach_ui_item_log(&founder_items());
    });
}

// At the own station's Dock Control the owner's screens open; the Hangar
// repairs the worn ship for credits.
void repair_at_own_station(PlayRun& run)
{
    walk_to_service(run, "walk to the own station's dock control", station_dock_control_point,
        net::CharacterService::DockControl, room_walk_limit);
    press_e_until(run, "E opens the owner's Dock Control", [&run] {
        return play::open_service(play::character_ui_facts(*run.play())) == net::CharacterService::DockControl
            && founder_session(run).management;
    }, 60s);
    auto const before = std::make_shared<net::StationView>();
    run.act("note the worn ship and the credits", [&run, before] {
        *before = *run.play()->game.docked;
        if (!(before->ship.hull_hp < 1.0f) || before->ship.repair_cost <= 0)
            run.failures.push_back("the ship arrives at its station worn");
    });
    founder_click(run, "Hangar");
    run.pause(400ms);
    click_repair(run);
    run.until("repaired at the own station for credits", [&run, before] {
        auto const& docked = run.play()->game.docked;
        return docked && docked->ship.hull_hp >= 1.0f && docked->credits == before->credits - before->ship.repair_cost;
    }, 30s);
    run.pause(600ms);
    run.picture("repaired-at-own-station");
}

// Where the server has the ship, against both docking circles, for a
// failed wait to tell.
std::string ship_beside_the_stations(PlayRun& run)
{
    auto const pilot = run.server->pilot(founder_pilot);
    const net::PlayerStationInfo* station = own_station(run);
    auto const vesta = vesta_exchange(run);
    if (!pilot || !pilot->position || !station || !vesta)
        return "the ship or a station is unknown";
    char text[256];
    std::snprintf(text, sizeof text,
        "the ship at (%.0f, %.0f) in drive %d: %.0f m from its station (dock radius %.0f), %.0f m from Vesta Exchange "
        "(dock radius %.0f), the stations %.0f m apart",
        pilot->position->x, pilot->position->y, int(pilot->drive), glm::length(*pilot->position - at(station->pos)),
        station->dock_radius, glm::length(*pilot->position - at(vesta->pos)), double(vesta->dock_radius),
        glm::length(at(station->pos) - at(vesta->pos)));
    return text;
}

void newcomer_docks_at_own_station(PlayRun& run)
{
    run.sign_in_and_enter("Station_Owner", founder_pilot);
    run.act("watch the interface", [&run] {
        ImGui::SetCurrentContext(run.ui);
        attach_ui_item_log(&founder_items());
    });
    // The worn ship is repaired later, at the new station.
    newcomer_repairs_and_buys_a_charter(run, { .walk_back_first = true, .repair = false });
    // The building zone is pointed 500 m ahead of the ship (the nearest it
    // may stand): 300 m past Vesta Exchange, whose docking circle overlaps
    // the new station's.
    run.act("the ship before Vesta Exchange", [&run] {
        auto const vesta = vesta_exchange(run);
        double const heading = run.play()->predictor->pose.heading;
        glm::dvec2 const ahead { std::cos(heading), std::sin(heading) };
        if (!vesta || !run.server->place_ship(founder_pilot, at(vesta->pos) - ahead * (play::placement_nearest - 300))) {
            run.failures.push_back("the ship is placed before Vesta Exchange");
            run.steps.clear();
        }
    });
    run.pause(1500ms);
    place_and_claim(run);
    run.until("the exterior builder is open",
        [&run] { return exterior::exterior_builder_of(founder_session(run)) != nullptr; }, 30s);
    founder_click(run, "##close");
    run.until("the exterior builder is closed", [&run] { return !founder_session(run).exterior_builder; }, 10s);

    look_at_own_station_from_beside_it(run);
    run.act("note where the station stands", [&run] { note_own_station_outline(run); });
    run.picture("own-station-in-space");

    publish_the_starter_exterior(run);
    leave_for_pilot_select_and_fly_again(run);
    run.until("the flight view builds the published exterior again", [&run] { return own_exterior_built(run); }, 60s);
    look_at_own_station_from_beside_it(run);
    run.act("leave the station out of the view", [&run] {
        hide_own_station(run, true);
        g_own_station_look = StationLook::Hidden;
    });
    run.picture_once_loaded("own-station-hidden-after-reentry");
    run.act("draw the station again", [&run] {
        hide_own_station(run, false);
        note_own_station_outline(run, StationLook::PublishedExterior);
    });
    run.picture_once_loaded("own-station-after-reentry");

    // Far off in the station's system, "Warp" in My Stations takes the ship
    // to it; it lands where Vesta Exchange's docking circle holds it too.
    run.act("the ship 6 km off", [&run] {
        const net::PlayerStationInfo* station = own_station(run);
        auto const vesta = vesta_exchange(run);
        glm::dvec2 const across = glm::normalize(at(station->pos) - at(vesta->pos));
        run.server->place_ship(founder_pilot, at(station->pos) + glm::dvec2 { -across.y, across.x } * 6000.0);
    });
    run.pause(1500ms);
    founder_click(run, "STATIONS");
    run.until("the directory lists the station", [&run] {
        PlayerStationSession const& session = founder_session(run);
        return session.directory_open && !session.directory_refreshing && session.owned_stations.size() == 1;
    }, 30s);
    founder_click(run, "Warp");
    run.until("the warp starts", [&run] { return run.play()->own_ship_from_snapshots; }, 30s);
    run.until("the warp ends", [&run] { return !run.play()->own_ship_from_snapshots; }, 120s);
    run.pause(1000ms);
    run.until("both stations' docking circles hold the ship", [&run] {
        auto const pilot = run.server->pilot(founder_pilot);
        if (!pilot || !pilot->position)
            return false;
        const net::PlayerStationInfo* station = own_station(run);
        auto const vesta = vesta_exchange(run);
        double const own = glm::length(*pilot->position - at(station->pos));
        double const other = glm::length(*pilot->position - at(vesta->pos));
        return own <= station->dock_radius && other <= vesta->dock_radius;
    }, 10s, [&run] { return ship_beside_the_stations(run); });
    tap_key(run, "F docks", SDL_SCANCODE_F);
    run.until("docked at the own station", [&run] {
        auto const& docked = run.play()->game.docked;
        return docked && own_station(run) && docked->station == own_station(run)->id;
    }, 40s);
    run.until("walked into the own station", [&run] {
        auto const* walker = walking_character(run);
        auto const& interior = run.play()->character_play.kit_interior;
        return walker && walker->state && interior && interior->can_edit;
    }, 40s);
    run.pause(1000ms);
    run.picture("docked-at-own-station");
    repair_at_own_station(run);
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

// At Vesta Exchange the newcomer closes Dock Control and walks on in the
// concourse, then opens it again for a charter. The claimed station stands
// in space beside Vesta Exchange as a construction box; its starter exterior
// is published, and after a return to pilot select the station stands drawn
// with no box about it. "Warp" in My Stations takes the ship there and F
// docks at it, not at Vesta Exchange, whose docking circle holds the ship
// too; its Dock Control repairs the worn ship.
TEST_F(PlayerStationPlayWindow, ANewcomerWarpsToItsOwnStationAndDocksThereBesideVestaExchange)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "own station ok",
                    .universe = stand_alone_founder,
                    .script = newcomer_docks_at_own_station,
                    .pictures = 9,
                    .artifact_folder = "stand_alone",
                    .picture_fault = own_station_stands_out }),
        testing::ExitedWithCode(0), "own station ok");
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
