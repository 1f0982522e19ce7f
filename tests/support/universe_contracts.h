#pragma once
// The Contracts Agent of the test universe's station interior: a board of
// three offers made from the game data (a delivery of the first resource
// kind to the station, an extraction and a bounty), each pilot's log of at
// most three accepted contracts, and the answers to accepting, abandoning,
// turning in and tracking. A delivery's progress is what the pilot has sold
// of its resource at the station since accepting it; turning it in pays its
// credits. Only the delivery can be met here: the universe has no combat
// and counts no mining towards contracts.

#include "net/quest_messages.h"
#include "net/world_visit.h"
#include "sim/game_data.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tervanix::test {

struct ContractDesk {
    net::QuestStationView station;
    uint64_t cycle = 1;
    std::vector<net::QuestOfferView> offers; // eligibility filled per pilot
};

// The desk of `station` in `zone`; fails only when the data has no resource kinds.
std::optional<ContractDesk> make_contract_desk(const sim::GameData& data, net::StationId station,
    std::string station_display, net::ZoneId zone, std::string zone_display);

struct PilotContracts {
    uint64_t revision = 1;
    std::optional<net::QuestInstanceId> tracked;
    std::vector<net::ActiveQuestView> active;
    std::set<net::QuestOfferId> accepted_this_cycle;
    uint64_t next_instance = 1;
};

net::QuestLogView contract_log(const PilotContracts& pilot);
net::QuestBoardView contract_board(const ContractDesk& desk, const PilotContracts& pilot);

// The server's answer to one request. `agent_visit` is the visit in which
// the pilot stands at this desk's agent (none elsewhere); `credits` takes a
// turned-in contract's reward.
net::QuestServerMessage answer_contract_request(const ContractDesk& desk, PilotContracts& pilot,
    const std::optional<net::WorldVisit>& agent_visit, const net::QuestClientRequest& request, int64_t& credits);

// `units` of `resource` sold at `station`: deliveries there advance; true
// when the log changed.
bool record_contract_delivery(PilotContracts& pilot, net::StationId station, const std::string& resource, double units);

} // namespace tervanix::test
