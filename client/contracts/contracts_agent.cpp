/*
 * Draws the Contracts Agent window each frame and returns at most one request for the caller to
 * send. show_contracts_agent first ties the state to the visit, then takes copies of the board and
 * log and draws header, notices, tabs and the chosen list from them. Each list shows a notice
 * while its data is absent, another when it is empty, and otherwise its cards through
 * draw_cards_one_request. Nothing here marks a request as pending: the caller does that, and the
 * buttons are held from the next frame on.
 */
#include "client/contracts/contracts_agent.h"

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
namespace qo = net::quest_objective;

void agent_space(float height)
{
    ImGui::Dummy({ 0, height });
}

// The look of a tab: amber and tinted while selected, a hairline otherwise.
WidgetStateVisuals tab_visuals(bool selected)
{
    WidgetVisuals const rest = selected ? WidgetVisuals { pp::accent_tint, pp::accent_tint, pp::accent, pp::accent }
                                        : WidgetVisuals { pp::transparent, pp::transparent, pp::line_faint, pp::text_body };
    // A selected tab keeps its look under the pointer; only the other tab lights up, as the one a
    // click would change.
    WidgetVisuals const hover = selected ? rest : WidgetVisuals { pp::transparent, pp::transparent, pp::accent, pp::text_bright };
    return { .non_interactive = rest, .inactive = rest, .hovered = hover, .active = hover, .open = rest };
}

bool show_tab(std::string_view label, bool selected)
{
    UiStyle style = current_ui_style();
    style.widgets = tab_visuals(selected);
    // The scope must have a name: a temporary would end on this line, before the button is drawn.
    ScopedUiStyle const scope(std::move(style));
    return show_framed_button({ .text = label, .min_size = { 152, 36 }, .font = { display_family, 13 } }).clicked;
}

void show_tab_row(ContractUiState& state, const std::optional<net::QuestLogView>& log)
{
    // The flag changes between the two tabs. After a click on Offers, the second tab is already
    // drawn unselected in the same frame, while Offers itself takes its new look in the next one.
    if (show_tab("Offers", !state.show_active_tab))
        state.show_active_tab = false;
    ImGui::SameLine();
    if (show_tab(active_tab_label(log), state.show_active_tab))
        state.show_active_tab = true;
}

std::optional<net::QuestClientRequest> show_offers(
    const std::optional<net::QuestBoardView>& board, const net::WorldVisit& visit, bool busy)
{
    // No board means the server has not sent one for this visit yet; a board without offers is a
    // real answer and gets the other notice.
    if (!board) {
        show_dark_panel_frame("SYNCHRONIZING BOARD", "Contract offers are loading from the station agent.", pp::info);
        return std::nullopt;
    }
    std::vector<net::QuestOfferView> const rows = collect_contract_rows(board->offers);
    if (rows.empty()) {
        show_dark_panel_frame("NO OFFERS THIS CYCLE", "This station has no contracts available right now.", pp::text_muted);
        return std::nullopt;
    }
    // The cards that follow one that produced a request are drawn busy, so one frame cannot yield
    // two requests.
    return draw_cards_one_request(rows.size(), busy, [&](size_t i, bool card_busy) {
        // The cycle goes along with the offer, so an acceptance names the board it was made from.
        auto chosen = show_offer_card(rows[i], board->cycle, visit, card_busy);
        agent_space(8);
        return chosen;
    });
}

std::optional<net::QuestClientRequest> show_active(const std::optional<net::QuestLogView>& log,
    const std::optional<net::QuestBoardView>& board, const net::WorldVisit& visit, bool busy)
{
    if (!log) {
        show_dark_panel_frame("SYNCHRONIZING LOG", "Active contracts are loading for this pilot.", pp::info);
        return std::nullopt;
    }
    if (log->active.empty()) {
        show_dark_panel_frame("NO ACTIVE CONTRACTS", "Accept an offer to begin a new assignment.", pp::text_muted);
        return std::nullopt;
    }
    // The station's id comes from the board. Until the board arrives the cards are drawn without
    // an agent, as they are in the Contract Log.
    std::optional<CardAgent> agent;
    if (board)
        agent = CardAgent { visit, board->station.id };
    return draw_cards_one_request(log->active.size(), busy, [&](size_t i, bool card_busy) {
        auto chosen = show_active_contract_card(log->active[i], *log, agent, card_busy);
        agent_space(8);
        return chosen;
    });
}

} // namespace

