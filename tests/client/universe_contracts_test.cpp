// The test universe's Contracts Agent: the board made from the game data,
// and the answers to accepting, tracking, delivering and turning in that the
// client's contract windows are tested against.

#include "sim/game_data.h"
#include "tests/support/universe_contracts.h"
#include "tests/support/universe_server.h"

#include <gtest/gtest.h>

namespace tervanix::client::test {
namespace {

namespace qs = net::quest_server;
namespace qr = net::quest_request;
using Reason = net::QuestRefusalReason;

// Names a visit to station 1001. Two epochs give two visits to the same station, so visit(2)
// serves as an out-of-date visit while the pilot stands in visit().
net::WorldVisit visit(uint64_t epoch = 1)
{
    return { net::character_world_key::Station { net::StationId { 1001 } }, epoch };
}

// The data is read on the first call and kept in a static, so the tests of this process share one
// copy and the returned reference stays valid for them.
const sim::GameData& game_data()
{
    static const sim::GameData data = *sim::load_game_data(tervanix::test::source_data_dir());
    return data;
}

// The desk stands at station 1001, the same one visit() names and the delivery test sells its ore
// at. Change one and the others must follow.
tervanix::test::ContractDesk desk()
{
    return *tervanix::test::make_contract_desk(game_data(), net::StationId { 1001 }, "Vesta Exchange", net::ZoneId { 1 }, "Vesta Reach");
}

// Gives nullopt for an answer that is not a refusal, so comparing the result with a Reason also
// fails when a request went through that should not have.
std::optional<Reason> refusal_of(const net::QuestServerMessage& message)
{
    if (auto const* refused = std::get_if<qs::Refused>(&message))
        return refused->reason;
    return std::nullopt;
}

// One contract goes from offer to payment. The pilot and the credits carry over from step to step,
// so the steps depend on their order: a refused request must leave the state fit for the next one.
TEST(UniverseContracts, TheDeliveryIsAcceptedTrackedMetAndPaid)
{
    tervanix::test::ContractDesk const d = desk();
    ASSERT_EQ(d.offers.size(), 3u);
    auto const* supply = std::get_if<net::quest_objective::Supply>(&d.offers[0].details.objective);
    ASSERT_NE(supply, nullptr);
    EXPECT_EQ(supply->resource.display, std::string_view("Iron Ore")) << "the first resource kind of the data";
    // Only ore sold from the ship's hold reaches the delivery (below); the
    // briefing says so rather than promising the warehouse.
    std::string_view const briefing = d.offers[0].details.briefing.view();
    EXPECT_NE(briefing.find("sold from the hold counts"), std::string_view::npos) << briefing;
    EXPECT_NE(briefing.find("warehouse does not"), std::string_view::npos) << briefing;

    tervanix::test::PilotContracts pilot;
    int64_t credits = 100;
    // `at` is where the pilot stands, apart from the visit named inside the request; nullopt puts
    // the pilot in no visit at all. The credits are passed by reference, so a payment shows in the
    // local.
    auto answer = [&](const net::QuestClientRequest& request, std::optional<net::WorldVisit> at = visit()) {
        return tervanix::test::answer_contract_request(d, pilot, at, request, credits);
    };

    // Each of these three requests has one thing wrong: no visit, epoch 2 while the pilot is in
    // epoch 1, and board number 2 in place of 1. The correct request after them still succeeds.
    EXPECT_EQ(refusal_of(answer(qr::Accept { visit(), d.offers[0].id, 1 }, std::nullopt)), Reason::ContractsAgentRequired);
    EXPECT_EQ(refusal_of(answer(qr::Accept { visit(2), d.offers[0].id, 1 })), Reason::StaleVisit);
    EXPECT_EQ(refusal_of(answer(qr::Accept { visit(), d.offers[0].id, 2 })), Reason::StaleBoard);

    auto const accepted = answer(qr::Accept { visit(), d.offers[0].id, 1 });
    ASSERT_TRUE(std::holds_alternative<qs::Board>(accepted));
    auto const& board = std::get<qs::Board>(accepted);
    ASSERT_EQ(board.log.active.size(), 1u);
    EXPECT_EQ(board.board.offers[0].eligibility,
        net::QuestEligibility(net::quest_eligibility::Ineligible { net::QuestIneligibleReason::AcceptedThisCycle }));
    // The request that just succeeded, sent again. The reason is AcceptedThisCycle and not
    // StaleBoard, so accepting does not make board number 1 out of date.
    EXPECT_EQ(refusal_of(answer(qr::Accept { visit(), d.offers[0].id, 1 })), Reason::AcceptedThisCycle);

    net::QuestInstanceId const id = board.log.active[0].id;
    // Tracking is checked against the revision of the whole log, whereas turning in below is
    // checked against the revision of the one contract.
    EXPECT_EQ(refusal_of(answer(qr::Track { id, board.log.revision - 1 })), Reason::StaleRevision);
    auto const tracked = answer(qr::Track { id, pilot.revision }, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<qs::Log>(tracked)) << "tracking needs no agent";
    EXPECT_EQ(std::get<qs::Log>(tracked).log.tracked, id);

    // With nothing delivered yet, a turn-in with the right visit and revision still fails for want
    // of supply.
    EXPECT_EQ(refusal_of(answer(qr::TurnIn { visit(), id, pilot.active[0].revision })), Reason::InsufficientSupply);
    EXPECT_FALSE(tervanix::test::record_contract_delivery(pilot, net::StationId { 1002 }, "iron_ore", 8))
        << "ore sold elsewhere";
    // Eight units at the contract's own station meet the objective at once. The same eight at
    // station 1002 returned false and left it unmet.
    EXPECT_TRUE(tervanix::test::record_contract_delivery(pilot, net::StationId { 1001 }, "iron_ore", 8));
    EXPECT_EQ(pilot.active[0].status, net::QuestStatus::ReadyToTurnIn);

    // The contract is ready now, so an old revision is the one thing left to refuse. The revision
    // is read from the pilot for each request, not kept from before the delivery.
    EXPECT_EQ(refusal_of(answer(qr::TurnIn { visit(), id, pilot.active[0].revision - 1 })), Reason::StaleRevision);
    auto const paid = answer(qr::TurnIn { visit(), id, pilot.active[0].revision });
    ASSERT_TRUE(std::holds_alternative<qs::Board>(paid));
    EXPECT_TRUE(std::get<qs::Board>(paid).log.active.empty());
    EXPECT_FALSE(std::get<qs::Board>(paid).log.tracked);
    // The 100 credits at the start and a reward of 1500 make 1600.
    EXPECT_EQ(credits, 1600);
}

TEST(UniverseContracts, TheActiveLimitIsThree)
{
    tervanix::test::ContractDesk const d = desk();
    tervanix::test::PilotContracts pilot;
    int64_t credits = 0;
    // The three offers are accepted with the same board number 1, so taking one must not
    // invalidate the board for the next.
    for (auto const& offer : d.offers)
        ASSERT_TRUE(std::holds_alternative<qs::Board>(
            tervanix::test::answer_contract_request(d, pilot, visit(), qr::Accept { visit(), offer.id, 1 }, credits)));
    EXPECT_EQ(pilot.active.size(), 3u);
    EXPECT_EQ(refusal_of(tervanix::test::answer_contract_request(d, pilot, visit(), qr::Accept { visit(), d.offers[0].id, 1 }, credits)),
        Reason::AcceptedThisCycle);
    // Gives up the middle contract of the three, naming its own revision. Two stay in the log and
    // the credits remain 0.
    auto const abandoned = tervanix::test::answer_contract_request(
        d, pilot, visit(), qr::Abandon { visit(), pilot.active[1].id, pilot.active[1].revision }, credits);
    ASSERT_TRUE(std::holds_alternative<qs::Board>(abandoned));
    EXPECT_EQ(std::get<qs::Board>(abandoned).log.active.size(), 2u);
    EXPECT_EQ(credits, 0);
}

} // namespace
} // namespace tervanix::client::test
