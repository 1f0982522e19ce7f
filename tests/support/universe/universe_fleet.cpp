/*
 * Builds a pilot's ships and swaps the flown one with one berthed at a station. The flown ship's
 * state is spread over its own record, the hold and the berth, while a berthed ship carries all of
 * it in one summary; boarding packs the first form into a summary and unpacks the chosen summary
 * in its place.
 */
#include "tests/support/universe/universe_fleet.h"

#include <algorithm>

namespace tervanix::test {

FlownShip first_flown_ship(net::PilotId pilot, std::shared_ptr<const sim::HullDef> hull, const sim::GameData& game)
{
    FlownShip ship;
    ship.id = net::ShipId { pilot.value };
    ship.color = hull->colors.empty() ? "" : hull->colors.front();
    // Read from the hull before the pointer is moved into the ship on the next line.
    ship.launcher = hull_launcher(*hull, game);
    ship.hull = std::move(hull);
    return ship;
}

// An empty name means the ship was never named, and one is made from the pilot and the hull, which
// must be set.
std::string flown_ship_name(const FlownShip& ship, const std::string& pilot_name)
{
    if (!ship.name.empty())
        return ship.name;
    return pilot_name + "'s " + ship.hull->display_name;
}

void berth_new_ship(UniverseBerth& berth, net::PilotId pilot, const std::string& pilot_name,
    const sim::HullDef& hull, net::StationId station)
{
    // For pilot 7 with the counter at 2 the id becomes 7002, while the pilot's first ship has the
    // plain id 7.
    net::ShipSummary ship;
    // Bought ships count on from the same number, so every id stays the pilot's own.
    ship.id = net::ShipId { pilot.value * 1000 + berth.next_ship++ };
    ship.name = pilot_name + "'s " + hull.display_name;
    ship.hull = hull.id;
    ship.hull_display = hull.display_name;
    ship.color = hull.colors.empty() ? "" : hull.colors.front();
    ship.hull_hp = 1.0f;
    ship.cargo_capacity = hull.stats.cargo_capacity;
    ship.drone_bay = fresh_drone_bay(hull, {});
    berth.berthed_at[ship.id.value] = station;
    berth.other_ships.push_back(std::move(ship));
}

// Returns nothing on success and the reason on refusal. Both refusals come before the first
// change, so a refused request leaves ship, hold and berth as they were.
std::optional<std::string> board_berthed_ship(FlownShip& flown, const std::string& pilot_name,
    std::vector<net::CargoLine>& hold, UniverseBerth& berth, net::StationId station, net::ShipId chosen,
    const sim::GameData& game)
{
    // A ship with no recorded station can be boarded at any of them.
    auto const found = std::find_if(berth.other_ships.begin(), berth.other_ships.end(), [&](const net::ShipSummary& s) {
        auto const kept = berth.berthed_at.find(s.id.value);
        return s.id == chosen && (kept == berth.berthed_at.end() || kept->second == station);
    });
    if (found == berth.other_ships.end())
        return "no such ship in the hangar";
    auto hull = sim::find_hull_def(game, found->hull);
    if (!hull)
        return "unknown hull";

    // Packed before the flown ship is overwritten. A name made up for an unnamed ship is stored
    // here, and stays its name from then on.
    net::ShipSummary left;
    left.id = flown.id;
    left.name = flown_ship_name(flown, pilot_name);
    left.hull = flown.hull->id;
    left.hull_display = flown.hull->display_name;
    left.color = flown.color;
    left.hull_hp = berth.hull_fraction;
    for (auto const& [kind, units] : hold)
        left.cargo.emplace_back(kind, static_cast<double>(units));
    left.cargo_capacity = flown.hull->stats.cargo_capacity;
    left.drone_bay = berth.drone_bay;

    // Moved out and erased before the other ship is appended, since appending may reallocate the
    // list and invalidate the iterator.
    net::ShipSummary boarded = std::move(*found);
    berth.other_ships.erase(found);
    berth.berthed_at.erase(boarded.id.value);
    berth.berthed_at[left.id.value] = station;
    berth.other_ships.push_back(std::move(left));

    std::optional<UniverseLauncher> launcher = hull_launcher(*hull, game);
    flown = FlownShip { boarded.id, boarded.name, boarded.color, std::move(hull), std::move(launcher) };
    berth.hull_fraction = boarded.hull_hp;
    berth.drone_bay = std::move(boarded.drone_bay);
    // Cleared only now that its old lines are in the summary of the ship left behind.
    hold.clear();
    for (auto const& [kind, units] : boarded.cargo)
        hold.emplace_back(kind, static_cast<float>(units));
    return std::nullopt;
}

} // namespace tervanix::test
