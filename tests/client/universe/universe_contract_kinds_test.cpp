// Every contract the stand-alone universe's Contracts Agent offers at Vesta
// Exchange, over QUIC on loopback, from accepting it to its reward: the
// delivery met with ore bought into the warehouse, the extraction by mining
// copper ore in the belt, the bounty by destroying three of the Hollow Crown
// pirates waiting at the Kharon Gate Approach, and the survey by holding the
// ship inside the Inner Belt Survey site. Each case is a new pilot that walks
// to the agent, accepts the offer, meets it as a player would (the universe
// places the ship where a warp would have taken it), comes back, and turns it
// in for the credits.

#include "assetfmt/asset_root.h"
#include "client/connection.h"
#include "tests/client/universe/universe_station_visit.h"
#include "tests/support/universe/universe_server.h"
#include "tests/support/universe/unix_clock.h"

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <set>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;
namespace sr = net::server_reliable;
namespace cr = net::client_reliable;
namespace es = net::entity_static;
namespace qr = net::quest_request;
namespace qs = net::quest_server;
namespace qo = net::quest_objective;
namespace qp = net::quest_progress;

constexpr char contractor[] = "Contractor";

class UniverseContractKinds : public UniverseStationVisitTest {
protected:
    void SetUp() override
    {
        test::UniverseServerOptions options;
        options.universe = test::stand_alone_universe(test::source_data_dir(), assetfmt::default_asset_root());
        ASSERT_NO_FATAL_FAILURE(connect(std::move(options), contractor));
        ASSERT_TRUE(wait_for<sr::Welcome>());
    }

    std::string pilot_name() const override { return contractor; }

    void take(ConnectionEvent& event) override
    {
        UniverseConnectionTest::take(event);
        if (auto* snapshot = std::get_if<connection_event::Snapshot>(&event))
            for (auto const& entity : snapshot->snapshot.entities)
                seen_at[entity.net_id.value] = { (double(snapshot->snapshot.origin.first) + entity.dx) * 0.01,
                    (double(snapshot->snapshot.origin.second) + entity.dy) * 0.01 };
    }

    // While in space the pilot flies `input`, 30 steps a second.
    void between_polls() override
    {
        if (!in_space())
            return;
        asio::post(io.io(), [this, tick = ++input_tick, input = input] { (void)send_ship_input(*connection, tick, input); });
    }

    bool in_space() const
    {
        auto const pilot = server->pilot(contractor);
        return pilot && pilot->position;
    }

    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
    {
        return UniverseConnectionTest::run_until(done, limit, 33ms);
    }

    // The active contract, as the last contract message shows it.
    const net::ActiveQuestView* contract() const
    {
        auto const* log = last_log();
        return log && log->active.size() == 1 ? &log->active[0] : nullptr;
    }

    bool contract_ready() const { return contract() && contract()->status == net::QuestStatus::ReadyToTurnIn; }

    // The pilot's own ship in space now.
    net::NetId own_ship() const
    {
        net::NetId own {};
        for (auto const& message : received) {
            if (auto const* welcome = std::get_if<sr::Welcome>(&message))
                own = welcome->your_net_id;
            else if (auto const* jumped = std::get_if<sr::Jumped>(&message))
                own = jumped->your_net_id;
        }
        return own;
    }

    glm::dvec2 site(std::string_view name) const
    {
        auto const& pois = last_of<sr::Welcome>()->zone.pois;
        auto const found = std::ranges::find(pois, name, &net::PoiInfo::name);
        EXPECT_NE(found, pois.end()) << name;
        return found == pois.end() ? glm::dvec2 {} : glm::dvec2 { found->pos.x, found->pos.y };
    }

    // The ships and scenery the pilot was shown and still sees, by net id.
    std::map<uint32_t, net::EntityStatic> in_view() const
    {
        std::map<uint32_t, net::EntityStatic> shown;
        for (auto const& message : received) {
            if (auto const* spawn = std::get_if<sr::Spawn>(&message))
                shown[spawn->net_id.value] = spawn->data;
            else if (auto const* despawn = std::get_if<sr::Despawn>(&message))
                shown.erase(despawn->net_id.value);
        }
        return shown;
    }

    std::vector<net::NetId> pirates_in_view() const
    {
        std::vector<net::NetId> pirates;
        for (auto const& [id, data] : in_view())
            if (auto const* ship = std::get_if<es::Ship>(&data))
                if (auto const* npc = std::get_if<net::actor_identity::Npc>(&ship->actor);
                    npc && npc->value.faction == net::NpcFaction::HollowCrown && npc->value.role == net::NpcRole::Pirate)
                    pirates.push_back(net::NetId { id });
        return pirates;
    }

