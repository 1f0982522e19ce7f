/*
 * Draws the contract log window and the card of a single active contract, and turns a button click
 * into a request that is returned to the caller, not sent from here. show_contract_log reads the
 * log, the pending request and the current refusal from the shared ContractUiState, then draws one
 * card per active contract. Each card asks active_card_buttons what the player may do, which
 * depends on the contract, the agent being visited (if any) and whether a request is pending.
 * Everything is drawn with immediate-mode ImGui calls, so cursor moves and push/pop pairs must
 * stay in order.
 */
#include "client/contracts/contract_log.h"

#include "client/contracts/contract_tracker.h"
#include "client/contracts/contract_widgets.h"
#include "client/ui/contract_panels.h"
#include "client/ui/panel_frame.h"
#include "client/ui/panel_palette.h"
#include "client/ui/panel_widgets.h"
#include "client/ui/ui_fonts.h"
#include "client/ui/ui_style.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

namespace tervanix::client::contracts {

namespace {

namespace pp = panel_palette;
namespace qr = net::quest_request;

// Falls back to the requested size when the font is missing, so layout sums still have a usable
// height.
float font_height(std::string_view family, float size)
{
    ImFont* font = ui_font(family, size);
    return font ? font->FontSize : size;
}

void space(float height)
{
    ImGui::Dummy({ 0, height });
}

// A label whose left end sits at x, centred on a row from `top`, `height` high.
void label_at(float x, float top, float height, std::string_view family, float size, ImU32 colour, std::string_view text)
{
    // With a row 17 high and text 9 high the label starts 4 below `top`; text taller than the row
    // starts at `top` instead of above it.
    ImGui::SetCursorScreenPos({ x, top + std::max(0.0f, height - font_height(family, size)) / 2 });
    panel_text(family, size, colour, text);
}

// Title on the left; right-aligned from the edge: the tier badge, the
// status, and "TRACKED" for the tracked contract.
void show_card_title_row(const net::ActiveQuestView& quest, bool tracked)
{
    bool const ready = quest.status == net::QuestStatus::ReadyToTurnIn;
    ImVec2 const at = ImGui::GetCursorScreenPos();
    float const right = available_right_edge();
    float const row = font_height(display_family, 17);
    float const gap = 8;
    // Used only to measure the badge, which show_tier_badge draws itself; if the two texts or
    // paddings differ, the badge no longer ends at the right edge. Only ASCII letters are raised
    // ('a' 97 becomes 'A' 65), other bytes pass unchanged.
    std::string const tier = [&] {
        std::string word(contract_tier_word(quest.details.tier));
        std::ranges::transform(word, word.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; });
        return word;
    }();
    float const badge_width = ui_text_size(mono_medium_family, 9, tier).x + 16;
    float const badge_height = font_height(mono_medium_family, 9) + 8;
    std::string_view const status = ready ? "READY TO TURN IN" : "ACTIVE";
    // Positions are worked out from the right edge inwards, so each label needs the width of what
    // stands to its right before it can be placed.
    float const status_x = right - badge_width - gap - ui_text_size(mono_medium_family, 9, status).x;

    panel_text(display_family, 17, pp::text_bright, shown_text(quest.details.title));
    float const bottom = ImGui::GetCursorScreenPos().y;
    if (tracked)
        label_at(status_x - gap - ui_text_size(mono_medium_family, 9, "TRACKED").x, at.y, row, mono_medium_family, 9, pp::accent,
            "TRACKED");
    label_at(status_x, at.y, row, mono_medium_family, 9, ready ? pp::success : pp::info, status);
    ImGui::SetCursorScreenPos({ right - badge_width, at.y + std::max(0.0f, row - badge_height) / 2 });
    show_tier_badge(quest.details.tier);
    // Continues below whichever ends lower, the title or the badge. The empty item after it makes
    // ImGui count the moved cursor as part of the content.
    ImGui::SetCursorScreenPos({ at.x, std::max(bottom, ImGui::GetCursorScreenPos().y) });
    ImGui::Dummy({ 0, 0 });
}

void show_issuer_row(const net::ActiveQuestView& quest)
{
    panel_text(mono_family, 10, pp::text_muted, "ISSUER  " + shown_text(quest.details.issuer.display));
    ImGui::SameLine(0, 12);
    ImVec2 const at = ImGui::GetCursorScreenPos();
    float const height = font_height(mono_family, 10);
    // Reserves the one-pixel column for the divider, because a line on the draw list takes no
    // layout space. The half-pixel offset centres the line on that column.
    ImGui::Dummy({ 1, height });
    ImGui::GetWindowDrawList()->AddLine({ at.x + 0.5f, at.y + 2 }, { at.x + 0.5f, at.y + height - 2 }, pp::line);
    ImGui::SameLine(0, 12);
    panel_text(mono_medium_family, 10, pp::success, "REWARD  " + reward_text(quest.details.reward));
}

// Gives each card its own ID scope, since the button labels repeat from card to card. The raw
// bytes are hashed as a range, so zero bytes do not cut the ID short; `value` must hold its bytes
// inline. The caller must call ImGui::PopID.
void push_quest_id(const net::QuestInstanceId& id)
{
    auto const* bytes = reinterpret_cast<const char*>(&id.value);
    ImGui::PushID(bytes, bytes + sizeof(id.value));
}

} // namespace

