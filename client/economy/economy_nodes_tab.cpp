// The Nodes tab: a filter row, the nodes that match it on the left and the
// selected node with its storage, inventory and facilities on the right.

#include "client/economy/economy_table_widgets.h"
#include "client/economy/economy_tabs.h"

#include "common/utf8.h"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>

namespace tervanix::client::economy {

namespace {

// Limits, in points, for the width of the node list; the detail column takes what is left.
constexpr float node_list_min_width = 190;
constexpr float node_list_max_width = 270;

// Lets the toolkit's text field grow the filter string as the player types.
int grow_filter(ImGuiInputTextCallbackData* data)
{
    // The toolkit calls this when the text needs another length. Resizing may move the string's
    // storage, so `Buf` has to be pointed at the new place afterwards, or the toolkit would go on
    // writing to the old one. `BufTextLen` leaves out the terminator, which the string keeps for
    // itself.
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<size_t>(data->BufTextLen));
        data->Buf = text->data();
    }
    return 0;
}

// Left, top, right and bottom of the item submitted last, so it must be called before another item
// is drawn.
ImVec4 last_rect()
{
    ImVec2 const min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    return { min.x, min.y, max.x, max.y };
}

std::string zone_or_unknown(const EconomyNameIndex& names, net::ZoneId zone)
{
    return std::string(economy_zone_name(names, zone).value_or("unknown zone"));
}

// Edits the filter in place. The tab collects its matches after this call, so typing or clearing
// takes effect in the same frame.
void show_node_filter(std::string& filter, const net::EconomyDiagnosticsSnapshot& sample)
{
    show_label("Filter");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(240);
    // The size counts the terminator: a capacity of 15 is passed as 16. The resize callback takes
    // over when the text outgrows that.
    ImGui::InputTextWithHint("##economy_node_filter", "name, zone, or id", filter.data(), filter.capacity() + 1,
        ImGuiInputTextFlags_CallbackResize, grow_filter, &filter);
    if (EconomyWindowDrawn* drawn = economy_drawing_record())
        drawn->filter_field = last_rect();
    // The button exists only while there is text to clear.
    if (!filter.empty()) {
        ImGui::SameLine();
        bool const clear = ImGui::Button("x");
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Clear");
        if (EconomyWindowDrawn* drawn = economy_drawing_record())
            drawn->clear_button = last_rect();
        if (clear)
            filter.clear();
    }
    ImGui::SameLine();
    // Compares the nodes in the sample with the server's total; the filter does not change this
    // count.
    show_weak_label(format_count_of_total(sample.nodes.size(), sample.coverage.nodes_total));
}

// `matching` holds row numbers of `sample.nodes`, and the same numbers index the name vectors, so
// `names` must have been built from this very sample.
void show_node_list(const net::EconomyDiagnosticsSnapshot& sample, const EconomyNameIndex& names,
    const std::vector<size_t>& matching, EconomyDebugState& state)
{
    if (matching.empty()) {
        show_weak_label("No matching nodes.");
        return;
    }
    for_each_visible_row(matching.size(), [&](size_t i) {
        size_t const row = matching[i];
        const net::EconomyNodeView& node = sample.nodes[row];
        // Two lines per node: the name, then zone and id, such as "unknown zone / #12" for a zone
        // the catalogue lacks.
        std::string const text = fmt::format("{}\n{} / #{}", names.node_names[row], zone_or_unknown(names, node.zone),
            names.node_ids[row]);
        // The name is drawn over a selectable of its size, never passed as
        // the toolkit's label, where "##" in a name would cut it short.
        ImGui::PushID(static_cast<int>(row));
        // The position is read before the selectable moves the cursor, so the text can be placed
        // over it afterwards.
        ImVec2 const at = ImGui::GetCursorScreenPos();
        ImVec2 const size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
        // Compared by id, not by row, so the selection follows its node when a new sample orders
        // the list differently.
        bool const selected = state.selected_node == node.id;
        // A width of 0 stretches the selectable over the column; its height is that of both text
        // lines.
        if (ImGui::Selectable("##economy_node", selected, 0, { 0, size.y }))
            state.selected_node = node.id;
        // Drawn after the selectable so the text lies above its highlight. It adds no item, so
        // `last_rect` below still gives the selectable's rectangle.
        ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), text.data(), text.data() + text.size());
        ImGui::PopID();
        if (EconomyWindowDrawn* drawn = economy_drawing_record()) {
            drawn->node_buttons.push_back(last_rect());
            drawn->texts.push_back({ text, std::nullopt, false });
        }
    });
}

