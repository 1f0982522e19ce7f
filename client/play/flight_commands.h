#pragma once
// The flight view's command keys: the presses that issue orders rather than
// steer (dock or land, jump, drone orders, the target lock, the debug overlay,
// the station list, the navigation map, the free camera) and the cameras that
// go with them (the free camera's pan, the wheel zoom, the slow orbit while
// docked).
//
//   FlightCommandKeys keys = read_flight_command_keys(frame.input);
//   apply_flight_commands(play, keys, context);   // once per flight frame, before the ship input

#include "client/play/flight_controls.h"
#include "client/play/play_state.h"
#include "engine/input.h"

#include <glm/vec2.hpp>

#include <optional>

namespace tervanix::client::play {

// Pressed this frame, except the arrows, which are held.
struct FlightCommandKeys {
    bool debug_overlay = false; // F3
    bool station_list = false;  // M
    bool free_camera = false;   // C
    bool target_lock = false;   // Tab
    bool drones = false;        // R: deploy, or recall when drones are out
    bool engage = false;        // G
    bool dock_or_land = false;  // F
    bool jump = false;          // J
    bool cancel_drive = false;  // X
    glm::dvec2 pan { 0, 0 };    // arrows held: (right - left, up - down)
    double wheel = 0;           // steps this frame
    bool navigation_map = false; // N
};

// What the frame knows around the keys.
struct FlightCommandContext {
    bool controls_active = true;    // no window holds the keyboard
    bool placement_preview = false; // a player-station placement is being previewed
    bool pointer_busy = false;      // chat, party panel or a loot marker under the pointer
    bool pointer_free = true;       // focused, the UI does not want the pointer
    std::optional<glm::dvec2> cursor; // pixels, origin top-left
    uint32_t width = 1;               // surface, pixels
    uint32_t height = 1;
    double dt = 0; // seconds
    std::optional<glm::dvec2> own_position;
};

// The keys as the window layer reports them; nothing while the UI holds the
// keyboard (the wheel then still zooms, when the pointer is the game's).
FlightCommandKeys read_flight_command_keys(const engine::InputState& input);

// The held steering keys and the cursor's point on the flight plane; the
// mouse buttons only while the pointer is the game's and the station list is
// closed; nothing while the UI holds the keyboard.
FlightKeys read_flight_keys(const engine::InputState& input, const PlayState& play, const FlightCommandContext& context);

// Applies one frame's command keys: F3 and the wheel while the controls are
// active (also docked), the rest only undocked and without a placement preview.
void apply_flight_commands(PlayState& play, const FlightCommandKeys& keys, const FlightCommandContext& context);

// Tab: locks the drawn ship, drawn drone, rock or wreck nearest the cursor
// within 60 pixels; the same target again, or nothing near, releases the lock.
void toggle_target_lock(PlayState& play, glm::dvec2 cursor, uint32_t width, uint32_t height);

// A lock on an entity that has left the game state is released, and the
// pilot is told with target_lost_notice.
inline constexpr std::string_view target_lost_notice = "Target lost";
void release_vanished_lock(PlayState& play);

// J outside every drive: the first gate of the zone whose jump radius holds
// the own ship gets the jump request.
void request_jump(PlayState& play, std::optional<glm::dvec2> own_position);

// R: deploy when no own drone is out, else recall (a hull with a drone bay only).
void order_drones(PlayState& play);
// G: send the own drones at the locked ship or foreign drone.
void engage_drones(PlayState& play);

// While docked: the camera circles the docked station slowly.
void update_docked_camera(PlayState& play, PlayInstant now);

} // namespace tervanix::client::play
