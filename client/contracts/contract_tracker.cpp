/*
 * Draws the tracker panel from the stored contract log and turns a contract's objective and
 * progress into the text and bar fraction it shows. show_contract_tracker runs each frame: it
 * finds the tracked contract, then draws a header, a separator and either the contract's card or a
 * hint to choose one. Objective and progress are separate variants, so both formatters first check
 * that they hold the same kind before reading the progress. The panel leaves the contract state as
 * it is; its one output is the wish to open the log.
 */
#include "client/contracts/contract_tracker.h"

#include "client/contracts/contract_widgets.h"
#include "client/ui/contract_panels.h"
#include "client/ui/panel_frame.h"
#include "client/ui/panel_palette.h"
#include "client/ui/panel_widgets.h"
#include "client/ui/ui_fonts.h"
#include "common/utf8.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace tervanix::client::contracts {

namespace {

namespace pp = panel_palette;
namespace qo = net::quest_objective;
namespace qp = net::quest_progress;

// Limits the title's width only; show_tracked_card passes it to fit_to_width.
constexpr float tracker_content_width = 268;

// The last case leaves the switch for the return below it, so a value outside the listed ones
// still yields text instead of running off the end. role_text and tier_tone are built the same
// way.
std::string_view faction_text(net::NpcFaction faction)
{
    switch (faction) {
    case net::NpcFaction::Civilian:
        return "Civilian";
    case net::NpcFaction::HollowCrown:
        return "Hollow Crown";
    case net::NpcFaction::StarwardVigil:
        break;
    }
    return "Starward Vigil";
}

std::string_view role_text(net::NpcRole role)
{
    switch (role) {
    case net::NpcRole::Miner:
        return "miners";
    case net::NpcRole::Hauler:
        return "haulers";
    case net::NpcRole::Pirate:
        return "pirates";
    case net::NpcRole::Police:
        break;
    }
    return "police";
}

// Where an objective lies, for the line shown while its progress is unknown.
std::string objective_place(const net::QuestObjectiveView& objective)
{
    // A supply contract names a destination whose zone is one level deeper; the other kinds carry
    // the zone directly as their target.
    return std::visit(
        [](const auto& value) -> std::string {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, qo::Supply>)
                return shown_text(value.destination.zone.display);
            else
                return shown_text(value.target.display);
        },
        objective);
}

// A fraction of two counts; 0 when the target is zero or the value is not a number.
float ratio(double value, double target)
{
    // The zero test keeps the division defined, and an infinite value gives 0 just as a NaN does.
    // 10 of 40 gives 0.25, and 50 of 40 is held at 1.
    if (!std::isfinite(value) || target == 0)
        return 0;
    return static_cast<float>(std::clamp(value / target, 0.0, 1.0));
}

// The text cut, on a character boundary, to fit `width` with "..." after it.
std::string fit_to_width(std::string_view family, float size, std::string_view text, float width)
{
    // Text that fits is returned whole, without dots.
    if (ui_text_size(family, size, text).x <= width)
        return std::string(text);
    std::string cut(text);
    while (!cut.empty()) {
        cut.pop_back();
        while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80)
            cut.pop_back();
        if (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0x80) != 0)
            cut.pop_back(); // the lead byte of the character just cut
        // The dots are measured together with the cut text, since they take up part of the width.
        // If not even the dots fit, the loop ends with nothing left and the result is "..." alone.
        if (ui_text_size(family, size, cut + "...").x <= width)
            break;
    }
    return cut + "...";
}

void tracker_space(float height)
{
    ImGui::Dummy({ 0, height });
}