void show_node_title_row(const net::EconomyNodeView& node, const EconomyNameIndex& names)
{
    WrapRow row;
    row.heading_label(node.display.view());
    row.label(fmt::format("#{}", node.id.value));
    row.label(net::economy_label(node.kind));
    row.label(zone_or_unknown(names, node.zone));
}

void show_node_storage_row(const net::EconomyNodeView& node)
{
    WrapRow row;
    row.label(fmt::format("credits {}", format_credits(node.credits)));
    row.separator();
    row.label(format_node_storage(node));
}

// Thirteen titles and thirteen cells, in the same order; the grid's column count in
// `show_node_inventory_grid` has to match.
void show_node_inventory_rows(const net::EconomyNodeView& node, const EconomyNameIndex& names)
{
    show_title_row({ "Commodity", "On hand", "Available", "Projected", "Out res.", "In res.", "Target", "Flow / h",
        "Coverage", "Bid", "Ask", "Pressure", "Planner intent" });
    for (const net::EconomyInventoryView& inventory : node.inventories) {
        next_grid_row();
        auto cell = [](std::string_view text) {
            next_grid_cell();
            show_label(text);
        };
        cell(economy_commodity_name(names, inventory.commodity.view()));
        cell(format_economy_quantity(inventory.on_hand_units));
        // Worked out from the inventory by a shared helper, whereas the neighbouring quantities
        // are fields of the sample.
        cell(format_economy_quantity(net::available_units(inventory)));
        cell(format_economy_quantity(inventory.projected_units));
        cell(format_economy_quantity(inventory.reserved_outbound_units));
        cell(format_economy_quantity(inventory.reserved_inbound_units));
        cell(format_economy_quantity(inventory.target_units));
        // Production and consumption stand side by side and are not netted, so a busy node with
        // equal rates does not look idle.
        cell(fmt::format("+{} / -{}", format_economy_quantity(inventory.production_units_per_hour),
            format_economy_quantity(inventory.consumption_units_per_hour)));
        cell(net::coverage_time_text(inventory.coverage_ticks));
        // A dash means that no local price exists, which differs from a price of zero.
        cell(inventory.local_bid_price ? format_credits(*inventory.local_bid_price) : std::string("-"));
        cell(inventory.local_ask_price ? format_credits(*inventory.local_ask_price) : std::string("-"));
        cell(fmt::format("B {} / A {}", format_economy_quantity(inventory.open_bid_units),
            format_economy_quantity(inventory.open_ask_units)));
        cell(format_planner_intent(inventory));
    }
}

void show_node_inventory_grid(const net::EconomyNodeView& node, const EconomyNameIndex& names)
{
    // The node's id in both ids keeps each node's scroll position apart.
    std::string const scroll_id = fmt::format("economy_node_inventory{}", node.id.value);
    std::string const grid_id = fmt::format("economy_node_inventory_grid{}", node.id.value);
    ImVec2 const spacing { 12, 3 };
    // One more than the inventories, for the title row: 6 inventories ask for 7 rows.
    begin_horizontal_scroll(scroll_id.c_str(), node.inventories.size() + 1, spacing);
    if (begin_economy_grid(grid_id.c_str(), 13, spacing)) {
        show_node_inventory_rows(node, names);
        end_economy_grid();
    }
    end_horizontal_scroll();
}

void show_facility_progress_row(const net::EconomyFacilityView& facility)
{
    WrapRow row;
    // Reserves the width of the bar drawn below; the two values of 160 have to change together.
    row.place(160);
    // Progress is in basis points: 2500 fills 0.25 of the bar, and anything above 10000 is held at
    // 1.0.
    float const filled = static_cast<float>(std::min<uint16_t>(facility.progress_bps, 10000)) / 10000.0f;
    ImGui::ProgressBar(filled, { 160, 0 });
    row.label(fmt::format("duration {} ticks", facility.duration_ticks));
    row.label(fmt::format("batches {}", facility.completed_batches));
    // The queue and the stalled time are left out at zero, so a facility without either shows a
    // shorter row.
    if (facility.queued_batches != 0)
        row.coloured_label(fmt::format("queued {}", facility.queued_batches), economy_colours::calm);
    if (facility.stalled_ticks != 0)
        row.coloured_label(fmt::format("observed stalled {} ticks", facility.stalled_ticks), economy_colours::attention);
}

