/*
 * Turns one rendered frame of on-foot play into input for fixed character ticks, then follows,
 * draws and sounds the result. Control state goes from the frame's input through the interaction
 * keys and the facing into one CharacterInput, which the ticks read from the shared
 * CharacterPlayState; the camera, the listener, the actors and the HUD come after the ticks
 * because they show the predicted pose. Sequence counters and the held state of the trigger live
 * in that shared state, so they must be written back before the ticks run. Without an active
 * predictor the frame is left to the caller.
 */
#include "client/play/ground_play.h"

#include "client/ground/actor_drawing.h"
#include "client/ground/character_messages.h"
#include "client/ground/ground_combat_hud.h"
#include "client/ground/ground_interactions.h"
#include "client/ground/ground_mission_hud.h"
#include "client/ground/ground_scenery.h"
#include "client/ground/ground_services.h"
#include "client/ground/ground_ticks.h"
#include "client/ground/world_readiness.h"
#include "client/play/loot_marker_view.h"
#include "client/play/play_audio.h"
#include "engine/audio.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tervanix::client::play {

namespace {

// The on-foot control slots and bits.
constexpr size_t move_slot = 0;
constexpr size_t look_slot = 1;
constexpr uint16_t sprint_bit = 1u << 2;
constexpr uint16_t interact_bit = 1u << 5;
constexpr uint16_t equip_bit = 1u << 6;
constexpr uint16_t aim_bit = 1u << 7;
constexpr uint16_t reload_bit = 1u << 8;
constexpr uint16_t fire_bit = 1u << 9;
constexpr uint16_t close_bit = 1u << 11;

constexpr double chest_height = 0.9; // metres: where the camera looks at the character

// Picks the first source that exists: the override written by turn_character, then the predicted
// yaw, then the camera's default yaw. The last one keeps the movement maths defined before the
// first state has arrived.
float facing_of(const CharacterPlayState& ground)
{
    if (ground.facing_override)
        return *ground.facing_override;
    CharacterPredictor const* predictor = active_predictor(ground);
    if (predictor && predictor->state)
        return static_cast<float>(predictor->state->yaw);
    return static_cast<float>(engine::default_camera_yaw());
}

uint64_t view_tick_of(double clock)
{
    // Written as a negation so that NaN ends here too, along with zero and negative clocks.
    if (!(clock > 0))
        return 0;
    // As a double this limit is 2^64, one past the largest tick. Converting a value that large to
    // uint64_t is undefined, so it saturates instead.
    if (clock >= 18446744073709551615.0)
        return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(clock);
}

uint8_t view_frac_of(double clock)
{
    // An infinite or NaN clock gives 0, and a negative one clamps to 0, which matches the tick 0
    // that view_tick_of returns for NaN and negative clocks.
    double const fraction = std::isfinite(clock) ? std::clamp(clock - std::trunc(clock), 0.0, 1.0) : 0.0;
    // A fraction close to 1 rounds to 255 and is not carried into the tick, so the two fields
    // never disagree about the whole part.
    return static_cast<uint8_t>(std::lround(fraction * 255));
}

glm::dvec3 position_of(const character::CharacterState& state)
{
    return { state.position.x, state.position.y, state.position.z };
}

// Length in ticks of the window in which an action counts as running. Jump and Land have no length
// of their own and get 1, so they run on their start tick alone.
uint64_t action_length(net::CharacterActionKind action)
{
    switch (action) {
    case net::CharacterActionKind::Equip: return character::EQUIP_TICKS;
    case net::CharacterActionKind::Holster: return character::HOLSTER_TICKS;
    case net::CharacterActionKind::Reload: return character::RELOAD_TICKS;
    case net::CharacterActionKind::Jump:
    case net::CharacterActionKind::Land: break;
    }
    return 1;
}

bool weapon_action_running(const character::CharacterState& state)
{
    if (!state.action || *state.action == net::CharacterActionKind::Jump || *state.action == net::CharacterActionKind::Land)
        return false;
    // The start is compared first so that the subtraction cannot go below zero when the action
    // begins later than the state's tick. The window is half open: an action of length 10 started
    // at tick 100 runs through tick 109 and is over at 110.
    return state.tick >= state.action_start_tick && state.tick - state.action_start_tick < action_length(*state.action);
}

bool inside_protected_zone(const net::GroundEncounterInfo& encounter, const character::CharacterState& state)
{
    glm::dvec3 const safe { encounter.safe_spawn.x, encounter.safe_spawn.y, encounter.safe_spawn.z };
    // The distance is measured in three dimensions, so height counts, and a character exactly on
    // the radius is still inside.
    return glm::distance(position_of(state), safe) <= double(encounter.protected_radius);
}

GroundActionSample action_sample(const character::CharacterState& state)
{
    GroundActionSample sample;
    sample.position = { state.position.x, state.position.y, state.position.z };
    sample.action = state.action;
    sample.action_start_tick = state.action_start_tick;
    sample.action_seq = state.action_seq;
    // Unlike weapon_action_running this counts Jump and Land too, as their sounds are wanted; with
    // a length of 1 they read as running on the start tick alone.
    sample.action_running = state.action && state.tick >= state.action_start_tick
            && state.tick - state.action_start_tick < action_length(*state.action)
        ? 1
        : 0;
    sample.tick = state.tick;
    return sample;
}

// Steps 4 to 7: facing, movement, the weapon controls and the view clock into
// the next ticks' input. Dry fire is reported, not played, so that the caller
// owns the audio.
struct FrameInput {
    character::CharacterInput input;
    bool dry_fire = false;
    // These counters start as copies of the ones in CharacterPlayState. The caller stores them
    // back, or drops them when it just wants to look at the input.
    uint8_t equip_seq = 0;
    uint8_t reload_seq = 0;
    uint16_t dry_fire_seq = 0;
    // Becomes the next frame's fire_was_held, from which a new pull of the trigger can be told
    // from a held one.
    bool fire_held = false;
};

// Leaves the play state untouched and returns everything that changed. It reads the facing from
// the state, so turn_character has to run first for the cursor or stick of this frame to count.
FrameInput build_frame_input(const CharacterPlayState& ground, const engine::ControlState& controls, bool active)
{
    CharacterPredictor const* predictor = active_predictor(ground);
    // An open service panel blocks the controls just as lost focus does, but the facing and the
    // view clock still go into the input.
    bool const free = active && !ground.service_panel_open;
    float const facing = facing_of(ground);
    FrameInput out;
    out.equip_seq = ground.equip_seq;
    out.reload_seq = ground.reload_seq;
    out.dry_fire_seq = ground.dry_fire_seq;
    character::CharacterInput& input = out.input;
    // The stick or key axes are relative to the screen, so both the facing and the camera's yaw
    // are needed to turn them into a direction for the character.
    input.move_dir = screen_relative_move(free ? controls.axes[move_slot] : glm::dvec2(0.0), facing,
        static_cast<float>(engine::default_camera_yaw()));
    input.look_yaw = facing;
    input.look_pitch = 0;
    input.face_look = true;
    input.crouch = false;

    bool aim = false;
    bool fire = false;
    if (predictor && predictor->state) {
        character::CharacterState const& state = *predictor->state;
        if (predictor->equipment_allowed && free) {
            // A press is passed on as a changed counter rather than a flag, because a frame may
            // run several ticks or none; a flag could be applied twice or lost. The 8-bit counter
            // wraps from 255 to 0, so readers should compare for change, not for size.
            if (controls.pressed & equip_bit)
                ++out.equip_seq;
            if (controls.pressed & reload_bit)
                ++out.reload_seq;
            if (predictor->aiming_allowed)
                aim = (controls.held & aim_bit) != 0;
        }
        if (free)
            fire = (controls.held & fire_bit) != 0;
        auto const& encounter = predictor->info.encounter;
        // The trigger's present and former state go in together, along with the reasons for
        // silence. Without an encounter the pilot counts as not outside a protected zone, since
        // there is no zone to measure against.
        out.dry_fire = dry_fire_due({
            .fire = fire,
            .fire_was_held = ground.fire_held,
            .hostile = predictor->combat_policy == net::CombatPolicy::Hostile,
            .alive = state.combat.counters[0] != 0,
            .magazine_empty = state.combat.counters[1] == 0,
            .weapon_in_hands = character::weapon_is_held(state),
            .weapon_action_running = weapon_action_running(state),
            .has_encounter = encounter.has_value(),
            .outside_protected_zone = encounter && !inside_protected_zone(*encounter, state),
        });
        if (out.dry_fire)
            ++out.dry_fire_seq;
    }
    // This is false whenever the controls were blocked, so a trigger held while a panel closes
    // looks like a fresh pull on the next free frame.
    out.fire_held = fire;
    input.sprint = free && (controls.held & sprint_bit) != 0;
    // Firing raises the aim flag as well, even when the aim button is up.
    input.aim = aim || fire;
    input.fire = fire;
    input.jump_seq = ground.jump_seq;
    input.equip_seq = out.equip_seq;
    input.reload_seq = out.reload_seq;
    input.view_tick = view_tick_of(ground.view_clock);
    input.view_frac = view_frac_of(ground.view_clock);
    return out;
}

// Gathers the facing inputs, lets update_facing decide and stores the three values it carries from
// frame to frame. The feet stay unset while no state is predicted.
void turn_character(CharacterPlayState& ground, const engine::InputState& input, const engine::ControlState& controls,
    bool active, bool pointer_taken, engine::SurfaceSize surface)
{
    CharacterPredictor const* predictor = active_predictor(ground);
    FacingInputs in;
    in.facing_override = ground.facing_override;
    if (predictor && predictor->state)
        in.feet = position_of(*predictor->state);
    in.cursor_baseline = ground.cursor_baseline;
    in.cursor = { input.cursor[0], input.cursor[1] };
    in.look_stick = controls.axes[look_slot];
    in.stick_facing = ground.stick_facing;
    in.input_active = active;
    in.pointer_taken = pointer_taken;
    in.panel_open = ground.service_panel_open;
    FacingOutcome const out = update_facing(in, engine::default_camera_looking_at(ground.camera.view), surface.width,
        surface.height);
    ground.facing_override = out.facing_override;
    ground.cursor_baseline = out.cursor_baseline;
    ground.stick_facing = out.stick_facing;
}

// Takes the sequence number from the play state and not from the sampled input, so the new
// dry_fire_seq must be stored before this is called.
void queue_dry_fire(PlayState& play, const CharacterPredictor& predictor)
{
    if (!play.audio || !predictor.state)
        return;
    auto const& p = predictor.state->position;
    record_ground_dry_fire_audio(play.audio->ground, GroundAudioVisit { predictor.visit, std::nullopt },
        predictor.controlled_net_id.value, play.character_play.dry_fire_seq, predictor.state->tick, { p.x, p.y, p.z });
}

// Called per frame for an actor with a pose, so the sample carries the action's sequence and start
// tick and not just its kind. A position that is not finite is dropped before it can reach the
// audio.
void queue_action_sounds(PlayState& play, const CharacterPredictor& predictor, uint32_t actor,
    const character::CharacterState& state, bool owner)
{
    if (!play.audio || !std::isfinite(state.position.x) || !std::isfinite(state.position.y)
        || !std::isfinite(state.position.z))
        return;
    record_ground_action_audio(play.audio->ground, GroundAudioVisit { predictor.visit, std::nullopt }, actor,
        action_sample(state), owner);
}

} // namespace