void show_header(bool& open_log, size_t active_count)
{
    // The marker, the title and the buttons share this origin. The title is placed by hand, then
    // the cursor returns here so that the buttons are laid out over the same row.
    ImVec2 const at = ImGui::GetCursorScreenPos();
    float const row = 22; // the button's height
    // Centres the 13-point marker in the row: it runs from 4.5 to 17.5 of the 22 points.
    ImGui::GetWindowDrawList()->AddRectFilled({ at.x, at.y + (row - 13) / 2 }, { at.x + 2, at.y + (row + 13) / 2 }, pp::accent);
    ImGui::SetCursorScreenPos({ at.x + 2 + 4, at.y + (row - ui_font(display_family, 11)->FontSize) / 2 });
    panel_text(display_family, 11, pp::text_bright, "CONTRACT LINK");
    ImGui::SetCursorScreenPos(at);
    show_contract_link_actions(open_log, active_count);
    ImGui::SetCursorScreenPos({ at.x, at.y + row });
    // Moving the cursor does not itself enlarge the content in ImGui; the empty item makes the
    // panel count the row's full height.
    ImGui::Dummy({ 0, 0 });
}

void show_separator()
{
    ImVec2 const at = ImGui::GetCursorScreenPos();
    float const width = available_width();
    // The position is read before the space is reserved, because Dummy moves the cursor past the
    // line. The half point puts a 1-point line in the middle of its row.
    ImGui::Dummy({ width, 1 });
    ImGui::GetWindowDrawList()->AddLine({ at.x, at.y + 0.5f }, { at.x + width, at.y + 0.5f }, pp::line_faint);
}

void show_tracked_card(const net::ActiveQuestView& quest)
{
    bool const ready = quest.status == net::QuestStatus::ReadyToTurnIn;
    ImU32 const colour = ready ? pp::success : pp::accent;
    ImVec2 const at = ImGui::GetCursorScreenPos();
    // Reserves a 7-point square for the dot, whose centre lies at 3.5. The status text is centred
    // on that same height, whatever the font's actual size.
    ImGui::Dummy({ 7, 7 });
    ImGui::GetWindowDrawList()->AddCircleFilled({ at.x + 3.5f, at.y + 3.5f }, 2.5f, colour);
    ImGui::SameLine(0, 4);
    // SameLine has already moved the cursor past the dot, so only the height is changed here.
    ImGui::SetCursorScreenPos({ ImGui::GetCursorScreenPos().x, at.y + 3.5f - ui_font(mono_medium_family, 8.5f)->FontSize / 2 });
    panel_text(mono_medium_family, 8.5f, colour, ready ? "READY TO TURN IN" : "ACTIVE");
    ImGui::SameLine();
    show_contract_tier_text(quest.details.tier);
    tracker_space(4);
    // The title is made displayable before it is measured, so the cut is made on the text that is
    // drawn.
    panel_text(body_strong_family, 13, pp::text_bright,
        fit_to_width(body_strong_family, 13, shown_text(quest.details.title), tracker_content_width));
    tracker_space(4);
    panel_text(body_family, 10.5f, pp::text_body, format_objective_progress(quest));
    tracker_space(8);
    show_progress_bar(progress_fraction(quest), colour);
}

} // namespace

std::string shown_text(std::string_view text)
{
    std::string scratch;
    // The result is copied into a string of its own, so it does not depend on scratch, which ends
    // with this call.
    return std::string(display_safe_text(text, scratch, 512));
}

std::string quarry_text(const qo::Bounty& bounty)
{
    std::string text(faction_text(bounty.faction));
    if (bounty.role) {
        text += ' ';
        text += role_text(*bounty.role);
    }
    return text;
}

