/*
 * Draws the technology window for one frame and gathers what the pilot asked for into at most one
 * request. The entry point first fits the state to the visit, then opens a fixed window whose body
 * is laid out from top to bottom: header, notice, tree cards, development tools, and the graph
 * beside the details. A card click only changes the local selection, while the development tools
 * and the details share one request slot. A filled slot marks the state pending until a server
 * answer, another visit or closing the window ends that. Until a view has arrived, only a
 * synchronizing notice appears.
 */
#include "client/technology/tech_tree_ui.h"

#include "client/contracts/contract_widgets.h"
#include "client/technology/dev_tools_panel.h"
#include "client/technology/tech_details.h"
#include "client/technology/tech_graph.h"
#include "client/ui/panel_frame.h"
#include "client/ui/panel_palette.h"
#include "client/ui/panel_widgets.h"
#include "client/ui/ui_fonts.h"
#include "client/ui/ui_style.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>

namespace tervanix::client::technology {

namespace {

namespace pp = panel_palette;

// Left to right order of the cards. show_tree_cards divides the width by a literal 3, so a change
// in the number of entries must be made there too.
constexpr std::array<net::TechTreeId, 3> tree_order {
    net::TechTreeId::Exploration, net::TechTreeId::Crafting, net::TechTreeId::Combat
};
constexpr std::string_view kicker = "TECHNOLOGY SPECIALIST // PILOT DEVELOPMENT";

void tree_space(float points)
{
    ImGui::Dummy({ 0, points });
}

// Draws a line and records it in one step, so that the frame's record matches what was shown.
void tree_shown_label(std::string_view family, float size, ImU32 colour, std::string_view text)
{
    panel_text(family, size, colour, text);
    record_technology_text(text);
}

// Pushes two colours and three style variables; pop_window_look pops exactly those counts, so the
// two must change together.
void push_window_look()
{
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(from_premultiplied(7, 8, 11, 246)));
    ImGui::PushStyleColor(ImGuiCol_Border, ImGui::ColorConvertU32ToFloat4(pp::line));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, { 24, 24 });
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 3);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
}

void pop_window_look()
{
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
}

// The window's shadow: black at alpha 170, 12 points down, blurred 32.
void paint_window_shadow(const UiRect& window)
{
    // The background list is drawn behind all ImGui windows, so the shadow cannot cover the window
    // itself.
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    constexpr int layers = 8;
    // Imitates a blur with eight stacked rectangles, growing by 16 points for the outermost down
    // to 2 for the innermost. Each has alpha 170 / 8 = 21, so the outer rim gets one faint layer
    // while the middle, under all eight, ends up about half opaque.
    for (int layer = layers; layer >= 1; --layer) {
        float const grow = 32.0f * 0.5f * float(layer) / layers;
        draw->AddRectFilled({ window.x0 - grow, window.y0 + 12 - grow }, { window.x1 + grow, window.y1 + 12 + grow },
            IM_COL32(0, 0, 0, 170 / layers), 3 + grow);
    }
}

void show_header(const TechnologyWindowState& state, const net::TechnologyView& view)
{
    ImVec2 const start = ImGui::GetCursorScreenPos();
    float const top = start.y;
    float const right = available_right_edge();
    ImGui::BeginGroup();
    tree_shown_label(mono_medium_family, 10, pp::accent, kicker);
    tree_shown_label(display_family, 28, pp::text_bright, "Technology Grid");
    ImGui::EndGroup();
    float const bottom = ImGui::GetCursorScreenPos().y;

    std::string const points = points_available_text(view);
    std::string const lifetime = lifetime_points_text(view, state.pending);
    // The title block on the left has already moved the cursor down, so this returns to the same
    // top for the right-aligned block. The group must begin at its intended x, as ImGui takes a
    // group's left edge from the cursor.
    ImGui::SetCursorScreenPos({ right - ui_text_size(mono_medium_family, 14, points).x, top });
    ImGui::BeginGroup();
    float const points_width = ui_text_size(mono_medium_family, 14, points).x;
    ImGui::SetCursorScreenPos({ right - points_width, top });
    tree_shown_label(mono_medium_family, 14, pp::accent, points);
    float const lifetime_width = ui_text_size(mono_family, 10, lifetime).x;
    // ImGui puts the next line at the group's left edge. The x is set again from this text's own
    // width, so that both lines end at the right edge; the y is kept.
    ImGui::SetCursorScreenPos({ right - lifetime_width, ImGui::GetCursorScreenPos().y });
    tree_shown_label(mono_family, 10, state.pending ? pp::accent : pp::text_muted, lifetime);
    ImGui::EndGroup();
    float const right_bottom = ImGui::GetCursorScreenPos().y;
    // Continues below the taller of the two blocks. The empty item after the move makes ImGui
    // count the new position as part of the window's content.
    ImGui::SetCursorScreenPos({ start.x, std::max(bottom, right_bottom) });
    ImGui::Dummy({ 0, 0 });
}

