/*
 * Builds sample economy, quest, party and Gm records and puts the last three families into lists
 * of messages, requests and commands. Small helpers at the top make the pieces that several
 * records share, such as the contracts visit and the quest station. Larger records nest the
 * smaller ones, so an edit to a helper or a node reaches each record that contains it.
 */
#include "tests/support/family_samples.h"

#include "tests/support/server_samples.h"

namespace tervanix::net::samples {

namespace {

// Keeps the zones in the order given, since a route is a path: {1, 2} and {2, 1} are different
// routes. An empty list gives an empty route.
EconomyRoute route(std::initializer_list<uint32_t> zones)
{
    EconomyRoute out;
    for (uint32_t zone : zones)
        out.rows.push_back(ZoneId { zone });
    return out;
}

EconomyFacilityFlowView flow(std::string_view commodity, double units)
{
    return { short_text<EconomyKeyText>(commodity), units };
}

// 1ull << 40 needs 41 bits, so a visit number cut to 32 bits would come back as 0.
WorldVisit contracts_visit()
{
    return { character_world_key::Station { StationId { 77 } }, 1ull << 40 };
}

QuestZoneView zone_view()
{
    return { ZoneId { 70000 }, short_text<QuestNameText>("Kestrel Reach") };
}

QuestStationView station_view_of_quest()
{
    return { StationId { 77 }, short_text<QuestNameText>("Vigil Outpost"), zone_view() };
}

} // namespace

EconomyNodeView economy_node()
{
    EconomyInventoryView inventory { short_text<EconomyKeyText>("ore"), 120.5, 500, 30, 12, 140, 200, 10.5, 4.25, 45,
        -3, 12, 7.5, 8.5, EconomyOrderSide::Ask, 20, -1 };
    EconomyFacilityView facility { FacilityId { 9 }, short_text<EconomyNameText>("Smelter"),
        short_text<EconomyKeyText>("smelt_ore"), EconomyFacilityStatus::StarvedInput, 12000, 300, 45, 1ull << 35, 2,
        {}, {}, {}, short_text<EconomyReasonText>("waiting for ore") };
    facility.inputs.rows = { flow("ore", 2), flow("gas", 0.5) };
    facility.outputs.rows = { flow("metal", 1) };
    facility.missing_inputs.rows = { flow("ore", 2) };
    EconomyNodeView node { EconomyNodeId { 1ull << 33 }, short_text<EconomyNameText>("Kestrel Refinery"),
        EconomyNodeKind::TradeHub, ZoneId { 300 },
        economy_node_location::Site { ZoneId { 300 }, short_text<EconomyKeyText>("belt-7") }, -4500, 120.5, 1000, 20,
        9, {}, {} };
    node.inventories.rows = { inventory, inventory };
    node.facilities.rows = { facility };
    return node;
}

EconomyFleetView economy_fleet()
{
    // The firm, fleet, assignment and shipment ids match rows of economy_snapshot(), so the fleet
    // can be followed from there to its cargo.
    return { FleetId { 5 }, FirmId { 6 }, short_text<EconomyNameText>("Haulers \"One\""),
        EconomyFleetStatus::Stranded, 300, 2, 800.5, 20.25, ZoneId { 2 }, EconomyNodeId { 4 }, AssignmentId { 11 },
        ShipmentId { 12 }, route({ 1, 2, 70000 }), 255, 160 };
}

EconomyDiagnosticsSnapshot economy_snapshot()
{
    EconomyDiagnosticsSnapshot s;
    s.sequence = 1ull << 50;
    s.planning_cycle = 301;
    s.simulation_tick = 130;
    s.generated_at_unix_ms = 1'750'000'000'000;
    // These totals are plain literals, not counted from the rows below, so a test should not
    // compare them with the row counts.
    s.summary = { 3, 4, 5, 6, 7, 1.5, 2.5, 3.5, 4.5, 1ull << 40, 9, 10 };
    s.coverage = { 40, 2, 3, 4, 5, 6, 7, 5 };
    s.commodities.rows = { { short_text<EconomyKeyText>("ore"), short_text<EconomyNameText>("Iron Ore") },
        { full_text<EconomyKeyText>('c'), full_text<EconomyNameText>('d') } };
    s.zones.rows = { { ZoneId { 1 }, short_text<EconomyNameText>("Alpha") },
        { ZoneId { 2 }, short_text<EconomyNameText>("Beta") } };
    EconomyNodeView station_node = economy_node();
    station_node.id = EconomyNodeId { 4 };
    station_node.location = economy_node_location::Station { StationId { 77 } };
    s.nodes.rows = { economy_node(), station_node };
    // The first order fills the optional columns, the second leaves two of them empty. The second
    // also names node 99, which has no row in this snapshot, so a lookup by id has to cope with a
    // miss.
    s.orders.rows = { { MarketOrderId { 1 }, EconomyNodeId { 4 }, EconomyOrderSide::Ask,
                          short_text<EconomyKeyText>("ore"), 100, 60, 5, -20, 100, 500 },
        { MarketOrderId { 2 }, EconomyNodeId { 99 }, EconomyOrderSide::Bid, short_text<EconomyKeyText>("gas"),
            std::nullopt, 1, 0, 300, 200, std::nullopt } };
    s.firms.rows = { { FirmId { 6 }, short_text<EconomyNameText>("Quell Freight"), -7, 3, 1, 2, 1ull << 36, -900 } };
    s.fleets.rows = { economy_fleet() };
    // The route runs 1, 2 here and 2, 1 in the assignment below, so a reader that sorts or mixes
    // up routes is caught.
    s.opportunities.rows = { { 65535, FirmId { 6 }, FleetId { 5 }, EconomyNodeId { 4 }, EconomyNodeId { 99 },
        short_text<EconomyKeyText>("ore"), 40, route({ 1, 2 }), -5, 6, -7, 80, -5 } };
    s.assignments.rows = { { AssignmentId { 11 }, FirmId { 6 }, FleetId { 5 }, EconomyNodeId { 4 },
        EconomyNodeId { 99 }, short_text<EconomyKeyText>("ore"), 40, route({ 2, 1 }),
        EconomyAssignmentStatus::Cancelled, 100, 50, -5, 90 } };
    s.shipments.rows = { { ShipmentId { 12 }, AssignmentId { 11 }, FleetId { 5 }, EconomyNodeId { 4 },
        EconomyNodeId { 99 }, short_text<EconomyKeyText>("ore"), EconomyShipmentStatus::InTransit, 40, 41, 0, 1,
        route({ 1, 2, 3 }), 1, 100, 160 } };
    s.conservation.rows = { { short_text<EconomyKeyText>("ore"), true, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0.0000005 } };
    s.events.rows = { { 1, 100, EconomyEventKind::FleetDestroyed, EconomyNodeId { 4 }, 77,
                          full_text<EconomyEventText>('e') },
        { 2, 101, EconomyEventKind::Other, std::nullopt, std::nullopt, short_text<EconomyEventText>("") } };
    return s;
}

// Builds the four kinds of objective and picks one by remainder, so any index is accepted: 5 gives
// 5 % 4 = 1, the supply objective. The board uses 0 and 2 and the log 3 and 1, so together they
// cover the four kinds.
QuestDetailsView quest_details(size_t objective_index)
{
    QuestResourceView const resource { short_text<QuestResourceText>("ore.iron"),
        short_text<QuestNameText>("Iron Ore") };
    std::vector<QuestObjectiveView> const objectives = {
        quest_objective::Extract { resource, zone_view(), 300 },
        quest_objective::Supply { resource, station_view_of_quest(), 70000 },
        quest_objective::Bounty { zone_view(), NpcFaction::HollowCrown, NpcRole::Pirate, 5 },
        quest_objective::Survey { zone_view(), { -1500.25, 2e9 }, 250, 30000 },
    };
    return { station_view_of_quest(), full_text<QuestNameText>('t'), full_text<QuestBriefingText>('b'),
        QuestTier::Hazardous, objectives[objective_index % objectives.size()], { -1200, 1ull << 40 } };
}

QuestBoardView quest_board()
{
    QuestBoardView board { station_view_of_quest(), 1ull << 34, 1'750'000'000'000, {} };
    // 2^100 lands in the upper 64 bits and 5 in the lower, so losing or swapping a half changes
    // the id.
    board.offers.push_back({ QuestOfferId { (u128(1) << 100) + 5 }, quest_details(0),
        quest_eligibility::Eligible {} });
    board.offers.push_back({ QuestOfferId { 6 }, quest_details(2),
        quest_eligibility::Ineligible { QuestIneligibleReason::OverlapsActiveQuest } });
    return board;
}

QuestLogView quest_log()
{
    QuestLogView log { 42, QuestInstanceId { u128(1) << 80 }, {} };
    // Progress must be of the same kind as the objective: index 3 is a survey and goes with survey
    // progress, index 1 below is a supply and goes with supply progress.
    log.active.push_back({ QuestInstanceId { u128(1) << 80 }, QuestOfferId { 7 }, 3, quest_details(3),
        quest_progress::Survey { 1500 }, QuestStatus::ReadyToTurnIn, 9 });
    log.active.push_back({ QuestInstanceId { 2 }, QuestOfferId { 8 }, 4, quest_details(1),
        quest_progress::Supply { 12.5 }, QuestStatus::Active, 1ull << 33 });
    return log;
}

std::vector<QuestServerMessage> quest_server_messages()
{
    return {
        quest_server::Board { contracts_visit(), quest_board(), quest_log() },
        quest_server::Log { quest_log() },
        quest_server::Refused { QuestRequestKind::TurnIn, QuestRefusalReason::Internal, contracts_visit(),
            quest_board(), quest_log() },
    };
}

std::vector<QuestClientRequest> quest_client_requests()
{
    // The requests fit the samples above: the offer id and 1ull << 34 come from the board,
    // instance 2 with 1ull << 33 and instance 2^80 with 9 from the log's entries, and 42 from the
    // log itself. Change such a number on both sides.
    return {
        quest_request::Accept { contracts_visit(), QuestOfferId { (u128(1) << 100) + 5 }, 1ull << 34 },
        quest_request::Abandon { contracts_visit(), QuestInstanceId { 2 }, 1ull << 33 },
        quest_request::TurnIn { contracts_visit(), QuestInstanceId { u128(1) << 80 }, 9 },
        quest_request::Track { std::nullopt, 42 },
    };
}

PartySnapshot party_snapshot()
{
    // Pilot 42, named ahead of the member list, has to be in it too. The second member has no
    // presence, which covers the empty optional.
    return { PartyId { 1ull << 40 }, 7, PilotId { 42 },
        { { PilotId { 42 }, "Mara Quell", { { 255, 251, 0 } }, PartyPresence { PartyActivity::Transition, 255, 128 } },
            { PilotId { 43 }, "Ilo Venn", { { 1, 2, 3 } }, std::nullopt } } };
}

std::vector<PartyServerMessage> party_server_messages()
{
    return {
        party_server::State { party_snapshot() },
        party_server::Invite { { PartyInviteId { 300 }, PartyId { 5 }, PilotId { 43 }, "Ilo Venn", -1 } },
        party_server::InviteClosed { PartyInviteId { 1ull << 60 } },
        party_server::Chat { { PartyId { 5 }, 9, -2'000, PilotId { 43 }, "Ilo Venn", "on my way \"now\"" } },
        party_server::Notice { "Ilo Venn joined the party" },
    };
}

std::vector<PartyCommand> party_commands()
{
    // The invite ids 300 and 1ull << 60 are those of the invite and the closed invite in
    // party_server_messages().
    return {
        party_command::Invite { "Ilo Venn" },
        party_command::Accept { PartyInviteId { 300 } },
        party_command::Decline { PartyInviteId { 1ull << 60 } },
        party_command::Leave {},
        party_command::Kick { "Ilo Venn" },
        party_command::Promote { "Mara Quell" },
        party_command::Chat { "hello party" },
    };
}

std::vector<GmServerMessage> gm_server_messages()
{
    GmPresenceProjection const presence { GmPresenceSessionId { 1ull << 45 }, 9,
        { GmCapability::AccountInspect, GmCapability::WorldObserve, GmCapability::NpcPossess }, 1'750'000'000'000 };
    // emplace_back builds each message in place, while a braced list like those above would copy
    // them into the vector.
    std::vector<GmServerMessage> out;
    out.emplace_back(gm_server::Accepted { presence, SecretString("duty-token-123") });
    out.emplace_back(gm_server::Refused { GmRefusalCode::RateLimited, "slow down" });
    out.emplace_back(gm_server::Heartbeat { 1ull << 40, 1'750'000'000'000 });
    out.emplace_back(gm_server::ObserverAttached { ZoneId { 2 }, { -1, 1ll << 40 } });
    out.emplace_back(gm_server::CameraMoved { 3, { 150, -150 } });
    out.emplace_back(gm_server::ObserverDetached {});
    // Index 8 picks the ninth entry of the shared server list, so an entry added before it changes
    // which message is wrapped here.
    out.emplace_back(gm_server::ZoneReliable { ZoneId { 2 }, std::move(server_reliables()[8]) });
    out.emplace_back(gm_server::ZoneSnapshot { snapshot(2) });
    out.emplace_back(gm_server::Revoked { GmRefusalCode::DutyRevoked });
    out.emplace_back(gm_server::LoggedOut {});
    out.emplace_back(gm_server::NpcPossessionStarted { NpcId { 9001 }, 1'750'000'060'000 });
    out.emplace_back(gm_server::NpcPossessionEnded { NpcId { 9001 }, GmPossessionEndReason::CapabilityRevoked });
    // The key text spells out pilot 42 and the repair action, so it has to agree with the two
    // fields after it.
    out.emplace_back(gm_server::PilotActionResult { "gm-ui-1-42-repair-3", PilotId { 42 }, GmSupportAction::Repair,
        GmActionOutcome::Unavailable });
    return out;
}

} // namespace tervanix::net::samples
