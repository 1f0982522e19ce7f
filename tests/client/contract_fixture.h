/*
 * Builds ready-made contract views so that a test spells out only the values it cares about. The
 * station, zone and resource makers feed the objective makers; `details` wraps an objective with a
 * fixed briefing and reward, and `active` and `offer` wrap those details for a log or a board. The
 * defaults fit together: the visit, the issuer and the board all use station 7.
 */
#pragma once
// Contract views for tests: a station visit, contracts of each objective
// kind, logs and boards built from them.

#include "net/quest_messages.h"
#include "net/world_visit.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tervanix::client::test::contracts_fixture {

inline net::WorldVisit agent_visit(uint64_t epoch = 3, uint64_t station = 7)
{
    return { net::character_world_key::Station { net::StationId { station } }, epoch };
}

inline net::QuestStationView station(uint64_t id = 7, const char* display = "Harbor Station")
{
    return { net::StationId { id }, *net::QuestNameText::from(display), { net::ZoneId { 1 }, *net::QuestNameText::from("Vesta Reach") } };
}

inline net::QuestZoneView zone(const char* display = "Vesta Reach")
{
    return { net::ZoneId { 1 }, *net::QuestNameText::from(display) };
}

inline net::QuestResourceView iron()
{
    return { *net::QuestResourceText::from("iron_ore"), *net::QuestNameText::from("Iron Ore") };
}

inline net::QuestDetailsView details(net::QuestObjectiveView objective, const char* title = "Ore Relief",
    net::QuestTier tier = net::QuestTier::Routine, uint64_t issuer = 7)
{
    net::QuestDetailsView d;
    d.issuer = station(issuer);
    d.title = *net::QuestNameText::from(title);
    d.briefing = *net::QuestBriefingText::from("The refinery runs short of ore.");
    d.tier = tier;
    d.objective = std::move(objective);
    d.reward = { 1200, 2 };
    return d;
}

inline net::ActiveQuestView active(uint64_t id, net::QuestObjectiveView objective, net::QuestProgressView progress,
    net::QuestStatus status = net::QuestStatus::Active, uint64_t issuer = 7)
{
    net::ActiveQuestView q;
    q.id = net::QuestInstanceId { id };
    // Contract 1 gets offer id 101, so a mix-up of the two ids shows up in a comparison.
    q.offer_id = net::QuestOfferId { id + 100 };
    q.details = details(std::move(objective), "Ore Relief", net::QuestTier::Routine, issuer);
    q.progress = std::move(progress);
    q.status = status;
    // Contract 1 has revision 41, well apart from the small log revisions the tests use.
    q.revision = 40 + id;
    return q;
}

inline net::QuestObjectiveView supply(uint32_t units = 5)
{
    return net::quest_objective::Supply { iron(), station(), units };
}

inline net::QuestObjectiveView extract(uint32_t units = 40)
{
    return net::quest_objective::Extract { iron(), zone(), units };
}

// `tracked` is not matched against `quests`, so a log may track an id it does not hold.
inline net::QuestLogView log_of(uint64_t revision, std::optional<uint64_t> tracked, std::vector<net::ActiveQuestView> quests)
{
    net::QuestLogView log;
    log.revision = revision;
    if (tracked)
        log.tracked = net::QuestInstanceId { *tracked };
    for (auto& q : quests)
        log.active.push_back(std::move(q));
    return log;
}

inline net::QuestOfferView offer(uint64_t id, net::QuestEligibility eligibility = net::quest_eligibility::Eligible {})
{
    return { net::QuestOfferId { id }, details(supply(), "Ore Relief"), eligibility };
}

// An empty `offers` still yields a board, which differs from having no board at all.
inline net::QuestBoardView board_of(uint64_t cycle, std::vector<net::QuestOfferView> offers)
{
    net::QuestBoardView board;
    board.station = station();
    board.cycle = cycle;
    for (auto& o : offers)
        board.offers.push_back(std::move(o));
    return board;
}

} // namespace tervanix::client::test::contracts_fixture
