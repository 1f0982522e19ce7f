#include "client/play/play_events.h"

#include "client/entity_tracks.h"
#include "client/play/flight_effects.h"
#include "client/play/spawn_content.h"
#include "client/play/transitions.h"
#include "common/saturating.h"

#include <algorithm>
#include <cmath>

namespace tervanix::client::play {

namespace {

namespace sc = state_change;

bool server_moves_ship(net::DriveMode drive)
{
    return drive == net::DriveMode::Align || drive == net::DriveMode::Cruise;
}

// A fresh predictor and input numbering after a welcome in open space.
void start_flight_after_welcome(PlayState& play)
{
    if (play.game.docked) {
        enter_docked_view(play, PlayClock::now(), std::nullopt);
    } else if (!play.game.character_world) {
        play.predictor = init_own_ship_predictor({ 0, 0 }, 0, play.game.hull_stats.value_or(net::HullStats {}));
    } else {
        play.predictor.reset();
        play.own_ship_from_snapshots = false;
        play.predictor_seeded = false;
        play.owned_station_list_open = false;
    }
    play.input_tick = saturating_add(play.game.server_tick, 2);
    play.acked_input_tick = 0;
    play.speedups = 0;
    play.skips = 0;
}

void on_welcome(PlayState& play, const PlayAssets& assets, PlayInstant now)
{
    play.world_ready = true;
    if (play.game.character_world)
        request_world_transition(play.world_transition, *play.game.character_world);
    else
        reset_world_transition(play.world_transition);
    start_flight_after_welcome(play);
    if (play.game.docked)
        play.docked_since = play.docked_since.value_or(now);
    if (play.game.zone) {
        play.zone_environment = assets.request_environment(play.game.zone->skybox);
        play.status_text = "in " + play.game.zone->name;
    }
}

void on_spawn(PlayState& play, const PlayAssets& assets, net::NetId id)
{
    // A destruction still pending for an entity whose id the server gave to a
    // new one: the event keeps its position and no longer owns the record.
    if (auto const pending = play.game.flight_events.find(id); pending != play.game.flight_events.end()) {
        play.detached_flight_events.emplace_back(id, pending->second);
        play.game.flight_events.erase(pending);
    }
    // The new entity never shows the old one's visuals, even when its own
    // content cannot be resolved.
    remove_visual_records(play, id);
    resolve_spawn_content(play, assets, id);
}

void on_despawn(PlayState& play, net::NetId id)
{
    if (!play.game.flight_events.contains(id))
        remove_visual_records(play, id);
}

void on_you_died(PlayState& play, PlayInstant now)
{
    play.destroyed_at = now;
    if (auto const pose = own_ship_visual_pose(play))
        emit_ship_explosion(play.particles, pose->position, pose->velocity);
    if (play.game.own_net_id)
        play.visuals.ships.erase(*play.game.own_net_id);
}

void apply_change(PlayState& play, const PlayAssets& assets, PlayInstant now, StateChange change)
{
    std::visit(
        [&](auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, sc::Welcome>)
                on_welcome(play, assets, now);
            else if constexpr (std::is_same_v<T, sc::Spawn>)
                on_spawn(play, assets, value.net_id);
            else if constexpr (std::is_same_v<T, sc::Despawn>)
                on_despawn(play, value.net_id);
            else if constexpr (std::is_same_v<T, sc::YouDied>)
                on_you_died(play, now);
            else if constexpr (std::is_same_v<T, sc::Respawn>) {
                reset_world_transition(play.world_transition);
                apply_respawn(play);
            } else if constexpr (std::is_same_v<T, sc::LandingRefused>)
                cancel_world_transition(play.world_transition, value.reason);
            else if constexpr (std::is_same_v<T, sc::Jumped>) {
                reset_world_transition(play.world_transition);
                enter_jumped_zone(play, assets, now);
            }
            else if constexpr (std::is_same_v<T, sc::Docked>)
                enter_docked_view(play, now, own_position(play));
            else if constexpr (std::is_same_v<T, sc::Kick>)
                play.session_ended = "kicked: " + value.reason;
            else if constexpr (std::is_same_v<T, sc::TravelRefused>) {
                play.pending_travel = no_travel_destination;
                play.travel_pending = false;
                play.dock_requested_at.reset();
                play.jump_start.reset();
                play.flight_notice = value.reason;
            }
        },
        change);
}

} // namespace

