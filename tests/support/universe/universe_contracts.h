#pragma once
// The Contracts Agent of the test universe's station interior: a board made
// from the game data and the station's zone (a delivery of the first resource
// kind to the station, an extraction in the zone, a bounty on the Hollow
// Crown pirates parked there and a survey of one of its sites), each pilot's
// log of at most three accepted contracts, and the answers to accepting,
// abandoning, turning in and tracking. Every offer can be met:
// - a delivery from the pilot's warehouse at the issuing station: its
//   progress is the units of its resource stored there, however they came
//   (unloaded from the hold or bought), and turning it in there takes them
//   from that warehouse and pays its credits; without them the turn-in is
//   refused as short of supply;
// - an extraction by the units of its resource the pilot mines in its zone;
// - a bounty by the pilot's kills of its faction (and role) in its zone;
// - a survey by the time the pilot's ship spends within the site's radius.
// A contract whose objective is met is ready to turn in at its issuer. Mining
// and surveying move the progress every tick; it is published (revisions
// raised, the log sent) a few times a second, and at once when a contract
// becomes ready. A kill is published at once.

#include "net/entity_records.h"
#include "net/quest_messages.h"
#include "net/station_records.h"
#include "net/world_visit.h"
#include "sim/game_data.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::test {

struct ContractDesk {
    net::QuestStationView station;
    uint64_t cycle = 1;
    uint64_t refresh_at_unix_ms = 0; // when this cycle ends and the board offers anew
    std::vector<net::QuestOfferView> offers; // eligibility filled per pilot
};

// The board's cycle at a moment: its number (from 1) and when it ends.
struct ContractCycle {
    uint64_t number = 1;
    uint64_t ends_at_unix_ms = 0;
};

// Every `length_s` seconds of the universe's ticks (`tick_s` each) a new
// cycle begins; `now_unix_ms` is the wall clock at `tick`. A length not above
// one tick is one cycle that never ends.
ContractCycle contract_cycle_at(uint64_t tick, double length_s, uint64_t now_unix_ms, double tick_s);

// The id of a board's offer: each station's offers, in each cycle, have ids of
// their own, so that an offer taken at one board or in one cycle leaves the
// others open. `slot` is the offer's place on the board (1 to 15).
net::QuestOfferId contract_offer_id(net::StationId station, uint64_t cycle, unsigned slot);

// A spot of the zone a survey may send the pilot to.
struct SurveySite {
    std::string display;
    std::array<double, 2> position {}; // metres
    double radius = 0;                 // metres
};

// What the station's zone offers the contracts that are met in it: an
// extraction is offered only of a resource mined there, a bounty only where
// its quarry is parked, a survey only where the zone has a site.
struct ContractGrounds {
    std::vector<std::string> mined_kinds; // resource ids of the zone's deposits
    // The site the Hollow Crown pirates of the zone wait at (the briefing
    // names it); none: no pirates are parked in the zone.
    std::optional<std::string> quarry_site;
    std::optional<SurveySite> survey_site;
};

// The desk of `station` in `zone` in the given cycle; fails only when the
// data has no resource kinds.
std::optional<ContractDesk> make_contract_desk(const sim::GameData& data, net::StationId station,
    std::string station_display, net::ZoneId zone, std::string zone_display, const ContractGrounds& grounds,
    ContractCycle cycle = {});

struct AcceptedOffers {
    uint64_t cycle = 0;
    std::set<net::QuestOfferId> offers;
};

struct PilotContracts {
    uint64_t revision = 1;
    std::optional<net::QuestInstanceId> tracked;
    std::vector<net::ActiveQuestView> active;
    // The offers taken at each board, by station id, in the cycle of that
    // board they were taken in: a new cycle there forgets the last one's.
    std::map<uint64_t, AcceptedOffers> accepted_this_cycle;
    uint64_t next_instance = 1;
    // Contracts whose progress moved since the log was last published, and
    // whether that is to be published without waiting for the interval.
    std::vector<net::QuestInstanceId> unpublished;
    bool publish_now = false;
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

// Progress counted in space: each moves the progress of the active contracts
// it meets, to be published. A contract whose objective is met becomes ready
// to turn in; that, and any kill counted, is published at once.
void count_contract_kill(PilotContracts& pilot, net::ZoneId zone, const net::NpcIdentity& victim);
void count_contract_extraction(PilotContracts& pilot, net::ZoneId zone, std::string_view resource, double units);
void count_contract_survey(PilotContracts& pilot, net::ZoneId zone, std::array<double, 2> position, uint32_t dwell_ms);

// When progress moved and is due (`interval_due`, or at once as above):
// raises the revision of every contract whose progress moved, and the log's;
// true when the log is to be sent.
bool publish_contract_progress(PilotContracts& pilot, bool interval_due);

} // namespace tervanix::test