character::CharacterInput sample_ground_controls(
    const CharacterPlayState& ground, const engine::InputState& input, bool keyboard_for_game)
{
    // Zero elapsed time and a free pointer: this is a look at the controls without a frame behind
    // it. The advanced counters are discarded, so a call does not use up a press.
    engine::ControlState const controls = engine::evaluate_controls(ground.bindings, input, 0.0, false);
    bool const active = keyboard_for_game && input.focused && !ground.transition_pending;
    return build_frame_input(ground, controls, active).input;
}

void bind_character_play_services(PlayState& play, engine::AssetStore& assets, engine::AudioSystem& audio)
{
    // This one callback stands for the whole set: once it is present, the visuals and door sounds
    // are not bound again either.
    if (play.character_play.services.request_scene)
        return;
    bind_character_world_assets(play.character_play.services, assets);
    bind_ground_visuals(play.character_play, assets);
    bind_door_sounds(play.character_play.services, audio, assets);
}

void advance_character_world_readiness(PlayState& play, const engine::FrameContext& frame, engine::DrawList&, PlayInstant now)
{
    // Binding comes first so that a world already waiting finds its asset services in the same
    // frame.
    bind_character_play_services(play, frame.assets, frame.audio);
    client::advance_character_world_readiness(play.character_play, now);
}

