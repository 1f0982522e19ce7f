#pragma once
// Placing a chartered station's building zone from the flight view: the
// zone's centre follows the cursor on the flight plane, held 500 to 2000 m
// from the ship; Q and E turn it a quarter turn; a click claims the site.
// Every move or turn asks the server to check the new placement, at most
// once every 120 ms, and the flight view draws the zone's box green only
// for a clean check of exactly this placement. While a placement is open
// the ship holds a neutral input.
//
//   PlacementInput const placement = read_placement_input(frame.input, play, context);
//   apply_station_placement(play, placement, ship_pose, now);   // undocked, a placement open

#include "client/play/flight_commands.h"
#include "client/play/flight_markers.h"
#include "client/play/play_state.h"

#include <glm/vec2.hpp>

#include <optional>

namespace tervanix::client::play {

inline constexpr double placement_nearest = 500;   // metres from the ship
inline constexpr double placement_farthest = 2000; // metres from the ship
inline constexpr double placement_ahead = 700;     // metres ahead, when the cursor misses the plane
inline constexpr double placement_still = 0.001;   // metres: a smaller move keeps the checked spot

// One frame's placement input.
struct PlacementInput {
    std::optional<glm::dvec2> cursor_point; // the cursor's ray on the flight plane
    bool pointer_free = false;  // not busy, and the UI does not want the pointer
    bool claim = false;         // left mouse pressed this frame
    int quarter_turns = 0;      // E forward minus Q back, while the UI does not hold the keyboard
};

PlacementInput read_placement_input(
    const engine::InputState& input, const PlayState& play, const FlightCommandContext& context);

// The zone's centre for a cursor point: along the ship-to-point direction (the
// heading when the point is the ship's own position), at the point's
// distance held to 500..2000 m; without a point, 700 m ahead is the point.
glm::dvec2 placement_centre(glm::dvec2 ship, double heading, std::optional<glm::dvec2> point);

// Moves the open placement's centre (finite values only) and asks for a check.
void move_station_placement(PlayState& play, glm::dvec2 centre, PlayInstant now);
// Turns the open placement by quarter turns (negative: back) and asks for a check.
void rotate_station_placement(PlayState& play, int quarter_turns, PlayInstant now);
// Claims the site when the last preview approved exactly this spot.
void commit_station_placement(PlayState& play);

// One frame of an open placement: the centre follows the cursor while the
// pointer is free and a click claims; Q and E turn. Nothing without a placement.
void apply_station_placement(PlayState& play, const PlacementInput& input, const sim::ShipPose& ship, PlayInstant now);

// The ship's input while a placement is open: no target, throttle 0, nothing
// held, view tick 0; the missile counter and the aim stay.
net::FlightInput neutral_placement_input(const PlayState& play);

// The open placement as its box shows it; none without a placement.
std::optional<PlacementPreviewView> placement_preview_view(const PlayerStationSession& session);

} // namespace tervanix::client::play
