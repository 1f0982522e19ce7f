/*
 * Resets PlayState when the flight view's situation changes abruptly. A jump runs the respawn
 * reset first and then adds its own flash, environment and status text. Docking has its own list
 * of resets, which drops the predictor instead of building a new one. Both the respawn and the
 * docking path also pass the change on to the station window.
 */
#include "client/play/transitions.h"

#include "common/saturating.h"

namespace tervanix::client::play {

namespace {

// A ring of blue-white sparks spreading on the flight plane.
engine::ParticleEmitter const docking_burst {
    .lifetime_min = 0.5f,
    .lifetime_max = 1.1f,
    .speed_min = 6.0f,
    .speed_max = 24.0f,
    .size_start = 1.4f,
    .size_end = 0.2f,
    .color_start = { 0.6f, 0.85f, 1.0f },
    .color_end = { 0.2f, 0.45f, 1.0f },
    .cone_angle = 3.2f,
    .intensity = 3.0f,
    .drag = 1.5f,
};

// Leaves the particles alone, so the burst that enter_docked_view emits earlier in the same call
// survives.
void clear_visual_tables(PlayState& play)
{
    play.visuals.ships.clear();
    play.visuals.drones.clear();
    play.visuals.missiles.clear();
    play.drawn_drones.clear();
}

} // namespace

void apply_respawn(PlayState& play)
{
    net::HullStats const stats = play.game.hull_stats.value_or(net::HullStats {});
    play.predictor = init_own_ship_predictor({ 0, 0 }, 0, stats);
    play.own_ship_from_snapshots = false;
    play.predictor_seeded = false;
    play.flight_control_active = false;
    play.prediction_held = false;
    play.pending_travel = no_travel_destination;
    play.travel_pending = false;
    play.dock_requested_at.reset();
    play.flight_notice.reset();
    play.jump_start.reset();
    // The sum saturates, so a server tick near the top of its range does not wrap to a small one;
    // a server tick of 100 gives 102.
    play.input_tick = saturating_add(play.game.server_tick, 2);
    play.acked_input_tick = 0;
    play.speedups = 0;
    play.skips = 0;
    play.lead_stall = {};
    play.acknowledgement_awaited_since.reset();
    play.previous_pose.reset();
    play.owned_station_list_open = false;
    play.visuals = VisualTables {};
    play.drawn_ships.clear();
    play.drawn_drones.clear();
    play.particles.particles.clear();
    station::apply_station_respawn(play.station_window);
    play.destroyed_at.reset();
}

void enter_docked_view(PlayState& play, PlayInstant now, std::optional<glm::dvec2> own_pose)
{
    // Read before docked_since is filled in at the end, so apply_docked can be told a fresh
    // docking from a repeat.
    bool const was_docked = play.docked_since.has_value();
    if (!play.destroyed_at && own_pose)
        engine::emit_particles(play.particles, docking_burst_particles, docking_burst, { own_pose->x, own_pose->y, 0.0 },
            { 0.0f, 0.0f, 1.0f }, glm::vec3(0.0f));
    play.predictor.reset();
    play.prediction_held = false;
    play.flight_control_active = false;
    play.own_ship_from_snapshots = false;
    play.predictor_seeded = false;
    play.pending_travel = no_travel_destination;
    play.travel_pending = false;
    play.launch_pending = false;
    play.flight_notice.reset();
    play.jump_flash_start.reset();
    play.jump_start.reset();
    play.free_camera = false;
    play.free_camera_position.reset();
    play.owned_station_list_open = false;
    play.target_lock.reset();
    clear_visual_tables(play);
    play.autopilot_sale_timer.reset();
    station::apply_docked(play.station_window, play.remembered_credits,
        play.game.docked ? &*play.game.docked : nullptr, now, !was_docked);
    // A repeated call keeps the time of the first docking.
    if (!play.docked_since)
        play.docked_since = now;
}

void enter_jumped_zone(PlayState& play, const PlayAssets& assets, PlayInstant now)
{
    // Must run before status_text is overwritten below: it still names the zone left behind, so
    // "in Foo" yields "Foo".
    if (play.status_text.starts_with("in "))
        play.previous_zone_name = play.status_text.substr(3);
    else
        play.previous_zone_name.reset();
    apply_respawn(play);
    play.owned_station_list_open = false;
    play.jump_flash_start = now;
    // Without a zone, the environment and status text keep their old values.
    if (play.game.zone) {
        play.zone_environment = assets.request_environment(play.game.zone->skybox);
        play.status_text = "in " + play.game.zone->name;
    }
}

} // namespace tervanix::client::play
