/*
 * Draws one node of a technology tree as a framed column and turns a click on its two buttons into
 * a request for the neighbouring rank. Small functions without ImGui calls work out the node, the
 * texts, the enabled flags and the requests; the drawing functions only lay out what they return.
 * A click travels from the rank panel into a slot local to the column, and from there into the
 * window's slot if that is still empty. Everything is computed afresh from the view each frame, so
 * no state is kept here.
 */
#include "client/technology/tech_details.h"

#include "client/contracts/contract_widgets.h"
#include "client/ui/panel_frame.h"
#include "client/ui/panel_palette.h"
#include "client/ui/panel_widgets.h"
#include "client/ui/ui_fonts.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <limits>

namespace tervanix::client::technology {

namespace {

namespace pp = panel_palette;
namespace cr = net::character_client_reliable;

ImVec2 const rank_button_size { 116, 32 };

void space(float points)
{
    ImGui::Dummy({ 0, points });
}

void shown_label(std::string_view family, float size, ImU32 colour, std::string_view text)
{
    panel_text(family, size, colour, text);
    record_technology_text(text);
}

void show_rank_row(const net::TechnologyNodeView& node, ImU32 accent)
{
    float const right = available_right_edge();
    shown_label(mono_medium_family, 10, accent, fmt::format("RANK {} / {}", node.rank, node.max_rank));
    // The badge needs an exact match, so 5 / 5 shows it and 4 / 5 does not. A node with `max_rank`
    // 0 at rank 0 also counts as full.
    if (node.rank != node.max_rank)
        return;
    ImGui::SameLine();
    // The text is measured first so that it can end at the right edge: with the edge at 400 and a
    // badge 50 wide, it starts at 350.
    float const badge = ui_text_size(mono_medium_family, 9, "MAX RANK").x;
    ImGui::SetCursorScreenPos({ right - badge, ImGui::GetCursorScreenPos().y });
    shown_label(mono_medium_family, 9, pp::success, "MAX RANK");
}

void show_rank_bar(const net::TechnologyNodeView& node, ImU32 accent)
{
    // The corner is read before `Dummy` moves the cursor past the bar; both rectangles are then
    // painted from it. At rank 2 of 5 in a width of 200, the accent part is 80 wide.
    ImVec2 const at = ImGui::GetCursorScreenPos();
    float const width = available_width();
    ImGui::Dummy({ width, 4 });
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(at, { at.x + width, at.y + 4 }, pp::line_faint);
    float const fraction = technology_rank_fraction(node);
    if (fraction > 0)
        draw->AddRectFilled(at, { at.x + width * fraction, at.y + 4 }, accent);
}

UiResponse rank_button(std::string_view text, bool enabled, PanelButtonVariant variant,
    const std::optional<std::string>& tooltip)
{
    // The tooltip does not depend on `enabled`, so a disabled button can still say why it is
    // disabled.
    UiResponse const response = show_panel_button(enabled, { text, rank_button_size, variant });
    if (tooltip)
        show_hover_text(response, *tooltip);
    record_technology_button(text, response.rect, enabled);
    return response;
}

// Keeps a wrapping row: the next button goes on this line when it fits.
void next_in_row(float next_width)
{
    ImGui::SameLine();
    if (ImGui::GetCursorScreenPos().x + next_width > available_right_edge())
        ImGui::NewLine();
}

} // namespace

// The selection may name a node that this tree lacks, in which case the first node is shown and
// the selection itself stays as it was. The result points into `tree.nodes`, so it must not be
// kept once the tree changes or goes away.
const net::TechnologyNodeView* shown_technology_node(
    const net::TechnologyTreeView& tree, const std::optional<std::string>& selected_node)
{
    if (selected_node) {
        auto const found = std::ranges::find(tree.nodes, *selected_node, &net::TechnologyNodeView::id);
        if (found != tree.nodes.end())
            return &*found;
    }
    return tree.nodes.empty() ? nullptr : &tree.nodes.front();
}

TechRankButtons tech_rank_buttons(const net::TechnologyNodeView& node, bool busy)
{
    TechRankButtons buttons;
    buttons.allocate_text = node.next_rank_cost ? fmt::format("Apply {} pt", *node.next_rank_cost) : "Apply";
    // `busy` only disables the buttons. The tooltips explain the node's own state, so a node that
    // could be raised but for a pending request gets none, unless it has a locked reason.
    buttons.allocate_enabled = !busy && node.can_allocate;
    // The server's reason wins over the general texts, even for a node at its maximum rank.
    if (node.locked_reason)
        buttons.allocate_tooltip = technology_display_text(*node.locked_reason);
    else if (!node.can_allocate)
        buttons.allocate_tooltip
            = node.rank == node.max_rank ? "Maximum rank reached" : "This rank is not currently available";
    buttons.refund_text = node.refund_points ? fmt::format("Refund +{} pt", *node.refund_points) : "Refund";
    buttons.refund_enabled = !busy && node.can_refund;
    if (!node.can_refund)
        buttons.refund_tooltip = node.rank == 0 ? "No rank to refund" : "An allocated technology depends on this rank";
    return buttons;
}

std::optional<net::CharacterClientReliable> allocate_technology_request(
    const net::WorldVisit& visit, const net::TechnologyNodeView& node, uint64_t revision)
{
    // The request names the rank to reach, not a step: from rank 2 it asks for 3. At the largest
    // u32 the addition would wrap to 0, so no request is made. `can_allocate` is not looked at
    // here; the button's enabled flag covers that.
    if (node.rank == std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return cr::AllocateTechnology { { visit, node.id, node.rank + 1, revision } };
}

std::optional<net::CharacterClientReliable> refund_technology_request(
    const net::WorldVisit& visit, const net::TechnologyNodeView& node, uint64_t revision)
{
    // Rank 0 has nothing below it, and the unsigned subtraction would wrap to the largest u32.
    if (node.rank == 0)
        return std::nullopt;
    return cr::RefundTechnology { { visit, node.id, node.rank - 1, revision } };
}

std::optional<TechRequirementLine> tree_points_line(const net::TechnologyTreeView& tree, const net::TechnologyNodeView& node)
{
    if (node.min_tree_points == 0)
        return std::nullopt;
    // Reaching the minimum exactly is enough: 8 spent against 8 asked is met, 7 is not.
    return TechRequirementLine {
        fmt::format("{} / {} POINTS IN {}", tree.spent_points, node.min_tree_points, tech_tree_caps(tree.kind)),
        tree.spent_points >= node.min_tree_points,
    };
}

std::vector<TechRequirementLine> prerequisite_lines(const net::TechnologyTreeView& tree, const net::TechnologyNodeView& node)
{
    std::vector<TechRequirementLine> lines;
    for (const net::TechPrerequisiteView& prerequisite : node.prerequisites) {
        auto const found = std::ranges::find(tree.nodes, prerequisite.node_id, &net::TechnologyNodeView::id);
        bool const known = found != tree.nodes.end();
        // A prerequisite that this tree does not hold is listed under its raw id at rank 0, so it
        // reads as met only when the required rank is 0 too.
        uint32_t const rank = known ? found->rank : 0;
        std::string const name = technology_display_text(known ? found->display_name : prerequisite.node_id);
        lines.push_back({ fmt::format("{} {}/{}", name, rank, prerequisite.required_rank), rank >= prerequisite.required_rank });
    }
    return lines;
}

float technology_rank_fraction(const net::TechnologyNodeView& node)
{
    // Keeps 0 / 0 from producing a NaN that would end up in the bar's width.
    if (node.max_rank == 0)
        return 0;
    // The division is done in double because a float cannot hold every u32 exactly. A rank above
    // the maximum, such as 7 of 5, is cut to a full bar.
    return std::min(1.0f, float(double(node.rank) / double(node.max_rank)));
}

void show_tech_rank_panel(const net::TechnologyNodeView& node, bool busy, TechnologyRequestSlot& slot,
    const net::WorldVisit& visit, uint64_t revision)
{
    // The flags are settled before either button is drawn, so both judge the same node and the
    // same `busy`.
    TechRankButtons const buttons = tech_rank_buttons(node, busy);
    bool const allocate = rank_button(buttons.allocate_text, buttons.allocate_enabled, PanelButtonVariant::Primary,
        buttons.allocate_tooltip).clicked;
    next_in_row(rank_button_size.x);
    bool const refund = rank_button(buttons.refund_text, buttons.refund_enabled, PanelButtonVariant::Secondary,
        buttons.refund_tooltip).clicked;
    if (allocate)
        if (auto request = allocate_technology_request(visit, node, revision))
            slot = std::move(request);
    if (refund)
        if (auto request = refund_technology_request(visit, node, revision))
            slot = std::move(request);
}

void show_technology_details(const net::TechnologyTreeView& tree, const std::optional<std::string>& selected_node,
    bool pending, TechnologyRequestSlot& window_slot, const net::WorldVisit& visit, uint64_t revision, float width,
    float height)
{
    // The tree kind is part of the child window's id, so ImGui keeps a separate scroll position
    // for each tree.
    ImGui::PushID(int(tree.kind));
    ImGui::BeginChild("technology-details-v2", { width, height }, false, ImGuiWindowFlags_None);
    const net::TechnologyNodeView* node = shown_technology_node(tree, selected_node);
    TechnologyRequestSlot details_slot;
    if (node) {
        ImU32 const accent = tech_tree_accent(tree.kind);
        // A request already waiting in the window's slot this frame disables the buttons just as a
        // pending one does.
        bool const busy = pending || window_slot.has_value();
        ImGui::PushItemWidth(width - 12);
        begin_panel_frame({ .fill = IM_COL32(9, 11, 15, 255), .stroke = pp::line, .margin = FrameMargin::same(16) },
            width - 12);
        shown_label(mono_medium_family, 9, accent, tech_tree_caps(tree.kind));
        space(4);
        shown_label(display_family, 20, pp::text_bright, technology_display_text(node->display_name));
        space(4);
        show_rank_row(*node, accent);
        space(8);
        std::string const description = technology_display_text(node->description);
        panel_text_wrapped(body_family, 13, pp::text_body, description);
        record_technology_text(description);
        space(12);
        show_rank_bar(*node, accent);
        space(12);
        if (auto const line = tree_points_line(tree, *node))
            shown_label(mono_medium_family, 10, line->met ? pp::success : pp::danger, line->text);
        if (!node->prerequisites.empty()) {
            space(8);
            shown_label(mono_medium_family, 9, pp::text_muted, "PREREQUISITES");
            for (const TechRequirementLine& line : prerequisite_lines(tree, *node))
                shown_label(body_family, 11, line.met ? pp::success : pp::danger, line.text);
        }
        if (node->locked_reason) {
            space(8);
            std::string const reason = technology_display_text(*node->locked_reason);
            contracts::show_tone_frame(contracts::tone_red, reason);
            record_technology_text(reason);
        }
        space(12);
        show_tech_rank_panel(*node, busy, details_slot, visit, revision);
        space(8);
        shown_label(mono_family, 9, pp::text_muted, fmt::format("{} TOTAL POINTS INVESTED", node->invested_points));
        end_panel_frame();
        ImGui::PopItemWidth();
    }
    // `EndChild` and `PopID` stay outside the node check: ImGui needs them after `BeginChild` and
    // `PushID` even when the tree is empty and nothing was drawn.
    ImGui::EndChild();
    ImGui::PopID();
    // An earlier request of the same frame is kept and the column's own is dropped.
    if (details_slot && !window_slot)
        window_slot = std::move(details_slot);
}

} // namespace tervanix::client::technology
