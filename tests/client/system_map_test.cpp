// The system map's rules: the fit with finite and non-finite entries, the
// hover picks and their ties, the merged station markers, the wheel zoom,
// the names beside their markers and the clicks that land on a marker.
#include "client/hud/maps/system_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tervanix::client::hud {
namespace {

// Builds small zones, planets and views by hand, passes them to the map's functions and compares
// the results with figures worked out from the inputs. Markers and sites go through
// fit_system_view into a MapView, whose center, scale and square turn world metres into screen
// points for picking and for placing names. The wheel test adds a NavigationMapState, which holds
// the zoom between calls and has to be settled into a new view after a change. Infinity and NaN
// serve as inputs that the fit and the range check must turn away.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Markers made here all carry the same target, so tests tell them apart by index, name or
// position.
MapMarker marker(double x, double y, double radius, std::string name = "M")
{
    return { net::poi_target::Site { { net::ZoneId { 1 }, 0 } }, net::PoiKind::Site, std::move(name), { x, y }, radius, 0 };
}

net::PlanetInfo planet(uint64_t id, std::vector<net::LandingSiteInfo> sites)
{
    net::PlanetInfo info;
    info.id = net::PlanetId { id };
    info.landing_sites = std::move(sites);
    return info;
}

net::LandingSiteInfo site(uint64_t region, double x, double y, double radius)
{
    return { net::SurfaceRegionId { region }, "Site", { x, y }, radius };
}

MapSquare const square600 { 0, 0, 600, 600 };

TEST(SystemMap, FitTakesFiniteEntriesOnAllFourBounds)
{
    struct Case {
        const char* name;
        std::vector<MapMarker> markers;
        std::vector<net::PlanetInfo> planets;
        std::optional<glm::dvec2> pilot;
        std::optional<MapCircle> anomaly;
        bool origin;
        glm::dvec2 center;
        double scale;
    };
    // The origin square reaches 30 km to each side and the fallback 1 km; 1.2 times their widths
    // gives 72000 and 2400. A marker at 40000 with radius 2000 moves the right bound to 42000
    // while the left stays at -30000, so the span is 72000 and the middle 6000. The pilot and
    // anomaly span -41000 to 50000: 91000 wide, middle 4500. The marker at 1e308 is finite itself,
    // but adding its radius overflows to infinity, so the check has to cover the sums too.
    const Case cases[] = {
        { "empty zone: the origin square", {}, {}, {}, {}, true, { 0, 0 }, 600.0 / 72000.0 },
        { "nothing at all: the fallback square", {}, {}, {}, {}, false, { 0, 0 }, 600.0 / 2400.0 },
        { "a marker with its radius beyond the square", { marker(40000, 0, 2000) }, {}, {}, {}, true, { 6000, 0 },
            600.0 / (72000.0 * 1.2) },
        { "a landing site's approach circle", {}, { planet(1, { site(1, 0, -40000, 0) }) }, {}, {}, true, { 0, -5000 },
            600.0 / (70000.0 * 1.2) },
        { "the pilot as a point, the anomaly with its radius", {}, {}, glm::dvec2 { 50000, 0 },
            MapCircle { { -40000, 0 }, 1000 }, true, { 4500, 0 }, 600.0 / (91000.0 * 1.2) },
        { "a negative radius counts as 0", { marker(35000, 0, -500) }, {}, {}, {}, true, { 2500, 0 },
            600.0 / (65000.0 * 1.2) },
        { "non-finite markers are left out on every bound",
            { marker(inf, 0, 0), marker(0, -inf, 0), marker(nan, 0, 0), marker(0, 0, inf), marker(1e308, 1e308, 1e308) },
            {}, {}, {}, true, { 0, 0 }, 600.0 / 72000.0 },
        { "a non-finite landing site is left out", {}, { planet(1, { site(1, 0, nan, 10), site(2, inf, 0, 10) }) }, {}, {},
            true, { 0, 0 }, 600.0 / 72000.0 },
        { "only non-finite entries and no origin: the fallback square", { marker(0, inf, 0) }, {}, {}, {}, false, { 0, 0 },
            600.0 / 2400.0 },
    };
    for (const Case& c : cases) {
        MapView const view = fit_system_view(c.markers, c.planets, c.pilot, c.anomaly, c.origin, system_bound_m, square600);
        EXPECT_DOUBLE_EQ(view.center.x, c.center.x) << c.name;
        EXPECT_DOUBLE_EQ(view.center.y, c.center.y) << c.name;
        // The tolerance is relative because the scales are small, about 0.005 to 0.25, and a fixed
        // one would weigh differently on each row.
        EXPECT_NEAR(view.scale, c.scale, c.scale * 1e-12) << c.name;
    }
}

TEST(SystemMap, FitWidthFollowsTheSquare)
{
    MapView const view = fit_system_view({}, {}, {}, {}, true, system_bound_m, square600);
    EXPECT_NEAR(double(square600.width()) / view.scale / 1000.0, 72, 1e-9) << "60 km of bounds, 1.2 times across";
    glm::vec2 const origin = view.project({ 0, 0 });
    EXPECT_FLOAT_EQ(origin.x, 300);
    // 36000 m at 600 / 72000 points a metre is 300 points, taken from the middle row at 300, so
    // the point lands on the top edge.
    glm::vec2 const north = view.project({ 0, 36000 });
    EXPECT_FLOAT_EQ(north.y, 0) << "world y grows upwards";
}

TEST(SystemMap, PicksAndTheirTies)
{
    MapView view;
    view.square = square600;
    view.scale = 0.01; // 100 m a point
    // Landing sites: equal distances go to the lower planet id, then the lower region.
    std::vector<net::PlanetInfo> const planets {
        planet(9, { site(1, 500, 0, 0) }),
        planet(4, { site(7, -500, 0, 0), site(3, 0, 500, 0) }),
    };
    glm::vec2 const centre = square600.center();
    // The three sites lie 500 m, or 5 points, from the centre. Planet 4 beats planet 9 and region
    // 3 beats region 7. The pair holds list indices, not ids: planet index 1, site index 1.
    EXPECT_EQ(pick_landing_site(view, planets, centre), std::pair(size_t(1), size_t(1)));
    std::vector<net::PlanetInfo> const one_planet { planet(4, { site(7, -500, 0, 0), site(3, 500, 0, 0) }) };
    EXPECT_EQ(pick_landing_site(view, one_planet, centre), std::pair(size_t(0), size_t(1)));
    EXPECT_FALSE(pick_landing_site(view, planets, centre + glm::vec2(100, 100)));
    // A large approach circle reaches further than 10 points.
    std::vector<net::PlanetInfo> const wide { planet(1, { site(1, 0, 0, 5000) }) };
    // 5000 m is 50 points at this scale, so a pointer 49 points out still counts.
    EXPECT_TRUE(pick_landing_site(view, wide, centre + glm::vec2(49, 0)));

    // Markers: equal distances keep the earlier one; the reach is max(radius, 10 points).
    std::vector<MapMarker> const markers { marker(500, 0, 0, "east"), marker(-500, 0, 0, "west"), marker(0, 2000, 1500, "big") };
    // The big marker is 20 points above the centre with a reach of 15, so the tie is between east
    // and west at 5 points.
    EXPECT_EQ(pick_map_marker(view, markers, centre), std::optional<size_t>(0));
    // Six points to the left, west is 1 point away and east is 11, just out of reach.
    EXPECT_EQ(pick_map_marker(view, markers, centre + glm::vec2(-6, 0)), std::optional<size_t>(1));
    // Screen y grows downwards, so -34 is up: 14 points beyond the big marker's centre and within
    // its 15.
    EXPECT_EQ(pick_map_marker(view, markers, centre + glm::vec2(0, -34)), std::optional<size_t>(2));
    EXPECT_FALSE(pick_map_marker(view, markers, centre + glm::vec2(0, 40)));
}

// A player station whose id is already listed takes over that entry in place, so the zone's order
// holds. One with an unlisted id goes to the end, and one from another zone is left out.
TEST(SystemMap, PlayerStationsMergeIntoTheMarkers)
{
    net::ZoneInfo zone;
    zone.id = net::ZoneId { 3 };
    zone.pois.push_back({ net::poi_target::Station { net::StationId { 50 } }, net::PoiKind::Station, "Old name", { 1, 2 }, 10, 20 });
    zone.pois.push_back({ net::poi_target::Gate { net::GateId { 7 } }, net::PoiKind::Gate, "Gate", { 5, 5 }, 10, 20 });
    auto station = [](uint64_t id, uint32_t zone_id, const char* name) {
        net::PlayerStationInfo info;
        info.id = net::StationId { id };
        info.zone = net::ZoneId { zone_id };
        // The result is dereferenced without a check, so names passed in here must be ones the
        // validation accepts.
        info.name = *net::validate_station_name(name);
        info.pos = { 100, 200 };
        info.radius = 30;
        info.dock_radius = 90;
        return info;
    };
    std::vector<net::PlayerStationInfo> const stations { station(50, 3, "Haven"), station(60, 4, "Elsewhere"),
        station(70, 3, "New Post") };
    auto const markers = build_map_markers(zone, stations);
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_EQ(markers[0].name, "Haven");
    EXPECT_EQ(markers[0].arrive_radius, 90) << "the dock radius";
    EXPECT_EQ(markers[0].pos, glm::dvec2(100, 200));
    EXPECT_EQ(markers[1].name, "Gate");
    EXPECT_EQ(markers[2].name, "New Post");
    EXPECT_EQ(markers[2].kind, net::PoiKind::Station);
}

// A notch of 120 multiplies the zoom by e^0.3, about 1.35, so the limit of 8 is met on the seventh
// notch up and 0.5 on the tenth notch back down. The first loop runs on past its limit to show
// that the anchor also holds once the zoom can no longer change.
TEST(SystemMap, WheelZoomStopsAtItsLimitsAndKeepsThePointUnderThePointer)
{
    MapView fit;
    fit.square = square600;
    fit.scale = 0.01;
    NavigationMapState state;
    MapView view = settle_system_view(state, net::ZoneId { 1 }, fit);
    glm::vec2 const anchor { 450, 120 };
    // The inverse of project: the offset from the square's centre divided by the scale, with y
    // negated. The anchor is (150, -180) from the centre, which at 0.01 means 15000 m right and
    // 18000 m up from the view's centre.
    auto world_under = [&](const MapView& v) {
        glm::vec2 const c = v.square.center();
        return glm::dvec2(v.center.x + (anchor.x - c.x) / v.scale, v.center.y - (anchor.y - c.y) / v.scale);
    };
    glm::dvec2 const before = world_under(view);
    for (int step = 0; step < 40; ++step) {
        zoom_system_view(state, view, 120, anchor);
        // The view is rebuilt from the state after each notch, because the next notch measures the
        // anchor by the view's scale and centre. The zone must stay the same, or settling would
        // reset the zoom.
        view = settle_system_view(state, net::ZoneId { 1 }, fit);
        glm::dvec2 const after = world_under(view);
        EXPECT_NEAR(after.x, before.x, std::fabs(before.x) * 1e-9 + 1e-6) << step;
        EXPECT_NEAR(after.y, before.y, std::fabs(before.y) * 1e-9 + 1e-6) << step;
    }
    EXPECT_DOUBLE_EQ(state.system_zoom, 8.0);
    for (int step = 0; step < 80; ++step) {
        zoom_system_view(state, view, -120, anchor);
        view = settle_system_view(state, net::ZoneId { 1 }, fit);
    }
    EXPECT_DOUBLE_EQ(state.system_zoom, 0.5);
    // One notch of 50 points zooms by e^(50 x 0.0025).
    state.system_zoom = 1.0;
    // The zoom was just set by hand, so the view has to be settled again before a notch is
    // measured from it.
    view = settle_system_view(state, net::ZoneId { 1 }, fit);
    zoom_system_view(state, view, 50, anchor);
    EXPECT_NEAR(state.system_zoom, std::exp(0.125), std::exp(0.125) * 1e-12);
    // Another zone resets the view.
    view = settle_system_view(state, net::ZoneId { 2 }, fit);
    EXPECT_EQ(state.system_zoom, 1.0);
    EXPECT_EQ(view.center, fit.center);
}

TEST(SystemMap, LandingRangeAndCirclePoints)
{
    // The pilot is 100 m from the site, so a radius of 100 includes it and 99.9 does not. NaN, a
    // negative radius and a missing pilot must all answer false.
    std::optional<PilotShip> const pilot = PilotShip { { 100, 0 }, 0 };
    EXPECT_TRUE(landing_site_in_range(site(1, 0, 0, 100), pilot)) << "exactly on the edge";
    EXPECT_FALSE(landing_site_in_range(site(1, 0, 0, 99.9), pilot));
    EXPECT_FALSE(landing_site_in_range(site(1, 0, 0, nan), pilot));
    EXPECT_FALSE(landing_site_in_range(site(1, 0, 0, -1), pilot));
    EXPECT_FALSE(landing_site_in_range(site(1, 0, 0, 100), std::nullopt));

    // 96 segments take 97 points: the first is repeated at the end to close the line, equal up to
    // rounding.
    auto const circle = collect_circle_points({ 10, 10 }, 5, 96);
    ASSERT_EQ(circle.size(), 97u);
    EXPECT_NEAR(circle.front().x, circle.back().x, 1e-4);
    EXPECT_NEAR(circle.front().y, circle.back().y, 1e-4);
    // With 48 points, index 12 is a quarter turn, where y reaches the full half-height of 100 x
    // 0.35.
    auto const ring = collect_ring_ellipse_points({ 0, 0 }, 100);
    ASSERT_EQ(ring.size(), 48u);
    EXPECT_NEAR(ring[12].y, 35, 1e-3) << "0.35 times as tall as wide";
}

// The markers round Vesta Exchange, where a click on the exchange's name once
// warped the ship to the Inner Belt: the names had been pushed apart from each
// other and off their markers, up into the belt's circle.
std::vector<MapMarker> exchange_markers()
{
    auto poi = [](net::PoiKind kind, const char* name, double x, double y, double radius) {
        return MapMarker { net::poi_target::Site { { net::ZoneId { 1 }, 0 } }, kind, name, { x, y }, radius, 0 };
    };
    return {
        poi(net::PoiKind::Station, "Vesta Exchange", 400, -250, 180),
        poi(net::PoiKind::Site, "Exchange Approach", 900, -600, 200),
        poi(net::PoiKind::Site, "Inner Belt Survey", 4000, 3000, 600),
        poi(net::PoiKind::Field, "Inner Belt", 4000, 3000, 2200),
        poi(net::PoiKind::Station, "Ceres Foundry", 5200, -2600, 200),
    };
}

// A view of the 640-point map as the wheel and a drag leave it.
MapView view_at(double zoom, glm::dvec2 pan)
{
    // The square starts at (100, 200) instead of (0, 0), so a calculation that dropped its offset
    // would show up.
    MapSquare const square { 100, 200, 740, 840 };
    // The markers lie well within 30 km of the origin, so the fit is the plain origin square:
    // centre 0 and 640 / 72000 points a metre.
    MapView view = fit_system_view(exchange_markers(), {}, {}, {}, true, system_bound_m, square);
    view.center += pan;
    view.scale *= zoom;
    return view;
}

TEST(SystemMap, AMarkersNameStaysBesideItAtEveryZoomAndPan)
{
    glm::vec2 const size { 80, 11 };
    for (double const zoom : { 0.5, 1.0, 2.5, 8.0 })
        for (glm::dvec2 const pan : { glm::dvec2 { 0, 0 }, glm::dvec2 { 3000, -2000 }, glm::dvec2 { -500, 800 } }) {
            MapView const view = view_at(zoom, pan);
            for (const MapMarker& marker : exchange_markers()) {
                glm::vec2 const p = view.project(marker.pos);
                float const r = float(std::max(view.scale * marker.radius, 4.0));
                MapLabelBox const box = marker_label_box(view.square, p, r, size);
                // 19 is the widest gap, 12 + 7, whatever this marker's own gap is, so a name that
                // would still fit with a smaller gap may be skipped as well.
                bool const inside = p.x + 19 + size.x <= view.square.max_x - 4 && p.x >= view.square.min_x
                    && p.y - size.y / 2 >= view.square.min_y + 3 && p.y + size.y / 2 <= view.square.max_y - 3;
                if (!inside)
                    continue; // held at the edge, which the next cases show
                // The gap follows the radius but stops growing at 12. The belt at zoom 8 is about
                // 156 points in radius, yet its name starts 19 points from the centre; the
                // exchange at zoom 1 is raised to 4 and gets a gap of 11.
                EXPECT_FLOAT_EQ(box.min_x, p.x + std::clamp(r, 4.0f, 12.0f) + 7) << marker.name << " at zoom " << zoom;
                EXPECT_FLOAT_EQ(box.min_y, p.y - size.y / 2) << marker.name << " at zoom " << zoom;
                EXPECT_FLOAT_EQ(box.max_x - box.min_x, size.x);
            }
        }
    // Near the square's edges the name is held inside it.
    struct EdgeCase {
        const char* name;
        glm::vec2 p;
        glm::vec2 top_left;
    };
    // With radius 4 the name would start 11 points right of the marker and 5.5 above its middle.
    // At x 590 that is 601, so it is held at 516; at y 2 it is -3.5, so it is held at 3.
    EdgeCase const edges[] = {
        { "at the right edge: pulled left", { 590, 300 }, { 600 - 80 - 4, 294.5f } },
        { "past the left edge: at the left", { -50, 300 }, { 4, 294.5f } },
        { "at the top: pulled down", { 300, 2 }, { 311, 3 } },
        { "at the foot: pulled up", { 300, 599 }, { 311, 600 - 11 - 3 } },
    };
    for (EdgeCase const& row : edges) {
        MapLabelBox const box = marker_label_box(square600, row.p, 4, size);
        EXPECT_FLOAT_EQ(box.min_x, row.top_left.x) << row.name;
        EXPECT_FLOAT_EQ(box.min_y, row.top_left.y) << row.name;
    }
}

// At zoom 0.5 the exchange and its approach are under 3 points apart, inside each other's 10-point
// reach, so the nearest marker has to win, not the first one in reach.
TEST(SystemMap, AClickOnAMarkerActsOnThatMarker)
{
    std::vector<MapMarker> const markers = exchange_markers();
    for (double const zoom : { 0.5, 1.0, 2.5, 8.0 })
        for (glm::dvec2 const pan : { glm::dvec2 { 0, 0 }, glm::dvec2 { 3000, -2000 } }) {
            // At zoom 8 with the second pan the belt's centre projects to a y of about 164, above
            // the square's top at 200, and the pick must find it all the same.
            MapView const view = view_at(zoom, pan);
            for (size_t i = 0; i < markers.size(); ++i) {
                auto const picked = pick_map_marker(view, markers, view.project(markers[i].pos));
                ASSERT_TRUE(picked) << markers[i].name << " at zoom " << zoom;
                // The survey site and the belt share one centre: the earlier one answers for both.
                EXPECT_EQ(markers[*picked].pos, markers[i].pos) << markers[i].name << " at zoom " << zoom;
            }
        }

    // At the opening view, a click anywhere on the exchange's name lies
    // outside the belt's circle: the name sits on the exchange's row.
    MapView const opening = view_at(1.0, { 0, 0 });
    glm::vec2 const exchange = opening.project(markers[0].pos);
    // 180 repeats the exchange's radius from exchange_markers and has to change along with it.
    MapLabelBox const name
        = marker_label_box(opening.square, exchange, float(std::max(opening.scale * 180, 4.0)), { 80, 11 });
    // The name covers rows from about 516.7 to 527.7, while the belt's circle, 19.6 points round
    // row 493.3, ends near 512.9. A name placed some 4 points higher would already touch it.
    for (float x = name.min_x; x <= name.max_x; x += 2)
        for (float y = name.min_y; y <= name.max_y; y += 1) {
            auto const picked = pick_map_marker(opening, markers, { x, y });
            EXPECT_TRUE(!picked || markers[*picked].name != "Inner Belt") << "a click at " << x << ", " << y;
        }
}

} // namespace
} // namespace tervanix::client::hud
