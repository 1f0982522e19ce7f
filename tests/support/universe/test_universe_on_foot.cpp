/*
 * Runs what pilots do on foot: walking stations, fighting ground missions and dealing with the
 * services inside. Requests come in at on_character_request, which tries a running assault first,
 * then a surface landing, and then the handlers of the station interior in turn until one answers.
 * A party shares one assault, kept in a map by id, while each pilot holds a seat with that id and
 * a walker id, through which output finds its way back to the right client. Contract desks are
 * built afresh when asked for, and the pilot carries the contract log.
 */
#include "tests/support/universe/universe_state.h"

namespace tervanix::test {

namespace {

// Where the interior's loot container stands.
net::Vec3 loot_place(const StationInteriorSettings& interior)
{
    return interior.loot_at.value_or(loot_beside(interior.spawn));
}

} // namespace

bool TestUniverse::enter_station_interior(std::string_view pilot_name)
{
    UniverseClientId id = 0;
    Pilot* pilot = m_state->find_pilot(pilot_name, &id);
    if (!pilot)
        return false;
    // The player station is tested first, so a pilot docked at one is never led into the shared
    // concourse, even when player_station_interior is not set.
    bool const has_interior = pilot->docked_player ? m_state->settings.player_station_interior.has_value()
                                                   : pilot->docked && m_state->settings.station_interior;
    if (!has_interior)
        return false;
    return m_state->walk_into_station(m_state->clients.at(id), *pilot);
}

bool TestUniverse::State::walk_into_station(Client& client, Pilot& pilot)
{
    // The copy made for an earlier player station is dropped before anything can fail, so a
    // refused entry leaves none behind.
    pilot.player_interior.reset();
    if (pilot.docked_player) {
        // A player station decommissioned while the pilot is docked there has
        // no interior left to walk into.
        auto const found = player_stations.stations().find(*pilot.docked_player);
        if (found == player_stations.stations().end()) {
            send(client, sr::StationRefused { sr::Reason {
                             net::refusal_reason_text(net::PlayerStationRefusalReason::StationNotFound) } });
            return false;
        }
        // The station's own layout, shown to its owner as editable.
        UniversePlayerStation const& station = found->second;
        // This is a copy, so the name, layout and owner filled in below stay with this pilot and
        // do not reach the settings other stations start from.
        StationInteriorSettings interior = *settings.player_station_interior;
        net::PlayerStationInteriorInfo kit;
        kit.station = station.info.id;
        kit.owner = station.info.owner;
        kit.can_edit = station.info.owner == pilot.id;
        kit.layout_revision = station.info.layout_revision;
        // If the digest cannot be computed, layout_digest keeps its default and the layout is sent
        // all the same.
        if (auto const built = sim::compute_station_layout_digest(station.layout))
            kit.layout_digest = built->digest;
        kit.layout = station.layout;
        interior.info.display = std::string(station.info.name.view());
        interior.info.player_station = std::move(kit);
        // Builder and layout are captured by value, so the function goes on building the layout
        // seen at entry, even after the station has been edited or removed.
        if (settings.build_station_world)
            interior.build_world = [build = settings.build_station_world, layout = station.layout] {
                return build(layout);
            };
        pilot.player_interior = std::move(interior);
    }
    // The result is dereferenced unchecked: callers must first make sure the settings hold an
    // interior for this kind of station, as enter_station_interior does.
    auto const& interior = *interior_of(pilot);
    net::StationId const station = pilot.docked_player ? *pilot.docked_player
                                                       : zones[pilot.zone].info.stations.at(*pilot.docked).id;
    net::WorldVisit const visit { net::character_world_key::Station { station }, ++pilot.interior_visits };
    pilot.on_foot = start_on_foot(interior, visit, new_net_id(), tick);
    pilot.on_foot->suit_rgb = pilot.suit_rgb;
    // Every universe station shares one concourse, which takes the name of
    // the station the pilot docked at.
    net::CharacterWorldInfo info = interior.info;
    if (!pilot.docked_player)
        info.display = zones[pilot.zone].info.stations.at(*pilot.docked).display;
    send(client, sr::Character { net::character_server_reliable::PrepareWorld { visit, std::move(info) } });
    return true;
}

// A station's concourse, a player station's interior and a landing site's
// surface are shared by whoever walks them; a station assault shows its
// pilots to one another itself, being a world of its own for each party.
void TestUniverse::State::send_remote_walkers()
{
    std::vector<const OnFootCharacter*> walkers;
    // A pilot counts once at most: an interior walker goes before a surface one, and a pilot with
    // neither is left out.
    auto const walker_of = [](const Pilot& pilot) -> const OnFootCharacter* {
        if (pilot.on_foot)
            return &*pilot.on_foot;
        if (pilot.landed)
            return &pilot.landed->walker;
        return nullptr;
    };
    for (auto const& [id, client] : clients)
        if (client.pilot && !client.gone)
            if (const OnFootCharacter* walker = walker_of(*client.pilot))
                walkers.push_back(walker);
    // A lone walker has nobody to see, so the work for each viewer is skipped.
    if (walkers.size() < 2)
        return;
    for (auto& [id, client] : clients) {
        const OnFootCharacter* viewer = client.pilot && !client.gone ? walker_of(*client.pilot) : nullptr;
        if (!viewer)
            continue;
        // The list holds the walkers of all stations and surfaces, the viewer included, so it is
        // up to remote_walkers to pick those this viewer sees.
        for (auto& part : remote_walkers(*viewer, walkers, tick))
            client.out.datagrams.push_back(net::server_datagram::Character { net::character_snapshot::Remote { std::move(part) } });
    }
}

bool TestUniverse::enter_ground_mission(std::string_view pilot_name)
{
    UniverseClientId id = 0;
    Pilot* pilot = m_state->find_pilot(pilot_name, &id);
    // Boarding dereferences both the docked station and the mission settings, so both have to be
    // present before it is called.
    if (!pilot || !pilot->docked || !m_state->settings.ground_mission)
        return false;
    m_state->board_ground_mission(m_state->clients.at(id), *pilot);
    return true;
}

// A seat whose assault is no longer in the map gives null, just like having no seat. The pointer
// leads into the map and must not be kept past leave_assault, which may erase the entry.
GroundMission* TestUniverse::State::assault_of(const Pilot& pilot)
{
    if (!pilot.assault)
        return nullptr;
    auto const found = assaults.find(pilot.assault->assault);
    return found == assaults.end() ? nullptr : &found->second;
}

GroundMissionPilot* TestUniverse::State::assault_walker(const Pilot& pilot)
{
    GroundMission* mission = assault_of(pilot);
    return mission ? ground_mission_pilot(*mission, pilot.assault->walker) : nullptr;
}

// Finds an assault to join through the pilot's party. A mate counts only when docked at the same
// station of the same zone: with the pilot at station 2 and the mate fighting at station 1,
// nothing is found and boarding starts a new assault.
std::optional<uint64_t> TestUniverse::State::party_assault(const Pilot& pilot)
{
    for (auto const& [party, members] : parties) {
        if (std::ranges::find(members, pilot.name) == members.end())
            continue;
        for (std::string const& name : members) {
            Pilot const* mate = name == pilot.name ? nullptr : find_pilot(name);
            if (mate && mate->assault && mate->zone == pilot.zone && mate->docked == pilot.docked)
                return mate->assault->assault;
        }
    }
    return std::nullopt;
}

void TestUniverse::State::board_ground_mission(Client& client, Pilot& pilot)
{
    auto const& settings_of = *settings.ground_mission;
    net::StationInfo const& station = zones[pilot.zone].info.stations.at(*pilot.docked);
    net::WorldVisit const visit { net::character_world_key::Station { station.id }, ++pilot.interior_visits };
    // The old seat must be given up before a new one is assigned, or its walker would stay behind
    // in the old mission. If the pilot was the last one there, that assault is gone by the time
    // party_assault looks.
    leave_assault(pilot);
    // The walk through the interior ends here, so entered_visit no longer reports it.
    pilot.on_foot.reset();
    net::NetId const walker = new_net_id();
    GroundMissionPilot* boarded = nullptr;
    if (auto const running = party_assault(pilot)) {
        boarded = &join_ground_mission(assaults.at(*running), settings_of, visit, walker, tick);
        pilot.assault = AssaultSeat { *running, walker };
    } else {
        // Each enemy of the encounter gets a net id of its own: three enemies make three ids, and
        // a world without an encounter passes an empty list.
        std::vector<net::NetId> aliens;
        if (settings_of.world.info.encounter)
            for (size_t i = 0; i < settings_of.world.info.encounter->enemies.size(); ++i)
                aliens.push_back(new_net_id());
        // Ids count up and are not taken from erased assaults, so an old id cannot lead to a newer
        // assault.
        uint64_t const id = next_assault++;
        GroundMission& mission
            = assaults.emplace(id, start_ground_mission(settings_of, visit, walker, aliens, tick)).first->second;
        // This relies on start_ground_mission seating the pilot who starts it as the first entry.
        boarded = &mission.pilots.front();
        pilot.assault = AssaultSeat { id, walker };
    }
    boarded->walker.suit_rgb = pilot.suit_rgb;
    send(client, sr::Character { net::character_server_reliable::PrepareWorld { visit, settings_of.world.info } });
}

void TestUniverse::State::leave_assault(Pilot& pilot)
{
    GroundMission* mission = assault_of(pilot);
    if (!mission)
        return pilot.assault.reset();
    // The id is saved because the seat that holds it is cleared before the output is sent.
    // Clearing first also means that the leaving pilot, matched by seat, gets none of that output.
    uint64_t const id = pilot.assault->assault;
    auto outputs = leave_ground_mission(*mission, pilot.assault->walker);
    pilot.assault.reset();
    // The last pilot out ends the assault, and the output is dropped as nobody is left to receive
    // it.
    if (mission->pilots.empty())
        assaults.erase(id);
    else
        send_assault_output(id, std::move(outputs));
}

void TestUniverse::State::on_mission_request(Client& client, Pilot& pilot, const net::CharacterClientReliable& request)
{
    auto const& mission = *settings.ground_mission;
    GroundMissionPilot* seat = assault_walker(pilot);
    if (!seat)
        return;
    OnFootCharacter& walker = seat->walker;
    // The request ends here whether or not the world is accepted; the entry messages follow only
    // an accepted one.
    if (auto const* ready = std::get_if<net::character_client_reliable::WorldReady>(&request)) {
        if (auto entered = accept_world_ready(walker, mission.world, ready->value, tick)) {
            send(client, sr::Character { *entered });
            for (auto& message : ground_mission_entry(*assault_of(pilot), walker.visit))
                send(client, sr::Character { std::move(message) });
        }
        return;
    }
    // The pending result goes out before the seat is given up, and the docked view after it. Both
    // seat and walker point into the mission, which leave_assault may erase, so neither may be
    // used after that call.
    if (asks_to_leave(walker, mission.world, request)) {
        auto const& interact = std::get<net::character_client_reliable::Interact>(request);
        send(client, sr::Character { net::character_server_reliable::InteractionResult { interact.visit, interact.target,
                         net::character_interaction_result::TransitionPending {} } });
        leave_assault(pilot);
        send(client, sr::Docked { sr::View { station_view(pilot) } });
        return;
    }
    uint64_t const id = pilot.assault->assault;
    send_assault_output(id, answer_ground_mission(*assault_of(pilot), mission, walker.net_id, request, tick));
}

// An output reaches the client whose seat matches both the assault and the walker, and is dropped
// if there is none. Messages are moved out as they are sent, which works because each boarding
// gets a new walker id and so has one receiver.
void TestUniverse::State::send_assault_output(uint64_t assault, std::vector<GroundMissionOutput> outputs)
{
    for (GroundMissionOutput& out : outputs)
        for (auto& [id, client] : clients) {
            if (!client.pilot || client.gone || !client.pilot->assault || client.pilot->assault->assault != assault
                || client.pilot->assault->walker != out.pilot)
                continue;
            for (auto& message : out.messages)
                send(client, sr::Character { std::move(message) });
            for (auto& snapshot : out.snapshots)
                client.out.datagrams.push_back(net::server_datagram::Character { std::move(snapshot) });
        }
}

void TestUniverse::State::step_assaults()
{
    if (!settings.ground_mission)
        return;
    for (auto& [id, mission] : assaults)
        send_assault_output(id, step_ground_mission(mission, *settings.ground_mission, tick));
}

void TestUniverse::State::on_character_request(Client& client, Pilot& pilot, const net::CharacterClientReliable& request)
{
    if (pilot.assault && settings.ground_mission)
        return on_mission_request(client, pilot, request);
    if (pilot.landed)
        return on_surface_request(client, pilot, request);
    StationInteriorSettings const* interior = interior_of(pilot);
    if (!pilot.on_foot || !interior)
        return;
    namespace ccr = net::character_client_reliable;
    namespace csr = net::character_server_reliable;
    if (auto const* ready = std::get_if<ccr::WorldReady>(&request)) {
        if (auto entered = accept_world_ready(*pilot.on_foot, *interior, ready->value, tick)) {
            send(client, sr::Character { *entered });
            // Leave to use the workbench does not carry over from an earlier visit; it has to be
            // granted again in this one.
            pilot.at_workbench = false;
            send(client, sr::GroundInventory { std::make_unique<net::GroundInventoryMessage>(
                             ground_loot_snapshot(pilot.ground, pilot.on_foot->visit, loot_place(*interior))) });
            if (auto music = start_station_music(*pilot.on_foot, *interior))
                send(client, sr::Character { *music });
        }
        return;
    }
    // The order of the handlers matters: the first to answer ends the request, so
    // authorize_service_point sees only what those before it left alone.
    if (answer_contracts_agent(client, pilot, request))
        return;
    if (auto answers = answer_jukebox(*pilot.on_foot, *interior, request); !answers.empty()) {
        for (auto& answer : answers)
            send(client, sr::Character { std::move(answer) });
        return;
    }
    if (answer_technology_or_appearance(client, pilot, request))
        return;
    // There is no return here, so the request still goes on to authorize_service_point.
    if (std::holds_alternative<ccr::EndInteraction>(request))
        pilot.at_workbench = false;
    if (auto answer = authorize_service_point(*pilot.on_foot, *interior, request)) {
        auto const* result = std::get_if<csr::InteractionResult>(&*answer);
        auto const* authorized
            = result ? std::get_if<net::character_interaction_result::Authorized>(&result->result) : nullptr;
        // Any answer sets the flag anew: being authorized for the ground workbench turns it on,
        // while another service or a refusal turns it off.
        pilot.at_workbench = authorized && authorized->service == net::CharacterService::GroundWorkbench;
        send(client, sr::Character { std::move(*answer) });
        // The specialist opens on the pilot's record.
        if (authorized && authorized->service == net::CharacterService::Technology && game.tech_catalog)
            send(client, sr::Character { csr::TechnologyView { { pilot.on_foot->visit,
                             technology_view_of(*game.tech_catalog, pilot.technology, !client.gateway) } } });
        return;
    }
}

bool TestUniverse::State::answer_technology_or_appearance(
    Client& client, Pilot& pilot, const net::CharacterClientReliable& request)
{
    std::optional<net::WorldVisit> const visit = entered_visit(pilot);
    if (!visit)
        return false;
    if (game.tech_catalog)
        if (auto answer
            = answer_technology_request(*game.tech_catalog, pilot.technology, !client.gateway, *visit, request)) {
            send(client, sr::Character { std::move(*answer) });
            return true;
        }
    if (auto answer = answer_appearance_request(pilot.suit_rgb, *visit, request)) {
        // The walker holds its own copy of the colour, taken on walking in, so a change has to be
        // copied across. The pilot is surely on foot here, since the visit was read from on_foot.
        pilot.on_foot->suit_rgb = pilot.suit_rgb;
        send(client, sr::Character { std::move(*answer) });
        return true;
    }
    return false;
}

// ---- the ground inventory ----

void TestUniverse::State::answer_ground_inventory_request(Client& client, Pilot& pilot,
    const net::GroundInventoryRequest& request)
{
    StationInteriorSettings const* interior = interior_of(pilot);
    // Without an interior the request is still passed on, with a default position for the loot.
    net::Vec3 const loot_at = interior ? loot_place(*interior) : net::Vec3 {};
    for (auto& answer : answer_ground_inventory(pilot.ground, entered_visit(pilot), pilot.at_workbench, loot_at, request))
        send(client, sr::GroundInventory { std::make_unique<net::GroundInventoryMessage>(std::move(answer)) });
}

// ---- contracts ----

std::optional<ContractDesk> TestUniverse::State::contract_desk(const Pilot& pilot) const
{
    if (!pilot.docked)
        return std::nullopt;
    Zone const& zone = zones[pilot.zone];
    net::StationInfo const& station = zone.info.stations.at(*pilot.docked);
    ContractCycle const cycle = contract_cycle_at(tick, settings.contract_cycle_s, unix_now_ms(), universe_tick_seconds);
    return make_contract_desk(
        game, station.id, station.display, zone.info.id, zone.info.name, contract_grounds(pilot.zone), cycle);
}

void TestUniverse::State::publish_contracts(Client& client, Pilot& pilot, bool now)
{
    if (publish_contract_progress(pilot.contracts, now))
        send(client, sr::Quest { std::make_unique<net::QuestServerMessage>(
                         net::quest_server::Log { contract_log(pilot.contracts) }) });
}

void TestUniverse::State::survey(Pilot& pilot)
{
    Ship const& ship = *pilot.ship;
    if (ship.warp)
        return;
    // This tick's share of the milliseconds (30 ticks a second), so that the
    // ticks add up to whole seconds.
    auto const ms_at = [](uint64_t t) { return t * 1000 / 30; };
    // Subtracting rounded totals loses nothing: ticks 1, 2 and 3 give 33, 33 and 34 ms, which
    // makes 100, and 30 ticks make 1000. The tick must be at least 1, because tick - 1 would wrap
    // at 0.
    uint32_t const ms = uint32_t(ms_at(tick) - ms_at(tick - 1));
    count_contract_survey(pilot.contracts, zones[pilot.zone].info.id, { ship.pose.position.x, ship.pose.position.y }, ms);
}

ContractGrounds TestUniverse::State::contract_grounds(size_t zone_index) const
{
    Zone const& zone = zones[zone_index];
    ContractGrounds grounds;
    // Each kind is listed once, in the order the scenery has it: deposits of iron, ice and iron
    // give iron, ice. Scenery with no deposit or with no full_units is passed over.
    for (SceneryEntity const& scenery : zone.scenery)
        if (scenery.data.deposit && scenery.full_units > 0
            && std::ranges::find(grounds.mined_kinds, scenery.data.deposit->kind) == grounds.mined_kinds.end())
            grounds.mined_kinds.push_back(scenery.data.deposit->kind);
    // The first pirate found in the zone speaks for all of them. Distances below start from its
    // parked position, not from the ship's pose, which changes in flight.
    auto const pirates = std::ranges::find_if(npc_ships, [&](const NpcShip& npc) {
        return npc.zone == zone_index && npc.identity.faction == net::NpcFaction::HollowCrown
            && npc.identity.role == net::NpcRole::Pirate;
    });
    // The pirates wait where the briefing says: at the site nearest them.
    const net::PoiInfo* nearest = nullptr;
    const net::PoiInfo* widest = nullptr;
    for (net::PoiInfo const& poi : zone.info.pois) {
        if (poi.kind != net::PoiKind::Site)
            continue;
        if (pirates != npc_ships.end()
            && (!nearest || distance(to_glm(poi.pos), pirates->parked.position)
                    < distance(to_glm(nearest->pos), pirates->parked.position)))
            nearest = &poi;
        // The strict comparison keeps the earlier site on a tie: radii of 300, 500 and 500 pick
        // the second. The search for the nearest works the same way.
        if (!widest || poi.radius > widest->radius)
            widest = &poi;
    }
    // With pirates but no site, the quarry is placed by the name of the zone; with no pirates,
    // quarry_site is left at its default.
    if (pirates != npc_ships.end())
        grounds.quarry_site = nearest ? "the " + nearest->name : zone.info.name;
    // A survey reads the widest site of the zone.
    if (widest)
        grounds.survey_site = SurveySite { widest->name, { widest->pos.x, widest->pos.y }, widest->radius };
    return grounds;
}

// A pilot whose world has been prepared but not yet entered has no visit, so technology,
// appearance and contracts requests find nothing to act on.
std::optional<net::WorldVisit> TestUniverse::State::entered_visit(const Pilot& pilot) const
{
    if (!pilot.on_foot || !pilot.on_foot->entered)
        return std::nullopt;
    return pilot.on_foot->visit;
}

// Returning false means the request was not for the agent, and on_character_request then tries its
// next handler. An Interact that names an earlier visit falls through in this way.
bool TestUniverse::State::answer_contracts_agent(Client& client, Pilot& pilot, const net::CharacterClientReliable& request)
{
    namespace ccr = net::character_client_reliable;
    namespace csr = net::character_server_reliable;
    auto const* interact = std::get_if<ccr::Interact>(&request);
    std::optional<net::WorldVisit> const visit = entered_visit(pilot);
    if (!interact || !visit || interact->visit != *visit)
        return false;
    StationInteriorSettings const* interior = interior_of(pilot);
    if (!interior)
        return false;
    // The target must be an interactable of this interior and offer contracts; an id that belongs
    // to another service does not count.
    bool const agent = std::ranges::any_of(interior->info.interactables,
        [&](const net::CharacterInteractableInfo& i) { return i.id == interact->target && i.service == net::CharacterService::Contracts; });
    std::optional<ContractDesk> const desk = contract_desk(pilot);
    if (!agent || !desk)
        return false;
    send(client, sr::Character { csr::InteractionResult { *visit, interact->target,
                     net::character_interaction_result::Authorized { net::CharacterService::Contracts } } });
    send(client, sr::Quest { std::make_unique<net::QuestServerMessage>(net::quest_server::Board {
                     *visit, contract_board(*desk, pilot.contracts), contract_log(pilot.contracts) }) });
    return true;
}

void TestUniverse::State::answer_contract_request(Client& client, Pilot& pilot, const net::QuestClientRequest& request)
{
    std::optional<ContractDesk> desk = contract_desk(pilot);
    // Without a desk the visit is left empty too, even if the pilot is on foot, so a warehouse is
    // never looked up by the id of an empty desk.
    std::optional<net::WorldVisit> const visit = desk ? entered_visit(pilot) : std::nullopt;
    if (!desk) // tracking needs no agent; a desk stands in for the rules it shares
        desk = ContractDesk {};
    // The desk's station keeps the warehouse a delivery is met from.
    std::vector<net::ResourceAmount> no_warehouse;
    // Away from an entered station the answer works on an empty local list, so no stock in the
    // berth can be touched.
    std::vector<net::ResourceAmount>& warehouse
        = visit ? warehouse_at(pilot.berth, desk->station.id) : no_warehouse;
    int64_t const credits = pilot.credits;
    // This has to be a copy, since warehouse is a reference to the list the answer may change.
    std::vector<net::ResourceAmount> const stored = warehouse;
    // The full name is needed to reach the free function, which this member of the same name would
    // otherwise hide.
    send(client, sr::Quest { std::make_unique<net::QuestServerMessage>(tervanix::test::answer_contract_request(
                     *desk, pilot.contracts, visit, request, { pilot.credits, warehouse })) });
    // A turn-in pays the reward and takes the order from the warehouse:
    // Dock Control shows the new balance and stock at once, and the
    // economy's ledger counts the goods as delivered.
    if (warehouse != stored)
        note_contract_deliveries(pilot, desk->station.id, stored, warehouse, pilot.credits - credits);
    if (pilot.credits != credits || warehouse != stored)
        send_station_update(client, pilot);
}

} // namespace tervanix::test
