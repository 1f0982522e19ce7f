#include "tests/support/universe/universe_landing.h"

#include "assetfmt/manifest.h"
#include "character/scene_collision.h"
#include "net/snapshot_assembly.h"
#include "station_exterior/recipe.h"
#include "tools/cook/ships.h"

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

namespace tervanix::test {

namespace {

namespace ccr = net::character_client_reliable;
namespace csr = net::character_server_reliable;

constexpr double degrees = std::numbers::pi / 180;
// The boarding point the ship is staged with (the one the walk from the
// spawn comes to); those off the box's other three sides follow it.
constexpr net::InteractableId boarding_interactable { 1 };
// How far from the boarding point's middle a character's feet may stand:
// enough to take in a pilot stopped by the hull anywhere along the stretch of
// the ship's near side it walks up to.
constexpr float boarding_reach = 3.5f;
// How far off the ship's box, wings and all, the boarding point stands: a
// stride clear of it, so that the feet, held a capsule's radius off the box,
// stand within a metre or two of it.
constexpr double boarding_step = 1.0;
// How far past the end of a side its boarding point still reaches: a pilot
// held at a corner of the box stands a capsule's radius out from both sides.
constexpr double boarding_round_the_end = 0.6;
// The farthest a boarding point reaches: along a skiff's long side and round its ends.
constexpr float boarding_reach_most = 9.0f;

// An offset in a planet's frame, turned by its heading, from its centre.
glm::dvec2 in_planet_frame(glm::dvec2 centre, double heading, std::array<double, 2> offset)
{
    double const c = std::cos(heading), s = std::sin(heading);
    return centre + glm::dvec2 { offset[0] * c - offset[1] * s, offset[0] * s + offset[1] * c };
}

net::Vec3 vec3(const std::array<double, 3>& p)
{
    return { p[0], p[1], p[2] };
}

// The ship stands on the site's pad with the lowest point of the cooked hull
// on the ground; its box is the cooked hull's, wings and engines included,
// turned with the ship.
net::ParkedShipInfo parked_ship_of(const sim::LandingSiteSpec& site, const ParkedShipLook& look)
{
    cook::HullBounds const bounds
        = cook::hull_bounds(cook::hull_style(look.hull, look.collision_radius), look.collision_radius);
    double const yaw = site.parked_ship.yaw_deg * degrees;
    net::CharacterTransform on_pad { vec3(site.parked_ship.pos), yaw };
    on_pad.pos.z -= bounds.min.z;
    glm::dvec3 const middle = (glm::dvec3(bounds.min) + glm::dvec3(bounds.max)) * 0.5;
    glm::vec3 const half = (bounds.max - bounds.min) * 0.5f;
    net::ParkedShipInfo ship;
    ship.ship = look.ship;
    ship.hull = look.hull;
    ship.color = look.color;
    ship.name = look.name;
    ship.transform = on_pad;
    ship.collider_center = { on_pad.pos.x + middle.x * std::cos(yaw) - middle.y * std::sin(yaw),
        on_pad.pos.y + middle.x * std::sin(yaw) + middle.y * std::cos(yaw), on_pad.pos.z + middle.z };
    ship.collider_half_extents = { half.x, half.y, half.z };
    return ship;
}

// The ship's box seen from above: its middle and the ship's forward and
// port axes, to go between the site's ground and the box's own frame.
struct BoxFrame {
    glm::dvec2 centre;
    glm::dvec2 forward;
    glm::dvec2 port;

    explicit BoxFrame(const net::ParkedShipInfo& ship)
        : centre { ship.collider_center.x, ship.collider_center.y }
        , forward { std::cos(ship.transform.yaw), std::sin(ship.transform.yaw) }
        , port { -std::sin(ship.transform.yaw), std::cos(ship.transform.yaw) }
    {
    }