// Without an agent only tracking can be enabled. Turning in also needs the issuing station, and a
// wrong station is explained before an incomplete objective. The hover text stays empty when
// nothing but `busy` blocks the button.
ActiveCardButtons active_card_buttons(const net::ActiveQuestView& quest, const std::optional<CardAgent>& agent, bool busy)
{
    ActiveCardButtons buttons;
    buttons.track_enabled = !busy;
    if (!agent)
        return buttons;
    buttons.abandon_enabled = !busy;
    bool const at_issuer = quest.details.issuer.id == agent->station;
    // A Supply contract counts as deliverable whatever its status; the others must have reached
    // ReadyToTurnIn.
    bool const deliverable = std::holds_alternative<net::quest_objective::Supply>(quest.details.objective)
        || quest.status == net::QuestStatus::ReadyToTurnIn;
    buttons.turn_in_enabled = !busy && at_issuer && deliverable;
    if (!at_issuer)
        buttons.turn_in_hover = "Return to the issuing station";
    else if (!deliverable)
        buttons.turn_in_hover = "Objective incomplete";
    return buttons;
}

std::string reward_text(const net::QuestRewardView& reward)
{
    return fmt::format("{} cr  |  {} tech", reward.credits, reward.technology_points);
}

// Two active contracts at revision 7 give "2/3 ACTIVE  //  REV 0007"; a revision above 9999 is
// printed in full. The 3 is fixed text, not read from the log.
std::string contract_log_status(const std::optional<net::QuestLogView>& log)
{
    if (!log)
        return "LINK PENDING";
    return fmt::format("{}/3 ACTIVE  //  REV {:04}", log->active.size(), log->revision);
}

std::optional<net::QuestClientRequest> show_active_contract_card(const net::ActiveQuestView& quest,
    const net::QuestLogView& log, const std::optional<CardAgent>& agent, bool busy)
{
    bool const tracked = log.tracked == quest.id;
    bool const ready = quest.status == net::QuestStatus::ReadyToTurnIn;
    ActiveCardButtons const buttons = active_card_buttons(quest, agent, busy);
    std::optional<net::QuestClientRequest> request;
    push_quest_id(quest.id);
    begin_contract_card();
    show_card_title_row(quest, tracked);
    space(8);
    panel_text(body_strong_family, 12, pp::info, format_objective_progress(quest));
    space(4);
    show_issuer_row(quest);
    space(8);
    show_progress_bar(progress_fraction(quest), ready ? pp::success : pp::info);
    space(8);
    // An empty id in Track means untrack. This request carries the log's revision, while Abandon
    // and Turn In carry the contract's own revision and the agent's visit.
    if (show_panel_button(buttons.track_enabled, { tracked ? "Untrack" : "Track", { 108, 32 }, PanelButtonVariant::Secondary })
            .clicked)
        request = qr::Track { tracked ? std::nullopt : std::optional(quest.id), log.revision };
    if (agent) {
        ImGui::SameLine();
        if (show_panel_button(buttons.abandon_enabled, { "Abandon", { 108, 32 }, PanelButtonVariant::Danger }).clicked)
            request = qr::Abandon { agent->visit, quest.id, quest.revision };
        ImGui::SameLine();
        UiResponse const turn_in =
            show_panel_button(buttons.turn_in_enabled, { "Turn In", { 108, 32 }, PanelButtonVariant::Primary });
        if (turn_in.clicked)
            request = qr::TurnIn { agent->visit, quest.id, quest.revision };
        // Hidden while busy, because the button is then disabled for a reason the text does not
        // give.
        if (!busy && buttons.turn_in_hover)
            show_hover_text(turn_in, *buttons.turn_in_hover);
    }
    end_contract_card();
    ImGui::PopID();
    return request;
}