    net::QuestObjectiveView last_turned_in_objective;

    // Docks at `station`, takes its delivery, buys the order at the market
    // and turns it in; undocks.
    void take_and_turn_in_the_delivery(std::string_view station)
    {
        SCOPED_TRACE(station);
        dock_at(station);
        std::optional<net::WorldVisit> const visit = at_the_contracts_agent();
        ASSERT_TRUE(visit) << "at the Contracts Agent";
        net::QuestBoardView const board = std::get<qs::Board>(*last_quest()).board;
        for (auto const& offer : board.offers)
            EXPECT_EQ(offer.eligibility, net::QuestEligibility(net::quest_eligibility::Eligible {}))
                << offer.details.title.view() << " is open at " << station;
        auto const delivery = std::ranges::find_if(board.offers,
            [](const net::QuestOfferView& o) { return std::holds_alternative<qo::Supply>(o.details.objective); });
        ASSERT_NE(delivery, board.offers.end());
        send(cr::Quest { qr::Accept { *visit, delivery->id, board.cycle } });
        ASSERT_TRUE(run_until([&] { return contract() != nullptr; })) << "the delivery is accepted";
        EXPECT_EQ(contract()->details.issuer.display.view(), station);
        ASSERT_NO_FATAL_FAILURE(buy_the_order(*contract()));
        last_turned_in_objective = contract()->details.objective;
        send(cr::Quest { qr::TurnIn { *visit, contract()->id, contract()->revision } });
        ASSERT_TRUE(run_until([&] { return last_log() && last_log()->active.empty(); })) << "turned in";
        EXPECT_TRUE(std::holds_alternative<qs::Board>(*last_quest())) << "not refused";
        undock();
    }

    // Puts the ship at `at` and waits for the client to see it near there (a
    // rock in the way pushes it out by as much as the rock's radius).
    void place_at(glm::dvec2 at)
    {
        ASSERT_TRUE(server->place_ship(contractor, at));
        ASSERT_TRUE(run_until([&] {
            auto const own = seen_at.find(own_ship().value);
            return own != seen_at.end() && glm::length(own->second - at) < 150;
        }));
    }

public:
    // ---- meeting each kind ----

    void buy_the_order(const net::ActiveQuestView& quest)
    {
        auto const& supply = std::get<qo::Supply>(quest.details.objective);
        send(cr::Buy { std::string(supply.resource.id.view()), double(supply.units) });
        ASSERT_TRUE(run_until([&] { return contract_ready(); })) << "the ore bought into the warehouse meets the delivery";
    }

    void mine_the_ore(const net::ActiveQuestView& quest)
    {
        auto const& extract = std::get<qo::Extract>(quest.details.objective);
        ASSERT_EQ(extract.target.id, last_of<sr::Welcome>()->zone.id) << "the ore is mined in this system";
        undock();
        place_at(site("Inner Belt Survey"));
        std::set<uint32_t> mined_out;
        double counted = 0;
        auto const units = [&] { return contract() ? std::get<qp::Extract>(contract()->progress).units : 0.0; };
        while (!contract_ready()) {
            // The nearest rock of the ore not yet mined out.
            std::optional<std::pair<uint32_t, es::Scenery>> rock;
            glm::dvec2 const here = seen_at[own_ship().value];
            for (auto const& [id, data] : in_view())
                if (auto const* scenery = std::get_if<es::Scenery>(&data); scenery && scenery->deposit
                    && scenery->deposit->kind == extract.resource.id.view() && !mined_out.contains(id)
                    && (!rock
                        || glm::length(glm::dvec2 { scenery->transform.pos.x, scenery->transform.pos.y } - here)
                            < glm::length(glm::dvec2 { rock->second.transform.pos.x, rock->second.transform.pos.y } - here)))
                    rock = std::pair { id, *scenery };
            ASSERT_TRUE(rock) << "a rock of " << extract.resource.display.view() << " is left in view";
            glm::dvec2 const at { rock->second.transform.pos.x, rock->second.transform.pos.y };
            place_at(at + glm::dvec2 { rock->second.radius + 100, 0 });
            input.target = net::NetId { rock->first };
            input.mine = true;
            size_t const mark = received.size();
            run_until([&] {
                for (size_t i = mark; i < received.size(); ++i)
                    if (auto const* gone = std::get_if<sr::DepositDepleted>(&received[i]); gone && gone->net_id.value == rock->first)
                        return true;
                return contract_ready();
            }, 20s);
            mined_out.insert(rock->first);
            ASSERT_TRUE(run_until([&] { return units() > counted; }))
                << "the ore mined from a rock counts toward the contract (" << counted << " of " << extract.units << " units)";
            counted = units();
        }
        input = {};
        EXPECT_GE(std::get<qp::Extract>(contract()->progress).units, double(extract.units));
    }

