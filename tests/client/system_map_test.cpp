// The system map's rules: the fit with finite and non-finite entries, the
// hover picks and their ties, the merged station markers, the wheel zoom and
// the labels kept apart and clear of the pilot's marker.
#include "client/hud/maps/system_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tervanix::client::hud {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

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
        EXPECT_NEAR(view.scale, c.scale, c.scale * 1e-12) << c.name;
    }
}

TEST(SystemMap, FitWidthFollowsTheSquare)
{
    MapView const view = fit_system_view({}, {}, {}, {}, true, system_bound_m, square600);
    EXPECT_NEAR(double(square600.width()) / view.scale / 1000.0, 72, 1e-9) << "60 km of bounds, 1.2 times across";
    glm::vec2 const origin = view.project({ 0, 0 });
    EXPECT_FLOAT_EQ(origin.x, 300);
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
    EXPECT_EQ(pick_landing_site(view, planets, centre), std::pair(size_t(1), size_t(1)));
    std::vector<net::PlanetInfo> const one_planet { planet(4, { site(7, -500, 0, 0), site(3, 500, 0, 0) }) };
    EXPECT_EQ(pick_landing_site(view, one_planet, centre), std::pair(size_t(0), size_t(1)));
    EXPECT_FALSE(pick_landing_site(view, planets, centre + glm::vec2(100, 100)));
    // A large approach circle reaches further than 10 points.
    std::vector<net::PlanetInfo> const wide { planet(1, { site(1, 0, 0, 5000) }) };
    EXPECT_TRUE(pick_landing_site(view, wide, centre + glm::vec2(49, 0)));

    // Markers: equal distances keep the earlier one; the reach is max(radius, 10 points).
    std::vector<MapMarker> const markers { marker(500, 0, 0, "east"), marker(-500, 0, 0, "west"), marker(0, 2000, 1500, "big") };
    EXPECT_EQ(pick_map_marker(view, markers, centre), std::optional<size_t>(0));
    EXPECT_EQ(pick_map_marker(view, markers, centre + glm::vec2(-6, 0)), std::optional<size_t>(1));
    EXPECT_EQ(pick_map_marker(view, markers, centre + glm::vec2(0, -34)), std::optional<size_t>(2));
    EXPECT_FALSE(pick_map_marker(view, markers, centre + glm::vec2(0, 40)));
}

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

