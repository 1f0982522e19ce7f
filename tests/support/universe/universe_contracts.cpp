/*
 * Builds a station's contract board for the current cycle and runs a pilot's contracts from
 * acceptance to turn-in. A desk is made once the cycle is known and supplies the offers; requests
 * are checked against it and change the pilot's state, which the replies then show. Delivery
 * progress is read afresh from the warehouse, while kills, mined ore and survey time add up as
 * they are reported. Those counts raise no revision until they are published, so the publishing
 * call has to follow the counting calls. Revisions on each contract and on the whole log let a
 * request made from an older view be refused.
 */
#include "tests/support/universe/universe_contracts.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tervanix::test {

namespace {

namespace qo = net::quest_objective;
namespace qp = net::quest_progress;
namespace qr = net::quest_request;
namespace qs = net::quest_server;
using Reason = net::QuestRefusalReason;
using Kind = net::QuestRequestKind;

// The Crown Raiders briefing spells this number out as a word, so the two have to change together.
constexpr uint32_t raider_kills = 3;
// The Site Survey briefing prints this divided by 1000 in whole seconds, here 10; a value that is
// not a multiple of 1000 would be shown rounded down.
constexpr uint32_t survey_dwell_ms = 10'000;

// Cuts the value to the text type's capacity before converting it. A value the type still turns
// down becomes an empty text, so a bad name or briefing does not stop the desk from being built.
template <typename Text>
Text text(std::string_view value)
{
    return Text::from(value.substr(0, Text::capacity)).value_or(Text {});
}

net::QuestOfferView make_offer(uint64_t id, const net::QuestStationView& issuer, std::string_view title,
    std::string_view briefing, net::QuestTier tier, net::QuestObjectiveView objective, int64_t credits, uint64_t points)
{
    net::QuestOfferView offer;
    offer.id = net::QuestOfferId { id };
    offer.details.issuer = issuer;
    offer.details.title = text<net::QuestNameText>(title);
    offer.details.briefing = text<net::QuestBriefingText>(briefing);
    offer.details.tier = tier;
    offer.details.objective = std::move(objective);
    offer.details.reward = { credits, points };
    // Offers start out eligible for everybody. What one pilot may not take is marked later, on the
    // copies contract_board makes.
    offer.eligibility = net::quest_eligibility::Eligible {};
    return offer;
}

// Picks the progress alternative that belongs to the objective. follow_contract_supply reads the
// supply progress with std::get, which throws on a mismatch, so this pairing must hold for each
// accepted contract. A new objective kind needs a branch of its own here, or it falls through to
// survey progress.
net::QuestProgressView fresh_progress(const net::QuestObjectiveView& objective)
{
    return std::visit(
        [](const auto& goal) -> net::QuestProgressView {
            using G = std::decay_t<decltype(goal)>;
            if constexpr (std::is_same_v<G, qo::Extract>)
                return qp::Extract {};
            else if constexpr (std::is_same_v<G, qo::Supply>)
                return qp::Supply {};
            else if constexpr (std::is_same_v<G, qo::Bounty>)
                return qp::Bounty {};
            else
                return qp::Survey {};
        },
        objective);
}

// The ore of an extraction: the second kind of the data the zone yields, or
// its only one; none when nothing is mined there.
const sim::ResourceKindDef* quota_ore(const sim::GameData& data, const std::vector<std::string>& mined_kinds)
{
    const sim::ResourceKindDef* chosen = nullptr;
    size_t found = 0;
    // The order is that of the game data, not of the mined list. With kinds A, B, C in the data
    // and B and C mined, B is found first and C is returned; with B alone mined, the loop runs out
    // and B stays chosen. The pointer belongs to the game data, which has to outlive its use.
    for (auto const& kind : data.resource_kinds)
        if (std::ranges::find(mined_kinds, kind->id) != mined_kinds.end()) {
            chosen = kind.get();
            if (++found == 2)
                break;
        }
    return chosen;
}

// The pointer leads into the active list, so adding or erasing a contract invalidates it. Null
// when the pilot has no such contract.
net::ActiveQuestView* find_quest(PilotContracts& pilot, net::QuestInstanceId id)
{
    auto found = std::ranges::find(pilot.active, id, &net::ActiveQuestView::id);
    return found == pilot.active.end() ? nullptr : &*found;
}

double stored_units(const std::vector<net::ResourceAmount>& warehouse, std::string_view resource)
{
    auto const found = std::ranges::find(warehouse, resource, &net::ResourceAmount::first);
    return found == warehouse.end() ? 0.0 : found->second;
}

// The order's units leave the warehouse; an emptied entry goes with them.
void take_supply(std::vector<net::ResourceAmount>& warehouse, std::string_view resource, double units)
{
    auto const found = std::ranges::find(warehouse, resource, &net::ResourceAmount::first);
    if (found == warehouse.end())
        return;
    found->second -= units;
    // The turn-in accepts a store up to 1e-6 short, so the remainder can be slightly negative:
    // 4.9999995 units less 5 leaves -0.0000005. Erasing at or below the tolerance keeps such
    // leftovers out of the warehouse.
    if (found->second <= 1e-6)
        warehouse.erase(found);
}

} // namespace

