/*
 * Keeps the combat visuals of one visit and draws the alien actors from them. reset_ground_visuals
 * must run first for each world: it records the visit that apply_ground_shot checks, and with an
 * encounter it requests the assets draw_alien_actor needs. Accepted shots feed the shot records,
 * the sparks and the death tracker, and the tracker later affects how a dead alien is posed.
 * Remembered shooters, animation layers and shot records are all bounded, with the oldest entry
 * dropped first.
 */
#include "client/ground/ground_visuals.h"

#include "client/ground/character_weapon.h"
#include "net/character_checks.h"
#include "net/ground_play_rules.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tervanix::client {

namespace {

// The index is the variant number, and it also selects the entry in alien_meshes, so the order
// matters.
constexpr std::array<std::string_view, 3> ALIEN_COLOURS = { "grey", "green", "white" };
// In the order of the gait index in draw_alien_actor: 0 idle, 1 walk, 2 run.
constexpr std::array<std::string_view, 3> ALIEN_LOCOMOTION = { "idle", "walk", "run" };
constexpr float ALIEN_IDLE_SPEED = 0.1f;  // m/s
constexpr float ALIEN_WALK_SPEED = 2.5f;  // m/s
constexpr float LAID_FLAT_LIFT = 0.12f;   // metres, alien without a death clip
constexpr uint16_t REQUIRED_SLOTS = 0x95; // frame, grip, barrel, magazine
constexpr uint32_t SPARKS_PER_IMPACT = 8;

engine::ParticleEmitter const SPARK_EMITTER {
    .lifetime_min = 0.06f,
    .lifetime_max = 0.18f,
    .speed_min = 1.5f,
    .speed_max = 4.0f,
    .size_start = 0.025f,
    .size_end = 0.003f,
    .color_start = { 1.0f, 0.87f, 0.58f },
    .color_end = { 0.6f, 0.28f, 0.1f },
    .cone_angle = 0.85f,
    .intensity = 2.2f,
    .drag = 7.0f,
};

uint32_t ask_for_visual(const std::function<uint32_t(std::string_view)>& request, std::string_view id)
{
    return request ? request(id) : 0;
}

void emit_sparks(GroundVisuals& visuals, const net::GroundShotEvent& shot, const std::array<float, 3>& normal)
{
    if (!visuals.sparks)
        visuals.sparks = engine::new_particle_system(SPARK_SEED);
    // Tested before the burst, so eight sparks added at one below the limit can end seven above
    // it.
    if (visuals.sparks->particles.size() >= SPARK_LIVE_LIMIT)
        return;
    glm::vec3 const n(normal[0], normal[1], normal[2]);
    // Starts the sparks 1.5 cm off the surface along its normal, so they do not begin inside the
    // wall.
    glm::dvec3 const at = glm::dvec3(shot.end.x, shot.end.y, shot.end.z) + glm::dvec3(n) * 0.015;
    engine::emit_particles(*visuals.sparks, SPARKS_PER_IMPACT, SPARK_EMITTER, at, n, glm::vec3(0.0f));
}

// Actor kinds without a variant use 0. The value is not limited here; callers clamp it to the last
// mesh index.
uint8_t alien_variant(const net::GroundActorKind& kind)
{
    if (auto const* alien = std::get_if<net::ground_actor_kind::GreyAlien>(&kind))
        return alien->variant;
    if (auto const* commander = std::get_if<net::ground_actor_kind::GreyCommander>(&kind))
        return commander->variant;
    return 0;
}

AlienAnimator& layer_for(GroundVisuals& visuals, uint32_t actor)
{
    if (auto found = visuals.layers.find(actor); found != visuals.layers.end())
        return found->second;
    // Eviction follows first appearance, not last use. An evicted actor that is drawn again starts
    // with a fresh animator. The map and the order queue must change together, or the limit stops
    // matching what is stored.
    if (visuals.layer_order.size() >= ALIEN_LAYER_LIMIT) {
        visuals.layers.erase(visuals.layer_order.front());
        visuals.layer_order.pop_front();
    }
    visuals.layer_order.push_back(actor);
    return visuals.layers[actor];
}

} // namespace

