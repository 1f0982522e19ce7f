/*
 * Runs drawing callbacks handed in by other windows and draws two small widgets itself, a cargo
 * row and a blank button. Callbacks are called at once and not kept, and an empty one is skipped.
 * The cargo row puts the cursor back after placing its amount, and the button's style changes end
 * with its own scope, so the caller's layout carries on undisturbed.
 */
#include "client/ui/ground_panels.h"

#include "client/ui/panel_frame.h"
#include "client/ui/panel_widgets.h"
#include "client/ui/ui_fonts.h"
#include "client/ui/ui_item_log.h"

#include <fmt/format.h>

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace tervanix::client {

namespace {

constexpr float builder_button_side = 24;

} // namespace

void show_inventory_list_pane(const std::function<void()>& inventory_list)
{
    if (inventory_list)
        inventory_list();
}

void show_inventory_detail_pane(const std::function<void()>& item_detail)
{
    if (item_detail)
        item_detail();
}

std::string cargo_amount_text(float amount)
{
    // Formatting an infinite or NaN amount gives "inf" or "nan"; neither is
    // a quantity a pilot can read.
    if (!std::isfinite(amount))
        return "0";
    return fmt::format("{:.0f}", amount);
}

void show_ship_cargo_row(std::string_view resource_name, float amount)
{
    UiStyle const style = current_ui_style();
    ImVec2 const row = ImGui::GetCursorScreenPos();
    float const right = available_right_edge();
    ImGui::TextUnformatted(resource_name.data(), resource_name.data() + resource_name.size());
    note_ui_text(resource_name);
    float const name_height = ImGui::GetItemRectSize().y;
    // Where the next row starts; restored at the end so that placing the amount does not shift the
    // rows below.
    ImVec2 const after = ImGui::GetCursorScreenPos();

    std::string const text = cargo_amount_text(amount);
    TextRole const mono = style.text.monospace;
    ImFont* font = ui_font(mono.family, mono.size);
    float const size = font ? font->FontSize : mono.size;
    float const width = font ? font->CalcTextSizeA(size, FLT_MAX, 0, text.c_str()).x : 0;
    // Centres the amount on the name: a 14-point font beside an 18-point name starts 2 points
    // lower.
    ImGui::SetCursorScreenPos({ right - width, row.y + std::max(0.0f, name_height - size) * 0.5f });
    // GetColorU32 applies the style's alpha, so the amount fades together with the name in a
    // dimmed scope.
    panel_text(mono.family, mono.size, ImGui::GetColorU32(ImGuiCol_Text), text);
    ImGui::SetCursorScreenPos(after);
}

void show_navigation_catalog_scope(const std::function<void()>& catalog_state)
{
    ScopedUiStyle scope(panel_ui_style(current_ui_style()));
    if (catalog_state)
        catalog_state();
}

UiResponse show_builder_icon_button_base(bool enabled, std::string_view id)
{
    bool const disable_here = !enabled && !ui_disabled();
    if (disable_here)
        ImGui::BeginDisabled();
    // Declared outside the block so that the style scope ends before EndDisabled, closing the two
    // scopes in reverse order.
    UiResponse response;
    {
        UiStyle style = current_ui_style();
        // Exactly 24 x 24: no padding or interact height may grow it.
        style.interact_size.y = 0;
        style.toolkit.FramePadding = { 0, 0 };
        ScopedUiStyle scope(std::move(style));
        response = show_framed_button(
            { .text = {}, .min_size = { builder_button_side, builder_button_side }, .frame = false, .id = id });
    }
    if (disable_here)
        ImGui::EndDisabled();
    return response;
}

} // namespace tervanix::client
