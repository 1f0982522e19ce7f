// The contract state: what each server message, visit change, request and
// clock reading does to the log, the board, the pending request and the
// refusal notice.

#include "client/contracts/contract_state.h"
#include "tests/client/contract_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tervanix::client::test {
namespace {

using namespace std::chrono_literals;
using namespace contracts_fixture;
using client::contracts::ContractInstant;
using client::contracts::ContractUiState;
using K = net::QuestRequestKind;
namespace qs = net::quest_server;
namespace qr = net::quest_request;

// Lies 1000 s past the clock's zero, so the case that reads the clock 500 ms early still gets an
// instant after zero.
ContractInstant const t0 = ContractInstant {} + 1000s;

// The log always holds just contract 1, with nothing delivered. `tracked` only sets the id, so
// some_log(6, 2) tracks a contract that is not in the list.
net::QuestLogView some_log(uint64_t revision, std::optional<uint64_t> tracked = std::nullopt)
{
    return log_of(revision, tracked, { active(1, supply(), net::quest_progress::Supply { 0 }) });
}

// A state at the agent of agent_visit() with a board, a log of revision 5
// and `pending` waiting.
ContractUiState at_agent_with(std::optional<net::QuestClientRequest> pending)
{
    ContractUiState state;
    state.agent_visit = agent_visit();
    state.board = board_of(2, { offer(10) });
    state.log = some_log(5, 1);
    // The request goes through note_contract_request instead of being filled in by hand, so
    // `pending` holds what the real call derives from it and its time limit counts from t0.
    if (pending)
        client::contracts::note_contract_request(state, *pending, t0);
    return state;
}

// One message applied to a fresh at_agent_with state. The message may name a visit of its own;
// `current_visit` is where the pilot is when it arrives, and nullopt means at no agent.
struct MessageCase {
    std::string name;
    std::optional<net::QuestClientRequest> pending;
    net::QuestServerMessage message;
    std::optional<net::WorldVisit> current_visit;
    // True in each row, because the state starts with a board. It cannot tell the old board from a
    // new one; the next test does that by the cycle.
    bool board_kept;     // the state still holds a board afterwards
    bool pending_kept;
    bool refusal_shown;
    uint64_t log_revision; // of the log held afterwards
};

// The kind is always Accept, even where the pending request is a TurnIn, so the table also pins
// that a refusal settles a request of another kind. Log revision 9 shows that the refusal's log
// took the place of revision 5.
net::QuestServerMessage refused(std::optional<net::WorldVisit> visit, std::optional<net::QuestBoardView> board)
{
    return qs::Refused { K::Accept, net::QuestRefusalReason::StaleBoard, visit, std::move(board), some_log(9) };
}

// A board or a refusal acts fully only if its visit is the current one, or, for a refusal, if it
// names none. Its log is taken over in either case, which is why the rows that keep the request
// still end at revision 6 or 9.
TEST(ContractState, ServerMessagesChangeWhatTheirVisitAllows)
{
    net::WorldVisit const here = agent_visit();
    // Same station 7 but epoch 4 instead of 3, so the epoch alone has to tell two visits apart.
    net::WorldVisit const elsewhere = agent_visit(4);
    // Asked at log revision 5. To confirm it a log must be newer than 5 and track contract 1:
    // some_log(5, 1) fails the first condition, some_log(6, 2) the second.
    qr::Track const track_1 { net::QuestInstanceId { 1 }, 5 };
    // An empty target asks to track nothing. Since a request of another kind can leave the target
    // empty too, matching a log must also look at the kind; the accept row, answered by the same
    // some_log(6), holds that in place.
    qr::Track const untrack { std::nullopt, 5 };
    MessageCase const cases[] = {
        { "a board for this visit replaces the board and settles the request", qr::Accept { here, {}, 2 },
            qs::Board { here, board_of(3, {}), some_log(6) }, here, true, false, false, 6 },
        { "a board after the pilot walked away keeps only its log", qr::Accept { here, {}, 2 },
            qs::Board { here, board_of(3, {}), some_log(6) }, std::nullopt, true, true, false, 6 },
        { "a board of another visit keeps only its log", qr::Accept { here, {}, 2 },
            qs::Board { elsewhere, board_of(3, {}), some_log(6) }, here, true, true, false, 6 },
        { "a newer log tracking the asked contract confirms Track", track_1, qs::Log { some_log(6, 1) }, here, true,
            false, false, 6 },
        { "a log of the same revision does not", track_1, qs::Log { some_log(5, 1) }, here, true, true, false, 5 },
        { "a newer log tracking another does not", track_1, qs::Log { some_log(6, 2) }, here, true, true, false, 6 },
        { "untracking is confirmed by a newer log tracking nothing", untrack, qs::Log { some_log(6) }, here, true,
            false, false, 6 },
        { "a log never settles an accept", qr::Accept { here, {}, 2 }, qs::Log { some_log(6) }, here, true, true, false,
            6 },
        { "a refusal without a visit shows wherever the pilot is", qr::Accept { here, {}, 2 },
            refused(std::nullopt, std::nullopt), std::nullopt, true, false, true, 9 },
        { "a refusal for another visit keeps only its log", qr::Accept { here, {}, 2 },
            refused(elsewhere, board_of(4, {})), here, true, true, false, 9 },
        { "a refusal for this visit shows and settles the request", qr::TurnIn { here, {}, 41 },
            refused(here, std::nullopt), here, true, false, true, 9 },
    };
    for (MessageCase const& c : cases) {
        ContractUiState state = at_agent_with(c.pending);
        // The state still carries agent_visit() in the rows where the pilot has left, so the
        // outcome there has to come from the `current_visit` argument and not from the visit
        // stored in the state.
        client::contracts::apply_quest_message(state, c.message, c.current_visit, t0 + 1s);
        EXPECT_EQ(state.board.has_value(), c.board_kept) << c.name;
        EXPECT_EQ(state.pending.has_value(), c.pending_kept) << c.name;
        EXPECT_EQ(state.refusal.has_value(), c.refusal_shown) << c.name;
        ASSERT_TRUE(state.log.has_value()) << c.name;
        EXPECT_EQ(state.log->revision, c.log_revision) << c.name;
    }
}

// The three messages go to one state in turn, so each step builds on the one before.
TEST(ContractState, BoardsAndRefusalsReplaceTheBoardOnlyForTheCurrentVisit)
{
    ContractUiState state;
    // The message names epoch 3 while the pilot is at epoch 4, so neither its board nor its visit
    // may enter the empty state.
    client::contracts::apply_quest_message(
        state, qs::Board { agent_visit(), board_of(3, { offer(1) }), some_log(1) }, agent_visit(4), t0);
    EXPECT_FALSE(state.board) << "a board arriving after the visit changed";
    EXPECT_FALSE(state.agent_visit);

    // The same message now matches. It also sets `agent_visit`, although open_contract_visit was
    // never called on this state.
    client::contracts::apply_quest_message(
        state, qs::Board { agent_visit(), board_of(3, { offer(1) }), some_log(1) }, agent_visit(), t0);
    ASSERT_TRUE(state.board);
    EXPECT_EQ(state.board->cycle, 3u);
    EXPECT_EQ(state.agent_visit, agent_visit());

    client::contracts::apply_quest_message(state, refused(agent_visit(), board_of(4, {})), agent_visit(), t0);
    ASSERT_TRUE(state.board);
    EXPECT_EQ(state.board->cycle, 4u) << "a refusal's board for this visit is shown";
    ASSERT_TRUE(state.refusal);
    EXPECT_EQ(state.refusal->reason, net::QuestRefusalReason::StaleBoard);
    EXPECT_EQ(state.refusal->received_at, t0);
}

// Accept, Abandon and TurnIn carry the visit they were made in, so their wait ends with it. Track
// carries none and is confirmed by a log, which names no visit either, so it can still be answered
// after the pilot moves on. Default-built requests are enough because only the kind decides.
TEST(ContractState, AVisitChangeDropsTheBoardAndAllButATrackRequest)
{
    struct Case {
        const char* name;
        net::QuestClientRequest request;
        bool kept;
    };
    Case const cases[] = {
        { "accept", qr::Accept {}, false },
        { "abandon", qr::Abandon {}, false },
        { "turn in", qr::TurnIn {}, false },
        { "track", qr::Track {}, true },
    };
    for (Case const& c : cases) {
        // Covers both ways a visit can change: to another visit, and to none.
        for (std::optional<net::WorldVisit> const next : { std::optional(agent_visit(4)), std::optional<net::WorldVisit>() }) {
            ContractUiState state = at_agent_with(c.request);
            client::contracts::open_contract_visit(state, next);
            EXPECT_EQ(state.pending.has_value(), c.kept) << c.name;
            EXPECT_FALSE(state.board) << c.name;
            EXPECT_EQ(state.agent_visit, next) << c.name;
        }
    }

    // Reporting the visit already held must do nothing; otherwise a caller that repeats it would
    // lose the board and the request in flight.
    ContractUiState same = at_agent_with(qr::Accept {});
    client::contracts::open_contract_visit(same, agent_visit());
    EXPECT_TRUE(same.board) << "the same visit changes nothing";
    EXPECT_TRUE(same.pending);
}

// Both refusals are shown at first, as the pilot is at agent_visit() when they arrive. Leaving
// then clears the one that names this visit and keeps the one that names none.
TEST(ContractState, AVisitChangeClearsOnlyARefusalBoundToAVisit)
{
    for (bool const bound : { true, false }) {
        ContractUiState state = at_agent_with(std::nullopt);
        client::contracts::apply_quest_message(
            state, refused(bound ? std::optional(agent_visit()) : std::nullopt, std::nullopt), agent_visit(), t0);
        ASSERT_TRUE(state.refusal);
        client::contracts::open_contract_visit(state, std::nullopt);
        EXPECT_EQ(state.refusal.has_value(), !bound);
    }
}

// The notice shows while its age is below 4000 ms, so 3900 ms passes and exactly 4000 ms does not.
// A negative age counts as fresh; held as an unsigned number it would wrap to a huge value and
// hide the notice.
TEST(ContractState, ARefusalShowsForFourWholeSeconds)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds age;
        bool shown;
    };
    Case const cases[] = {
        { "just in", 0ms, true },
        { "3.9 s", 3900ms, true },
        { "4.0 s", 4000ms, false },
        { "a clock that runs back", -500ms, true },
    };
    for (Case const& c : cases) {
        ContractUiState state;
        client::contracts::apply_quest_message(state, refused(std::nullopt, std::nullopt), std::nullopt, t0);
        // This call reads and cleans up at once: finding the notice too old, it also empties
        // `state.refusal`, so it needs a state it can change.
        auto const shown = client::contracts::current_refusal(state, t0 + c.age);
        EXPECT_EQ(shown.has_value(), c.shown) << c.name;
        EXPECT_EQ(state.refusal.has_value(), c.shown) << c.name << ": an expired notice is dropped";
    }
}