std::vector<net::QuestOfferView> collect_contract_rows(
    const net::FixedVec<net::QuestOfferView, net::QUEST_BOARD_OFFERS_MAX>& offers)
{
    return { offers.begin(), offers.end() };
}

std::string offer_objective_summary(const net::QuestObjectiveView& objective)
{
    // Shows goals only, since an offer has no progress yet. A survey's time is rounded to whole
    // seconds: 45000 ms reads "45s".
    return std::visit(
        [](const auto& goal) -> std::string {
            using G = std::decay_t<decltype(goal)>;
            if constexpr (std::is_same_v<G, qo::Extract>)
                return fmt::format("Extract {} {} in {}", goal.units, shown_text(goal.resource.display),
                    shown_text(goal.target.display));
            else if constexpr (std::is_same_v<G, qo::Supply>)
                return fmt::format("Supply {} {} to {}", goal.units, shown_text(goal.resource.display),
                    shown_text(goal.destination.display));
            else if constexpr (std::is_same_v<G, qo::Bounty>)
                return fmt::format("Destroy {} {} in {}", goal.count, quarry_text(goal), shown_text(goal.target.display));
            else
                return fmt::format("Survey an anomaly in {} for {:.0f}s", shown_text(goal.target.display),
                    static_cast<float>(goal.dwell_ms) / 1000.0f);
        },
        objective);
}

std::string contracts_agent_status(const std::optional<net::QuestBoardView>& board)
{
    if (!board)
        return "LINK PENDING";
    // Pads to two digits but does not cut: cycle 7 reads "07" and cycle 123 reads "123".
    return fmt::format("CYCLE {:02}", board->cycle);
}

std::string active_tab_label(const std::optional<net::QuestLogView>& log)
{
    // A log that has not arrived counts as no contracts, so the tab reads "Active 0/3" until then.
    return fmt::format("Active {}/3", log ? log->active.size() : 0);
}

std::optional<net::QuestClientRequest> show_offer_card(
    const net::QuestOfferView& offer, uint64_t cycle, const net::WorldVisit& visit, bool busy)
{
    // The bytes of the offer's id seed the ImGui ids in this card. The same button appears in
    // every card, and without this ImGui could not tell one from another.
    auto const* id = reinterpret_cast<const char*>(&offer.id.value);
    ImGui::PushID(id, id + sizeof(offer.id.value));
    begin_contract_card();
    ImVec2 const at = ImGui::GetCursorScreenPos();
    panel_text(display_family, 17, pp::text_bright, shown_text(offer.details.title));
    float const below_title = ImGui::GetCursorScreenPos().y;
    std::string const tier(contract_tier_word(offer.details.tier));
    // Right-aligns the badge on the title's line. The 16 points are its left and right margins of
    // 8, which the measured text does not include.
    ImGui::SetCursorScreenPos({ available_right_edge() - ui_text_size(mono_medium_family, 9, tier).x - 16, at.y });
    show_tier_badge(offer.details.tier);
    // Continues below whichever ends lower, the title or the badge, so the briefing overlaps
    // neither.
    ImGui::SetCursorScreenPos({ at.x, std::max(below_title, ImGui::GetCursorScreenPos().y) });
    ImGui::Dummy({ 0, 0 });
    agent_space(4);
    panel_text_wrapped(body_family, 13, pp::text_body, shown_text(offer.details.briefing));
    agent_space(8);
    panel_text(body_strong_family, 12, pp::info, offer_objective_summary(offer.details.objective));
    agent_space(8);
    // Remembered so that the accept button can be placed at the height of the reward row after the
    // reward text has moved the cursor.
    ImVec2 const row = ImGui::GetCursorScreenPos();
    panel_text(mono_medium_family, 9, pp::text_muted, "REWARD");
    ImGui::SameLine();
    panel_text(mono_medium_family, 11, pp::success, reward_text(offer.details.reward));
    std::optional<net::quest_request::Accept> chosen;
    ImGui::SetCursorScreenPos({ available_right_edge() - 108, row.y });
    {
        // The primary look is confined to this block, so the style is restored before the card is
        // closed.
        UiStyle style = current_ui_style();
        apply_button_visuals(style, static_cast<uint8_t>(PanelButtonVariant::Primary));
        ScopedUiStyle const scope(std::move(style));
        // The button reports through `chosen`, which stays empty when it makes no request.
        show_offer_accept_button(busy, offer_eligibility(offer.eligibility), chosen, offer.id, cycle, visit);
    }
    end_contract_card();
    // Balances the PushID above; returning before this line would leave the id on ImGui's stack
    // for the widgets that follow.
    ImGui::PopID();
    if (chosen)
        return net::QuestClientRequest { *chosen };
    return std::nullopt;
}

