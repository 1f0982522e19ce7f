/*
 * Keeps running sums of commodities and credits as pilots act, and turns them into a snapshot on
 * request. The recording functions add to the ledger, per commodity and where needed per station
 * or field, and some also append to its event feed. Balances such as a market's stock or a
 * treasury are not stored: sampling works them out from the opening constants and those sums. What
 * pilots hold comes from the caller, so holdings and ledger must describe the same moment, or the
 * difference shows up as drift in the conservation rows.
 */
#include "tests/support/universe/universe_economy.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string_view>

namespace tervanix::test {

namespace {

using namespace net;

// Cuts the text to the capacity of the bounded type before converting it, so a long name is
// shortened rather than refused; a text the type still refuses becomes an empty one.
template<typename Text>
Text text(std::string_view value)
{
    return Text::from(value.substr(0, Text::capacity)).value_or(Text {});
}

// Mining fields are nodes of their own, numbered apart from the stations.
constexpr uint64_t field_node_base = 1'000'000;

// Ids come from a counter that goes on rising while old events fall off the front, which lets the
// sample work out how many events the feed no longer shows.
void add_event(UniverseEconomyLedger& ledger, uint64_t tick, EconomyEventKind kind, std::optional<EconomyNodeId> node,
    const std::string& message)
{
    ledger.events.push_back({ ledger.next_event++, tick, kind, node, std::nullopt, text<EconomyEventText>(message) });
    while (ledger.events.size() > economy_event_window)
        ledger.events.pop_front();
}

// A missing key reads as zero and is not inserted, so sampling can ask for commodities that nobody
// has touched.
template<typename Map, typename Key>
double units_in(const Map& map, const Key& key)
{
    auto const found = map.find(key);
    return found == map.end() ? 0.0 : found->second;
}

// Null when the ledger has no entry for this commodity at this station; callers then take the
// opening figures alone. The pointer refers into the ledger's map.
const CommodityFlow* flow_at(const UniverseEconomyLedger& ledger, uint64_t station, const std::string& commodity)
{
    auto const found = ledger.at_stations.find({ station, commodity });
    return found == ledger.at_stations.end() ? nullptr : &found->second;
}

// A kind without a buy price is one the market only buys, so its stock starts at zero and grows
// from what pilots sell.
double market_opening_units(const sim::ResourceKindDef& kind)
{
    return kind.buy_price ? station_opening_market_units : 0.0;
}

// A station market's stock of a commodity: what it opened with and what
// pilots sold it, less what they bought.
double market_units(const sim::ResourceKindDef& kind, const CommodityFlow* flow)
{
    // With 20 units sold to the market and 50 bought from it, a stock that opened at 5000 stands
    // at 4970. Deliveries and services are left out because their units come from the pilot, not
    // from the market.
    return market_opening_units(kind) + (flow ? flow->sold - flow->bought : 0.0);
}

// A station's market: what it pays for each commodity (its bid) and what it
// charges for those it sells (its ask), its treasury, and its stock with
// what pilots store there.
EconomyNodeView station_node(const ZoneInfo& zone, const StationInfo& station,
    const std::vector<const sim::ResourceKindDef*>& kinds, const UniverseEconomyLedger& ledger,
    const EconomyHoldings& holdings)
{
    EconomyNodeView node;
    node.id = EconomyNodeId { station.id.value };
    node.display = text<EconomyNameText>(station.display);
    node.kind = EconomyNodeKind::TradeHub;
    node.zone = zone.id;
    node.location = economy_node_location::Station { station.id };
    node.credits = station_opening_treasury;
    // Service payments are kept per station and not per commodity, so they are added once here,
    // outside the loop over kinds.
    if (auto const paid = ledger.services_paid.find(station.id.value); paid != ledger.services_paid.end())
        node.credits += paid->second;
    for (const sim::ResourceKindDef* kind : kinds) {
        const CommodityFlow* flow = flow_at(ledger, station.id.value, kind->id);
        EconomyInventoryView inventory;
        inventory.commodity = text<EconomyKeyText>(kind->id);
        // The market's own stock and the pilots' stored units are shown as one figure.
        inventory.on_hand_units
            = market_units(*kind, flow) + units_in(holdings.stored, std::pair { station.id.value, kind->id });
        inventory.projected_units = inventory.on_hand_units;
        inventory.local_bid_price = kind->price;
        inventory.local_ask_price = kind->buy_price;
        // For each commodity the treasury gains what pilots paid and loses what it paid them: 500
        // paid, 200 earned and 100 rewarded raise it by 200. A null flow means no credits moved
        // for this kind here.
        if (flow)
            node.credits += flow->paid - flow->earned - flow->rewarded;
        // Storage and credits are summed for every kind passed in, also for those that find no
        // room in the bounded inventory list.
        node.storage_used_units += inventory.on_hand_units;
        if (node.inventories.size() < decltype(node.inventories)::bound)
            node.inventories.rows.push_back(inventory);
    }
    // Counts all kinds, not just the rows that fitted, so a reader can tell a shortened list; the
    // clamp keeps the cast from wrapping.
    node.inventories_total = static_cast<uint16_t>(std::min<size_t>(kinds.size(), UINT16_MAX));
    return node;
}

// A mining field: what its rocks have given, as units an hour of the
// universe's running time.
EconomyNodeView field_node(const ZoneInfo& zone, const PoiInfo& field, size_t index,
    const std::vector<const sim::ResourceKindDef*>& kinds, const UniverseEconomyLedger& ledger, double hours)
{
    EconomyNodeView node;
    // The third field (index 2) of zone 3 gets 1,000,302. Ids stay distinct between neighbouring
    // zones only while a zone has at most 100 fields.
    node.id = EconomyNodeId { field_node_base + uint64_t(zone.id.value) * 100 + index };
    node.display = text<EconomyNameText>(field.name);
    node.kind = EconomyNodeKind::Extraction;
    node.zone = zone.id;
    node.location = economy_node_location::Site { zone.id, text<EconomyKeyText>(field.name) };
    for (const sim::ResourceKindDef* kind : kinds) {
        double const mined = units_in(ledger.mined_at_fields, std::pair { MiningFieldKey { zone.id, field.name }, kind->id });
        // Only commodities already mined here get a row, so an untouched field has an empty
        // inventory list.
        if (mined <= 0 || node.inventories.size() >= decltype(node.inventories)::bound)
            continue;
        EconomyInventoryView inventory;
        inventory.commodity = text<EconomyKeyText>(kind->id);
        // 100 units mined in half an hour give 200 an hour. At tick zero no time has passed, and
        // the rate is set to 0 instead of dividing by it.
        inventory.production_units_per_hour = hours > 0 ? mined / hours : 0;
        node.inventories.rows.push_back(inventory);
    }
    node.inventories_total = static_cast<uint16_t>(node.inventories.size());
    return node;
}

// What the stations' markets and the pilots opened with and what pilots
// mined, less what they delivered for contracts, spent on the stations'
// services and took out of the universe, should be what the markets, the
// warehouses and the pilots' holds hold now; the difference is the drift. Trades move units between a market and a
// pilot, within the ledger. `markets` counts the stations whose stock the
// ledger holds: every station of the zones and every other that traded.
EconomyConservationView ledger_of(const sim::ResourceKindDef& kind, const UniverseEconomyLedger& ledger,
    const EconomyHoldings& holdings, size_t markets)
{
    EconomyConservationView row;
    row.commodity = text<EconomyKeyText>(kind.id);
    row.complete = true;
    // The opening stock of all markets enters both the initial units and the units on hand, so the
    // number of markets moves both sides alike and causes no drift by itself.
    double const market_opening = double(markets) * market_opening_units(kind);
    row.initial_units = market_opening + units_in(holdings.opening_stock, kind.id);
    row.node_on_hand_units = market_opening;
    if (auto const found = ledger.commodities.find(kind.id); found != ledger.commodities.end()) {
        CommodityFlow const& flow = found->second;
        // A departed pilot's opening stock is added back here, so the caller's holdings must no
        // longer include it. A pilot who opened with 10, mined 5 and left with 15 adds 10 initial,
        // 5 extracted and 15 consumed, which cancels out.
        row.initial_units += flow.withdrawn_opening;
        row.extracted_units = flow.mined;
        row.consumed_units = flow.delivered + flow.spent + flow.withdrawn;
        row.node_on_hand_units += flow.sold - flow.bought;
    }
    row.cargo_units = units_in(holdings.cargo, kind.id);
    for (auto const& [where, units] : holdings.stored)
        if (where.second == kind.id)
            row.node_on_hand_units += units;
    double const expected = row.initial_units + row.extracted_units + row.produced_units - row.consumed_units;
    // Positive drift means more units exist than the books explain, negative that some vanished.
    // With 10,100 initial, 50 mined and 30 delivered, 10,120 are expected; 10,060 at the nodes and
    // 60 in holds match that exactly.
    double const drift = row.node_on_hand_units + row.cargo_units - expected;
    // Holds carry single-precision units: a thousandth of a unit is rounding.
    row.drift_units = std::abs(drift) < 1e-3 ? 0.0 : drift;
    return row;
}

// Must run after the node and commodity lists are filled, since it counts and adds up the rows
// present in them.
void sum_up(EconomyDiagnosticsSnapshot& s)
{
    s.coverage.nodes_total = static_cast<uint32_t>(s.nodes.size());
    EconomyRealmSummary& summary = s.summary;
    summary.commodity_count = static_cast<uint32_t>(s.commodities.size());
    for (const EconomyNodeView& node : s.nodes)
        for (const EconomyInventoryView& inventory : node.inventories)
            summary.total_on_hand_units += inventory.on_hand_units;
}

// A deal's commodity flow over the whole universe and at the deal's station.
std::array<CommodityFlow*, 2> flows_of(UniverseEconomyLedger& ledger, const StationDeal& deal)
{
    // Creates either entry if it is missing; map entries do not move on later insertions, so both
    // pointers stay valid. The station entry also makes that station count as a market in the
    // conservation rows.
    return { &ledger.commodities[deal.commodity], &ledger.at_stations[{ deal.station.value, deal.commodity }] };
}

} // namespace

void note_mined(UniverseEconomyLedger& ledger, const std::optional<MiningFieldKey>& field, const std::string& commodity,
    const std::string& shown, double units, uint64_t tick)
{
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // units, before it could spoil a sum for good.
    if (!(units > 0))
        return;
    ledger.commodities[commodity].mined += units;
    // Units mined outside every field still count as extracted, but belong to no field node and
    // raise no event.
    if (!field)
        return;
    double& there = ledger.mined_at_fields[{ *field, commodity }];
    double const before = there;
    there += units;
    // Compares whole multiples of the haul size before and after: going from 48 to 53 passes 50
    // and is told, going from 53 to 60 is not. A haul that passes several multiples at once gives
    // one event.
    if (std::floor(there / economy_haul_units) > std::floor(before / economy_haul_units))
        add_event(ledger, tick, EconomyEventKind::Extraction, std::nullopt,
            fmt::format("{:.0f} {} mined at {}", std::floor(there), shown, field->field));
}

void note_trade(UniverseEconomyLedger& ledger, const MarketTrade& trade, uint64_t tick)
{
    if (!(trade.units > 0))
        return;
    // Both flows get the same entry: the station's feeds its node's stock and treasury, the
    // overall one feeds the conservation row.
    for (CommodityFlow* flow : flows_of(ledger, trade)) {
        (trade.bought ? flow->bought : flow->sold) += trade.units;
        (trade.bought ? flow->paid : flow->earned) += trade.credits;
    }
    add_event(ledger, tick, EconomyEventKind::OrderFilled, EconomyNodeId { trade.station.value },
        fmt::format("{} {} {:.1f} {} {} {} for {} cr", trade.pilot, trade.bought ? "bought" : "sold", trade.units,
            trade.shown, trade.bought ? "at" : "to", trade.station_name, trade.credits));
}

void note_delivery(UniverseEconomyLedger& ledger, const StationDeal& delivery, uint64_t tick)
{
    if (!(delivery.units > 0))
        return;
    // The units are not booked as sold, so the market's stock stays as it was; the caller takes
    // them out of the pilot's warehouse.
    for (CommodityFlow* flow : flows_of(ledger, delivery)) {
        flow->delivered += delivery.units;
        flow->rewarded += delivery.credits;
    }
    add_event(ledger, tick, EconomyEventKind::Consumption, EconomyNodeId { delivery.station.value },
        fmt::format("{} delivered {:.1f} {} to {} for {} cr", delivery.pilot, delivery.units, delivery.shown,
            delivery.station_name, delivery.credits));
}

void note_service(UniverseEconomyLedger& ledger, net::StationId station, int64_t credits,
    const std::map<std::string, double, std::less<>>& spent)
{
    // Booked even when no units were spent, as for a service paid in credits alone.
    ledger.services_paid[station.value] += credits;
    for (auto const& [kind, units] : spent)
        if (units > 0)
            for (CommodityFlow* flow : { &ledger.commodities[kind], &ledger.at_stations[{ station.value, kind }] })
                flow->spent += units;
}

void note_departure(UniverseEconomyLedger& ledger, const EconomyHoldings& taken)
{
    for (auto const& [kind, units] : taken.cargo)
        ledger.commodities[kind].withdrawn += units;
    // The station is dropped from the key: stored units are not part of a station's flows, so only
    // the overall flow has to record their leaving.
    for (auto const& [where, units] : taken.stored)
        ledger.commodities[where.second].withdrawn += units;
    for (auto const& [kind, units] : taken.opening_stock)
        ledger.commodities[kind].withdrawn_opening += units;
}

std::unique_ptr<EconomyDiagnosticsSnapshot> universe_economy_sample(const sim::GameData& game,
    const std::vector<ZoneInfo>& zones, const UniverseEconomyLedger& ledger, const EconomyHoldings& holdings,
    const EconomyClock& clock)
{
    auto sample = std::make_unique<EconomyDiagnosticsSnapshot>();
    EconomyDiagnosticsSnapshot& s = *sample;
    s.sequence = clock.sequence;
    s.simulation_tick = clock.tick;
    s.generated_at_unix_ms = clock.now_unix_ms;

    std::vector<const sim::ResourceKindDef*> kinds;
    // Null entries are skipped. Kinds beyond the list's bound are left out of the whole sample,
    // nodes and conservation included, as everything below works from this list.
    for (auto const& kind : game.resource_kinds)
        if (kind && s.commodities.size() < decltype(s.commodities)::bound) {
            kinds.push_back(kind.get());
            s.commodities.rows.push_back({ text<EconomyKeyText>(kind->id), text<EconomyNameText>(kind->display) });
        }

    // Counts 30 ticks to the second, so 108,000 ticks make one hour.
    double const hours = double(clock.tick) / 30.0 / 3600.0;
    for (const ZoneInfo& zone : zones) {
        if (s.zones.size() < decltype(s.zones)::bound)
            s.zones.rows.push_back({ zone.id, text<EconomyNameText>(zone.name) });
        for (const StationInfo& station : zone.stations)
            if (s.nodes.size() < decltype(s.nodes)::bound)
                s.nodes.rows.push_back(station_node(zone, station, kinds, ledger, holdings));
        // Numbers only the mining fields among the zone's places, in their listed order; a field
        // keeps its node id between samples as long as that order holds.
        size_t field = 0;
        for (const PoiInfo& poi : zone.pois)
            if (poi.kind == PoiKind::Field && s.nodes.size() < decltype(s.nodes)::bound)
                s.nodes.rows.push_back(field_node(zone, poi, field++, kinds, ledger, hours));
    }

    // A set, so that a station both listed in a zone and present in the ledger counts once.
    std::set<uint64_t> markets;
    for (const ZoneInfo& zone : zones)
        for (const StationInfo& station : zone.stations)
            markets.insert(station.id.value);
    for (auto const& [where, flow] : ledger.at_stations)
        markets.insert(where.first);
    for (const sim::ResourceKindDef* kind : kinds)
        if (s.conservation.size() < decltype(s.conservation)::bound)
            s.conservation.rows.push_back(ledger_of(*kind, ledger, holdings, markets.size()));

    // Takes the newest events when not all fit, and keeps them oldest first.
    size_t const shown = std::min(ledger.events.size(), decltype(s.events)::bound);
    for (size_t i = ledger.events.size() - shown; i < ledger.events.size(); ++i)
        s.events.rows.push_back(ledger.events[i]);
    // The next id less one is the number of events ever recorded: after 100 events with 64 shown,
    // 36 were dropped. The inner minimum keeps the unsigned subtraction from going below zero.
    s.coverage.events_dropped_before_window
        = static_cast<uint32_t>(ledger.next_event - 1 - std::min<uint64_t>(ledger.next_event - 1, shown));
    sum_up(s);
    return sample;
}

// The circle's edge counts as inside, and where fields overlap the first listed wins. The key uses
// the field's full name, the same one by which its node looks up the mined units.
std::optional<MiningFieldKey> mining_field_at(const ZoneInfo& zone, double x, double y)
{
    for (const PoiInfo& poi : zone.pois)
        if (poi.kind == PoiKind::Field && std::hypot(poi.pos.x - x, poi.pos.y - y) <= poi.radius)
            return MiningFieldKey { zone.id, poi.name };
    return std::nullopt;
}

} // namespace tervanix::test
