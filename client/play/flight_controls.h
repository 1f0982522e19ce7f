#pragma once
// The flight view's controls and chase camera: the render tick remote
// entities are drawn at, the own-ship input record built from the held keys
// (or from the scripted autopilot), and the orbit camera that follows the
// own ship with a short look-ahead and eases its pitch.

#include "client/play/planet_set.h"
#include "client/play/play_state.h"

#include <optional>

namespace tervanix::client::play {

// What the pilot holds this frame; the window layer fills it.
struct FlightKeys {
    bool throttle_up = false;   // W
    bool throttle_down = false; // S
    bool full_stop = false;     // X
    bool turn_left = false;     // A
    bool turn_right = false;    // D
    bool boost = false;         // either Shift
    bool fire = false;          // left mouse, pointer free
    bool mine = false;          // E
    bool launch = false;        // right mouse pressed this frame
    std::optional<glm::dvec2> cursor_point; // the cursor on the flight plane
};

// The windows that take the keyboard from the ship: while any of them is
// open no steering key is read.
struct ControlBlockers {
    bool chat_has_keyboard = false;
    bool inventory_open = false;
    bool contract_log_open = false;
    bool station_editor_open = false;
    bool session_menu_open = false;
};

ControlBlockers control_blockers_of(const PlayState& play);
bool controls_blocked(const ControlBlockers& blockers);

// The ship's input while the controls are blocked: the lock stays the target,
// nothing is held or thrust, the aim and the missile counter are kept and the
// view tick follows the render tick. The held throttle setting is untouched,
// so the ship resumes it once the window closes.
net::FlightInput blocked_ship_input(const PlayState& play);

// Newest server tick + seconds since the last snapshot / (1/30) - 3.
double compute_render_tick(uint64_t server_tick, double seconds_since_snapshot);

// The view tick and its fraction in 1/255 steps; a negative tick counts as 0.
std::pair<uint64_t, uint8_t> view_tick_of(double render_tick);

// Builds the frame's ship input from the keys and the own ship's pose;
// updates the held throttle and the missile counter.
void build_ship_input(PlayState& play, const FlightKeys& keys, double dt, const std::optional<sim::ShipPose>& pose);

// F in flight: docks when the own ship is inside a station's docking circle,
// else (outside every drive) asks to land at the landing site in range.
void dock_or_land(PlayState& play, std::optional<glm::dvec2> own_position);

// The scripted autopilot's input for the next step: the bots' wander pattern
// under the play session's cruise length.
net::FlightInput autopilot_input(const PlayState& play, const sim::ShipPose& pose);

// The camera in open space: follows the pose (with a look-ahead of a quarter
// of its velocity) unless the free camera is on; pitch 52 degrees over a
// planet when `planet_tilt`, else 60.
void update_flight_camera(PlayState& play, const PlanetSet& planets, const std::optional<glm::dvec2>& pose_position,
    const std::optional<glm::dvec2>& pose_velocity, double dt, bool planet_tilt);

// Moves the camera pitch toward its goal (time constant 0.6 s); a
// non-finite dt leaves it.
void ease_orbit_pitch(engine::OrbitCamera& orbit, double dt);

} // namespace tervanix::client::play
