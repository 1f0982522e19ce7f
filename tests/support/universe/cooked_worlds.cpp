/*
 * Turns cooked scenes on disk into the settings from which the universe runs its character worlds.
 * Each cooked world is loaded and built once while its settings are made, so a bad manifest or
 * scene comes back as an error at that point, and the scene then moves into a closure that builds
 * a new collision world on every call. A player station differs: its world comes from the
 * station's layout, while the concourse supplies the rest of its settings. The offer functions at
 * the end write the results into the universe's settings.
 */
#include "tests/support/universe/cooked_worlds.h"

#include "assetfmt/manifest.h"
#include "character/scene_collision.h"
#include "tests/support/universe/test_universe.h"
#include "tests/support/universe/universe_interior.h"

#include <memory>
#include <numbers>

namespace tervanix::test {

namespace {

using S = net::CharacterService;

// The station's tracks; the first plays from the entry on.
const std::vector<std::string> station_tracks { "music/station/harbour_lights", "music/station/quiet_dock",
    "music/station/night_market" };

// The jukebox stands beside the concourse's spawn point; the other services
// at the consoles along the right wall. The jukebox's box
// stands far enough off the first bench's end that a walker passes between
// them: nearer, the bench, the box and the wall closed a pocket a walker
// coming down the wall side could not leave ahead.
constexpr net::Vec3 concourse_jukebox { -1.5, 8, 1 };
// Neighbouring points stand less than two reaches of 2.5 m apart, so their reaches overlap: the
// agent at y 20.5 and the market at y 22.6 are 2.1 m apart, and a character between them can be in
// reach of both.
constexpr net::Vec3 concourse_dock_control { 3, 12, 0.8 };
constexpr net::Vec3 concourse_market { 2.5, 22.6, 0.8 };
constexpr net::Vec3 concourse_specialist { 2.5, 6, 0.8 };
constexpr net::Vec3 concourse_agent { 2.5, 20.5, 0.8 };
constexpr net::Vec3 concourse_workbench { 2.5, 9, 0.8 };
constexpr net::Vec3 concourse_pilot_services { 2.5, 3, 0.8 };

// Owns all that a collision build needs, so a closure can keep it after the function that loaded
// it has returned. The manifest is shared because std::function copies its closure, and such a
// copy then costs no second manifest.
struct CookedScene {
    std::filesystem::path assets;
    std::shared_ptr<const assetfmt::Manifest> manifest;
    std::string scene;
    std::vector<net::DoorGroupInfo> doors;

