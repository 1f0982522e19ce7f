// A newcomer lands on a planet and takes off again, in a real window against
// the test universe: N opens the navigation map, Vesta Prime's tooltip
// counts its landing sites, a click warps the ship into the approach circle
// of its nearest site, where the planet fills the view below the ship, F
// lands, the pilot walks to the site's edge and is held there in sight, then to its
// parked ship; there Enter opens the chat and "/blocked" types into it, its
// "l" and "e" keys neither opening the contract log nor boarding; then E
// boards the ship and it takes off into space at the site's takeoff point.
// At Basalt Terrace, in the light of Kharon Drift's star, a pilot held at the
// east cliff and in the south-west corner stays in sight. The pilot and its
// ship "stand out" where a picture of the same view drawn without them
// differs there. The frames are kept as build/artifacts/landing/window-*.png.

#include "assetfmt/asset_root.h"
#include "client/chat/chat.h"
#include "client/chat/ui/chat_ui.h"
#include "client/ground/world_entry.h"
#include "client/play/play_events.h"
#include "tests/client/concourse_fixture.h"
#include "tests/client/map_window_steps.h"
#include "tests/client/play_window_harness.h"
#include "sim/game_data.h"
#include "sim/zone_rules.h"
#include "station_exterior/zone_exteriors.h"
#include "tests/support/universe/universe_landing.h"
#include "tests/support/universe/universe_server.h"
#include "tools/cook/interiors.h"
#include "client/ground/character_prediction.h"
#include "client/ui/account_backdrop.h"
#include "engine/camera.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>

