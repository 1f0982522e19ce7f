/*
 * Builds the ship input the fixed-step sender transmits, and steers the follow camera. Manual,
 * blocked and autopilot input each stamp the target lock and the rendered tick, which tells the
 * server what moment the pilot was looking at. Throttle and launch count live in the play state
 * between frames, because keys only change them step by step. Camera and docking helpers work from
 * the ship's position and do nothing with it when it is absent.
 */
#include "client/play/flight_controls.h"

#include "client/bots/bot_steering.h"

#include <algorithm>
#include <cmath>

namespace tervanix::client::play {

namespace {

constexpr double throttle_rate = 0.8333333333333334; // full throttle in 1.2 s
constexpr double aim_ahead = 300;                    // metres
constexpr double follow_time = 0.12;                 // seconds
constexpr double pitch_time = 0.6;                   // seconds
constexpr uint64_t autopilot_seed = 0x5eed;

bool server_drives_ship(net::DriveMode drive)
{
    return drive == net::DriveMode::Align || drive == net::DriveMode::Cruise;
}

} // namespace

// Rendering runs three ticks behind the estimated server time. Snapshot tick 100 that is 0.05 s
// old, at 1/30 s per tick, gives 100 + 1.5 - 3 = 98.5.
double compute_render_tick(uint64_t server_tick, double seconds_since_snapshot)
{
    return double(server_tick) + seconds_since_snapshot / fixed_step_seconds - 3.0;
}

std::pair<uint64_t, uint8_t> view_tick_of(double render_tick)
{
    // Written as a negation so that NaN also ends up at zero, along with negative ticks that could
    // not be cast to unsigned.
    if (!(render_tick > 0))
        return { 0, 0 };
    double const whole = std::floor(render_tick);
    // The fraction is stored in 255ths: 98.5 becomes tick 98 and round(127.5) = 128. A fraction
    // just below one gives 255 and does not carry into the next tick.
    double const fraction = std::clamp(std::round((render_tick - whole) * 255.0), 0.0, 255.0);
    return { uint64_t(whole), uint8_t(fraction) };
}

ControlBlockers control_blockers_of(const PlayState& play)
{
    return ControlBlockers {
        .chat_has_keyboard = play.frame.chat_has_keyboard,
        .inventory_open = play.frame.inventory_open,
        .contract_log_open = play.menu.contract_log_open,
        .station_editor_open = play.frame.exterior_builder_open,
        .session_menu_open = play.menu.menu_open,
    };
}

bool controls_blocked(const ControlBlockers& blockers)
{
    return blockers.chat_has_keyboard || blockers.inventory_open || blockers.contract_log_open
        || blockers.station_editor_open || blockers.session_menu_open;
}

// Keeps the last aim and the current launch count while steering is blocked, so the aim does not
// swing and no new launch is signalled. The stored throttle setting is not touched.
net::FlightInput blocked_ship_input(const PlayState& play)
{
    net::FlightInput input;
    input.target = play.target_lock;
    input.aim_x = play.current_input.aim_x;
    input.aim_y = play.current_input.aim_y;
    input.launch_seq = play.launch_counter;
    auto const [tick, fraction] = view_tick_of(play.render_tick);
    input.view_tick = tick;
    input.view_frac = fraction;
    return input;
}

void build_ship_input(PlayState& play, const FlightKeys& keys, double dt, const std::optional<sim::ShipPose>& pose)
{
    // A dt of 0.12 s changes the throttle by 0.1. Full stop is handled after both keys and
    // therefore overrides them.
    if (keys.throttle_up)
        play.throttle_setting = float(std::min(play.throttle_setting + dt * throttle_rate, 1.0));
    if (keys.throttle_down)
        play.throttle_setting = float(std::max(play.throttle_setting - dt * throttle_rate, 0.0));
    if (keys.full_stop)
        play.throttle_setting = 0;
    bool const alive = !play.game.death.has_value();
    // The count wraps from 255 to 0, so a change in value marks a launch, not a larger value.
    if (keys.launch && play.target_lock && alive)
        play.launch_counter = uint8_t(play.launch_counter + 1);

    net::FlightInput input;
    input.target = play.target_lock;
    // Aim falls back in order: the cursor, a point 300 m ahead of the ship, then the previous aim.
    if (keys.cursor_point)
        input.aim_x = keys.cursor_point->x, input.aim_y = keys.cursor_point->y;
    else if (pose)
        input.aim_x = pose->position.x + std::cos(pose->heading) * aim_ahead,
        input.aim_y = pose->position.y + std::sin(pose->heading) * aim_ahead;
    else
        input.aim_x = play.current_input.aim_x, input.aim_y = play.current_input.aim_y;
    input.throttle = play.throttle_setting;
    input.turn = float(int(keys.turn_left) - int(keys.turn_right));
    input.boost = keys.boost;
    input.fire = keys.fire && alive;
    input.mine = keys.mine && alive;
    input.launch_seq = play.launch_counter;
    // The stored throttle is cleared as well as the input, so the old setting does not return when
    // the drive ends.
    if (server_drives_ship(own_ship_mode(play.game))) {
        play.throttle_setting = 0;
        input.throttle = 0;
        input.turn = 0;
        input.boost = input.fire = input.mine = false;
    }
    auto const [tick, fraction] = view_tick_of(play.render_tick);
    input.view_tick = tick;
    input.view_frac = fraction;
    play.current_input = input;
}

net::FlightInput autopilot_input(const PlayState& play, const sim::ShipPose& pose)
{
    SteeringPilot const pilot {
        .id = autopilot_seed,
        .bot_tick = play.inputs_sent,
        .cruise_ticks = play.cruise_ticks,
        .position = pose.position,
        .heading = pose.heading,
    };
    // The steering result is complete except for lock and view tick, which come from the play
    // state.
    net::FlightInput input = wander_steering(pilot);
    input.target = play.target_lock;
    auto const [tick, fraction] = view_tick_of(play.render_tick);
    input.view_tick = tick;
    input.view_frac = fraction;
    return input;
}

void update_flight_camera(PlayState& play, const PlanetSet& planets, const std::optional<glm::dvec2>& pose_position,
    const std::optional<glm::dvec2>& pose_velocity, double dt, bool planet_tilt)
{
    engine::OrbitCamera& orbit = play.orbit;
    orbit.yaw = 0;
    bool over_planet = false;
    if (planet_tilt && pose_position)
        for (auto const& planet : planets.planets)
            over_planet = over_planet || glm::length(*pose_position - planet.position) <= planet.radius;
    engine::set_orbit_pitch(orbit, over_planet ? 52.0 : 60.0);

    if (pose_position && !play.free_camera) {
        if (play.camera_initialised) {
            glm::dvec2 const velocity = pose_velocity.value_or(glm::dvec2(0, 0));
            // Looks ahead along the velocity, less when zoomed in: at distance 90 the lead is
            // 0.125 s of travel, and from 180 upwards it is 0.25 s.
            glm::dvec2 const ahead = *pose_position + velocity * std::min(orbit.distance / 180.0, 1.0) * 0.25;
            // Exponential smoothing gives the same glide at any frame rate; after 0.12 s about 63%
            // of the gap is closed.
            double const follow = 1.0 - std::exp(-dt / follow_time);
            orbit.target_x += (ahead.x - orbit.target_x) * follow;
            orbit.target_y += (ahead.y - orbit.target_y) * follow;
        } else {
            orbit.target_x = pose_position->x;
            orbit.target_y = pose_position->y;
            play.camera_initialised = true;
        }
    }
    // Outside the follow branch, so the pitch also settles in free camera or without a pose.
    ease_orbit_pitch(orbit, dt);
}

void ease_orbit_pitch(engine::OrbitCamera& orbit, double dt)
{
    // A negative dt counts as zero, and a non-finite one leaves the pitch unchanged.
    double const d = dt > 0 ? dt : 0.0;
    if (std::isfinite(dt))
        orbit.pitch += (orbit.pitch_goal - orbit.pitch) * (1.0 - std::exp(-d / pitch_time));
}

void dock_or_land(PlayState& play, std::optional<glm::dvec2> own_position)
{
    if (!own_position)
        return;
    // Docking comes first and ends the call, so where a docking circle overlaps a landing site
    // only the dock request is sent.
    if (point_in_any_circle(play.game, own_position->x, own_position->y)) {
        send_reliable(play, net::client_reliable::Dock {});
        play.dock_requested_at = play.input_tick;
        return;
    }
    if (own_ship_mode(play.game) != net::DriveMode::None || !play.game.zone)
        return;
    if (auto const site = find_landing_site_in_range(*play.game.zone, own_position->x, own_position->y))
        request_landing(play, site->planet, site->region);
}

} // namespace tervanix::client::play