// Cycles are counted from tick 0 and numbered from 1. With a length of 600 s and ticks of 0.5 s a
// cycle has 1200 ticks, so tick 3000 is in cycle 3 with 600 ticks left, and the cycle ends 300,000
// ms from now.
ContractCycle contract_cycle_at(uint64_t tick, double length_s, uint64_t now_unix_ms, double tick_s)
{
    constexpr double longest_s = 1e9; // about thirty years: any length fits a tick count
    // Written as negated comparisons so that NaN fails them too. Passing them means a cycle has at
    // least one tick, which keeps the modulo below from dividing by zero; otherwise there is a
    // single cycle with an end time of 0.
    if (!(tick_s > 0) || !(length_s >= tick_s))
        return { 1, 0 };
    // The conversion drops a partial tick: 10 s in ticks of 3 s gives cycles of 3 ticks, or 9 s.
    auto const length_ticks = static_cast<uint64_t>(std::min(length_s, longest_s) / tick_s);
    // On the first tick of a cycle the remainder is 0 and the full length is left, so the end time
    // lies at least one tick ahead.
    uint64_t const left_ticks = length_ticks - tick % length_ticks;
    auto const left_ms = static_cast<uint64_t>(std::llround(double(left_ticks) * tick_s * 1000));
    return { tick / length_ticks + 1, now_unix_ms + left_ms };
}

