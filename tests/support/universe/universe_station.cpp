/*
 * Carries out the services a docked pilot asks for, changing credits, hold and berth in place
 * through the references in UniverseStock. apply_station_service picks a handler by the request's
 * type; the handler either refuses with a reason, leaving credits and goods as they were, or makes
 * the change and returns none. Stored goods are looked up in the warehouse of the station the
 * pilot is docked at, which is filled with the start stock on first use. complete_station_view
 * reads the same berth to show the result, while warehouse sales and charters have entry points of
 * their own.
 */
#include "tests/support/universe/universe_station.h"

#include <algorithm>
#include <cmath>

namespace tervanix::test {

namespace cr = net::client_reliable;

namespace {

// Slack for rounding in sums of units: a stock short by no more than this still covers a request,
// and a warehouse entry left with no more than this counts as empty.
constexpr double held_tolerance = 1e-9;

// Points into the list so that callers can change the amount in place; null when the kind is not
// listed. The pointer holds only until the list grows or loses entries.
double* find_units(std::vector<net::ResourceAmount>& list, std::string_view kind)
{
    for (auto& entry : list)
        if (entry.first == kind)
            return &entry.second;
    return nullptr;
}

float* find_hold_units(std::vector<net::CargoLine>& hold, std::string_view kind)
{
    for (auto& line : hold)
        if (line.first == kind)
            return &line.second;
    return nullptr;
}

// Adds to the entry already there, so that a kind is not listed twice. Appending may move the
// list's entries, which ends any pointer taken from find_units before.
void add_units(std::vector<net::ResourceAmount>& list, const std::string& kind, double units)
{
    if (double* held = find_units(list, kind))
        *held += units;
    else
        list.emplace_back(kind, units);
}

// The warehouse at the station the request is made at.
std::vector<net::ResourceAmount>& stored_here(UniverseStock& stock) { return warehouse_at(stock.berth, stock.station); }

// Counts what a recipe can draw on: the same two places take_units takes from. The stock is not
// const because looking into the warehouse may open it.
double held_units(UniverseStock& stock, std::string_view kind)
{
    float const* hold = find_hold_units(stock.hold, kind);
    double const* stored = find_units(stored_here(stock), kind);
    return (hold ? *hold : 0.0) + (stored ? *stored : 0.0);
}

// Takes the units from the warehouse first, then from the hold.
void take_units(UniverseStock& stock, std::string_view kind, double units)
{
    // Callers check held_units first, since a shortfall is not reported here. With 10 stored, 4 in
    // the hold and 12 to take, the warehouse gives 10, `units` falls to 2 and the hold keeps 2.
    if (double* stored = find_units(stored_here(stock), kind)) {
        double const taken = std::min(*stored, units);
        *stored -= taken;
        units -= taken;
    }
    if (float* hold = find_hold_units(stock.hold, kind); hold && units > 0)
        *hold = static_cast<float>(std::max(0.0, double(*hold) - units));
    std::erase_if(stored_here(stock), [](auto const& entry) { return entry.second <= held_tolerance; });
    // The hold keeps floats, which round more coarsely than the warehouse's doubles, so its limit
    // for an empty line is wider.
    std::erase_if(stock.hold, [](auto const& line) { return line.second <= 1e-6f; });
}

// Charges for the missing part of the hull, rounded up to whole credits, with a rate of at least 1
// per 100 points. A hull at 0.75 with 1000 points and a rate of 50 costs 0.25 * 1000 * 50 / 100 =
// 125.
int64_t repair_cost(const UniverseBerth& berth, const sim::HullDef& hull)
{
    double const wear = std::clamp(1.0 - double(berth.hull_fraction), 0.0, 1.0);
    return static_cast<int64_t>(std::ceil(wear * hull.stats.hull_hp * std::max(hull.stats.repair_cost, 1.0) / 100.0));
}

double hold_used(const std::vector<net::CargoLine>& hold)
{
    double used = 0;
    for (auto const& line : hold)
        used += line.second;
    return used;
}

std::optional<std::string> unload(UniverseStock& stock, const std::optional<std::string>& kind)
{
    bool moved = false;
    // The predicate does the transfer itself: each line it lets go has just been added to the
    // warehouse. Without a kind every line goes; with one, the other lines stay.
    std::erase_if(stock.hold, [&](const net::CargoLine& line) {
        if (kind && line.first != *kind)
            return false;
        add_units(stored_here(stock), line.first, line.second);
        moved = true;
        return true;
    });
    if (!moved)
        return "nothing to unload";
    return std::nullopt;
}

std::optional<std::string> load(UniverseStock& stock, const cr::Load& request, const sim::HullDef& hull)
{
    // NaN fails every comparison, so `<= 0` alone would let it through; the finite check has to
    // stand beside it.
    if (!std::isfinite(request.units) || request.units <= 0)
        return "invalid amount";
    double* stored = find_units(stored_here(stock), request.kind);
    if (!stored || *stored + held_tolerance < request.units)
        return "not enough in the warehouse";
    // Every unit takes one unit of capacity, whatever its kind.
    if (hold_used(stock.hold) + request.units > hull.stats.cargo_capacity + held_tolerance)
        return "not enough room in the hold";
    // The tolerance above may admit a request slightly larger than the stock; the smaller of the
    // two keeps the stored amount from going below zero. The figure is fixed before the erase
    // below, after which `stored` must not be used.
    double const units = std::min(*stored, request.units);
    *stored -= units;
    std::erase_if(stored_here(stock), [](auto const& entry) { return entry.second <= held_tolerance; });
    if (float* hold = find_hold_units(stock.hold, request.kind))
        *hold += static_cast<float>(units);
    else
        stock.hold.emplace_back(request.kind, static_cast<float>(units));
    return std::nullopt;
}

std::optional<std::string> buy(UniverseStock& stock, const cr::Buy& request, const sim::GameData& game)
{
    // The index is checked against the table before use, and a kind without a buy price is refused
    // just like an unknown one.
    auto const kind = sim::find_resource_kind(game, request.kind);
    if (!kind || *kind >= game.resource_kinds.size() || !game.resource_kinds[*kind]->buy_price)
        return "the station does not sell that";
    if (!std::isfinite(request.units) || request.units <= 0 || request.units > 1e6)
        return "invalid amount";
    // Part credits are rounded up: 2.5 units at a price of 3 make 7.5 and cost 8. The limit on
    // units above bounds the product before it is cast to an integer.
    int64_t const cost = static_cast<int64_t>(std::ceil(request.units * double(*game.resource_kinds[*kind]->buy_price)));
    if (cost > stock.credits)
        return "not enough credits";
    stock.credits -= cost;
    // Goods go to the warehouse, not the hold, so a purchase needs no free cargo room; a later
    // load request brings them aboard.
    add_units(stored_here(stock), request.kind, request.units);
    return std::nullopt;
}

std::optional<std::string> repair(UniverseStock& stock, const sim::HullDef& hull)
{
    // Repair is all or nothing: the whole wear is paid for and the hull returns to 1, or the
    // request is refused.
    if (stock.berth.hull_fraction >= 1.0f)
        return "the hull needs no repair";
    int64_t const cost = repair_cost(stock.berth, hull);
    if (cost > stock.credits)
        return "not enough credits";
    stock.credits -= cost;
    stock.berth.hull_fraction = 1.0f;
    return std::nullopt;
}

// Letters are compared by explicit ranges, so the locale plays no part and accented letters are
// refused. An empty name passes; build_hull then uses the hull's display name.
bool acceptable_ship_name(const std::string& name)
{
    return name.size() <= 24 && std::all_of(name.begin(), name.end(), [](char c) {
        return c == ' ' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

std::optional<std::string> build_hull(UniverseStock& stock, const cr::BuyShip& request, const sim::GameData& game)
{
    auto const def = sim::find_hull_def(game, request.hull);
    if (!def)
        return "unknown hull";
    if (std::find(def->colors.begin(), def->colors.end(), request.color) == def->colors.end())
        return "that colour is not offered";
    if (!acceptable_ship_name(request.name))
        return "invalid ship name";
    if (def->build.credits > stock.credits)
        return "not enough credits";
    // The whole recipe is checked before anything is paid or taken. Taking while checking would
    // lose the first resources when a later one is short.
    for (auto const& [kind, units] : def->build.resources)
        if (held_units(stock, kind) + held_tolerance < units)
            return "recipe resources are short";
    stock.credits -= def->build.credits;
    for (auto const& [kind, units] : def->build.resources)
        take_units(stock, kind, units);
    net::ShipSummary ship;
    // Ids count on from the first ship's: with first ship 7 and `next_ship` at 1, the new ship is
    // 7001 and the next 7002. The counter lives in the berth, so it carries over between requests.
    ship.id = net::ShipId { stock.first_ship.value * 1000 + stock.berth.next_ship++ };
    ship.name = request.name.empty() ? def->display_name : request.name;
    ship.hull = def->id;
    ship.hull_display = def->display_name;
    ship.color = request.color;
    ship.hull_hp = 1.0f;
    ship.cargo_capacity = def->stats.cargo_capacity;
    stock.berth.other_ships.push_back(std::move(ship));
    return std::nullopt;
}

std::optional<std::string> rebuild_drone(UniverseStock& stock, uint8_t slot, const sim::GameData& game)
{
    if (!stock.berth.drone_bay)
        return "this hull has no drone bay";
    auto& slots = stock.berth.drone_bay->slots;
    auto const found = std::find_if(slots.begin(), slots.end(), [&](auto const& s) { return s.slot == slot; });
    // The end test must come first, as the state is read through `found`. A slot number the bay
    // does not have gets the same refusal as an occupied one.
    if (found == slots.end() || !std::holds_alternative<net::drone_slot_state::Empty>(found->state))
        return "that slot holds a drone";
    auto const drone = sim::find_drone_def(game, found->kind);
    if (!drone)
        return "unknown drone";
    if (drone->build.credits > stock.credits)
        return "not enough credits";
    for (auto const& [kind, units] : drone->build.resources)
        if (held_units(stock, kind) + held_tolerance < units)
            return "recipe resources are short";
    stock.credits -= drone->build.credits;
    for (auto const& [kind, units] : drone->build.resources)
        take_units(stock, kind, units);
    found->state = net::drone_slot_state::Ready { 1.0f, 1.0f };
    // Slot and bay both count the change, and only once the drone is paid for; a refused rebuild
    // leaves both numbers alone.
    ++found->generation;
    ++stock.berth.drone_bay->version;
    return std::nullopt;
}

} // namespace

std::optional<net::DroneBaySnapshot> fresh_drone_bay(const sim::HullDef& hull, const std::vector<uint8_t>& lost_slots)
{
    if (!hull.drone_bay)
        return std::nullopt;
    net::DroneBaySnapshot bay;
    for (unsigned slot = 0; slot < hull.drone_bay->capacity; ++slot) {
        // Lost slots are matched by number, so duplicates in the list and numbers beyond the
        // capacity have no effect.
        bool const lost = std::find(lost_slots.begin(), lost_slots.end(), slot) != lost_slots.end();
        net::DroneSlotState state = net::drone_slot_state::Ready { 1.0f, 1.0f };
        if (lost)
            state = net::drone_slot_state::Empty {};
        bay.slots.push_back({ static_cast<uint8_t>(slot), 1, hull.drone_bay->drone, state });
    }
    return bay;
}

std::vector<net::ResourceAmount>& warehouse_at(UniverseBerth& berth, net::StationId station)
{
    // The start stock is copied only when the station has no entry yet; later calls return the
    // changed stock. References stay valid when other stations are opened, since std::map does not
    // move its entries.
    return berth.warehouses.try_emplace(station.value, berth.start_warehouse).first->second;
}

const std::vector<net::ResourceAmount>& warehouse_at(const UniverseBerth& berth, net::StationId station)
{
    // A const berth cannot open a warehouse, so an unused station shows the start stock itself
    // without gaining an entry.
    auto const found = berth.warehouses.find(station.value);
    return found == berth.warehouses.end() ? berth.start_warehouse : found->second;
}

UniverseBerth new_universe_berth(const UniverseStationSettings& settings, const sim::HullDef& hull)
{
    UniverseBerth berth;
    berth.start_warehouse = settings.start_warehouse;
    berth.hull_fraction = settings.start_hull_fraction;
    berth.drone_bay = fresh_drone_bay(hull, settings.lost_drone_slots);
    return berth;
}

void complete_station_view(
    net::StationView& view, const UniverseBerth& berth, const sim::GameData& game, const sim::HullDef& hull)
{
    view.capabilities.bits = universe_station_capabilities;
    view.ship.hull_hp = berth.hull_fraction;
    view.ship.repair_cost = repair_cost(berth, hull);
    view.ship.drone_bay = berth.drone_bay;
    // The active ship is copied in here, so its hull, repair cost and drone bay have to be set
    // before this line.
    view.hangar = { view.ship };
    for (auto const& ship : berth.other_ships) {
        auto const kept = berth.berthed_at.find(ship.id.value);
        if (kept == berth.berthed_at.end() || kept->second == view.station)
            view.hangar.push_back(ship);
    }
    view.warehouse = warehouse_at(berth, view.station);
    std::vector<std::shared_ptr<const sim::HullDef>> hulls;
    for (auto const& [id, def] : game.hulls)
        hulls.push_back(def);
    // Offers run from the cheapest hull to the dearest by credits alone; recipe resources do not
    // count.
    std::sort(hulls.begin(), hulls.end(), [](auto const& a, auto const& b) { return a->build.credits < b->build.credits; });
    for (auto const& def : hulls) {
        net::HullOffer offer;
        offer.hull = def->id;
        offer.display = def->display_name;
        offer.unlocked = true;
        offer.stats = def->stats;
        // The count is capped at 255 because the cast to uint8_t would wrap: 256 hardpoints would
        // show as 0.
        offer.hardpoints = static_cast<uint8_t>(std::min<size_t>(def->hardpoints.size(), 255));
        offer.colors = def->colors;
        offer.credits = def->build.credits;
        offer.resources = def->build.resources;
        view.catalogue.push_back(std::move(offer));
    }
}

// Names the same six requests that apply_station_service handles; a new service has to be added in
// both places.
bool is_station_service(const net::ClientReliable& request)
{
    return std::holds_alternative<cr::Unload>(request) || std::holds_alternative<cr::Load>(request)
        || std::holds_alternative<cr::Buy>(request) || std::holds_alternative<cr::BuyShip>(request)
        || std::holds_alternative<cr::Repair>(request) || std::holds_alternative<cr::RebuildDrone>(request);
}

// The stock is passed by value, but its credits, hold and berth are references, so the changes
// reach the caller's own data.
std::optional<std::string> apply_station_service(
    const net::ClientReliable& request, UniverseStock stock, const sim::GameData& game, const sim::HullDef& hull)
{
    if (auto const* unload_request = std::get_if<cr::Unload>(&request))
        return unload(stock, unload_request->kind);
    if (auto const* load_request = std::get_if<cr::Load>(&request))
        return load(stock, *load_request, hull);
    if (auto const* buy_request = std::get_if<cr::Buy>(&request))
        return buy(stock, *buy_request, game);
    if (auto const* build = std::get_if<cr::BuyShip>(&request))
        return build_hull(stock, *build, game);
    if (std::holds_alternative<cr::Repair>(request))
        return repair(stock, hull);
    if (auto const* rebuild = std::get_if<cr::RebuildDrone>(&request))
        return rebuild_drone(stock, rebuild->slot, game);
    return "not a station service";
}

std::optional<double> sell_from_warehouse(
    std::vector<net::ResourceAmount>& warehouse, const std::optional<std::string>& kind, const sim::GameData& game)
{
    // Stays empty until an entry matches, which tells "nothing was there" from a sale that earned
    // 0. The caller has to pay the sum out, as no credits are changed here.
    std::optional<double> earned;
    std::erase_if(warehouse, [&](const net::ResourceAmount& entry) {
        if (kind && entry.first != *kind)
            return false;
        auto const index = sim::find_resource_kind(game, entry.first);
        // A kind the game data does not know is priced at 0, yet its entry still leaves the
        // warehouse.
        double const price = index && *index < game.resource_kinds.size() ? double(game.resource_kinds[*index]->price) : 0.0;
        earned = earned.value_or(0) + entry.second * price;
        return true;
    });
    return earned;
}

net::PlayerStationServerMessage charter_status(
    const UniverseBerth& berth, int64_t credits, int64_t price, std::optional<net::StationRequestId> request)
{
    return net::player_station_message::CharterStatus { request, berth.charters, price, credits };
}

net::PlayerStationServerMessage purchase_charter(
    UniverseBerth& berth, int64_t& credits, int64_t price, net::StationRequestId request)
{
    if (price > credits)
        return net::player_station_message::Refused { net::StationRequestKind::PurchaseCharter,
            net::PlayerStationRefusalReason::InsufficientCredits, std::nullopt };
    // Both changes come before the status is built, because charter_status reports the credits and
    // charter count it is given.
    credits -= price;
    ++berth.charters;
    return charter_status(berth, credits, price, request);
}

} // namespace tervanix::test
