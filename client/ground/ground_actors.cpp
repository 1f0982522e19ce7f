/*
 * Turns a character state into draw list entries. A pilot's pose runs from its animator through
 * the death tracker to the weapon aim, and the finished pose then feeds both the skinned body and
 * the matrix of the weapon; other kinds go straight to the alien drawing. Animators live on
 * between frames in a map, with a queue of the same ids beside it that picks which one leaves, so
 * the two must change together.
 */
#include "client/ground/ground_actors.h"

#include "client/ground/character_weapon.h"

namespace tervanix::client {

namespace {

constexpr float LYING_LIFT = 0.15f; // metres, a pilot dead without its death clip

} // namespace

CharacterAnimator& animator_for(CharacterAnimators& animators, uint32_t actor)
{
    if (auto found = animators.by_actor.find(actor); found != animators.by_actor.end())
        return found->second;
    // Looking up a known actor does not move it in the queue, so the one evicted is the oldest to
    // enter, even if it was drawn this frame. Eviction ends any reference still held to that
    // animator.
    if (animators.order.size() >= ACTOR_ANIMATOR_LIMIT) {
        animators.by_actor.erase(animators.order.front());
        animators.order.pop_front();
    }
    animators.order.push_back(actor);
    return animators.by_actor[actor];
}

void clear_character_animators(CharacterAnimators& animators)
{
    animators.by_actor.clear();
    animators.order.clear();
}

void draw_rig_actor(CharacterAnimators& animators, GroundVisuals& visuals, const CharacterVisualAssets& rig,
    const engine::AssetStore& store, engine::DrawList& draw, glm::dvec3 eye, uint32_t actor,
    const character::CharacterState& state, float dt)
{
    const SkeletonData* skeleton = loaded_skeleton(store, rig.skeleton);
    if (!skeleton || !loaded_skinned_mesh(store, rig.skinned_mesh))
        return;
    RigClipSource const clips = [&](std::string_view name) { return lookup_rig_clip(rig, store, name); };
    engine::Pose pose = animate_rig_character(animator_for(animators, actor), clips, *skeleton,
        loaded_bone_mask(store, rig.upper_body_mask), state, draw.time, dt);
    bool const death_pose = update_ground_death_tracker(
        visuals.death, actor, state, pose, *skeleton, loaded_clip_pair(store, visuals.pilot_death_clip), dt);
    // The aim comes after the tracker, which therefore sees the pose without it. The contact below
    // is read once the tracker has run for this frame.
    apply_weapon_aim(pose, *skeleton, rig.weapon_visual, state);

    auto const record = visuals.death.records.find(actor);
    float const contact = record != visuals.death.records.end() ? record->second.contact : 0.0f;
    bool const lying = state.combat.counters[0] == 0 && !death_pose;
    glm::mat4 const model = ground_actor_model(state, eye, contact, lying ? std::optional(LYING_LIFT) : std::nullopt);

    engine::SkinnedInstance instance;
    instance.palette = engine::build_skinning_palette(pose, *skeleton);
    instance.model = model;
    instance.tint = rig_actor_tint(state);
    instance.handle = rig.skinned_mesh;
    draw.skinned.push_back(std::move(instance));

    const engine::PrefabAsset* prefab = loaded_prefab(store, rig.weapon_prefab);
    // The body is already queued here, so a missing prefab or an empty slot mask costs just the
    // weapon.
    if (!prefab || state.weapon_profile.slot_mask == 0)
        return;
    if (auto weapon = held_weapon_matrix(rig.weapon_visual, *skeleton, pose, state))
        push_weapon_parts(draw, *prefab, model * *weapon, state.weapon_profile.slot_mask);
}

void draw_ground_actor(CharacterAnimators& animators, GroundVisuals& visuals, const CharacterVisualAssets& rig,
    const engine::AssetStore& store, engine::DrawList& draw, glm::dvec3 eye, uint32_t actor,
    const character::CharacterState& state, float dt)
{
    if (std::holds_alternative<net::ground_actor_kind::Pilot>(state.actor_kind))
        draw_rig_actor(animators, visuals, rig, store, draw, eye, actor, state, dt);
    else
        draw_alien_actor(visuals, store, draw, eye, actor, state, dt);
}

} // namespace tervanix::client
