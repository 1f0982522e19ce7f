/*
 * Runs one frame of space flight, from raw window input to a filled draw list. run_flight_view
 * reads the keys, applies the command keys and packs the rest into a FlightFrameInput;
 * run_flight_frame then advances the play state and draws it. The order matters: events, input and
 * camera all depend on the render tick or on the own ship's pose, and the view matrices on the
 * finished camera.
 */
#include "client/play/flight_frame.h"

#include "client/play/fixed_input.h"
#include "client/play/flight_commands.h"
#include "client/play/flight_effects.h"
#include "client/play/ground_inventory_steps.h"
#include "client/play/play_events.h"
#include "client/play/station_exteriors.h"

namespace tervanix::client::play {

namespace {

// Keeps position and heading and drops the velocity, which the input builders do not take.
std::optional<sim::ShipPose> pose_of(const std::optional<OwnVisualPose>& pose)
{
    if (!pose)
        return std::nullopt;
    return sim::ShipPose { pose->position, pose->heading };
}

} // namespace

void run_flight_frame(PlayState& play, const PlayAssets& assets, const FlightFrameInput& input, engine::DrawList& draw)
{
    // Before the first snapshot the elapsed time counts as 0, which puts the render tick 3 behind
    // the server tick. With server tick 100 and 0.05 s elapsed it is 100 + 1.5 - 3 = 98.5.
    double const since_snapshot = play.last_snapshot_at
        ? std::chrono::duration<double>(input.now - *play.last_snapshot_at).count()
        : 0.0;
    play.render_tick = compute_render_tick(play.game.server_tick, since_snapshot);
    // Needs the render tick set just above, and runs before the drawing so that a destroyed entity
    // is already gone from this frame.
    play_due_flight_events(play);

    auto const before = pose_of(own_ship_visual_pose(play));
    // The first matching case wins: an open placement overrides the autopilot, and the autopilot
    // overrides blocked controls. The autopilot also needs a pose and a predictor; without them
    // the later cases apply.
    if (play.player_station.placement && !play.game.docked) {
        // Without a pose the building zone stays where it is, but the ship still gets the neutral
        // input below.
        if (before)
            apply_station_placement(play, input.placement, *before, input.now);
        play.current_input = neutral_placement_input(play);
    } else if (play.autopilot && before && play.predictor)
        play.current_input = autopilot_input(play, play.predictor->pose);
    else if (input.controls_blocked)
        play.current_input = blocked_ship_input(play);
    else
        build_ship_input(play, input.keys, input.dt, before);
    // While docked or in a character world the input is still built, but not sent from here.
    if (!play.game.docked && !play.game.character_world)
        send_fixed_inputs(play, input.dt, input.now);

    release_vanished_lock(play);

    // Taken again after the sending, so the camera and the render use the pose as it now stands
    // and not the one the input was built from.
    auto const pose = own_ship_visual_pose(play);
    refresh_planet_set(play.planets, play.game.zone);
    if (play.game.docked) {
        update_docked_camera(play, input.now);
        ease_orbit_pitch(play.orbit, input.dt);
    } else {
        // Cleared on each undocked frame, so the docked camera finds it unset at the next docking.
        play.flight_view.docked_camera_initialised = false;
        update_flight_camera(play, play.planets, pose ? std::optional(pose->position) : std::nullopt,
            pose ? std::optional(pose->velocity) : std::nullopt, input.dt, input.planet_tilt);
    }
    // A minimised window can report a height of 0; holding both sides to at least 1 avoids
    // dividing by it.
    play.orbit.aspect = double(std::max(input.width, 1u)) / double(std::max(input.height, 1u));

    FlightFrame const frame { play.orbit, float(input.dt), input.width, input.height };
    // Built only after the camera has moved and the aspect is set, or the matrices would lag
    // behind the orbit.
    engine::Camera const camera = engine::orbit_camera(play.orbit);
    draw.view_proj = engine::camera_view_proj(camera);
    draw.inv_view_proj = engine::camera_inv_view_proj(camera);
    refresh_station_exteriors(play, assets);
    submit_flight_render(play, assets, frame, draw, pose);
    // Bursts emitted earlier in this frame are already stepped once by dt before they are drawn.
    engine::update_particles(play.particles, float(input.dt));
    engine::submit_particles(play.particles, draw, play.orbit);
}

void run_flight_view(PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw, PlayInstant now)
{
    engine::InputState const& input = frame.input;
    auto const pose = own_ship_visual_pose(play);
    // Read before the commands are applied, so a window opened by a command takes the keys from
    // the next frame on.
    bool const blocked = controls_blocked(control_blockers_of(play));
    FlightCommandContext const context {
        .controls_active = !blocked,
        .placement_preview = play.player_station.placement.has_value(),
        .pointer_busy = play.frame.pointer_over_chat_or_party || pointer_over_space_loot(play, frame),
        .pointer_free = input.focused && !input.ui_wants_pointer,
        .cursor = glm::dvec2(input.cursor[0], input.cursor[1]),
        .width = std::max(frame.surface_size.width, 1u),
        .height = std::max(frame.surface_size.height, 1u),
        .dt = frame.dt,
        .own_position = pose ? std::optional(pose->position) : std::nullopt,
    };
    // Runs before the flight input is put together, so the keys and the placement are read from
    // the play state the commands leave behind.
    apply_flight_commands(play, read_flight_command_keys(input), context);
    FlightFrameInput const flight {
        .now = now,
        .dt = frame.dt,
        .width = context.width,
        .height = context.height,
        .keys = read_flight_keys(input, play, context),
        .placement = read_placement_input(input, play, context),
        .planet_tilt = play.settings.planet_tilt,
        .controls_blocked = blocked,
    };
    run_flight_frame(play, play_assets_of(frame.assets, frame.gpu), flight, draw);
    frame.orbit = play.orbit;
}

} // namespace tervanix::client::play
