#include "tests/support/universe/universe_economy.h"

#include <algorithm>
#include <string_view>

namespace tervanix::test {

namespace {

using namespace net;

template<typename Text>
Text text(std::string_view value)
{
    return Text::from(value.substr(0, Text::capacity)).value_or(Text {});
}

struct NodeSeed {
    EconomyNodeId id;
    std::string display;
    ZoneId zone;
    StationId station;
};

constexpr EconomyNodeKind node_kinds[] = { EconomyNodeKind::TradeHub, EconomyNodeKind::Refinery,
    EconomyNodeKind::Shipyard, EconomyNodeKind::Colony, EconomyNodeKind::Outpost, EconomyNodeKind::Extraction };

EconomyRoute route_of(std::initializer_list<ZoneId> zones)
{
    EconomyRoute route;
    route.rows.assign(zones.begin(), zones.end());
    return route;
}

EconomyFacilityFlowView flow(const sim::ResourceKindDef& kind, double units)
{
    return { text<EconomyKeyText>(kind.id), units };
}

} // namespace

std::unique_ptr<EconomyDiagnosticsSnapshot> universe_economy_sample(const sim::GameData& game,
    const std::vector<ZoneInfo>& zones, uint64_t sequence, uint64_t tick)
{
    auto sample = std::make_unique<EconomyDiagnosticsSnapshot>();
    EconomyDiagnosticsSnapshot& s = *sample;
    s.sequence = sequence;
    s.simulation_tick = tick;
    s.planning_cycle = tick / 300;
    s.generated_at_unix_ms = 1'765'000'000'000 + tick * 1000 / 30;

    std::vector<const sim::ResourceKindDef*> kinds;
    for (auto const& kind : game.resource_kinds)
        if (kind && s.commodities.size() < decltype(s.commodities)::bound) {
            kinds.push_back(kind.get());
            s.commodities.rows.push_back({ text<EconomyKeyText>(kind->id), text<EconomyNameText>(kind->display) });
        }
    if (kinds.size() < 4)
        return sample; // too little data for an economy

    std::vector<NodeSeed> seeds;
    for (const ZoneInfo& zone : zones) {
        s.zones.rows.push_back({ zone.id, text<EconomyNameText>(zone.name) });
        for (const StationInfo& station : zone.stations)
            if (seeds.size() < decltype(s.nodes)::bound)
                seeds.push_back({ EconomyNodeId { station.id.value }, station.display, zone.id, station.id });
    }
    if (seeds.size() < 2)
        return sample;
    double const drift = static_cast<double>(tick % 9000) / 30.0; // seconds into a slow cycle

    // ---- nodes: every station, with a few commodities and facilities ----
    for (size_t n = 0; n < seeds.size(); ++n) {
        NodeSeed const& seed = seeds[n];
        EconomyNodeView node;
        node.id = seed.id;
        node.display = text<EconomyNameText>(seed.display);
        node.kind = node_kinds[n % std::size(node_kinds)];
        node.zone = seed.zone;
        node.location = economy_node_location::Station { seed.station };
        node.credits = 250'000 + static_cast<int64_t>(n) * 37'500 - static_cast<int64_t>(drift) * 11;
        node.storage_capacity_units = n == seeds.size() - 1 ? 0 : 40'000 + 5'000.0 * static_cast<double>(n);
        for (size_t k = 0; k < 5; ++k) {
            const sim::ResourceKindDef& kind = *kinds[(n * 3 + k) % kinds.size()];
            EconomyInventoryView inventory;
            inventory.commodity = text<EconomyKeyText>(kind.id);
            inventory.on_hand_units = 800.0 * static_cast<double>(k + 1) + 137.5 * static_cast<double>(n) + drift * 2.5;
            inventory.capacity_units = 12'000;
            inventory.reserved_outbound_units = k == 0 ? 250 : 0;
            inventory.reserved_inbound_units = k == 1 ? 400 : 0;
            inventory.target_units = 3'000;
            inventory.projected_units = inventory.on_hand_units - inventory.reserved_outbound_units
                + inventory.reserved_inbound_units;
            inventory.production_units_per_hour = k % 2 == 0 ? 120.0 + 15.0 * static_cast<double>(n) : 0;
            inventory.consumption_units_per_hour = 45.0 * static_cast<double>(k);
            if (inventory.consumption_units_per_hour > inventory.production_units_per_hour)
                inventory.coverage_ticks = static_cast<uint64_t>(inventory.on_hand_units * 30.0 * 3600.0
                    / (inventory.consumption_units_per_hour - inventory.production_units_per_hour));
            inventory.local_bid_price = kind.buy_price;
            inventory.local_ask_price = kind.price;
            if (inventory.on_hand_units < inventory.target_units) {
                inventory.desired_side = EconomyOrderSide::Bid;
                inventory.desired_units = inventory.target_units - inventory.on_hand_units;
                inventory.desired_limit_price = kind.buy_price.value_or(kind.price);
                inventory.open_bid_units = inventory.desired_units;
            } else if (inventory.on_hand_units > 2 * inventory.target_units) {
                inventory.desired_side = EconomyOrderSide::Ask;
                inventory.desired_units = inventory.on_hand_units - 2 * inventory.target_units;
                inventory.desired_limit_price = kind.price;
                inventory.open_ask_units = inventory.desired_units;
            }
            node.storage_used_units += inventory.on_hand_units;
            node.inventories.rows.push_back(inventory);
        }
        node.inventories_total = static_cast<uint16_t>(node.inventories.size() + (n == 0 ? 3 : 0));

        const sim::ResourceKindDef& ore = *kinds[n % kinds.size()];
        const sim::ResourceKindDef& fuel = *kinds[(n + 3) % kinds.size()];
        const sim::ResourceKindDef& product = *kinds[(n + 8) % kinds.size()];
        EconomyFacilityView plant;
        plant.id = FacilityId { seed.id.value * 10 + 1 };
        plant.display = text<EconomyNameText>(std::string(ore.display) + " Works");
        plant.recipe = text<EconomyKeyText>("process_" + ore.id);
        plant.status = EconomyFacilityStatus::Running;
        plant.duration_ticks = 900;
        plant.progress_bps = static_cast<uint16_t>((tick * 10'000 / 900) % 10'000);
        plant.completed_batches = 40 + tick / 900 + n;
        plant.queued_batches = n % 2;
        plant.inputs.rows = { flow(ore, 4), flow(fuel, 1) };
        plant.outputs.rows = { flow(product, 1) };
        node.facilities.rows.push_back(plant);
        if (n % 2 == 1) {
            EconomyFacilityView stalled;
            stalled.id = FacilityId { seed.id.value * 10 + 2 };
            stalled.display = text<EconomyNameText>("Assembly Line");
            stalled.recipe = text<EconomyKeyText>("assemble_" + product.id);
            stalled.status = n % 4 == 1 ? EconomyFacilityStatus::StarvedInput : EconomyFacilityStatus::BlockedOutput;
            stalled.duration_ticks = 1800;
            stalled.progress_bps = 4200;
            stalled.stalled_ticks = 300 + tick % 600;
            stalled.completed_batches = 12;
            stalled.inputs.rows = { flow(product, 2), flow(ore, 6) };
            stalled.outputs.rows = { flow(*kinds[(n + 9) % kinds.size()], 1) };
            if (stalled.status == EconomyFacilityStatus::StarvedInput) {
                stalled.missing_inputs.rows = { flow(ore, 6) };
                stalled.stall_reason = text<EconomyReasonText>("waiting for " + ore.display);
            } else {
                stalled.stall_reason = text<EconomyReasonText>("output storage is full");
            }
            node.facilities.rows.push_back(stalled);
        }
        node.facilities_total = static_cast<uint16_t>(node.facilities.size());
        s.nodes.rows.push_back(std::move(node));
    }

    // ---- orders: what each node's planner wants ----
    uint64_t order_id = 5001;
    for (const EconomyNodeView& node : s.nodes) {
        for (const EconomyInventoryView& inventory : node.inventories) {
            if (!inventory.desired_side || s.orders.size() >= decltype(s.orders)::bound)
                continue;
            EconomyOrderView order;
            order.id = MarketOrderId { order_id++ };
            order.node = node.id;
            order.side = *inventory.desired_side;
            order.commodity = inventory.commodity;
            if (order.id.value % 3 != 0)
                order.original_units = inventory.desired_units * 1.5;
            order.remaining_units = inventory.desired_units;
            order.reserved_units = order.id.value % 4 == 0 ? inventory.desired_units / 4 : 0;
            order.limit_price = inventory.desired_limit_price.value_or(0);
            order.created_tick = tick > 1200 ? tick - 1200 + order.id.value % 300 : 0;
            if (order.id.value % 2 == 0)
                order.expires_tick = tick + 9000;
            s.orders.rows.push_back(order);
        }
    }

    // ---- firms, fleets and the planner's work ----
    ZoneId const home = s.zones[0].id;
    ZoneId const far = s.zones.size() > 1 ? s.zones[1].id : home;
    s.firms.rows = {
        { FirmId { 1 }, text<EconomyNameText>("Vesta Haulage Guild"), 1'250'000, 2, 1, 1, 48 + tick / 1800, 182'400 },
        { FirmId { 2 }, text<EconomyNameText>("Kharon Freight Co."), 640'000, 2, 0, 2, 17, -12'350 },
    };
    const NodeSeed& a = seeds[0];
    const NodeSeed& b = seeds[1];
    const NodeSeed& c = seeds[seeds.size() - 1];
    s.fleets.rows = {
        { FleetId { 11 }, FirmId { 1 }, text<EconomyNameText>("Guild Convoy Alpha"), EconomyFleetStatus::Traveling, 4, 4,
            2'400, 1'800, home, std::nullopt, AssignmentId { 301 }, ShipmentId { 401 }, route_of({ home, far }), 0,
            tick + 1'500 },
        { FleetId { 12 }, FirmId { 1 }, text<EconomyNameText>("Guild Tender"), EconomyFleetStatus::Idle, 1, 1, 600, 0,
            home, a.id, std::nullopt, std::nullopt, {}, 0, std::nullopt },
        { FleetId { 21 }, FirmId { 2 }, text<EconomyNameText>("Freighter Nine"), EconomyFleetStatus::Loading, 2, 2, 1'600,
            400, far, c.id, AssignmentId { 302 }, ShipmentId { 402 }, route_of({ far, home }), 0, tick + 3'000 },
        { FleetId { 22 }, FirmId { 2 }, text<EconomyNameText>("Drifting Barge"), EconomyFleetStatus::Stranded, 1, 0, 900,
            900, ZoneId { 999 }, std::nullopt, AssignmentId { 303 }, std::nullopt, route_of({ far, ZoneId { 999 } }), 1,
            std::nullopt },
    };
    const sim::ResourceKindDef& traded = *kinds[0];
    const sim::ResourceKindDef& rare = *kinds[kinds.size() - 1];
    s.opportunities.rows = {
        { 1, FirmId { 1 }, FleetId { 12 }, a.id, c.id, text<EconomyKeyText>(traded.id), 600, route_of({ home, far }),
            7'200, 900, 150, 10'800, 2'550 },
        { 2, FirmId { 2 }, FleetId { 21 }, c.id, b.id, text<EconomyKeyText>(rare.id), 200, route_of({ far, home }),
            42'000, 1'100, 400, 50'000, 6'500 },
        { 3, FirmId { 1 }, FleetId { 11 }, b.id, a.id, text<EconomyKeyText>(kinds[2]->id), 1'000, route_of({ home }),
            6'000, 300, 50, 6'200, -150 },
    };
    s.assignments.rows = {
        { AssignmentId { 301 }, FirmId { 1 }, FleetId { 11 }, a.id, c.id, text<EconomyKeyText>(traded.id), 1'800,
            route_of({ home, far }), EconomyAssignmentStatus::InProgress, 32'400, 24'100, 8'300, tick },
        { AssignmentId { 302 }, FirmId { 2 }, FleetId { 21 }, c.id, b.id, text<EconomyKeyText>(rare.id), 400,
            route_of({ far, home }), EconomyAssignmentStatus::Assigned, 100'000, 86'000, 14'000, tick },
        { AssignmentId { 303 }, FirmId { 2 }, FleetId { 22 }, c.id, a.id, text<EconomyKeyText>(kinds[1]->id), 900,
            route_of({ far, ZoneId { 999 } }), EconomyAssignmentStatus::Failed, 19'800, 21'000, -1'200, tick },
        { AssignmentId { 304 }, FirmId { 1 }, std::nullopt, b.id, a.id, text<EconomyKeyText>(kinds[2]->id), 1'000,
            route_of({ home }), EconomyAssignmentStatus::Planned, 6'200, 6'350, -150, tick },
    };
    s.shipments.rows = {
        { ShipmentId { 401 }, AssignmentId { 301 }, FleetId { 11 }, a.id, c.id, text<EconomyKeyText>(traded.id),
            EconomyShipmentStatus::InTransit, 1'800, 1'800, 0, 0, route_of({ home, far }), 0, tick - std::min<uint64_t>(tick, 600),
            tick + 1'500 },
        { ShipmentId { 402 }, AssignmentId { 302 }, FleetId { 21 }, c.id, b.id, text<EconomyKeyText>(rare.id),
            EconomyShipmentStatus::Loading, 400, 400 * std::min(1.0, drift / 60), 0, 0, route_of({ far, home }), 0,
            std::nullopt, tick + 3'000 },
        { ShipmentId { 403 }, AssignmentId { 303 }, FleetId { 22 }, c.id, a.id, text<EconomyKeyText>(kinds[1]->id),
            EconomyShipmentStatus::Lost, 900, 900, 0, 0.5 * 900, route_of({ far, ZoneId { 999 } }), 1, std::nullopt,
            std::nullopt },
    };

    // ---- conservation: balanced, drifting and incomplete ledgers ----
    for (size_t k = 0; k < kinds.size(); ++k) {
        EconomyConservationView ledger;
        ledger.commodity = text<EconomyKeyText>(kinds[k]->id);
        ledger.complete = k != kinds.size() - 1;
        ledger.initial_units = 10'000.0 * static_cast<double>(k + 1);
        ledger.extracted_units = 1'200.0 + drift;
        ledger.produced_units = k % 3 == 0 ? 300 : 0;
        ledger.consumed_units = 450;
        ledger.destroyed_units = k == 1 ? 450 : 0;
        ledger.wreck_units = ledger.destroyed_units;
        ledger.cargo_units = 600;
        double const expected = ledger.initial_units + ledger.extracted_units + ledger.produced_units
            - ledger.consumed_units - ledger.destroyed_units;
        ledger.drift_units = k == 2 ? -12.5 : 0;
        ledger.node_on_hand_units = expected - ledger.cargo_units - ledger.wreck_units + ledger.drift_units;
        ledger.reserved_outbound_units = 250;
        ledger.reserved_inbound_units = 400;
        s.conservation.rows.push_back(ledger);
    }

    // ---- the event feed, oldest first ----
    struct EventSeed {
        EconomyEventKind kind;
        std::optional<EconomyNodeId> node;
        std::string message;
    };
    std::vector<EventSeed> const events {
        { EconomyEventKind::Extraction, a.id, "Extracted 120 " + traded.display },
        { EconomyEventKind::OrderOpened, b.id, "Bid opened for 500 " + kinds[2]->display },
        { EconomyEventKind::AssignmentCreated, std::nullopt, "Guild Convoy Alpha assigned to assignment 301" },
        { EconomyEventKind::ShipmentDeparted, a.id, "Shipment 401 departed with 1800 " + traded.display },
        { EconomyEventKind::FacilityStalled, b.id, "Assembly Line stalled: waiting for input" },
        { EconomyEventKind::Production, c.id, "Produced 1 " + rare.display },
        { EconomyEventKind::ShipmentLost, EconomyNodeId { 999'999 }, "Shipment 403 lost in transit" },
        { EconomyEventKind::OrderFilled, c.id, "Ask filled: 200 " + rare.display },
    };
    for (size_t i = 0; i < events.size(); ++i)
        s.events.rows.push_back({ 9'000 + i, tick - std::min<uint64_t>(tick, (events.size() - i) * 45), events[i].kind,
            events[i].node, std::nullopt, text<EconomyEventText>(events[i].message) });

    // ---- the totals the lists are measured against ----
    s.coverage.nodes_total = static_cast<uint32_t>(s.nodes.size());
    s.coverage.open_orders_total = static_cast<uint32_t>(s.orders.size());
    s.coverage.firms_total = static_cast<uint32_t>(s.firms.size());
    s.coverage.fleets_total = static_cast<uint32_t>(s.fleets.size());
    s.coverage.active_assignments_total = static_cast<uint32_t>(s.assignments.size());
    s.coverage.active_shipments_total = static_cast<uint32_t>(s.shipments.size());
    s.coverage.ranked_opportunities_total = static_cast<uint32_t>(s.opportunities.size());
    s.coverage.events_dropped_before_window = 5;

    EconomyRealmSummary& summary = s.summary;
    summary.commodity_count = static_cast<uint32_t>(s.commodities.size());
    for (const EconomyNodeView& node : s.nodes) {
        for (const EconomyFacilityView& facility : node.facilities) {
            ++summary.facility_count;
            if (facility.status == EconomyFacilityStatus::Running)
                ++summary.running_facilities;
            else
                ++summary.stalled_facilities;
        }
        for (const EconomyInventoryView& inventory : node.inventories) {
            summary.total_on_hand_units += inventory.on_hand_units;
            summary.open_bid_units += inventory.open_bid_units;
            summary.open_ask_units += inventory.open_ask_units;
        }
    }
    for (const EconomyFleetView& fleet : s.fleets)
        summary.idle_fleets += fleet.status == EconomyFleetStatus::Idle ? 1 : 0;
    for (const EconomyShipmentView& shipment : s.shipments)
        summary.in_transit_units += shipment.status == EconomyShipmentStatus::InTransit ? shipment.loaded_units : 0;
    summary.completed_shipments = 64 + tick / 900;
    summary.lost_shipments = 1;
    summary.profitable_opportunities = static_cast<uint32_t>(
        std::ranges::count_if(s.opportunities, [](const EconomyOpportunityView& o) { return o.projected_profit > 0; }));
    return sample;
}

} // namespace tervanix::test
