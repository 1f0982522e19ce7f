/*
 * Holds the world-building, session, request and tick logic of a universe that runs without
 * sockets. Loading reads game data, builds zones, links their gates, makes the catalog and parks
 * the NPC ships. After that a client is connected, its reliable messages and datagrams are passed
 * in, the world is stepped, and what it should receive is taken from its output. Requests act at
 * once on the client's pilot, while ship inputs are queued by tick until a step flies the ship. A
 * pilot exists only while its client is in the world; one from the account gateway is set aside on
 * leaving and restored on return.
 */
#include "tests/support/universe/universe_state.h"

namespace tervanix::test {

// ---- loading ----

std::optional<net::DepositInfo> TestUniverse::State::deposit_of(const std::string& prefab,
    const std::optional<std::string>& key) const
{
    // The prefab's own deposit entry wins; the key given with a single rock counts only when the
    // prefab has none.
    if (auto const found = game.deposits.find(prefab); found != game.deposits.end())
        return net::DepositInfo { game.resource_kinds.at(found->second.kind)->id, 1.0f };
    if (key)
        return net::DepositInfo { *key, 1.0f };
    // Neither entry nor key: the rock is plain scenery with nothing to mine, and its yield becomes
    // zero in build_zone.
    return std::nullopt;
}

// The yield of the prefab's deposit entry, else of the same kind's entry
// first by prefab name, else one unit a metre.
double TestUniverse::State::deposit_units_per_m(const std::string& prefab, const std::string& kind) const
{
    if (auto const found = game.deposits.find(prefab); found != game.deposits.end())
        return found->second.units_per_m;
    std::optional<std::pair<std::string, double>> same_kind;
    // Keeping the smallest prefab name makes the answer independent of the order of the table.
    // With entries "rock_b" and "rock_a" of the wanted kind, "rock_a" supplies the yield whichever
    // comes first.
    for (auto const& [other, deposit] : game.deposits)
        if (game.resource_kinds.at(deposit.kind)->id == kind && (!same_kind || other < same_kind->first))
            same_kind = { other, deposit.units_per_m };
    return same_kind ? same_kind->second : 1.0;
}

// Turns one zone definition into its running form. Gate names at the far end stay empty here,
// because the other zones may not exist yet; load_zones fills them in afterwards. The game data
// must already be loaded, since deposits are looked up in it.
Zone TestUniverse::State::build_zone(const sim::ZoneDef& def)
{
    Zone zone;
    net::ZoneInfo& info = zone.info;
    info.id = net::ZoneId { def.id };
    info.name = def.name;
    info.skybox = def.skybox;
    info.star_direction = { def.star.direction[0], def.star.direction[1], def.star.direction[2] };
    info.star_color = { def.star.color[0], def.star.color[1], def.star.color[2] };
    info.star_intensity = def.star.intensity;
    zone.spawn_point = to_glm(def.spawn_point);
    zone.spawn_radius = def.spawn_radius;

    // Places one solid object. A deposit of 3 units a metre in a rock of radius 4 holds 3 * 2 * 4
    // = 24 units. The yield is worked out first because it reads the deposit's kind, and the
    // deposit is then moved into the scenery data.
    auto add_scenery = [&](const sim::SceneryDef& entry, std::optional<net::DepositInfo> deposit, bool landmark,
                           std::optional<double> respawn_s = std::nullopt) {
        // The yield counts per metre across the rock.
        double const units = deposit ? deposit_units_per_m(entry.prefab, deposit->kind) * 2.0 * entry.radius : 0.0;
        es::Scenery data {
            .kind = entry.kind,
            .prefab = entry.prefab,
            .radius = entry.radius,
            .scale = entry.scale,
            .transform = { to_vec2(to_glm(entry.pos)), entry.heading_deg * sim::degrees_to_radians },
            .deposit = std::move(deposit),
        };
        // Obstacles and scenery are added as a pair, here and nowhere else in this function, so
        // both lists keep the same order and length.
        zone.obstacles.push_back({ to_glm(entry.pos), entry.radius });
        zone.scenery.push_back(SceneryEntity { new_net_id(), std::move(data), landmark, units, units, respawn_s, {} });
    };

    // The branches are tried in order: station, gate, asteroid, planet. An entry that is none of
    // these adds no object, but its safe circle still counts, because that is read before the
    // branches.
    for (const sim::SceneryDef& entry : def.scenery) {
        glm::dvec2 const pos = to_glm(entry.pos);
        if (entry.safe_radius > 0)
            info.safe_circles.push_back({ pos.x, pos.y, entry.safe_radius });
        if (entry.station) {
            net::StationInfo station { net::StationId { entry.station->id }, entry.station->display, to_vec2(pos),
                entry.station->dock_radius };
            // The point of interest is made before the station is moved into the list, since it
            // reads the station's id, name and dock radius. Its arrival distance is a share of the
            // dock radius, not of the object's own size.
            info.pois.push_back(point(net::poi_target::Station { station.id }, net::PoiKind::Station, station.display,
                pos, entry.radius, station.dock_radius * station_arrive_share));
            info.stations.push_back(std::move(station));
            // Grows in step with info.stations, so one index serves both lists.
            zone.station_occupied.push_back(entry.station->alien_occupied);
            add_scenery(entry, std::nullopt, true);
        } else if (entry.gate) {
            // The far end's zone name is filled in once every zone is read.
            net::GateInfo gate { net::GateId { entry.gate->id }, entry.gate->display, "", to_vec2(pos),
                entry.gate->jump_radius };
            // As with stations, the point is built while the gate still holds its values; the
            // arrival distance is a share of the jump radius.
            info.pois.push_back(point(net::poi_target::Gate { gate.id }, net::PoiKind::Gate, gate.display, pos,
                entry.radius, gate.jump_radius * gate_arrive_share));
            info.gates.push_back(std::move(gate));
            // Shares its index with info.gates. load_zones and build_catalog both rely on that to
            // find where a gate leads.
            zone.gate_targets.push_back(entry.gate->to);
            add_scenery(entry, std::nullopt, true);
        } else if (entry.kind == net::SceneryKind::Asteroid) {
            add_scenery(entry, deposit_of(entry.prefab, entry.resource_key), false);
        } else if (entry.planet) {
            // A planet lies below the flight plane: it is drawn and warped to,
            // never met. A warp ends over it, inside its rim.
            net::PlanetInfo planet;
            planet.id = net::PlanetId { entry.planet->id };
            planet.display = entry.planet->display;
            planet.pos = to_vec2(pos);
            planet.radius = entry.radius;
            planet.body = entry.planet->body;
            // The sites are kept twice: the client's description goes into the planet, the
            // universe's own records into one list for the whole zone.
            std::vector<UniverseLandingSite> sites = landing_sites_of(entry);
            planet.landing_sites = landing_site_infos(sites, planet.id);
            zone.landing_sites.insert(zone.landing_sites.end(), sites.begin(), sites.end());
            // For a planet of radius 100 the arrival radius given here is 90 / warp_landing_share.
            info.pois.push_back(point(net::poi_target::Planet { planet.id }, net::PoiKind::Planet, planet.display, pos,
                entry.radius, entry.radius * 0.9 / warp_landing_share));
            info.planets.push_back(std::move(planet));
            es::Scenery shown { .kind = entry.kind, .prefab = entry.prefab, .radius = entry.radius, .scale = entry.scale,
                .transform = { to_vec2(pos), entry.heading_deg * sim::degrees_to_radians } };
            // Planets go into a list of their own and get no obstacle, unlike everything that
            // passes through add_scenery.
            zone.planets.push_back(SceneryEntity { new_net_id(), std::move(shown), true });
        }
    }

    // The index becomes part of the site's id as a 16-bit number, so the loop stops after index
    // 65535 rather than let a later site wrap round to an id already used.
    for (size_t i = 0; i < def.nav_sites.size() && i <= 0xffff; ++i) {
        sim::NavSiteSpec const& site = def.nav_sites[i];
        info.pois.push_back(point(net::poi_target::Site { { info.id, static_cast<uint16_t>(i) } }, net::PoiKind::Site,
            site.display, to_glm(site.pos), site.radius, site.arrive_radius));
    }

    // Fields carry 16-bit indexes in their ids just as nav sites do, with the same limit.
    for (size_t i = 0; i < def.asteroid_fields.size() && i <= 0xffff; ++i) {
        sim::AsteroidFieldDef const& field = def.asteroid_fields[i];
        glm::dvec2 const center = to_glm(field.center);
        info.mining_fields.push_back({ center.x, center.y, field.radius });
        // Unnamed fields are counted from one: the field at index 0 is called "Field 1".
        std::string const name = field.name.value_or(fmt::format("Field {}", i + 1));
        info.pois.push_back(point(net::poi_target::Field { { info.id, static_cast<uint16_t>(i) } }, net::PoiKind::Field,
            name, center, field.radius, field.radius * field_arrive_share));

        // The field's rocks, the same for every run.
        uint64_t random = field.seed;
        // The empty check also guards the remainder below, which would otherwise divide by zero.
        // One random state runs through the whole field, so adding, removing or reordering a draw
        // changes the rocks that follow.
        for (uint32_t n = 0; n < field.count && !field.prefabs.empty(); ++n) {
            double const angle = unit_random(random) * sim::two_pi;
            // The square root spreads rocks evenly over the area instead of crowding the centre. A
            // draw of 0.25 gives half the field's radius, and the circle inside that holds a
            // quarter of the area.
            double const reach = std::sqrt(unit_random(random)) * field.radius;
            double const low = field.radius_range[0];
            // A range given the wrong way round collapses to its first value: 8 to 5 gives rocks
            // of radius 8.
            double const high = std::max(low, field.radius_range[1]);
            // The members of a braced list are evaluated from left to right, so the draws for
            // prefab, heading and radius come in a fixed order.
            sim::SceneryDef rock {
                .kind = net::SceneryKind::Asteroid,
                .prefab = field.prefabs[mix(random) % field.prefabs.size()],
                .pos = { center.x + reach * std::cos(angle), center.y + reach * std::sin(angle) },
                .heading_deg = unit_random(random) * 360.0,
                .radius = low + unit_random(random) * (high - low),
                .scale = 1.0,
            };
            // Field rocks have no resource key, so they can be mined only if their prefab has a
            // deposit entry. The field's respawn time goes with each rock; rocks placed singly
            // have none.
            add_scenery(rock, deposit_of(rock.prefab, std::nullopt), false, field.respawn_s);
        }
    }
    return zone;
}

// Builds the zones, then links them. It fails on a gate that leads nowhere or on an unknown start
// zone.
Result<void> TestUniverse::State::load_zones(std::vector<sim::ZoneDef> defs)
{
    // Zones are referred to by their place in the list, and net ids are handed out while building,
    // so sorting by id keeps both independent of the order in which the definitions arrive.
    std::sort(defs.begin(), defs.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    for (const sim::ZoneDef& def : defs)
        zones.push_back(build_zone(def));

    // Runs only after every zone is built, because a gate may lead to a zone later in the list.
    // Gate ids are searched across all zones, so a target names a gate, and the zone holding that
    // gate supplies the name.
    for (Zone& zone : zones) {
        for (size_t g = 0; g < zone.info.gates.size(); ++g) {
            uint64_t const target = zone.gate_targets[g];
            auto const far = std::find_if(zones.begin(), zones.end(), [&](const Zone& other) {
                return std::any_of(other.info.gates.begin(), other.info.gates.end(),
                    [&](const net::GateInfo& gate) { return gate.id.value == target; });
            });
            if (far == zones.end())
                return make_error(fmt::format("gate {} of {} leads to the unknown gate {}", zone.info.gates[g].id.value,
                    zone.info.name, target));
            zone.info.gates[g].to_zone = far->info.name;
        }
    }

    auto const start = std::find_if(zones.begin(), zones.end(),
        [&](const Zone& zone) { return zone.info.name == settings.start_zone; });
    if (start == zones.end())
        return make_error(fmt::format("no zone is named {}", settings.start_zone));
    // Kept as an index, like the zone of each pilot and NPC ship, so the list of zones must not be
    // reordered from here on.
    start_zone = static_cast<size_t>(start - zones.begin());
    // Comes last because the catalog pairs up gates across the finished zones.
    build_catalog();
    return {};
}

// Places the configured NPC ships in their zones. It needs the zones loaded, since each ship names
// its zone and is stored with that zone's index.
Result<void> TestUniverse::State::park_npc_ships()
{
    // Checked even when no ship is parked: an infinite or NaN time is refused at load instead of
    // reaching the code that returns the ships.
    if (!std::isfinite(settings.npc_return_s))
        return make_error(
            fmt::format("the parked ships' return time of {} s is not a finite number", settings.npc_return_s));
    for (UniverseNpcShip const& wanted : settings.npc_ships) {
        auto const zone = std::find_if(zones.begin(), zones.end(),
            [&](const Zone& candidate) { return candidate.info.name == wanted.zone; });
        if (zone == zones.end())
            return make_error(fmt::format("no zone is named {} for the ship of {}", wanted.zone,
                wanted.identity.callsign));
        if (!std::isfinite(wanted.position.x) || !std::isfinite(wanted.position.y) || !std::isfinite(wanted.heading))
            return make_error(fmt::format("the ship of {} has no finite pose", wanted.identity.callsign));
        NpcShip npc { wanted.identity, static_cast<size_t>(zone - zones.begin()), Ship {} };
        npc.ship.id = new_net_id();
        npc.ship.pose = sim::ShipPose { wanted.position, wanted.heading };
        // Remembers the starting pose separately, as the ship's own pose can change once it is
        // flown.
        npc.parked = npc.ship.pose;
        // Aimed straight ahead, at rest.
        npc.ship.input.aim_x = wanted.position.x + std::cos(wanted.heading) * 100.0;
        npc.ship.input.aim_y = wanted.position.y + std::sin(wanted.heading) * 100.0;
        npc_ships.push_back(std::move(npc));
    }
    return {};
}

// Lists the systems and the gate links between them for the star chart. Loaded zones come first in
// zone order, then the systems and gates that exist only in the settings.
void TestUniverse::State::build_catalog()
{
    catalog.generation = 1;
    for (size_t z = 0; z < zones.size(); ++z) {
        net::ZoneInfo const& info = zones[z].info;
        // A charted entry with the zone's id replaces the made-up one. Otherwise the zone is
        // placed by its index, ten units apart: the third zone lands at x = 20.
        auto const charted = std::find_if(settings.charted_systems.begin(), settings.charted_systems.end(),
            [&](const net::UniverseSystemInfo& system) { return system.id == info.id; });
        catalog.systems.push_back(charted != settings.charted_systems.end()
                ? *charted
                : net::UniverseSystemInfo { info.id, info.name, "Vesta Cluster", { double(z) * 10.0, 0.0 },
                      net::SecurityLevel::High });
        // Each gate yields a link in its own direction only. Two gates that name each other
        // therefore give two rows, one from each side.
        for (size_t g = 0; g < info.gates.size(); ++g)
            for (Zone const& far : zones)
                for (net::GateInfo const& arrival : far.info.gates)
                    if (arrival.id.value == zones[z].gate_targets[g])
                        catalog.gates.push_back({ info.id, info.gates[g].id, far.info.id, arrival.id });
    }
    // Charted systems that have a loaded zone were already added above, so only the rest are
    // appended; without this test they would be listed twice.
    for (net::UniverseSystemInfo const& system : settings.charted_systems)
        if (std::none_of(zones.begin(), zones.end(), [&](const Zone& zone) { return zone.info.id == system.id; }))
            catalog.systems.push_back(system);
    catalog.gates.insert(catalog.gates.end(), settings.charted_gates.begin(), settings.charted_gates.end());
}

// Each stage depends on the one before: the hull and deposits need the game data, and the parked
// ships need the zones. The first failure ends loading, and its error says which stage it came
// from.
Result<TestUniverse> TestUniverse::load(const UniverseSettings& settings)
{
    auto state = std::make_unique<State>();
    state->settings = settings;
    // The worlds are offered into the state's own copy of the settings, so the caller's settings
    // stay as they were. With an empty folder this stage is skipped.
    if (!settings.assets_dir.empty())
        TRY(with_context(offer_cooked_worlds(state->settings, settings.assets_dir),
            "building the test universe's character worlds"));
    state->game = TRY(with_context(sim::load_game_data(settings.data_dir), "loading the test universe's game data"));
    state->hull = sim::find_hull_def(state->game, settings.hull);
    if (!state->hull)
        return make_error(fmt::format("the game data has no hull {}", settings.hull));
    for (auto const& kind : state->game.resource_kinds)
        state->prices.emplace(kind->id, kind->price);
    auto defs = TRY(with_context(
        sim::load_zone_folder(settings.data_dir / "zones", station_exterior::zone_station_exterior_ids()),
        "loading the test universe's zones"));
    TRY(with_context(state->load_zones(std::move(defs)), "loading the test universe's zones"));
    TRY(with_context(state->park_npc_ships(), "parking the test universe's ships"));
    return TestUniverse(std::move(state));
}

TestUniverse::TestUniverse(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

// The moves and the destructor are defined here because the unique_ptr needs the full State type
// to delete it. A universe that has been moved from holds no state, so it may only be assigned to
// or destroyed.
TestUniverse::TestUniverse(TestUniverse&&) noexcept = default;
TestUniverse& TestUniverse::operator=(TestUniverse&&) noexcept = default;
TestUniverse::~TestUniverse() = default;

// ---- sessions ----

UniverseClientId TestUniverse::connect()
{
    // A new client has no pilot yet; its hello must come before anything else is accepted.
    UniverseClientId const id = m_state->next_client++;
    m_state->clients.emplace(id, Client {});
    return id;
}

void TestUniverse::disconnect(UniverseClientId client)
{
    // An unknown id is ignored, so disconnecting twice does no harm.
    auto const found = m_state->clients.find(client);
    if (found == m_state->clients.end())
        return;
    // The pilot is retired while its client entry still exists, because retiring reads and changes
    // that entry. If the session has already ended there is no pilot left and this does nothing.
    m_state->retire_pilot(found->second);
    m_state->gateway.disconnect(client);
    m_state->clients.erase(found);
}

// Ends a session from the server's side. The client entry stays in the map, marked as gone, so
// that the kick and the close reason can still be taken as output; disconnect removes it later.
void TestUniverse::State::end_session(Client& client, std::string reason)
{
    // The reason is copied into the message first, since the next line moves it away.
    send(client, sr::Kick { sr::Reason { reason } });
    client.out.close_reason = std::move(reason);
    retire_pilot(client);
    client.gone = true;
}

bool TestUniverse::kick(std::string_view pilot_name, std::string reason)
{
    UniverseClientId id = 0;
    if (!m_state->find_pilot(pilot_name, &id))
        return false;
    // The id came from the same map in find_pilot, so the lookup cannot fail. A client without a
    // pilot in the world is not found and cannot be kicked this way.
    m_state->end_session(m_state->clients.at(id), std::move(reason));
    return true;
}

void TestUniverse::State::sign_in(UniverseClientId id, Client& client, const cr::Hello& hello)
{
    // The version is checked before the name, so an unsupported client is turned away whichever
    // way it signs in.
    if (hello.protocol_version != net::CLIENT_PROTOCOL_VERSION)
        return end_session(client, fmt::format("protocol version {} is not supported", hello.protocol_version));
    // An empty name selects the account gateway, and the pilot enters only when a gateway reply
    // says so. A given name enters at once, with a new pilot id at each sign-in.
    if (hello.name.empty()) {
        // Set before the reply is applied, because it decides whether a leaving pilot is kept and
        // whether later account messages are accepted.
        client.gateway = true;
        return apply_gateway(id, client, gateway.hello(id, hello.token));
    }
    start_pilot(id, client, capped_pilot_name(hello.name), net::PilotId { next_pilot++ });
}

// Carries out a gateway reply in a fixed order: leave the world, end the replaced session, send
// the account messages, enter the world.
void TestUniverse::State::apply_gateway(UniverseClientId id, Client& client, GatewayReply reply)
{
    if (reply.leave_world)
        retire_pilot(client);
    // Ending the other session first puts its pilot among the resting ones, so that start_pilot
    // below can pick it up with its current state. The check for gone avoids a second kick.
    if (reply.supersedes) {
        auto const other = clients.find(*reply.supersedes);
        if (other != clients.end() && !other->second.gone)
            end_session(other->second, "signed in from another connection");
    }
    for (net::AuthServerMessage& message : reply.messages)
        send(client, sr::Auth { std::move(message) });
    if (reply.enter_world)
        start_pilot(id, client, reply.enter_world->handle, reply.enter_world->pilot_id);
}

void TestUniverse::State::start_pilot(UniverseClientId id, Client& client, std::string name, net::PilotId pilot_id)
{
    // The newest sign-in wins: a pilot whose client went away without a word
    // can come back at once.
    UniverseClientId earlier = 0;
    // For a gateway pilot, ending the earlier session also stores it in resting_pilots, just in
    // time for the lookup that follows.
    if (find_pilot(name, &earlier) && earlier != id)
        end_session(clients.at(earlier), "signed in from another connection");

    // Extracting takes the entry out of the map, so a pilot is not resting and in the world at
    // once. If none rests under this id, a new pilot is made below.
    if (auto resting = resting_pilots.extract(pilot_id)) {
        client.pilot = std::move(resting.mapped().pilot);
        client.pilot->name = std::move(name);
        // A fresh number for each stay in the world, also for a returning pilot, so that identity
        // can tell one stay from the next.
        client.pilot->entry = next_entry++;
        // The pilot has already been moved into the client, where welcome_back works on it; the
        // rest of the record only says where and how it left.
        welcome_back(id, client, std::move(resting.mapped()));
        return tell_party_of_world(client.pilot->name, true);
    }

    Pilot pilot;
    pilot.id = pilot_id;
    pilot.name = std::move(name);
    pilot.entry = next_entry++;
    pilot.flown = first_flown_ship(pilot.id, hull, game);
    pilot.zone = start_zone;
    pilot.credits = settings.start_credits;
    pilot.berth = new_universe_berth(settings.station, *hull);
    berth_second_ship(pilot);
    pilot.hold = settings.station.start_hold;
    // The local pilot is moved from here, so the lines below go through client.pilot.
    client.pilot = std::move(pilot);

    sim::ShipPose const start = spawn_pose(client.pilot->id, start_zone);
    launch_ship(id, *client.pilot, start.position, start.heading);
    welcome_in_space(client, *client.pilot);
    tell_party_of_world(client.pilot->name, true);
}

// Each pilot starts at its own place around the spawn point.
sim::ShipPose TestUniverse::State::spawn_pose(net::PilotId pilot, size_t zone_index) const
{
    Zone const& zone = zones[zone_index];
    // Seeding with the pilot's id alone means that the same pilot gets the same place and heading
    // each time in a given zone, with nothing stored.
    uint64_t random = pilot.value;
    double const angle = unit_random(random) * sim::two_pi;
    double const reach = std::sqrt(unit_random(random)) * zone.spawn_radius;
    glm::dvec2 const position = zone.spawn_point + reach * glm::dvec2 { std::cos(angle), std::sin(angle) };
    return { position, sim::wrap_angle(unit_random(random) * sim::two_pi) };
}

// Takes the pilot out of the world, whether it left, was kicked or was replaced. Calling it for a
// client without a pilot does nothing.
void TestUniverse::State::retire_pilot(Client& client)
{
    if (!client.pilot)
        return;
    Pilot& pilot = *client.pilot;
    // Copied because the pilot is moved from or destroyed before the party is told.
    std::string const name = pilot.name;
    // A pilot of the account gateway comes back as it left: its credits,
    // hull, hold, suit, charters and contracts, and where it was.
    if (client.gateway) {
        // Read into a local first: rest moves the pilot away, and the order in which call
        // arguments are evaluated is not fixed.
        net::PilotId const pilot_id = pilot.id;
        resting_pilots.insert_or_assign(pilot_id, rest(pilot));
    } else {
        // A pilot signed in by name is not kept, so what it owned is added up while it is still
        // whole and entered in the economy ledger as departed. A resting pilot keeps its
        // belongings, so no departure is noted.
        EconomyHoldings taken;
        add_holdings(taken, pilot);
        note_departure(economy_ledger, taken);
        remove_ship(pilot);
        leave_assault(pilot);
    }
    client.pilot.reset();
    // Told only after the reset, when the pilot can no longer be found in the world.
    tell_party_of_world(name, false);
}

// Packs a pilot up for its return: first it records where the pilot was, then strips what belongs
// to the present visit, and moves the pilot last. The caller's pilot is left moved from and has to
// be reset.
TestUniverse::State::RestingPilot TestUniverse::State::rest(Pilot& pilot)
{
    RestingPilot resting;
    // Later findings override this pose: the doorstep of a station when there is no ship, then the
    // takeoff point when landed. The spawn pose remains only when none of them applies.
    resting.left_at = pilot.ship ? pilot.ship->pose : spawn_pose(pilot.id, pilot.zone);
    // The drones are looked up by the ship's id, so they are set aside before remove_ship below.
    if (pilot.ship)
        resting.drones_out = combat.set_aside(pilot.ship->id);
    else if (auto const outside = station_doorstep(pilot))
        resting.left_at = *outside;
    if (pilot.landed) {
        resting.left_at = { pilot.landed->site.takeoff, pilot.landed->site.takeoff_heading };
        resting.landed_at = pilot.landed->site;
        resting.spot = spot_of(pilot.landed->walker, pilot.landed->world);
    } else if (pilot.assault) {
        // Its crewmates fight on without it; it boards again on its return.
        resting.in_assault = true;
    } else if (pilot.on_foot) {
        resting.in_concourse = true;
        if (StationInteriorSettings const* interior = interior_of(pilot))
            resting.spot = spot_of(*pilot.on_foot, *interior);
    }
    // Removal waits until the pose, the drones and the walking spot have been read.
    remove_ship(pilot);
    leave_assault(pilot);
    pilot.player_interior.reset();
    pilot.on_foot.reset();
    pilot.landed.reset();
    pilot.at_workbench = false;
    // The next connection starts with nothing on its side, so what this one already knew is
    // forgotten and the hold is marked as changed.
    pilot.known.clear();
    pilot.hold_changed = true;
    resting.pilot = std::move(pilot);
    return resting;
}

// Puts a returning pilot back in the closest state that still works: on the planet's surface, else
// in its station, else in space.
void TestUniverse::State::welcome_back(UniverseClientId id, Client& client, RestingPilot resting)
{
    Pilot& pilot = *client.pilot;
    if (resting.landed_at) {
        // If the landing site cannot be prepared, control falls through. The pilot is then not at
        // a station, so it is launched at the takeoff pose that rest recorded.
        if (auto prepared = set_foot_on(pilot, *resting.landed_at)) {
            stand_at(pilot.landed->walker, pilot.landed->world, resting.spot);
            // The visit's key is read for the welcome before the next line moves the prepared
            // message out.
            welcome(client, pilot, prepared->visit.key);
            return send(client, sr::Character { std::move(*prepared) });
        }
    }
    // A player's station may be gone by the time the pilot returns, so being docked there counts
    // only while the station still exists.
    bool const at_station = pilot.docked
        || (pilot.docked_player && player_stations.stations().contains(*pilot.docked_player));
    if (at_station) {
        bool const has_interior = pilot.docked_player ? settings.player_station_interior.has_value()
                                                      : settings.station_interior.has_value();
        // Boarding again needs a zone station and a configured ground mission; a pilot docked at a
        // player's station does not board.
        bool const boards = resting.in_assault && pilot.docked && settings.ground_mission;
        // The welcome names the world the pilot will walk in, so this is decided before the
        // welcome is sent. It stays empty for a pilot that was just docked.
        std::optional<net::CharacterWorldKey> walking;
        if (boards || (resting.in_concourse && has_interior))
            walking = net::character_world_key::Station { *docked_station(pilot) };
        welcome(client, pilot, walking);
        send_charter_status(client, pilot);
        if (boards)
            board_ground_mission(client, pilot);
        else if (walking && walk_into_station(client, pilot))
            stand_at(*pilot.on_foot, *interior_of(pilot), resting.spot);
        return;
    }
    // Cleared because the player station may have vanished; otherwise the pilot would fly while
    // still counting as docked.
    pilot.docked.reset();
    pilot.docked_player.reset();
    launch_ship(id, pilot, resting.left_at.position, resting.left_at.heading);
    // The drones are put back under the id of the newly launched ship, so the launch has to come
    // first.
    combat.put_back(std::move(resting.drones_out), pilot.ship->id);
    welcome_in_space(client, pilot);
}

// Sorts a message by how far its client has come: gone clients are ignored, account messages go to
// the gateway, a first hello signs in, and the rest reaches on_request once there is a pilot.
void TestUniverse::receive_reliable(UniverseClientId id, const net::ClientReliable& message)
{
    auto const found = m_state->clients.find(id);
    if (found == m_state->clients.end() || found->second.gone)
        return;
    Client& client = found->second;
    // Account messages are accepted with or without a pilot in the world, but only from clients
    // that signed in through the gateway.
    if (auto const* auth = std::get_if<cr::Auth>(&message); auth && client.gateway)
        return m_state->apply_gateway(id, client, m_state->gateway.request(id, auth->value));
    if (!client.pilot && client.gateway)
        return; // world requests wait for a pilot in the world
    if (!client.pilot) {
        if (auto const* hello = std::get_if<cr::Hello>(&message))
            m_state->sign_in(id, client, *hello);
        else
            m_state->end_session(client, "the hello must come first");
        return;
    }
    m_state->on_request(id, client, *client.pilot, message);
}

ShipInputTotals TestUniverse::ship_input_totals() const
{
    return m_state->ship_inputs;
}

void TestUniverse::receive_datagram(UniverseClientId id, const net::ClientDatagram& datagram)
{
    // An unknown client is not turned away here, so each branch below has to check the lookup
    // itself.
    auto const found = m_state->clients.find(id);
    if (auto const* voice = std::get_if<net::client_datagram::Voice>(&datagram)) {
        if (found != m_state->clients.end() && found->second.pilot)
            m_state->relay_voice(*found->second.pilot, *voice);
        return;
    }
    // The input goes to whichever walker the pilot has: in a concourse, in a station assault or on
    // a planet. Without one it is dropped.
    if (auto const* character = std::get_if<net::client_datagram::CharacterInput>(&datagram)) {
        if (found != m_state->clients.end() && found->second.pilot && found->second.pilot->on_foot)
            queue_character_input(*found->second.pilot->on_foot, *character);
        if (found != m_state->clients.end() && found->second.pilot)
            if (GroundMissionPilot* fighting = m_state->assault_walker(*found->second.pilot))
                queue_character_input(fighting->walker, *character);
        if (found != m_state->clients.end() && found->second.pilot && found->second.pilot->landed)
            queue_character_input(found->second.pilot->landed->walker, *character);
        return;
    }
    auto const* input = std::get_if<net::client_datagram::ShipInput>(&datagram);
    if (found == m_state->clients.end() || !input || !found->second.pilot || !found->second.pilot->ship)
        return;
    Ship& ship = *found->second.pilot->ship;
    // Input for a tick at or before the last one is too late to fly. With the last tick at 40,
    // input for 40 is ignored and input for 41 is queued.
    if (input->tick <= ship.last_input_tick)
        return;
    // A second datagram for the same tick replaces the first and does not lengthen the queue.
    ship.pending.insert_or_assign(input->tick, input->input);
    // One datagram adds at most one entry, so dropping one is enough to return to the limit.
    if (ship.pending.size() > max_pending_inputs) {
        ship.pending.erase(ship.pending.begin());
        ++m_state->ship_inputs.dropped_from_full_queue;
    }
}

void TestUniverse::State::on_request(UniverseClientId id, Client& client, Pilot& pilot, const net::ClientReliable& message)
{
    std::visit(
        [&](const auto& request) {
            using Request = std::decay_t<decltype(request)>;
            if constexpr (std::is_same_v<Request, cr::Goodbye>) {
                // Retiring destroys the pilot that the parameter refers to, so nothing may read it
                // afterwards in this branch. Marking the client as gone makes later messages
                // ignored; no kick is sent for a goodbye.
                retire_pilot(client);
                client.gone = true;
            } else if constexpr (std::is_same_v<Request, cr::Dock>) {
                dock(client, pilot);
            } else if constexpr (std::is_same_v<Request, cr::Undock>) {
                undock(id, client, pilot, request.ship);
            } else if constexpr (std::is_same_v<Request, cr::Sell>) {
                sell(client, pilot, request.kind);
            } else if constexpr (std::is_same_v<Request, cr::Warp>) {
                warp(client, pilot, request.value);
            } else if constexpr (std::is_same_v<Request, cr::Jump>) {
                jump(id, client, pilot);
            } else if constexpr (std::is_same_v<Request, cr::Land>) {
                land(client, pilot, request);
            } else if constexpr (std::is_same_v<Request, cr::SpaceReady>) {
                // Both outcomes of loading space end in finish_takeoff: no reason means success, a
                // reason means the client failed.
                finish_takeoff(id, client, pilot, request.transition, std::nullopt);
            } else if constexpr (std::is_same_v<Request, cr::SpaceFailed>) {
                finish_takeoff(id, client, pilot, request.transition, request.reason);
            } else if constexpr (std::is_same_v<Request, cr::Character>) {
                on_character_request(client, pilot, request.value);
            } else if constexpr (std::is_same_v<Request, cr::RequestEconomyDiagnostics>) {
                send_economy_sample(client);
            } else if constexpr (std::is_same_v<Request, cr::DroneCommand>) {
                order_drones(client, pilot, request.value);
            } else if constexpr (std::is_same_v<Request, cr::Quest>) {
                answer_contract_request(client, pilot, request.value);
            } else if constexpr (std::is_same_v<Request, cr::GroundInventory>) {
                if (request.value)
                    answer_ground_inventory_request(client, pilot, *request.value);
            } else if constexpr (std::is_same_v<Request, cr::Party>) {
                std::vector<PartyDelivery> out;
                party_office().command(pilot.name, request.value, unix_now_ms(), out);
                send_party(std::move(out));
            } else if constexpr (std::is_same_v<Request, cr::PlayerStation>) {
                // Buying a charter is settled here against the pilot's berth and credits; other
                // station requests go to answer_player_station. A station update follows in each
                // case, even when the request is empty.
                if (auto const* charter = request.value ? std::get_if<net::station_request::PurchaseCharter>(&*request.value) : nullptr)
                    send(client, sr::PlayerStation { std::make_unique<net::PlayerStationServerMessage>(
                                     purchase_charter(pilot.berth, pilot.credits, settings.station.charter_price, charter->value)) });
                else if (request.value)
                    answer_player_station(client, pilot, *request.value);
                send_station_update(client, pilot);
            } else if (is_station_service(message)) {
                // A player station serves what its view offers, as the zone's stations do.
                std::optional<net::StationId> const here = docked_station(pilot);
                if (!here)
                    return send(client, sr::StationRefused { sr::Reason { "not docked" } });
                UniverseStock const stock { pilot.credits, pilot.hold, pilot.berth, net::ShipId { pilot.id.value }, *here };
                // Taken before the service runs, because note_station_service is given the state
                // from before to compare with the pilot afterwards.
                EconomyHoldings before;
                add_holdings(before, pilot);
                int64_t const credits_before = pilot.credits;
                // A refusal returns at once, so a refused service leaves no ledger entry and sends
                // no station update.
                if (auto refusal = apply_station_service(message, stock, game, *pilot.flown.hull))
                    return send(client, sr::StationRefused { sr::Reason { std::move(*refusal) } });
                if (auto const* bought = std::get_if<cr::Buy>(&message))
                    note_purchase(pilot, *bought);
                else
                    note_station_service(pilot, *here, before, credits_before);
                send_station_update(client, pilot);
                follow_warehouse_supply(client, pilot);
            }
            // Everything else is beyond this universe and goes unanswered.
        },
        message);
}

// Advances the world by one tick in separate passes over the clients. Ships move and fire first,
// then combat is resolved, then walkers move, and views and snapshots come near the end so that
// they show the result of this tick.
void TestUniverse::step()
{
    State& s = *m_state;
    // Counted first, so everything below uses the new number and the first step is tick 1.
    ++s.tick;
    s.refill_deposits();
    s.return_npc_ships();
    s.fly_possessed_npc_ships();
    for (auto& [id, client] : s.clients) {
        if (!client.pilot || !client.pilot->ship)
            continue;
        // Each ship moves before it mines or shoots, and its launcher reloads before missiles are
        // launched, so a launcher that becomes ready this tick can fire in it.
        s.fly(*client.pilot);
        s.mine(*client.pilot);
        s.report_hold(client, *client.pilot, false);
        if (auto& launcher = client.pilot->flown.launcher)
            reload_launcher(*launcher, universe_tick_seconds);
        s.launch_missiles(*client.pilot);
        s.fire_guns(*client.pilot);
    }
    // Runs once, after every ship has moved and fired, so the order of clients does not decide who
    // has moved when combat is resolved.
    s.step_combat();
    for (auto& [id, client] : s.clients) {
        if (!client.pilot)
            continue;
        // The ship is tested here rather than skipping the pilot, because contracts are published
        // to docked and walking pilots too.
        if (client.pilot->ship)
            s.survey(*client.pilot);
        s.publish_contracts(client, *client.pilot, s.tick % contract_publish_ticks == 0);
    }
    for (auto& [id, client] : s.clients)
        if (client.pilot && client.pilot->on_foot)
            if (auto owner = step_on_foot(*client.pilot->on_foot, s.tick))
                client.out.datagrams.push_back(net::server_datagram::Character { net::character_snapshot::Owner { *owner } });
    s.step_assaults();
    for (auto& [id, client] : s.clients)
        if (client.pilot && client.pilot->landed)
            if (auto owner = step_on_foot(client.pilot->landed->walker, s.tick))
                client.out.datagrams.push_back(net::server_datagram::Character { net::character_snapshot::Owner { *owner } });
    // Waits until walkers in concourses, assaults and on planets have been stepped, so others see
    // them at this tick.
    s.send_remote_walkers();
    for (auto& [id, client] : s.clients) {
        if (!client.pilot || !client.pilot->ship)
            continue;
        // When both fall on the same tick, the view is refreshed before the snapshot is built.
        if (s.tick % view_refresh_ticks == 0)
            s.refresh_view(client, *client.pilot);
        // An interval of zero is treated as one, which avoids a remainder by zero. An interval of
        // 3 sends on ticks 3, 6 and 9.
        if (s.tick % std::max<uint32_t>(1, s.settings.snapshot_interval_ticks) == 0)
            s.send_snapshot(client, *client.pilot);
    }
    if (s.party_desk) {
        std::vector<PartyDelivery> out;
        s.party_desk->refresh_presence(out);
        s.send_party(std::move(out));
    }
}

uint64_t TestUniverse::tick() const
{
    return m_state->tick;
}

UniverseOutput TestUniverse::take_output(UniverseClientId client)
{
    auto const found = m_state->clients.find(client);
    if (found == m_state->clients.end())
        return {};
    // Hands over what has gathered and leaves an empty output, so each message is delivered once.
    // It also works for a client marked as gone, which is how its kick gets out.
    return std::exchange(found->second.out, UniverseOutput {});
}

// ---- looking in ----

bool TestUniverse::place_ship(std::string_view pilot_name, glm::dvec2 position)
{
    UniverseClientId id = 0;
    Pilot* pilot = m_state->find_pilot(pilot_name, &id);
    // A pilot that is docked or on foot has no ship to place, and nothing changes.
    if (!pilot || !pilot->ship)
        return false;
    // Motion and any warp are cleared too, or the ship would drift or warp on from its new place.
    // The view is refreshed at once instead of at the next regular refresh.
    pilot->ship->pose.position = position;
    pilot->ship->motion = sim::ShipMotion {};
    pilot->ship->warp.reset();
    m_state->refresh_view(m_state->clients.at(id), *pilot);
    return true;
}

// Compares names exactly, one client after another. The id is written only on success, and the
// pointer is good only until that pilot is retired.
Pilot* TestUniverse::State::find_pilot(std::string_view name, UniverseClientId* id)
{
    for (auto& [client_id, client] : clients) {
        if (client.pilot && client.pilot->name == name) {
            if (id)
                *id = client_id;
            return &*client.pilot;
        }
    }
    return nullptr;
}

std::optional<UniversePilot> TestUniverse::pilot(std::string_view name) const
{
    const Pilot* found = m_state->find_pilot(name);
    if (!found)
        return std::nullopt;
    UniversePilot view;
    view.name = found->name;
    view.zone = m_state->zones[found->zone].info.name;
    view.docked = found->docked.has_value() || found->docked_player.has_value();
    // Without a ship the position, heading, drive and last input tick keep their default values.
    if (found->ship) {
        view.position = found->ship->pose.position;
        view.heading = found->ship->pose.heading;
        view.drive = drive_of(*found->ship);
        view.last_input_tick = found->ship->last_input_tick;
    }
    view.hold = hold_units(*found);
    view.credits = found->credits;
    view.jumps = found->jumps;
    view.on_foot = found->on_foot.has_value() || found->assault.has_value() || found->landed.has_value();
    if (found->landed)
        view.surface_region = found->landed->site.info.region.value;
    // The first combat counter is the health shown for the pilot, and an alien counts as down when
    // its own has reached 0.
    if (GroundMissionPilot const* fighting = m_state->assault_walker(*found)) {
        GroundMission const& mission = *m_state->assault_of(*found);
        view.ground_objective = mission.status;
        view.ground_health = fighting->walker.state.combat.counters[0];
        view.aliens_down = static_cast<size_t>(std::ranges::count_if(
            mission.aliens, [](const GroundAlien& a) { return a.state.combat.counters[0] == 0; }));
    }
    view.technology_ranks = found->technology.ranks;
    view.suit_rgb = found->suit_rgb;
    return view;
}

std::vector<std::string> TestUniverse::pilot_names() const
{
    std::vector<std::string> names;
    for (auto const& [id, client] : m_state->clients)
        if (client.pilot)
            names.push_back(client.pilot->name);
    return names;
}

const net::ZoneInfo* TestUniverse::zone(std::string_view name) const
{
    // The pointer refers into the universe's own list of zones, so it must not outlive the
    // universe; an unknown name gives null.
    for (Zone const& zone : m_state->zones)
        if (zone.info.name == name)
            return &zone.info;
    return nullptr;
}

std::optional<UniverseClientId> TestUniverse::client_of(std::string_view pilot_name)
{
    UniverseClientId id = 0;
    if (!m_state->find_pilot(pilot_name, &id))
        return std::nullopt;
    return id;
}

size_t TestUniverse::account_count() const
{
    return m_state->gateway.account_count();
}

std::optional<UniverseIdentity> TestUniverse::identity(UniverseClientId client) const
{
    auto const found = m_state->clients.find(client);
    // A client that is gone, or still signing in, has no identity. The entry number at the end
    // differs between two stays of the same pilot.
    if (found == m_state->clients.end() || found->second.gone || !found->second.pilot)
        return std::nullopt;
    Pilot const& pilot = *found->second.pilot;
    net::ZoneInfo const& zone = m_state->zones[pilot.zone].info;
    return UniverseIdentity { pilot.id, pilot.name, zone.id, zone.name, pilot.entry };
}

} // namespace tervanix::test
