#pragma once
// What the contract windows show and wait for: the pilot's contract log as
// the server last sent it, the offer board of the Contracts Agent the pilot
// stands at and the visit it belongs to, the one request waiting for an
// answer and the last refusal. The server decides every contract rule; the
// client replaces its copies with what the server sends and never edits them.
//
//     open_contract_visit(state, visit);                  // the agent's service opened (none: left it)
//     apply_quest_message(state, message, visit, now);     // every contract message
//     if (auto request = show_contract_log(...)) send(note_contract_request(state, *request, now));

#include "net/quest_messages.h"
#include "net/world_visit.h"

#include <array>
#include <chrono>
#include <string>
#include <optional>

namespace tervanix::client::contracts {

using ContractClock = std::chrono::steady_clock;
using ContractInstant = ContractClock::time_point;

// A refusal's text stays up this long.
inline constexpr auto refusal_notice_lifetime = std::chrono::seconds(4);
// A request the server never answers stops holding the buttons after this
// long; the server answers within a round trip when it answers at all.
inline constexpr auto contract_request_time_limit = std::chrono::seconds(15);

struct PendingContractRequest {
    net::QuestRequestKind kind = net::QuestRequestKind::Accept;
    // For Track only: the contract asked for (none: untrack) and the log
    // revision the request was built from.
    std::optional<net::QuestInstanceId> track_target;
    uint64_t log_revision = 0;
    ContractInstant sent_at {};
};

struct ContractRefusalNotice {
    std::optional<net::WorldVisit> visit; // as the server echoed it
    ContractInstant received_at {};
    net::QuestRefusalReason reason = net::QuestRefusalReason::InvalidRequest;
};

struct ContractUiState {
    std::optional<net::QuestBoardView> board; // the board of agent_visit
    std::optional<net::QuestLogView> log;
    std::optional<PendingContractRequest> pending;
    std::optional<net::WorldVisit> agent_visit;
    std::optional<ContractRefusalNotice> refusal;
    bool show_active_tab = false; // the agent window's tab: offers or active contracts
};

// The agent visit whose board the state holds; none releases it. A changed
// visit drops the board, a refusal bound to a visit and any pending request
// but tracking, which does not need the agent.
void open_contract_visit(ContractUiState& state, const std::optional<net::WorldVisit>& visit);

// One contract message from the server, with the visit of the character
// world the pilot is in (none when not on foot). Boards and refusals for
// another visit are stale: only their log is taken.
void apply_quest_message(ContractUiState& state, const net::QuestServerMessage& message,
    const std::optional<net::WorldVisit>& current_visit, ContractInstant now);

// On entering the world: nothing of the previous session is kept but the
// agent window's tab.
void reset_contract_state(ContractUiState& state);

// A window's request is about to go out: it becomes the pending one and the
// last refusal goes.
void note_contract_request(ContractUiState& state, const net::QuestClientRequest& request, ContractInstant now);

// The refusal to show at `now`, or none once it is refusal_notice_lifetime
// old (it is dropped then).
std::optional<net::QuestRefusalReason> current_refusal(ContractUiState& state, ContractInstant now);

// Drops a pending request older than contract_request_time_limit; true when
// one was dropped.
bool expire_contract_request(ContractUiState& state, ContractInstant now);

net::QuestRequestKind request_kind(const net::QuestClientRequest& request);

// The tracked contract's survey area, for the flight view's waypoint.
struct TrackedSurveyObjective {
    net::QuestInstanceId contract;
    std::array<double, 2> position {}; // metres in the zone's plane
    std::string title;
    std::string zone_name;
    double radius = 0; // metres
    net::ZoneId zone;
    uint32_t progress_ms = 0; // dwelled so far; 0 when the progress is of another kind
    uint32_t dwell_ms = 0;    // how long the pilot must stay in the area
};
// None without a log, without a tracked active contract, or when that
// contract is ready or not a survey.
std::optional<TrackedSurveyObjective> tracked_survey_objective(const ContractUiState& state);

} // namespace tervanix::client::contracts
