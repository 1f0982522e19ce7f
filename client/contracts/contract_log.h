#pragma once
// The Contract Log window: the pilot's active contracts (at most three) as
// cards with status, objective progress, issuer, reward and a bar, and the
// choice of the contract the tracker follows. The same card, given the
// agent's visit, also offers abandoning and turning in (the Contracts Agent
// window draws it so).
//
//     if (auto request = show_contract_log(ui, state, now, log_open)) send(*request);

#include "client/contracts/contract_state.h"

#include <optional>
#include <string>

struct ImGuiContext;

namespace tervanix::client::contracts {

// The agent a card is shown at: its visit and the board's station.
struct CardAgent {
    net::WorldVisit visit;
    net::StationId station;
};

// What a card's buttons allow; a disabled one may say why on hover.
struct ActiveCardButtons {
    bool track_enabled = false;
    bool abandon_enabled = false;
    bool turn_in_enabled = false;
    std::optional<std::string> turn_in_hover; // why Turn In is disabled
};
ActiveCardButtons active_card_buttons(const net::ActiveQuestView& quest, const std::optional<CardAgent>& agent, bool busy);

// "{credits} cr  |  {points} tech".
std::string reward_text(const net::QuestRewardView& reward);

// "LINK PENDING" without a log, else "{n}/3 ACTIVE  //  REV {:04}".
std::string contract_log_status(const std::optional<net::QuestLogView>& log);

// One active contract of `log`; the request its buttons made, if any.
std::optional<net::QuestClientRequest> show_active_contract_card(const net::ActiveQuestView& quest,
    const net::QuestLogView& log, const std::optional<CardAgent>& agent, bool busy);

// Draws the window while `log_window_open`; its close button clears the flag.
// At most one request a frame.
std::optional<net::QuestClientRequest> show_contract_log(
    ImGuiContext* ui, ContractUiState& state, ContractInstant now, bool& log_window_open);

// The contract windows' shared frame: window fill, hairline, radius 3,
// margin 24; in force between the calls.
void push_contract_window_look();
void pop_contract_window_look();

// The window size for a screen: the screen less `inset`, kept within
// [smallest, largest].
struct WindowSize {
    float width = 0;
    float height = 0;
    bool operator==(const WindowSize&) const = default;
};
WindowSize contract_window_size(WindowSize screen, WindowSize inset, WindowSize smallest, WindowSize largest);

// The cards in order, busy once one has produced a request; the first
// request is kept. `draw` shows card `i` and returns its request.
template <typename Draw>
std::optional<net::QuestClientRequest> draw_cards_one_request(size_t count, bool busy, Draw&& draw)
{
    std::optional<net::QuestClientRequest> chosen;
    for (size_t i = 0; i < count; ++i) {
        auto request = draw(i, busy || chosen.has_value());
        if (request && !chosen)
            chosen = std::move(request);
    }
    return chosen;
}

} // namespace tervanix::client::contracts
