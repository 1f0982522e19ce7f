#pragma once
// The Contracts Agent of the test universe's station interior: a board of
// three offers made from the game data (a delivery of the first resource
// kind to the station, an extraction and a bounty), each pilot's log of at
// most three accepted contracts, and the answers to accepting, abandoning,
// turning in and tracking. A delivery is met from the pilot's warehouse at
// the issuing station: its progress is the units of its resource stored
// there, however they came (unloaded from the hold or bought), and turning it
// in there takes them from that warehouse and pays its credits; without them
// the turn-in is refused as short of supply. Only the delivery can be met
// here: the universe has no combat and counts no mining towards contracts.

#include "net/quest_messages.h"
#include "net/station_records.h"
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

// The pilot's stores that a request may draw on or pay into.
struct ContractPurse {
    int64_t& credits;                             // takes a turned-in contract's reward
    std::vector<net::ResourceAmount>& warehouse; // gives a delivery's units
};

// The server's answer to one request. `agent_visit` is the visit in which
// the pilot stands at this desk's agent (none elsewhere).
net::QuestServerMessage answer_contract_request(const ContractDesk& desk, PilotContracts& pilot,
    const std::optional<net::WorldVisit>& agent_visit, const net::QuestClientRequest& request, ContractPurse purse);

// Brings the progress of every delivery issued at `station` to what
// `warehouse`, the pilot's warehouse there, holds of its resource; a
// delivery issued elsewhere keeps its progress. True when the log changed.
bool follow_contract_supply(
    PilotContracts& pilot, const std::vector<net::ResourceAmount>& warehouse, net::StationId station);

} // namespace tervanix::test
