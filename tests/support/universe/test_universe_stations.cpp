/*
 * Handles what a pilot does at a station: docking, the view of the station, selling and undocking,
 * along with the stations pilots found themselves and the trade ledger that watches the economy.
 * Docking picks a station in range and sets one of two marks on the pilot, `docked` for a zone's
 * station or `docked_player` for a player's. The later calls read those marks to find the station,
 * so undocking works out its launch point before it clears them. Sales, purchases, deliveries and
 * services are noted in `economy_ledger`, which goes out with each economy sample. Player stations
 * live in their own registry, and the zones' scenery is brought in line with it after a request or
 * a grant.
 */
#include "tests/support/universe/universe_state.h"
#include "tests/support/universe/unix_clock.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace tervanix::test {

// ---- the economy ----

void TestUniverse::State::add_holdings(EconomyHoldings& holdings, const Pilot& pilot) const
{
    // Cargo of the flown ship and of the pilot's other ships adds up under one key per kind, so a
    // transfer between two of them leaves the total as it was.
    for (auto const& [kind, units] : pilot.hold)
        holdings.cargo[kind] += units;
    for (auto const& ship : pilot.berth.other_ships)
        for (auto const& [kind, units] : ship.cargo)
            holdings.cargo[kind] += units;
    // The starting hold is given once per pilot and is counted apart from `cargo`. What a pilot
    // began with can then be told from what entered the economy later.
    for (auto const& [kind, units] : settings.station.start_hold)
        holdings.opening_stock[kind] += units;
    // Stored goods are keyed by station and kind, so two pilots with goods at the same station
    // share an entry. The starting stock is added once per warehouse the pilot has: with three
    // warehouses and 100 units of a kind at the start, `opening_stock` grows by 300.
    for (auto const& [station, stored] : pilot.berth.warehouses) {
        for (auto const& [kind, units] : stored)
            holdings.stored[{ station, kind }] += units;
        for (auto const& [kind, units] : pilot.berth.start_warehouse)
            holdings.opening_stock[kind] += units;
    }
}

// Works out what a service consumed by comparing the pilot's goods before and after it. The caller
// must fill `before` from `add_holdings` and read `credits_before` ahead of the service, since the
// pilot passed here already has the result.
void TestUniverse::State::note_station_service(
    const Pilot& pilot, net::StationId station, const EconomyHoldings& before, int64_t credits_before)
{
    EconomyHoldings after;
    add_holdings(after, pilot);
    // A positive entry is goods used up and a negative one is goods gained. Holds and warehouses
    // go into the same sum, so moving 30 units from hold to warehouse gives 30 - 30 = 0, while a
    // service that takes 20 of 30 units leaves 30 - 10 = 20.
    std::map<std::string, double, std::less<>> spent;
    auto const count = [&spent](const EconomyHoldings& holdings, double sign) {
        for (auto const& [kind, units] : holdings.cargo)
            spent[kind] += sign * units;
        for (auto const& [where, units] : holdings.stored)
            spent[where.second] += sign * units;
    };
    count(before, 1);
    count(after, -1);
    // Single-precision holds leave crumbs of a move.
    std::erase_if(spent, [](auto const& entry) { return std::abs(entry.second) < 1e-3; });
    // The charge is the fall in credits: 500 before and 420 now is a cost of 80. A service that
    // paid the pilot would come out negative.
    note_service(economy_ledger, station, credits_before - pilot.credits, spent);
}

// Gathers the whole universe into one sample for one client: the zones, the ledger so far and the
// goods of the pilots. The sequence number rises by one with each sample, whichever client it is
// for.
void TestUniverse::State::send_economy_sample(Client& client)
{
    std::vector<net::ZoneInfo> infos;
    for (const Zone& zone : zones)
        infos.push_back(zone.info);
    // Every pilot's, in the world or out of it.
    EconomyHoldings holdings;
    // A client that has not entered with a pilot yet has nothing to count. Pilots without a client
    // are kept in `resting_pilots` and are added next; leaving them out would make goods seem to
    // vanish when a player disconnects.
    for (auto const& [id, other] : clients)
        if (other.pilot)
            add_holdings(holdings, *other.pilot);
    for (auto const& [id, resting] : resting_pilots)
        add_holdings(holdings, resting.pilot);
    send(client, sr::EconomyDiagnostics { universe_economy_sample(game, infos, economy_ledger, holdings,
                     { ++economy_sequence, tick, unix_now_ms() }) });
}

