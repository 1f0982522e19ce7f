/*
 * Checks a finished GameData and returns the first broken rule as an error that names the
 * definition. validate_game_data walks the maps through sorted_entries and gives each definition
 * to its own check function, which may look into the other maps to resolve references. The
 * technology catalogue is checked after that, and only then are its greatest bonuses applied to
 * the hulls, to see whether the speed rule of check_hull still holds. Nothing is modified, and all
 * of the maps and the technology catalogue must be in place beforehand.
 */
#include "sim/game_data_validation.h"

#include "sim/game_data.h"
#include "sim/rule_text.h"
#include "sim/tech_catalog.h"
#include "sim/tech_effects.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tervanix::sim {

namespace {

constexpr size_t max_replicated_hardpoints = 8;

// The isfinite test is what refuses infinity, which would pass the comparison alone; NaN fails
// both.
bool finite_positive(double x) { return std::isfinite(x) && x > 0; }
bool finite_non_negative(double x) { return std::isfinite(x) && x >= 0; }

// The map's entries in ascending key order, so that the definition reported
// among several broken ones is the same on every run.
template<typename Map>
std::vector<typename Map::const_pointer> sorted_entries(const Map& map)
{
    // Pointers into the map, so no definition is copied; they hold as long as the map is not
    // changed.
    std::vector<typename Map::const_pointer> entries;
    entries.reserve(map.size());
    for (auto const& entry : map)
        entries.push_back(&entry);
    // An unordered_map has no dependable order of its own. Its keys are unique, so sorting by key
    // leaves no ties. The projection returns a reference, which spares a string copy per
    // comparison.
    std::ranges::sort(entries, {}, [](auto const* entry) -> const std::string& { return entry->first; });
    return entries;
}

bool known_kind(const GameData& data, const std::string& id) { return find_resource_kind(data, id).has_value(); }

// The rules run from the hull's own figures to its references into other maps. The first one
// broken returns, so their order decides which message a hull with several mistakes gets.
Result<void> check_hull(const GameData& data, const HullDef& hull)
{
    std::string const& id = hull.id;
    HullStats const& s = hull.stats;
    if (hull.colors.empty())
        return make_error("hull " + id + " has no colors");
    if (s.cargo_capacity <= 0 || s.mining_range < 0 || s.mining_rate < 0)
        return make_error("hull " + id + ": cargo_capacity must be > 0, mining_range/rate >= 0");
    if (!(finite_non_negative(s.shield_hp) && finite_non_negative(s.shield_regen)))
        return make_error("hull " + id + ": shield_hp and shield_regen must be finite and >= 0");
    if (s.repair_cost < 0)
        return make_error("hull " + id + ": repair_cost must be >= 0");
    // Warp must be strictly faster than boosted flight. With max_speed 100 and boost_mult 2 the
    // boosted speed is 200: a warp_speed of 200 is refused, 201 passes.
    double const boosted = s.max_speed * s.boost_mult;
    if (boosted >= s.warp_speed)
        return make_error("hull " + id + ": warp_speed " + plain_decimal(s.warp_speed)
            + " must exceed the boosted top speed " + plain_decimal(boosted));
    if (hull.build.credits < 0)
        return make_error("hull " + id + ": build credits must be >= 0");
    // A hull written without a build cost has an empty list here and passes.
    for (auto const& [kind, amount] : hull.build.resources) {
        if (!known_kind(data, kind))
            return make_error("hull " + id + " recipe names unknown resource " + kind);
        if (amount <= 0)
            return make_error("hull " + id + " recipe has a non-positive amount of " + kind);
    }
    // Exactly 8 hardpoints pass; 9 are refused.
    if (hull.hardpoints.size() > max_replicated_hardpoints)
        return make_error("hull " + id + " has " + std::to_string(hull.hardpoints.size()) + " hardpoints; at most "
            + std::to_string(max_replicated_hardpoints) + " replicate");
    for (HardpointDef const& hardpoint : hull.hardpoints) {
        if (!data.weapons.contains(hardpoint.default_weapon))
            return make_error("hull " + id + " hardpoint " + hardpoint.name + " references unknown weapon "
                + hardpoint.default_weapon);
    }
    // The bay is optional, and a hull without one skips these rules.
    if (hull.drone_bay) {
        DroneBayDef const& bay = *hull.drone_bay;
        // Capacity needs no test of its own: max_active must be at least 1 and no more than
        // capacity, so a capacity of 0 cannot pass. Capacity 6 with max_active 3 passes, 3 with 6
        // does not.
        if (!(0 < bay.max_active && bay.max_active <= bay.capacity))
            return make_error("hull " + id + ": drone bay capacity/max_active must satisfy 0 < max_active <= capacity");
        if (!data.drones.contains(bay.drone))
            return make_error("hull " + id + " references unknown drone " + bay.drone);
        // The offset may be negative, as it is a position in the hull frame; the spacing may be 0
        // but not below.
        if (!(std::isfinite(bay.launch_offset[0]) && std::isfinite(bay.launch_offset[1])
                && finite_non_negative(bay.launch_spacing)))
            return make_error("hull " + id + " has invalid drone bay launch geometry");
    }
    return {};
}

Result<void> check_weapon(const GameData& data, const WeaponDef& weapon)
{
    // get_if gives null when the weapon holds another alternative than Launcher. Such weapons have
    // no rules here and pass at once.
    auto const* launcher = std::get_if<Launcher>(&weapon.kind);
    if (launcher == nullptr)
        return {};
    if (!data.missiles.contains(launcher->missile))
        return make_error("weapon " + weapon.id + " references unknown missile " + launcher->missile);
    if (launcher->magazine == 0)
        return make_error("weapon " + weapon.id + " has an empty magazine");
    return {};
}

Result<void> check_missile(const MissileDef& missile)
{
    if (missile.speed <= 0 || missile.lifetime_s <= 0 || missile.collision_radius <= 0)
        return make_error("missile " + missile.id + " has a non-positive speed, lifetime, or radius");
    return {};
}

Result<void> check_drone(const GameData& data, const DroneDef& drone)
{
    std::string const& id = drone.id;
    HullStats const& s = drone.stats;
    // The reader accepts an empty string as a valid value, so empty names have to be caught here.
    bool const valid_identity = !drone.id.empty() && !drone.display_name.empty() && !drone.prefab.empty();
    // Drag and shield_hp may be 0; the other figures tested here must be above 0.
    bool const valid_flight = finite_positive(drone.visual_scale) && finite_positive(s.max_speed)
        && finite_positive(s.accel) && finite_positive(s.turn_rate) && finite_positive(s.collision_radius)
        && finite_positive(s.hull_hp) && finite_non_negative(s.drag) && finite_non_negative(s.shield_hp);
    if (!(valid_identity && valid_flight))
        return make_error("drone " + id + " has invalid identity, flight, or durability values");
    if (!data.weapons.contains(drone.hardpoint.default_weapon))
        return make_error("drone " + id + " references unknown weapon " + drone.hardpoint.default_weapon);
    if (drone.build.credits < 0)
        return make_error("drone " + id + " has negative rebuild credits");
    for (auto const& [kind, amount] : drone.build.resources) {
        // One message covers both an unknown kind and an amount that is zero, negative or not
        // finite.
        if (!known_kind(data, kind) || !finite_positive(amount))
            return make_error("drone " + id + " has an invalid rebuild amount of " + kind);
    }
    // The ranges must nest: standoff_range <= engage_range <= leash_range, equality allowed. 20,
    // 60 and 120 pass; 20, 15 and 120 fail at the second step. orbit_radius only has to be
    // positive and is not compared with the others.
    bool const valid_ranges = finite_positive(drone.orbit_radius) && finite_positive(drone.standoff_range)
        && std::isfinite(drone.engage_range) && drone.engage_range >= drone.standoff_range
        && std::isfinite(drone.leash_range) && drone.leash_range >= drone.engage_range;
    if (!valid_ranges)
        return make_error("drone " + id + " has invalid tactical ranges");
    return {};
}

Result<void> check_resource_kind(const ResourceKindDef& kind)
{
    if (kind.price < 0)
        return make_error("resource " + kind.id + " has a negative price");
    // Without a buy_price there is nothing to compare. Equal prices pass; a price of 10 with a
    // buy_price of 9 is refused.
    if (kind.buy_price && *kind.buy_price < kind.price)
        return make_error("resource " + kind.id + ": buy_price " + std::to_string(*kind.buy_price) + " is below price "
            + std::to_string(kind.price));
    return {};
}

// Repeats the warp rule of check_hull on the stats with the greatest bonuses applied. A hull with
// max_speed 100, boost_mult 2 and warp_speed 220 passes there at 200, but fails here if the
// bonuses raise its speed to 120 and leave warp alone, since 240 >= 220.
Result<void> check_tech_maximums(const GameData& data)
{
    // With no trees there are no bonuses to apply, and check_hull has already tested the plain
    // stats.
    if (data.tech_catalog->trees.empty())
        return {};
    TechBonuses const maximums = max_tech_bonuses(*data.tech_catalog);
    for (auto const* entry : sorted_entries(data.hulls)) {
        HullStats const s = effective_hull_stats(maximums.hull_basis_points, entry->second->stats);
        double const boosted = s.max_speed * s.boost_mult;
        if (boosted >= s.warp_speed)
            return make_error("tech maximums make hull " + entry->second->id + " warp_speed "
                + plain_decimal(s.warp_speed) + " no greater than boosted speed " + plain_decimal(boosted));
    }
    return {};
}

} // namespace

