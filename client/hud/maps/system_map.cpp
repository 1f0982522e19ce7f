/*
 * Draws the square map of one zone and turns a click on it into a landing or travel action. Each
 * frame merges the zone's points of interest with the player stations into markers, fits a view
 * around everything, and then applies the centre and zoom kept in the navigation state. Dragging
 * and the wheel change that state, and the view is rebuilt from it before picking and drawing, so
 * what is under the pointer agrees with what is shown. World positions are metres with y up; the
 * projection flips y for the screen.
 */
#include "client/hud/maps/system_map.h"

#include "client/hud/maps/map_paint.h"
#include "client/hud/maps/map_text.h"
#include "client/ui/ui_fonts.h"
#include "sim/planet_appearance.h"

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tervanix::client::hud {

namespace {

// Scales at or below this are treated as unusable, which keeps the divisions by scale when panning
// and zooming from blowing up.
constexpr double tiny_scale = 2.220446049250313e-16;
constexpr float tiny_scroll = 1.1920929e-7f;
constexpr double min_zoom = 0.5, max_zoom = 8.0;
// Dear ImGui counts wheel notches; the map's zoom rate is per point of scroll,
// and one notch scrolls 50 points.
constexpr float scroll_points_per_notch = 50;

constexpr ImU32 ORANGE = opaque(255, 160, 60);
constexpr ImU32 DIM = opaque(121, 129, 140);
constexpr ImU32 BRIGHT = opaque(238, 241, 244);
constexpr ImU32 GATE_BLUE = opaque(104, 183, 232);
constexpr ImU32 GREEN = opaque(124, 201, 143);
constexpr ImU32 CYAN = opaque(99, 196, 199);

glm::dvec2 to_glm(net::Vec2 v)
{
    return { v.x, v.y };
}

ImVec2 im(glm::vec2 p)
{
    return { p.x, p.y };
}

// Bounds widened per axis by finite entries only.
struct FitBounds {
    // The limits start inverted, so the first entry added sets both. If nothing is added, the
    // lower limit stays infinite, which the fit uses to detect an empty map.
    glm::dvec2 lower { std::numeric_limits<double>::infinity() };
    glm::dvec2 upper { -std::numeric_limits<double>::infinity() };

    // A centre of (100, 50) with radius 20 widens the bounds to 80..120 and 30..70. A negative
    // radius counts as zero. An entry with a non-finite edge is dropped whole, so one bad record
    // cannot spoil the fit.
    void add(glm::dvec2 center, double radius)
    {
        double const r = std::max(radius, 0.0);
        glm::dvec2 const low = center - r, high = center + r;
        if (!std::isfinite(low.x) || !std::isfinite(low.y) || !std::isfinite(high.x) || !std::isfinite(high.y))
            return;
        lower = glm::min(lower, low);
        upper = glm::max(upper, high);
    }
};

std::string_view access_text(net::StationAccess access)
{
    switch (access) {
    case net::StationAccess::OwnerOnly:
        return "OWNER ONLY";
    case net::StationAccess::Allowlist:
        return "ALLOWLIST";
    case net::StationAccess::Public:
        return "PUBLIC";
    }
    return "";
}

// Positions are compared exactly, so a marker finds its planet when both records hold identical
// coordinates. Without a match the marker gets the fallback colour and neither ring nor parent
// line.
const net::PlanetInfo* planet_at(std::span<const net::PlanetInfo> planets, glm::dvec2 pos)
{
    for (const net::PlanetInfo& planet : planets)
        if (planet.pos.x == pos.x && planet.pos.y == pos.y)
            return &planet;
    return nullptr;
}

// k(f): each channel times f, rounded, within 0..255.
struct Rgb {
    float r = 0, g = 0, b = 0;
    // The factor does the premultiplying, so callers pass an alpha that matches it: 0.6 goes with
    // 153, which is 0.6 of 255. A channel of 145 at 0.76 becomes 110.
    ImU32 premultiplied_at(float f, uint8_t alpha) const
    {
        auto const k = [f](float c) { return uint8_t(std::clamp(c * f + 0.5f, 0.0f, 255.0f)); };
        return premultiplied(k(r), k(g), k(b), alpha);
    }
};

Rgb planet_colour(const net::PlanetInfo* planet)
{
    if (!planet)
        return { 145, 105, 82 };
    if (!planet->body)
        return planet->landing_sites.empty() ? Rgb { 145, 105, 82 } : Rgb { 128, 162, 179 };
    glm::vec3 const c = sim::planet_appearance(planet->body->planet_class, planet->body->seed).map_color;
    auto const byte = [](float v) { return std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
    return { byte(c.r), byte(c.g), byte(c.b) };
}

constexpr MapFont pilot_name_font { mono_medium_family, 8.5f };

// Pairs the draw list with the optional record of what was drawn, so that text is painted and
// noted in one call. The record may be null.
struct Painter {
    ImDrawList* draw;
    SystemMapDrawn* drawn;

    void text(glm::vec2 at, MapTextAnchor anchor, MapFont font, ImU32 colour, const std::string& text) const
    {
        paint_text(draw, im(at), anchor, font, colour, text);
        if (drawn && !text.empty()) {
            drawn->texts.push_back(text);
            ImVec2 const size = measure_map_text(font, text);
            // The record stores the box's real left top corner, whatever anchor the text was
            // placed by.
            ImVec2 const corner = anchored_text_corner(im(at), anchor, size);
            drawn->text_boxes.push_back({ text, { corner.x, corner.y, corner.x + size.x, corner.y + size.y } });
        }
    }
    // Zero segments lets Dear ImGui choose the count from the radius.
    void circle(glm::vec2 c, float r, ImU32 colour, float width) const { draw->AddCircle(im(c), r, colour, 0, width); }
    void disc(glm::vec2 c, float r, ImU32 colour) const { draw->AddCircleFilled(im(c), r, colour); }
    void polygon(std::initializer_list<glm::vec2> points, ImU32 fill, ImU32 stroke, float width) const
    {
        std::vector<ImVec2> path;
        for (glm::vec2 p : points)
            path.push_back(im(p));
        paint_closed_path(draw, path, fill, stroke, width);
    }
    void dashed(const std::vector<glm::vec2>& points, float dash, float gap, ImU32 colour, float width) const
    {
        std::vector<ImVec2> path;
        path.reserve(points.size());
        for (glm::vec2 p : points)
            path.push_back(im(p));
        paint_dashed_line(draw, path, dash, gap, colour, width);
    }
};

// The grid is fixed to the square, not to the world, so it stays still while the map pans. Lines
// are 40 points apart and every fourth is brighter: those at 0, 160, 320 and so on.
void draw_map_backdrop(const Painter& paint, const MapSquare& s)
{
    ImVec2 const min { s.min_x, s.min_y }, max { s.max_x, s.max_y };
    paint.draw->AddRectFilled(min, max, opaque(6, 8, 11), 3);
    int line = 0;
    for (float x = s.min_x; x <= s.max_x; x += 40, ++line)
        paint.draw->AddLine({ x, s.min_y }, { x, s.max_y },
            line % 4 == 0 ? premultiplied(17, 17, 17, 17) : premultiplied(9, 9, 9, 9), 1.0f);
    line = 0;
    for (float y = s.min_y; y <= s.max_y; y += 40, ++line)
        paint.draw->AddLine({ s.min_x, y }, { s.max_x, y },
            line % 4 == 0 ? premultiplied(17, 17, 17, 17) : premultiplied(9, 9, 9, 9), 1.0f);
    // Inside the edge: Dear ImGui strokes on the rectangle, so it is inset by half the width.
    paint.draw->AddRect({ min.x + 0.5f, min.y + 0.5f }, { max.x - 0.5f, max.y - 0.5f }, premultiplied(31, 31, 31, 31), 3,
        0, 1.0f);
    float const arm = 12, w = 1.5f;
    auto const bracket = [&](ImVec2 corner, float dx, float dy) {
        paint.draw->AddLine(corner, { corner.x + dx * arm, corner.y }, ORANGE, w);
        paint.draw->AddLine(corner, { corner.x, corner.y + dy * arm }, ORANGE, w);
    };
    bracket(min, 1, 1);
    bracket({ max.x, min.y }, -1, 1);
    bracket({ min.x, max.y }, 1, -1);
    bracket(max, -1, -1);
}

// The ring stays at least 14 from the centre, so it clears small icons: a radius of 4 gives 14, a
// radius of 30 gives 34.
void draw_hover_ring(const Painter& paint, glm::vec2 p, float r)
{
    paint.circle(p, std::max(r, 10.0f) + 4, ORANGE, 1.5f);
}

void draw_marker_label(const Painter& paint, const MapSquare& s, glm::vec2 p, float r, const std::string& name, bool hovered)
{
    if (name.empty())
        return;
    std::string const text = map_upper(name);
    MapFont const font { mono_medium_family, 9 };
    ImVec2 const size = measure_map_text(font, text);
    // The label is measured in upper case, as it is drawn, since the box must fit the final text.
    MapLabelBox const box = marker_label_box(s, p, r, { size.x, size.y });
    paint.text({ box.min_x, box.min_y }, MapTextAnchor::LeftTop, font, hovered ? BRIGHT : DIM, text);
    if (paint.drawn)
        paint.drawn->marker_labels.push_back({ text, p, box });
}

void draw_planet_marker(const Painter& paint, const MapView& view, const MapMarker& marker,
    std::span<const net::PlanetInfo> planets, glm::vec2 p, float r)
{
    const net::PlanetInfo* planet = planet_at(planets, marker.pos);
    Rgb const base = planet_colour(planet);
    paint.disc(p, r, base.premultiplied_at(0.76f, 194));
    paint.circle(p, r, base.premultiplied_at(0.9f, 230), 1.0f);
    if (!planet || !planet->body)
        return;
    if (planet->body->rings) {
        // The ring's outer edge is a multiple of the planet's radius: 500 m times 2 at a scale of
        // 0.01 gives 10 points. It has no minimum size, unlike the disc.
        double const radius = std::max(marker.radius * planet->body->rings->outer, 0.0) * view.scale;
        std::vector<ImVec2> ring;
        for (glm::vec2 q : collect_ring_ellipse_points(p, float(radius)))
            ring.push_back(im(q));
        paint_closed_path(paint.draw, ring, 0, base.premultiplied_at(0.6f, 153), 1.0f);
    }
    // A planet with a parent gets a line to it. If the parent's id is not in the zone, no line is
    // drawn.
    if (planet->body->parent)
        for (const net::PlanetInfo& parent : planets)
            if (parent.id.value == *planet->body->parent) {
                paint.draw->AddLine(im(p), im(view.project(to_glm(parent.pos))), base.premultiplied_at(0.4f, 102), 1.0f);
                break;
            }
}

void draw_marker(const Painter& paint, const MapView& view, const MapMarker& marker, const net::ZoneInfo& zone,
    bool hovered)
{
    // A position that does not project to finite coordinates is skipped before it reaches the draw
    // list.
    glm::vec2 const p = view.project(marker.pos);
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return;
    // Areas are drawn to scale but never below 4 points, so they stay visible when zoomed out. The
    // gate and site icons and the station's square have a fixed size instead.
    float const r = float(std::max(view.scale * std::max(marker.radius, 0.0), 4.0));
    switch (marker.kind) {
    case net::PoiKind::Station:
        paint.circle(p, r, premultiplied(89, 145, 103, 184), 1.0f);
        paint.draw->AddRectFilled({ p.x - 4, p.y - 4 }, { p.x + 4, p.y + 4 }, opaque(124, 201, 143), 1);
        break;
    case net::PoiKind::Gate:
        paint.polygon({ p + glm::vec2(0, -7), p + glm::vec2(6, 5), p + glm::vec2(-6, 5) }, unmultiplied(104, 183, 232, 46),
            GATE_BLUE, 1.5f);
        // The marker does not carry the destination, so the gate is found by its exact position.
        // Without a match the icon has no destination text.
        for (const net::GateInfo& gate : zone.gates)
            if (gate.pos.x == marker.pos.x && gate.pos.y == marker.pos.y) {
                paint.text({ p.x, p.y + 9 }, MapTextAnchor::CenterTop, { mono_family, 8.5f }, GATE_BLUE,
                    "> " + map_upper(gate.to_zone));
                break;
            }
        break;
    case net::PoiKind::Site:
        paint.polygon({ p + glm::vec2(0, -7), p + glm::vec2(7, 0), p + glm::vec2(0, 7), p + glm::vec2(-7, 0) },
            premultiplied(36, 23, 8, 36), ORANGE, 1.5f);
        break;
    case net::PoiKind::Field:
        paint.dashed(collect_circle_points(p, r, 48), 4, 5, premultiplied(158, 99, 37, 158), 1.0f);
        break;
    case net::PoiKind::Cloud:
        paint.disc(p, r, unmultiplied(99, 196, 199, 28));
        paint.circle(p, r, premultiplied(64, 127, 129, 166), 1.0f);
        break;
    case net::PoiKind::Planet:
        draw_planet_marker(paint, view, marker, zone.planets, p, r);
        break;
    }
    // The ring and label come after the shape, so they lie on top of it.
    if (hovered)
        draw_hover_ring(paint, p, r);
    draw_marker_label(paint, view.square, p, r, marker.name, hovered);
}

// The hovered pair is a planet index and a site index, as the picker returns it, and an empty one
// equals no site.
void draw_landing_sites(const Painter& paint, const MapView& view, const net::ZoneInfo& zone,
    const std::optional<PilotShip>& pilot, std::optional<std::pair<size_t, size_t>> hovered)
{
    for (size_t pi = 0; pi < zone.planets.size(); ++pi) {
        const net::PlanetInfo& planet = zone.planets[pi];
        for (size_t si = 0; si < planet.landing_sites.size(); ++si) {
            const net::LandingSiteInfo& site = planet.landing_sites[si];
            glm::vec2 const p = view.project(to_glm(site.approach_pos));
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                continue;
            float const r = float(std::max(view.scale * std::max(site.approach_radius, 0.0), 5.0));
            bool const is_hovered = hovered == std::pair(pi, si);
            // Hover wins over range: orange under the pointer, else green when the pilot can land,
            // else blue.
            ImU32 const colour = is_hovered ? ORANGE : landing_site_in_range(site, pilot) ? GREEN : GATE_BLUE;
            paint.circle(p, r, colour, is_hovered ? 1.5f : 1.0f);
            paint.polygon({ p + glm::vec2(0, -4), p + glm::vec2(4, 0), p + glm::vec2(0, 4), p + glm::vec2(-4, 0) }, colour,
                0, 0);
            paint.text({ p.x, p.y + r + 2 }, MapTextAnchor::CenterTop, { mono_medium_family, 8.5f }, colour,
                map_upper(site.display));
        }
    }
}

void draw_pilot(const Painter& paint, const MapView& view, const PilotShip& pilot)
{
    glm::vec2 const p = view.project(pilot.position);
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return;
    // The sine terms are negated for the nose because screen y grows downward. Heading 0 puts the
    // nose at (9, 0), pointing right; a quarter turn puts it at (0, -9), pointing up, with the
    // tail corners at (5, 6) and (-5, 6).
    float const c = std::cos(float(pilot.heading)), s = std::sin(float(pilot.heading));
    paint.polygon({ p + glm::vec2(9 * c, -9 * s), p + glm::vec2(-6 * c + 5 * s, 6 * s + 5 * c),
                      p + glm::vec2(-6 * c - 5 * s, 6 * s - 5 * c) },
        premultiplied(36, 23, 8, 36), ORANGE, 1.75f);
    paint.circle(p, 13, ORANGE, 1.0f);
    paint.text({ p.x, p.y + 16 }, MapTextAnchor::CenterTop, pilot_name_font, ORANGE, "PILOT");
}

double kilometres_between(glm::dvec2 a, glm::dvec2 b)
{
    return glm::length(a - b) / 1000.0;
}

// The distance is measured to the centre of the approach area, not its edge, so it does not reach
// zero when landing becomes available.
std::string landing_site_tooltip(const net::PlanetInfo& planet, const net::LandingSiteInfo& site,
    const std::optional<PilotShip>& pilot)
{
    std::string status;
    if (!pilot)
        status = "LANDING SITE";
    else if (landing_site_in_range(site, pilot))
        status = "LANDING AVAILABLE";
    else
        status = map_format("APPROACH  %.1f km", kilometres_between(pilot->position, to_glm(site.approach_pos)));
    return planet.display + " \u00B7 " + site.display + "\n" + status;
}

// Distance appears when there is a pilot, planets add their count of landing sites, and a station
// found among the player stations adds its owner and access. Other stations show just the first
// line.
std::string marker_tooltip(const MapMarker& marker, const SystemMapInputs& inputs)
{
    std::string text = inputs.pilot
        ? marker.name + map_format("  %.1f km", kilometres_between(inputs.pilot->position, marker.pos))
        : marker.name;
    if (marker.kind == net::PoiKind::Planet)
        if (const net::PlanetInfo* planet = planet_at(inputs.zone->planets, marker.pos)) {
            size_t const sites = planet->landing_sites.size();
            text += sites == 0 ? std::string("\nNO LANDING SITES")
                               : map_format("\nLANDABLE \u00B7 %zu %s", sites, sites == 1 ? "site" : "sites");
        }
    if (auto const* station = std::get_if<net::poi_target::Station>(&marker.target))
        for (const net::PlayerStationInfo& info : inputs.player_stations)
            if (info.id == station->value) {
                text += "\n" + info.owner_name.str() + " \u00B7 " + std::string(access_text(info.access));
                break;
            }
    return text;
}

} // namespace

// The label sits right of the marker, centred on its height, and is pushed back inside the square.
// In a square of 0..640, a marker at (600, 300) with radius 4 and a label of 50 by 10 wants x =
// 611 but gets 586, with y = 295. The left and top limits are applied last, so a label too large
// for the square keeps its beginning visible.
MapLabelBox marker_label_box(const MapSquare& square, glm::vec2 p, float r, glm::vec2 size)
{
    float const x = std::max(std::min(p.x + std::clamp(r, 4.0f, 12.0f) + 7, square.max_x - size.x - 4), square.min_x + 4);
    float const y = std::max(std::min(p.y - size.y / 2, square.max_y - size.y - 3), square.min_y + 3);
    return { x, y, x + size.x, y + size.y };
}

// With the square's centre at (320, 320), the view centred on the origin and a scale of 0.01, the
// world point (1000, 2000) lands at (330, 300). The sum is done in doubles and narrowed at the
// end, so large world coordinates keep their precision.
glm::vec2 MapView::project(glm::dvec2 world) const
{
    glm::vec2 const c = square.center();
    return { float(double(c.x) + (world.x - center.x) * scale), float(double(c.y) - (world.y - center.y) * scale) };
}

// A player station replaces the point of interest that has the same station id, and is appended
// when there is none, so a station does not show up twice. Replacing in place keeps the order,
// which settles ties when picking. Stations of other zones are skipped.
std::vector<MapMarker> build_map_markers(const net::ZoneInfo& zone, std::span<const net::PlayerStationInfo> stations)
{
    std::vector<MapMarker> markers;
    markers.reserve(zone.pois.size());
    for (const net::PoiInfo& poi : zone.pois)
        markers.push_back({ poi.target, poi.kind, poi.name, to_glm(poi.pos), poi.radius, poi.arrive_radius });
    for (const net::PlayerStationInfo& station : stations) {
        if (station.zone != zone.id)
            continue;
        MapMarker merged { net::poi_target::Station { station.id }, net::PoiKind::Station, std::string(station.name.view()),
            to_glm(station.pos), station.radius, station.dock_radius };
        auto const same = std::ranges::find_if(markers, [&](const MapMarker& marker) {
            auto const* target = std::get_if<net::poi_target::Station>(&marker.target);
            return target && target->value == station.id;
        });
        if (same != markers.end())
            *same = std::move(merged);
        else
            markers.push_back(std::move(merged));
    }
    return markers;
}

// Collects everything that should be visible, then scales the longer extent to the shorter side of
// the square.
MapView fit_system_view(std::span<const MapMarker> markers, std::span<const net::PlanetInfo> planets,
    std::optional<glm::dvec2> pilot, std::optional<MapCircle> anomaly, bool include_origin, double origin_half_size,
    const MapSquare& square)
{
    FitBounds bounds;
    for (const MapMarker& marker : markers)
        bounds.add(marker.pos, marker.radius);
    for (const net::PlanetInfo& planet : planets)
        for (const net::LandingSiteInfo& site : planet.landing_sites)
            bounds.add(to_glm(site.approach_pos), site.approach_radius);
    if (pilot)
        bounds.add(*pilot, 0);
    if (anomaly)
        bounds.add(anomaly->center, anomaly->radius);
    if (include_origin)
        bounds.add({ 0, 0 }, origin_half_size);
    // Testing one coordinate is enough, because an entry sets all four limits or none. An empty
    // map shows 1000 m either way from the origin.
    if (!std::isfinite(bounds.lower.x)) {
        bounds.lower = { -1000, -1000 };
        bounds.upper = { 1000, 1000 };
    }
    double side = std::min(square.width(), square.height());
    if (std::isnan(side))
        side = square.width();
    // At least 1 m, so that a single point does not divide by zero. The factor 1.2 leaves a
    // margin: an extent of 2000 m on a side of 640 gives 640 / 2400, about 0.27 points a metre.
    double const extent = std::max({ bounds.upper.x - bounds.lower.x, bounds.upper.y - bounds.lower.y, 1.0 });
    return { square, (bounds.lower + bounds.upper) * 0.5, std::max(side, 1.0) / (extent * 1.2) };
}

// Returns the nearest site within reach as indices into the given planets, so they hold only for
// that same list. The reach is the drawn radius but at least 10 points, which keeps tiny sites
// clickable.
std::optional<std::pair<size_t, size_t>> pick_landing_site(
    const MapView& view, std::span<const net::PlanetInfo> planets, glm::vec2 pointer)
{
    std::optional<std::pair<size_t, size_t>> best;
    float best_distance = 0;
    for (size_t pi = 0; pi < planets.size(); ++pi)
        for (size_t si = 0; si < planets[pi].landing_sites.size(); ++si) {
            const net::LandingSiteInfo& site = planets[pi].landing_sites[si];
            float const reach = float(std::max(view.scale * std::max(site.approach_radius, 0.0), 10.0));
            float const distance = glm::length(pointer - view.project(to_glm(site.approach_pos)));
            // Written as a negation so that a NaN distance is rejected too.
            if (!(distance <= reach))
                continue;
            bool better = !best || distance < best_distance;
            // Sites at an equal distance are settled by the lower planet id, then the lower
            // region, so the choice does not depend on list order.
            if (best && distance == best_distance) {
                const net::PlanetInfo& held = planets[best->first];
                const net::PlanetInfo& here = planets[pi];
                better = here.id != held.id ? here.id < held.id
                                            : site.region < held.landing_sites[best->second].region;
            }
            if (better) {
                best = std::pair(pi, si);
                best_distance = distance;
            }
        }
    return best;
}

// Works like the landing site picker, but at an equal distance the earlier marker in the list
// stays chosen.
std::optional<size_t> pick_map_marker(const MapView& view, std::span<const MapMarker> markers, glm::vec2 pointer)
{
    std::optional<size_t> best;
    float best_distance = 0;
    for (size_t i = 0; i < markers.size(); ++i) {
        float const reach = float(std::max(view.scale * std::max(markers[i].radius, 0.0), 10.0));
        float const distance = glm::length(pointer - view.project(markers[i].pos));
        if (distance <= reach && (!best || distance < best_distance)) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

// Returns n + 1 points, the last one closing the circle, because the dashed line does not join its
// ends by itself. The angle divides by n, so n must be at least 1.
std::vector<glm::vec2> collect_circle_points(glm::vec2 center, float radius, int n)
{
    std::vector<glm::vec2> points;
    points.reserve(size_t(std::max(n, 0)) + 1);
    for (int i = 0; i <= n; ++i) {
        float const a = float(i) / float(n) * 6.2831855f;
        points.push_back(center + radius * glm::vec2(std::cos(a), std::sin(a)));
    }
    return points;
}

// No point is repeated here, since the caller paints it as a closed path. The height is 0.35 of
// the width, which makes the ring look tilted: a radius of 20 reaches 20 sideways and 7 up and
// down.
std::vector<glm::vec2> collect_ring_ellipse_points(glm::vec2 center, float radius)
{
    std::vector<glm::vec2> points;
    points.reserve(48);
    for (int i = 0; i < 48; ++i) {
        float const a = float(i) / 48.0f * 6.2831855f;
        points.push_back(center + glm::vec2(radius * std::cos(a), 0.35f * radius * std::sin(a)));
    }
    return points;
}

// The site's colour, its tooltip and the click all use this test, so they agree on when landing is
// possible.
bool landing_site_in_range(const net::LandingSiteInfo& site, const std::optional<PilotShip>& pilot)
{
    if (!pilot)
        return false;
    glm::dvec2 const a = pilot->position, b = to_glm(site.approach_pos);
    // A negative radius has to be refused here, because squaring it below would make it count as
    // positive.
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)
        || !std::isfinite(site.approach_radius) || site.approach_radius < 0)
        return false;
    glm::dvec2 const d = a - b;
    // Comparing squares avoids a root, and the edge counts as inside: a ship 180 and 240 away on
    // the two axes gives 90000, just in range of a radius of 300.
    return d.x * d.x + d.y * d.y <= site.approach_radius * site.approach_radius;
}

// Leaves the state with a centre in every case, which the panning code relies on when it
// dereferences it. A new zone or an emptied centre starts over from the fit at zoom 1.
MapView settle_system_view(NavigationMapState& state, net::ZoneId zone, const MapView& fit)
{
    if (state.system_zone != zone || !state.system_center) {
        state.system_zone = zone;
        state.system_center = fit.center;
        state.system_zoom = 1.0;
    }
    MapView view = fit;
    view.center = *state.system_center;
    // The zoom multiplies the current fit, so the scale still follows a change in the fit or the
    // map's size while the stored centre stays put.
    view.scale = std::clamp(state.system_zoom, min_zoom, max_zoom) * fit.scale;
    return view;
}

// Zooms about the anchor, so the world point under the pointer stays under it. Does nothing until
// the view has been settled once, since there is no centre to move.
void zoom_system_view(NavigationMapState& state, const MapView& view, float scroll, glm::vec2 anchor)
{
    if (!(std::fabs(scroll) > tiny_scroll) || !(view.scale > tiny_scale) || !state.system_center)
        return;
    double const old_zoom = std::clamp(state.system_zoom, min_zoom, max_zoom);
    // The exponential makes equal scrolls multiply the zoom equally, and scrolling back undoes
    // them. One notch is 50 points, so it zooms by exp(0.125), about 1.13.
    double const new_zoom = std::clamp(old_zoom * std::exp(double(scroll) * 0.0025), min_zoom, max_zoom);
    state.system_zoom = new_zoom;
    // The view's scale already contains the old zoom, so dividing by it gives the fit's scale
    // back. At a zoom limit the scale stays as it was and the centre does not move.
    double const new_scale = std::max(new_zoom * view.scale / old_zoom, tiny_scale);
    glm::dvec2 const offset = glm::dvec2(anchor - view.square.center());
    // The centre shifts by the difference in how many metres the anchor's offset covers. An offset
    // of 100 points going from scale 0.01 to 0.02 covers 10000 m, then 5000 m, so the centre moves
    // 5000 m towards the anchor. The signs for y are reversed because of the flip.
    state.system_center->x += offset.x / view.scale - offset.x / new_scale;
    state.system_center->y += -offset.y / view.scale + offset.y / new_scale;
}

// The order matters: the input is read, the view settled, panned and zoomed, then picking is done,
// and drawing comes last. The zone pointer must be set.
NavigationAction show_system_map(const SystemMapInputs& inputs, NavigationMapState& state, float side, SystemMapDrawn* drawn)
{
    if (drawn)
        *drawn = {};
    const net::ZoneInfo& zone = *inputs.zone;
    ImVec2 const at = ImGui::GetCursorScreenPos();
    ImGuiIO const& io = ImGui::GetIO();
    // A press becomes a drag once the pointer has travelled the toolkit's drag
    // threshold; until then it may still be a click on a marker, and the
    // pointer's jump onto the map in the press's own frame pans nothing.
    bool const released_as_click = ImGui::InvisibleButton("system_map", { side, side });
    bool const dragged = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)
        && !ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    // The largest distance from the press is tested, not the last one, so a drag that ends back
    // where it began is not taken for a click.
    bool const clicked = released_as_click
        && io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] < io.MouseDragThreshold * io.MouseDragThreshold;
    bool const hovered = ImGui::IsItemHovered();
    MapSquare const square { at.x, at.y, at.x + side, at.y + side };
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PushClipRect({ square.min_x, square.min_y }, { square.max_x, square.max_y }, true);
    Painter paint { draw, drawn };
    draw_map_backdrop(paint, square);

    std::optional<MissionAnomaly> anomaly;
    // An anomaly in another zone is neither drawn nor counted in the fit, as its position belongs
    // to that zone's space.
    if (inputs.anomaly && inputs.anomaly->zone == zone.id)
        anomaly = inputs.anomaly;
    std::vector<MapMarker> const markers = build_map_markers(zone, inputs.player_stations);
    std::optional<glm::dvec2> const pilot_position
        = inputs.pilot ? std::optional(inputs.pilot->position) : std::nullopt;
    std::optional<MapCircle> const anomaly_circle
        = anomaly ? std::optional(MapCircle { anomaly->position, anomaly->radius }) : std::nullopt;
    MapView const fit = fit_system_view(markers, zone.planets, pilot_position, anomaly_circle, true, system_bound_m, square);
    MapView view = settle_system_view(state, zone.id, fit);

    if (dragged && view.scale > tiny_scale) {
        // The map follows the pointer: moving 10 points right at a scale of 0.01 shifts the centre
        // 1000 m left. For y the sign is opposite because of the flip. Settling again rebuilds the
        // view from the moved centre.
        state.system_center->x -= io.MouseDelta.x / view.scale;
        state.system_center->y += io.MouseDelta.y / view.scale;
        view = settle_system_view(state, zone.id, fit);
    }
    std::optional<glm::vec2> const pointer
        = ImGui::IsMousePosValid() ? std::optional(glm::vec2(io.MousePos.x, io.MousePos.y)) : std::nullopt;
    if (hovered && io.MouseWheel != 0) {
        // Without a valid pointer position the zoom is about the middle of the square, which
        // leaves the centre where it is.
        zoom_system_view(state, view, io.MouseWheel * scroll_points_per_notch, pointer.value_or(square.center()));
        view = settle_system_view(state, zone.id, fit);
    }
    if (drawn)
        drawn->view = view;

    std::optional<std::pair<size_t, size_t>> hovered_site;
    std::optional<size_t> hovered_marker;
    if (hovered && pointer) {
        hovered_site = pick_landing_site(view, zone.planets, *pointer);
        // A landing site wins over a marker, since sites may lie on top of their planet's marker
        // and would otherwise be hard to reach.
        if (!hovered_site)
            hovered_marker = pick_map_marker(view, markers, *pointer);
    }

    paint.text({ square.min_x + 12, square.min_y + 10 }, MapTextAnchor::LeftTop, { mono_medium_family, 9 }, DIM,
        map_upper("LOCAL SPACE // " + zone.name));
    // The width of the visible area: 640 points at a scale of 0.01 are 64000 m, shown as 64 KM.
    paint.text({ square.max_x - 12, square.min_y + 10 }, MapTextAnchor::RightTop, { mono_family, 9 }, DIM,
        map_format("%.0f KM FIELD", double(square.width()) / view.scale / 1000.0));

    paint.dashed(collect_circle_points(view.project({ 0, 0 }), float(system_bound_m * view.scale), 96), 4, 6,
        unmultiplied(255, 160, 60, 54), 1.0f);
    // Later shapes cover earlier ones: markers, landing sites, the anomaly, other ships, then the
    // pilot on top.
    for (size_t i = 0; i < markers.size(); ++i)
        draw_marker(paint, view, markers[i], zone, hovered_marker == i);
    draw_landing_sites(paint, view, zone, inputs.pilot, hovered_site);

    std::optional<std::string> tooltip;
    if (anomaly) {
        glm::vec2 const p = view.project(anomaly->position);
        float const r = float(std::max(view.scale * std::max(anomaly->radius, 0.0), 7.0));
        paint.dashed(collect_circle_points(p, r, 48), 3, 3, CYAN, 1.5f);
        paint.polygon({ p + glm::vec2(0, -6), p + glm::vec2(6, 0), p + glm::vec2(0, 6), p + glm::vec2(-6, 0) },
            unmultiplied(99, 196, 199, 48), CYAN, 1.5f);
        paint.text({ p.x, p.y + r + 3 }, MapTextAnchor::CenterTop, { mono_medium_family, 8.5f }, CYAN, map_upper(anomaly->name));
        if (hovered && pointer && glm::length(*pointer - p) <= std::max(r, 10.0f)) {
            double const km = inputs.pilot ? kilometres_between(inputs.pilot->position, anomaly->position) : 0.0;
            double const scanned
                = anomaly->scan_total == 0 ? 100.0 : 100.0 * double(anomaly->scan_progress) / double(anomaly->scan_total);
            tooltip = map_format("Mission anomaly  %.1f km\nScan %.0f%%", km, scanned);
        }
    }
    for (glm::dvec2 ship : inputs.other_ships) {
        glm::vec2 const p = view.project(ship);
        paint.disc(p, 2.5f, opaque(255, 90, 72));
        paint.circle(p, 5.5f, premultiplied(122, 43, 35, 122), 1.0f);
    }
    if (inputs.pilot)
        draw_pilot(paint, view, *inputs.pilot);
    // Must match the push above, or whatever is drawn next in the window would be clipped to the
    // map.
    draw->PopClipRect();

    // A hovered site or marker replaces the anomaly's tooltip set above, so the text describes
    // what a click would act on.
    if (hovered_site) {
        const net::PlanetInfo& planet = zone.planets[hovered_site->first];
        tooltip = landing_site_tooltip(planet, planet.landing_sites[hovered_site->second], inputs.pilot);
    } else if (hovered_marker) {
        tooltip = marker_tooltip(markers[*hovered_marker], inputs);
    }
    if (tooltip && hovered) {
        // The text goes through a fixed format, so a percent sign in a name is shown as it is.
        ImGui::SetTooltip("%s", tooltip->c_str());
        if (drawn)
            drawn->tooltip = tooltip;
    }

    if (!clicked)
        return navigation_action::None {};
    if (hovered_site) {
        const net::PlanetInfo& planet = zone.planets[hovered_site->first];
        const net::LandingSiteInfo& site = planet.landing_sites[hovered_site->second];
        // A site out of range answers with nothing. The click does not fall through to the planet
        // beneath, because no marker is picked while a site is hovered.
        if (landing_site_in_range(site, inputs.pilot))
            return navigation_action::Land { play::LandingSite { planet.id, site.region } };
        return navigation_action::None {};
    }
    if (hovered_marker)
        return navigation_action::Travel { markers[*hovered_marker].target };
    return navigation_action::None {};
}

} // namespace tervanix::client::hud