    void hunt_the_pirates(const net::ActiveQuestView& quest)
    {
        auto const& bounty = std::get<qo::Bounty>(quest.details.objective);
        ASSERT_EQ(bounty.target.id, last_of<sr::Welcome>()->zone.id) << "the hunt is in this system";
        std::string_view const briefing = quest.details.briefing.view();
        EXPECT_NE(briefing.find("Kharon Gate Approach"), std::string_view::npos) << briefing;
        // The corvette waits in the hangar; the pirates at the gate approach.
        auto const& hangar = last_of<sr::Docked>()->view.hangar;
        auto const corvette = std::ranges::find(hangar, std::string("corvette"), &net::ShipSummary::hull);
        ASSERT_NE(corvette, hangar.end());
        undock(corvette->id);
        place_at(site("Kharon Gate Approach") + glm::dvec2 { -450, 0 });
        ASSERT_TRUE(run_until([&] { return pirates_in_view().size() >= bounty.count; }))
            << "Hollow Crown pirates wait at the Kharon Gate Approach";
        input.fire = true;
        for (uint32_t kill = 1; kill <= bounty.count; ++kill) {
            size_t const destroyed = count_of<sr::ShipDestroyed>();
            ASSERT_TRUE(run_until([&] {
                std::vector<net::NetId> const pirates = pirates_in_view();
                if (!pirates.empty() && seen_at.contains(pirates[0].value)) {
                    input.target = pirates[0];
                    input.aim_x = seen_at[pirates[0].value].x;
                    input.aim_y = seen_at[pirates[0].value].y;
                }
                return count_of<sr::ShipDestroyed>() > destroyed;
            }, 60s)) << "the guns destroy pirate " << kill;
            auto const* victim = std::get_if<net::actor_identity::Npc>(&last_of<sr::ShipDestroyed>()->victim);
            ASSERT_NE(victim, nullptr);
            EXPECT_EQ(victim->value.faction, net::NpcFaction::HollowCrown);
            ASSERT_TRUE(run_until([&] {
                return contract() && std::get<qp::Bounty>(contract()->progress).kills == kill;
            })) << "kill " << kill << " is counted toward the hunt";
        }
        input = {};
        EXPECT_TRUE(contract_ready());
    }

    void survey_the_site(const net::ActiveQuestView& quest)
    {
        auto const& survey = std::get<qo::Survey>(quest.details.objective);
        ASSERT_EQ(survey.target.id, last_of<sr::Welcome>()->zone.id) << "the site is in this system";
        undock();
        place_at({ survey.position[0] + survey.radius * 0.5, survey.position[1] });
        ASSERT_TRUE(run_until([&] {
            return contract() && std::get<qp::Survey>(contract()->progress).dwell_ms > 0;
        })) << "the time inside the site counts";
        ASSERT_TRUE(run_until([&] { return contract_ready(); }, 30s))
            << "after " << survey.dwell_ms << " ms inside the site the survey is done";
    }

protected:
    std::map<uint32_t, glm::dvec2> seen_at; // where each ship was last seen
    uint64_t input_tick = 0;
    net::FlightInput input;
};

// One kind of contract, and how a pilot meets it.
struct KindCase {
    const char* name;
    size_t objective; // the index of its kind in QuestObjectiveView
    void (UniverseContractKinds::*meet)(const net::ActiveQuestView&);
};

void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

class EveryOfferedContract : public UniverseContractKinds, public testing::WithParamInterface<KindCase> { };