void reset_ground_visuals(
    GroundVisuals& visuals, const VisualAssetRequests& requests, const net::WorldVisit& visit, bool has_encounter)
{
    visuals.visit = visit;
    visuals.shots.clear();
    visuals.last_seq.clear();
    visuals.shooter_order.clear();
    visuals.layers.clear();
    visuals.layer_order.clear();
    visuals.newest_shot_tick = 0;
    visuals.return_hold = 0;
    visuals.return_requested = false;
    visuals.death.records.clear();
    visuals.death.kills.clear();
    if (visuals.sparks)
        visuals.sparks->particles.clear();

    // Asset handles survive the reset and are requested once. The pilot has a single death clip,
    // so it fills both places of the pair that holds front and back for aliens.
    if (!visuals.pilot_death_clip) {
        uint32_t const clip = ask_for_visual(requests.animation, PILOT_DEATH_CLIP);
        visuals.pilot_death_clip = std::array { clip, clip };
    }
    // alien_set is filled last and doubles as the mark that the alien assets were requested.
    // Worlds without an encounter do not request them.
    if (has_encounter && !visuals.alien_set) {
        for (size_t i = 0; i < ALIEN_COLOURS.size(); ++i)
            visuals.alien_meshes[i] = ask_for_visual(requests.skinned_mesh, std::string(ALIEN_CLIP_PREFIX) + std::string(ALIEN_COLOURS[i]));
        visuals.alien_skeleton = ask_for_visual(requests.skeleton, ALIEN_SKELETON_ID);
        for (size_t i = 0; i < ALIEN_LOCOMOTION.size(); ++i)
            visuals.alien_locomotion[i] = ask_for_visual(requests.animation, std::string(ALIEN_CLIP_PREFIX) + std::string(ALIEN_LOCOMOTION[i]));
        visuals.alien_death_clips = std::array { ask_for_visual(requests.animation, std::string(ALIEN_CLIP_PREFIX) + "death_front"),
            ask_for_visual(requests.animation, std::string(ALIEN_CLIP_PREFIX) + "death_back") };
        visuals.alien_set = load_alien_weapon_visual(requests);
    }
}

bool apply_ground_shot(GroundVisuals& visuals, const net::WorldVisit& visit, const net::GroundShotEvent& shot)
{
    if (!visuals.visit || *visuals.visit != visit || !net::validate_ground_shot(shot))
        return false;
    // The comparison keeps the unsigned subtraction from wrapping: with the newest tick at 100, a
    // shot from 90 has age 10 and one from 105 has age 0.
    uint64_t const age = visuals.newest_shot_tick > shot.tick ? visuals.newest_shot_tick - shot.tick : 0;
    if (age > STALE_SHOT_TICKS)
        return false;
    uint32_t const shooter = shot.shooter.value;
    if (auto last = visuals.last_seq.find(shooter); last != visuals.last_seq.end()) {
        if (!net::shot_sequence_is_newer(shot.seq, last->second))
            return false;
    } else {
        // A forgotten shooter's next shot is accepted whatever its sequence number, though the age
        // test above still applies.
        if (visuals.shooter_order.size() >= REMEMBERED_SHOOTER_LIMIT) {
            visuals.last_seq.erase(visuals.shooter_order.front());
            visuals.shooter_order.pop_front();
        }
        visuals.shooter_order.push_back(shooter);
    }
    // State changes only after every rejection test, so a refused shot neither advances the
    // sequence nor ages later shots.
    visuals.last_seq[shooter] = shot.seq;
    visuals.newest_shot_tick = std::max(visuals.newest_shot_tick, shot.tick);
    note_ground_actor_event(visuals.death, shot);
    if (auto const* world = std::get_if<net::ground_shot_impact::World>(&shot.impact))
        emit_sparks(visuals, shot, world->normal);
    if (visuals.shots.size() >= SHOT_RECORD_LIMIT)
        visuals.shots.pop_front();
    visuals.shots.push_back(ShotRecord { shot, SHOT_RECORD_LIFE });
    return true;
}

std::array<const AnimationData*, 2> loaded_clip_pair(
    const engine::AssetStore& store, const std::optional<std::array<uint32_t, 2>>& handles)
{
    if (!handles)
        return { nullptr, nullptr };
    // Either entry may be null on its own while its clip is still loading.
    return { loaded_animation(store, (*handles)[0]), loaded_animation(store, (*handles)[1]) };
}

glm::mat4 ground_actor_model(const net::CharacterState& state, glm::dvec3 eye, float contact, std::optional<float> lying_lift)
{
    glm::vec3 const at(static_cast<float>(state.position.x - eye.x), static_cast<float>(state.position.y - eye.y),
        static_cast<float>(state.position.z + contact - eye.z));
    glm::mat4 model = glm::translate(glm::mat4(1.0f), at);
    model = glm::rotate(model, static_cast<float>(state.yaw) + std::numbers::pi_v<float> / 2, glm::vec3(0, 0, 1));
    // Matrices multiply on the right, so the tip about X reaches the mesh first: a body upright
    // along +Z falls to -Y, and the yaw turn then points its head the way the actor faced. The
    // lift stays vertical because yaw turns only about Z.
    if (lying_lift) {
        model = glm::translate(model, glm::vec3(0, 0, *lying_lift));
        model = glm::rotate(model, std::numbers::pi_v<float> / 2, glm::vec3(1, 0, 0));
    }
    return model;
}

