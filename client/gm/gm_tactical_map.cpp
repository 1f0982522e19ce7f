/*
 * Converts between ground positions and points on the map, and builds and picks the markers drawn
 * there. A frame fixes rectangle, camera and scale once, and both conversions and the marker list
 * must use the same frame to agree. Ground values are metres inside the frame, while camera
 * positions go in and out as whole centimetres.
 */
#include "client/gm/gm_tactical_map.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tervanix::client {

namespace {

// Measured in map points, not metres, so the reach of a click does not change with the zoom.
constexpr double map_pick_radius = 10.0;

// NaN must be caught and the range limited before the cast, because converting a double that does
// not fit an integer is undefined. Infinities end at the camera limit.
int64_t clamp_cm(double value)
{
    if (std::isnan(value))
        return 0;
    return static_cast<int64_t>(
        std::clamp(std::round(value), -double(GM_CAMERA_LIMIT_CM), double(GM_CAMERA_LIMIT_CM)));
}

Rgb faction_color(net::NpcFaction faction)
{
    switch (faction) {
    case net::NpcFaction::Civilian:
        return { 220, 190, 95 };
    case net::NpcFaction::HollowCrown:
        return { 230, 90, 80 };
    case net::NpcFaction::StarwardVigil:
        return { 100, 165, 235 };
    }
    // Reached only by a value outside the listed factions, which gets the Civilian colour.
    return { 220, 190, 95 };
}

} // namespace

double clamp_gm_map_range(double range_m)
{
    // std::clamp would hand NaN straight back, since comparisons with it are false.
    if (std::isnan(range_m))
        return gm_map_range_min_m;
    return std::clamp(range_m, gm_map_range_min_m, gm_map_range_max_m);
}

GmMapFrame gm_map_frame(glm::dvec2 min, glm::dvec2 max, net::GmCameraPosition camera_cm, double range_m)
{
    GmMapFrame frame;
    frame.min = min;
    frame.max = max;
    frame.centre = (min + max) * 0.5;
    frame.camera_m = glm::dvec2(double(camera_cm.x_cm) / 100.0, double(camera_cm.y_cm) / 100.0);
    glm::dvec2 const size = max - min;
    // The range spans half the shorter side: 800 by 600 points at 300 m gives 600 / 600 = 1 point
    // per metre, and the longer side shows 400 m each way. The floor of 1 m prevents a division by
    // zero.
    frame.scale = std::min(size.x, size.y) / (2.0 * std::max(range_m, 1.0));
    return frame;
}

// Ground y grows upwards and map y downwards, hence the minus. With centre (400, 300), scale 1 and
// the camera at the origin, ground (50, 100) lands on (450, 200).
glm::dvec2 gm_map_point(const GmMapFrame& frame, glm::dvec2 ground_m)
{
    return { frame.centre.x + frame.scale * (ground_m.x - frame.camera_m.x),
        frame.centre.y - frame.scale * (ground_m.y - frame.camera_m.y) };
}

// The inverse of gm_map_point, in centimetres: with the same frame, (450, 200) gives back (5000,
// 10000).
net::GmCameraPosition gm_map_ground_cm(const GmMapFrame& frame, glm::dvec2 point)
{
    double const x = (point.x - frame.centre.x) / frame.scale + frame.camera_m.x;
    double const y = frame.camera_m.y - (point.y - frame.centre.y) / frame.scale;
    return { clamp_cm(x * 100.0), clamp_cm(y * 100.0) };
}

std::vector<GmMapMarker> gm_map_markers(const GmObservedZone& zone, const GmMapFrame& frame)
{
    std::vector<GmMapMarker> markers;
    for (auto const& [net_id, state] : zone.states) { // std::map: ascending net id
        // An entity needs both a state and a record to be drawn; a state without its record is
        // skipped.
        auto record = zone.records.find(net_id);
        if (record == zone.records.end())
            continue;
        glm::dvec2 const point = gm_map_point(frame, { state.position.x, state.position.y });
        // Tests the marker's centre, and points exactly on the edge are kept.
        if (point.x < frame.min.x || point.x > frame.max.x || point.y < frame.min.y || point.y > frame.max.y)
            continue;
        GmMapMarker marker { net_id, point, Rgb { 100, 130, 145 }, 2.5f, std::nullopt };
        if (auto const* ship = std::get_if<net::entity_static::Ship>(&record->second)) {
            marker.radius = 4.0f;
            if (auto const* npc = std::get_if<net::actor_identity::Npc>(&ship->actor)) {
                marker.color = faction_color(npc->value.faction);
                // Setting the NPC is what makes a marker pickable; gm_map_pick passes over those
                // without one.
                marker.npc = npc->value.id;
            } else {
                marker.color = { 100, 220, 150 };
            }
        }
        markers.push_back(marker);
    }
    return markers;
}

std::optional<net::NpcId> gm_map_pick(const std::vector<GmMapMarker>& markers, glm::dvec2 pointer)
{
    std::optional<net::NpcId> best;
    double best_distance = map_pick_radius;
    for (auto const& marker : markers) {
        if (!marker.npc)
            continue;
        double const distance = glm::length(marker.point - pointer);
        // A marker exactly 10 points away still counts, which is why equal distances are refused
        // only once something is picked. On a tie the earlier marker stays, which is the lower net
        // id in a list from gm_map_markers.
        if (distance > best_distance || (best && distance == best_distance))
            continue;
        best = marker.npc;
        best_distance = distance;
    }
    return best;
}

std::string gm_map_status_text(const GmObservedZone& zone)
{
    if (!zone.observing)
        return "OBSERVER DETACHED";
    // ENTITIES counts the records, so it can exceed the number of markers drawn.
    return fmt::format("SYSTEM {}   X {:.0f}   Y {:.0f}   ENTITIES {}   SNAPSHOTS {}", zone.zone.value,
        double(zone.camera_cm.x_cm) / 100.0, double(zone.camera_cm.y_cm) / 100.0, zone.records.size(),
        zone.snapshot_count);
}

} // namespace tervanix::client