void show_tree_cards(TechnologyWindowState& state)
{
    const net::TechnologyView& view = *state.view;
    // Sets 16 points aside for the gaps between three cards: a width of 1000 gives (1000 - 16) / 3
    // = 328 each. Below a width of 376 the cards stay at 120 and no longer fit in the row.
    float const card_width = std::max((available_width() - 16) / 3, 120.0f);
    // The click is applied after the loop, so all cards of this frame are drawn from the same
    // selection.
    std::optional<net::TechTreeId> chosen;
    for (size_t i = 0; i < tree_order.size(); ++i) {
        net::TechTreeId const tree = tree_order[i];
        if (i > 0)
            ImGui::SameLine();
        bool const selected = tree == state.selected_tree;
        UiStyle style = current_ui_style();
        WidgetVisuals const look = selected
            ? WidgetVisuals { pp::surface, pp::accent_tint, pp::accent, pp::accent }
            : WidgetVisuals { pp::surface, pp::surface, pp::line_faint, pp::text_body };
        WidgetVisuals hovered = look;
        hovered.border = pp::accent;
        style.widgets = { look, look, hovered, hovered, hovered };
        std::string const text = tree_card_text(tree, view);
        UiResponse response;
        {
            ScopedUiStyle const scope(std::move(style));
            ImGui::PushID(int(tree));
            response = show_framed_button({ .text = text, .min_size = { card_width, 36 }, .font = { display_family, 12 } });
            ImGui::PopID();
        }
        paint_left_accent_bar(response.rect, 3, tech_tree_accent(tree));
        record_technology_button(text, response.rect, true);
        if (response.clicked)
            chosen = tree;
    }
    if (chosen)
        select_technology_tree(state, *chosen);
}

void show_synchronizing()
{
    tree_shown_label(mono_medium_family, 10, pp::accent, kicker);
    tree_space(8);
    show_notice_panel("SYNCHRONIZING TECHNOLOGY PROFILE",
        "Waiting for the specialist's authoritative development record.", pp::info);
}

TechnologyRequestSlot show_body(TechnologyWindowState& state, const net::WorldVisit& visit)
{
    ScopedUiStyle const panel(panel_ui_style(current_ui_style()));
    TechnologyRequestSlot slot;
    if (!state.view) {
        show_synchronizing();
        return slot;
    }
    show_header(state, *state.view);
    if (state.notice) {
        tree_space(8);
        std::string const notice = technology_display_text(*state.notice);
        contracts::show_tone_frame(contracts::tone_red, notice);
        record_technology_text(notice);
    }
    tree_space(12);
    show_tree_cards(state);
    // The cards may have changed the selection; the view itself stays.
    const net::TechnologyView& view = *state.view;
    if (view.dev_controls) {
        tree_space(8);
        // The details panel below receives this same slot, so at most one request leaves the frame
        // even if both panels write one.
        slot = show_dev_tools_panel(visit, view, state);
    }
    tree_space(12);
    // Measured only now, because the notice and the development tools above take a varying share
    // of the height.
    TechnologyColumns const columns = technology_columns(available_width(), ImGui::GetContentRegionAvail().y);
    if (const net::TechnologyTreeView* tree = find_technology_tree(view, state.selected_tree)) {
        ImGui::BeginGroup();
        show_technology_graph(*tree, state.selected_node, columns.graph_width, columns.height);
        ImGui::EndGroup();
        // The same 14 points that technology_columns subtracts for the gap; change both together.
        ImGui::SameLine(0, 14);
        ImGui::BeginGroup();
        show_technology_details(
            *tree, state.selected_node, state.pending, slot, visit, view.revision, columns.details_width, columns.height);
        ImGui::EndGroup();
    } else {
        show_notice_panel("TREE UNAVAILABLE", "This technology discipline is not available in the current profile.",
            pp::danger);
    }
    // Marked after all drawing, so this frame's header was still drawn with the old pending value
    // and the next frame is the first to show "PROCESSING".
    if (slot)
        mark_technology_request_sent(state);
    return slot;
}

} // namespace

// A 1920 x 1080 screen at the origin leaves 1896 x 1056 inside the margin, which is cut to 1180 x
// 760 and centred at x 370 to 1550 and y 160 to 920.
UiRect technology_window_rect(const UiRect& screen)
{
    UiRect const inner { screen.x0 + 12, screen.y0 + 12, screen.x1 - 12, screen.y1 - 12 };
    float const inner_width = inner.width();
    float const inner_height = inner.height();
    // A comparison with a NaN size keeps the inner size.
    float const width = inner_width > 1180 ? 1180 : inner_width;
    float const height = inner_height > 760 ? 760 : inner_height;
    float const centre_x = (inner.x0 + inner.x1) / 2;
    float const centre_y = (inner.y0 + inner.y1) / 2;
    return { centre_x - width / 2, centre_y - height / 2, centre_x + width / 2, centre_y + height / 2 };
}

TechnologyColumns technology_columns(float available_width, float available_height)
{
    float const height = std::max(available_height, 160.0f);
    // The details take 30 percent of the width, held between 240 and 320, but yield when that
    // would leave the graph too little. A width of 1100 gives 320 and a graph of 766; 500 gives
    // 220 and 266. At 360 both minimums apply, 160 and 200, and with the gap the columns are wider
    // than the space.
    float const details = std::min(std::clamp(0.3f * available_width, 240.0f, 320.0f), std::max(available_width - 280, 160.0f));
    float const graph = std::max(available_width - details - 14, 200.0f);
    return { graph, details, height };
}