std::optional<glm::dvec2> own_position(const PlayState& play)
{
    auto const pose = own_ship_visual_pose(play);
    if (!pose)
        return std::nullopt;
    return pose->position;
}

std::optional<OwnVisualPose> own_ship_visual_pose(const PlayState& play)
{
    if (play.own_ship_from_snapshots) {
        if (!play.game.own_net_id)
            return std::nullopt;
        auto const record = play.game.entities.find(*play.game.own_net_id);
        if (record == play.game.entities.end())
            return std::nullopt;
        auto const state = sample_interpolated(record->second.track, play.render_tick);
        if (!state)
            return std::nullopt;
        return OwnVisualPose { { state->position.x, state->position.y }, state->heading,
            { state->velocity.x, state->velocity.y }, state->angular_velocity };
    }
    if (!play.predictor)
        return std::nullopt;
    OwnShipPredictor const& predictor = *play.predictor;
    // Between two fixed steps the ship is drawn part of the way from the
    // previous predicted pose.
    glm::dvec2 position = predictor.pose.position;
    double heading = predictor.pose.heading;
    if (play.previous_pose) {
        double const alpha = std::clamp(play.step_accumulator / fixed_step_seconds, 0.0, 1.0);
        position = play.previous_pose->position + (position - play.previous_pose->position) * alpha;
        heading = sim::wrap_angle(play.previous_pose->heading + sim::wrap_angle(heading - play.previous_pose->heading) * alpha);
    }
    return OwnVisualPose { position + predictor.visual_offset, heading, predictor.motion.velocity,
        predictor.motion.angular_velocity };
}

void own_ship_step_after_snapshot(PlayState& play, PlayInstant now)
{
    play.last_snapshot_at = now;
    if (play.predictor && play.game.own_ship_server) {
        OwnShipServerState const& own = *play.game.own_ship_server;
        play.acked_input_tick = std::max(play.acked_input_tick, own.last_input_tick);
        net::DriveMode const drive = net::drive_mode(own.state.drive);
        if (server_moves_ship(drive)) {
            reset_own_ship_predictor(*play.predictor, own.state);
            play.own_ship_from_snapshots = true;
            play.predictor_seeded = true;
            play.jump_start.reset();
        } else if (play.own_ship_from_snapshots) {
            reset_own_ship_predictor(*play.predictor, own.state);
            play.own_ship_from_snapshots = false;
            play.previous_pose.reset();
            play.pending_travel = no_travel_destination;
        } else if (play.predictor_seeded) {
            reconcile_own_ship(*play.predictor, own.state, own.last_input_tick);
        } else {
            seed_own_ship_predictor(*play.predictor, own.state);
            play.predictor_seeded = true;
        }
        play.flight_control_active = play.predictor_seeded;
        play.prediction_held = play.own_ship_from_snapshots;
    }
    if (!play.game.own_ship_server || net::drive_mode(play.game.own_ship_server->state.drive) != net::DriveMode::Jump)
        play.jump_start.reset();
    else if (!play.jump_start)
        play.jump_start = now;
}

void handle_play_event(PlayState& play, const PlayAssets& assets, PlayInstant now, NetEvent event)
{
    std::visit(
        [&](auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, net_event::Snapshot>) {
                if (apply_snapshot(play.game, std::move(value.snapshot)))
                    own_ship_step_after_snapshot(play, now);
            } else if constexpr (std::is_same_v<T, net_event::RoundTripTime>) {
                play.round_trip = value.rtt;
            } else if constexpr (std::is_same_v<T, net_event::Disconnected>) {
                play.session_ended = value.reason;
            } else if constexpr (std::is_same_v<T, net_event::Reliable>) {
                apply_change(play, assets, now, apply_server_reliable(play.game, std::move(value.message)));
            }
        },
        event);
}

} // namespace tervanix::client::play
