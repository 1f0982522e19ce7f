// One frame of the Universe Economy window, each tab in turn, over a
// synthetic sample far beyond what the server sends: 300 nodes (8
// inventories and 2 facilities each), 10,000 orders, 10,000 shipments, 2,000
// fleets, opportunities and assignments, 64 zones, 64 events. The interface
// is built on the CPU (no GPU), in a 1600 x 900 screen.
// Last line: economy_frame_ms=X, the slowest tab's mean frame time in its
// fastest repetition.

#include "client/economy/economy_debug_ui.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

namespace {

using namespace tervanix;
using namespace tervanix::client::economy;

// A string that Text::from turns down becomes a default-constructed Text, so building the sample
// never stops on a label.
template<typename Text>
Text text(const std::string& value)
{
    return Text::from(value).value_or(Text {});
}

// Builds a route of consecutive zones that wraps from 64 back to 1, so each hop is one of the
// sample's own zones: from 62 with 4 hops gives 63, 64, 1, 2. Zero hops give an empty route.
net::EconomyRoute route(uint32_t from, uint32_t hops)
{
    net::EconomyRoute out;
    for (uint32_t i = 0; i < hops; ++i)
        out.rows.push_back(net::ZoneId { (from + i) % 64 + 1 });
    return out;
}

// Every value comes from loop counters, so each run draws the same data. Commodities are filled in
// before nodes, orders and the rest, because those rows take their commodity ids from that table.
net::EconomyDiagnosticsSnapshot synthetic_sample()
{
    constexpr size_t nodes = 300, orders = 10'000, shipments = 10'000, logistics = 2'000;
    net::EconomyDiagnosticsSnapshot s;
    s.sequence = 42;
    s.simulation_tick = 90'000;
    s.planning_cycle = 300;
    s.generated_at_unix_ms = 1'765'000'000'000;
    for (uint32_t z = 1; z <= 64; ++z)
        s.zones.rows.push_back({ net::ZoneId { z }, text<net::EconomyNameText>("Zone " + std::to_string(z)) });
    for (int c = 0; c < 10; ++c)
        s.commodities.rows.push_back(
            { text<net::EconomyKeyText>("commodity_" + std::to_string(c)), text<net::EconomyNameText>("Commodity " + std::to_string(c)) });
    // Reads the table through a reference to s, so the ten rows must exist before the first call.
    // The modulus equals their number: commodity(23) is the id of commodity_3. Changing one count
    // means changing the other.
    auto commodity = [&](size_t i) { return s.commodities.rows[i % 10].id; };
    for (size_t n = 0; n < nodes; ++n) {
        net::EconomyNodeView node;
        node.id = net::EconomyNodeId { 1000 + n };
        node.display = text<net::EconomyNameText>("Station " + std::to_string(n));
        // The ids run from 1 to 70 while only 1 to 64 have a zone row: node 64 gets zone 65, which
        // has no name to look up.
        node.zone = net::ZoneId { uint32_t(n % 70 + 1) }; // some zones unknown
        // Grows with n to 299,000 for the last node, so usage differs by row and stays under the
        // capacity of 500,000.
        node.storage_used_units = 1'000.0 * double(n);
        node.storage_capacity_units = 500'000;
        // Eight consecutive picks out of ten commodities, so a node never lists the same commodity
        // twice.
        for (size_t k = 0; k < 8; ++k) {
            net::EconomyInventoryView inventory;
            inventory.commodity = commodity(n + k);
            inventory.on_hand_units = 100.0 * double(k + 1);
            // Odd slots carry a coverage and even ones none, so both the filled and the empty form
            // are drawn in each node.
            inventory.coverage_ticks = k % 2 ? std::optional<uint64_t>(9'000) : std::nullopt;
            inventory.local_bid_price = 12;
            inventory.desired_side = net::EconomyOrderSide::Bid;
            node.inventories.rows.push_back(inventory);
        }
        for (size_t f = 0; f < 2; ++f) {
            net::EconomyFacilityView facility;
            // Unique across nodes as long as a node has at most ten facilities: node 12 owns 120
            // and 121.
            facility.id = net::FacilityId { n * 10 + f };
            facility.display = text<net::EconomyNameText>("Works " + std::to_string(f));
            facility.recipe = text<net::EconomyKeyText>("recipe_" + std::to_string(f));
            facility.status = f ? net::EconomyFacilityStatus::StarvedInput : net::EconomyFacilityStatus::Running;
            // Inputs and output are three different commodities, also across the wrap: node 9
            // takes 9 and 0 and makes 1.
            facility.inputs.rows = { { commodity(n), 4 }, { commodity(n + 1), 1 } };
            facility.outputs.rows = { { commodity(n + 2), 1 } };
            node.facilities.rows.push_back(facility);
        }
        // These totals repeat the bounds of the two loops above and have to change with them.
        node.inventories_total = 8;
        node.facilities_total = 2;
        s.nodes.rows.push_back(std::move(node));
    }
    for (size_t i = 0; i < orders; ++i) {
        net::EconomyOrderView order;
        order.id = net::MarketOrderId { 5000 + i };
        // Ids reach 1319 but nodes end at 1299, so the last 20 of every 320 orders name a node
        // without a row; order 300 is the first.
        order.node = net::EconomyNodeId { 1000 + i % 320 }; // some nodes unknown
        order.side = i % 2 ? net::EconomyOrderSide::Ask : net::EconomyOrderSide::Bid;
        order.commodity = commodity(i);
        order.original_units = 1'500;
        order.remaining_units = 1'000.0 + double(i);
        order.limit_price = 15;
        // The newest order is created at tick 89,999, one before the simulation tick set above, so
        // no order lies in the future.
        order.created_tick = 80'000 + i;
        s.orders.rows.push_back(order);
    }
    for (size_t i = 0; i < shipments; ++i) {
        net::EconomyShipmentView shipment;
        shipment.id = net::ShipmentId { 40'000 + i };
        // Wraps over the 2,000 fleets added further down, so each fleet carries five shipments.
        shipment.fleet = net::FleetId { i % logistics };
        shipment.source = net::EconomyNodeId { 1000 + i % 300 };
        // Seven nodes on from the source, modulo the node count, so the two ends always exist and
        // always differ: shipment 295 goes from 1295 to 1002.
        shipment.destination = net::EconomyNodeId { 1000 + (i + 7) % 300 };
        shipment.commodity = commodity(i);
        // The cast takes the values 0 to 6 in turn and checks nothing, so the modulus has to
        // follow the enum.
        shipment.status = net::EconomyShipmentStatus(i % 7);
        shipment.planned_units = 1'800;
        shipment.route = route(uint32_t(i), 4);
        // Kept below the four hops of the route made just above, so the index always points into
        // it.
        shipment.current_hop = uint8_t(i % 4);
        shipment.eta_tick = 91'000;
        s.shipments.rows.push_back(shipment);
    }
    for (size_t i = 0; i < logistics; ++i) {
        net::EconomyFleetView fleet;
        fleet.id = net::FleetId { i };
        fleet.display = text<net::EconomyNameText>("Fleet " + std::to_string(i));
        fleet.route = route(uint32_t(i), 3);
        s.fleets.rows.push_back(fleet);
        net::EconomyOpportunityView opportunity;
        opportunity.rank = uint16_t(i + 1);
        opportunity.commodity = commodity(i);
        opportunity.route = route(uint32_t(i), 3);
        s.opportunities.rows.push_back(opportunity);
        net::EconomyAssignmentView assignment;
        assignment.id = net::AssignmentId { i };
        assignment.commodity = commodity(i);
        assignment.route = route(uint32_t(i), 3);
        s.assignments.rows.push_back(assignment);
    }
    for (uint32_t f = 0; f < 32; ++f) {
        net::EconomyFirmView firm;
        firm.id = net::FirmId { f };
        firm.display = text<net::EconomyNameText>("Firm " + std::to_string(f));
        s.firms.rows.push_back(firm);
    }
    for (size_t c = 0; c < 10; ++c) {
        net::EconomyConservationView ledger;
        ledger.commodity = commodity(c);
        // Commodities 0, 3, 6 and 9 are left incomplete, so the table shows both states.
        ledger.complete = c % 3 != 0;
        s.conservation.rows.push_back(ledger);
    }
    for (uint64_t e = 0; e < 64; ++e) {
        net::EconomyEventView event;
        event.tick = 89'000 + e;
        // Unlike the orders, events name only nodes that exist, 1000 to 1063.
        event.node = net::EconomyNodeId { 1000 + e };
        event.message = text<net::EconomyEventText>("Event number " + std::to_string(e));
        s.events.rows.push_back(event);
    }
    s.coverage.nodes_total = nodes;
    s.coverage.open_orders_total = orders;
    return s;
}

// Built on the first call and shared by all tabs. That call comes from the untimed warm-up frames,
// so the cost of building stays out of the figure.
const net::EconomyDiagnosticsSnapshot& sample()
{
    static const net::EconomyDiagnosticsSnapshot built = synthetic_sample();
    return built;
}

// The library may call this several times for one tab, so each call makes its own context and
// window state and destroys the context at the end; nothing carries over to the next tab.
void economy_frame(benchmark::State& state, EconomyDebugTab tab)
{
    ImGuiContext* ui = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = { 1600, 900 };
    io.IniFilename = nullptr; // no window layout file in the working folder
    // ImGui needs a display size and a positive time step before a frame, and no platform backend
    // sets them here.
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Called for its side effect, building the font atlas that text layout needs; the pixels and
    // sizes are not used afterwards.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    // Only a non-null id: the draw data is never handed to a renderer, so nothing follows the
    // pointer.
    io.Fonts->SetTexID(reinterpret_cast<void*>(uintptr_t(1)));
    EconomyDebugState economy;
    economy.open = true;
    economy.tab = tab;
    auto const frame = [&] {
        ImGui::NewFrame();
        show_universe_economy(ui, sample(), economy);
        ImGui::Render();
    };
    // The window takes its size and the name index is built before timing.
    for (int i = 0; i < 3; ++i)
        frame();
    for (auto _ : state) {
        frame();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
    ImGui::DestroyContext(ui);
}

// Prints the usual console table and also keeps each tab's fastest repetition, which main reads
// once the run is over.
class Recorder : public benchmark::ConsoleReporter {
public:
    // Without colours, so no escape sequence runs into the figure's line.
    Recorder()
        : ConsoleReporter(OO_Tabular)
    {
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (Run const& run : runs) {
            // Repetitions also yield mean, median and deviation rows; a small deviation would
            // otherwise pass for the fastest time.
            if (run.run_type != Run::RT_Iteration)
                continue;
            double const ms = run.GetAdjustedRealTime(); // time unit: ms
            // A new key starts at 0, which means no time yet. Repetitions of a tab share the key,
            // so 4.1, 3.8 and 4.0 ms leave 3.8.
            double& fastest = fastest_ms[run.run_name.function_name];
            if (fastest == 0 || ms < fastest)
                fastest = ms;
        }
    }
    std::map<std::string, double> fastest_ms; // by tab
};

} // namespace

int main(int argc, char** argv)
{
    // The millisecond unit set here is the one the recorder's times and the last line rely on.
    for (EconomyDebugTab tab : economy_debug_tabs)
        benchmark::RegisterBenchmark(("economy_frame_" + std::string(economy_debug_tab_text(tab))).c_str(), economy_frame, tab)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(3);
    benchmark::Initialize(&argc, argv);
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    // Stays 0 when a command-line filter leaves no tab to run, and 0.000 is printed.
    double slowest = 0;
    for (auto const& [tab, ms] : recorder.fastest_ms)
        slowest = std::max(slowest, ms);
    std::printf("economy_frame_ms=%.3f\n", slowest);
    return 0;
}