    // Runs once to check the scene and again on each call of the world builder, with the same
    // doors each time. The error names the scene, since the cause alone may not.
    Result<character::SceneCollisionBuild> build() const
    {
        return with_context(character::build_collision_world_from_scene(assets, *manifest, scene, doors, {}, false),
            "building the collision world of " + scene);
    }
};

// Loads only the manifest; a scene name that cannot be built shows up at the first build(), so
// callers build once before they rely on it.
Result<CookedScene> cooked_scene(const std::filesystem::path& assets, std::string scene, std::vector<net::DoorGroupInfo> doors)
{
    std::filesystem::path const manifest_file = assets / "manifest.ron";
    auto manifest = TRY(with_context(assetfmt::load_manifest(manifest_file), "loading " + manifest_file.string()));
    return CookedScene { assets, std::make_shared<const assetfmt::Manifest>(std::move(manifest)), std::move(scene),
        std::move(doors) };
}

// The walking world of a scene whose collision world built once already: a
// later build that fails leaves an empty world, which the universe walks in
// rather than stopping.
std::function<character::CharacterCollisionWorld()> world_builder(
    CookedScene scene, std::function<void(character::CharacterCollisionWorld&)> add_colliders)
{
    // The closure owns its scene and colliders and reads the assets again on each call, so the
    // asset directory must stay in place for as long as worlds are built.
    return [scene = std::move(scene), add_colliders = std::move(add_colliders)] {
        auto built = scene.build();
        character::CharacterCollisionWorld world = built ? std::move(built->world) : character::new_physics_world();
        // An empty function tests false, so a world with nothing to add skips this step. The
        // colliders also go into the empty fallback world, and the refresh follows the last of
        // them.
        if (add_colliders) {
            add_colliders(world);
            character::refresh_collision_world(world);
        }
        return world;
    };
}

// The jukebox's box, as the client adds one round each jukebox.
void add_jukebox_box(character::CharacterCollisionWorld& world)
{
    // The box takes its place from the constant the jukebox's service point uses, so moving the
    // jukebox moves both. The call's result is dropped: the world is used whether or not the box
    // went in.
    auto const& p = concourse_jukebox;
    (void)character::add_box_collider(world, { p.x, p.y, p.z }, { 0.5, 0.5, 0.5 });
}

} // namespace

net::CharacterInteractableInfo service_point(
    uint64_t id, std::string actor, net::Vec3 at, net::CharacterService service, float radius)
{
    net::CharacterInteractableInfo point;
    point.id = net::InteractableId { id };
    point.actor = std::move(actor);
    point.position = at;
    point.radius = radius;
    point.service = service;
    return point;
}

Result<StationInteriorSettings> cooked_concourse(const std::filesystem::path& assets, std::string display,
    std::vector<net::CharacterInteractableInfo> points, std::function<void(character::CharacterCollisionWorld&)> add_colliders)
{
    CookedScene scene = TRY(cooked_scene(assets, concourse_scene_id, {}));
    // This build is the check: its failure ends the function, and of its result only the content
    // hash is kept. The worlds characters walk in are built later by build_world.
    auto const built = TRY(scene.build());
    StationInteriorSettings settings;
    settings.info.display = std::move(display);
    settings.info.scene = concourse_scene_id;
    settings.info.collision = concourse_scene_id;
    settings.info.content_hash = built.content_hash;
    settings.info.controller = pilot_controller();
    settings.info.interactables = std::move(points);
    // Must come after the check build, because the scene is moved into the closure here and is
    // empty afterwards.
    settings.build_world = world_builder(std::move(scene), std::move(add_colliders));
    settings.spawn = concourse_spawn;
    return settings;
}

Result<StationInteriorSettings> cooked_station_interior(const std::filesystem::path& assets)
{
    // The ids run from 1 to 7 without repeats. Each point passes service_reach, 2.5 m, in place of
    // the 3 m that service_point takes by default.
    auto settings = TRY(cooked_concourse(assets, "Station Concourse",
        { service_point(1, "Console_0", concourse_dock_control, S::DockControl, service_reach),
            service_point(2, "Jukebox_0", concourse_jukebox, S::Jukebox, service_reach),
            service_point(3, "Market_0", concourse_market, S::Market, service_reach),
            service_point(4, "Specialist_0", concourse_specialist, S::Technology, service_reach),
            service_point(5, "Agent_0", concourse_agent, S::Contracts, service_reach),
            service_point(6, "Workbench_0", concourse_workbench, S::GroundWorkbench, service_reach),
            service_point(7, "PilotServices_0", concourse_pilot_services, S::PilotServices, service_reach) },
        add_jukebox_box));
    settings.jukebox_tracks = station_tracks;
    settings.walk_in_on_dock = true;
    settings.loot_at = concourse_loot_crate;
    return settings;
}

net::DoorGroupInfo relay_deck_back_door()
{
    net::DoorGroupInfo door;
    door.id = 1;
    door.parts = { { "Door_WallBack", "StaticMeshComponent0" } };
    // The trigger's middle lies 1 m before the back wall at y 24. With a radius of 2.5 m it covers
    // the floor from y 20.5 on along x 0, but not the commander's bay at (2, 20), about 3.6 m
    // away.
    door.trigger = { 0, 23, 0 };
    door.trigger_radius = 2.5f;
    door.open_displacement = { 2.2f, 0, 0 };
    door.duration_ticks = 15;
    door.open_sound = "sfx/doors/open";
    door.close_sound = "sfx/doors/close";
    return door;
}

Result<GroundMissionSettings> cooked_relay_deck(const std::filesystem::path& assets, bool with_trooper)
{
    // One list feeds both the collision build and info.doors below, so the world and the
    // description handed out agree on the doors.
    std::vector<net::DoorGroupInfo> const doors { relay_deck_back_door() };
    CookedScene scene = TRY(cooked_scene(assets, relay_deck_scene_id, doors));
    auto const built = TRY(scene.build());
    GroundMissionSettings settings;
    auto& info = settings.world.info;
    info.display = "Relay Deck";
    settings.commander_damage = relay_deck_commander_damage;
    info.scene = relay_deck_scene_id;
    info.collision = relay_deck_scene_id;
    info.content_hash = built.content_hash;
    info.controller = pilot_controller();
    info.rules = { true, true, net::CombatPolicy::Hostile };
    net::GroundEncounterInfo encounter;
    encounter.safe_spawn = relay_deck_boarding_zone;
    encounter.protected_radius = 3;
    // Minus a quarter turn from the x axis points along negative y, from the posts at y 17 and 20
    // towards the hangar door at the front.
    float const facing_the_door = float(-std::numbers::pi / 2);
    if (with_trooper)
        encounter.enemies.push_back({ 1, relay_deck_trooper_post, facing_the_door, 0, net::GroundEnemyRole::Trooper });
    encounter.enemies.push_back(
        { relay_deck_commander_id, relay_deck_commander_bay, facing_the_door, 1, net::GroundEnemyRole::Commander });
    // The objective names the commander by id, so it must carry the same id as the enemy pushed
    // above. The trooper has id 1 and is not part of the objective.
    encounter.objective = net::GroundRelayObjective { relay_deck_console, relay_deck_commander_id };
    info.encounter = encounter;
    info.interactables = { service_point(1, "DockControl_0", relay_deck_dock_control, S::DockControl, service_reach) };
    info.doors = doors;
    settings.world.build_world = world_builder(std::move(scene), {});
    settings.world.spawn = relay_deck_boarding_zone;
    // The default for a run that asks for this mission itself; offer_cooked_worlds switches it off
    // and boards at occupied stations instead.
    settings.board_on_dock = true;
    return settings;
}

character::CharacterCollisionWorld player_station_world(const net::StationLayout& layout)
{
    // The layout is built anew on each call, and a failed build gives an empty world, as in
    // world_builder. The refresh runs in both cases.
    auto built = character::build_station_collision_world(layout);
    character::CharacterCollisionWorld world = built ? std::move(*built) : character::new_physics_world();
    character::refresh_collision_world(world);
    return world;
}

Result<void> offer_player_station_interiors(UniverseSettings& settings, const std::filesystem::path& assets)
{
    auto interior = TRY(cooked_concourse(assets, "Player station",
        { service_point(1, "DockControl_0", player_station_dock_control, S::DockControl, 3.0f) }));
    // Replaces the concourse's spawn point, which has no meaning in a station's layout. The
    // console is 8.55 m further along y with a reach of 3 m, so the pilot walks more than 5 m to
    // use it.
    interior.spawn = player_station_entrance;
    settings.player_station_interior = std::move(interior);
    settings.build_station_world = player_station_world;
    return {};
}

Result<void> offer_cooked_worlds(UniverseSettings& settings, const std::filesystem::path& assets)
{
    // A world the caller has set is left alone and its assets are not loaded. The first failure
    // returns at once, and worlds filled in before it stay in the settings.
    if (!settings.station_interior)
        settings.station_interior = TRY(cooked_station_interior(assets));
    if (!settings.ground_mission) {
        auto mission = TRY(cooked_relay_deck(assets, true));
        mission.board_on_dock = false;
        mission.board_at_occupied_stations = true;
        settings.ground_mission = std::move(mission);
    }
    if (!settings.player_station_interior)
        TRY(offer_player_station_interiors(settings, assets));
    return {};
}

} // namespace tervanix::test