void show_facility_body(const net::EconomyFacilityView& facility, const EconomyNameIndex& names)
{
    show_facility_progress_row(facility);
    show_label("Inputs: " + format_flow_list(names, facility.inputs));
    show_label("Outputs: " + format_flow_list(names, facility.outputs));
    // Missing inputs and the stall reason are tested separately, so a facility can show one, both
    // or neither.
    if (!facility.missing_inputs.empty())
        show_coloured_label("Missing: " + format_flow_list(names, facility.missing_inputs), economy_colours::attention);
    if (facility.stall_reason)
        show_coloured_label(facility.stall_reason->view(), economy_colours::attention);
}

void show_node_facilities(const net::EconomyNodeView& node, const EconomyNameIndex& names)
{
    show_strong_label(fmt::format("Facilities ({})", format_count_of_total(node.facilities.size(), node.facilities_total)));
    if (node.facilities.empty()) {
        show_weak_label("No facilities at this node.");
        return;
    }
    for (const net::EconomyFacilityView& facility : node.facilities) {
        // Two buffers, because both results are in use within the one format call and must not
        // overwrite each other.
        std::string scratch_display, scratch_recipe;
        std::string const header = fmt::format("{}  [{}]  {}", display_safe_text(facility.display.view(), scratch_display),
            display_safe_text(facility.recipe.view(), scratch_recipe), net::economy_label(facility.status));
        // Open at first when something is wrong; the toolkit remembers the
        // player's own opening and closing after that. The header text is an
        // argument, so "##" in a name is shown as it is.
        ImGui::PushID("economy_facility");
        // The toolkit's id is an `int`, so the facility id goes in as its low 31 bits and then the
        // rest: 5 gives 5 and 0, 2147483653 gives 5 and 1. Ids that agree in the low part stay
        // apart this way.
        ImGui::PushID(static_cast<int>(facility.id.value & 0x7fffffff));
        ImGui::PushID(static_cast<int>(facility.id.value >> 31));
        // The condition lets this count once per header, so a facility that stops running later
        // does not open by itself.
        ImGui::SetNextItemOpen(facility.status != net::EconomyFacilityStatus::Running, ImGuiCond_Once);
        // The collapsing-header flag leaves nothing on the id stack when open, so no `TreePop`
        // follows; the three pops match the three pushes above.
        bool const open = ImGui::TreeNodeEx("header", ImGuiTreeNodeFlags_CollapsingHeader, "%s", header.c_str());
        ImGui::PopID();
        ImGui::PopID();
        ImGui::PopID();
        if (EconomyWindowDrawn* drawn = economy_drawing_record())
            drawn->texts.push_back({ header, std::nullopt, false });
        if (open) {
            ImGui::Indent();
            show_facility_body(facility, names);
            ImGui::Unindent();
        }
    }
}

void show_node_detail(const net::EconomyNodeView& node, const EconomyNameIndex& names)
{
    show_node_title_row(node, names);
    show_node_storage_row(node);
    ImGui::Dummy({ 0, 8 });
    show_strong_label(fmt::format("Inventory ({})", format_count_of_total(node.inventories.size(), node.inventories_total)));
    show_node_inventory_grid(node, names);
    ImGui::Dummy({ 0, 8 });
    show_node_facilities(node, names);
}