TEST_P(EveryOfferedContract, IsAcceptedMetTurnedInAndPaid)
{
    KindCase const& kind = GetParam();
    dock_at("Vesta Exchange");
    std::optional<net::WorldVisit> visit = at_the_contracts_agent();
    ASSERT_TRUE(visit) << "at the Contracts Agent";
    net::QuestBoardView const board = std::get<qs::Board>(*last_quest()).board;
    std::set<size_t> kinds;
    for (auto const& offer : board.offers)
        kinds.insert(offer.details.objective.index());
    EXPECT_EQ(kinds, (std::set<size_t> { 0, 1, 2, 3 })) << "the board offers each kind once";
    auto const offer = std::ranges::find_if(
        board.offers, [&](const net::QuestOfferView& o) { return o.details.objective.index() == kind.objective; });
    ASSERT_NE(offer, board.offers.end());

    send(cr::Quest { qr::Accept { *visit, offer->id, board.cycle } });
    ASSERT_TRUE(run_until([&] { return contract() != nullptr; })) << "the offer is accepted";
    net::ActiveQuestView const accepted = *contract();
    EXPECT_EQ(accepted.status, net::QuestStatus::Active);
    send(cr::Quest { qr::Track { accepted.id, last_log()->revision } });
    ASSERT_TRUE(run_until([&] { return last_log()->tracked == accepted.id; }));

    ASSERT_NO_FATAL_FAILURE((this->*kind.meet)(accepted));
    ASSERT_TRUE(contract_ready()) << "the objective is met";

    // A delivery is met without leaving the agent; the others come back to it.
    if (in_space()) {
        dock_at("Vesta Exchange");
        visit = at_the_contracts_agent();
        ASSERT_TRUE(visit) << "back at the Contracts Agent";
    }
    int64_t const credits = server->pilot(contractor)->credits;
    send(cr::Quest { qr::TurnIn { *visit, contract()->id, contract()->revision } });
    ASSERT_TRUE(run_until([&] { return last_log() && last_log()->active.empty(); })) << "turned in";
    EXPECT_TRUE(std::holds_alternative<qs::Board>(*last_quest())) << "not refused";
    EXPECT_EQ(server->pilot(contractor)->credits, credits + offer->details.reward.credits)
        << "the reward of " << offer->details.reward.credits << " credits is paid";
}

// Each station's board is its own: after the pilot takes Vesta Exchange's
// delivery and turns it in, Ceres Foundry's offers are all open, and its
// delivery is taken and turned in there in turn; Vesta's stays taken for
// this cycle, and its board says when the cycle ends.
TEST_F(UniverseContractKinds, ADeliveryIsTakenAtEachOfTwoStationsAfterTheOthersIsTurnedIn)
{
    ASSERT_NO_FATAL_FAILURE(take_and_turn_in_the_delivery("Vesta Exchange"));
    ASSERT_NO_FATAL_FAILURE(take_and_turn_in_the_delivery("Ceres Foundry"));

    dock_at("Vesta Exchange");
    ASSERT_TRUE(at_the_contracts_agent());
    net::QuestBoardView const again = std::get<qs::Board>(*last_quest()).board;
    auto const delivery = std::ranges::find_if(again.offers,
        [](const net::QuestOfferView& o) { return std::holds_alternative<qo::Supply>(o.details.objective); });
    ASSERT_NE(delivery, again.offers.end());
    EXPECT_EQ(delivery->eligibility,
        net::QuestEligibility(net::quest_eligibility::Ineligible { net::QuestIneligibleReason::AcceptedThisCycle }))
        << "Vesta's own delivery stays taken for this cycle";
    EXPECT_GT(again.refresh_at_unix_ms, test::unix_now_ms()) << "the board says when its cycle ends";
}

// A delivery turned in is the economy's too: the goods that leave the
// warehouse are consumed at the station, the ledger still balances with
// what the pilot holds, and the feed says who delivered what, for how much.
TEST_F(UniverseContractKinds, ATurnedInDeliveryIsEnteredInTheEconomysLedger)
{
    ASSERT_NO_FATAL_FAILURE(take_and_turn_in_the_delivery("Vesta Exchange"));
    send(cr::RequestEconomyDiagnostics { 1 });
    ASSERT_TRUE(wait_for<sr::EconomyDiagnostics>());
    net::EconomyDiagnosticsSnapshot const& sample = *last_of<sr::EconomyDiagnostics>()->value;
    auto const* delivered = std::get_if<qo::Supply>(&last_turned_in_objective);
    ASSERT_TRUE(delivered);
    std::string const kind(delivered->resource.id.view());
    auto const row = std::ranges::find_if(sample.conservation, [&](auto const& r) { return r.commodity.view() == kind; });
    ASSERT_NE(row, sample.conservation.end()) << kind;
    EXPECT_DOUBLE_EQ(row->consumed_units, double(delivered->units)) << "the delivered units are consumed";
    EXPECT_EQ(row->drift_units, 0) << kind << " is accounted for after the delivery";
    ASSERT_FALSE(sample.events.rows.empty());
    std::string const last(sample.events.rows.back().message.view());
    EXPECT_EQ(last.find(std::string(contractor) + " delivered "), 0u) << last;
    EXPECT_NE(last.find(" to Vesta Exchange for "), std::string::npos) << last;
    EXPECT_EQ(sample.events.rows.back().kind, net::EconomyEventKind::Consumption);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryOfferedContract,
    testing::Values(KindCase { "Supply", 1, &UniverseContractKinds::buy_the_order },
        KindCase { "Extract", 0, &UniverseContractKinds::mine_the_ore },
        KindCase { "Hunt", 2, &UniverseContractKinds::hunt_the_pirates },
        KindCase { "Survey", 3, &UniverseContractKinds::survey_the_site }),
    [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tervanix::client
