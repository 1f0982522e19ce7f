/*
 * Appends what surrounds the pilot on foot to the caller's draw list as rigid and skinned
 * instances placed relative to the eye. draw_ground_scenery takes the active predictor and draws
 * the interior first, then ships, consoles and crew, each through a helper that looks its assets
 * up by handle and leaves early when it has nothing to draw. A failed lookup therefore costs one
 * element, not the frame. No progress is kept here between frames: crew motion comes from
 * draw.time, and door positions from the door store and view clock.
 */
#include "client/ground/ground_scenery.h"

#include "client/ground/character_visual_assets.h"
#include "client/ground/scene_submission.h"
#include "common/logging.h"
#include "engine/animation.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <numbers>

namespace tervanix::client {

namespace {

// The eye is subtracted in double and only the difference is narrowed. Floats near 100000 lie
// about 0.008 apart, so narrowing first would make nearby objects jitter far from the origin.
glm::mat4 placed_at(const net::Vec3& position, glm::dvec3 eye)
{
    return glm::translate(glm::mat4(1.0f), glm::vec3(glm::dvec3(position.x, position.y, position.z) - eye));
}

// Every key kind but Station passes, so a new kind of world draws its parked ships unless it is
// excluded here.
bool world_of_kind_with_parked_ships(const net::WorldVisit& visit)
{
    return !std::holds_alternative<net::character_world_key::Station>(visit.key);
}

void draw_scene_with_doors(const CharacterPlayState& ground, const engine::SceneAsset& scene, engine::DrawList& draw,
    glm::dvec3 eye)
{
    // The list may already hold instances from elsewhere, so the scene's own are found by counting
    // from here. Pairing them with scene.items relies on one rigid instance per item, in item
    // order.
    size_t const first = draw.rigid.size();
    submit_scene_to_draw_list(scene, draw, eye);
    // Keeps the index inside both arrays: with 10 instances before, 14 after and 6 items, only
    // items 0 to 3 are visited.
    size_t const drawn = std::min(draw.rigid.size() - first, scene.items.size());
    for (size_t i = 0; i < drawn; ++i) {
        const engine::SceneItem& item = scene.items[i];
        // Column 3 of the matrix is its translation, so the door slides along the world axes and
        // its rotation and scale stay as they were.
        if (auto offset = door_part_offset(ground.doors, item.actor, item.component, ground.view_clock))
            draw.rigid[first + i].model[3] += glm::vec4(float(offset->x), float(offset->y), float(offset->z), 0.0f);
    }
}

void draw_staged_ship(const CharacterPlayState& ground, const CharacterPredictor& predictor, engine::AssetStore& store,
    engine::DrawList& draw, glm::dvec3 eye)
{
    auto const& ship = predictor.info.staged_ship;
    // A staged ship recorded for another visit belongs to a world the predictor has left. One that
    // also has a parked visual is skipped, so it is not drawn twice where parked ships are shown.
    if (!ground.staged_ship || !ship || ground.staged_ship->visit != predictor.visit
        || ground.parked_ship_visuals.contains(ship->ship.value))
        return;
    draw_ship_prefab(store, draw, ground.staged_ship->prefab, ground.staged_ship->color, ship_placement(ship->transform, eye));
}

void draw_jukebox_consoles(const CharacterPlayState& ground, const CharacterPredictor& predictor,
    const engine::AssetStore& store, engine::DrawList& draw, glm::dvec3 eye)
{
    if (!ground.jukebox_console)
        return;
    const engine::PrefabAsset* console = loaded_prefab(store, ground.jukebox_console->prefab);
    if (!console)
        return;
    for (const net::CharacterInteractableInfo& point : predictor.info.interactables) {
        if (point.service != net::CharacterService::Jukebox)
            continue;
        // Only the point's position is used, so each console stands in the prefab's own
        // orientation.
        glm::mat4 const at = placed_at(point.position, eye);
        for (const engine::PrefabPartInstance& part : console->parts)
            draw.rigid.push_back({ at * part.transform, part.render_handle });
    }
}

void draw_ambient_crew(const CharacterPlayState& ground, const CharacterPredictor& predictor,
    const engine::AssetStore& store, engine::DrawList& draw, glm::dvec3 eye)
{
    if (predictor.info.player_station || !ground.visual_assets)
        return;
    const CharacterVisualAssets& rig = *ground.visual_assets;
    const SkeletonData* skeleton = loaded_skeleton(store, rig.skeleton);
    // The mesh is only tested for being loaded; the instance refers to it by handle. Without the
    // skeleton there is no pose to build.
    if (!skeleton || !loaded_skinned_mesh(store, rig.skinned_mesh))
        return;
    for (const net::AmbientCrewInfo& crew : predictor.info.ambient_crew) {
        const AnimationData* clip = nullptr;
        if (ground.visual_clips)
            if (auto found = ground.visual_clips->find(crew.clip); found != ground.visual_clips->end())
                clip = loaded_animation(store, found->second);
        // The rig's own clips also serve when the named clip was found but has not loaded. If both
        // fail, the crew member stands in the rest pose.
        if (!clip)
            clip = lookup_rig_clip(rig, store, crew.clip);
        engine::Pose const pose = clip
            ? engine::sample_animation(*clip, *skeleton,
                  static_cast<float>(crew_phase(crew.id, crew.actor, clip->duration) + draw.time))
            : engine::rest_pose(*skeleton);
        engine::SkinnedInstance instance;
        instance.palette = engine::build_skinning_palette(pose, *skeleton);
        // The quarter turn makes a mesh that faces -Y look along +X at yaw 0. ground_actor_model
        // adds the same turn, so the two must change together.
        instance.model = glm::rotate(placed_at(crew.position, eye), crew.yaw + std::numbers::pi_v<float> / 2,
            glm::vec3(0, 0, 1));
        instance.tint = crew_tint(crew.tint);
        instance.handle = rig.skinned_mesh;
        draw.skinned.push_back(std::move(instance));
    }
}

} // namespace

double crew_phase(uint64_t id, std::string_view actor, double duration)
{
    if (!std::isfinite(duration) || !(duration > 0))
        return 0;
    uint64_t h = id ^ 0xcbf29ce484222325ull;
    // Bytes are read as unsigned, so characters above 127 hash the same whether or not the
    // platform's char is signed. The product wraps at 64 bits by design.
    for (unsigned char const byte : actor)
        h = (h ^ byte) * 0x100000001b3ull;
    // Treats the hash as a fraction of 2^64: a hash of 2^63 with a 4 second clip gives 2. Rounding
    // to double can lift the largest hashes to exactly `duration`.
    return duration * static_cast<double>(h) * 0x1p-64;
}

glm::vec4 crew_tint(const std::array<float, 4>& tint)
{
    for (float const c : tint)
        if (!std::isfinite(c))
            return glm::vec4(1.0f);
    // Only the lower end is clamped: (-0.2, 0.5, 1.4, 1) becomes (0, 0.5, 1.4, 1).
    return glm::max(glm::vec4(tint[0], tint[1], tint[2], tint[3]), glm::vec4(0.0f));
}

glm::mat4 ship_placement(const net::CharacterTransform& transform, glm::dvec3 eye)
{
    // Unlike the crew, a ship gets no quarter turn. The rotation applies before the move, so the
    // ship turns about its own origin.
    return glm::rotate(placed_at(transform.pos, eye), static_cast<float>(transform.yaw), glm::vec3(0, 0, 1));
}

void draw_ship_prefab(engine::AssetStore& store, engine::DrawList& draw, uint32_t prefab, std::string_view color,
    const glm::mat4& model)
{
    const engine::PrefabAsset* ship = loaded_prefab(store, prefab);
    if (!ship)
        return;
    // Asked for only once the base prefab is loaded. While there is no variant, the hull parts
    // below keep their own handle.
    std::optional<engine::AssetHandle> const variant = engine::request_prefab_variant(store, prefab, color);
    for (const engine::PrefabPartInstance& part : ship->parts) {
        if (part.role == assetfmt::PartRole::Flare)
            continue;
        uint32_t const handle = part.role == assetfmt::PartRole::Hull && variant ? *variant : part.render_handle;
        draw.rigid.push_back({ model * part.transform, handle });
    }
}

void draw_ground_scenery(CharacterPlayState& ground, engine::AssetStore& store, engine::DrawList& draw, glm::dvec3 eye)
{
    CharacterPredictor const* predictor = active_predictor(ground);
    if (!predictor)
        return;
    // Guards only the interior, kit pieces included; ships, consoles and crew are drawn even while
    // the scene is absent.
    if (predictor->scene < store.scenes.size() && store.scenes[predictor->scene]) {
        // A player station's interior is built from kit pieces, not from its scene.
        if (const auto& station = predictor->info.player_station) {
            if (ground.kit_visuals)
                if (auto drawn = draw_station_kit_visuals(*ground.kit_visuals, store, draw, eye, KitClock::now()); !drawn)
                    TLOG_ERROR("client::character_play", "player-station kit render failed issue={} station={}",
                        drawn.error(), station->station.value);
        } else {
            draw_scene_with_doors(ground, *store.scenes[predictor->scene], draw, eye);
        }
    }
    draw_staged_ship(ground, *predictor, store, draw, eye);
    draw_jukebox_consoles(ground, *predictor, store, draw, eye);
    if (world_of_kind_with_parked_ships(predictor->visit))
        for (auto const& [id, parked] : ground.parked_ship_visuals)
            draw_ship_prefab(store, draw, parked.prefab, parked.ship.color, ship_placement(parked.ship.transform, eye));
    draw_ambient_crew(ground, *predictor, store, draw, eye);
}

} // namespace tervanix::client