bool on_foot_gameplay_input_allowed(const PlayState& play)
{
    // The last flag covers the frame in which E collected a container; without it the same press
    // would also start an interaction.
    return !play.menu.menu_open && !play.menu.settings_open && !play.party_invite && !play.frame.inventory_open
        && !play.frame.chat_has_keyboard && !play.menu.contract_log_open && !play.frame.loot_opened_this_frame;
}

bool run_ground_play(CharacterPlayState& ground, double dt, engine::DrawList& draw)
{
    ground.owned_frame = active_predictor(ground) != nullptr;
    if (!ground.owned_frame)
        return false;
    // The ticks come before the doors, the clock and the camera, which all read what the ticks
    // leave in the predictor.
    run_character_ticks(ground, dt);
    CharacterPredictor& predictor = *active_predictor(ground);
    advance_door_colliders(ground.doors, predictor.latest_server_tick, predictor.world);
    // The maximum keeps the visuals' tick from stepping back when the predictor holds an older
    // one, as after a change of world.
    ground.combat_visuals.latest_server_tick = std::max(ground.combat_visuals.latest_server_tick, predictor.latest_server_tick);
    ground.view_clock = advance_view_clock(ground.view_clock, predictor.latest_server_tick, dt);
    // The accumulator holds the time not yet spent on a tick, so the quotient is the share of the
    // next tick already passed: half a tick's time blends at 0.5. This keeps motion smooth when
    // the frame rate and the tick rate differ.
    if (auto pose = blend_local_character_pose(predictor, ground.tick_accumulator / ON_FOOT_TICK_SECONDS)) {
        // In a new visit the camera jumps to the character instead of gliding over from the old
        // place. The visit is stored just when a pose exists, so the jump waits for the first one.
        bool const snap = !ground.camera_visit || *ground.camera_visit != predictor.visit;
        follow_character(ground.camera, position_of(*pose) + glm::dvec3(0, 0, chest_height), snap, dt);
        ground.camera_visit = predictor.visit;
    }
    (void)draw;
    return true;
}