glm::vec4 alien_tint(const net::CharacterState& state)
{
    float g = 1.0f;
    float b = 1.0f;
    bool const no_damage = state.combat.damage_tick == 0 && state.combat.damage_value == 0;
    // The test also protects the unsigned subtraction. The flash fades over 6 ticks: damage at 100
    // seen at 103 gives d = 0.5, so green is 0.65 and blue 0.61, and from 106 on both are 1.
    if (!no_damage && state.combat.damage_tick <= state.tick) {
        float const d = std::clamp(1.0f - static_cast<float>(state.tick - state.combat.damage_tick) / 6.0f, 0.0f, 1.0f);
        g = 1.0f - d + 0.3f * d;
        b = 1.0f - d + 0.22f * d;
    }
    if (std::holds_alternative<net::ground_actor_kind::GreyCommander>(state.actor_kind)) {
        g *= 0.63f;
        b *= 0.5f;
    }
    return { 1.0f, g, b, 1.0f };
}

void push_weapon_parts(engine::DrawList& draw, const engine::PrefabAsset& prefab, const glm::mat4& at, uint16_t slot_mask)
{
    // Bit i of the mask selects part i, so 0x95 draws parts 0, 2, 4 and 7. Parts past the eighth
    // are not drawn.
    for (size_t i = 0; i < prefab.parts.size() && i < 8; ++i)
        if (slot_mask & (1u << i))
            draw.rigid.push_back({ at * prefab.parts[i].transform, prefab.parts[i].render_handle });
}

void draw_alien_actor(GroundVisuals& visuals, const engine::AssetStore& store, engine::DrawList& draw, glm::dvec3 eye,
    uint32_t actor, const character::CharacterState& state, float dt)
{
    if (!visuals.alien_set)
        return;
    bool const alive = state.combat.counters[0] != 0;
    float const speed = static_cast<float>(std::hypot(state.velocity.x, state.velocity.y));
    // The negated comparison sends a NaN speed to idle. 0.05 m/s idles, 1.0 walks and 2.5 already
    // runs; the dead take idle.
    size_t const gait = !alive || !(speed >= ALIEN_IDLE_SPEED) ? 0 : speed < ALIEN_WALK_SPEED ? 1 : 2;
    const SkeletonData* skeleton = loaded_skeleton(store, visuals.alien_skeleton);
    const AnimationData* locomotion = loaded_animation(store, visuals.alien_locomotion[gait]);
    const engine::SkinnedMeshAsset* mesh = loaded_skinned_mesh(store, visuals.alien_meshes[std::min<size_t>(alien_variant(state.actor_kind), 2)]);
    if (!skeleton || !locomotion || !mesh)
        return;
    // A dead actor is held at the first idle frame, which stays as the base pose when no other
    // replaces it.
    engine::Pose pose = engine::sample_animation(*locomotion, *skeleton, alive ? draw.time : 0.0f);

    std::optional<engine::Pose> layered = animate_alien(layer_for(visuals, actor), store, *visuals.alien_set, state, draw.time, dt);
    // A layered pose with another joint count would not fit the skeleton. Clearing it also keeps
    // the weapon from being drawn below, since the mount needs the armed pose.
    if (layered && layered->size() == pose.size())
        pose = std::move(*layered);
    else
        layered.reset();

    // Runs before the palette, the model matrix and the weapon mount, which use the pose and the
    // tracker's record as this call leaves them.
    bool const death_pose = update_ground_death_tracker(
        visuals.death, actor, state, pose, *skeleton, loaded_clip_pair(store, visuals.alien_death_clips), dt);
    auto const record = visuals.death.records.find(actor);
    float const contact = record != visuals.death.records.end() ? record->second.contact : 0.0f;
    // With no death pose to show, the standing body is tipped over and raised slightly instead.
    bool const laid_flat = !alive && !death_pose;
    glm::mat4 const model = ground_actor_model(state, eye, contact, laid_flat ? std::optional(LAID_FLAT_LIFT) : std::nullopt);

    engine::SkinnedInstance instance;
    instance.palette = engine::build_skinning_palette(pose, *skeleton);
    instance.model = model;
    instance.tint = alive ? alien_tint(state) : glm::vec4(0.45f, 0.45f, 0.45f, 1.0f);
    instance.handle = visuals.alien_meshes[std::min<size_t>(alien_variant(state.actor_kind), 2)];
    draw.skinned.push_back(std::move(instance));

    const AlienVisualAssets& set = *visuals.alien_set;
    uint16_t const slots = state.weapon_profile.slot_mask;
    // The mask requires bits 0, 2, 4 and 7, ignores 1, 3, 5 and 6, and refuses any bit above 7:
    // 0x9D passes, 0x195 does not. Only a living actor with a layered pose holds a weapon.
    if (!alive || !layered || !set.weapon_visual || !set.weapon_prefab || (slots & 0xFF95) != REQUIRED_SLOTS)
        return;
    const engine::PrefabAsset* prefab = loaded_prefab(store, *set.weapon_prefab);
    if (!prefab)
        return;
    // The mount comes from the final pose and is combined with the body's model matrix, so the
    // weapon follows the drawn hands.
    if (auto mount = weapon_mount_matrix(set.weapon_visual->held, *skeleton, pose))
        push_weapon_parts(draw, *prefab, model * *mount, slots);
}

} // namespace tervanix::client