std::optional<net::QuestClientRequest> show_contracts_agent(
    ImGuiContext* ui, const net::WorldVisit& visit, ContractUiState& state, ContractInstant now)
{
    // Must come before the copies below: on a changed visit it drops the old board, which would
    // otherwise be drawn for one frame under the new agent.
    open_contract_visit(state, visit);
    std::optional<net::QuestBoardView> const board = state.board;
    std::optional<net::QuestLogView> const log = state.log;
    bool const busy = state.pending.has_value();
    // Also drops a refusal whose time is up. This and the change of visit happen even when the
    // fonts are not ready and nothing is drawn.
    std::optional<net::QuestRefusalReason> const refusal = current_refusal(state, now);
    ImGui::SetCurrentContext(ui);
    if (!ensure_ui_fonts())
        return std::nullopt;

    ImVec2 const screen = ImGui::GetIO().DisplaySize;
    // A 1280 by 720 screen leaves 1216 by 656, and the width is then held at 920. A 600 by 400
    // screen gives the smallest size, 560 by 400.
    WindowSize const size = contract_window_size({ screen.x, screen.y }, { 64, 64 }, { 560, 400 }, { 920, 720 });
    // The size follows the screen every frame, but the position is set only when the window
    // appears, so the player can move it afterwards.
    ImGui::SetNextWindowSize({ size.width, size.height }, ImGuiCond_Always);
    ImGui::SetNextWindowPos({ screen.x / 2, screen.y / 2 }, ImGuiCond_Appearing, { 0.5f, 0.5f });
    std::optional<net::QuestClientRequest> request;
    push_contract_window_look();
    // ImGui takes the window's identity from the part after "###", so the text before it can
    // change without making a new window.
    if (ImGui::Begin("Contracts Agent###contracts_agent_window", nullptr,
            ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings
                | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar)) {
        ScopedUiStyle const style(panel_ui_style(current_ui_style()));
        layout_contract_workspace("CONTRACTS AGENT // STATION SERVICES",
            board ? shown_text(board->station.display) : std::string("Contracts Agent"), contracts_agent_status(board));
        if (busy) {
            agent_space(8);
            show_dark_panel_frame("PROCESSING REQUEST", "Awaiting an authoritative contract update.", pp::accent);
        }
        if (refusal) {
            agent_space(8);
            show_tone_frame(tone_red, net::quest_refusal_text(*refusal));
        }
        agent_space(12);
        // Drawn before the list, so a click on a tab already changes which list this frame shows.
        show_tab_row(state, log);
        agent_space(8);
        begin_contract_well();
        // The rest of the window takes 216 points of height: a 656-point window leaves 440, and
        // the smallest one, 400, leaves 184, just above the floor.
        ImGui::BeginChild("contracts_agent_workspace", { available_width(), std::max(180.0f, size.height - 216) });
        request = state.show_active_tab ? show_active(log, board, visit, busy) : show_offers(board, visit, busy);
        // ImGui requires EndChild whatever BeginChild returned, and it must come before the well
        // around it is closed.
        ImGui::EndChild();
        end_contract_well();
    }
    // End is needed even when Begin returned false, so it stands outside the branch, as does the
    // pop that matches the push before Begin.
    ImGui::End();
    pop_contract_window_look();
    return request;
}

} // namespace tervanix::client::contracts
