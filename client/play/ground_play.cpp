#include "client/play/ground_play.h"

#include "client/ground/actor_drawing.h"
#include "client/ground/character_messages.h"
#include "client/ground/ground_services.h"
#include "client/ground/ground_ticks.h"
#include "client/ground/world_readiness.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace tervanix::client::play {

namespace {

namespace scan = engine::scan;

// The on-foot camera looks down from the south-west: screen up is north-east.
constexpr float camera_yaw = std::numbers::pi_v<float> / 4;

// The held movement keys as a screen vector (x right, y up), at most length 1.
std::array<double, 2> movement_keys(const engine::InputState& input)
{
    double x = 0;
    double y = 0;
    if (engine::key_held(input, scan::a))
        x -= 1;
    if (engine::key_held(input, scan::d))
        x += 1;
    if (engine::key_held(input, scan::s))
        y -= 1;
    if (engine::key_held(input, scan::w))
        y += 1;
    double const length = std::hypot(x, y);
    if (length > 1)
        return { x / length, y / length };
    return { x, y };
}

// The screen vector turned into the character's frame (x right, y forward)
// for a character facing `facing`; never longer than the screen vector.
std::array<float, 2> move_relative_to_screen(std::array<double, 2> screen, float facing)
{
    float const d = facing - camera_yaw;
    float const x = static_cast<float>(screen[0]);
    float const y = static_cast<float>(screen[1]);
    float mx = std::cos(d) * x + std::sin(d) * y;
    float my = std::cos(d) * y - std::sin(d) * x;
    float const unrotated = std::hypot(x, y);
    float const rotated = std::hypot(mx, my);
    if (rotated > unrotated && rotated > 0) {
        mx *= unrotated / rotated;
        my *= unrotated / rotated;
    }
    return { mx, my };
}

} // namespace

character::CharacterInput sample_ground_controls(
    const CharacterPlayState& ground, const engine::InputState& input, bool keyboard_for_game)
{
    CharacterPredictor const* predictor = active_predictor(ground);
    bool const active = keyboard_for_game && input.focused && !ground.transition_pending;
    bool const free_to_move = active && !ground.service_panel_open;

    float facing = camera_yaw;
    if (ground.facing_override)
        facing = *ground.facing_override;
    else if (predictor && predictor->state)
        facing = static_cast<float>(predictor->state->yaw);

    character::CharacterInput sampled;
    sampled.move_dir = move_relative_to_screen(free_to_move ? movement_keys(input) : std::array<double, 2> {}, facing);
    sampled.look_yaw = facing;
    sampled.face_look = true;
    sampled.sprint = free_to_move && engine::key_held(input, scan::left_shift);
    sampled.jump_seq = ground.jump_seq;
    sampled.equip_seq = ground.equip_seq;
    sampled.reload_seq = ground.reload_seq;
    double const clock = ground.view_clock;
    if (!(clock > 0))
        sampled.view_tick = 0;
    else if (clock >= 18446744073709551615.0)
        sampled.view_tick = std::numeric_limits<uint64_t>::max();
    else
        sampled.view_tick = static_cast<uint64_t>(clock);
    double const fraction = std::isfinite(clock) ? std::clamp(clock - std::trunc(clock), 0.0, 1.0) : 0.0;
    sampled.view_frac = static_cast<uint8_t>(std::lround(fraction * 255));
    return sampled;
}

void advance_character_world_readiness(PlayState& play, const engine::FrameContext& frame, engine::DrawList&, PlayInstant now)
{
    if (!play.character_play.services.request_scene) {
        bind_character_world_assets(play.character_play.services, frame.assets);
        bind_ground_visuals(play.character_play, frame.assets);
    }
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
    // The on-foot view never captures the cursor.
    frame.input.capture_wish = false;
    CharacterPlayState& ground = play.character_play;
    if (active_predictor(ground))
        ground.input = sample_ground_controls(ground, frame.input, !play.frame.chat_has_keyboard);
    if (!run_ground_play(ground, frame.dt, draw))
        return;
    // Drawn about the same origin as the interaction marker until the on-foot
    // camera places the view.
    CharacterPredictor const& predictor = *active_predictor(ground);
    if (auto drawn = blend_local_character_pose(predictor, ground.tick_accumulator / CHARACTER_TICK_SECONDS))
        draw_character_world_actors(ground, frame.assets, draw,
            glm::dvec3(drawn->position.x, drawn->position.y, drawn->position.z), static_cast<float>(frame.dt));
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

void close_character_service(CharacterPlayState& ground)
{
    CharacterPredictor const* predictor = active_predictor(ground);
    if (predictor && (ground.active_service || ground.pending_request) && ground.services.send)
        ground.services.send(net::character_client_reliable::EndInteraction { { predictor->visit } });
    ground.active_service.reset();
    ground.pending_request.reset();
    ground.service_panel_open = false;
    ground.appearance_preview.reset();
}

} // namespace tervanix::client::play
