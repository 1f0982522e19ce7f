/*
 * Keeps one ContractUiState in step with the server's messages and the client's own requests; the
 * contract windows draw from it. Each message replaces the stored log and may also settle the
 * pending request. There is one pending slot: note_contract_request fills it, and an answer, a
 * change of visit, a reset or the time limit frees it. Functions that depend on time take the
 * instant as an argument, so nothing here reads a clock.
 */
#include "client/contracts/contract_state.h"

#include <algorithm>
#include <type_traits>
#include <variant>

namespace tervanix::client::contracts {

namespace {

namespace qs = net::quest_server;
namespace qr = net::quest_request;

bool same_visit(const std::optional<net::WorldVisit>& a, const net::WorldVisit& b)
{
    return a && *a == b;
}

void apply_board(ContractUiState& state, const qs::Board& message, const std::optional<net::WorldVisit>& current_visit)
{
    // The log belongs to the pilot and not to a visit, so it is taken before the stale check can
    // return.
    state.log = message.log;
    if (!same_visit(current_visit, message.visit))
        return;
    state.agent_visit = message.visit;
    state.board = message.board;
    // A board for the current visit settles a pending request of any kind, Track included, and
    // takes down the last refusal.
    state.pending.reset();
    state.refusal.reset();
}

// A log confirms a pending Track once it is newer than the log the request
// was built from and tracks what was asked for.
void apply_log(ContractUiState& state, const qs::Log& message)
{
    // Take a Track request for contract A built at revision 7. A log at revision 7, or one at 8
    // that tracks B, leaves it pending; revision 8 tracking A clears it. A log alone does not
    // settle the other kinds of request.
    if (state.pending && state.pending->kind == net::QuestRequestKind::Track
        && state.pending->log_revision < message.log.revision && state.pending->track_target == message.log.tracked)
        state.pending.reset();
    state.log = message.log;
}

void apply_refusal(ContractUiState& state, const qs::Refused& message,
    const std::optional<net::WorldVisit>& current_visit, ContractInstant now)
{
    state.log = message.log;
    // A refusal without a visit skips the stale check and is shown wherever the pilot is. One with
    // a current visit but no board leaves the stored board as it was.
    if (message.visit) {
        if (!same_visit(current_visit, *message.visit))
            return;
        if (message.board) {
            state.agent_visit = message.visit;
            state.board = message.board;
        }
    }
    state.pending.reset();
    state.refusal = ContractRefusalNotice { message.visit, now, message.reason };
}

} // namespace

void open_contract_visit(ContractUiState& state, const std::optional<net::WorldVisit>& visit)
{
    // The agent window calls this every frame, so an unchanged visit must return early; otherwise
    // the board would be dropped again before it could be drawn.
    if (state.agent_visit && state.agent_visit == visit)
        return;
    state.agent_visit = visit;
    state.board.reset();
    if (state.refusal && state.refusal->visit)
        state.refusal.reset();
    if (state.pending && state.pending->kind != net::QuestRequestKind::Track)
        state.pending.reset();
}

void apply_quest_message(ContractUiState& state, const net::QuestServerMessage& message,
    const std::optional<net::WorldVisit>& current_visit, ContractInstant now)
{
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, qs::Board>)
                apply_board(state, value, current_visit);
            else if constexpr (std::is_same_v<T, qs::Log>)
                apply_log(state, value);
            else
                apply_refusal(state, value, current_visit, now);
        },
        message);
}

void reset_contract_state(ContractUiState& state)
{
    bool const tab = state.show_active_tab;
    state = ContractUiState {};
    state.show_active_tab = tab;
}

net::QuestRequestKind request_kind(const net::QuestClientRequest& request)
{
    using K = net::QuestRequestKind;
    if (std::holds_alternative<qr::Accept>(request))
        return K::Accept;
    if (std::holds_alternative<qr::Abandon>(request))
        return K::Abandon;
    if (std::holds_alternative<qr::TurnIn>(request))
        return K::TurnIn;
    // Track is what remains once the other three are ruled out, so a new kind of request needs its
    // own test above this line.
    return K::Track;
}

void note_contract_request(ContractUiState& state, const net::QuestClientRequest& request, ContractInstant now)
{
    PendingContractRequest pending { .kind = request_kind(request), .sent_at = now };
    if (auto const* track = std::get_if<qr::Track>(&request)) {
        pending.track_target = track->quest;
        pending.log_revision = track->log_revision;
    }
    // The slot holds one request: a second one noted before the first is answered replaces it.
    state.pending = pending;
    state.refusal.reset();
}

std::optional<net::QuestRefusalReason> current_refusal(ContractUiState& state, ContractInstant now)
{
    if (!state.refusal)
        return std::nullopt;
    // Whole seconds, and a clock that seems to run back counts as no time.
    auto const age = std::chrono::duration_cast<std::chrono::seconds>(
        std::max(now - state.refusal->received_at, ContractClock::duration::zero()));
    // An age of 3.9 s truncates to 3 and still shows; at 4.0 s the notice is dropped, so asking
    // also changes the state.
    if (age < refusal_notice_lifetime)
        return state.refusal->reason;
    state.refusal.reset();
    return std::nullopt;
}

std::optional<TrackedSurveyObjective> tracked_survey_objective(const ContractUiState& state)
{
    if (!state.log)
        return std::nullopt;
    net::ActiveQuestView const* quest = net::find_active_quest(*state.log);
    if (!quest || quest->status != net::QuestStatus::Active)
        return std::nullopt;
    auto const* survey = std::get_if<net::quest_objective::Survey>(&quest->details.objective);
    if (!survey)
        return std::nullopt;
    TrackedSurveyObjective objective;
    objective.contract = quest->id;
    objective.position = survey->position;
    objective.title = quest->details.title.str();
    objective.zone_name = survey->target.display.str();
    objective.radius = survey->radius;
    objective.zone = survey->target.id;
    if (auto const* progress = std::get_if<net::quest_progress::Survey>(&quest->progress))
        objective.progress_ms = progress->dwell_ms;
    objective.dwell_ms = survey->dwell_ms;
    return objective;
}

bool expire_contract_request(ContractUiState& state, ContractInstant now)
{
    // At exactly 15 s the request is already dropped. Only the wait ends: an answer that comes
    // later is still applied as usual.
    if (!state.pending || now - state.pending->sent_at < contract_request_time_limit)
        return false;
    state.pending.reset();
    return true;
}

} // namespace tervanix::client::contracts
