// What a pilot sees of the scenery of Vesta Reach in a real window against
// the test universe: the ringed gas giant on arrival at the start position,
// and a rock of the Inner Belt locked with Tab after a warp there. Each
// picture is checked where the thing must show: the rock's pixels differ from
// the space around its bracket, and nothing behind the ship systems card
// reads through it; the planet's disc is lit and banded wherever it is lit,
// no part of it smooth as maps not yet baked would draw it, and no star or
// speck is drawn inside it while they are drawn beside it. Pictures:
// build/artifacts/play/window-*.png and build/artifacts/hud/window-*.png.

#include "tests/client/play_window_harness.h"

#include "client/net_thread.h"
#include "client/hud/flight_hud.h"
#include "client/play/view_geometry.h"
#include "engine/camera.h"
#include "tests/engine/planet_bands.h"
#include "tests/client/window_events.h"

#include <SDL2/SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace tervanix::client::test {
namespace {

using namespace std::chrono_literals;
namespace es = net::entity_static;

struct WindowSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

WindowSize window_size()
{
    int width = 0;
    int height = 0;
    if (SDL_Window* window = game_window())
        SDL_GetWindowSize(window, &width, &height);
    return { uint32_t(std::max(width, 1)), uint32_t(std::max(height, 1)) };
}

double luminance(const RgbaImage& image, int x, int y)
{
    size_t const at = (size_t(y) * image.width + size_t(x)) * 4;
    return 0.2126 * image.pixels[at] + 0.7152 * image.pixels[at + 1] + 0.0722 * image.pixels[at + 2];
}

bool inside(const RgbaImage& image, int x, int y) { return x >= 0 && y >= 0 && x < int(image.width) && y < int(image.height); }

void sign_in_to_vesta_reach(tervanix::test::UniverseServerOptions& universe) { universe.universe.start_zone = "Vesta Reach"; }

// ---- a locked rock of the Inner Belt ----

// The locked rock on the screen: its centre and its radius, in pixels.
struct RockOnScreen {
    net::NetId id;
    glm::vec2 centre { 0, 0 };
    float radius = 0;
};

std::optional<RockOnScreen> g_locked_rock;

std::optional<RockOnScreen> rock_on_screen(const play::PlayState& play, net::NetId id, const es::Scenery& rock, WindowSize size)
{
    auto const centre = play::project_to_screen(play.orbit, rock.transform.pos.x, rock.transform.pos.y, size.width, size.height);
    if (!centre)
        return std::nullopt;
    float radius = 0;
    for (int k = 0; k < 8; ++k) {
        double const angle = k * 0.7853981633974483;
        auto const edge = play::project_to_screen(play.orbit, rock.transform.pos.x + rock.radius * std::cos(angle),
            rock.transform.pos.y + rock.radius * std::sin(angle), size.width, size.height);
        if (edge)
            radius = std::max(radius, glm::length(*edge - *centre));
    }
    return RockOnScreen { id, *centre, radius };
}

// What the rock choice saw: it tells a belt out of view from one not streamed.
struct RockCensus {
    size_t deposits = 0;  // rocks the client knows
    size_t on_screen = 0; // of them, projected onto the screen
    size_t eligible = 0;  // of them, meeting the choice's bounds
};

// The rock to lock: a large one well inside the screen and clear of the own
// ship in the middle, whose pixels can be told from the space around it.
// `census`, when given, counts what the choice saw.
std::optional<RockOnScreen> pick_rock(const play::PlayState& play, RockCensus* census = nullptr)
{
    WindowSize const size = window_size();
    glm::vec2 const middle { float(size.width) / 2, float(size.height) / 2 };
    std::optional<RockOnScreen> best;
    RockCensus count;
    for (auto const& [id, record] : play.game.entities) {
        auto const* rock = std::get_if<es::Scenery>(&record.static_data);
        if (!rock || !rock->deposit)
            continue;
        ++count.deposits;
        auto const spot = rock_on_screen(play, id, *rock, size);
        if (!spot || spot->centre.x < 0 || spot->centre.y < 0 || spot->centre.x > float(size.width)
            || spot->centre.y > float(size.height))
            continue;
        ++count.on_screen;
        if (spot->radius < 6 || spot->radius > 160)
            continue;
        bool const clear_of_edges = spot->centre.x > size.width * 0.12f && spot->centre.x < size.width * 0.88f
            && spot->centre.y > size.height * 0.12f && spot->centre.y < size.height * 0.72f;
        if (!clear_of_edges || glm::length(spot->centre - middle) < spot->radius + 70)
            continue;
        ++count.eligible;
        if (!best || spot->radius > best->radius)
            best = spot;
    }
    if (census)
        *census = count;
    return best;
}

// At least half of the pixels of the rock's middle differ from the typical
// pixel of the space just outside its bracket (above and beside it; the
// marker's texts lie below it).
std::optional<std::string> rock_stands_out(const RgbaImage& image)
{
    if (!g_locked_rock)
        return "no rock was locked";
    RockOnScreen const rock = *g_locked_rock;
    int const cx = int(std::lround(rock.centre.x));
    int const cy = int(std::lround(rock.centre.y));
    int const core = std::clamp(int(rock.radius * 0.5f), 3, 24);
    float const ring_inner = std::max(rock.radius * 1.35f, 46.0f);
    float const ring_outer = ring_inner + 14;
    std::vector<double> around;
    std::vector<double> middle;
    for (int y = cy - int(ring_outer); y <= cy + int(ring_outer); ++y)
        for (int x = cx - int(ring_outer); x <= cx + int(ring_outer); ++x) {
            if (!inside(image, x, y))
                continue;
            float const d = std::hypot(float(x - cx), float(y - cy));
            if (d <= float(core))
                middle.push_back(luminance(image, x, y));
            else if (d >= ring_inner && d <= ring_outer && y <= cy)
                around.push_back(luminance(image, x, y));
        }
    if (middle.empty() || around.size() < 50)
        return "the rock lies off the picture";
    std::nth_element(around.begin(), around.begin() + std::ptrdiff_t(around.size() / 2), around.end());
    double const background = around[around.size() / 2];
    size_t const differing = size_t(std::ranges::count_if(middle, [&](double l) { return std::abs(l - background) > 12; }));
    double const share = double(differing) / double(middle.size());
    std::printf("rock at (%d, %d), radius %.0f px: %.0f%% of its middle differs from the space around (luminance %.1f)\n",
        cx, cy, double(rock.radius), share * 100, background);
    if (share < 0.5)
        return fmt::format("the locked rock does not stand out: {:.0f}% of its middle differs from the space around", share * 100);
    return std::nullopt;
}

// The ship systems card's lower part holds no text while a rock is locked:
// every pixel there is the card's fill over whatever rocks and particles lie
// behind it, which show through no brighter than the fill's alpha allows when
// blended in sRGB values (white behind it at most).
std::optional<std::string> nothing_reads_through_the_systems_card(const RgbaImage& image)
{
    hud::HudColor const fill = hud::palette::panel_fill; // premultiplied
    double const behind = 255.0 - fill.a;
    double const brightest_allowed
        = 0.2126 * (fill.r + behind) + 0.7152 * (fill.g + behind) + 0.0722 * (fill.b + behind) + 2;
    hud::FlightHudLayout const layout = hud::compute_flight_hud_layout({ 0, 0, float(image.width), float(image.height) });
    hud::HudRect const card = layout.systems;
    double darkest = 255;
    double brightest = 0;
    for (int y = int(card.y0 + card.height() * 0.55f); y < int(card.y1) - 8; ++y)
        for (int x = int(card.x0) + 8; x < int(card.x1) - 8; ++x) {
            if (!inside(image, x, y))
                continue;
            darkest = std::min(darkest, luminance(image, x, y));
            brightest = std::max(brightest, luminance(image, x, y));
        }
    if (brightest > brightest_allowed)
        return fmt::format("the world reads through the ship systems card (its blank part spans luminance {:.0f} to {:.0f}, "
                           "at most {:.0f} through its fill)",
            darkest, brightest, brightest_allowed);
    return std::nullopt;
}

std::optional<std::string> locked_rock_picture_fault(const RgbaImage& image)
{
    if (auto fault = rock_stands_out(image))
        return fault;
    return nothing_reads_through_the_systems_card(image);
}

void warp_to_the_inner_belt_and_lock_a_rock(PlayRun& run)
{
    run.sign_in_and_enter("Belt_Miner", "Lyra_7");
    run.act("warp to the Inner Belt", [&run] {
        auto const& zone = *run.play()->game.zone;
        auto const belt = std::ranges::find(zone.pois, std::string("Inner Belt"), &net::PoiInfo::name);
        if (belt == zone.pois.end()) {
            run.failures.push_back("the zone lists the Inner Belt");
            run.steps.clear();
            return;
        }
        send_warp(*run.shell().net, belt->target);
    });
    run.until("the warp starts", [&run] { return run.play()->own_ship_from_snapshots; });
    run.until("the warp ends", [&run] { return !run.play()->own_ship_from_snapshots; });
    // The view right behind the ship shows a few hundred metres of the belt,
    // whose rocks stand a few hundred metres apart: the wheel draws the
    // camera out as far as it goes.
    run.act("point into space", [] {
        WindowSize const size = window_size();
        push_pointer(float(size.width) * 0.5f, float(size.height) * 0.3f);
    });
    run.pause(300ms);
    for (int notch = 0; notch < 18; ++notch) {
        run.act("wheel out", [] { push_wheel(-1); });
        run.frames(1);
    }
    run.until("the camera draws out", [&run] { return run.play()->orbit.distance > 500; });
    auto last_census = std::make_shared<PlayClock::time_point>();
    run.until("rocks of the belt are in view", [&run, last_census] {
        RockCensus census;
        bool const found = pick_rock(*run.play(), &census).has_value();
        if (found || PlayClock::now() - *last_census > 5s) {
            *last_census = PlayClock::now();
            std::printf("belt: %zu rocks known, %zu on the screen, %zu to choose from; camera %.0f m from the ship\n",
                census.deposits, census.on_screen, census.eligible, run.play()->orbit.distance);
        }
        return found;
    });
    run.act("point at a rock", [&run] {
        g_locked_rock = pick_rock(*run.play());
        if (g_locked_rock)
            push_pointer(g_locked_rock->centre.x, g_locked_rock->centre.y);
    });
    run.pause(400ms);
    run.act("Tab (down)", [] { push_key(SDL_SCANCODE_TAB, true); });
    run.pause(150ms);
    run.act("Tab (up)", [] { push_key(SDL_SCANCODE_TAB, false); });
    run.until("the rock is locked", [&run] { return g_locked_rock && run.play()->target_lock == g_locked_rock->id; }, 20s);
    run.act("where the rock shows now", [&run] {
        auto const record = run.play()->game.entities.find(g_locked_rock->id);
        if (record != run.play()->game.entities.end())
            g_locked_rock = rock_on_screen(*run.play(), g_locked_rock->id, std::get<es::Scenery>(record->second.static_data),
                window_size());
    });
    run.picture_once_loaded("inner-belt-locked-rock", 4);
}

// ---- the ringed gas giant from the start ----

struct GasGiantView {
    engine::Camera camera;
    glm::dvec3 centre { 0 };
    double radius = 0;
    std::optional<engine::PlanetRings> rings;
    glm::dvec3 axis { 0, 0, 1 };
};

std::optional<GasGiantView> g_gas_giant;

std::optional<GasGiantView> gas_giant_view(const play::PlayState& play)
{
    for (auto const& planet : play.planets.planets)
        if (planet.planet_class == uint8_t(net::PlanetClass::GasGiant))
            return GasGiantView { engine::orbit_camera(play.orbit),
                { planet.position.x, planet.position.y, -(planet.radius + planet.depth) }, planet.radius, planet.rings,
                planet.spin_axis };
    return std::nullopt;
}

enum class DiscPart { Body, Outside, Unsure };

// Where the pixel's ray goes: well inside the body's disc (and not through
// the rings in front of it), well clear of the body, its air and its rings,
// or near an edge.
DiscPart disc_part(const GasGiantView& view, double x, double y, WindowSize size)
{
    auto const ray = engine::camera_screen_ray(view.camera, x, y, size.width, size.height);
    if (!ray)
        return DiscPart::Unsure;
    glm::dvec3 const to_centre = view.centre - ray->origin;
    double const along = glm::dot(to_centre, ray->direction);
    double const miss = glm::length(to_centre - ray->direction * along);
    bool through_rings = false;
    if (view.rings) {
        double const facing = glm::dot(ray->direction, view.axis);
        if (std::abs(facing) > 1e-6) {
            double const t = glm::dot(to_centre, view.axis) / facing;
            double const from_centre = glm::length(ray->direction * t - to_centre) / view.radius;
            through_rings = t > 0 && from_centre > view.rings->inner - 0.1 && from_centre < view.rings->outer + 0.1;
        }
    }
    if (along > 0 && miss < 0.9 * view.radius)
        return through_rings ? DiscPart::Unsure : DiscPart::Body;
    if ((along < 0 || miss > 1.15 * view.radius) && !through_rings)
        return DiscPart::Outside;
    return DiscPart::Unsure;
}

// A star or a backdrop speck: a small spot clearly brighter than the pixels
// three steps around it.
bool is_dot(const RgbaImage& image, int x, int y)
{
    double const l = luminance(image, x, y);
    if (l < 40)
        return false;
    double around = 0;
    for (int dy = -3; dy <= 3; dy += 3)
        for (int dx = -3; dx <= 3; dx += 3)
            if (dx || dy) {
                if (!inside(image, x + dx, y + dy))
                    return false;
                around = std::max(around, luminance(image, x + dx, y + dy));
            }
    return l - around > 25;
}

std::optional<std::string> no_star_inside_the_disc(const RgbaImage& image)
{
    if (!g_gas_giant)
        return "the gas giant was not in the zone";
    WindowSize const size { image.width, image.height };
    size_t body = 0, body_dots = 0, outside = 0, outside_dots = 0;
    double body_light = 0;
    for (int y = 3; y + 3 < int(image.height); ++y)
        for (int x = 3; x + 3 < int(image.width); ++x) {
            DiscPart const part = disc_part(*g_gas_giant, x + 0.5, y + 0.5, size);
            if (part == DiscPart::Body) {
                ++body;
                body_light += luminance(image, x, y);
                body_dots += is_dot(image, x, y);
            } else if (part == DiscPart::Outside && y > int(image.height) / 8) {
                ++outside;
                outside_dots += is_dot(image, x, y);
            }
        }
    std::printf("gas giant: %zu body pixels (mean luminance %.1f) with %zu dots; %zu pixels of space beside it with %zu dots\n",
        body, body ? body_light / double(body) : 0.0, body_dots, outside, outside_dots);
    if (body < 5000)
        return fmt::format("the gas giant's disc is not in view ({} pixels)", body);
    if (outside_dots < 5)
        return fmt::format("too few stars beside the planet to tell ({})", outside_dots);
    if (body_dots > 0)
        return fmt::format("{} stars or specks are drawn inside the gas giant's disc", body_dots);
    // The star stands above the flight plane, on the camera's side: the
    // face the pilot sees is the day side, not a black disc.
    if (body_light / double(body) < 40)
        return fmt::format("the gas giant's disc is dark (mean luminance {:.1f})", body_light / double(body));
    return std::nullopt;
}

bool in_rect(const hud::HudRect& rect, int x, int y) { return x >= rect.x0 && x < rect.x1 && y >= rect.y0 && y < rect.y1; }

// Every lit part of the disc shows bands: none is smooth beside banded ones,
// as a disc drawn while some of its faces were still unbaked would be. The
// HUD's cards are left out, whose fill smooths what lies under it.
std::optional<std::string> banded_all_over(const RgbaImage& image)
{
    WindowSize const size { image.width, image.height };
    hud::FlightHudLayout const layout = hud::compute_flight_hud_layout({ 0, 0, float(image.width), float(image.height) });
    auto const under_a_card = [&](int x, int y) {
        return in_rect(layout.systems, x, y) || (layout.side_panels && in_rect(layout.cargo, x, y))
            || (layout.diagnostics_shown && in_rect(layout.diagnostics, x, y)) || in_rect(layout.notices, x, y);
    };
    auto const tiles = engine::test::disc_tiles(image.pixels.data(), image.width, image.height, [&](int x, int y) {
        return disc_part(*g_gas_giant, x + 0.5, y + 0.5, size) == DiscPart::Body && !under_a_card(x, y);
    });
    std::printf("gas giant: %zu lit tiles of its disc, %zu smooth, %zu banded (detail %.2f to %.2f grey levels)\n", tiles.lit,
        tiles.flat, tiles.banded, tiles.least_detail, tiles.most_detail);
    if (engine::test::banded_all_over(tiles))
        return std::nullopt;
    if (tiles.lit < 4)
        return fmt::format("too little of the gas giant's disc is lit to tell ({} tiles)", tiles.lit);
    if (tiles.flat > 0)
        return fmt::format("{} of the {} lit tiles of the gas giant's disc are smooth, drawn without its bands", tiles.flat,
            tiles.lit);
    return fmt::format("only {} of the {} lit tiles of the gas giant's disc show bands", tiles.banded, tiles.lit);
}

std::optional<std::string> gas_giant_picture_fault(const RgbaImage& image)
{
    if (auto fault = no_star_inside_the_disc(image))
        return fault;
    return banded_all_over(image);
}

void look_at_the_gas_giant_on_arrival(PlayRun& run)
{
    run.sign_in_and_enter("Giant_Watcher", "Lyra_6");
    auto arrived = std::make_shared<std::pair<PlayClock::time_point, uint64_t>>();
    run.act("the gas giant is in the zone", [&run, arrived] {
        *arrived = { PlayClock::now(), run.run_frames };
        g_gas_giant = gas_giant_view(*run.play());
        if (!g_gas_giant) {
            run.failures.push_back("the zone has a gas giant");
            run.steps.clear();
        }
    });
    // One cube face a frame for the zone's planets together: a frame that
    // bakes none found every one of them baked, and drew those in view.
    run.until("the planets are drawn", [&run] { return run.planets_drawn > 0 && run.planet_faces_baked == 0; });
    run.act("where it shows", [&run, arrived] {
        std::printf("the planets are drawn %.1f s and %llu frames after arrival\n",
            std::chrono::duration<double>(PlayClock::now() - arrived->first).count(),
            static_cast<unsigned long long>(run.run_frames - arrived->second));
        g_gas_giant = gas_giant_view(*run.play());
    });
    run.picture_once_loaded("gas-giant-on-arrival", 2);
}

using FlightSceneryWindow = PlayWindowTest;

TEST_F(FlightSceneryWindow, WarpsToTheInnerBeltAndLocksAVisibleRock)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "belt ok",
                    .universe = sign_in_to_vesta_reach,
                    .script = warp_to_the_inner_belt_and_lock_a_rock,
                    .pictures = 1,
                    .multisampled = true,
                    .picture_fault = locked_rock_picture_fault }),
        testing::ExitedWithCode(0), "belt ok");
}

TEST_F(FlightSceneryWindow, ShowsTheRingedGasGiantOnArrivalBandedAllOverWithNoStarInsideIt)
{
    EXPECT_EXIT(run_play_in_window({ .ok_line = "giant ok",
                    .universe = sign_in_to_vesta_reach,
                    .script = look_at_the_gas_giant_on_arrival,
                    .pictures = 1,
                    .artifact_folder = "hud",
                    .multisampled = true,
                    .picture_fault = gas_giant_picture_fault }),
        testing::ExitedWithCode(0), "giant ok");
}

} // namespace
} // namespace tervanix::client::test
