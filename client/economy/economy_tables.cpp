/*
 * Turns the raw numbers and ids of one economy sample into the short texts its tables show. Ids
 * are resolved through an EconomyNameIndex, and an id the index lacks gives a fallback text or an
 * empty result instead of an error. The larger formatters build on the smaller ones: flows use
 * quantities and commodity names, routes use zone names, planner intents use quantities and
 * credits. No state is kept between calls, but the index must belong to the sample it is used
 * with.
 */
#include "client/economy/economy_tables.h"

#include "common/utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tervanix::client::economy {

std::string format_economy_quantity(double units)
{
    // A value that is not a number fails every band and takes the last,
    // written the one way whatever its sign bit.
    if (std::isnan(units))
        return "NaN";
    double const magnitude = std::abs(units);
    // The band is picked from the unrounded magnitude, so 9,999.6 stays out of the thousands and
    // reads "10000", while 10,000 reads "10.0k". Dividing the signed value keeps the minus sign.
    if (magnitude >= 1'000'000)
        return fmt::format("{:.2f}m", units / 1'000'000);
    if (magnitude >= 10'000)
        return fmt::format("{:.1f}k", units / 1'000);
    if (magnitude >= 100)
        return fmt::format("{:.0f}", units);
    if (magnitude >= 10)
        return fmt::format("{:.1f}", units);
    return fmt::format("{:.2f}", units);
}

std::string format_count_of_total(size_t shown, uint32_t total)
{
    // Capping at the 32-bit maximum and comparing in 64 bits keeps a huge size from wrapping round
    // to a small count that could equal the total.
    uint64_t const count = std::min<uint64_t>(shown, std::numeric_limits<uint32_t>::max());
    if (count == total)
        return std::to_string(total);
    return fmt::format("{} of {}", count, total);
}

std::string format_credits(int64_t credits)
{
    return fmt::format("{} cr", credits);
}

std::string format_ticks(uint64_t ticks)
{
    return fmt::format("{}t", ticks);
}

std::string format_remaining_ticks(uint64_t simulation_tick, std::optional<uint64_t> eta_tick)
{
    if (!eta_tick)
        return "-";
    return format_ticks(net::ticks_between(simulation_tick, *eta_tick));
}

std::string format_age_ticks(uint64_t simulation_tick, uint64_t created_tick)
{
    // The span runs from the first argument to the second, so the creation tick comes first here.
    return format_ticks(net::ticks_between(created_tick, simulation_tick));
}

std::string_view economy_commodity_name(const EconomyNameIndex& names, std::string_view commodity)
{
    auto const found = names.commodities.find(commodity);
    // On a miss the result is the caller's own view, so the text behind `commodity` must outlive
    // it.
    return found == names.commodities.end() ? commodity : std::string_view(found->second);
}

std::optional<std::string_view> economy_zone_name(const EconomyNameIndex& names, net::ZoneId zone)
{
    auto const found = names.zones.find(zone.value);
    if (found == names.zones.end())
        return std::nullopt;
    return found->second;
}

std::string economy_node_label(const EconomyNameIndex& names, net::EconomyNodeId node)
{
    auto const found = names.nodes.find(node.value);
    if (found == names.nodes.end())
        return fmt::format("node #{}", node.value);
    // The index maps an id to a row, and the same row selects the name here and the view in
    // find_indexed_node.
    return names.node_names[found->second];
}

const net::EconomyNodeView* find_indexed_node(const EconomyNameIndex& names,
    const net::EconomyDiagnosticsSnapshot& sample, net::EconomyNodeId node)
{
    auto const found = names.nodes.find(node.value);
    // The row is checked only against this sample's length, so index and sample have to match. The
    // pointer returned refers into `sample.nodes`.
    if (found == names.nodes.end() || found->second >= sample.nodes.size())
        return nullptr;
    return &sample.nodes[found->second];
}

std::string format_flow_list(const EconomyNameIndex& names, const net::EconomyFlowList& flows)
{
    if (flows.empty())
        return "-";
    std::string out;
    for (size_t i = 0; i < flows.size(); ++i) {
        if (i > 0)
            out += " + ";
        out += format_economy_quantity(flows[i].units_per_batch);
        out += ' ';
        std::string scratch;
        out += display_safe_text(economy_commodity_name(names, flows[i].commodity.view()), scratch);
    }
    return out;
}

std::string format_route(const EconomyNameIndex& names, const net::EconomyRoute& route, uint8_t current_hop)
{
    if (route.empty())
        return "-";
    std::string out;
    for (size_t i = 0; i < route.size(); ++i) {
        if (i > 0)
            out += " -> ";
        // A hop at or past the route's end matches no entry, and then no zone is bracketed.
        bool const current = i == current_hop;
        if (current)
            out += '[';
        if (auto const name = economy_zone_name(names, route[i]))
            out += *name;
        else
            out += fmt::format("zone #{}", route[i].value);
        if (current)
            out += ']';
    }
    return out;
}

std::string format_node_storage(const net::EconomyNodeView& node)
{
    return fmt::format("storage {} / {} ({:.0f}%)", format_economy_quantity(node.storage_used_units),
        format_economy_quantity(node.storage_capacity_units),
        net::storage_percentage(node.storage_used_units, node.storage_capacity_units));
}

std::string format_planner_intent(const net::EconomyInventoryView& inventory)
{
    // Without a side the units and the price are not read.
    if (!inventory.desired_side)
        return "balanced";
    std::string_view const side = *inventory.desired_side == net::EconomyOrderSide::Bid ? "Bid" : "Ask";
    return fmt::format("{} {} @ {}", side, format_economy_quantity(inventory.desired_units),
        inventory.desired_limit_price ? format_credits(*inventory.desired_limit_price) : std::string("-"));
}

} // namespace tervanix::client::economy
