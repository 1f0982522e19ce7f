#include "tests/client/concourse_fixture.h"

#include "assetfmt/asset_root.h"
#include "client/ground/collision_loader.h"
#include "client/ground/world_entry.h"
#include "tests/character/character_fixtures.h"
#include "tests/client/play_window_harness.h"
#include "tests/support/test_universe.h"

namespace tervanix::client::test {

namespace {

const assetfmt::Manifest& cooked_manifest()
{
    static const assetfmt::Manifest loaded = *assetfmt::load_manifest(assetfmt::default_asset_root() / "manifest.ron");
    return loaded;
}

std::optional<SceneCollisionBuild> build_concourse()
{
    auto built = build_collision_world_from_scene(
        assetfmt::default_asset_root(), cooked_manifest(), concourse_scene, {}, {}, false);
    if (!built)
        return std::nullopt;
    return std::move(*built);
}

} // namespace

net::CharacterInteractableInfo concourse_point(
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

std::optional<tervanix::test::StationInteriorSettings> concourse_interior(std::string display,
    std::vector<net::CharacterInteractableInfo> points,
    std::function<void(character::CharacterCollisionWorld&)> add_colliders)
{
    auto const built = build_concourse();
    if (!built)
        return std::nullopt;
    tervanix::test::StationInteriorSettings settings;
    settings.info.display = std::move(display);
    settings.info.scene = concourse_scene;
    settings.info.collision = concourse_scene;
    settings.info.content_hash = built->content_hash;
    settings.info.controller = character::fixtures::test_config();
    settings.info.interactables = std::move(points);
    settings.build_world = [add_colliders] {
        auto build = build_concourse();
        if (add_colliders)
            add_colliders(build->world);
        return std::move(build->world);
    };
    settings.spawn = concourse_spawn_point;
    return settings;
}

void serve_player_station_interiors(tervanix::test::UniverseSettings& settings)
{
    auto interior = concourse_interior("Player station",
        { concourse_point(1, "DockControl_0", station_dock_control_point, net::CharacterService::DockControl, 3.0f) });
    if (!interior)
        return;
    interior->spawn = station_entrance_point;
    settings.player_station_interior = std::move(*interior);
    settings.build_station_world = [](const net::StationLayout& layout) {
        auto built = build_station_collision_world(layout);
        character::CharacterCollisionWorld world = built ? std::move(*built) : character::new_physics_world();
        character::refresh_collision_world(world);
        return world;
    };
}

const CharacterPredictor* walking_character(PlayRun& run)
{
    return run.play() ? active_predictor(run.play()->character_play) : nullptr;
}

} // namespace tervanix::client::test
