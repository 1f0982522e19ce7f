#include "tests/client/concourse_fixture.h"

#include "assetfmt/asset_root.h"
#include "client/ground/collision_loader.h"
#include "client/ground/world_entry.h"
#include "client/ground/ground_interactions.h"
#include "tests/character/character_fixtures.h"
#include "tests/client/play_window_harness.h"
#include "tests/client/window_events.h"
#include "tests/support/test_universe.h"

#include <cmath>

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

std::optional<net::CharacterService> service_in_reach(PlayRun& run)
{
    if (!run.play())
        return std::nullopt;
    auto const prompt = interaction_prompt(run.play()->character_play);
    return prompt ? std::optional(prompt->service) : std::nullopt;
}

void tap_key(PlayRun& run, std::string name, SDL_Scancode key)
{
    run.act(name + " down", [key] { push_key(key, true); });
    run.pause(std::chrono::milliseconds(150));
    run.act(name + " up", [key] { push_key(key, false); });
}

std::set<SDL_Scancode> movement_keys_towards(double dx, double dy)
{
    double const up = (dx + dy) / std::sqrt(2.0);
    double const right = (dx - dy) / std::sqrt(2.0);
    double const length = std::hypot(up, right);
    std::set<SDL_Scancode> keys;
    if (up > 0.35 * length)
        keys.insert(SDL_SCANCODE_W);
    if (up < -0.35 * length)
        keys.insert(SDL_SCANCODE_S);
    if (right > 0.35 * length)
        keys.insert(SDL_SCANCODE_D);
    if (right < -0.35 * length)
        keys.insert(SDL_SCANCODE_A);
    return keys;
}

void hold_movement_keys(const std::set<SDL_Scancode>& wanted)
{
    // One keyboard: the keys a run holds stay held across its steps.
    static std::set<SDL_Scancode> held;
    for (SDL_Scancode key : { SDL_SCANCODE_W, SDL_SCANCODE_A, SDL_SCANCODE_S, SDL_SCANCODE_D }) {
        bool const want = wanted.contains(key);
        if (want == held.contains(key))
            continue;
        push_key(key, want);
        if (want)
            held.insert(key);
        else
            held.erase(key);
    }
}

void walk_until(PlayRun& run, std::string name, net::Vec3 target, std::function<bool()> arrived,
    std::chrono::seconds limit)
{
    run.until(std::move(name), [&run, target, arrived = std::move(arrived)] {
        const CharacterPredictor* walker = walking_character(run);
        if (!walker || !walker->state)
            return false;
        if (arrived()) {
            hold_movement_keys({});
            auto const& v = walker->state->velocity;
            return std::hypot(v.x, v.y) < 0.05;
        }
        hold_movement_keys(
            movement_keys_towards(target.x - walker->state->position.x, target.y - walker->state->position.y));
        return false;
    }, limit);
}

void walk_to_service(PlayRun& run, std::string name, net::Vec3 target, net::CharacterService service,
    std::chrono::seconds limit)
{
    walk_until(run, std::move(name), target, [&run, service] { return service_in_reach(run) == service; }, limit);
}

} // namespace tervanix::client::test
