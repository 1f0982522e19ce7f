/*
 * Draws the economy window around the tab pages: it sizes and places the window, then draws the
 * sample header, the tab strip and the body of the chosen tab. Control runs from the window
 * through the page to the tab body, and the window state passed along holds the open flag, the tab
 * and the name index. The strip is drawn before the body, so a click on a tab changes the page in
 * the same frame. When the caller wants a record of what was drawn, it is registered before
 * drawing starts and withdrawn afterwards.
 */
#include "client/economy/economy_debug_ui.h"

#include "client/economy/economy_table_widgets.h"
#include "client/economy/economy_tabs.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>

namespace tervanix::client::economy {

EconomyWindowSize economy_window_size(float screen_width, float screen_height)
{
    // Per axis: the screen less a 24-point margin, within 336 x 280 and 1320 x 780.
    float const width = std::clamp(screen_width - 24, 336.0f, 1320.0f);
    float const height = std::clamp(screen_height - 24, 280.0f, 780.0f);
    // The minimum never exceeds the first size. A 1280 x 720 screen gives 1256 x 696 with a
    // minimum of 620 x 360; a 320 x 240 screen gives 336 x 280 for both.
    return { width, height, std::min(width, 620.0f), std::min(height, 360.0f) };
}

void show_universe_economy(ImGuiContext* ui, const net::EconomyDiagnosticsSnapshot& sample, EconomyDebugState& state,
    EconomyWindowDrawn* drawn)
{
    if (!ui || !state.open)
        return;
    ImGui::SetCurrentContext(ui);
    refresh_economy_name_index(state.names, sample);
    record_economy_drawing(drawn);

    ImVec2 const screen = ImGui::GetIO().DisplaySize;
    EconomyWindowSize const size = economy_window_size(screen.x, screen.y);
    // The pivot of 0.5 centres the window on that point. The condition applies position and size
    // only at first, so later frames keep the player's own.
    ImGui::SetNextWindowPos({ screen.x / 2, screen.y / 2 }, ImGuiCond_FirstUseEver, { 0.5f, 0.5f });
    ImGui::SetNextWindowSize({ size.default_width, size.default_height }, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSizeConstraints({ size.min_width, size.min_height }, { FLT_MAX, FLT_MAX });
    // The toolkit clears this flag when the close button is pressed; it is carried into
    // `state.open` only after the frame is finished.
    bool open = true;
    if (ImGui::Begin(economy_window_name, &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        if (drawn) {
            ImVec2 const at = ImGui::GetWindowPos(), extent = ImGui::GetWindowSize();
            drawn->window = ImVec4 { at.x, at.y, at.x + extent.x, at.y + extent.y };
            drawn->size = extent;
        }
        show_economy_page(sample, state);
    }
    // `End` must follow `Begin` even when `Begin` returned false; the same holds for the child
    // area of the page.
    ImGui::End();
    // Withdrawn here so that later drawing cannot write to a record that belongs to this call's
    // caller.
    record_economy_drawing(nullptr);
    if (!open)
        state.open = false;
}

void show_economy_page(const net::EconomyDiagnosticsSnapshot& sample, EconomyDebugState& state)
{
    show_economy_sample_header(sample);
    show_economy_tab_strip(state.tab);
    // Sequence 0 stands for no sample yet; the page is still drawn below the notice.
    if (sample.sequence == 0) {
        show_coloured_label("Waiting for the first authoritative economy sample.", economy_colours::attention);
        ImGui::Dummy({ 0, 6 });
    }
    // The page takes the rest of the window whatever its content.
    if (ImGui::BeginChild("economy_debug_page", { 0, 0 }))
        show_economy_tab_body(sample, state);
    ImGui::EndChild();
}

void show_economy_sample_header(const net::EconomyDiagnosticsSnapshot& sample)
{
    WrapRow row;
    row.strong_label(fmt::format("Sample #{}", sample.sequence));
    row.separator();
    row.label(fmt::format("tick {}", sample.simulation_tick));
    row.separator();
    row.label(fmt::format("planning cycle {}", sample.planning_cycle));
    if (sample.generated_at_unix_ms != 0) {
        row.separator();
        row.label(fmt::format("unix {} ms", sample.generated_at_unix_ms));
    }
    if (net::is_bounded_projection(sample)) {
        row.separator();
        row.coloured_label("bounded projection", economy_colours::attention);
    }
}

void show_economy_tab_strip(EconomyDebugTab& tab)
{
    WrapRow row;
    EconomyWindowDrawn* drawn = economy_drawing_record();
    for (EconomyDebugTab const each : economy_debug_tabs) {
        std::string_view const text = economy_debug_tab_text(each);
        ImVec2 const text_size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
        // The row is told the width before the item is submitted, and the selectable is given the
        // same width.
        row.place(text_size.x);
        if (ImGui::Selectable(std::string(text).c_str(), tab == each, 0, text_size))
            tab = each;
        if (drawn) {
            ImVec2 const min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
            drawn->tab_rects.push_back({ min.x, min.y, max.x, max.y });
        }
    }
}

void show_economy_tab_body(const net::EconomyDiagnosticsSnapshot& sample, EconomyDebugState& state)
{
    // Costs two comparisons when the index is current, and keeps the names right for a caller that
    // draws the body directly. The Nodes tab relies on it, since it reads `state.names` itself.
    const EconomyNameIndex& names = refresh_economy_name_index(state.names, sample);
    switch (state.tab) {
    case EconomyDebugTab::Overview: show_overview_tab(sample, names); break;
    // This tab takes the whole state because it changes the filter and the selection.
    case EconomyDebugTab::Nodes: show_nodes_tab(sample, state); break;
    case EconomyDebugTab::Orders: show_orders_tab(sample, names); break;
    case EconomyDebugTab::Logistics: show_logistics_tab(sample, names); break;
    case EconomyDebugTab::Conservation: show_conservation_tab(sample, names); break;
    }
}

} // namespace tervanix::client::economy
