/*
 * Takes a pilot from space down to a landing site and back up. Landing checks the ship against the
 * sites of its zone, builds the surface world and swaps the ship for a walker, or answers with a
 * refusal. Taking off needs two steps: on_surface_request stores the order in pilot.landed and
 * sends it, and finish_takeoff launches the ship once the client answers with the same transition.
 */
#include "tests/support/universe/universe_state.h"

namespace tervanix::test {

// ---- landing ----

void TestUniverse::State::land(Client& client, Pilot& pilot, const cr::Land& request)
{
    if (!pilot.ship)
        return send(client, sr::LandingRefused { sr::Reason { "not in space" } });
    Ship const& ship = *pilot.ship;
    auto const cleared = clear_for_landing(
        zones[pilot.zone].landing_sites, { ship.pose.position, ship.motion.velocity, ship.warp.has_value() }, request);
    if (!cleared)
        return send(client, sr::LandingRefused { sr::Reason { cleared.error() } });
    auto prepared = set_foot_on(pilot, **cleared);
    if (!prepared)
        return send(client, sr::LandingRefused { sr::Reason { std::move(prepared.error()) } });
    send(client, sr::Character { std::move(*prepared) });
}

// The steps that can be refused all come before leave_space, so a pilot who may not land keeps the
// ship and stays in space.
std::expected<net::character_server_reliable::PrepareWorld, std::string> TestUniverse::State::set_foot_on(
    Pilot& pilot, const UniverseLandingSite& site)
{
    if (settings.assets_dir.empty())
        return std::unexpected("the surface of " + site.info.display + " is closed");
    sim::HullDef const& hull = *pilot.flown.hull;
    ParkedShipLook const look { pilot.flown.id, hull.id, pilot.flown.color, flown_ship_name(pilot.flown, pilot.name),
        hull.stats.collision_radius };
    auto world = cooked_surface(settings.assets_dir, site, look);
    if (!world)
        return std::unexpected(world.error().one_line());
    // The counter rises before it is read, so two landings at the same site make two different
    // visits.
    net::WorldVisit const visit { net::character_world_key::Surface { site.planet, site.info.region },
        ++pilot.interior_visits };
    // The info is copied here because start_landing takes the world over by move.
    net::CharacterWorldInfo info = world->info;
    leave_space(pilot);
    pilot.landed = start_landing(site, std::move(*world), visit, new_net_id(), tick);
    pilot.landed->walker.suit_rgb = pilot.suit_rgb;
    return net::character_server_reliable::PrepareWorld { visit, std::move(info) };
}

void TestUniverse::State::on_surface_request(Client& client, Pilot& pilot, const net::CharacterClientReliable& request)
{
    SurfaceAnswer answer = answer_on_surface(*pilot.landed, request, tick);
    for (auto& message : answer.messages)
        send(client, sr::Character { std::move(message) });
    if (!answer.take_off)
        return;
    auto order = takeoff_space(settings.assets_dir, zones[pilot.zone].info, pilot.flown.hull->prefab, ++pilot.takeoffs);
    if (!order) {
        net::WorldVisit const& visit = pilot.landed->walker.visit;
        // std::get throws for another kind of request, so take_off may be set only in answer to an
        // Interact.
        auto const& interact = std::get<net::character_client_reliable::Interact>(request);
        return send(client, sr::Character { net::character_server_reliable::InteractionResult { visit, interact.target,
                                net::character_interaction_result::Refused { order.error().one_line() } } });
    }
    // The copy kept here is what finish_takeoff compares with, so it is made before the order is
    // moved into the message.
    pilot.landed->takeoff = *order;
    send(client, sr::PrepareSpace { std::move(*order) });
}

// The client's answer to the takeoff's preparation: ready, the ship comes
// out at the site's takeoff point; failed, the pilot stays on the surface.
void TestUniverse::State::finish_takeoff(UniverseClientId id, Client& client, Pilot& pilot,
    const net::SpaceTransition& transition, std::optional<std::string> failure)
{
    // An answer to an earlier order, or a second answer after a failure has cleared the order,
    // changes nothing.
    if (!pilot.landed || !pilot.landed->takeoff || pilot.landed->takeoff->transition != transition)
        return;
    if (failure) {
        pilot.landed->takeoff.reset();
        net::WorldVisit const& visit = pilot.landed->walker.visit;
        return send(client, sr::Character { net::character_server_reliable::InteractionResult { visit,
                                pilot.landed->world.info.interactables.front().id,
                                net::character_interaction_result::Refused { "takeoff failed: " + *failure } } });
    }
    // The site is copied because the reset below destroys the landing that holds it.
    UniverseLandingSite const site = pilot.landed->site;
    pilot.landed.reset();
    pilot.known.clear();
    launch_ship(id, pilot, site.takeoff, site.takeoff_heading);
    send(client, sr::Respawn { pilot.ship->id, tick, pilot.flown.hull->stats });
    report_hold(client, pilot, true);
    refresh_view(client, pilot);
}

} // namespace tervanix::test
