// A newcomer lands on a planet and takes off again, in a real window against
// the test universe: N opens the navigation map, Vesta Prime's tooltip
// counts its landing sites, a click warps the ship into the approach circle
// of its nearest site, F lands, the pilot walks the surface to its parked
// ship, E boards it and the ship takes off into space at the site's takeoff
// point. The frames are kept as build/artifacts/landing/window-*.png.

#include "assetfmt/asset_root.h"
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

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

namespace tervanix::client::test {
namespace {

using namespace std::chrono_literals;

constexpr char lander_name[] = "Nova_Lander";
constexpr char planet_name[] = "Vesta Prime";
constexpr size_t surface_picture = 2; // the third picture shows the surface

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

size_t landing_sites_of_planet(PlayRun& run)
{
    for (const net::PlanetInfo& planet : run.play()->game.zone->planets)
        if (planet.display == planet_name)
            return planet.landing_sites.size();
    return 0;
}

// Where the pilot boards its ship at Harbour Flats, the site of Vesta Prime
// nearest the start, where the warp ends.
net::Vec3 harbour_flats_boarding_point()
{
    auto const data = sim::load_game_data(tervanix::test::source_data_dir());
    auto const zones = sim::load_zone_folder(
        tervanix::test::source_data_dir() / "zones", station_exterior::zone_station_exterior_ids());
    if (!data || !zones)
        return {};
    double const radius = sim::find_hull_def(*data, "skiff")->stats.collision_radius;
    for (const sim::ZoneDef& zone : *zones)
        for (const sim::SceneryDef& entry : zone.scenery)
            if (entry.planet && entry.planet->display == planet_name)
                for (const sim::LandingSiteSpec& site : entry.planet->landing_sites)
                    if (site.display == "Harbour Flats")
                        return tervanix::test::boarding_point(site, radius);
    return {};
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
    run.until("the planet's tooltip shows its landing sites",
        [&run] { return tooltip_shown(run) && landing_sites_of_planet(run) == 2; }, 30s);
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
    run.picture_once_loaded("landing-approach");
}

void land_and_walk_to_the_ship(PlayRun& run)
{
    tap_key(run, "F lands", SDL_SCANCODE_F);
    run.until("the pilot stands on the surface", [&run] {
        auto const pilot = run.server->pilot(lander_name);
        return pilot && pilot->surface_region && walking_character(run) != nullptr;
    });
    run.picture_once_loaded("on-the-surface");
    walk_to_service(run, "walk to the parked ship", harbour_flats_boarding_point(), net::CharacterService::Boarding,
        room_walk_limit);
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
    board_and_take_off(run);
}

// A picture of the world, and the surface one lit where the character stands.
std::optional<std::string> landing_picture_fault(const RgbaImage& image)
{
    if (auto fault = not_showing_the_world(image))
        return fault;
    if (play_run().pictures.size() == surface_picture)
        return dark_world_picture(image);
    return std::nullopt;
}

using LandingWindow = PlayWindowTest;

TEST_F(LandingWindow, ANewcomerWarpsToAnApproachLandsWalksToTheShipAndTakesOff)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "landed and took off ok",
                    .universe = [](tervanix::test::UniverseServerOptions& options) {
                        options.universe.start_zone = "Vesta Reach";
                        options.universe.assets_dir = assetfmt::default_asset_root();
                    },
                    .script = land_and_take_off,
                    .pictures = 4,
                    .artifact_folder = "landing",
                    .picture_fault = landing_picture_fault }),
        testing::ExitedWithCode(0), "landed and took off ok");
}

} // namespace
} // namespace tervanix::client::test