TEST(ContractState, ARequestBecomesPendingAndClearsTheRefusal)
{
    ContractUiState state;
    client::contracts::apply_quest_message(state, refused(std::nullopt, std::nullopt), std::nullopt, t0);
    // Revision 17 differs from the 9 in the refusal's log, so the check below proves that
    // `pending` takes it from the request and not from the log.
    client::contracts::note_contract_request(state, qr::Track { net::QuestInstanceId { 2 }, 17 }, t0);
    ASSERT_TRUE(state.pending);
    EXPECT_EQ(state.pending->kind, K::Track);
    EXPECT_EQ(state.pending->track_target, net::QuestInstanceId { 2 });
    EXPECT_EQ(state.pending->log_revision, 17u);
    EXPECT_FALSE(state.refusal);

    // A second request replaces the first outright. Abandon also names contract 2, but that is no
    // track target, and the target left by Track must not linger.
    client::contracts::note_contract_request(state, qr::Abandon { agent_visit(), net::QuestInstanceId { 2 }, 44 }, t0);
    EXPECT_EQ(state.pending->kind, K::Abandon);
    EXPECT_FALSE(state.pending->track_target);
}

// The limit itself already counts as expired: 1 ms earlier the call returns false and keeps the
// request, at the limit it drops the request and returns true.
TEST(ContractState, AnUnansweredRequestStopsBeingPendingAfterTheTimeLimit)
{
    ContractUiState state = at_agent_with(qr::Accept {});
    EXPECT_FALSE(client::contracts::expire_contract_request(state, t0 + client::contracts::contract_request_time_limit - 1ms));
    EXPECT_TRUE(state.pending);
    EXPECT_TRUE(client::contracts::expire_contract_request(state, t0 + client::contracts::contract_request_time_limit));
    EXPECT_FALSE(state.pending);
}