// Searches the stations the zones were loaded with. Player stations are held in a separate
// registry, so their ids fall through to the general name at the end.
std::string TestUniverse::State::station_name(net::StationId id) const
{
    for (const Zone& zone : zones)
        for (const net::StationInfo& station : zone.info.stations)
            if (station.id == id)
                return station.display;
    return "a player station";
}

// Turns a kind's id into its display name. An id the game data does not know is returned
// unchanged, so a ledger line still says what was traded.
std::string TestUniverse::State::commodity_name(const std::string& commodity) const
{
    auto const kind = sim::find_resource_kind(game, commodity);
    return kind && *kind < game.resource_kinds.size() ? game.resource_kinds[*kind]->display : commodity;
}

// Writes one trade to the ledger under the station the pilot is docked at, so it has to run while
// the pilot is still docked. Without a station nothing is noted.
void TestUniverse::State::note_market_trade(
    const Pilot& pilot, const std::string& commodity, double units, int64_t credits, bool bought)
{
    std::optional<net::StationId> const here = docked_station(pilot);
    if (!here)
        return;
    note_trade(economy_ledger,
        { pilot.name, *here, station_name(*here), commodity, commodity_name(commodity), units, credits, bought }, tick);
}

// Takes the amounts per kind before and after a delivery and notes the fall in each. With 40
// before and 15 after, 25 were delivered; a kind that is missing from `after` counts as 0 left, so
// the full 40 were.
void TestUniverse::State::note_contract_deliveries(const Pilot& pilot, net::StationId station,
    const std::vector<net::ResourceAmount>& before, const std::vector<net::ResourceAmount>& after, int64_t reward)
{
    for (auto const& [commodity, units] : before) {
        auto const left = std::ranges::find(after, commodity, &net::ResourceAmount::first);
        double const delivered = units - (left == after.end() ? 0.0 : left->second);
        note_delivery(economy_ledger,
            { pilot.name, station, station_name(station), commodity, commodity_name(commodity), delivered, reward }, tick);
    }
}

// Notes a purchase at the station's asking price. A kind that is unknown or has no `buy_price` is
// not for sale, so it leaves no line in the ledger.
void TestUniverse::State::note_purchase(const Pilot& pilot, const cr::Buy& bought)
{
    auto const kind = sim::find_resource_kind(game, bought.kind);
    if (!kind || *kind >= game.resource_kinds.size() || !game.resource_kinds[*kind]->buy_price)
        return;
    // As the purchase charged it.
    int64_t const cost = static_cast<int64_t>(std::ceil(bought.units * double(*game.resource_kinds[*kind]->buy_price)));
    note_market_trade(pilot, bought.kind, bought.units, cost, true);
}

// ---- stations ----

net::StationView TestUniverse::State::station_view(const Pilot& pilot) const
{
    net::StationView view;
    if (pilot.docked_player) {
        // The station may be gone (decommissioned) while the pilot is aboard.
        auto const found = player_stations.stations().find(*pilot.docked_player);
        // The id comes from the pilot's own mark, so the view still names a station that has left
        // the registry. It then shows a plain display name and leaves the owner and visitor fields
        // at their defaults.
        view.station = *pilot.docked_player;
        view.display = found == player_stations.stations().end() ? "Station" : std::string(found->second.info.name.view());
        if (found != player_stations.stations().end()) {
            view.owner = found->second.info.owner;
            view.visitor = found->second.info.owner != pilot.id;
        }
    } else {
        net::StationInfo const& station = zones[pilot.zone].info.stations.at(*pilot.docked);
        view.station = station.id;
        view.display = station.display;
    }
    view.credits = pilot.credits;
    sim::HullDef const& hull = *pilot.flown.hull;
    view.ship.id = pilot.flown.id;
    view.ship.name = flown_ship_name(pilot.flown, pilot.name);
    view.ship.hull = hull.id;
    view.ship.hull_display = hull.display_name;
    view.ship.color = pilot.flown.color;
    view.ship.hull_hp = static_cast<float>(hull.stats.hull_hp);
    // The hold keeps its units in single precision, while the view carries doubles.
    for (auto const& line : pilot.hold)
        view.ship.cargo.emplace_back(line.first, static_cast<double>(line.second));
    view.ship.cargo_capacity = hull.stats.cargo_capacity;
    // One row per resource kind in the game data, in its order. A kind that stations do not sell
    // still gets a row, with its empty `buy_price` passed on.
    for (auto const& kind : game.resource_kinds)
        view.market.push_back(net::MarketRow { kind->id, kind->display, kind->price, kind->buy_price });
    // Runs last because it is handed the partly filled view, and adds what depends on the berth
    // and the hull.
    complete_station_view(view, pilot.berth, game, hull);
    return view;
}

