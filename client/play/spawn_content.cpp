/*
 * Turns an entity's static description into the record the flight view draws it from.
 * resolve_spawn_content finds the entity and hands its description to the matching resolver, which
 * looks up definitions in the game data, requests prefabs and stores the finished record in
 * play.visuals under the net id. Wrecks share the statics map with scenery. The resolvers
 * dereference play.game_data unchecked and rely on the test at that entry point. Records are
 * stored with insert_or_assign, so a repeated spawn replaces the earlier record of the same kind.
 */
#include "client/play/spawn_content.h"

#include "common/logging.h"
#include "sim/flight_model.h"
#include "sim/tech_effects.h"
#include "station_exterior/construction.h"
#include "station_exterior/recipe.h"

#include <numbers>

namespace tervanix::client::play {

namespace {

namespace es = net::entity_static;

constexpr double degrees = std::numbers::pi / 180.0;
constexpr double cloud_phase_step = 0.61;

void resolve_ship(PlayState& play, const PlayAssets& assets, net::NetId id, const es::Ship& ship)
{
    auto hull = sim::find_hull_def(*play.game_data, ship.hull);
    if (!hull) {
        TLOG_WARN("client::play", "unknown hull {}", ship.hull);
        return;
    }
    // Shared and immutable, because the same mount list goes to the predictor and into the visual
    // record.
    auto mounts = std::make_shared<const std::vector<sim::HardpointMount>>(sim::hull_mounts_from_def(*hull));
    std::vector<FittedWeapon> weapons;
    std::vector<double> slew_rates;
    for (sim::HardpointDef const& hardpoint : hull->hardpoints) {
        auto weapon = sim::find_weapon_def(*play.game_data, hardpoint.default_weapon);
        if (!weapon)
            continue;
        // The ship's combat effects go into a new weapon definition, so the catalogue's own entry
        // stays untouched. The slew rate is then converted to radians: 90 degrees becomes about
        // 1.571.
        auto fitted = std::make_shared<const sim::WeaponDef>(sim::effective_weapon_stats(ship.combat, *weapon));
        slew_rates.push_back(fitted->slew_rate_deg * degrees);
        // Requested before fitted is moved into the list, since fitted must not be read after
        // that.
        engine::AssetHandle const prefab = assets.request_prefab(fitted->prefab);
        weapons.push_back(FittedWeapon { std::move(fitted), prefab });
    }
    // Only the player's own ship feeds the predictor. This has to stay ahead of the record below,
    // which moves mounts away.
    if (play.game.own_net_id == id && play.predictor)
        set_predictor_mounts(*play.predictor, mounts, std::move(slew_rates));

    // The hull and the mounts are moved in only after the prefab id, the starting yaws and the
    // mount count have been read from them.
    ShipVisual visual;
    visual.hull_prefab = assets.request_prefab(hull->prefab);
    visual.turret_yaws = sim::initial_turret_yaws(*mounts);
    visual.spark_accumulators.assign(mounts->size(), 0.0f);
    visual.mounts = std::move(mounts);
    visual.turret_weapons = std::move(weapons);
    visual.color = ship.color;
    visual.hull = std::move(hull);
    play.visuals.ships.insert_or_assign(id, std::move(visual));
}

// A parse error and an id that simply holds no recipe both count as not procedural.
bool is_procedural_station(std::string_view prefab)
{
    auto recipe = station_exterior::Recipe::parse_asset_id(prefab);
    return recipe && recipe->has_value();
}

void resolve_scenery(PlayState& play, const PlayAssets& assets, net::NetId id, const es::Scenery& scenery)
{
    StaticVisual visual;
    visual.procedural = is_procedural_station(scenery.prefab);
    // An id that parses as a player station is kept as a station and revision reference, and no
    // prefab is requested for it; refresh_station_exteriors builds its geometry later. Any other
    // id, including one that fails to parse, is requested as a prefab.
    auto player = station_exterior::parse_player_asset_id(scenery.prefab);
    if (player && player->has_value())
        visual.content = StationExteriorRef { (*player)->station, (*player)->revision };
    else
        visual.content = assets.request_prefab(scenery.prefab);
    if (scenery.deposit)
        visual.tint = resource_color(*play.game_data, scenery.deposit->kind);
    visual.transform = scenery.transform;
    visual.radius = scenery.radius;
    visual.station = scenery.kind == net::SceneryKind::Station;
    play.visuals.statics.insert_or_assign(id, std::move(visual));
}

void resolve_missile(PlayState& play, const PlayAssets& assets, net::NetId id, const es::Missile& missile)
{
    auto def = sim::find_missile_def(*play.game_data, missile.missile);
    if (!def) {
        TLOG_WARN("client::play", "unknown missile {}", missile.missile);
        return;
    }
    MissileVisual visual;
    visual.prefab = assets.request_prefab(def->prefab);
    // Moved last, because the prefab id is read through def just above.
    visual.missile = std::move(def);
    play.visuals.missiles.insert_or_assign(id, std::move(visual));
}

void resolve_drone(PlayState& play, const PlayAssets& assets, net::NetId id, const es::Drone& drone)
{
    auto def = sim::find_drone_def(*play.game_data, drone.drone);
    if (!def) {
        TLOG_WARN("client::play", "unknown drone drone={}", drone.drone);
        return;
    }
    // A drone needs both its own definition and its weapon's; if either is unknown, no record is
    // stored.
    auto weapon = sim::find_weapon_def(*play.game_data, def->hardpoint.default_weapon);
    if (!weapon) {
        TLOG_WARN("client::play", "drone references an unknown weapon drone={} weapon={}", def->id,
            def->hardpoint.default_weapon);
        return;
    }
    // The owner's combat effects apply when the owner is a known entity and a ship. Otherwise the
    // weapon keeps its catalogue stats. The lookup is made at this call and is not repeated when
    // the owner changes later.
    auto const owner = play.game.entities.find(drone.owner);
    if (owner != play.game.entities.end())
        if (auto const* ship = std::get_if<es::Ship>(&owner->second.static_data))
            weapon = std::make_shared<const sim::WeaponDef>(sim::effective_weapon_stats(ship->combat, *weapon));
    DroneVisual visual;
    visual.mount = sim::hardpoint_mount_from_def(def->hardpoint);
    visual.prefab = assets.request_prefab(def->prefab);
    visual.weapon = std::move(weapon);
    visual.drone = std::move(def);
    play.visuals.drones.insert_or_assign(id, std::move(visual));
}

// The phase depends on the id alone, so a cloud gets the same one each time it is resolved, while
// neighbouring ids differ. Id 100 leaves remainder 3, which gives 3 * 0.61 = 1.83.
void resolve_gas_cloud(PlayState& play, net::NetId id, const es::GasCloud& cloud)
{
    play.visuals.gas_clouds.insert_or_assign(id,
        GasCloudVisual {
            .transform = cloud.transform,
            .radius = cloud.radius,
            .tint = resource_color(*play.game_data, cloud.kind),
            .phase = float(double(id.value % 97) * cloud_phase_step),
        });
}

void resolve_wreck(PlayState& play, const PlayAssets& assets, net::NetId id, const es::Wreck& wreck)
{
    StaticVisual visual;
    visual.content = assets.request_prefab(wreck.prefab);
    // The first cargo entry alone picks the tint. The test also guards front(), which must not be
    // called on an empty list.
    if (!wreck.cargo.empty())
        visual.tint = resource_color(*play.game_data, wreck.cargo.front().first);
    visual.transform = wreck.transform;
    visual.radius = wreck.radius;
    play.visuals.statics.insert_or_assign(id, std::move(visual));
}

} // namespace

glm::vec3 resource_color(const sim::GameData& data, std::string_view kind)
{
    // The index is checked against the table size before use, so a missing index and one out of
    // range both end in white.
    auto const index = sim::find_resource_kind(data, kind);
    if (!index || *index >= data.resource_kinds.size())
        return glm::vec3(1.0f);
    auto const& color = data.resource_kinds[*index]->color;
    return { color[0], color[1], color[2] };
}

void resolve_spawn_content(PlayState& play, const PlayAssets& assets, net::NetId id)
{
    auto const found = play.game.entities.find(id);
    if (found == play.game.entities.end() || !play.game_data)
        return;
    std::visit(
        [&](auto const& description) {
            using T = std::decay_t<decltype(description)>;
            // The last branch takes whatever type remains and passes it to resolve_wreck, so a new
            // description type needs its own branch here.
            if constexpr (std::is_same_v<T, es::Ship>)
                resolve_ship(play, assets, id, description);
            else if constexpr (std::is_same_v<T, es::Scenery>)
                resolve_scenery(play, assets, id, description);
            else if constexpr (std::is_same_v<T, es::Missile>)
                resolve_missile(play, assets, id, description);
            else if constexpr (std::is_same_v<T, es::Drone>)
                resolve_drone(play, assets, id, description);
            else if constexpr (std::is_same_v<T, es::GasCloud>)
                resolve_gas_cloud(play, id, description);
            else
                resolve_wreck(play, assets, id, description);
        },
        found->second.static_data);
}

// Erasing an absent key does nothing, so the caller need not know which kind of entity the id was.
void remove_visual_records(PlayState& play, net::NetId id)
{
    play.visuals.ships.erase(id);
    play.visuals.drones.erase(id);
    play.visuals.missiles.erase(id);
    play.visuals.statics.erase(id);
    play.visuals.gas_clouds.erase(id);
}

} // namespace tervanix::client::play