// The same station, cycle and slot give the same id whenever the desk is rebuilt, so offers a
// pilot has already accepted are still recognised. Station 7, cycle 3, slot 2 gives 7 in the upper
// half and 0x32 in the lower. Cycle numbers repeat in the id after 28 bits, and slots must stay
// below 16.
net::QuestOfferId contract_offer_id(net::StationId station, uint64_t cycle, unsigned slot)
{
    // 32 bits of the station, 28 of the cycle, 4 of the slot.
    return net::QuestOfferId { (station.value << 32) | ((cycle & 0x0FFF'FFFF) << 4) | (slot & 0xF) };
}

std::optional<ContractDesk> make_contract_desk(const sim::GameData& data, net::StationId station,
    std::string station_display, net::ZoneId zone, std::string zone_display, const ContractGrounds& grounds,
    ContractCycle cycle)
{
    // The restock offer below takes the first resource kind unconditionally, so a desk cannot be
    // made without one.
    if (data.resource_kinds.empty())
        return std::nullopt;
    ContractDesk desk;
    desk.cycle = cycle.number;
    desk.refresh_at_unix_ms = cycle.ends_at_unix_ms;
    // Slot numbers are fixed for each kind of contract rather than counted, so leaving out an
    // offer this zone cannot support does not shift the ids of the others.
    auto const id = [&](unsigned slot) { return contract_offer_id(station, cycle.number, slot).value; };
    net::QuestZoneView const here { zone, text<net::QuestNameText>(zone_display) };
    desk.station = { station, text<net::QuestNameText>(station_display), here };
    auto const resource = [](const sim::ResourceKindDef& kind) {
        return net::QuestResourceView { text<net::QuestResourceText>(kind.id), text<net::QuestNameText>(kind.display) };
    };
    desk.offers.push_back(make_offer(id(1), desk.station, "Refinery Restock",
        "The station refinery is short of feedstock. Store the ore in your warehouse here: unload it from your "
        "ship's hold on Dock Control's Cargo tab. Every unit in the warehouse counts, however it got there, and turning "
        "the contract in takes the order from the warehouse.",
        net::QuestTier::Routine, qo::Supply { resource(*data.resource_kinds.front()), desk.station, 5 }, 1500, 3));
    if (const sim::ResourceKindDef* ore = quota_ore(data, grounds.mined_kinds))
        desk.offers.push_back(make_offer(id(2), desk.station, "Belt Quota",
            fmt::format("Mining crews are behind on the quarterly quota. Mine {} in {}: every unit your mining laser "
                        "takes in this system counts, and the ore stays yours to sell.",
                ore->display, zone_display),
            net::QuestTier::Frontier, qo::Extract { resource(*ore), here, 40 }, 2400, 5));
    if (grounds.quarry_site)
        desk.offers.push_back(make_offer(id(3), desk.station, "Crown Raiders",
            fmt::format("Hollow Crown raiders prey on the haulers of this system from {}. Break their patrols: "
                        "destroy three of their ships.",
                *grounds.quarry_site),
            net::QuestTier::Hazardous,
            qo::Bounty { here, net::NpcFaction::HollowCrown, net::NpcRole::Pirate, raider_kills }, 4800, 8));
    if (auto const& site = grounds.survey_site)
        desk.offers.push_back(make_offer(id(4), desk.station, "Site Survey",
            fmt::format("Cartography wants fresh readings of {}. Fly there and hold your ship within {:.0f} m of its "
                        "centre for {} seconds; the time counts while you stay inside.",
                site->display, site->radius, survey_dwell_ms / 1000),
            net::QuestTier::Routine, qo::Survey { here, site->position, site->radius, survey_dwell_ms }, 1200, 2));
    return desk;
}

namespace {

bool accepted_this_cycle(const ContractDesk& desk, const PilotContracts& pilot, net::QuestOfferId offer)
{
    // The record is kept per station and holds for one cycle. An entry from an earlier cycle is
    // ignored, which opens the offers again without any clean-up.
    auto const found = pilot.accepted_this_cycle.find(desk.station.id.value);
    return found != pilot.accepted_this_cycle.end() && found->second.cycle == desk.cycle
        && found->second.offers.contains(offer);
}

void note_accepted(const ContractDesk& desk, PilotContracts& pilot, net::QuestOfferId offer)
{
    AcceptedOffers& taken = pilot.accepted_this_cycle[desk.station.id.value];
    // The first acceptance in a new cycle drops the station's older offers, so the record does not
    // grow from cycle to cycle. Abandoning or turning in a contract leaves its entry here, so the
    // same offer cannot be taken twice in one cycle.
    if (taken.cycle != desk.cycle)
        taken = { desk.cycle, {} };
    taken.offers.insert(offer);
}

} // namespace

net::QuestLogView contract_log(const PilotContracts& pilot)
{
    net::QuestLogView log;
    log.revision = pilot.revision;
    log.tracked = pilot.tracked;
    for (auto const& quest : pilot.active)
        log.active.push_back(quest);
    return log;
}

net::QuestBoardView contract_board(const ContractDesk& desk, const PilotContracts& pilot)
{
    net::QuestBoardView board;
    board.station = desk.station;
    board.cycle = desk.cycle;
    board.refresh_at_unix_ms = desk.refresh_at_unix_ms;
    // Each offer is copied on purpose: eligibility differs between pilots, while the desk stays
    // unchanged. An offer already accepted this cycle shows that reason even when the pilot's log
    // is full as well.
    for (net::QuestOfferView offer : desk.offers) {
        if (accepted_this_cycle(desk, pilot, offer.id))
            offer.eligibility = net::quest_eligibility::Ineligible { net::QuestIneligibleReason::AcceptedThisCycle };
        else if (pilot.active.size() >= net::QUEST_ACTIVE_MAX)
            offer.eligibility = net::quest_eligibility::Ineligible { net::QuestIneligibleReason::ActiveLimitReached };
        board.offers.push_back(std::move(offer));
    }
    return board;
}

// Each request is checked completely before anything is changed, so a refusal leaves the pilot and
// the purse as they were. Accepting, abandoning and turning in require the visit named in the
// request to be the pilot's present visit to the agent; tracking does not.
net::QuestServerMessage answer_contract_request(const ContractDesk& desk, PilotContracts& pilot,
    const std::optional<net::WorldVisit>& agent_visit, const net::QuestClientRequest& request, ContractPurse purse)
{
    auto refuse = [&](Kind kind, Reason reason, bool with_board) -> net::QuestServerMessage {
        std::optional<net::QuestBoardView> board;
        // The board goes along only while the pilot is at the agent; the log is sent with each
        // refusal, so a stale view can be corrected from the reply.
        if (with_board && agent_visit)
            board = contract_board(desk, pilot);
        return qs::Refused { kind, reason, agent_visit, std::move(board), contract_log(pilot) };
    };
    // Dereferences the visit unchecked, so it may be called only after at_agent has succeeded.
    auto board = [&]() -> net::QuestServerMessage {
        return qs::Board { *agent_visit, contract_board(desk, pilot), contract_log(pilot) };
    };
    auto at_agent = [&](const net::WorldVisit& visit) { return agent_visit && *agent_visit == visit; };

    if (auto const* accept = std::get_if<qr::Accept>(&request)) {
        if (!at_agent(accept->visit))
            return refuse(Kind::Accept, agent_visit ? Reason::StaleVisit : Reason::ContractsAgentRequired, false);
        // Checked before the offer is looked up, so that a request from a board of an earlier
        // cycle is answered as stale rather than as an unknown offer.
        if (accept->cycle != desk.cycle)
            return refuse(Kind::Accept, Reason::StaleBoard, true);
        auto const offer = std::ranges::find(desk.offers, accept->offer, &net::QuestOfferView::id);
        if (offer == desk.offers.end())
            return refuse(Kind::Accept, Reason::OfferNotFound, true);
        if (accepted_this_cycle(desk, pilot, offer->id))
            return refuse(Kind::Accept, Reason::AcceptedThisCycle, true);
        if (pilot.active.size() >= net::QUEST_ACTIVE_MAX)
            return refuse(Kind::Accept, Reason::ActiveLimitReached, true);
        net::ActiveQuestView quest;
        quest.id = net::QuestInstanceId { pilot.next_instance++ };
        quest.offer_id = offer->id;
        quest.accepted_cycle = desk.cycle;
        // The details are copied, so the contract no longer depends on the desk and can be turned
        // in at its station after the cycle that offered it has ended.
        quest.details = offer->details;
        quest.progress = fresh_progress(offer->details.objective);
        quest.revision = 1;
        pilot.active.push_back(std::move(quest));
        note_accepted(desk, pilot, offer->id);
        ++pilot.revision;
        // Has to run before the reply is built so that the board and log show its result. It also
        // refreshes the pilot's other supply contracts from this station, and may raise the log
        // revision a second time.
        follow_contract_supply(pilot, purse.warehouse, desk.station.id); // ore already stored counts at once
        return board();
    }
    if (auto const* abandon = std::get_if<qr::Abandon>(&request)) {
        if (!at_agent(abandon->visit))
            return refuse(Kind::Abandon, agent_visit ? Reason::StaleVisit : Reason::ContractsAgentRequired, false);
        net::ActiveQuestView const* quest = find_quest(pilot, abandon->quest);
        if (!quest)
            return refuse(Kind::Abandon, Reason::QuestNotFound, true);
        if (quest->revision != abandon->revision)
            return refuse(Kind::Abandon, Reason::StaleRevision, true);
        std::erase_if(pilot.active, [&](const net::ActiveQuestView& q) { return q.id == abandon->quest; });
        // The tracked id must name an active contract or be empty, so it is cleared together with
        // the contract.
        if (pilot.tracked == abandon->quest)
            pilot.tracked.reset();
        ++pilot.revision;
        return board();
    }
    if (auto const* turn_in = std::get_if<qr::TurnIn>(&request)) {
        if (!at_agent(turn_in->visit))
            return refuse(Kind::TurnIn, agent_visit ? Reason::StaleVisit : Reason::ContractsAgentRequired, false);
        net::ActiveQuestView const* quest = find_quest(pilot, turn_in->quest);
        if (!quest)
            return refuse(Kind::TurnIn, Reason::QuestNotFound, true);
        // Published progress raises a contract's revision. If the request names revision 1 and the
        // contract is now at 2, it is refused and the pilot has to repeat it from the new log.
        if (quest->revision != turn_in->revision)
            return refuse(Kind::TurnIn, Reason::StaleRevision, true);
        if (quest->details.issuer.id != desk.station.id)
            return refuse(Kind::TurnIn, Reason::WrongIssuer, true);
        // Points into the contract in the active list, so the units have to be taken and the
        // reward read before the contract is erased below.
        auto const* supply = std::get_if<qo::Supply>(&quest->details.objective);
        // A delivery is judged by the warehouse as it is now, not by the
        // progress last reported.
        if (supply && stored_units(purse.warehouse, supply->resource.id.view()) + 1e-6 < double(supply->units))
            return refuse(Kind::TurnIn, Reason::InsufficientSupply, true);
        // The other kinds rely on the status set while counting, which is current even when the
        // progress has not been published yet.
        if (!supply && quest->status != net::QuestStatus::ReadyToTurnIn)
            return refuse(Kind::TurnIn, Reason::NotReady, true);
        if (supply)
            take_supply(purse.warehouse, supply->resource.id.view(), double(supply->units));
        purse.credits += quest->details.reward.credits;
        std::erase_if(pilot.active, [&](const net::ActiveQuestView& q) { return q.id == turn_in->quest; });
        if (pilot.tracked == turn_in->quest)
            pilot.tracked.reset();
        ++pilot.revision;
        // The units just taken may have counted for another supply contract too. With 8 units
        // stored and two contracts for 5 of the same ore, both are ready; turning one in leaves 3,
        // and this sets the other back to active.
        follow_contract_supply(pilot, purse.warehouse, desk.station.id);
        return board();
    }
    // The last alternative is taken without a test, and std::get throws on any other, so a new
    // kind of request needs its own branch above.
    auto const& track = std::get<qr::Track>(request);
    // Tracking changes the log as a whole, so it is checked against the log's revision instead of
    // a single contract's.
    if (track.log_revision != pilot.revision)
        return refuse(Kind::Track, Reason::StaleRevision, false);
    if (track.quest && !find_quest(pilot, *track.quest))
        return refuse(Kind::Track, Reason::InvalidTrackingTarget, false);
    // An empty choice passes the check above and clears the tracking.
    pilot.tracked = track.quest;
    ++pilot.revision;
    return qs::Log { contract_log(pilot) };
}

// Sets the delivery progress to what the given warehouse holds instead of adding to it, so it can
// be repeated freely and can also take a ready contract back to active. The warehouse must be the
// one at the given station, since contracts issued elsewhere are skipped. Returns whether the log
// changed.
bool follow_contract_supply(
    PilotContracts& pilot, const std::vector<net::ResourceAmount>& warehouse, net::StationId station)
{
    bool changed = false;
    for (net::ActiveQuestView& quest : pilot.active) {
        auto const* supply = std::get_if<qo::Supply>(&quest.details.objective);
        if (!supply || quest.details.issuer.id != station)
            continue;
        double const stored = stored_units(warehouse, supply->resource.id.view());
        auto& progress = std::get<qp::Supply>(quest.progress);
        net::QuestStatus const status
            = stored + 1e-6 >= double(supply->units) ? net::QuestStatus::ReadyToTurnIn : net::QuestStatus::Active;
        // Without this, each call would raise the revisions even with nothing new, and requests
        // the pilot made from the last log would be refused as stale.
        if (progress.available_units == stored && quest.status == status)
            continue;
        progress.available_units = stored;
        quest.status = status;
        ++quest.revision;
        changed = true;
    }
    if (changed)
        ++pilot.revision;
    return changed;
}

namespace {

// Moves the progress of each active contract `count` takes (it returns the
// contract's value and target after counting, none when it does not take
// this contract); a contract whose value reaches its target becomes ready and
// is published at once.
template <typename Count>
void count_progress(PilotContracts& pilot, Count count)
{
    for (net::ActiveQuestView& quest : pilot.active) {
        std::optional<std::pair<double, double>> const reached = count(quest);
        if (!reached)
            continue;
        // Each contract is queued once however often it counts before the next publication. Its
        // revision is left alone here, so steady mining does not make the pilot's requests stale
        // with every step.
        if (std::ranges::find(pilot.unpublished, quest.id) == pilot.unpublished.end())
            pilot.unpublished.push_back(quest.id);
        // The tolerance makes up for rounding in sums of fractional units, which could otherwise
        // stop just short of the target.
        if (quest.status == net::QuestStatus::Active && reached->first + 1e-6 >= reached->second) {
            quest.status = net::QuestStatus::ReadyToTurnIn;
            pilot.publish_now = true;
        }
    }
}

} // namespace

// One kill counts for each active bounty that fits its zone, faction and role; a bounty without a
// role takes any role. With a count of 3, the third kill makes the contract ready.
void count_contract_kill(PilotContracts& pilot, net::ZoneId zone, const net::NpcIdentity& victim)
{
    count_progress(pilot, [&](net::ActiveQuestView& quest) -> std::optional<std::pair<double, double>> {
        auto const* bounty = std::get_if<qo::Bounty>(&quest.details.objective);
        auto* kills = std::get_if<qp::Bounty>(&quest.progress);
        if (!bounty || !kills || bounty->target.id != zone || bounty->faction != victim.faction
            || (bounty->role && *bounty->role != victim.role) || quest.status != net::QuestStatus::Active)
            return std::nullopt;
        // A contract that is ready counts no further: its kills stop at what it asks.
        kills->kills = uint32_t(std::min<uint64_t>(uint64_t(kills->kills) + 1, bounty->count));
        // Kills are rare enough to report singly, so each counted one is published without waiting
        // for the interval.
        pilot.publish_now = true;
        return std::pair { double(kills->kills), double(bounty->count) };
    });
}

void count_contract_extraction(PilotContracts& pilot, net::ZoneId zone, std::string_view resource, double units)
{
    // Turns away zero, negative, NaN and infinite amounts; a NaN added to the progress would stay
    // there for good.
    if (!(units > 0) || !std::isfinite(units))
        return;
    count_progress(pilot, [&](net::ActiveQuestView& quest) -> std::optional<std::pair<double, double>> {
        auto const* extract = std::get_if<qo::Extract>(&quest.details.objective);
        auto* mined = std::get_if<qp::Extract>(&quest.progress);
        if (!extract || !mined || extract->target.id != zone || extract->resource.id.view() != resource
            || quest.status != net::QuestStatus::Active)
            return std::nullopt;
        // Progress stops at the quota: 39.5 units and 2 more of an order for 40 give 40. Partial
        // progress waits for the publishing interval, while reaching the quota asks for
        // publication at once.
        mined->units = std::min(mined->units + units, double(extract->units));
        return std::pair { mined->units, double(extract->units) };
    });
}

void count_contract_survey(PilotContracts& pilot, net::ZoneId zone, std::array<double, 2> position, uint32_t dwell_ms)
{
    count_progress(pilot, [&](net::ActiveQuestView& quest) -> std::optional<std::pair<double, double>> {
        auto const* survey = std::get_if<qo::Survey>(&quest.details.objective);
        auto* dwelt = std::get_if<qp::Survey>(&quest.progress);
        if (!survey || !dwelt || survey->target.id != zone || quest.status != net::QuestStatus::Active)
            return std::nullopt;
        double const off = std::hypot(position[0] - survey->position[0], position[1] - survey->position[1]);
        // The rim counts as inside, and the negated form also rejects a NaN distance. Time outside
        // is not counted, but time already gathered is kept when the ship leaves.
        if (!(off <= survey->radius))
            return std::nullopt;
        // Adding in 64 bits keeps a large dwell from wrapping round before the cap applies: 9,900
        // ms and 250 more of 10,000 give 10,000.
        dwelt->dwell_ms = uint32_t(std::min<uint64_t>(uint64_t(dwelt->dwell_ms) + dwell_ms, survey->dwell_ms));
        return std::pair { double(dwelt->dwell_ms), double(survey->dwell_ms) };
    });
}

// Call it after the step's counting. Until the interval is due or something urgent was counted,
// the queue is kept for a later call. Returns true when the log has changed and its revision was
// raised.
bool publish_contract_progress(PilotContracts& pilot, bool interval_due)
{
    if (!interval_due && !pilot.publish_now)
        return false;
    pilot.publish_now = false;
    bool moved = false;
    for (net::ActiveQuestView& quest : pilot.active)
        if (std::ranges::find(pilot.unpublished, quest.id) != pilot.unpublished.end()) {
            // One step for each contract, whatever number of counts lies behind it.
            ++quest.revision;
            moved = true;
        }
    pilot.unpublished.clear(); // a contract abandoned or turned in meanwhile has nothing to publish
    if (moved)
        ++pilot.revision;
    return moved;
}

} // namespace tervanix::test
