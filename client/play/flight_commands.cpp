/*
 * Turns command keys into view changes, target locks and orders for the server. Key state is read
 * into plain structs first, and the apply step then filters it by context: blocked controls,
 * docking, placement preview, drive mode, death. View toggles act on the play state at once, while
 * dock, jump and drone orders leave as reliable messages. The target lock is shared state: it is
 * set from the cursor here, dropped when its entity vanishes, and read again when drones are sent
 * to engage.
 */
#include "client/play/flight_commands.h"

#include "client/play/flight_controls.h"
#include "client/play/view_geometry.h"
#include "client/settings/input_bindings.h"
#include "common/logging.h"

#include <algorithm>
#include <cmath>

namespace tervanix::client::play {

namespace {

namespace es = net::entity_static;
namespace cr = net::client_reliable;

// Slightly above 60 pixels: the f32 just past 60, as the lock has always measured.
constexpr double lock_radius_pixels = 60.00000190734863;
constexpr double pan_rate = 1.5; // camera distances per second
constexpr double docked_orbit_rate = 0.08; // radians per second
constexpr double docked_min_distance = 260;
constexpr double docked_pitch = 60;

bool pressed(const engine::InputState& input, BindingKey key)
{
    return engine::key_pressed(input, key_to_window_key_code(key));
}

bool held(const engine::InputState& input, BindingKey key)
{
    return engine::key_held(input, key_to_window_key_code(key));
}

bool alive(const PlayState& play) { return !play.game.death.has_value(); }

bool is_own_drone(const PlayState& play, const EntityRecord& record)
{
    auto const* drone = std::get_if<es::Drone>(&record.static_data);
    return drone && play.game.own_net_id == drone->owner;
}

bool own_drones_out(const PlayState& play)
{
    return std::ranges::any_of(play.game.entities, [&](auto const& entry) { return is_own_drone(play, entry.second); });
}

// Switching on starts from the current camera target, so the view does not jump. Switching off
// clears the initialised flag, which makes update_flight_camera snap to the ship instead of
// gliding back across the distance panned.
void toggle_free_camera(PlayState& play)
{
    play.free_camera = !play.free_camera;
    if (play.free_camera)
        play.free_camera_position = glm::dvec2(play.orbit.target_x, play.orbit.target_y);
    else
        play.camera_initialised = false;
}

void pan_free_camera(PlayState& play, glm::dvec2 pan, double dt)
{
    if (!play.free_camera || (pan.x == 0 && pan.y == 0))
        return;
    // The step grows with camera distance, so panning looks equally fast at any zoom. At distance
    // 200 and a dt of 0.02 s, one held arrow moves the target by 200 * 1.5 * 0.02 = 6.
    double const step = play.orbit.distance * pan_rate * dt;
    play.orbit.target_x += pan.x * step;
    play.orbit.target_y += pan.y * step;
    play.free_camera_position = glm::dvec2(play.orbit.target_x, play.orbit.target_y);
}

struct LockCandidate {
    net::NetId id;
    glm::dvec2 position;
};

// Builds the list in a fixed order: ships, drones, rocks, wrecks. The order matters because
// toggle_target_lock keeps the earlier candidate on equal distance. The rock count goes out
// through the parameter and is used for the debug log.
std::vector<LockCandidate> lock_candidates(const PlayState& play, size_t& rocks)
{
    std::vector<LockCandidate> candidates;
    // Ships and drones use the positions they were drawn at, so the cursor is compared with what
    // the pilot sees. The own ship is left out and cannot be locked.
    for (auto const& [id, position] : play.drawn_ships)
        if (play.game.own_net_id != id)
            candidates.push_back({ id, position });
    for (auto const& [id, drone] : play.drawn_drones)
        candidates.push_back({ id, drone.position });
    rocks = 0;
    // Scenery without a deposit is not a candidate.
    for (auto const& [id, record] : play.game.entities)
        if (auto const* scenery = std::get_if<es::Scenery>(&record.static_data); scenery && scenery->deposit) {
            candidates.push_back({ id, { scenery->transform.pos.x, scenery->transform.pos.y } });
            ++rocks;
        }
    for (auto const& [id, record] : play.game.entities)
        if (auto const* wreck = std::get_if<es::Wreck>(&record.static_data))
            candidates.push_back({ id, { wreck->transform.pos.x, wreck->transform.pos.y } });
    return candidates;
}

} // namespace

FlightCommandKeys read_flight_command_keys(const engine::InputState& input)
{
    FlightCommandKeys keys;
    // Read ahead of the keyboard check, because a UI that holds the keyboard does not necessarily
    // hold the pointer.
    if (input.focused && !input.ui_wants_pointer)
        keys.wheel = input.wheel;
    if (input.ui_wants_keyboard)
        return keys;
    keys.debug_overlay = pressed(input, BindingKey::F3);
    keys.station_list = pressed(input, BindingKey::KeyM);
    keys.free_camera = pressed(input, BindingKey::KeyC);
    keys.target_lock = pressed(input, BindingKey::Tab);
    keys.drones = pressed(input, BindingKey::KeyR);
    keys.engage = pressed(input, BindingKey::KeyG);
    keys.dock_or_land = pressed(input, BindingKey::KeyF);
    keys.jump = pressed(input, BindingKey::KeyJ);
    keys.cancel_drive = pressed(input, BindingKey::KeyX);
    keys.navigation_map = pressed(input, BindingKey::KeyN);
    // Opposite arrows cancel out: right and left together give 1 - 1 = 0.
    keys.pan = { double(held(input, BindingKey::ArrowRight)) - double(held(input, BindingKey::ArrowLeft)),
        double(held(input, BindingKey::ArrowUp)) - double(held(input, BindingKey::ArrowDown)) };
    return keys;
}

FlightKeys read_flight_keys(const engine::InputState& input, const PlayState& play, const FlightCommandContext& context)
{
    FlightKeys keys;
    // Without a cursor the point stays empty, and build_ship_input then picks another aim.
    if (context.cursor)
        keys.cursor_point = engine::orbit_screen_ray(
            play.orbit, context.cursor->x, context.cursor->y, double(context.width), double(context.height));
    // The cursor point and mouse buttons are filled in before the keyboard check below, so they
    // are still reported while the UI wants the keyboard.
    bool const mouse_free = context.pointer_free && !context.pointer_busy && !play.owned_station_list_open;
    keys.fire = mouse_free && engine::mouse_button_held(input, { engine::ButtonKind::Left });
    // Fire follows the held button, but launch needs a fresh press, so holding the right button
    // counts as one launch.
    keys.launch = mouse_free && engine::mouse_button_pressed(input, { engine::ButtonKind::Right });
    if (input.ui_wants_keyboard)
        return keys;
    keys.throttle_up = held(input, BindingKey::KeyW);
    keys.throttle_down = held(input, BindingKey::KeyS);
    keys.full_stop = held(input, BindingKey::KeyX);
    keys.turn_left = held(input, BindingKey::KeyA);
    keys.turn_right = held(input, BindingKey::KeyD);
    keys.boost = held(input, BindingKey::ShiftLeft) || held(input, BindingKey::ShiftRight);
    keys.mine = held(input, BindingKey::KeyE);
    return keys;
}

// The order of the checks sets what works when. The debug overlay and zoom come before the docked
// and preview check, so they keep working in both states. The remaining keys come after it.
void apply_flight_commands(PlayState& play, const FlightCommandKeys& keys, const FlightCommandContext& context)
{
    if (!context.controls_active)
        return;
    if (keys.debug_overlay)
        play.flight_view.debug_overlay = !play.flight_view.debug_overlay;
    bool const wheel_reaches_game = context.pointer_free && !context.pointer_busy;
    engine::zoom_orbit_camera(play.orbit, wheel_reaches_game ? keys.wheel : 0.0);
    if (play.game.docked || context.placement_preview)
        return;

    if (keys.station_list)
        play.owned_station_list_open = !play.owned_station_list_open;
    if (keys.navigation_map)
        play.play_ui.navigation_map_open = !play.play_ui.navigation_map_open;
    if (keys.free_camera)
        toggle_free_camera(play);
    pan_free_camera(play, keys.pan, context.dt);
    // X is also the full stop in read_flight_keys. Here it sends a cancel only during Align; in
    // any other mode it sends nothing.
    if (keys.cancel_drive && own_ship_mode(play.game) == net::DriveMode::Align)
        send_reliable(play, cr::CancelWarp {});
    if (keys.target_lock && context.cursor)
        toggle_target_lock(play, *context.cursor, context.width, context.height);
    if (keys.drones && !play.owned_station_list_open && alive(play))
        order_drones(play);
    if (keys.engage && !play.owned_station_list_open && alive(play))
        engage_drones(play);
    if (keys.dock_or_land)
        dock_or_land(play, context.own_position);
    // A jump is requested only outside every drive mode, whereas docking is passed on in any mode
    // and dock_or_land checks the mode itself for landings.
    if (keys.jump && own_ship_mode(play.game) == net::DriveMode::None)
        request_jump(play, context.own_position);
}

// Measures in screen pixels, not world distance, so the pick matches what lies near the cursor at
// any zoom or tilt.
void toggle_target_lock(PlayState& play, glm::dvec2 cursor, uint32_t width, uint32_t height)
{
    size_t rocks = 0;
    std::optional<net::NetId> winner;
    double best = 0;
    for (auto const& candidate : lock_candidates(play, rocks)) {
        auto const screen = project_to_screen(play.orbit, candidate.position.x, candidate.position.y, width, height);
        // A candidate with no screen position cannot be near the cursor.
        if (!screen)
            continue;
        double const distance = std::hypot(double(screen->x) - cursor.x, double(screen->y) - cursor.y);
        // The radius is inclusive, and the strict comparison lets the first of two equally near
        // candidates win.
        if (distance <= lock_radius_pixels && (!winner || distance < best)) {
            winner = candidate.id;
            best = distance;
        }
    }
    // With 7 locked, finding 7 again releases it, finding 9 switches straight to 9, and finding
    // nothing clears the lock, since the empty winner differs from 7 and is assigned.
    play.target_lock = winner == play.target_lock ? std::nullopt : winner;
    TLOG_DEBUG("client::play", "tab mouse=({:.1f}, {:.1f}) rocks={} lock={}", cursor.x, cursor.y, rocks,
        play.target_lock ? std::to_string(play.target_lock->value) : std::string("none"));
}

void release_vanished_lock(PlayState& play)
{
    // Before a session's first snapshot the world is not described yet, so
    // no lock is judged against it.
    if (!play.target_lock || play.game.entities.contains(*play.target_lock) || play.game.snapshots_applied == 0)
        return;
    play.target_lock.reset();
    play.flight_notice = std::string(target_lost_notice);
    play.hud.notice_seen.reset(); // shown afresh even when the last notice said the same
}

// Does nothing without an own position or a zone.
void request_jump(PlayState& play, std::optional<glm::dvec2> own_position)
{
    if (!own_position || !play.game.zone)
        return;
    for (auto const& gate : play.game.zone->gates) {
        glm::dvec2 const offset = *own_position - glm::dvec2(gate.pos.x, gate.pos.y);
        // The edge of the radius counts as inside. The request names no gate, so one match is
        // enough, and returning at once keeps overlapping gates from sending a second request.
        if (std::hypot(offset.x, offset.y) <= gate.jump_radius) {
            send_reliable(play, cr::Jump {});
            play.flight_view.jump_requested_at = play.input_tick;
            play.flight_notice.reset();
            return;
        }
    }
}

void order_drones(PlayState& play)
{
    if (!play.game.own_net_id)
        return;
    auto const ship = play.visuals.ships.find(*play.game.own_net_id);
    // The hull is read from the ship's visual, so no order goes out until that visual exists and
    // has its hull.
    if (ship == play.visuals.ships.end() || !ship->second.hull || !ship->second.hull->drone_bay)
        return;
    // A single own drone among the entities is enough to make this a recall; deploying needs none
    // out.
    if (own_drones_out(play))
        send_reliable(play, cr::DroneCommand { net::drone_order::Recall {} });
    else
        send_reliable(play, cr::DroneCommand { net::drone_order::Deploy {} });
}

void engage_drones(PlayState& play)
{
    if (!play.game.own_net_id || !play.target_lock || !own_drones_out(play))
        return;
    auto const target = play.game.entities.find(*play.target_lock);
    // The lock may point to an entity that has left the game state, so it is looked up again
    // before use. The own ship is refused as a target.
    if (target == play.game.entities.end() || *play.target_lock == *play.game.own_net_id)
        return;
    // Rocks and wrecks can be locked too, but only ships and drones that are not the pilot's own
    // lead to an engage order.
    bool const ship = std::holds_alternative<es::Ship>(target->second.static_data);
    bool const foreign_drone
        = std::holds_alternative<es::Drone>(target->second.static_data) && !is_own_drone(play, target->second);
    if (ship || foreign_drone)
        send_reliable(play, cr::DroneCommand { net::drone_order::Engage { *play.target_lock } });
}

void update_docked_camera(PlayState& play, PlayInstant now)
{
    if (!play.game.docked)
        return;
    net::StationId const station = play.game.docked->station;
    std::optional<glm::dvec2> position;
    if (play.game.zone)
        for (auto const& info : play.game.zone->stations)
            if (info.id == station)
                position = glm::dvec2(info.pos.x, info.pos.y);
    // Player stations are searched only when the zone does not list the docked station. If neither
    // knows it, the camera stays as it is.
    if (!position)
        if (auto const found = play.game.player_stations.find(station); found != play.game.player_stations.end())
            position = glm::dvec2(found->second.pos.x, found->second.pos.y);
    if (!position)
        return;
    play.orbit.target_x = position->x;
    play.orbit.target_y = position->y;
    // The angle comes from the total time docked rather than from per-frame steps, so the frame
    // rate does not affect it: after 10 s the yaw is 0.8 rad. Without a docking time it stays at
    // 0.
    double const docked_seconds
        = play.docked_since ? std::chrono::duration<double>(now - *play.docked_since).count() : 0.0;
    play.orbit.yaw = docked_seconds * docked_orbit_rate;
    engine::set_orbit_pitch(play.orbit, docked_pitch);
    // The minimum distance is applied once, while the flag is unset. Applying it every frame would
    // undo the pilot's zoom below 260.
    if (!play.flight_view.docked_camera_initialised) {
        play.orbit.distance = std::max(play.orbit.distance, docked_min_distance);
        play.flight_view.docked_camera_initialised = true;
        // Marks the camera as placed, so while this stays set update_flight_camera eases from the
        // station towards the ship instead of snapping.
        play.camera_initialised = true;
    }
}

} // namespace tervanix::client::play