// Takes a ship out of space into the nearest station in range. The refusals come before
// `leave_space`, so a refused pilot keeps flying with nothing changed.
void TestUniverse::State::dock(Client& client, Pilot& pilot)
{
    if (!pilot.ship)
        return send(client, sr::StationRefused { sr::Reason { "not in space" } });
    if (pilot.ship->warp)
        return send(client, sr::StationRefused { sr::Reason { "cannot dock in warp" } });
    auto const& stations = zones[pilot.zone].info.stations;
    glm::dvec2 const position = pilot.ship->pose.position;
    // Of the stations whose docking circles overlap here, the nearest takes
    // the ship: a player station built beside a zone's station is docked at
    // from its own doorstep.
    auto station = stations.end();
    for (auto candidate = stations.begin(); candidate != stations.end(); ++candidate) {
        double const gap = distance(position, to_glm(candidate->pos));
        // Two tests: the ship must be inside this station's own circle, and the station must be
        // closer than the best so far. The comparison is strict, so at equal distance the earlier
        // station in the zone's list stays chosen.
        if (gap <= candidate->dock_radius
            && (station == stations.end() || gap < distance(position, to_glm(station->pos))))
            station = candidate;
    }
    // The best zone station now meets the best player station, and the loser is cleared, so at
    // most one remains. With the zone's station 120 away and the player's 80 away, the player's
    // wins; at equal distance the zone's does.
    UniversePlayerStation const* player = player_station_at(pilot, position);
    if (player && station != stations.end()
        && distance(position, to_glm(station->pos)) <= distance(position, to_glm(player->info.pos)))
        player = nullptr;
    else if (player)
        station = stations.end();
    if (station == stations.end() && !player)
        return send(client, sr::StationRefused { sr::Reason { "no station in docking range" } });
    // The owner may dock whatever the access setting says, and others need it to be public. This
    // is asked of the station already chosen: a refusal here does not fall back to a zone station
    // that is also in range.
    if (player && player->info.owner != pilot.id && player->info.access != net::StationAccess::Public)
        return send(client, sr::StationRefused { sr::Reason { "docking not permitted" } });

    // From here the docking goes through. The mark is set before the view is built, because
    // `station_view` reads it to know which station to show.
    leave_space(pilot);
    if (player)
        pilot.docked_player = player->info.id;
    else
        pilot.docked = static_cast<size_t>(station - stations.begin());
    send(client, sr::Docked { sr::View { station_view(pilot) } });
    send_charter_status(client, pilot);
    // `!player` has to be tested first: at a player station `docked` is empty and must not be
    // dereferenced. `station_occupied` uses the same index as the zone's list of stations.
    bool const occupied = !player && zones[pilot.zone].station_occupied.at(*pilot.docked);
    // A ground mission comes before a walk inside. It belongs to zone stations and starts either
    // on each docking or just at occupied stations, as the settings say. Failing that, a player
    // station is walked into when it has an interior configured, and a zone station when its
    // interior also asks for `walk_in_on_dock`.
    if (!player && settings.ground_mission
        && (settings.ground_mission->board_on_dock || (occupied && settings.ground_mission->board_at_occupied_stations)))
        board_ground_mission(client, pilot);
    else if (player ? settings.player_station_interior.has_value()
                    : settings.station_interior && settings.station_interior->walk_in_on_dock)
        walk_into_station(client, pilot);
}

void TestUniverse::State::send_charter_status(Client& client, const Pilot& pilot)
{
    send(client, sr::PlayerStation { std::make_unique<net::PlayerStationServerMessage>(
                     charter_status(pilot.berth, pilot.credits, settings.station.charter_price, std::nullopt)) });
}

