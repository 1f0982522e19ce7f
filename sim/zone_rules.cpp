/*
 * Checks a zone record against the placement and planet rules, gives its stations their exterior
 * ids, and brings planet bodies into range for drawing. Loading runs from folder to file to text:
 * parse_zone_def reads the record, validates it, then rewrites the station prefabs. The checks
 * change nothing and stop at the first broken rule, so later ones can rely on what earlier ones
 * have established. normalize_planet_body stands apart from that path: it repairs values where the
 * checks would refuse them, and cannot fail.
 */
#include "sim/zone_rules.h"

#include "common/logging.h"
#include "sim/flight_model.h"
#include "sim/game_data.h"
#include "sim/rule_text.h"
#include "sim/server_shared_values.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>
#include <system_error>

namespace tervanix::sim {

namespace {

constexpr double radians_to_degrees = 57.29577951308232;
// Metres from the zone's origin to the far edge of a planet, not to its centre.
constexpr double system_bound = 30000;
// Metres left free between the edges of two planets, not between their centres.
constexpr double planet_spacing = 2000;

// Both ends belong to the range.
struct Range {
    double min;
    double max;
};

// The radii in metres that check_body accepts for a body.
Range planet_radius_range(const PlanetBodySpec& body)
{
    // A moon has one range whatever its class, so this test must come before the switch: a Terran
    // moon may be 1000 to 2500, not 5000 to 8000.
    if (body.parent)
        return { 1000, 2500 };
    switch (body.planet_class) {
    case PlanetClass::Terran: return { 5000, 8000 };
    case PlanetClass::Desert: return { 4000, 7000 };
    case PlanetClass::Ice: return { 3000, 6000 };
    case PlanetClass::Barren: return { 1000, 4000 };
    case PlanetClass::Volcanic: return { 3000, 5000 };
    case PlanetClass::GasGiant: return { 8000, 10000 };
    }
    // Reached only by a value outside the listed classes; no positive radius fits 0 to 0, so
    // check_body refuses such a body.
    return { 0, 0 };
}

// Floats, because std::clamp needs the bounds in the same type as the body's atmosphere and sea
// level.
struct AtmosphereRange {
    float min;
    float max;
};

// Used only for normalising; check_body holds most classes just to 0 to 1. Equal bounds force a
// single value, as for Barren and GasGiant.
AtmosphereRange atmosphere_range(PlanetClass planet_class)
{
    switch (planet_class) {
    case PlanetClass::Terran: return { 0.6f, 1.0f };
    case PlanetClass::Desert: return { 0.2f, 0.5f };
    case PlanetClass::Ice: return { 0.1f, 0.4f };
    case PlanetClass::Barren: return { 0.0f, 0.0f };
    case PlanetClass::Volcanic: return { 0.2f, 0.5f };
    case PlanetClass::GasGiant: return { 1.0f, 1.0f };
    }
    return { 0.0f, 0.0f };
}

double distance(std::array<double, 2> a, std::array<double, 2> b)
{
    double const dx = a[0] - b[0];
    double const dy = a[1] - b[1];
    return std::sqrt(dx * dx + dy * dy);
}

bool finite2(const std::array<double, 2>& v) { return std::isfinite(v[0]) && std::isfinite(v[1]); }

std::string id_text(uint64_t id) { return std::to_string(id); }

// Every message of a zone starts "zone <name>: ".
struct ZoneMessages {
    const ZoneDef& zone;
    std::unexpected<Error> operator()(const std::string& what) const
    {
        return make_error("zone " + zone.name + ": " + what);
    }
};

// The whole spawn disc must lie within one safe circle; two circles that cover it only together do
// not count. A zone without safe circles passes.
Result<void> check_spawn(const ZoneDef& zone, const ZoneMessages& fail)
{
    bool any_circle = false;
    for (SceneryDef const& entry : zone.scenery) {
        // Written as a negation so that a NaN radius is skipped along with zero and negative ones.
        if (!(entry.safe_radius > 0))
            continue;
        any_circle = true;
        // The farthest spawn position from the circle's centre is the centre distance plus the
        // spawn radius. With the circle 3000 away and a spawn radius of 1500, a safe radius of
        // 4500 is just enough.
        if (entry.safe_radius >= distance(zone.spawn_point, entry.pos) + zone.spawn_radius)
            return {};
    }
    if (any_circle)
        return fail("spawn spread is not inside any safe circle");
    return {};
}

// Every entry of kind Station has its prefab checked, with or without a station block; the
// remaining rules concern the block alone.
Result<void> check_stations(const ZoneDef& zone, const ZoneMessages& fail, const StationExteriorIds& exteriors)
{
    std::set<uint64_t> ids;
    for (SceneryDef const& entry : zone.scenery) {
        if (entry.kind == SceneryKind::Station) {
            // Only the error matters here. True and false are both accepted, since
            // resolve_zone_station_exteriors later replaces an id that is not procedural.
            auto const procedural = exteriors.is_procedural(entry.prefab);
            if (!procedural)
                return std::unexpected(Error(procedural.error()).context("zone " + zone.name + ": invalid station exterior"));
        }
        if (!entry.station)
            continue;
        StationSpec const& station = *entry.station;
        if (entry.kind != SceneryKind::Station)
            return fail("only stations carry a station block (" + entry.prefab + ")");
        if (is_blank(station.display))
            return fail("station " + id_text(station.id) + " has no display name");
        // Negating the whole chain also refuses NaN, for which each comparison is false. A
        // collider of 200 with a safe radius of 900 allows a dock radius above 200 and up to 900.
        if (!(entry.radius < station.dock_radius && station.dock_radius <= entry.safe_radius))
            return fail("station " + id_text(station.id) + ": need collider " + plain_decimal(entry.radius)
                + " < dock_radius " + plain_decimal(station.dock_radius) + " <= safe_radius "
                + plain_decimal(entry.safe_radius));
        if (!ids.insert(station.id).second)
            return fail("station id " + id_text(station.id) + " is used twice");
    }
    return {};
}

// Checks each gate by itself and its id against the earlier ones; links between gates wait for
// check_gate_links.
Result<void> check_gates(const ZoneDef& zone, const ZoneMessages& fail)
{
    std::set<uint64_t> ids;
    for (SceneryDef const& entry : zone.scenery) {
        if (!entry.gate)
            continue;
        GateSpec const& gate = *entry.gate;
        if (entry.kind != SceneryKind::Gate)
            return fail("only gates carry a gate block (" + entry.prefab + ")");
        if (is_blank(gate.display))
            return fail("gate " + id_text(gate.id) + " has no display name");
        if (!(0 < entry.radius && entry.radius < gate.jump_radius))
            return fail("gate " + id_text(gate.id) + ": need 0 < collider " + plain_decimal(entry.radius)
                + " < jump_radius " + plain_decimal(gate.jump_radius));
        // check_gate_links would refuse this as well, but this earlier test gives the more exact
        // message.
        if (gate.to == gate.id)
            return fail("gate " + id_text(gate.id) + " links to itself");
        if (!ids.insert(gate.id).second)
            return fail("gate id " + id_text(gate.id) + " is used twice");
    }
    return {};
}

Result<void> check_nav_sites(const ZoneDef& zone, const ZoneMessages& fail)
{
    // The views point into the zone's own strings, which stay unchanged while the set lives.
    std::set<std::string_view> keys;
    for (NavSiteSpec const& site : zone.nav_sites) {
        // The insert stands outside the condition below so that it runs for every site, whatever
        // else is wrong with it.
        bool const repeated = !keys.insert(site.key).second;
        // The finiteness tests are needed beside the comparisons, because a NaN radius would make
        // both of those false and slip through. What remains is 0 < radius < arrive_radius.
        bool const invalid = is_blank(site.key) || is_blank(site.display) || repeated || !finite2(site.pos)
            || !std::isfinite(site.radius) || !std::isfinite(site.arrive_radius) || site.radius >= site.arrive_radius
            || site.radius <= 0;
        if (invalid)
            return fail("invalid or duplicate navigation site " + site.key);
    }
    return {};
}

// Takes two passes, because a gate may name one that comes later in the list. A target id absent
// from this zone passes, as the far end belongs to another zone.
Result<void> check_gate_links(const ZoneDef& zone, const ZoneMessages& fail)
{
    std::set<uint64_t> gate_ids;
    for (SceneryDef const& entry : zone.scenery) {
        if (entry.gate)
            gate_ids.insert(entry.gate->id);
    }
    for (SceneryDef const& entry : zone.scenery) {
        if (entry.gate && gate_ids.contains(entry.gate->to))
            return fail("gate " + id_text(entry.gate->id) + " links inside its own zone");
    }
    return {};
}

bool pose_finite(const SurfacePoseSpec& pose)
{
    return std::ranges::all_of(pose.pos, [](double v) { return std::isfinite(v); }) && std::isfinite(pose.yaw_deg);
}

// Establishes finite placement, positive radii and unique planet ids, on which the geometry in
// validate_zone_planets depends.
Result<void> check_planet_entries(const ZoneDef& zone, const ZoneMessages& fail)
{
    std::set<uint64_t> planet_ids;
    // Kept across all planets, so two planets cannot share a region id either.
    std::set<uint64_t> region_ids;
    for (SceneryDef const& entry : zone.scenery) {
        if (entry.kind != SceneryKind::Planet) {
            if (entry.planet)
                return fail("only planets carry a planet block (" + entry.prefab + ")");
            continue;
        }
        bool const placed = finite2(entry.pos) && std::isfinite(entry.heading_deg) && std::isfinite(entry.radius)
            && entry.radius > 0 && std::isfinite(entry.scale) && entry.scale > 0;
        if (!placed)
            return fail("planet scenery " + entry.prefab + " has invalid placement, radius, or scale");
        // A planet without a block is mere scenery, but its placement has already been checked.
        if (!entry.planet)
            continue;
        PlanetSpec const& planet = *entry.planet;
        std::string const planet_id = id_text(planet.id);
        if (is_blank(planet.display))
            return fail("planet " + planet_id + " has no display name");
        if (!planet_ids.insert(planet.id).second)
            return fail("planet id " + planet_id + " is used twice");
        for (LandingSiteSpec const& site : planet.landing_sites) {
            std::string const site_id = id_text(site.region);
            if (is_blank(site.display) || is_blank(site.scene) || is_blank(site.collision))
                return fail("planet " + planet_id + " landing site " + site_id + " has an empty display or asset id");
            if (!pose_finite(site.spawn) || !pose_finite(site.parked_ship) || !finite2(site.approach_offset)
                || !finite2(site.takeoff_offset))
                return fail("planet " + planet_id + " landing site " + site_id + " has a non-finite pose or offset");
            if (!region_ids.insert(site.region).second)
                return fail("surface region id " + site_id + " is used twice");
        }
    }
    return {};
}

// A planet entry whose planet block has a body.
struct BodyPlanet {
    const SceneryDef* entry;
    const PlanetSpec* planet;
    const PlanetBodySpec* body;
};

std::vector<BodyPlanet> planets_with_bodies(const ZoneDef& zone)
{
    std::vector<BodyPlanet> planets;
    for (SceneryDef const& entry : zone.scenery) {
        if (entry.kind == SceneryKind::Planet && entry.planet && entry.planet->body)
            planets.push_back({ &entry, &*entry.planet, &*entry.planet->body });
    }
    return planets;
}

// Turns the offset from the planet's frame by its heading, then requires it to lie within the
// planet's radius of the centre. At heading 90, (100, 0) becomes (0, 100). A NaN offset would pass
// the comparison, so check_planet_entries must have run before.
Result<void> check_offset(const ZoneMessages& fail, const BodyPlanet& p, const LandingSiteSpec& site,
    const std::array<double, 2>& offset, std::string_view word)
{
    double const h = p.entry->heading_deg * degrees_to_radians;
    double const c = std::cos(h);
    double const s = std::sin(h);
    double const x = offset[0] * c - offset[1] * s;
    double const y = offset[1] * c + offset[0] * s;
    if (std::sqrt(x * x + y * y) > p.entry->radius)
        return fail("planet " + id_text(p.planet->id) + " landing site " + id_text(site.region) + " "
            + std::string(word) + " lies outside the footprint");
    return {};
}

// Tests one body against its own limits and, for a moon, against its parent, which is looked up in
// the full list of planets with bodies.
Result<void> check_body(const ZoneMessages& fail, const BodyPlanet& p, const std::vector<BodyPlanet>& planets)
{
    PlanetBodySpec const& body = *p.body;
    double const r = p.entry->radius;
    std::string const id = id_text(p.planet->id);

    Range const radius_range = planet_radius_range(body);
    if (!(r >= radius_range.min && r <= radius_range.max))
        return fail("planet " + id + " radius " + plain_decimal(r) + " is outside the "
            + std::string(enum_variant_name(body.planet_class)) + " range " + plain_decimal(radius_range.min) + ".."
            + plain_decimal(radius_range.max));
    // Depth is in metres but bounded by the radius: a planet of radius 5000 needs 1000 to 3000.
    if (!(std::isfinite(body.depth) && 0.2 * r <= body.depth && body.depth <= 0.6 * r))
        return fail("planet " + id + " depth " + plain_decimal(body.depth) + " must be 0.2 to 0.6 radii");
    // Rings narrow the tilt at both ends, so a ringed planet cannot have a tilt of 0.
    Range const tilt_range = body.rings ? Range { 5, 25 } : Range { 0, 35 };
    if (!(std::isfinite(body.axial_tilt_deg) && body.axial_tilt_deg >= tilt_range.min
            && body.axial_tilt_deg <= tilt_range.max))
        return fail("planet " + id + " tilt " + plain_decimal(body.axial_tilt_deg) + " must be "
            + plain_decimal(tilt_range.min) + " to " + plain_decimal(tilt_range.max) + " degrees");
    // The sign is dropped for the range test only, so -600 is as valid as 600; exactly 0 is
    // allowed as well.
    double const spin = std::fabs(body.spin_period_s);
    if (!(std::isfinite(body.spin_period_s) && (body.spin_period_s == 0 || (spin >= 300 && spin <= 7200))))
        return fail("planet " + id + " spin period " + plain_decimal(body.spin_period_s)
            + " must be 0 or 300 to 7200 s");
    auto const unit = [](float v) { return std::isfinite(v) && v >= 0 && v <= 1; };
    if (!(unit(body.atmosphere) && unit(body.sea_level)))
        return fail("planet " + id + " atmosphere and sea level must be 0 to 1");
    if (body.planet_class == PlanetClass::Barren && body.atmosphere != 0)
        return fail("barren planet " + id + " must be airless");
    if (body.planet_class == PlanetClass::GasGiant && !(body.atmosphere == 1 && body.sea_level == 0))
        return fail("gas giant " + id + " needs atmosphere 1 and sea level 0");
    if (body.rings) {
        RingSpec const& rings = *body.rings;
        // Ring radii are multiples of the planet's radius, not metres.
        if (!(std::isfinite(rings.inner) && std::isfinite(rings.outer) && 1.3 <= rings.inner
                && rings.inner < rings.outer && rings.outer <= 2.5))
            return fail("planet " + id + " rings need 1.3 <= inner < outer <= 2.5");
        double const t = body.axial_tilt_deg * degrees_to_radians;
        // Both sides are in planet radii. A tilt of 25 degrees with an outer edge of 2 rises about
        // 0.85, and a depth of 0.2 radii allows 1.1, so that ring passes.
        if (std::sin(t) * rings.outer > body.depth / r + 1 - 0.1)
            return fail("planet " + id + " rings would rise above the flight plane");
    }
    double const x = p.entry->pos[0];
    double const y = p.entry->pos[1];
    // The bound is a circle about the origin: a planet of radius 8000 may have its centre at most
    // 22000 from it.
    if (std::sqrt(x * x + y * y) + r > system_bound)
        return fail("planet " + id + " footprint leaves the 30 km system bound");
    if (body.parent) {
        // The list holds only planets with a body, so a parent that lacks one counts as unknown.
        auto const parent = std::ranges::find_if(planets, [&](const BodyPlanet& q) { return q.planet->id == *body.parent; });
        if (parent == planets.end())
            return fail("moon " + id + " names unknown parent " + id_text(*body.parent));
        // This also stops a moon that names itself, since its parent is then a body with a parent.
        if (parent->body->parent)
            return fail("moon " + id + " orbits another moon");
        double const d = distance(p.entry->pos, parent->entry->pos);
        double const parent_radius = parent->entry->radius;
        // The moon's centre must lie outside the parent's disc but near it: for a parent of radius
        // 5000, more than 5000 and at most 11000 away.
        if (parent_radius >= d || d > 2.2 * parent_radius)
            return fail("moon " + id + " must sit beside its parent's limb");
    }
    for (LandingSiteSpec const& site : p.planet->landing_sites) {
        TRY(check_offset(fail, p, site, site.approach_offset, "approach"));
        TRY(check_offset(fail, p, site, site.takeoff_offset, "takeoff"));
    }
    return {};
}

// An empty parent gives false, so a planet that is not a moon is never anyone's child.
bool parent_of(const BodyPlanet& parent, const BodyPlanet& child)
{
    return child.body->parent && *child.body->parent == parent.planet->id;
}

} // namespace

// Every body is checked alone before any pair is compared, so a planet's own fault is reported
// ahead of a spacing fault.
Result<void> validate_zone_planets(const ZoneDef& zone)
{
    ZoneMessages const fail { zone };
    std::vector<BodyPlanet> const planets = planets_with_bodies(zone);
    for (BodyPlanet const& p : planets)
        TRY(check_body(fail, p, planets));
    for (size_t i = 0; i < planets.size(); ++i) {
        // Starting at i + 1 visits each pair once and never compares a planet with itself.
        for (size_t j = i + 1; j < planets.size(); ++j) {
            BodyPlanet const& a = planets[i];
            BodyPlanet const& b = planets[j];
            // A moon must sit close to its parent by the rule in check_body, so the spacing rule
            // cannot apply to that pair. Two moons of one parent are still compared.
            if (parent_of(a, b) || parent_of(b, a))
                continue;
            // Radii of 5000 and 7000 need centres at least 14000 apart.
            if (a.entry->radius + b.entry->radius + planet_spacing > distance(a.entry->pos, b.entry->pos))
                return fail("planets " + id_text(a.planet->id) + " and " + id_text(b.planet->id)
                    + " footprints are closer than 2 km");
        }
    }
    return {};
}

// The order decides which fault is reported when a zone has several. check_planet_entries must
// precede validate_zone_planets, whose comparisons assume finite positions and offsets.
Result<void> validate_zone_def(const ZoneDef& zone, const StationExteriorIds& exteriors)
{
    ZoneMessages const fail { zone };
    TRY(check_spawn(zone, fail));
    TRY(check_stations(zone, fail, exteriors));
    TRY(check_gates(zone, fail));
    TRY(check_nav_sites(zone, fail));
    TRY(check_gate_links(zone, fail));
    TRY(check_planet_entries(zone, fail));
    return validate_zone_planets(zone);
}

Result<std::string> resolve_zone_station_exteriors(uint32_t zone_id, const SceneryDef& entry,
    const StationExteriorIds& exteriors)
{
    if (entry.kind != SceneryKind::Station)
        return entry.prefab;
    // An id that is already procedural is kept as written; a malformed one ends here with the
    // error from is_procedural.
    if (TRY(exteriors.is_procedural(entry.prefab)))
        return entry.prefab;
    ZoneStationProfile profile = ZoneStationProfile::Outpost;
    uint64_t identity = 0;
    if (entry.station) {
        profile = entry.station->alien_occupied ? ZoneStationProfile::Occupied : ZoneStationProfile::Civilian;
        // With a station block the seed depends on the zone and station ids alone, so moving the
        // station keeps its exterior.
        identity = entry.station->id;
    } else {
        // Without a block there is no id, so the position stands in for one. The exact bits of the
        // coordinates are used, so even a tiny move gives derive_seed different input.
        identity = exteriors.derive_seed(std::bit_cast<uint64_t>(entry.pos[0]), std::bit_cast<uint64_t>(entry.pos[1]),
            outpost_identity_tag);
    }
    uint64_t const seed = exteriors.derive_seed(0, zone_id, identity);
    return exteriors.asset_id(seed, profile);
}

Result<ZoneDef> parse_zone_def(std::string_view text, const StationExteriorIds& exteriors)
{
    ZoneDef zone = TRY(read_zone_def_text(text));
    // Validation comes before the prefabs are rewritten, so messages name the prefab as the file
    // has it, and a malformed station id is reported with the zone's name.
    TRY(validate_zone_def(zone, exteriors));
    for (SceneryDef& entry : zone.scenery)
        entry.prefab = TRY(resolve_zone_station_exteriors(zone.id, entry, exteriors));
    return zone;
}

Result<ZoneDef> load_zone_file(const std::filesystem::path& path, const StationExteriorIds& exteriors)
{
    std::string const text = TRY(read_game_data_file(path));
    return parse_zone_def(text, exteriors);
}

// A folder without zone files gives an empty list, not an error.
Result<std::vector<ZoneDef>> load_zone_folder(const std::filesystem::path& folder, const StationExteriorIds& exteriors)
{
    auto const listing_error = [&](const std::error_code& error) {
        return std::unexpected(Error::msg(error.message()).context("reading " + folder.string()));
    };
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return listing_error(error);
    std::vector<ZoneDef> zones;
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error)
            return listing_error(error);
        std::filesystem::path const& path = it->path();
        if (path.extension() != zone_file_extension)
            continue;
        zones.push_back(TRY(load_zone_file(path, exteriors)));
    }
    // A failed increment turns the iterator into the end iterator and so leaves the loop; without
    // this test a listing cut short would look complete.
    if (error)
        return listing_error(error);
    TLOG_INFO("sim::zones", "zones loaded folder={} count={}", folder.string(), zones.size());
    return zones;
}