// Takes the screen minus the inset and clamps each side on its own. With the log window's values,
// a 1920x1080 screen gives 1856x1000, cut to 820x680; an 800x600 one gives 736x520; a width of 500
// gives 436, raised to 540, so the window can exceed a small screen.
WindowSize contract_window_size(WindowSize screen, WindowSize inset, WindowSize smallest, WindowSize largest)
{
    auto const fit = [](float value, float low, float high) {
        if (!(value >= low)) // a screen size that is not a number counts as small
            return low;
        return std::min(value, high);
    };
    return { fit(screen.width - inset.width, smallest.width, largest.width),
        fit(screen.height - inset.height, smallest.height, largest.height) };
}

// Must run before ImGui::Begin, which reads these values for the window. pop_contract_window_look
// has to pop exactly as many colours and variables as are pushed here.
void push_contract_window_look()
{
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(from_premultiplied(7, 8, 11, 246)));
    ImGui::PushStyleColor(ImGuiCol_Border, ImGui::ColorConvertU32ToFloat4(pp::line));
    ImGui::PushStyleColor(ImGuiCol_TitleBg, ImGui::ColorConvertU32ToFloat4(pp::surface));
    ImGui::PushStyleColor(ImGuiCol_TitleBgActive, ImGui::ColorConvertU32ToFloat4(pp::surface));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, { 24, 24 });
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 3);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
}

void pop_contract_window_look()
{
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(4);
}

// Returns the request chosen this frame, if any, and clears log_window_open once the player closes
// the window.
std::optional<net::QuestClientRequest> show_contract_log(
    ImGuiContext* ui, ContractUiState& state, ContractInstant now, bool& log_window_open)
{
    if (!log_window_open)
        return std::nullopt;
    std::optional<net::QuestLogView> const log = state.log;
    bool const busy = state.pending.has_value();
    std::optional<net::QuestRefusalReason> const refusal = current_refusal(state, now);
    // Must precede every other ImGui call here, as they all act on the current context. If the
    // fonts are not ready the function leaves before anything is pushed, and the window stays
    // marked open.
    ImGui::SetCurrentContext(ui);
    if (!ensure_ui_fonts())
        return std::nullopt;

    ImVec2 const screen = ImGui::GetIO().DisplaySize;
    WindowSize const size = contract_window_size({ screen.x, screen.y }, { 64, 80 }, { 540, 360 }, { 820, 680 });
    // The size is set every frame and so follows the screen, while the position is set only when
    // the window appears, so the player can drag it afterwards.
    ImGui::SetNextWindowSize({ size.width, size.height }, ImGuiCond_Always);
    ImGui::SetNextWindowPos({ screen.x / 2, screen.y / 2 }, ImGuiCond_Appearing, { 0.5f, 0.5f });
    std::optional<net::QuestClientRequest> request;
    bool keep_open = true;
    push_contract_window_look();
    // ImGui derives the window's ID only from the part after "###", so the visible title can
    // change without making a new window.
    if (ImGui::Begin("Contract Log###contract_log_window", &keep_open,
            ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings
                | ImGuiWindowFlags_NoScrollbar)) {
        ScopedUiStyle const style(panel_ui_style(current_ui_style()));
        layout_contract_workspace("PILOT OPERATIONS", "Active Contracts", contract_log_status(log));
        if (busy) {
            space(8);
            show_dark_panel_frame("PROCESSING REQUEST", "Awaiting an authoritative contract update.", pp::accent);
        }
        if (refusal) {
            space(8);
            show_tone_frame(tone_red, net::quest_refusal_text(*refusal));
        }
        space(12);
        begin_contract_well();
        // Window heights of 360 to 680 give this scrolling area 184 to 504.
        ImGui::BeginChild("contract_log_workspace", { available_width(), std::max(180.0f, size.height - 176) });
        if (!log) {
            show_dark_panel_frame("SYNCHRONIZING LOG", "Active contracts are loading for this pilot.", pp::info);
        } else if (log->active.empty()) {
            show_dark_panel_frame(
                "NO ACTIVE CONTRACTS", "Visit a Contracts Agent to accept an assignment.", pp::text_muted);
        } else {
            // The cards get no agent, so the log offers only Track and Untrack.
            request = draw_cards_one_request(log->active.size(), busy, [&](size_t i, bool card_busy) {
                auto chosen = show_active_contract_card(log->active[i], *log, std::nullopt, card_busy);
                space(8);
                return chosen;
            });
        }
        ImGui::EndChild();
        end_contract_well();
    }
    // ImGui requires End even when Begin returned false, so this and the pop stay outside the
    // block.
    ImGui::End();
    pop_contract_window_look();
    log_window_open = keep_open;
    return request;
}

} // namespace tervanix::client::contracts