namespace tervanix::client::test {
namespace {

using namespace std::chrono_literals;

constexpr char lander_name[] = "Nova_Lander";
constexpr char planet_name[] = "Vesta Prime";
// The pictures whose world the checks below look at.
constexpr char approach_picture[] = "approach-planet-in-view";
constexpr char edge_picture[] = "surface-edge-holds";
constexpr char surface_picture[] = "on-the-surface";
constexpr char chat_picture[] = "chat-on-surface";
constexpr char basalt_east_picture[] = "basalt-terrace-east-cliff";
constexpr char basalt_corner_picture[] = "basalt-terrace-south-west-corner";

// The landing site whose approach circle holds the point, if any.
const net::LandingSiteInfo* approach_circle_at(PlayRun& run, glm::dvec2 at)
{
    if (!run.play()->game.zone)
        return nullptr;
    for (const net::PlanetInfo& planet : run.play()->game.zone->planets)
        for (const net::LandingSiteInfo& site : planet.landing_sites)
            if (glm::length(at - glm::dvec2 { site.approach_pos.x, site.approach_pos.y }) <= site.approach_radius)
                return &site;
    return nullptr;
}

// The pilot's skiff as it stands parked at Harbour Flats, the site of Vesta
// Prime nearest the start, where the warp ends, and where the pilot boards
// it.
struct ParkedSkiff {
    net::ParkedShipInfo ship;
    net::Vec3 boarding;
    net::Vec3 spawn; // where the pilot sets foot on the site
};

ParkedSkiff harbour_flats_skiff()
{
    auto const data = sim::load_game_data(tervanix::test::source_data_dir());
    auto const zones = sim::load_zone_folder(
        tervanix::test::source_data_dir() / "zones", station_exterior::zone_station_exterior_ids());
    if (!data || !zones)
        return {};
    sim::HullDef const& skiff = *sim::find_hull_def(*data, "skiff");
    for (const sim::ZoneDef& zone : *zones)
        for (const sim::SceneryDef& entry : zone.scenery)
            if (entry.planet && entry.planet->display == planet_name)
                for (const sim::LandingSiteSpec& site : entry.planet->landing_sites)
                    if (site.display == "Harbour Flats")
                        return { tervanix::test::parked_ship(site, skiff.id, skiff.stats.collision_radius),
                            tervanix::test::boarding_point(site, skiff.id, skiff.stats.collision_radius),
                            { site.spawn.pos[0], site.spawn.pos[1], site.spawn.pos[2] } };
    return {};
}

// What a picture must show standing out from the same view drawn without
// it: what it is, the picture of that view (named after the picture with
// `without` added), where on the screen it stands (pixels of a window of the
// picture's size) and the radius round that spot it fills.
struct StandingOut {
    std::string what;
    std::string without;
    glm::dvec2 spot { 0, 0 };
    int core = 0;
};
constexpr char without_the_pilot[] = "-without-the-pilot";
constexpr char without_the_ship[] = "-without-the-ship";
// By picture name, what stands out in it; by picture name, the pictures of
// views drawn without something.
std::map<std::string, std::vector<StandingOut>> g_standing_out;
std::map<std::string, RgbaImage> g_views_without;

glm::dvec2 on_the_screen(PlayRun& run, glm::dvec3 point)
{
    engine::Camera const camera = engine::default_camera_looking_at(run.play()->character_play.camera.view);
    ImGui::SetCurrentContext(run.ui);
    ImVec2 const screen = ImGui::GetIO().DisplaySize;
    glm::vec4 const clip = engine::camera_view_proj(camera) * glm::vec4(glm::vec3(point - camera.eye), 1.0f);
    return { (clip.x / clip.w + 1) / 2 * screen.x, (1 - clip.y / clip.w) / 2 * screen.y };
}

// From now on every frame is drawn without the pilot's figure (the skinned
// figure standing at its feet): the same view, for a picture with it to be
// compared with.
void leave_out_the_pilot(PlayRun& run)
{
    run.alter_frame = [&run](engine::DrawList& draw) {
        const CharacterPredictor* walker = walking_character(run);
        if (!walker || !walker->state)
            return;
        glm::dvec3 const eye = engine::default_camera_looking_at(run.play()->character_play.camera.view).eye;
        auto const& p = walker->state->position;
        glm::vec3 const feet(glm::dvec3 { p.x, p.y, p.z } - eye);
        std::erase_if(draw.skinned, [&](const engine::SkinnedInstance& figure) {
            return glm::length(glm::vec3(figure.model[3]) - feet) < 0.75f;
        });
    };
}

// From now on every frame is drawn without the parked ship: the pieces that
// stand inside its box, which leaves the pad beneath it.
void leave_out_the_ship(PlayRun& run, const net::ParkedShipInfo& parked)
{
    run.alter_frame = [&run, parked](engine::DrawList& draw) {
        glm::dvec3 const eye = engine::default_camera_looking_at(run.play()->character_play.camera.view).eye;
        glm::dvec3 const centre { parked.collider_center.x, parked.collider_center.y, parked.collider_center.z };
        double const yaw = parked.transform.yaw;
        auto const& half = parked.collider_half_extents;
        std::erase_if(draw.rigid, [&](const engine::RigidInstance& piece) {
            glm::dvec3 const off = glm::dvec3(glm::vec3(piece.model[3])) + eye - centre;
            double const along = off.x * std::cos(yaw) + off.y * std::sin(yaw);
            double const across = -off.x * std::sin(yaw) + off.y * std::cos(yaw);
            return std::abs(along) <= half[0] + 0.5 && std::abs(across) <= half[1] + 0.5 && off.z > -half[2]
                && off.z <= half[2];
        });
    };
}

// The view drawn without the pilot, and with `ship` also without its parked
// ship alone, then whole: in the picture `name` the pilot (and the ship) must
// stand out from the view without it.
void picture_the_pilot_standing_out(PlayRun& run, std::string name, bool ship)
{
    run.act("note where the pilot and the ship stand on the screen", [&run, name, ship] {
        const CharacterPredictor* walker = walking_character(run);
        if (!walker || !walker->state)
            return run.failures.push_back("no pilot walks the surface");
        auto const& feet = walker->state->position;
        auto& spots = g_standing_out[name];
        spots = { { "the pilot", without_the_pilot, on_the_screen(run, { feet.x, feet.y, feet.z + 1.1 }), 6 } };
        if (ship) {
            net::Vec3 const parked = harbour_flats_skiff().ship.transform.pos;
            spots.push_back(
                { "the parked ship", without_the_ship, on_the_screen(run, { parked.x, parked.y, parked.z }), 14 });
        }
        leave_out_the_pilot(run);
    });
    run.picture_once_loaded(name + without_the_pilot);
    if (ship) {
        run.act("draw the pilot and leave out the ship", [&run] { leave_out_the_ship(run, harbour_flats_skiff().ship); });
        run.picture_once_loaded(name + without_the_ship);
    }
    run.act("draw everything again", [&run] { run.alter_frame = nullptr; });
    run.picture_once_loaded(name);
}

void warp_to_the_planet_by_the_map(PlayRun& run)
{
    open_the_map(run);
    point_at(run, std::string("hover ") + planet_name, [&run]() -> std::optional<ImVec2> {
        auto const marker = map_marker(run, planet_name);
        if (!marker)
            run.failures.push_back(std::string("the map has no marker named ") + planet_name);
        return marker ? on_system_map(run, marker->pos) : std::nullopt;
    });
    // The tooltip of a planet marker reads "LANDABLE · 2 sites" for the
    // planet's two sites.
    run.until("the planet's tooltip reads \"LANDABLE \u00B7 2 sites\"",
        [&run] { return tooltip_glyphs(run).find("LANDABLE\u00B72sites") != std::string::npos; }, 30s);
    run.picture("landing-map");
    quick_click(run, std::string("click ") + planet_name);
    run.until("the ship warps", [&run] {
        auto const pilot = run.server->pilot(lander_name);
        return pilot && pilot->drive != 0 && !run.play()->play_ui.navigation_map_open;
    }, 30s);
    run.until("the warp ends in a landing approach circle", [&run] {
        auto const pilot = run.server->pilot(lander_name);
        return pilot && pilot->position && pilot->drive == 0 && approach_circle_at(run, *pilot->position);
    });
    run.until("the client follows", [&run] {
        auto const own = play::own_position(*run.play());
        return !run.play()->own_ship_from_snapshots && run.play()->flight_control_active && own
            && approach_circle_at(run, *own);
    });
    run.picture_once_loaded(approach_picture);
}

// Straight on along `direction` until the site's edge stops the pilot while
// the keys still push it on (its feet stay put for a while, though the
// controller keeps wanting to walk) where `at_the_edge` holds; let go, it
// stands on the site, on the ground.
void walk_until_the_edge_holds(
    PlayRun& run, std::string name, glm::dvec2 direction, std::function<bool(glm::dvec3)> at_the_edge)
{
    struct Push {
        glm::dvec2 last { 0, 0 };
        int still_frames = 0;
    };
    auto const push = std::make_shared<Push>();
    run.until(std::move(name), [&run, direction, at_the_edge, push] {
        const CharacterPredictor* walker = walking_character(run);
        if (!walker || !walker->state)
            return false;
        hold_movement_keys(movement_keys_towards(direction.x, direction.y));
        auto const& p = walker->state->position;
        glm::dvec2 const at { p.x, p.y };
        bool const still = at_the_edge({ p.x, p.y, p.z }) && glm::length(at - push->last) < 0.01;
        push->still_frames = still ? push->still_frames + 1 : 0;
        push->last = at;
        return push->still_frames > 20;
    }, room_walk_limit);
    run.act("let go", [] { hold_movement_keys({}); });
    run.until("the pilot stands at the edge, on the ground", [&run, at_the_edge] {
        const CharacterPredictor* walker = walking_character(run);
        if (!walker || !walker->state)
            return false;
        auto const& p = walker->state->position;
        double const edge = cook::surface_walkable_half_size;
        return at_the_edge({ p.x, p.y, p.z }) && std::max(std::abs(p.x), std::abs(p.y)) <= edge && p.z > -1;
    });
}

// South, straight on until the rim at the site's edge holds the pilot. The
// camera looks north-east, so the rim stands between it and the pilot there:
// the pilot must stay in sight over it.
void walk_to_the_edge_and_be_held(PlayRun& run)
{
    double const edge = cook::surface_walkable_half_size;
    walk_until_the_edge_holds(run, "walk south until the site's edge holds the pilot", { 0, -1 },
        [edge](glm::dvec3 at) { return at.y < -(edge - 3); });
    picture_the_pilot_standing_out(run, edge_picture, false);
}

void land_and_walk_to_the_ship(PlayRun& run)
{
    tap_key(run, "F lands", SDL_SCANCODE_F);
    run.until("the pilot stands on the surface", [&run] {
        auto const pilot = run.server->pilot(lander_name);
        return pilot && pilot->surface_region && walking_character(run) != nullptr;
    });
    walk_to_the_edge_and_be_held(run);
    // Back to where the pilot set foot first: the edge walk went straight
    // south from there, so the way back is clear, and from there the ship's
    // boarding side faces the pilot (from the edge the ship stands in the way).
    net::Vec3 const landed_at = harbour_flats_skiff().spawn;
    walk_until(run, "walk back to where the pilot set foot", landed_at, [&run, landed_at] {
        const CharacterPredictor* walker = walking_character(run);
        return walker && walker->state
            && std::hypot(walker->state->position.x - landed_at.x, walker->state->position.y - landed_at.y) < 2.0;
    }, room_walk_limit);
    walk_to_service(run, "walk to the parked ship", harbour_flats_skiff().boarding, net::CharacterService::Boarding,
        room_walk_limit);
    picture_the_pilot_standing_out(run, surface_picture, true);
}

// The chat panel's rectangle in pixels when the chat picture was taken.
std::optional<chat::ChatHudRect> g_chat_pixels;

// Types as a keyboard does: each key goes down with its character and comes
// up again, so the game sees the presses the composer must keep from it.
void type_on_the_keyboard(PlayRun& run, std::string_view text)
{
    for (char const c : text) {
        SDL_Scancode const key = SDL_GetScancodeFromKey(SDL_Keycode(c));
        run.act(fmt::format("press {}", c), [key, c] {
            push_key(key, true);
            push_text(std::string(1, c));
        });
        run.pause(60ms);
        run.act(fmt::format("release {}", c), [key] { push_key(key, false); });
        run.pause(60ms);
    }
}

// Beside the parked ship, where E would board it and L open the contract
// log, the chat takes the keyboard as it does in a station: Enter opens the
// composer, "/blocked" (with an "l" and an "e") types into it whole and Enter
// sends it; the pilot stays on the surface with the contract log closed.
void chat_beside_the_ship(PlayRun& run)
{
    tap_key(run, "Enter opens the composer", SDL_SCANCODE_RETURN);
    run.until("the composer has the keyboard", [&run] {
        return run.play()->chat.mode == chat::ChatWindowMode::Composing && run.play()->frame.chat_has_keyboard;
    }, 30s);
    run.pause(300ms);
    type_on_the_keyboard(run, "/blocked");
    run.until("the draft holds \"/blocked\"", [&run] { return chat::current_draft(run.play()->chat) == "/blocked"; }, 30s);
    run.act("note where the chat panel stands", [&run] {
        ImGui::SetCurrentContext(run.ui);
        ImGuiIO const& io = ImGui::GetIO();
        chat::ChatHudRect rect = chat::chat_hud_rect(io.DisplaySize.x, io.DisplaySize.y, run.play()->chat.mode);
        rect.left *= io.DisplayFramebufferScale.x;
        rect.right *= io.DisplayFramebufferScale.x;
        rect.top *= io.DisplayFramebufferScale.y;
        rect.bottom *= io.DisplayFramebufferScale.y;
        g_chat_pixels = rect;
    });
    run.picture_once_loaded(chat_picture);
    tap_key(run, "Enter sends", SDL_SCANCODE_RETURN);
    run.until("the chat answers the line", [&run] {
        auto const& notices = run.play()->chat.notices;
        return std::ranges::find(notices, std::string("No blocked Pilots")) != notices.end()
            && !run.play()->frame.chat_has_keyboard;
    }, 30s);
    run.act("the pilot is still on the surface, the contract log closed", [&run] {
        auto const pilot = run.server->pilot(lander_name);
        if (!pilot || !pilot->surface_region || run.play()->character_play.transition_pending)
            run.failures.push_back("the pilot left the surface while typing");
        if (run.play()->menu.contract_log_open)
            run.failures.push_back("the contract log opened while typing");
    });
}

void board_and_take_off(PlayRun& run)
{
    press_e_until(run, "E boards the ship", [&run] {
        auto const pilot = run.server->pilot(lander_name);
        return pilot && pilot->position.has_value();
    }, 60s);
    run.until("the ship flies from the takeoff point", [&run] {
        return !run.play()->game.character_world && run.play()->flight_control_active && play::own_position(*run.play());
    });
    run.picture_once_loaded("took-off");
}

void land_and_take_off(PlayRun& run)
{
    run.sign_in_and_enter("Lander", lander_name);
    warp_to_the_planet_by_the_map(run);
    land_and_walk_to_the_ship(run);
    chat_beside_the_ship(run);
    board_and_take_off(run);
}

constexpr char basalt_pilot[] = "Basalt_Walker";

// Basalt Terrace, Pyre's landing site in Kharon Drift, as the client's zone
// lists it.
const net::LandingSiteInfo* basalt_terrace(PlayRun& run)
{
    if (!run.play()->game.zone)
        return nullptr;
    for (const net::PlanetInfo& planet : run.play()->game.zone->planets)
        for (const net::LandingSiteInfo& site : planet.landing_sites)
            if (site.display == "Basalt Terrace")
                return &site;
    return nullptr;
}

void land_at_basalt_terrace(PlayRun& run)
{
    run.act("the ship at Basalt Terrace's approach point", [&run] {
        const net::LandingSiteInfo* site = basalt_terrace(run);
        if (!site)
            return run.failures.push_back("Kharon Drift lists no Basalt Terrace");
        if (!run.server->place_ship(basalt_pilot, { site->approach_pos.x, site->approach_pos.y }))
            run.failures.push_back("the ship could not be placed at the approach point");
    });
    run.until("the client follows", [&run] {
        auto const own = play::own_position(*run.play());
        const net::LandingSiteInfo* site = basalt_terrace(run);
        return site && !run.play()->own_ship_from_snapshots && run.play()->flight_control_active && own
            && glm::length(*own - glm::dvec2 { site->approach_pos.x, site->approach_pos.y }) < site->approach_radius;
    });
    tap_key(run, "F lands", SDL_SCANCODE_F);
    run.until("the pilot stands on Basalt Terrace", [&run] {
        auto const pilot = run.server->pilot(basalt_pilot);
        return pilot && pilot->surface_region && walking_character(run) != nullptr;
    });
}

// Kharon Drift's star lights the site from the east-south-east: the faces the
// on-foot camera sees, from the south-west, turn from it, and the east cliff
// throws its shadow over its foot. Held there, and held in the south-west
// corner, the pilot stays in sight.
void walk_basalt_terraces_east_cliff_and_south_west_corner(PlayRun& run)
{
    run.sign_in_and_enter("Basalt", basalt_pilot);
    land_at_basalt_terrace(run);
    double const edge = cook::surface_walkable_half_size;
    auto const near = [&run](glm::dvec2 target) {
        return [&run, target] {
            const CharacterPredictor* walker = walking_character(run);
            return walker && walker->state
                && std::hypot(walker->state->position.x - target.x, walker->state->position.y - target.y) < 3.0;
        };
    };
    // South of the parked ship first, then on east to the cliff.
    glm::dvec2 const clear_of_the_ship { 40, -20 };
    walk_until(run, "walk south-east, clear of the ship", { clear_of_the_ship.x, clear_of_the_ship.y, 0 },
        near(clear_of_the_ship), room_walk_limit);
    walk_until_the_edge_holds(run, "walk east until the cliff holds the pilot", { 1, 0 },
        [edge](glm::dvec3 at) { return at.x > edge - 3; });
    picture_the_pilot_standing_out(run, basalt_east_picture, false);
    glm::dvec2 const by_the_south_rim { -40, -54 };
    walk_until(run, "walk west along the south rim", { by_the_south_rim.x, by_the_south_rim.y, 0 },
        near(by_the_south_rim), room_walk_limit);
    walk_until_the_edge_holds(run, "walk south-west until the corner holds the pilot", { -1, -1 },
        [edge](glm::dvec3 at) { return at.x < -(edge - 3) && at.y < -(edge - 3); });
    picture_the_pilot_standing_out(run, basalt_corner_picture, false);
}

double luminance_at(const RgbaImage& image, int x, int y)
{
    size_t const p = (size_t(y) * image.width + size_t(x)) * 4;
    return 0.2126 * image.pixels[p] + 0.7152 * image.pixels[p + 1] + 0.0722 * image.pixels[p + 2];
}

// The planet's disc fills most of the approach picture: at least 60% of the
// frame's middle (inside its outer tenth, where the cards stand) is lit sea,
// land or cloud, brighter than the dark of space and not the magenta of the
// zone's nebula (whose green falls far below its red).
std::optional<std::string> planet_not_in_view(const RgbaImage& image)
{
    size_t lit = 0, all = 0;
    for (uint32_t y = image.height / 10; y < image.height * 9 / 10; y += 2)
        for (uint32_t x = image.width / 10; x < image.width * 9 / 10; x += 2, ++all) {
            size_t const p = (size_t(y) * image.width + x) * 4;
            lit += luminance_at(image, int(x), int(y)) > 24 && image.pixels[p + 1] >= 0.7 * image.pixels[p];
        }
    double const share = all ? double(lit) / double(all) : 0;
    std::printf("the planet's disc fills %.0f%% of the approach picture\n", share * 100);
    if (share < 0.6)
        return fmt::format("shows {} filling {:.0f}% of the view, not 60%", planet_name, share * 100);
    return std::nullopt;
}

std::array<double, 3> rgb_at(const RgbaImage& image, int x, int y)
{
    size_t const p = (size_t(y) * image.width + size_t(x)) * 4;
    return { double(image.pixels[p]), double(image.pixels[p + 1]), double(image.pixels[p + 2]) };
}

// The share of the pixels within `core` of the spot whose colour differs
// from the same pixel of `without`.
double share_differing(const RgbaImage& image, const RgbaImage& without, glm::dvec2 spot, int core)
{
    size_t near = 0, off = 0;
    for (int dy = -core; dy <= core; ++dy)
        for (int dx = -core; dx <= core; ++dx) {
            int const x = int(spot.x) + dx, y = int(spot.y) + dy;
            if (std::hypot(dx, dy) > core || x < 0 || y < 0 || x >= int(image.width) || y >= int(image.height))
                continue;
            auto const rgb = rgb_at(image, x, y), bare = rgb_at(without, x, y);
            ++near;
            off += std::hypot(rgb[0] - bare[0], rgb[1] - bare[1], rgb[2] - bare[2]) > 30;
        }
    return near ? double(off) / double(near) : 0.0;
}

// The picture `name`'s pilot (and ship) stand out: at least half of the
// pixels round each one's spot differ in colour from the same view drawn
// without it (a pilot lost in black shadow, or hidden behind rock, leaves
// those pixels as they were).
std::optional<std::string> standing_out_in(const RgbaImage& image, const std::string& name)
{
    for (const StandingOut& one : g_standing_out[name]) {
        auto const without = g_views_without.find(name + one.without);
        if (without == g_views_without.end() || without->second.width != image.width
            || without->second.height != image.height)
            return fmt::format("no picture of the same view without {} to compare {} with", one.what, name);
        if (one.spot.x < 0 || one.spot.y < 0 || one.spot.x >= image.width || one.spot.y >= image.height)
            return fmt::format("{} stands off the picture in {}", one.what, name);
        double const share = share_differing(image, without->second, one.spot, one.core);
        std::printf("%s: %.0f%% of %s differs from the view without it\n", name.c_str(), share * 100, one.what.c_str());
        if (share < 0.5)
            return fmt::format("{} does not stand out in {}: {:.0f}% of it differs from the view without it", one.what,
                name, share * 100);
    }
    return std::nullopt;
}

// The focused composer stands at the foot of the chat panel in a 1-pixel
// accent-orange frame: some row there carries an unbroken run of that orange
// across most of the panel's width (the panel's other orange, a tab's
// underline or a status word, is far shorter).
std::optional<std::string> composer_not_focused(const RgbaImage& image)
{
    if (!g_chat_pixels)
        return "the chat panel was not placed on the screen";
    int const left = std::max(0, int(g_chat_pixels->left));
    int const right = std::min(int(image.width) - 1, int(g_chat_pixels->right));
    int const top = std::max(0, int(g_chat_pixels->top));
    int const bottom = std::min(int(image.height) - 1, int(g_chat_pixels->bottom));
    int longest = 0;
    for (int y = top; y <= bottom; ++y) {
        int run = 0;
        for (int x = left; x <= right; ++x) {
            auto const rgb = rgb_at(image, x, y);
            bool const orange = std::abs(rgb[0] - 255) < 40 && std::abs(rgb[1] - 160) < 40 && std::abs(rgb[2] - 60) < 50;
            run = orange ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    int const wanted = (right - left) / 2;
    std::printf("the longest orange run in the chat panel is %d pixels of %d\n", longest, right - left);
    if (longest < wanted)
        return fmt::format("shows no focused composer: the longest orange run in the chat panel is {} pixels, not {}",
            longest, wanted);
    return std::nullopt;
}

// Every picture shows the world; the approach, the planet below the ship;
// the surface ones a lit world, and those of a view also drawn without the
// pilot (and its ship) the pilot (and the ship) standing out from it.
std::optional<std::string> landing_picture_fault(const RgbaImage& image)
{
    if (auto fault = not_showing_the_world(image))
        return fault;
    std::string const picture = play_run().picture_in_hand.substr(std::string("window-").size());
    if (picture == approach_picture)
        return planet_not_in_view(image);
    if (picture.ends_with(without_the_pilot) || picture.ends_with(without_the_ship)) {
        g_views_without[picture] = image;
        return std::nullopt;
    }
    if (picture == chat_picture)
        return composer_not_focused(image);
    if (g_standing_out.contains(picture)) {
        if (auto fault = dark_world_picture(image))
            return fault;
        return standing_out_in(image, picture);
    }
    return std::nullopt;
}

using LandingWindow = PlayWindowTest;

TEST_F(LandingWindow, ANewcomerWarpsToAnApproachLandsWalksToTheShipChatsAndTakesOff)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "landed and took off ok",
                    .universe = [](tervanix::test::UniverseServerOptions& options) {
                        options.universe.start_zone = "Vesta Reach";
                        options.universe.assets_dir = assetfmt::default_asset_root();
                    },
                    .script = land_and_take_off,
                    .pictures = 9,
                    .artifact_folder = "landing",
                    .picture_fault = landing_picture_fault }),
        testing::ExitedWithCode(0), "landed and took off ok");
}

TEST_F(LandingWindow, AtBasaltTerraceThePilotStaysInSightAtTheEastCliffAndInTheSouthWestCorner)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "walked basalt terrace ok",
                    .universe = [](tervanix::test::UniverseServerOptions& options) {
                        options.universe.start_zone = "Kharon Drift";
                        options.universe.assets_dir = assetfmt::default_asset_root();
                    },
                    .script = walk_basalt_terraces_east_cliff_and_south_west_corner,
                    .pictures = 4,
                    .artifact_folder = "landing",
                    .picture_fault = landing_picture_fault }),
        testing::ExitedWithCode(0), "walked basalt terrace ok");
}

} // namespace
} // namespace tervanix::client::test
