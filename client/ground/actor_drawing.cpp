#include "client/ground/actor_drawing.h"

namespace tervanix::client {

namespace {

// The own suit: Pilot Services' live preview while it is set, else the
// colour the server confirmed in this visit, else the snapshot's.
std::array<uint8_t, 3> own_suit_colour(const CharacterPlayState& ground, const CharacterPredictor& predictor,
    const std::array<uint8_t, 3>& snapshot_colour)
{
    if (ground.appearance_preview)
        return *ground.appearance_preview;
    if (ground.appearance_confirmation && ground.appearance_confirmation->visit == predictor.visit)
        return ground.appearance_confirmation->suit_rgb;
    return snapshot_colour;
}

} // namespace

void draw_character_world_actors(
    CharacterPlayState& ground, const engine::AssetStore& store, engine::DrawList& draw, glm::dvec3 eye, float dt)
{
    CharacterPredictor const* predictor = active_predictor(ground);
    if (!predictor)
        return;
    // Before the rig's set is asked for, pilots have nothing to draw with;
    // aliens draw from the combat visuals alone.
    static CharacterVisualAssets const none;
    CharacterVisualAssets const& rig = ground.visual_assets ? *ground.visual_assets : none;
    auto const draw_one = [&](uint32_t actor, const character::CharacterState& state) {
        if (!ground.visual_assets && std::holds_alternative<net::ground_actor_kind::Pilot>(state.actor_kind))
            return;
        draw_ground_actor(ground.actor_poses, ground.combat_visuals, rig, store, draw, eye, actor, state, dt);
    };
    double const alpha = ground.tick_accumulator / character::CHARACTER_TICK_SECONDS;
    if (auto own = blend_local_character_pose(*predictor, alpha)) {
        own->suit_rgb = own_suit_colour(ground, *predictor, own->suit_rgb);
        draw_one(predictor->controlled_net_id.value, *own);
    }
    for (auto const& [actor, history] : predictor->remote_actors)
        if (auto state = sample_actor_history(history, ground.view_clock))
            draw_one(actor, *state);
}

} // namespace tervanix::client
