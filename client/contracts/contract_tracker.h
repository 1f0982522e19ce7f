#pragma once
// The contract tracker: a small panel in the top-right corner of the
// in-world screen that follows the contract the log tracks (status, tier,
// title, one line of objective progress, a bar) and opens the Contract Log.
// Also the objective progress line and bar fraction the log's cards share.
//
//     if (show_contract_tracker(ui, state, services_open ? 52 : 12, log_open)) close_contracts_service();

#include "client/contracts/contract_state.h"

#include <string>
#include <string_view>

struct ImGuiContext;

namespace tervanix::client::contracts {

// "Civilian", "Hollow Crown" or "Starward Vigil", then the role ("pirates")
// when there is one.
std::string quarry_text(const net::quest_objective::Bounty& bounty);

// One line: the objective with its progress, such as "Extract 12.4/40 Iron
// Ore in Vesta Reach"; "{zone} objective synchronizing" while the progress
// is of another kind than the objective.
std::string format_objective_progress(const net::ActiveQuestView& quest);

// The bar's fraction, 0..1: full once ready to turn in; 0 for a progress of
// another kind, a zero target or a value that is not a number.
float progress_fraction(const net::ActiveQuestView& quest);

// Draws the tracker `top_offset` points below the screen's top edge while
// the log holds active contracts. "OPEN LOG" sets `log_window_open` and
// makes it return true.
bool show_contract_tracker(ImGuiContext* ui, const ContractUiState& state, float top_offset, bool& log_window_open);

// Server text as the windows may show it: no control or bidirectional
// formatting characters, bounded in length.
std::string shown_text(std::string_view text);
template <size_t N>
std::string shown_text(const net::BoundedString<N>& text)
{
    return shown_text(text.view());
}

} // namespace tervanix::client::contracts