std::string format_objective_progress(const net::ActiveQuestView& quest)
{
    net::QuestObjectiveView const& objective = quest.details.objective;
    // The index stands for the kind of contract, so both variants must list their kinds in the
    // same order. Past this check each std::get below finds its alternative; without it a mismatch
    // would throw.
    if (objective.index() != quest.progress.index())
        return objective_place(objective) + " objective synchronizing";
    return std::visit(
        [&](const auto& goal) -> std::string {
            using G = std::decay_t<decltype(goal)>;
            if constexpr (std::is_same_v<G, qo::Extract>) {
                double const done = std::get<qp::Extract>(quest.progress).units;
                // The count is capped for display: 45.2 units mined of 40 reads "40.0/40".
                return fmt::format("Extract {:.1f}/{} {} in {}", std::min(done, double(goal.units)), goal.units,
                    shown_text(goal.resource.display), shown_text(goal.target.display));
            } else if constexpr (std::is_same_v<G, qo::Supply>) {
                double const done = std::get<qp::Supply>(quest.progress).available_units;
                return fmt::format("Supply {:.1f}/{} {} to {}", std::min(done, double(goal.units)), goal.units,
                    shown_text(goal.resource.display), shown_text(goal.destination.display));
            } else if constexpr (std::is_same_v<G, qo::Bounty>) {
                uint32_t const kills = std::get<qp::Bounty>(quest.progress).kills;
                return fmt::format("Destroy {}/{} {} in {}", std::min(kills, goal.count), goal.count, quarry_text(goal),
                    shown_text(goal.target.display));
            } else {
                uint32_t const dwelled = std::get<qp::Survey>(quest.progress).dwell_ms;
                // Capped in milliseconds first, then shown in seconds: 12500 of 30000 ms reads
                // "12.5/30.0s".
                float const done = static_cast<float>(std::min(dwelled, goal.dwell_ms)) / 1000.0f;
                float const needed = static_cast<float>(goal.dwell_ms) / 1000.0f;
                return fmt::format("Survey {} - {:.1f}/{:.1f}s", shown_text(goal.target.display), done, needed);
            }
        },
        objective);
}

float progress_fraction(const net::ActiveQuestView& quest)
{
    // Tested before the kinds are compared, so a ready contract shows a full bar even while its
    // progress is of another kind.
    if (quest.status == net::QuestStatus::ReadyToTurnIn)
        return 1;
    net::QuestObjectiveView const& objective = quest.details.objective;
    if (objective.index() != quest.progress.index())
        return 0;
    return std::visit(
        [&](const auto& goal) -> float {
            using G = std::decay_t<decltype(goal)>;
            if constexpr (std::is_same_v<G, qo::Extract>)
                return ratio(std::get<qp::Extract>(quest.progress).units, goal.units);
            else if constexpr (std::is_same_v<G, qo::Supply>)
                return ratio(std::get<qp::Supply>(quest.progress).available_units, goal.units);
            else if constexpr (std::is_same_v<G, qo::Bounty>)
                return ratio(std::get<qp::Bounty>(quest.progress).kills, goal.count);
            else
                return ratio(std::get<qp::Survey>(quest.progress).dwell_ms, goal.dwell_ms);
        },
        objective);
}

bool show_contract_tracker(ImGuiContext* ui, const ContractUiState& state, float top_offset, bool& log_window_open)
{
    // Without contracts the call ends before it touches ImGui or the fonts.
    if (!state.log || state.log->active.empty())
        return false;
    ImGui::SetCurrentContext(ui);
    if (!ensure_ui_fonts())
        return false;
    net::QuestLogView const& log = *state.log;
    bool open_log = false;
    if (begin_ui_area(contract_tracker_area_id, contract_tracker_anchor, { contract_tracker_offset_x, top_offset })) {
        // Vertical spacing is zero inside the panel, so the gaps between rows come from
        // tracker_space alone. The pop must stay in the same branch as this push.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, { 4, 0 });
        show_contract_tracker_frame([&] {
            show_header(open_log, log.active.size());
            show_separator();
            tracker_space(8);
            // Contracts may be active with none of them tracked; the panel then still draws, so
            // the log can be opened from it.
            if (net::ActiveQuestView const* tracked = net::find_active_quest(log)) {
                show_tracked_card(*tracked);
            } else {
                panel_text(mono_medium_family, 9, pp::text_muted, "NO CONTRACT TRACKED");
                tracker_space(4);
                panel_text(body_family, 11, pp::text_body, "Select an active contract from the log.");
            }
        });
        ImGui::PopStyleVar();
    }
    // Called whether or not the area began, so it stays outside the branch.
    end_ui_area();
    // The flag is only ever set here, never cleared, so an open log stays open on frames without a
    // click.
    if (open_log)
        log_window_open = true;
    return open_log;
}

} // namespace tervanix::client::contracts