PlanetBodySpec normalize_planet_body(PlanetBodySpec body, double radius)
{
    // An unusable radius is replaced by 1000 for the sums below, so the depth limits stay positive
    // and the division by r is defined.
    double const r = std::isfinite(radius) && radius > 0 ? radius : 1000;

    // Clamping cannot repair NaN, so here and below a non-finite value is first replaced by a
    // default.
    if (!std::isfinite(body.depth))
        body.depth = 0.35 * r;
    // Must precede the ring step, which takes its tilt limit from the depth.
    body.depth = std::clamp(body.depth, 0.2 * r, 0.6 * r);

    if (!std::isfinite(body.axial_tilt_deg))
        body.axial_tilt_deg = 0;

    if (!std::isfinite(body.spin_period_s))
        body.spin_period_s = 0;
    else if (body.spin_period_s != 0)
        body.spin_period_s = std::copysign(std::clamp(std::fabs(body.spin_period_s), 300.0, 7200.0), body.spin_period_s);

    AtmosphereRange const atmosphere = atmosphere_range(body.planet_class);
    // Stricter than check_body: a Terran body with atmosphere 0.3 passes there but comes out of
    // here with 0.6.
    body.atmosphere = std::isfinite(body.atmosphere) ? std::clamp(body.atmosphere, atmosphere.min, atmosphere.max)
                                                     : atmosphere.min;

    // Only Terran bodies keep a sea; for other classes the level becomes 0.
    AtmosphereRange const sea = body.planet_class == PlanetClass::Terran ? AtmosphereRange { 0.35f, 0.8f }
                                                                        : AtmosphereRange { 0.0f, 0.0f };
    body.sea_level = std::isfinite(body.sea_level) ? std::clamp(body.sea_level, sea.min, sea.max) : sea.min;

    // The same ring limits as in check_body. Rings that break them are dropped whole, not
    // adjusted.
    bool const keep_rings = body.rings && std::isfinite(body.rings->inner) && std::isfinite(body.rings->outer)
        && body.rings->outer <= 2.5 && body.rings->outer > body.rings->inner && body.rings->inner >= 1.3;
    if (keep_rings) {
        double const outer = body.rings->outer;
        // The tilt range depends on whether the rings stay, so it is applied only now: a tilt of
        // 40 becomes 25 with rings and 35 without.
        body.axial_tilt_deg = std::clamp(body.axial_tilt_deg, 5.0, 25.0);
        double const t = body.axial_tilt_deg * degrees_to_radians;
        double const k = body.depth / r + 1 - 0.1;
        if (std::sin(t) * outer > k)
            body.axial_tilt_deg = std::clamp(std::asin(std::clamp(k / outer, -1.0, 1.0)) * radians_to_degrees, 5.0, 25.0);
    } else {
        body.rings.reset();
        body.axial_tilt_deg = std::clamp(body.axial_tilt_deg, 0.0, 35.0);
    }
    return body;
}

} // namespace tervanix::sim