Result<void> validate_game_data(const GameData& data)
{
    for (auto const* entry : sorted_entries(data.hulls))
        TRY(check_hull(data, *entry->second));
    for (auto const* entry : sorted_entries(data.weapons))
        TRY(check_weapon(data, *entry->second));
    for (auto const* entry : sorted_entries(data.missiles))
        TRY(check_missile(*entry->second));
    for (auto const* entry : sorted_entries(data.drones))
        TRY(check_drone(data, *entry->second));
    // The kinds are a vector in file order, so the first error is repeatable without sorting.
    for (auto const& kind : data.resource_kinds)
        TRY(check_resource_kind(*kind));
    // Only the yield is left to check: build_game_data has already turned the kind's id into a
    // number, or failed.
    for (auto const* entry : sorted_entries(data.deposits)) {
        if (entry->second.units_per_m <= 0)
            return make_error("deposit " + entry->first + " has a non-positive yield");
    }
    std::vector<std::string> hull_ids;
    hull_ids.reserve(data.hulls.size());
    for (auto const& [id, hull] : data.hulls)
        hull_ids.push_back(id);
    // Comes before the maximums, so that bonuses are only computed from a catalogue that passed
    // its own checks.
    TRY(validate_tech_catalog(*data.tech_catalog, hull_ids));
    return check_tech_maximums(data);
}

} // namespace tervanix::sim
