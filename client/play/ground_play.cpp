#include "client/play/ground_play.h"

#include "client/ground/character_messages.h"
#include "client/ground/ground_services.h"
#include "client/ground/ground_ticks.h"
#include "client/ground/world_readiness.h"

namespace tervanix::client::play {

void advance_character_world_readiness(PlayState& play, const engine::FrameContext& frame, engine::DrawList&, PlayInstant now)
{
    if (!play.character_play.services.request_scene)
        bind_character_world_assets(play.character_play.services, frame.assets);
    client::advance_character_world_readiness(play.character_play, now);
}

bool run_ground_play(CharacterPlayState& ground, double dt, engine::DrawList& draw)
{
    ground.owned_frame = active_predictor(ground) != nullptr;
    if (!ground.owned_frame)
        return false;
    run_character_ticks(ground, dt);
    play_door_sounds(ground);
    CharacterPredictor const& predictor = *active_predictor(ground);
    if (auto drawn = blend_local_character_pose(predictor, ground.tick_accumulator / CHARACTER_TICK_SECONDS))
        draw_interaction_marker(ground.objective, draw, drawn->position);
    return true;
}

void update_ground_play(PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw, PlayInstant)
{
    run_ground_play(play.character_play, frame.dt, draw);
}

void apply_character_server_message(PlayState& play, net::CharacterServerReliable message, PlayInstant now)
{
    client::apply_character_server_message(play.character_play, std::move(message), now);
}

void feed_character_prediction(PlayState& play, const net::CharacterSnapshot& message)
{
    client::feed_character_prediction(play.character_play, message);
}

void reset_character_world_state(PlayState& play)
{
    client::reset_character_world_state(play.character_play);
}

} // namespace tervanix::client::play
