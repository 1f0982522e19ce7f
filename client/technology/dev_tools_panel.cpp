/*
 * Turns a row of ImGui buttons into at most one request per frame. The draw function lays out the
 * strip, hands the frame's first click to `apply_dev_tools_click` and returns what that gives
 * back; nothing is sent from here. The two armed flags and the grant amount live in the caller's
 * `TechnologyWindowState`, so they last from frame to frame: one click arms a mass action, and a
 * later click on the confirm button that takes its place yields the request.
 */
#include "client/technology/dev_tools_panel.h"

#include "client/ui/panel_frame.h"
#include "client/ui/panel_palette.h"
#include "client/ui/panel_widgets.h"
#include "client/ui/ui_fonts.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

namespace tervanix::client::technology {

namespace {

namespace pp = panel_palette;
namespace cr = net::character_client_reliable;

ImVec2 const tool_button_size { 116, 32 };
constexpr float grant_field_width = 96;

// Keeps a wrapping row: the next item goes on this line when it fits.
void tools_next_in_row(float next_width)
{
    // `SameLine` comes first because it puts the cursor where the next item would start on this
    // line. With 100 points left, a 116 point button does not fit and `NewLine` ends the row.
    ImGui::SameLine();
    if (ImGui::GetCursorScreenPos().x + next_width > available_right_edge())
        ImGui::NewLine();
}

void upright_separator()
{
    tools_next_in_row(9);
    ImVec2 const at = ImGui::GetCursorScreenPos();
    float const height = ImGui::GetFrameHeight();
    // Draw list calls do not move the cursor, so the `Dummy` claims the room. `at` is read before
    // it because the cursor moves on afterwards.
    ImGui::Dummy({ 1, height });
    ImGui::GetWindowDrawList()->AddLine({ at.x, at.y }, { at.x, at.y + height }, pp::line);
}

bool tool_button(std::string_view text, bool enabled, PanelButtonVariant variant)
{
    tools_next_in_row(tool_button_size.x);
    UiResponse const response = show_panel_button(enabled, { text, tool_button_size, variant });
    record_technology_button(text, response.rect, enabled);
    return response.clicked;
}

void tool_label(std::string_view family, ImU32 colour, std::string_view text)
{
    panel_text(family, 10, colour, text);
    record_technology_text(text);
}

} // namespace

std::string technology_grant_source_key(uint64_t epoch, uint64_t revision, uint64_t points)
{
    return fmt::format("technology-ui:{}:{}:{}", epoch, revision, points);
}

uint64_t clamp_points_to_grant(uint64_t points)
{
    return std::clamp(points, technology_grant_min, technology_grant_max);
}

std::optional<net::CharacterClientReliable> apply_dev_tools_click(
    TechnologyWindowState& state, const net::WorldVisit& visit, uint64_t revision, DevToolsClick click)
{
    switch (click) {
    case DevToolsClick::GrantPoints: {
        uint64_t const points = clamp_points_to_grant(state.points_to_grant);
        // The amount is clamped before the key is built, so key and request carry the same number:
        // 5000 points at epoch 3, revision 7 give "technology-ui:3:7:1000".
        return cr::GrantTechnologyPoints {
            visit, points, technology_grant_source_key(visit.epoch, revision, points), revision
        };
    }
    case DevToolsClick::UnlockAll:
        // Arming one mass action disarms the other, so these clicks never leave both confirm
        // buttons on show.
        state.unlock_all_armed = true;
        state.refund_all_armed = false;
        return std::nullopt;
    case DevToolsClick::ConfirmUnlockAll:
        return cr::UnlockAllTechnology { { visit, revision } };
    case DevToolsClick::CancelUnlockAll:
        state.unlock_all_armed = false;
        return std::nullopt;
    case DevToolsClick::RefundAll:
        state.refund_all_armed = true;
        state.unlock_all_armed = false;
        return std::nullopt;
    case DevToolsClick::ConfirmRefundAll:
        return cr::RefundAllTechnology { { visit, revision } };
    case DevToolsClick::CancelRefundAll:
        state.refund_all_armed = false;
        return std::nullopt;
    }
    // Reached only by a value outside the enumerators.
    return std::nullopt;
}

std::optional<net::CharacterClientReliable> show_dev_tools_panel(
    const net::WorldVisit& visit, const net::TechnologyView& view, TechnologyWindowState& state)
{
    // A click takes effect at once, so the refund group already shows what
    // the unlock group's click of this frame did; one click a frame at most.
    std::optional<net::CharacterClientReliable> request;
    // Kept apart from `request` because arming and cancelling are clicks that make no request;
    // testing `request` alone would let a second click through.
    bool clicked = false;
    auto const take = [&](bool click, DevToolsClick what) {
        if (click && !clicked) {
            clicked = true;
            request = apply_dev_tools_click(state, visit, view.revision, what);
        }
    };
    bool const idle = !state.pending;
    begin_panel_frame({ .fill = from_premultiplied(10, 6, 2, 10), .stroke = pp::accent, .margin = { 12, 12, 8, 8 } });
    tool_label(mono_medium_family, pp::accent, "DEVELOPMENT TOOLS");
    upright_separator();
    tools_next_in_row(40);
    ImGui::AlignTextToFramePadding();
    tool_label(mono_family, pp::text_muted, "GRANT");
    tools_next_in_row(grant_field_width);
    ImGui::SetNextItemWidth(grant_field_width);
    uint64_t const low = technology_grant_min;
    uint64_t const high = technology_grant_max;
    ImGui::DragScalar("##points_to_grant", ImGuiDataType_U64, &state.points_to_grant, 1.0f, &low, &high, "%llu",
        ImGuiSliderFlags_AlwaysClamp);
    // `AlwaysClamp` limits what an edit of the field writes. This line also corrects a value the
    // state arrived with, such as 0, which becomes 1.
    state.points_to_grant = clamp_points_to_grant(state.points_to_grant);
    take(tool_button("Grant points", idle, PanelButtonVariant::Primary), DevToolsClick::GrantPoints);
    upright_separator();
    if (state.unlock_all_armed) {
        take(tool_button("Confirm unlock all", idle, PanelButtonVariant::Danger), DevToolsClick::ConfirmUnlockAll);
        // Both cancel buttons carry the same text, so each gets its own ImGui id scope. Cancel
        // ignores `idle`: disarming makes no request, so it stays usable while one is pending.
        ImGui::PushID("unlock");
        take(tool_button("Cancel", true, PanelButtonVariant::Secondary), DevToolsClick::CancelUnlockAll);
        ImGui::PopID();
    } else {
        take(tool_button("Unlock all", idle, PanelButtonVariant::Secondary), DevToolsClick::UnlockAll);
    }
    if (state.refund_all_armed) {
        take(tool_button("Confirm refund all", idle, PanelButtonVariant::Danger), DevToolsClick::ConfirmRefundAll);
        ImGui::PushID("refund");
        take(tool_button("Cancel", true, PanelButtonVariant::Secondary), DevToolsClick::CancelRefundAll);
        ImGui::PopID();
    } else {
        take(tool_button("Refund all", idle, PanelButtonVariant::Secondary), DevToolsClick::RefundAll);
    }
    end_panel_frame();
    return request;
}

} // namespace tervanix::client::technology