// Finds the nearest player station whose docking circle holds the position. The registry spans the
// zones, so a station elsewhere with similar coordinates has to be ruled out by its zone id.
const UniversePlayerStation* TestUniverse::State::player_station_at(const Pilot& pilot, glm::dvec2 position) const
{
    const UniversePlayerStation* nearest = nullptr;
    for (auto const& [id, station] : player_stations.stations()) {
        double const gap = distance(position, to_glm(station.info.pos));
        if (station.info.zone == zones[pilot.zone].info.id && gap <= station.info.dock_radius
            && (!nearest || gap < distance(position, to_glm(nearest->info.pos))))
            nearest = &station;
    }
    return nearest;
}

// Passes a request to the registry and hands out two sets of messages: the answers to the asking
// client and the news in `everyone` to the clients in the world.
void TestUniverse::State::answer_player_station(Client& client, Pilot& pilot, const net::StationRequest& request)
{
    // Stays empty while the pilot is not in space, so the registry can tell that there is no ship
    // position to measure from.
    std::optional<net::Vec2> ship;
    if (pilot.ship)
        ship = to_vec2(pilot.ship->pose.position);
    StationPilot const asker { pilot.id, pilot.name, zones[pilot.zone].info.id, ship, pilot.berth.charters };
    std::vector<net::PlayerStationServerMessage> everyone;
    bool claimed = false;
    for (auto& answer : player_stations.answer(asker, request, everyone)) {
        // Read before the answer is moved into the message, since afterwards its content is gone.
        // One commit among the answers is enough to set the flag.
        claimed |= std::holds_alternative<net::player_station_message::PlacementCommitted>(answer);
        send(client, sr::PlayerStation { std::make_unique<net::PlayerStationServerMessage>(std::move(answer)) });
    }
    // A claim spends a charter: the pilot's count follows at once.
    if (claimed)
        send(client, sr::PlayerStation { std::make_unique<net::PlayerStationServerMessage>(
                         charter_status(pilot.berth, pilot.credits, settings.station.charter_price, std::nullopt)) });
    // Each receiver needs a message of its own, and some alternatives hold their value through an
    // owning pointer, which cannot be copied. For those the visitor copies the object pointed to
    // into a new one; the others are copied as they are.
    for (auto& message : everyone)
        for (auto& [id, other] : clients)
            if (other.pilot && !other.gone)
                send(other, sr::PlayerStation { std::make_unique<net::PlayerStationServerMessage>(
                                net::PlayerStationServerMessage(std::visit(
                                    [](const auto& m) -> net::PlayerStationServerMessage {
                                        if constexpr (requires { m.value.get(); })
                                            return std::decay_t<decltype(m)> { std::make_unique<
                                                std::decay_t<decltype(*m.value)>>(*m.value) };
                                        else
                                            return m;
                                    },
                                    message))) });
    // Runs after each request, changed or not. If nothing changed, the matching scenery is found
    // in place and kept.
    show_player_stations();
}