std::string tree_card_text(net::TechTreeId tree, const net::TechnologyView& view)
{
    const net::TechnologyTreeView* found = find_technology_tree(view, tree);
    // A tree the view does not hold still gets its card, with 0 points spent.
    return fmt::format("{}  //  {} SPENT", tech_tree_caps(tree), found ? found->spent_points : 0);
}

std::string points_available_text(const net::TechnologyView& view)
{
    return fmt::format("{} POINTS AVAILABLE", view.available_points);
}

std::string lifetime_points_text(const net::TechnologyView& view, bool pending)
{
    return fmt::format("{} LIFETIME{}", view.lifetime_points, pending ? "  //  PROCESSING" : "");
}

void sync_technology_visit(TechnologyWindowState& state, const net::WorldVisit& visit)
{
    // An empty visit compares unequal, so a closed window opens here. If apply_technology_view has
    // already adopted this visit, the early return keeps the view it stored.
    if (state.visit == visit)
        return;
    // Saved across the reset below, which puts every other field back to its default and so also
    // drops the old visit's view.
    uint64_t const grant = state.points_to_grant;
    state = TechnologyWindowState {};
    state.visit = visit;
    state.points_to_grant = grant;
}

// Leaves `selected_tree` and `points_to_grant` alone. Closing an already closed window changes
// nothing, so this can run every frame.
void close_technology_window(TechnologyWindowState& state)
{
    state.visit.reset();
    state.view.reset();
    state.selected_node.reset();
    state.pending = false;
    state.notice.reset();
    state.unlock_all_armed = false;
    state.refund_all_armed = false;
}

void select_technology_tree(TechnologyWindowState& state, net::TechTreeId tree)
{
    state.selected_tree = tree;
    // Without a view, or for a tree without nodes, no node stays selected. Clicking the card that
    // is already selected also jumps back to its first node.
    state.selected_node = state.view ? first_technology_node(*state.view, tree) : std::nullopt;
    state.unlock_all_armed = false;
    state.refund_all_armed = false;
}

void mark_technology_request_sent(TechnologyWindowState& state)
{
    state.pending = true;
    // An older refusal would otherwise stand beside the new request, and a confirmation armed
    // before it would still be armed afterwards.
    state.notice.reset();
    state.unlock_all_armed = false;
    state.refund_all_armed = false;
}

void show_notice_panel(std::string_view title, std::string_view body, uint32_t accent)
{
    begin_panel_frame({ .fill = IM_COL32(9, 11, 15, 255), .stroke = pp::line, .margin = FrameMargin::same(16) },
        available_width());
    tree_shown_label(mono_medium_family, 10, accent, title);
    tree_space(4);
    panel_text_wrapped(body_family, 13, pp::text_muted, body);
    // The wrapped body does not go through tree_shown_label, so it is recorded by hand.
    record_technology_text(body);
    end_panel_frame();
}

std::optional<net::CharacterClientReliable> show_technology_specialist(
    ImGuiContext* ui, const net::WorldVisit& visit, TechnologyWindowState& state, TechnologyWindowDrawn* drawn)
{
    // Comes before the font check, so the state follows the visit even in a frame that draws
    // nothing.
    sync_technology_visit(state, visit);
    ImGui::SetCurrentContext(ui);
    if (!ensure_ui_fonts())
        return std::nullopt;
    if (drawn)
        *drawn = {};
    // From here on every path must reach the matching call with null below, or the global would
    // keep pointing at the caller's record after this function returns. A null `drawn` switches
    // recording off.
    record_technology_drawing(drawn);

    ImGuiViewport const* viewport = ImGui::GetMainViewport();
    UiRect const screen { viewport->WorkPos.x, viewport->WorkPos.y, viewport->WorkPos.x + viewport->WorkSize.x,
        viewport->WorkPos.y + viewport->WorkSize.y };
    UiRect const rect = technology_window_rect(screen);
    // Set in every frame, so the window follows changes of the viewport's work area.
    ImGui::SetNextWindowPos({ rect.x0, rect.y0 }, ImGuiCond_Always);
    ImGui::SetNextWindowSize({ rect.width(), rect.height() }, ImGuiCond_Always);
    TechnologyRequestSlot slot;
    push_window_look();
    // ImGui builds the window's identity from the part after "###", so the visible title can
    // change without creating a new window.
    if (ImGui::Begin("Technology Specialist###technology-specialist-window-v2", nullptr,
            ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize
                | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar
                | ImGuiWindowFlags_NoScrollWithMouse)) {
        paint_window_shadow(rect);
        if (drawn)
            drawn->window = rect;
        slot = show_body(state, visit);
    }
    // ImGui requires End for every Begin, also when Begin returned false, so this stays outside
    // the condition.
    ImGui::End();
    pop_window_look();
    record_technology_drawing(nullptr);
    return slot;
}

} // namespace tervanix::client::technology