TEST(ContractState, EnteringTheWorldKeepsOnlyTheAgentTab)
{
    ContractUiState state = at_agent_with(qr::Accept {});
    state.show_active_tab = true;
    // Gives the reset a refusal to clear, next to the board, log and visit from at_agent_with.
    client::contracts::apply_quest_message(state, refused(std::nullopt, std::nullopt), std::nullopt, t0);
    client::contracts::reset_contract_state(state);
    EXPECT_FALSE(state.board);
    EXPECT_FALSE(state.log);
    EXPECT_FALSE(state.pending);
    EXPECT_FALSE(state.agent_visit);
    EXPECT_FALSE(state.refusal);
    EXPECT_TRUE(state.show_active_tab);
}

// A waypoint needs a log, a tracked id, a survey objective and the status Active. Each row that
// expects none breaks just one of these.
TEST(ContractState, TheWaypointFollowsOnlyATrackedActiveSurvey)
{
    // The zone differs from the fixture's default "Vesta Reach", which the issuing station lies
    // in, so the name check below proves the waypoint uses the objective's zone. The 30000 comes
    // back as `dwell_ms`, and the ready row has reached it in full.
    net::QuestObjectiveView const survey = net::quest_objective::Survey { zone("Kessler Drift"), { 100, -250 }, 400, 30000 };
    struct Case {
        const char* name;
        std::optional<net::QuestLogView> log;
        bool shown;
    };
    Case const cases[] = {
        { "no log", std::nullopt, false },
        { "a tracked survey", log_of(2, 1, { active(1, survey, net::quest_progress::Survey { 1200 }) }), true },
        { "an untracked survey", log_of(2, std::nullopt, { active(1, survey, net::quest_progress::Survey { 0 }) }), false },
        { "a tracked extraction", log_of(2, 1, { active(1, extract(), net::quest_progress::Extract { 0 }) }), false },
        { "a survey ready to turn in",
            log_of(2, 1, { active(1, survey, net::quest_progress::Survey { 30000 }, net::QuestStatus::ReadyToTurnIn) }),
            false },
    };
    for (Case const& c : cases) {
        ContractUiState state;
        state.log = c.log;
        auto const objective = client::contracts::tracked_survey_objective(state);
        ASSERT_EQ(objective.has_value(), c.shown) << c.name;
        // Rows without a waypoint stop here, as reading the empty result below would be undefined.
        // The fixed values that follow, such as progress 1200, belong to the tracked survey row.
        if (!objective)
            continue;
        EXPECT_EQ(objective->position, (std::array<double, 2> { 100, -250 }));
        EXPECT_EQ(objective->zone_name, "Kessler Drift");
        EXPECT_EQ(objective->progress_ms, 1200u);
        EXPECT_EQ(objective->dwell_ms, 30000u);
        EXPECT_EQ(objective->title, "Ore Relief");
    }
}

} // namespace
} // namespace tervanix::client::test