void show_nodes_columns(const std::vector<size_t>& matching, EconomyDebugState& state,
    const net::EconomyDiagnosticsSnapshot& sample)
{
    // Taken from the state without a refresh; `show_economy_tab_body` has brought it up to date
    // before the tab is drawn.
    const EconomyNameIndex& names = state.names;
    float const available = ImGui::GetContentRegionAvail().x;
    // Half the available width within the limits: 1000 gives 270, 460 gives 230, 300 gives 190.
    float const left_width = std::clamp(available / 2, node_list_min_width, std::max(node_list_min_width, node_list_max_width));
    // `EndTable` may be called only when `BeginTable` returned true, hence the early return.
    if (!ImGui::BeginTable("economy_nodes_columns", 2, ImGuiTableFlags_SizingFixedFit))
        return;
    ImGui::TableSetupColumn("list", ImGuiTableColumnFlags_WidthFixed, left_width);
    ImGui::TableSetupColumn("detail", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    // The list scrolls on its own over the height the page shows.
    float const list_height = std::max(200.0f, ImGui::GetContentRegionAvail().y);
    // The list is at least 200 points high even when the page has less room. `EndChild` is called
    // whatever `BeginChild` returned, as the toolkit requires.
    ImGui::BeginChild("economy_node_list", { 0, list_height });
    show_node_list(sample, names, matching, state);
    ImGui::EndChild();
    ImGui::TableNextColumn();
    // The lookup can yield null, which shows the same notice as no selection. The list is drawn
    // first, so a click there changes the detail in the same frame.
    if (const net::EconomyNodeView* node = state.selected_node ? find_indexed_node(names, sample, *state.selected_node) : nullptr)
        show_node_detail(*node, names);
    else
        show_weak_label("No node selected.");
    ImGui::EndTable();
}

} // namespace

// Trims, then lower-cases: " Vesta " becomes "vesta", and a filter of spaces alone becomes empty
// and matches every node.
std::string node_filter_query(std::string_view filter)
{
    // Text that is not UTF-8 cannot be trimmed as such and is matched whole.
    std::string_view const trimmed = is_valid_utf8(filter) ? trim_unicode_whitespace(filter) : filter;
    return ascii_lower(trimmed);
}

// `query` must come from `node_filter_query`: the names are held in lower case, so "Vesta" as
// typed would not be found in them.
bool node_matches_filter(std::string_view query, const net::EconomyDiagnosticsSnapshot& sample,
    const EconomyNameIndex& names, size_t row)
{
    if (query.empty())
        return true;
    // Guards the row against an index built from a shorter list. Checking one vector is enough, as
    // the index gives `node_ids` the same length.
    if (row >= sample.nodes.size() || row >= names.node_names_lower.size())
        return false;
    if (names.node_names_lower[row].find(query) != std::string::npos)
        return true;
    // Any part of the decimal id matches: "12" finds 12, 120 and 312.
    if (names.node_ids[row].find(query) != std::string::npos)
        return true;
    // A node whose zone is not in the catalogue can still be found by name or id, but not by the
    // "unknown zone" text shown for it.
    auto const zone = names.zones_lower.find(sample.nodes[row].zone.value);
    return zone != names.zones_lower.end() && zone->second.find(query) != std::string::npos;
}

// Rows come out in ascending order, so the front is the first match in the sample, which
// `fix_node_selection` falls back on.
std::vector<size_t> collect_matching_nodes(std::string_view query, const net::EconomyDiagnosticsSnapshot& sample,
    const EconomyNameIndex& names)
{
    std::vector<size_t> rows;
    for (size_t row = 0; row < sample.nodes.size(); ++row)
        if (node_matches_filter(query, sample, names, row))
            rows.push_back(row);
    return rows;
}

// Keeps the selection while its node is among the matches, otherwise moves it to the first match,
// and clears it when there is none. The detail column therefore shows no node that the filter
// hides.
void fix_node_selection(EconomyDebugState& state, const net::EconomyDiagnosticsSnapshot& sample,
    const std::vector<size_t>& matching)
{
    if (state.selected_node) {
        bool const still_matches = std::ranges::any_of(matching,
            [&](size_t row) { return sample.nodes[row].id == *state.selected_node; });
        if (still_matches)
            return;
    }
    if (matching.empty())
        state.selected_node.reset();
    else
        state.selected_node = sample.nodes[matching.front()].id;
}

// The order matters: the filter is edited first, the matches are collected from it, the selection
// is fitted to them, and then both columns are drawn from the result.
void show_nodes_tab(const net::EconomyDiagnosticsSnapshot& sample, EconomyDebugState& state)
{
    show_node_filter(state.filter, sample);
    std::vector<size_t> const matching = collect_matching_nodes(node_filter_query(state.filter), sample, state.names);
    fix_node_selection(state, sample, matching);
    show_nodes_columns(matching, state, sample);
}

} // namespace tervanix::client::economy
