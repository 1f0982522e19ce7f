// The test universe's Contracts Agent: the board made from the game data,
// and the answers to accepting, tracking, delivering from the warehouse and
// turning in that the client's contract windows are tested against.

#include "sim/game_data.h"
#include "tests/support/universe/universe_contracts.h"
#include "tests/support/universe/universe_server.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <span>

namespace tervanix::test {
namespace {

namespace qs = net::quest_server;
namespace qr = net::quest_request;
using Reason = net::QuestRefusalReason;

// The desk's system, and a pirate of the faction its bounty hunts there.
net::ZoneId const vesta { 1 };
// Both the faction and the role match what the bounty asks for. The cases below change one thing
// at a time against this identity: another role with the same faction, or the same pirate in
// another zone.
net::NpcIdentity const pirate { net::NpcId { 3 }, "Crown Raider 1", net::NpcFaction::HollowCrown, net::NpcRole::Pirate };

// The visit the pilot is on by default, at station 1001 with epoch 1. A request carries its own
// copy, so visit(2) names the same station but a different epoch, and is refused as StaleVisit.
net::WorldVisit visit(uint64_t epoch = 1)
{
    return { net::character_world_key::Station { net::StationId { 1001 } }, epoch };
}

// Loaded on the first call and then shared by every desk of the run. The const reference keeps one
// test from changing the data for the next.
const sim::GameData& game_data()
{
    static const sim::GameData data = *sim::load_game_data(tervanix::test::source_data_dir());
    return data;
}

// Builds a new desk for each caller with no cycle argument, so the accepts against it carry cycle
// number 1. The tests pick offers by position and rely on this order: 0 delivery, 1 extraction, 2
// bounty, 3 survey.
tervanix::test::ContractDesk desk()
{
    tervanix::test::ContractGrounds grounds;
    grounds.mined_kinds = { "iron_ore", "silicate", "copper_ore" };
    grounds.quarry_site = "the Kharon Gate Approach";
    // The centre and the radius of the site. The survey cases stand 599 and 601 away from this
    // centre along x, so changing the 600 here means changing those offsets too.
    grounds.survey_site = tervanix::test::SurveySite { "Inner Belt Survey", { 5200, 4400 }, 600 };
    return *tervanix::test::make_contract_desk(
        game_data(), net::StationId { 1001 }, "Vesta Exchange", vesta, "Vesta Reach", grounds);
}

// Gives nullopt for an answer that is not a refusal. One EXPECT_EQ can therefore check either a
// given reason or, in the tables, that the request was not refused at all.
std::optional<Reason> refusal_of(const net::QuestServerMessage& message)
{
    if (auto const* refused = std::get_if<qs::Refused>(&message))
        return refused->reason;
    return std::nullopt;
}

TEST(UniverseContracts, TheDeliveryIsAcceptedTrackedMetAndPaid)
{
    tervanix::test::ContractDesk const d = desk();
    // An assertion rather than an expectation, because the tests index offers 0 to 3 and a shorter
    // board would be read past its end.
    ASSERT_EQ(d.offers.size(), 4u) << "a delivery, an extraction, a bounty and a survey";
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
    // Credits and warehouse belong to the test and are handed over with each request. A turn-in
    // changes these two variables directly, which is how the payment and the units taken are seen
    // at the end.
    int64_t credits = 100;
    // A kind the order does not ask for. It must neither count toward the delivery nor be touched
    // by the turn-in, so the same 30 units are expected at the end.
    std::vector<net::ResourceAmount> warehouse { { "copper_ore", 30 } };
    // `at` is where the pilot really stands, apart from the visit written in the request. Passing
    // nullopt stands for a pilot at no station, and the two can be made to disagree.
    auto answer = [&](const net::QuestClientRequest& request, std::optional<net::WorldVisit> at = visit()) {
        return tervanix::test::answer_contract_request(d, pilot, at, request, { credits, warehouse });
    };

    // Each of the three requests is wrong in one thing only: no visit at all, a visit of epoch 2,
    // a board of cycle 2. None may leave a trace, as the correct accept that follows must still
    // find the offer open and yield exactly one active contract.
    EXPECT_EQ(refusal_of(answer(qr::Accept { visit(), d.offers[0].id, 1 }, std::nullopt)), Reason::ContractsAgentRequired);
    EXPECT_EQ(refusal_of(answer(qr::Accept { visit(2), d.offers[0].id, 1 })), Reason::StaleVisit);
    EXPECT_EQ(refusal_of(answer(qr::Accept { visit(), d.offers[0].id, 2 })), Reason::StaleBoard);

    auto const accepted = answer(qr::Accept { visit(), d.offers[0].id, 1 });
    ASSERT_TRUE(std::holds_alternative<qs::Board>(accepted));
    // A reference into `accepted`, so it keeps showing the log as it was in that answer. The
    // pilot's own state moves on with later requests, which is why the later calls read their
    // revisions from `pilot`.
    auto const& board = std::get<qs::Board>(accepted);
    ASSERT_EQ(board.log.active.size(), 1u);
    EXPECT_EQ(board.board.offers[0].eligibility,
        net::QuestEligibility(net::quest_eligibility::Ineligible { net::QuestIneligibleReason::AcceptedThisCycle }));
    EXPECT_EQ(refusal_of(answer(qr::Accept { visit(), d.offers[0].id, 1 })), Reason::AcceptedThisCycle);

    net::QuestInstanceId const id = board.log.active[0].id;
    // Tracking is checked against the revision of the whole log, while a turn-in carries the
    // revision of the one contract. Mixing up the two numbers gives StaleRevision.
    EXPECT_EQ(refusal_of(answer(qr::Track { id, board.log.revision - 1 })), Reason::StaleRevision);
    auto const tracked = answer(qr::Track { id, pilot.revision }, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<qs::Log>(tracked)) << "tracking needs no agent";
    EXPECT_EQ(std::get<qs::Log>(tracked).log.tracked, id);

    // The warehouse holds only copper ore here. An unmet delivery is refused as
    // InsufficientSupply, whereas the other kinds of objective answer NotReady.
    EXPECT_EQ(refusal_of(answer(qr::TurnIn { visit(), id, pilot.active[0].revision })), Reason::InsufficientSupply);
    // Eight units against an order of five, so that the turn-in has to leave 8 - 5 = 3 behind.
    warehouse.emplace_back("iron_ore", 8);
    // The stock handed over would be enough, so it is the station id alone that decides here. The
    // call returns false and the status stays Active.
    EXPECT_FALSE(tervanix::test::follow_contract_supply(pilot, warehouse, net::StationId { 1002 }))
        << "a warehouse at another station does not meet the delivery";
    EXPECT_EQ(pilot.active[0].status, net::QuestStatus::Active);
    EXPECT_TRUE(tervanix::test::follow_contract_supply(pilot, warehouse, d.station.id));
    EXPECT_EQ(pilot.active[0].status, net::QuestStatus::ReadyToTurnIn);
    // The return value tells whether the progress changed, not whether the order is met. The same
    // stock a second time gives false although the contract is ready.
    EXPECT_FALSE(tervanix::test::follow_contract_supply(pilot, warehouse, d.station.id)) << "nothing moved";

    // One below the contract's current revision. The refusal must come before anything is taken or
    // paid, since the next request still finds the contract and the full eight units.
    EXPECT_EQ(refusal_of(answer(qr::TurnIn { visit(), id, pilot.active[0].revision - 1 })), Reason::StaleRevision);
    auto const paid = answer(qr::TurnIn { visit(), id, pilot.active[0].revision });
    ASSERT_TRUE(std::holds_alternative<qs::Board>(paid));
    EXPECT_TRUE(std::get<qs::Board>(paid).log.active.empty());
    // The contract was being tracked since the Track request above. Paying it out must clear the
    // tracked id as well, or the log would point at a contract that is gone.
    EXPECT_FALSE(std::get<qs::Board>(paid).log.tracked);
    // The 100 credits from the start plus the order's 1500.
    EXPECT_EQ(credits, 1600);
    EXPECT_EQ(warehouse, (std::vector<net::ResourceAmount> { { "copper_ore", 30 }, { "iron_ore", 3 } }))
        << "the order's five units leave the warehouse, the rest stays";
}

// What the warehouse holds when the pilot turns the delivery in: the
// progress follows it and the turn-in is judged by it. The order is 5 Iron Ore.
TEST(UniverseContracts, TheDeliveryCountsWhatTheWarehouseHolds)
{
    // One row follows a single delivery from accepting to turning in. The stock is given
    // separately for both moments, because what was stored at the first must not be remembered at
    // the second.
    struct Case {
        const char* name;
        std::vector<net::ResourceAmount> at_accept;
        std::vector<net::ResourceAmount> at_turn_in;
        // The units shown as available, which are not capped at the order: 12.5 stored shows as
        // 12.5 although only 5 are asked for.
        double shown;
        // Empty means the turn-in is paid. The same field also decides the expected status and the
        // expected credits, so a row cannot contradict itself.
        std::optional<Reason> refusal;
        std::vector<net::ResourceAmount> left;
    };
    // With exactly 5 stored the whole entry goes and the warehouse is empty, with no row of zero
    // units left over. With 12.5 stored, 12.5 - 5 = 7.5 stays. A refused turn-in leaves the stock
    // exactly as it was.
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
        // A copy, so that the units a turn-in takes do not change the table the row comes from.
        std::vector<net::ResourceAmount> warehouse = c.at_accept;
        ASSERT_TRUE(std::holds_alternative<qs::Board>(tervanix::test::answer_contract_request(
            d, pilot, visit(), qr::Accept { visit(), d.offers[0].id, 1 }, { credits, warehouse })))
            << c.name;
        // Replaces the stock rather than adding to it. In the row that sells off, 6 units become
        // none, and progress that was met at accepting has to fall back to 0.
        warehouse = c.at_turn_in;
        tervanix::test::follow_contract_supply(pilot, warehouse, d.station.id);
        EXPECT_DOUBLE_EQ(std::get<net::quest_progress::Supply>(pilot.active[0].progress).available_units, c.shown)
            << c.name;
        EXPECT_EQ(pilot.active[0].status,
            c.refusal ? net::QuestStatus::Active : net::QuestStatus::ReadyToTurnIn) << c.name;
        auto const answer = tervanix::test::answer_contract_request(d, pilot, visit(),
            qr::TurnIn { visit(), pilot.active[0].id, pilot.active[0].revision }, { credits, warehouse });
        // Both sides are optionals. For a paid row this compares nullopt with nullopt, so an
        // unexpected refusal fails here with its reason.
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
    // Takes three of the four offers and leaves the last one untouched, so that the refusal below
    // can come from the limit alone.
    for (auto const& offer : std::span(d.offers).first(3))
        ASSERT_TRUE(std::holds_alternative<qs::Board>(
            tervanix::test::answer_contract_request(d, pilot, visit(), qr::Accept { visit(), offer.id, 1 }, purse)));
    EXPECT_EQ(pilot.active.size(), 3u);
    EXPECT_EQ(refusal_of(tervanix::test::answer_contract_request(d, pilot, visit(), qr::Accept { visit(), d.offers[3].id, 1 }, purse)),
        Reason::ActiveLimitReached);
    // Two reasons apply here: the pilot is at the limit and has already taken this offer. The
    // answer names the taken offer, so that check comes before the limit.
    EXPECT_EQ(refusal_of(tervanix::test::answer_contract_request(d, pilot, visit(), qr::Accept { visit(), d.offers[0].id, 1 }, purse)),
        Reason::AcceptedThisCycle);
    // Drops the middle contract of the three. Like a turn-in, it names both the contract's id and
    // its current revision.
    auto const abandoned = tervanix::test::answer_contract_request(
        d, pilot, visit(), qr::Abandon { visit(), pilot.active[1].id, pilot.active[1].revision }, purse);
    ASSERT_TRUE(std::holds_alternative<qs::Board>(abandoned));
    EXPECT_EQ(std::get<qs::Board>(abandoned).log.active.size(), 2u);
    EXPECT_EQ(credits, 0);
}

// What counts toward which objective: a pilot holding the desk's extraction
// (Copper Ore in Vesta Reach), bounty (Hollow Crown pirates there) and survey
// (the Inner Belt Survey site) meets one kind of event each.
TEST(UniverseContracts, KillsMiningAndSurveysCountOnlyTowardWhatTheObjectiveAsks)
{
    namespace qp = net::quest_progress;
    using tervanix::test::PilotContracts;
    net::ZoneId const kharon { 2 };
    net::NpcIdentity const police { net::NpcId { 1 }, "Vigil Patrol 4", net::NpcFaction::StarwardVigil, net::NpcRole::Police };
    // Right faction, wrong role. The police patrol above differs in both, so only this one shows
    // that the role is checked as well as the faction.
    net::NpcIdentity const crown_hauler { net::NpcId { 5 }, "Crown Barge", net::NpcFaction::HollowCrown, net::NpcRole::Hauler };
    struct Case {
        const char* name;
        std::function<void(PilotContracts&)> event;
        double mined;
        uint32_t kills;
        uint32_t dwelt_ms;
        // What publishing without the interval should return. In this table only the kill goes out
        // at once; mined units and survey time wait for the interval.
        bool published_at_once;
    };
    using namespace tervanix::test;
    // The site's radius is 600, so 599 from the centre counts its 4000 ms and 601 counts nothing.
    // The same spot in the other zone also counts nothing, since coordinates are only meaningful
    // together with their zone.
    std::vector<Case> const cases {
        { "a Hollow Crown pirate destroyed in the system", [&](PilotContracts& p) { count_contract_kill(p, vesta, pirate); },
            0, 1, 0, true },
        { "a police patrol is not the quarry", [&](PilotContracts& p) { count_contract_kill(p, vesta, police); }, 0, 0, 0,
            false },
        { "a Hollow Crown hauler is not a pirate", [&](PilotContracts& p) { count_contract_kill(p, vesta, crown_hauler); },
            0, 0, 0, false },
        { "a pirate of another system", [&](PilotContracts& p) { count_contract_kill(p, kharon, pirate); }, 0, 0, 0,
            false },
        { "copper ore mined in the system",
            [&](PilotContracts& p) { count_contract_extraction(p, vesta, "copper_ore", 12.5); }, 12.5, 0, 0, false },
        { "another ore", [&](PilotContracts& p) { count_contract_extraction(p, vesta, "iron_ore", 12.5); }, 0, 0, 0,
            false },
        { "copper ore mined in another system",
            [&](PilotContracts& p) { count_contract_extraction(p, kharon, "copper_ore", 12.5); }, 0, 0, 0, false },
        { "time just inside the site",
            [&](PilotContracts& p) { count_contract_survey(p, vesta, { 5200 + 599, 4400 }, 4000); }, 0, 0, 4000, false },
        { "time just outside it",
            [&](PilotContracts& p) { count_contract_survey(p, vesta, { 5200 + 601, 4400 }, 4000); }, 0, 0, 0, false },
        { "time at the spot in another system",
            [&](PilotContracts& p) { count_contract_survey(p, kharon, { 5200, 4400 }, 4000); }, 0, 0, 0, false },
    };
    tervanix::test::ContractDesk const d = desk();
    for (const Case& c : cases) {
        PilotContracts pilot;
        int64_t credits = 0;
        std::vector<net::ResourceAmount> warehouse;
        // The order of accepting fixes the positions read below: active[0] is the extraction,
        // active[1] the bounty and active[2] the survey. The delivery is left out because three
        // contracts are the limit.
        for (size_t offer : { 1u, 2u, 3u })
            answer_contract_request(d, pilot, visit(), qr::Accept { visit(), d.offers[offer].id, 1 }, { credits, warehouse });
        ASSERT_EQ(pilot.active.size(), 3u);
        // Read after the three accepts, so the only thing that can still move it is the event
        // under test.
        uint64_t const revision = pilot.revision;
        c.event(pilot);
        EXPECT_DOUBLE_EQ(std::get<qp::Extract>(pilot.active[0].progress).units, c.mined) << c.name;
        EXPECT_EQ(std::get<qp::Bounty>(pilot.active[1].progress).kills, c.kills) << c.name;
        EXPECT_EQ(std::get<qp::Survey>(pilot.active[2].progress).dwell_ms, c.dwelt_ms) << c.name;
        // The call without the interval has to come first. Publishing with it would send
        // everything that was counted, and nothing would be left to show which kinds go out by
        // themselves.
        EXPECT_EQ(publish_contract_progress(pilot, false), c.published_at_once) << c.name;
        bool const counted = c.mined > 0 || c.kills > 0 || c.dwelt_ms > 0;
        // For mined ore the first publish gave false and this one gives true. For a kill the first
        // one already sent it, so either result of this call will do. For an event that does not
        // count, both must be false.
        EXPECT_EQ(publish_contract_progress(pilot, true) || c.published_at_once, counted)
            << c.name << ": the interval publishes what was counted";
        // Two publishing calls were made, yet the revision rises by one at most. The second call
        // after a kill has nothing new to send.
        EXPECT_EQ(pilot.revision, revision + (counted ? 1 : 0)) << c.name;
        for (auto const& quest : pilot.active)
            EXPECT_EQ(quest.status, net::QuestStatus::Active) << c.name;
    }
}

// Each objective met makes its contract ready, at once, and only then does
// the issuer pay for it.
TEST(UniverseContracts, AMetObjectiveIsReadyAtOnceAndPaidAtTheIssuer)
{
    using namespace tervanix::test;
    namespace qp = net::quest_progress;
    struct Case {
        // Also the title expected on the offer, so a desk that changes its order fails at the
        // title check instead of testing the wrong objective.
        const char* name;
        size_t offer;
        std::function<void(PilotContracts&)> almost; // short of the objective
        std::function<void(PilotContracts&)> rest;   // the last of it
    };
    // The amounts add up to the objectives: 39.5 + 0.5 = 40 units, 2 + 1 = 3 kills, and 9967 ms is
    // 33 ms short of the survey's 10,000. The survey's last step overshoots on purpose, to 14,967.
    std::vector<Case> const cases {
        { "Belt Quota", 1,
            [&](PilotContracts& p) { count_contract_extraction(p, vesta, "copper_ore", 39.5); },
            [&](PilotContracts& p) { count_contract_extraction(p, vesta, "copper_ore", 0.5); } },
        { "Crown Raiders", 2,
            [&](PilotContracts& p) {
                count_contract_kill(p, vesta, pirate);
                count_contract_kill(p, vesta, pirate);
            },
            [&](PilotContracts& p) { count_contract_kill(p, vesta, pirate); } },
        { "Site Survey", 3, [&](PilotContracts& p) { count_contract_survey(p, vesta, { 5200, 4400 }, 9967); },
            [&](PilotContracts& p) { count_contract_survey(p, vesta, { 5200, 4400 }, 5000); } },
    };
    tervanix::test::ContractDesk const d = desk();
    for (const Case& c : cases) {
        PilotContracts pilot;
        int64_t credits = 0;
        std::vector<net::ResourceAmount> warehouse;
        ASSERT_EQ(d.offers[c.offer].details.title.view(), std::string_view(c.name));
        answer_contract_request(d, pilot, visit(), qr::Accept { visit(), d.offers[c.offer].id, 1 }, { credits, warehouse });
        c.almost(pilot);
        // Sends the partial progress now. The publish after the last step then has only that step
        // to report, and its success without the interval shows that becoming ready is what skips
        // the wait.
        publish_contract_progress(pilot, true);
        // Reads the contract's revision at each call rather than once. The lambda runs before and
        // after the last step, and a revision kept from the first time could be stale by the
        // second.
        auto const turn_in = [&] {
            return answer_contract_request(d, pilot, visit(),
                qr::TurnIn { visit(), pilot.active[0].id, pilot.active[0].revision }, { credits, warehouse });
        };
        EXPECT_EQ(refusal_of(turn_in()), Reason::NotReady) << c.name;
        c.rest(pilot);
        // Checked before anything is published, so the status must change inside the counting call
        // itself.
        EXPECT_EQ(pilot.active[0].status, net::QuestStatus::ReadyToTurnIn) << c.name;
        EXPECT_TRUE(publish_contract_progress(pilot, false)) << c.name << ": published without waiting";
        EXPECT_TRUE(std::holds_alternative<qs::Board>(turn_in())) << c.name;
        EXPECT_EQ(credits, d.offers[c.offer].details.reward.credits) << c.name;
        EXPECT_TRUE(pilot.active.empty()) << c.name;
    }
    // The survey's time stops at what it asks.
    PilotContracts pilot;
    int64_t credits = 0;
    std::vector<net::ResourceAmount> warehouse;
    answer_contract_request(d, pilot, visit(), qr::Accept { visit(), d.offers[3].id, 1 }, { credits, warehouse });
    // One step of a whole minute, six times what the survey asks, to show that the time is capped
    // even when it comes in a single piece.
    count_contract_survey(pilot, vesta, { 5200, 4400 }, 60'000);
    EXPECT_EQ(std::get<qp::Survey>(pilot.active[0].progress).dwell_ms, 10'000u);
}

// A board's cycle ends: the next cycle's board has offers of its own, open
// again to the pilot who took the last cycle's, and a board of another
// station never shares an offer id.
TEST(UniverseContracts, ABoardsOffersAreItsOwnAndOpenAgainInTheNextCycle)
{
    using namespace tervanix::test;
    // Station and cycle are the only things that differ between these desks; name, zone and
    // grounds are the same. Different offer ids can therefore only come from those two.
    auto const desk_of = [](net::StationId station, ContractCycle cycle) {
        ContractGrounds grounds;
        grounds.mined_kinds = { "iron_ore", "copper_ore" };
        grounds.quarry_site = "the Kharon Gate Approach";
        grounds.survey_site = SurveySite { "Inner Belt Survey", { 5200, 4400 }, 600 };
        return *make_contract_desk(game_data(), station, "Station", net::ZoneId { 1 }, "Vesta Reach", grounds, cycle);
    };
    // A cycle of 60 s at 30 ticks a second is 1800 ticks. Tick 1799 is still in cycle 1 with one
    // tick left, about 33 ms, hence 1,000,033. Tick 1800 opens cycle 2.
    ContractCycle const first = contract_cycle_at(0, 60, 1'000'000, 1.0 / 30);
    ContractCycle const later_first = contract_cycle_at(1799, 60, 1'000'000, 1.0 / 30);
    ContractCycle const second = contract_cycle_at(1800, 60, 1'000'000, 1.0 / 30);
    EXPECT_EQ(first.number, 1u);
    EXPECT_EQ(first.ends_at_unix_ms, 1'060'000u);
    EXPECT_EQ(later_first.number, 1u);
    EXPECT_EQ(later_first.ends_at_unix_ms, 1'000'033u);
    EXPECT_EQ(second.number, 2u);
    EXPECT_EQ(contract_cycle_at(1'000'000, 0, 5, 1.0 / 30).number, 1u) << "no length: one cycle";

    // From here on `vesta` is this desk and hides the zone of the same name declared at the top.
    ContractDesk const vesta = desk_of(net::StationId { 1001 }, first);
    ContractDesk const ceres = desk_of(net::StationId { 1002 }, first);
    ContractDesk const vesta_next = desk_of(net::StationId { 1001 }, second);
    std::set<net::QuestOfferId> ids;
    for (ContractDesk const* d : { &vesta, &ceres, &vesta_next })
        for (auto const& offer : d->offers)
            EXPECT_TRUE(ids.insert(offer.id).second) << "offer ids are never shared";
    // Three desks with four offers each. The total also catches a desk that came out short, which
    // the loop alone would not notice.
    EXPECT_EQ(ids.size(), 12u);

    PilotContracts pilot;
    int64_t credits = 0;
    std::vector<net::ResourceAmount> warehouse;
    answer_contract_request(vesta, pilot, visit(), qr::Accept { visit(), vesta.offers[3].id, 1 }, { credits, warehouse });
    ASSERT_EQ(pilot.active.size(), 1u);
    // Builds the board anew for each question, so it shows what the pilot has taken by then. Each
    // desk is asked about its own survey offer.
    auto const eligibility = [&](const ContractDesk& d) { return contract_board(d, pilot).offers[3].eligibility; };
    net::QuestEligibility const taken = net::quest_eligibility::Ineligible { net::QuestIneligibleReason::AcceptedThisCycle };
    EXPECT_EQ(eligibility(vesta), taken);
    EXPECT_EQ(eligibility(ceres), net::QuestEligibility(net::quest_eligibility::Eligible {})) << "another station's board";
    EXPECT_EQ(eligibility(vesta_next), net::QuestEligibility(net::quest_eligibility::Eligible {})) << "the next cycle";
    EXPECT_EQ(contract_board(vesta_next, pilot).refresh_at_unix_ms, second.ends_at_unix_ms);
    // Uses an offer the pilot never took, so the refusal can only come from the ended cycle and
    // not from an earlier accept.
    EXPECT_EQ(refusal_of(answer_contract_request(
                  vesta_next, pilot, visit(), qr::Accept { visit(), vesta.offers[2].id, 1 }, { credits, warehouse })),
        Reason::StaleBoard)
        << "an offer of the ended cycle";
    // The visit still names station 1001 although the desk is 1002's. What was taken is filed
    // under the desk's station, as the check for key 1002 below shows.
    answer_contract_request(ceres, pilot, visit(), qr::Accept { visit(), ceres.offers[0].id, 1 }, { credits, warehouse });
    EXPECT_TRUE(std::holds_alternative<qs::Board>(answer_contract_request(
        vesta_next, pilot, visit(), qr::Accept { visit(), vesta_next.offers[3].id, 2 }, { credits, warehouse })));
    // What a pilot took in an ended cycle is forgotten at that board, not at the others.
    ASSERT_TRUE(pilot.accepted_this_cycle.contains(1001));
    // The set holds the new cycle's offer alone. The survey taken in cycle 1 was filed under this
    // same station and has to be gone.
    EXPECT_EQ(pilot.accepted_this_cycle.at(1001).offers, std::set { vesta_next.offers[3].id })
        << "the ended cycle's offer is no longer kept";
    ASSERT_TRUE(pilot.accepted_this_cycle.contains(1002));
    EXPECT_EQ(pilot.accepted_this_cycle.at(1002).offers, std::set { ceres.offers[0].id });
    EXPECT_EQ(eligibility(vesta_next), taken);
}

// A met objective counts no further: more kills and more ore after the
// contract is ready leave its progress at what it asks and publish nothing.
TEST(UniverseContracts, KillsAndMinedUnitsStopAtTheObjective)
{
    using namespace tervanix::test;
    namespace qp = net::quest_progress;
    struct Case {
        const char* name;
        size_t offer;
        std::function<void(PilotContracts&)> event;
        // Reads the count out of the progress variant as a double, so that mined units and whole
        // kills can share one comparison.
        std::function<double(const net::QuestProgressView&)> counted;
        double objective;
    };
    // Three events of 25 units make 75, which must stop at 40. Three kills reach the bounty's 3
    // exactly, and its overshoot comes only with the five further kills.
    std::vector<Case> const cases {
        { "Belt Quota", 1, [&](PilotContracts& p) { count_contract_extraction(p, vesta, "copper_ore", 25); },
            [](const net::QuestProgressView& v) { return std::get<qp::Extract>(v).units; }, 40 },
        { "Crown Raiders", 2, [&](PilotContracts& p) { count_contract_kill(p, vesta, pirate); },
            [](const net::QuestProgressView& v) { return double(std::get<qp::Bounty>(v).kills); }, 3 },
    };
    tervanix::test::ContractDesk const d = desk();
    for (const Case& c : cases) {
        PilotContracts pilot;
        int64_t credits = 0;
        std::vector<net::ResourceAmount> warehouse;
        ASSERT_EQ(d.offers[c.offer].details.title.view(), std::string_view(c.name));
        answer_contract_request(d, pilot, visit(), qr::Accept { visit(), d.offers[c.offer].id, 1 }, { credits, warehouse });
        for (int i = 0; i < 3; ++i)
            c.event(pilot);
        EXPECT_EQ(pilot.active[0].status, net::QuestStatus::ReadyToTurnIn) << c.name;
        EXPECT_DOUBLE_EQ(c.counted(pilot.active[0].progress), c.objective) << c.name << ": stops at the objective";
        // Sends what is still waiting before the revision is read. Otherwise the later publish
        // could report these first events and hide whether the extra ones were counted.
        publish_contract_progress(pilot, true);
        uint64_t const revision = pilot.active[0].revision;
        for (int i = 0; i < 5; ++i)
            c.event(pilot);
        EXPECT_DOUBLE_EQ(c.counted(pilot.active[0].progress), c.objective) << c.name << ": counts no further";
        // Even with the interval there must be nothing to send, so events past the objective may
        // not mark the contract as changed.
        EXPECT_FALSE(publish_contract_progress(pilot, true)) << c.name << ": nothing moved to publish";
        EXPECT_EQ(pilot.active[0].revision, revision) << c.name;
    }
}

} // namespace
} // namespace tervanix::test