void update_ground_play(PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw, PlayInstant now)
{
    // The on-foot view never captures the cursor.
    frame.input.capture_wish = false;
    CharacterPlayState& ground = play.character_play;
    // Cleared before the early return, so a frame without a character world cannot keep the claim
    // of the frame before.
    ground.owned_frame = false;
    if (!active_predictor(ground))
        return;

    bool const keyboard_for_game = on_foot_gameplay_input_allowed(play);
    // A loot panel under the pointer takes the click away from the weapon. The test uses the
    // camera as the last frame left it, because this frame's ticks have not moved it yet.
    bool const pointer_taken = frame.input.ui_wants_pointer || play.frame.pointer_over_chat_or_party
        || pointer_over_ground_loot_marker(play.loot_markers, frame.ui, active_predictor(ground)->visit,
            ScreenCamera { engine::default_camera_looking_at(ground.camera.view),
                std::max(frame.surface_size.width, 1u), std::max(frame.surface_size.height, 1u) });
    engine::ControlState const controls = engine::evaluate_controls(ground.bindings, frame.input, frame.dt, pointer_taken);
    bool const active = keyboard_for_game && frame.input.focused && !ground.transition_pending;
    if (active) {
        // Handled before the input is sampled, so a service panel that opens or closes here
        // already counts for this frame's zoom, facing and movement.
        handle_interaction_keys(ground, (controls.pressed & close_bit) != 0, (controls.pressed & interact_bit) != 0, now);
        if (!pointer_taken && !ground.service_panel_open)
            zoom_on_foot_camera(ground.camera, frame.input.wheel);
    }
    engine::aspect_ratio(ground.camera.view.aspect, frame.surface_size.width, frame.surface_size.height);
    // The facing is settled before sampling, since build_frame_input reads it back through
    // facing_of for both the look and the movement direction.
    turn_character(ground, frame.input, controls, active, pointer_taken, frame.surface_size);
    FrameInput const sampled = build_frame_input(ground, controls, active);
    // Stored before the ticks run, because run_character_ticks gets its input from this state.
    ground.input = sampled.input;
    ground.equip_seq = sampled.equip_seq;
    ground.reload_seq = sampled.reload_seq;
    ground.dry_fire_seq = sampled.dry_fire_seq;
    ground.fire_held = sampled.fire_held;
    if (sampled.dry_fire)
        queue_dry_fire(play, *active_predictor(ground));

    // The fixed ticks follow the time the frame really took, not the frame
    // time capped for the simulations: at a few frames a second the capped
    // time would walk the pilot and pace its rifle at a fraction of their
    // speed. The ticks keep their own backlog limit.
    run_ground_play(ground, std::max(frame.dt, frame.frame_time), draw);
    CharacterPredictor& predictor = *active_predictor(ground);
    // Taken again from the view because run_ground_play has just moved it. As the frame's override
    // it is also what screen_camera_of returns, so loot markers line up with the scene.
    engine::Camera const camera = engine::default_camera_looking_at(ground.camera.view);
    frame.camera_override = camera;
    auto const pose = blend_local_character_pose(predictor, ground.tick_accumulator / ON_FOOT_TICK_SECONDS);
    // The pilot hears from the character's head and not from the camera's eye, so loudness follows
    // the distance to the character.
    if (pose)
        frame.listener_override = engine::listener_pose_from_camera(
            position_of(*pose) + glm::dvec3(0, 0, LISTENER_EAR_HEIGHT), camera);

    draw_ground_scenery(ground, frame.assets, draw, camera.eye);
    draw_character_world_actors(ground, frame.assets, draw, camera.eye, static_cast<float>(frame.dt));
    uint32_t const own_id = predictor.controlled_net_id.value;
    auto const& encounter = predictor.info.encounter;
    uint32_t const width = frame.surface_size.width;
    uint32_t const height = frame.surface_size.height;
    if (pose) {
        queue_action_sounds(play, predictor, own_id, *pose, true);
        if (encounter) {
            // The request names the visit the HUD passes in, and nothing is sent while no sender
            // is bound.
            auto const send_return = [&ground](const net::WorldVisit& visit) {
                if (ground.services.send)
                    ground.services.send(net::character_client_reliable::ReturnToBoarding { { visit } });
            };
            show_ground_combat_hud(ground.combat_visuals, frame.ui, *pose, predictor.visit, send_return,
                inside_protected_zone(*encounter, *pose));
            update_ground_shot_visuals(ground.combat_visuals, draw, camera.eye, frame.dt, own_id);
            draw_interaction_marker(ground.objective, draw, { camera.eye.x, camera.eye.y, camera.eye.z });
            // Hit feedback goes away with the pilot's control, so it does not lie under a menu or
            // a service panel.
            if (active && !ground.service_panel_open)
                show_ground_hit_feedback(ground.combat_visuals, frame.ui, camera, width, height, own_id, *pose);
        }
    }
    // Remote actors are shown at the view clock, the same clock that went into the input as
    // view_tick and view_frac. The input therefore tells at which moment the pilot saw the others.
    // Actors whose history yields no state are skipped.
    for (auto const& [actor, history] : predictor.remote_actors)
        if (auto state = sample_actor_history(history, ground.view_clock)) {
            queue_action_sounds(play, predictor, actor, *state, false);
            if (encounter)
                draw_ground_actor_labels(ground.combat_visuals, frame.ui, camera, *state, actor, width, height);
        }
    play_door_sounds(ground);
    ground.owned_frame = true;
}

void apply_character_server_message(PlayState& play, net::CharacterServerReliable message, PlayInstant now)
{
    // The client:: prefix selects the function of the same name that works on the character state
    // alone; the message is moved on, so it must not be read here afterwards.
    client::apply_character_server_message(play.character_play, std::move(message), now);
}

void feed_character_prediction(PlayState& play, const net::CharacterSnapshot& message)
{
    client::feed_character_prediction(play.character_play, message);
}

void reset_character_world_state(PlayState& play)
{
    client::reset_character_world_state(play.character_play);
    // The walk is over: no service panel stays open past it. A walk that
    // ends with a panel up (an undock from Dock Control's screens) would
    // otherwise leave the flag standing in space, where the flight keys, the
    // jukebox and the on-foot HUD read it.
    play.character_play.service_panel_open = false;
}

void close_character_service(CharacterPlayState& ground)
{
    end_service_interaction(ground);
}

} // namespace tervanix::client::play