// Every player station stands in its zone as a station named by its
// published exterior's revision, or by revision 0 while it is an unpublished
// construction site (the client draws that as a box of its docking size); a
// newer revision replaces it, and a decommissioned station goes.
void TestUniverse::State::show_player_stations()
{
    constexpr std::string_view player_root = "stations/player/";
    // The first pass removes what should no longer stand: scenery of a player station that has
    // left the registry or belongs to another zone. Scenery outside the player prefix, or with a
    // name that does not parse, is left alone.
    for (Zone& zone : zones)
        std::erase_if(zone.scenery, [&](const SceneryEntity& s) {
            auto const parsed = station_exterior::parse_player_asset_id(s.data.prefab);
            if (!s.data.prefab.starts_with(player_root) || !parsed || !*parsed)
                return false;
            auto const found = player_stations.stations().find(net::StationId { (*parsed)->station });
            return found == player_stations.stations().end() || found->second.info.zone != zone.info.id;
        });
    for (auto const& [id, station] : player_stations.stations()) {
        bool const published = station.info.exterior && station.info.exterior->published;
        std::string const prefab
            = station_exterior::player_asset_id(id.value, published ? station.info.exterior->revision : 0);
        // Keeping the final slash ends the prefix at a whole path segment, so another station
        // whose segment merely starts with the same characters does not match.
        std::string const family = prefab.substr(0, prefab.rfind('/') + 1); // every revision of the station
        for (Zone& zone : zones) {
            if (zone.info.id != station.info.zone)
                continue;
            // Scenery that already shows this revision keeps its entity and its net id. Without
            // this check the station would be replaced by a new entity on each call.
            if (std::ranges::any_of(zone.scenery, [&](const SceneryEntity& s) { return s.data.prefab == prefab; }))
                continue;
            // Older revisions go before the new one is added, so that a station does not stand
            // twice in the same place. The new entity gets a fresh net id.
            std::erase_if(zone.scenery, [&](const SceneryEntity& s) { return s.data.prefab.starts_with(family); });
            es::Scenery data {
                .kind = net::SceneryKind::Station,
                .prefab = prefab,
                .radius = station.info.radius,
                .scale = 1.0,
                .transform = { station.info.pos, station.info.heading },
            };
            zone.scenery.push_back(SceneryEntity { new_net_id(), std::move(data), true });
        }
    }
}

// Sells from the hold and then from this station's warehouse. With `kind` set just that kind is
// sold, without it everything goes. The request is refused as empty when neither place had
// something to sell.
void TestUniverse::State::sell(Client& client, Pilot& pilot, const std::optional<std::string>& kind)
{
    if (!pilot.docked && !pilot.docked_player)
        return send(client, sr::StationRefused { sr::Reason { "not docked" } });
    double earned = 0;
    bool sold = false;
    std::erase_if(pilot.hold, [&](const net::CargoLine& line) {
        if (kind && line.first != *kind)
            return false;
        auto const price = prices.find(line.first);
        // A kind missing from `prices` fetches 0, but its line still leaves the hold and counts as
        // sold.
        double const paid = static_cast<double>(line.second) * static_cast<double>(price == prices.end() ? 0 : price->second);
        note_market_trade(pilot, line.first, line.second, std::llround(paid), false);
        earned += paid;
        sold = true;
        return true;
    });
    auto& warehouse = warehouse_at(pilot.berth, *docked_station(pilot));
    // Copied first, because the sale takes the units out of the warehouse and the ledger lines
    // below need the amounts that were there.
    std::vector<net::ResourceAmount> const stored_before = warehouse;
    if (auto const stored = sell_from_warehouse(warehouse, kind, game)) {
        for (auto const& [stored_kind, units] : stored_before)
            if (!kind || stored_kind == *kind) {
                auto const index = sim::find_resource_kind(game, stored_kind);
                double const price = index && *index < game.resource_kinds.size() ? double(game.resource_kinds[*index]->price) : 0.0;
                note_market_trade(pilot, stored_kind, units, std::llround(units * price), false);
            }
        earned += *stored;
        sold = true;
    }
    if (!sold)
        return send(client, sr::StationRefused { sr::Reason { "nothing to sell" } });
    // The sum is rounded once, not per line: 10.4 and 20.4 credits make 30.8 and pay 31, where
    // rounding each would pay 30.
    pilot.credits += static_cast<int64_t>(std::llround(earned));
    send_station_update(client, pilot);
    follow_warehouse_supply(client, pilot);
}

// Deliveries are met from the warehouse of the station that issued them:
// whatever changed the warehouse here moves the progress of those issued
// here, and the pilot's log follows.
void TestUniverse::State::follow_warehouse_supply(Client& client, Pilot& pilot)
{
    std::optional<net::StationId> const here = docked_station(pilot);
    // The log is sent just when the supply call reports a change, so a sale that touches no
    // contract sends no extra message.
    if (here && follow_contract_supply(pilot.contracts, warehouse_at(pilot.berth, *here), *here))
        send(client, sr::Quest { std::make_unique<net::QuestServerMessage>(
                         net::quest_server::Log { contract_log(pilot.contracts) }) });
}

// Gives the id of the station the pilot is docked at, of either sort, or nothing in space.
// `docked_player` is looked at first, as in `station_view`.
std::optional<net::StationId> TestUniverse::State::docked_station(const Pilot& pilot) const
{
    if (pilot.docked_player)
        return *pilot.docked_player;
    if (pilot.docked)
        return zones[pilot.zone].info.stations.at(*pilot.docked).id;
    return std::nullopt;
}