TEST(SystemMap, WheelZoomStopsAtItsLimitsAndKeepsThePointUnderThePointer)
{
    MapView fit;
    fit.square = square600;
    fit.scale = 0.01;
    NavigationMapState state;
    MapView view = settle_system_view(state, net::ZoneId { 1 }, fit);
    glm::vec2 const anchor { 450, 120 };
    auto world_under = [&](const MapView& v) {
        glm::vec2 const c = v.square.center();
        return glm::dvec2(v.center.x + (anchor.x - c.x) / v.scale, v.center.y - (anchor.y - c.y) / v.scale);
    };
    glm::dvec2 const before = world_under(view);
    for (int step = 0; step < 40; ++step) {
        zoom_system_view(state, view, 120, anchor);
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
    std::optional<PilotShip> const pilot = PilotShip { { 100, 0 }, 0 };
    EXPECT_TRUE(landing_site_in_range(site(1, 0, 0, 100), pilot)) << "exactly on the edge";
    EXPECT_FALSE(landing_site_in_range(site(1, 0, 0, 99.9), pilot));
    EXPECT_FALSE(landing_site_in_range(site(1, 0, 0, nan), pilot));
    EXPECT_FALSE(landing_site_in_range(site(1, 0, 0, -1), pilot));
    EXPECT_FALSE(landing_site_in_range(site(1, 0, 0, 100), std::nullopt));

    auto const circle = collect_circle_points({ 10, 10 }, 5, 96);
    ASSERT_EQ(circle.size(), 97u);
    EXPECT_NEAR(circle.front().x, circle.back().x, 1e-4);
    EXPECT_NEAR(circle.front().y, circle.back().y, 1e-4);
    auto const ring = collect_ring_ellipse_points({ 0, 0 }, 100);
    ASSERT_EQ(ring.size(), 48u);
    EXPECT_NEAR(ring[12].y, 35, 1e-3) << "0.35 times as tall as wide";
}

// Labels of 100 x 10 points placed in order; each row gives the wanted
// top-left corners and the tops they end at.
TEST(SystemMap, LabelsKeepTheirGapUpOrDownInsideTheSquare)
{
    struct WantedLabel {
        float x, y;
    };
    struct LabelCase {
        const char* name;
        MapSquare square;
        std::vector<WantedLabel> wanted;
        std::vector<float> tops;
    };
    float const gap = map_label_gap;
    std::vector<LabelCase> const cases {
        { "alone, where wanted", square600, { { 10, 50 } }, { 50 } },
        { "side by side, both where wanted", square600, { { 10, 50 }, { 120, 50 } }, { 50, 50 } },
        { "a belt and the survey site at one centre: the second below", square600, { { 10, 50 }, { 10, 50 } },
            { 50, 60 + gap } },
        { "touching from below: pushed down by the gap", square600, { { 10, 50 }, { 10, 60 } }, { 50, 60 + gap } },
        { "below would leave the square: above", square600, { { 10, 585 }, { 10, 585 } }, { 585, 575 - gap } },
        { "three at one spot: below, then above (nearer than past the second)", square600,
            { { 10, 50 }, { 10, 50 }, { 10, 50 } }, { 50, 60 + gap, 40 - gap } },
        { "a slot narrower than a label is skipped", square600, { { 10, 50 }, { 10, 70 }, { 10, 62 } },
            { 50, 70, 80 + gap } },
        { "no free place inside: where wanted", { 0, 0, 600, 20 }, { { 10, 5 }, { 10, 5 } }, { 5, 5 } },
    };
    for (LabelCase const& row : cases) {
        std::vector<MapLabelBox> placed;
        std::vector<float> tops;
        for (WantedLabel const& label : row.wanted)
            tops.push_back(place_map_label(placed, row.square, label.x, label.y, { 100, 10 }));
        EXPECT_EQ(tops, row.tops) << row.name;
        ASSERT_EQ(placed.size(), row.wanted.size()) << row.name;
        if (row.square.height() < 30)
            continue;
        for (size_t a = 0; a < placed.size(); ++a)
            for (size_t b = a + 1; b < placed.size(); ++b) {
                MapLabelBox const grown { placed[a].min_x - gap, placed[a].min_y - gap, placed[a].max_x + gap,
                    placed[a].max_y + gap };
                EXPECT_FALSE(grown.overlaps(placed[b])) << row.name << ": labels " << a << " and " << b;
            }
    }
}

// A station label of 80 x 10 points wanted 11 points right of its marker,
// with the pilot's ship marker (a 26 x 40 box) at or near the station.
TEST(SystemMap, StationLabelsGoBesideThePilotsMarkerNotUnderIt)
{
    MapLabelBox const pilot = pilot_marker_box({ 300, 300 }, { 24, 11 });
    EXPECT_EQ(pilot.min_x, 287);
    EXPECT_EQ(pilot.max_x, 313);
    EXPECT_EQ(pilot.min_y, 287);
    EXPECT_EQ(pilot.max_y, 327) << "the ring and the name under it";
    EXPECT_EQ(pilot_marker_box({ 0, 0 }, { 40, 11 }).max_x, 20) << "a name wider than the ring";

    struct ClearCase {
        const char* name;
        glm::vec2 wanted;
        float left;
    };
    float const past = pilot.max_x + map_label_gap;
    std::vector<ClearCase> const cases {
        { "the pilot at the station: just past the ring", { 311, 295 }, past },
        { "the label already past the ring and its gap", { past, 295 }, past },
        { "within the gap of the ring's side", { past - 1, 295 }, past },
        { "well above the ring: where wanted", { 311, 260 }, 311 },
        { "just clear of the ring's top", { 311, pilot.min_y - map_label_gap - 10 }, 311 },
        { "past the square's right edge there: where wanted", { 521, 295 }, 521 },
    };
    MapLabelBox const near_edge = pilot_marker_box({ 510, 300 }, { 24, 11 });
    for (ClearCase const& row : cases) {
        MapLabelBox const& marker = row.wanted.x > 400 ? near_edge : pilot;
        EXPECT_EQ(clear_map_label_of(marker, square600, row.wanted.x, row.wanted.y, { 80, 10 }), row.left) << row.name;
    }

    // With the pilot's box placed first, two labels wanted under it (a
    // station and the approach site beside it) end beside it and apart.
    std::vector<MapLabelBox> placed { pilot };
    for (int i = 0; i < 2; ++i) {
        float const x = clear_map_label_of(pilot, square600, 311, 295, { 80, 10 });
        place_map_label(placed, square600, x, 295, { 80, 10 });
    }
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_FALSE(placed[1].overlaps(pilot));
    EXPECT_FALSE(placed[2].overlaps(pilot));
    EXPECT_FALSE(placed[1].overlaps(placed[2]));
    EXPECT_EQ(placed[1].min_y, 295) << "the first stays on the station's row";
}

} // namespace
} // namespace tervanix::client::hud