    glm::dvec2 axis(int which) const { return which == 0 ? forward : port; }
    glm::dvec2 local(glm::dvec2 ground) const { return { glm::dot(ground - centre, forward), glm::dot(ground - centre, port) }; }
    glm::dvec2 ground(glm::dvec2 local) const { return centre + forward * local.x + port * local.y; }
};

// Where a pilot walking from the spawn straight at the ship's middle comes
// up against the ship's box: the box is the whole hull's, wings included, so
// the pilot is stopped at the side of the box that faces the spawn (for
// Harbour Flats, by the nose, in full view of the on-foot camera, which looks
// from the south-west). Pushed on, the pilot slides along that side toward
// its middle; the boarding point stands a step off that side, halfway
// between where the walk meets it and the side's middle, at waist height,
// and the pilot boarding there faces the ship.
net::CharacterTransform boarding_spot(const sim::LandingSiteSpec& site, const net::ParkedShipInfo& ship)
{
    BoxFrame const box(ship);
    glm::dvec2 const half { ship.collider_half_extents[0], ship.collider_half_extents[1] };
    // The spawn in the ship's frame, and how far along the way from it to the
    // middle the walk crosses each of the box's two pairs of sides.
    glm::dvec2 const from = box.local({ site.spawn.pos[0], site.spawn.pos[1] });
    auto const crossing = [&](int axis) {
        return std::abs(from[axis]) > half[axis] ? 1 - half[axis] / std::abs(from[axis]) : 0.0;
    };
    // The side met is the pair crossed last; a spawn inside the box's
    // outline (which no site has) meets the side nearest it.
    int const axis = crossing(0) != crossing(1) ? (crossing(0) > crossing(1) ? 0 : 1)
                                                : (half[0] - std::abs(from[0]) < half[1] - std::abs(from[1]) ? 0 : 1);
    double const out = from[axis] >= 0 ? 1.0 : -1.0;
    glm::dvec2 const met = from * (1 - crossing(axis));
    glm::dvec2 local { 0, 0 };
    local[axis] = out * (half[axis] + boarding_step);
    local[1 - axis] = std::clamp(met[1 - axis] / 2, -half[1 - axis], half[1 - axis]);
    glm::dvec2 const at = box.ground(local);
    glm::dvec2 const facing = -box.axis(axis) * out;
    return { { at.x, at.y, site.parked_ship.pos[2] + 0.8 }, std::atan2(facing.y, facing.x) };
}

// One boarding point along a side of the ship's box: where it stands along
// the side (from the side's middle) and the stretch of the side it serves.
struct SideStation {
    double at = 0;
    double from = 0;
    double to = 0;
};

// Splits the stretch [from, to] of a side into equal parts no longer than
// `span`, a point at the middle of each.
void serve_stretch(std::vector<SideStation>& stations, double from, double to, double span)
{
    if (!(to - from > 1e-6))
        return;
    int const parts = std::max(1, static_cast<int>(std::ceil((to - from) / span - 1e-9)));
    double const part = (to - from) / parts;
    for (int i = 0; i < parts; ++i)
        stations.push_back({ from + part * (i + 0.5), from + part * i, from + part * (i + 1) });
}

// Where the boarding points along one side stand, so that a pilot held by
// the hull anywhere along it, nose, tail or wing tip, and a stride round its
// ends, is in reach of one. A side short enough has one point, at its middle
// (or the staged point, where that side has it); a longer one has as many
// as its length needs, each serving its own stretch.
std::vector<SideStation> side_stations(double half_length, std::optional<double> staged, double height)
{
    double const end = half_length + boarding_round_the_end;
    double const span = std::sqrt(std::max(boarding_reach_most * boarding_reach_most
                                              - boarding_step * boarding_step - height * height,
                                      1.0));
    std::vector<SideStation> stations;
    if (!staged) {
        serve_stretch(stations, -end, end, 2 * span);
        return stations;
    }
    double const from = std::max(-end, *staged - span), to = std::min(end, *staged + span);
    stations.push_back({ *staged, from, to });
    serve_stretch(stations, -end, from, 2 * span);
    serve_stretch(stations, to, end, 2 * span);
    return stations;
}

// How far from a boarding point a step off a side a pilot's feet may stand:
// as far as the farther end of the stretch it serves; a step's reach at the
// least, and never so far that the prompt shows to a pilot still walking up
// with the ship half off the screen.
float station_reach(const SideStation& station, double height)
{
    double const to_far_end = std::max(std::abs(station.from - station.at), std::abs(station.to - station.at));
    return std::clamp(static_cast<float>(std::hypot(to_far_end, boarding_step, height)), boarding_reach, boarding_reach_most);
}

// Every boarding point of the ship: the staged one first, then those a step
// off each side of its box, so that a pilot who comes up against the box
// from any side finds one along that side.
std::vector<net::CharacterInteractableInfo> boarding_interactables(
    const net::ParkedShipInfo& ship, const net::CharacterTransform& staged, double ground)
{
    BoxFrame const box(ship);
    glm::dvec2 const staged_local = box.local({ staged.pos.x, staged.pos.y });
    double const height = staged.pos.z - ground;
    int const staged_axis = std::abs(staged_local[0]) - ship.collider_half_extents[0]
            > std::abs(staged_local[1]) - ship.collider_half_extents[1]
        ? 0
        : 1;
    double const staged_out = staged_local[staged_axis] >= 0 ? 1.0 : -1.0;
    std::vector<net::CharacterInteractableInfo> points;
    size_t staged_index = 0;
    for (int axis = 0; axis < 2; ++axis)
        for (double out : { 1.0, -1.0 }) {
            bool const staged_side = axis == staged_axis && out == staged_out;
            auto const stations = side_stations(ship.collider_half_extents[1 - axis],
                staged_side ? std::optional(staged_local[1 - axis]) : std::nullopt, height);
            for (size_t i = 0; i < stations.size(); ++i) {
                net::CharacterInteractableInfo point { {}, "", staged.pos, station_reach(stations[i], height),
                    net::CharacterService::Boarding };
                if (staged_side && i == 0) {
                    staged_index = points.size();
                } else {
                    glm::dvec2 local;
                    local[axis] = out * (ship.collider_half_extents[axis] + boarding_step);
                    local[1 - axis] = stations[i].at;
                    glm::dvec2 const at = box.ground(local);
                    point.position = { at.x, at.y, staged.pos.z };
                }
                points.push_back(std::move(point));
            }
        }
    // The staged point leads, as Boarding_0; the others follow in order.
    std::rotate(points.begin(), points.begin() + std::ptrdiff_t(staged_index), points.begin() + std::ptrdiff_t(staged_index) + 1);
    for (size_t i = 0; i < points.size(); ++i) {
        points[i].id = net::InteractableId { boarding_interactable.value + i };
        points[i].actor = "Boarding_" + std::to_string(i);
    }
    return points;
}

// One of the world's boarding points: the interactables it announced.
bool is_boarding_point(const net::CharacterWorldInfo& world, net::InteractableId id)
{
    return std::ranges::any_of(world.interactables, [id](const net::CharacterInteractableInfo& point) {
        return point.id == id && point.service == net::CharacterService::Boarding;
    });
}

} // namespace

std::vector<UniverseLandingSite> landing_sites_of(const sim::SceneryDef& entry)
{
    std::vector<UniverseLandingSite> sites;
    if (!entry.planet)
        return sites;
    glm::dvec2 const centre { entry.pos[0], entry.pos[1] };
    double const heading = entry.heading_deg * degrees;
    for (const sim::LandingSiteSpec& spec : entry.planet->landing_sites) {
        UniverseLandingSite site;
        site.planet = net::PlanetId { entry.planet->id };
        site.planet_display = entry.planet->display;
        glm::dvec2 const approach = in_planet_frame(centre, heading, spec.approach_offset);
        site.info = { net::SurfaceRegionId { spec.region }, spec.display, { approach.x, approach.y },
            landing_approach_radius };
        site.takeoff = in_planet_frame(centre, heading, spec.takeoff_offset);
        glm::dvec2 const away = site.takeoff - centre;
        site.takeoff_heading = std::atan2(away.y, away.x);
        site.spec = spec;
        sites.push_back(std::move(site));
    }
    return sites;
}

std::vector<net::LandingSiteInfo> landing_site_infos(std::span<const UniverseLandingSite> sites, net::PlanetId planet)
{
    std::vector<net::LandingSiteInfo> infos;
    for (const UniverseLandingSite& site : sites)
        if (site.planet == planet)
            infos.push_back(site.info);
    return infos;
}

const UniverseLandingSite* nearest_landing_site(
    std::span<const UniverseLandingSite> sites, net::PlanetId planet, glm::dvec2 from)
{
    const UniverseLandingSite* nearest = nullptr;
    double nearest_gap = 0;
    for (const UniverseLandingSite& site : sites) {
        double const gap = std::hypot(site.info.approach_pos.x - from.x, site.info.approach_pos.y - from.y);
        if (site.planet == planet && (!nearest || gap < nearest_gap)) {
            nearest = &site;
            nearest_gap = gap;
        }
    }
    return nearest;
}

std::expected<const UniverseLandingSite*, std::string> clear_for_landing(
    std::span<const UniverseLandingSite> sites, const LandingShip& ship, const net::client_reliable::Land& request)
{
    if (ship.in_warp)
        return std::unexpected("cannot land in warp");
    auto const site = std::ranges::find_if(sites, [&](const UniverseLandingSite& candidate) {
        return candidate.planet == request.planet && candidate.info.region == request.region;
    });
    if (site == sites.end())
        return std::unexpected("unknown landing site");
    double const gap
        = std::hypot(site->info.approach_pos.x - ship.position.x, site->info.approach_pos.y - ship.position.y);
    if (!(gap <= site->info.approach_radius))
        return std::unexpected("not in landing range");
    if (!(std::hypot(ship.velocity.x, ship.velocity.y) <= landing_speed_limit))
        return std::unexpected("too fast to land");
    return &*site;
}

net::Vec3 boarding_point(const sim::LandingSiteSpec& site, const std::string& hull, double collision_radius)
{
    return boarding_spot(site, parked_ship_of(site, { {}, hull, {}, {}, collision_radius })).pos;
}

net::ParkedShipInfo parked_ship(const sim::LandingSiteSpec& site, const std::string& hull, double collision_radius)
{
    return parked_ship_of(site, { {}, hull, {}, {}, collision_radius });
}

Result<StationInteriorSettings> cooked_surface(
    const std::filesystem::path& assets, const UniverseLandingSite& site, const ParkedShipLook& look)
{
    std::filesystem::path const manifest_file = assets / "manifest.ron";
    auto manifest = std::make_shared<const assetfmt::Manifest>(
        TRY(with_context(assetfmt::load_manifest(manifest_file), "loading " + manifest_file.string())));
    net::ParkedShipInfo const ship = parked_ship_of(site.spec, look);
    std::vector<net::ParkedShipInfo> const parked { ship };
    auto build = [assets, manifest, collision = site.spec.collision, parked]() {
        return with_context(character::build_collision_world_from_scene(assets, *manifest, collision, {}, parked, false),
            "building the collision world of " + collision);
    };
    auto const built = TRY(build());

    net::CharacterTransform const boarding = boarding_spot(site.spec, ship);
    StationInteriorSettings settings;
    net::CharacterWorldInfo& info = settings.info;
    info.display = site.info.display;
    info.scene = site.spec.scene;
    info.collision = site.spec.collision;
    info.content_hash = built.content_hash;
    info.controller = pilot_controller();
    info.interactables = boarding_interactables(ship, boarding, site.spec.parked_ship.pos[2]);
    info.staged_ship = net::StagedShipInfo { ship.ship, ship.hull, ship.color, ship.name, ship.transform, boarding_interactable,
        boarding };
    info.parked_ships = parked;
    // A later build that fails leaves an empty world, which the universe
    // walks in rather than stopping.
    settings.build_world = [build] {
        auto again = build();
        return again ? std::move(again->world) : character::new_physics_world();
    };
    settings.spawn = vec3(site.spec.spawn.pos);
    return settings;
}

Result<net::PrepareSpace> takeoff_space(
    const std::filesystem::path& assets, const net::ZoneInfo& zone, std::string hull_prefab, uint64_t epoch)
{
    std::filesystem::path const manifest_file = assets / "manifest.ron";
    auto const manifest = TRY(with_context(assetfmt::load_manifest(manifest_file), "loading " + manifest_file.string()));
    net::PrepareSpace order;
    order.transition = { zone.id, epoch };
    order.zone = zone;
    order.environment = zone.skybox;
    order.hull_prefab = std::move(hull_prefab);
    std::pair<net::SpaceAssetKind, std::string> const wanted[] = {
        { net::SpaceAssetKind::Prefab, order.hull_prefab },
        { net::SpaceAssetKind::Cubemap, zone.skybox },
        { net::SpaceAssetKind::Cubemap, zone.skybox + "/irradiance" },
        { net::SpaceAssetKind::Cubemap, zone.skybox + "/specular" },
        { net::SpaceAssetKind::Lut, "brdf_lut" },
    };
    for (auto const& [kind, id] : wanted) {
        auto const asset_kind = static_cast<assetfmt::AssetKind>(net::asset_kind_number(kind));
        if (auto const hash = station_exterior::resolve_content_hash(manifest, asset_kind, id))
            order.assets.push_back({ kind, id, *hash });
    }
    order.content_hash = net::fold_content_hashes(order.assets);
    return order;
}

Landing start_landing(
    UniverseLandingSite site, StationInteriorSettings world, const net::WorldVisit& visit, net::NetId net_id, uint64_t tick)
{
    OnFootCharacter walker = start_on_foot(world, visit, net_id, tick);
    walker.state.yaw = site.spec.spawn.yaw_deg * degrees;
    walker.state.look_yaw = walker.state.yaw;
    return Landing { std::move(site), std::move(world), std::move(walker), std::nullopt };
}

SurfaceAnswer answer_on_surface(Landing& landing, const net::CharacterClientReliable& request, uint64_t tick)
{
    SurfaceAnswer answer;
    if (auto const* ready = std::get_if<ccr::WorldReady>(&request)) {
        if (auto entered = accept_world_ready(landing.walker, landing.world, ready->value, tick))
            answer.messages.push_back(*entered);
        return answer;
    }
    auto const* interact = std::get_if<ccr::Interact>(&request);
    if (!interact || !landing.walker.entered || interact->visit != landing.walker.visit
        || !is_boarding_point(landing.world.info, interact->target) || landing.takeoff)
        return answer;
    answer.messages.push_back(
        csr::InteractionResult { interact->visit, interact->target, net::character_interaction_result::TransitionPending {} });
    answer.take_off = true;
    return answer;
}

} // namespace tervanix::test
