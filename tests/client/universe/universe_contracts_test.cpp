// The test universe's Contracts Agent: the board made from the game data,
// and the answers to accepting, tracking, delivering from the warehouse and
// turning in that the client's contract windows are tested against.

#include "sim/game_data.h"
#include "tests/support/universe/universe_contracts.h"
#include "tests/support/universe/universe_server.h"

#include <gtest/gtest.h>

namespace tervanix::client::universe_contracts {
namespace {

namespace qs = net::quest_server;
namespace qr = net::quest_request;
using Reason = net::QuestRefusalReason;

net::WorldVisit visit(uint64_t epoch = 1)
{
    return { net::character_world_key::Station { net::StationId { 1001 } }, epoch };
}

const sim::GameData& game_data()
{
    static const sim::GameData data = *sim::load_game_data(tervanix::test::source_data_dir());
    return data;
}

tervanix::test::ContractDesk desk()
{
    return *tervanix::test::make_contract_desk(game_data(), net::StationId { 1001 }, "Vesta Exchange", net::ZoneId { 1 }, "Vesta Reach");
}

std::optional<Reason> refusal_of(const net::QuestServerMessage& message)
{
    if (auto const* refused = std::get_if<qs::Refused>(&message))
        return refused->reason;
    return std::nullopt;
}

TEST(UniverseContracts, TheDeliveryIsAcceptedTrackedMetAndPaid)
{
    tervanix::test::ContractDesk const d = desk();
    ASSERT_EQ(d.offers.size(), 3u);
    auto const* supply = std::get_if<net::quest_objective::Supply>(&d.offers[0].details.objective);
    ASSERT_NE(supply, nullptr);
    EXPECT_EQ(supply->resource.display, std::string_view("Iron Ore")) << "the first resource kind of the data";
    // The delivery is met from the warehouse, whatever filled it; the
    // briefing says so.
    std::string_view const briefing = d.offers[0].details.briefing.view();
    EXPECT_NE(briefing.find("Every unit in the warehouse counts, however it got there"), std::string_view::npos)
        << briefing;
    EXPECT_NE(briefing.find("takes the order from the warehouse"), std::string_view::npos) << briefing;

    tervanix::test::PilotContracts pilot;
    int64_t credits = 100;
    std::vector<net::ResourceAmount> warehouse { { "copper_ore", 30 } };
    auto answer = [&](const net::QuestClientRequest& request, std::optional<net::WorldVisit> at = visit()) {
        return tervanix::test::answer_contract_request(d, pilot, at, request, { credits, warehouse });
    };

    EXPECT_EQ(refusal_of(answer(qr::Accept { visit(), d.offers[0].id, 1 }, std::nullopt)), Reason::ContractsAgentRequired);
    EXPECT_EQ(refusal_of(answer(qr::Accept { visit(2), d.offers[0].id, 1 })), Reason::StaleVisit);
    EXPECT_EQ(refusal_of(answer(qr::Accept { visit(), d.offers[0].id, 2 })), Reason::StaleBoard);

    auto const accepted = answer(qr::Accept { visit(), d.offers[0].id, 1 });
    ASSERT_TRUE(std::holds_alternative<qs::Board>(accepted));
    auto const& board = std::get<qs::Board>(accepted);
    ASSERT_EQ(board.log.active.size(), 1u);
    EXPECT_EQ(board.board.offers[0].eligibility,
        net::QuestEligibility(net::quest_eligibility::Ineligible { net::QuestIneligibleReason::AcceptedThisCycle }));
    EXPECT_EQ(refusal_of(answer(qr::Accept { visit(), d.offers[0].id, 1 })), Reason::AcceptedThisCycle);

    net::QuestInstanceId const id = board.log.active[0].id;
    EXPECT_EQ(refusal_of(answer(qr::Track { id, board.log.revision - 1 })), Reason::StaleRevision);
    auto const tracked = answer(qr::Track { id, pilot.revision }, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<qs::Log>(tracked)) << "tracking needs no agent";
    EXPECT_EQ(std::get<qs::Log>(tracked).log.tracked, id);

    EXPECT_EQ(refusal_of(answer(qr::TurnIn { visit(), id, pilot.active[0].revision })), Reason::InsufficientSupply);
    warehouse.emplace_back("iron_ore", 8);
    EXPECT_FALSE(tervanix::test::follow_contract_supply(pilot, warehouse, net::StationId { 1002 }))
        << "a warehouse at another station does not meet the delivery";
    EXPECT_EQ(pilot.active[0].status, net::QuestStatus::Active);
    EXPECT_TRUE(tervanix::test::follow_contract_supply(pilot, warehouse, d.station.id));
    EXPECT_EQ(pilot.active[0].status, net::QuestStatus::ReadyToTurnIn);
    EXPECT_FALSE(tervanix::test::follow_contract_supply(pilot, warehouse, d.station.id)) << "nothing moved";

    EXPECT_EQ(refusal_of(answer(qr::TurnIn { visit(), id, pilot.active[0].revision - 1 })), Reason::StaleRevision);
    auto const paid = answer(qr::TurnIn { visit(), id, pilot.active[0].revision });
    ASSERT_TRUE(std::holds_alternative<qs::Board>(paid));
    EXPECT_TRUE(std::get<qs::Board>(paid).log.active.empty());
    EXPECT_FALSE(std::get<qs::Board>(paid).log.tracked);
    EXPECT_EQ(credits, 1600);
    EXPECT_EQ(warehouse, (std::vector<net::ResourceAmount> { { "copper_ore", 30 }, { "iron_ore", 3 } }))
        << "the order's five units leave the warehouse, the rest stays";
}

// What the warehouse holds when the pilot turns the delivery in: the
// progress follows it and the turn-in is judged by it. The order is 5 Iron Ore.
TEST(UniverseContracts, TheDeliveryCountsWhatTheWarehouseHolds)
{
    struct Case {
        const char* name;
        std::vector<net::ResourceAmount> at_accept;
        std::vector<net::ResourceAmount> at_turn_in;
        double shown;
        std::optional<Reason> refusal;
        std::vector<net::ResourceAmount> left;
    };
    std::vector<Case> const cases {
        { "nothing stored", {}, {}, 0, Reason::InsufficientSupply, {} },
        { "ore stored before accepting counts at once", { { "iron_ore", 5 } }, { { "iron_ore", 5 } }, 5, std::nullopt, {} },
        { "another ore does not count", {}, { { "copper_ore", 9 } }, 0, Reason::InsufficientSupply, { { "copper_ore", 9 } } },
        { "a unit short", {}, { { "iron_ore", 4 } }, 4, Reason::InsufficientSupply, { { "iron_ore", 4 } } },
        { "stored, then sold off before turning in", { { "iron_ore", 6 } }, {}, 0, Reason::InsufficientSupply, {} },
        { "more than ordered: the rest stays", {}, { { "iron_ore", 12.5 } }, 12.5, std::nullopt, { { "iron_ore", 7.5 } } },
    };
    tervanix::test::ContractDesk const d = desk();
    for (const Case& c : cases) {
        tervanix::test::PilotContracts pilot;
        int64_t credits = 0;
        std::vector<net::ResourceAmount> warehouse = c.at_accept;
        ASSERT_TRUE(std::holds_alternative<qs::Board>(tervanix::test::answer_contract_request(
            d, pilot, visit(), qr::Accept { visit(), d.offers[0].id, 1 }, { credits, warehouse })))
            << c.name;
        warehouse = c.at_turn_in;
        tervanix::test::follow_contract_supply(pilot, warehouse, d.station.id);
        EXPECT_DOUBLE_EQ(std::get<net::quest_progress::Supply>(pilot.active[0].progress).available_units, c.shown)
            << c.name;
        EXPECT_EQ(pilot.active[0].status,
            c.refusal ? net::QuestStatus::Active : net::QuestStatus::ReadyToTurnIn) << c.name;
        auto const answer = tervanix::test::answer_contract_request(d, pilot, visit(),
            qr::TurnIn { visit(), pilot.active[0].id, pilot.active[0].revision }, { credits, warehouse });
        EXPECT_EQ(refusal_of(answer), c.refusal) << c.name;
        EXPECT_EQ(credits, c.refusal ? 0 : 1500) << c.name;
        EXPECT_EQ(warehouse, c.left) << c.name;
    }
}

TEST(UniverseContracts, TheActiveLimitIsThree)
{
    tervanix::test::ContractDesk const d = desk();
    tervanix::test::PilotContracts pilot;
    int64_t credits = 0;
    std::vector<net::ResourceAmount> warehouse;
    tervanix::test::ContractPurse const purse { credits, warehouse };
    for (auto const& offer : d.offers)
        ASSERT_TRUE(std::holds_alternative<qs::Board>(
            tervanix::test::answer_contract_request(d, pilot, visit(), qr::Accept { visit(), offer.id, 1 }, purse)));
    EXPECT_EQ(pilot.active.size(), 3u);
    EXPECT_EQ(refusal_of(tervanix::test::answer_contract_request(d, pilot, visit(), qr::Accept { visit(), d.offers[0].id, 1 }, purse)),
        Reason::AcceptedThisCycle);
    auto const abandoned = tervanix::test::answer_contract_request(
        d, pilot, visit(), qr::Abandon { visit(), pilot.active[1].id, pilot.active[1].revision }, purse);
    ASSERT_TRUE(std::holds_alternative<qs::Board>(abandoned));
    EXPECT_EQ(std::get<qs::Board>(abandoned).log.active.size(), 2u);
    EXPECT_EQ(credits, 0);
}

} // namespace
} // namespace tervanix::client::universe_contracts