void TestUniverse::State::send_station_update(Client& client, const Pilot& pilot)
{
    if (docked_station(pilot))
        send(client, sr::StationUpdated { sr::View { station_view(pilot) } });
}

// Launches the pilot, in another of its ships if `ship` names one. Swapping ships can still be
// refused, so it comes first, while the pilot is fully docked.
void TestUniverse::State::undock(UniverseClientId id, Client& client, Pilot& pilot, net::ShipId ship)
{
    if (!pilot.docked && !pilot.docked_player)
        return send(client, sr::StationRefused { sr::Reason { "not docked" } });
    if (ship != pilot.flown.id) {
        // Boarding another ship of this station's hangar leaves the active one berthed here.
        net::StationId const here = *docked_station(pilot);
        if (auto refusal = board_berthed_ship(pilot.flown, pilot.name, pilot.hold, pilot.berth, here, ship, game))
            return send(client, sr::StationRefused { sr::Reason { std::move(*refusal) } });
    }
    // Must be read before the marks below are cleared: `station_doorstep` finds the station
    // through them and returns nothing once they are gone.
    sim::ShipPose const outside = *station_doorstep(pilot);
    pilot.docked.reset();
    pilot.docked_player.reset();
    pilot.player_interior.reset();
    pilot.on_foot.reset();
    // The pilot's part in the station's assault ends with the visit.
    leave_assault(pilot);
    // Uses `pilot.flown`, which by now is the ship chosen above.
    launch_ship(id, pilot, outside.position, outside.heading);
    welcome_in_space(client, pilot);
}

// Gives the launch pose: a point off the station's centre towards the zone's spawn point, with the
// heading along the same line. The distance is the docking radius times `station_exit_share`.
std::optional<sim::ShipPose> TestUniverse::State::station_doorstep(const Pilot& pilot) const
{
    if (!pilot.docked && !pilot.docked_player)
        return std::nullopt;
    Zone const& zone = zones[pilot.zone];
    auto const [centre, dock_radius] = [&]() -> std::pair<glm::dvec2, double> {
        if (pilot.docked_player) {
            auto const found = player_stations.stations().find(*pilot.docked_player);
            // A station that was decommissioned with the pilot aboard has no position left. The
            // spawn point with a radius of 0 stands in, so the offset is nothing and the ship
            // appears at the spawn point itself.
            if (found == player_stations.stations().end())
                return { zone.spawn_point, 0.0 };
            return { to_glm(found->second.info.pos), found->second.info.dock_radius };
        }
        net::StationInfo const& station = zone.info.stations.at(*pilot.docked);
        return { to_glm(station.pos), station.dock_radius };
    }();
    glm::dvec2 const out = direction(centre, zone.spawn_point);
    return sim::ShipPose { centre + out * (dock_radius * station_exit_share), std::atan2(out.y, out.x) };
}

// Founds a station for a named pilot without the request lane, so no claim answer is sent and no
// charter count follows. It stands in the pilot's current zone. An unknown pilot or a name that
// fails validation gives nothing and changes nothing.
std::optional<net::StationId> TestUniverse::give_player_station(
    std::string_view pilot_name, std::string_view station_name, glm::dvec2 position)
{
    UniverseClientId id = 0;
    Pilot* pilot = m_state->find_pilot(pilot_name, &id);
    auto name = net::validate_station_name(station_name);
    if (!pilot || !name)
        return std::nullopt;
    net::PlayerStationInfo const& info = m_state->player_stations.found(
        { pilot->id, pilot->name, m_state->zones[pilot->zone].info.id, *name, to_vec2(position) });
    // The clients in the world are told as they would be of a station claimed in play, and then
    // the scenery is brought up to date so that it can be seen.
    for (auto& [client_id, client] : m_state->clients)
        if (client.pilot && !client.gone)
            m_state->send(client, sr::PlayerStation { std::make_unique<net::PlayerStationServerMessage>(
                                      net::player_station_message::StationUpsert { info }) });
    m_state->show_player_stations();
    return info.id;
}

} // namespace tervanix::test
