#pragma once
// The Contracts Agent window, over the on-foot view while the agent's
// service is open: the station's offers of the current cycle (briefing,
// objective, reward, "Accept") and, on a second tab, the pilot's active
// contracts with abandoning and turning in. No title bar or close button:
// the pilot leaves through the services panel.
//
//     if (auto request = show_contracts_agent(ui, visit, state, now)) send(*request);

#include "client/contracts/contract_state.h"

#include <optional>
#include <string>
#include <vector>

struct ImGuiContext;

namespace tervanix::client::contracts {

// The offers to draw, in board order.
std::vector<net::QuestOfferView> collect_contract_rows(
    const net::FixedVec<net::QuestOfferView, net::QUEST_BOARD_OFFERS_MAX>& offers);

// "Extract 40 Iron Ore in Vesta Reach", "Survey an anomaly in ... for 30s", ...
std::string offer_objective_summary(const net::QuestObjectiveView& objective);

// "CYCLE 07" with a board, else "LINK PENDING".
std::string contracts_agent_status(const std::optional<net::QuestBoardView>& board);

// "Active {n}/3" (0 without a log).
std::string active_tab_label(const std::optional<net::QuestLogView>& log);

// One offer card; the Accept request it made, if any.
std::optional<net::QuestClientRequest> show_offer_card(
    const net::QuestOfferView& offer, uint64_t cycle, const net::WorldVisit& visit, bool busy);

std::optional<net::QuestClientRequest> show_contracts_agent(
    ImGuiContext* ui, const net::WorldVisit& visit, ContractUiState& state, ContractInstant now);

} // namespace tervanix::client::contracts
