/*
 * Holds the state behind the economy window from frame to frame, apart from any drawing. One
 * function flips the window open or shut and decides whether a new sample should be asked for now.
 * The other turns the held sample's lists into lookup tables of display-safe and lower-cased
 * names, and does that work again only when the sample changes. The window's drawing code reads
 * those tables, so the index has to be refreshed for a sample before its rows are looked up.
 */
#include "client/economy/economy_debug_state.h"

#include "common/utf8.h"

namespace tervanix::client::economy {

std::string_view economy_debug_tab_text(EconomyDebugTab tab)
{
    switch (tab) {
    case EconomyDebugTab::Overview: return "Overview";
    case EconomyDebugTab::Nodes: return "Nodes";
    case EconomyDebugTab::Orders: return "Orders";
    case EconomyDebugTab::Logistics: return "Logistics";
    case EconomyDebugTab::Conservation: return "Conservation";
    }
    // Reached only by a value outside the enumerators.
    return "Overview";
}

std::optional<uint64_t> advance_economy_requests(EconomyDebugState& state, bool f4_pressed_with_focus,
    std::chrono::steady_clock::time_point now, uint64_t held_sequence)
{
    // The toggle runs before the timer check, so the press that opens the window also makes a
    // request due in the same call.
    if (f4_pressed_with_focus) {
        state.open = !state.open;
        if (state.open)
            state.last_request.reset();
    }
    if (!state.open)
        return std::nullopt;
    if (state.last_request) {
        // A clock that went backwards counts as no time passed.
        auto const elapsed = now > *state.last_request ? now - *state.last_request : std::chrono::nanoseconds(0);
        // The cast drops fractions: 1.9 seconds counts as 1 and still waits, 2.0 goes through.
        if (std::chrono::duration_cast<std::chrono::seconds>(elapsed) < economy_request_interval)
            return std::nullopt;
    }
    state.last_request = now;
    return held_sequence;
}

namespace {

std::string safe_copy(std::string_view text)
{
    // The result is copied into an owning string before `scratch` is destroyed.
    std::string scratch;
    return std::string(display_safe_text(text, scratch));
}

} // namespace

const EconomyNameIndex& refresh_economy_name_index(EconomyNameIndex& index, const net::EconomyDiagnosticsSnapshot& sample)
{
    // Both are compared because a sample overwritten in place keeps its address, and another
    // object may carry the same sequence.
    if (index.built_for == &sample && index.sequence == sample.sequence)
        return index;
    index = EconomyNameIndex {};
    index.built_for = &sample;
    index.sequence = sample.sequence;
    // try_emplace keeps the first row of an id, as a scan in list order would.
    for (const net::EconomyZoneView& zone : sample.zones) {
        // The lower-case form is added only for the row that won the id, so the name shown and the
        // name searched agree.
        if (index.zones.try_emplace(zone.id.value, safe_copy(zone.display.view())).second)
            index.zones_lower.emplace(zone.id.value, ascii_lower(zone.display.view()));
    }
    for (const net::EconomyCommodityView& commodity : sample.commodities)
        index.commodities.try_emplace(std::string(commodity.id.view()), safe_copy(commodity.display.view()));
    index.node_names.reserve(sample.nodes.size());
    index.node_names_lower.reserve(sample.nodes.size());
    index.node_ids.reserve(sample.nodes.size());
    for (size_t row = 0; row < sample.nodes.size(); ++row) {
        const net::EconomyNodeView& node = sample.nodes[row];
        // A repeated id keeps its first row here, while the vectors below still take every row and
        // stay aligned with `sample.nodes`.
        index.nodes.try_emplace(node.id.value, row);
        index.node_names.push_back(safe_copy(node.display.view()));
        index.node_names_lower.push_back(ascii_lower(node.display.view()));
        index.node_ids.push_back(std::to_string(node.id.value));
    }
    return index;
}

std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace tervanix::client::economy
