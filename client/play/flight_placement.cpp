#include "client/play/flight_placement.h"

#include "client/play/flight_controls.h"
#include "client/player_station/station_placement.h"
#include "client/settings/input_bindings.h"

#include <algorithm>
#include <cmath>

namespace tervanix::client::play {

namespace {

bool placement_key_pressed(const engine::InputState& input, BindingKey key)
{
    return engine::key_pressed(input, key_to_window_key_code(key));
}

} // namespace

PlacementInput read_placement_input(
    const engine::InputState& input, const PlayState& play, const FlightCommandContext& context)
{
    PlacementInput placement;
    if (context.cursor)
        placement.cursor_point = engine::orbit_screen_ray(
            play.orbit, context.cursor->x, context.cursor->y, double(context.width), double(context.height));
    placement.pointer_free = context.pointer_free && !context.pointer_busy;
    placement.claim = engine::mouse_button_pressed(input, { engine::ButtonKind::Left });
    if (!input.ui_wants_keyboard)
        placement.quarter_turns = int(placement_key_pressed(input, BindingKey::KeyE)) - int(placement_key_pressed(input, BindingKey::KeyQ));
    return placement;
}

glm::dvec2 placement_centre(glm::dvec2 ship, double heading, std::optional<glm::dvec2> point)
{
    glm::dvec2 const forward { std::cos(heading), std::sin(heading) };
    glm::dvec2 const target = point.value_or(ship + forward * placement_ahead);
    glm::dvec2 const offset = target - ship;
    double const distance = std::hypot(offset.x, offset.y);
    glm::dvec2 const direction = distance > 0 && std::isfinite(1.0 / distance) ? offset / distance : forward;
    return ship + direction * std::clamp(distance, placement_nearest, placement_farthest);
}

namespace {

// A pointer resting over space gives a centre that wanders in its last bits
// from frame to frame while the camera settles on the ship. The server
// checks exact spots, so each such wander would ask it again and the zone
// would flicker between checked and checking under a still pointer, and a
// click in space would claim only by luck. A move shorter than a millimetre
// keeps the spot already there (and still asks for a check that is due).
glm::dvec2 steady_centre(const PlayState& play, glm::dvec2 centre)
{
    auto const& placement = play.player_station.placement;
    if (!placement)
        return centre;
    glm::dvec2 const current { placement->current.x, placement->current.y };
    double const moved = std::hypot(centre.x - current.x, centre.y - current.y);
    return moved < placement_still ? current : centre;
}

} // namespace

void move_station_placement(PlayState& play, glm::dvec2 centre, PlayInstant now)
{
    client::move_station_placement(play.player_station, centre.x, centre.y, now);
}

void rotate_station_placement(PlayState& play, int quarter_turns, PlayInstant now)
{
    client::rotate_station_placement(play.player_station, quarter_turns, now);
}

void commit_station_placement(PlayState& play)
{
    client::commit_station_placement(play.player_station);
}

void apply_station_placement(PlayState& play, const PlacementInput& input, const sim::ShipPose& ship, PlayInstant now)
{
    if (!play.player_station.placement)
        return;
    if (input.pointer_free) {
        move_station_placement(
            play, steady_centre(play, placement_centre(ship.position, ship.heading, input.cursor_point)), now);
        if (input.claim)
            commit_station_placement(play);
    }
    if (input.quarter_turns != 0)
        rotate_station_placement(play, input.quarter_turns, now);
}

net::FlightInput neutral_placement_input(const PlayState& play)
{
    net::FlightInput input;
    input.aim_x = play.current_input.aim_x;
    input.aim_y = play.current_input.aim_y;
    input.launch_seq = play.launch_counter;
    return input;
}

std::optional<PlacementPreviewView> placement_preview_view(const PlayerStationSession& session)
{
    if (!session.placement)
        return std::nullopt;
    PlacementSession const& placement = *session.placement;
    auto const placement_of = [](const PlacementSpot& spot) {
        return net::StationPlacement { spot.zone, net::Vec2 { spot.x, spot.y }, spot.heading };
    };
    PlacementPreviewView view { .current = placement_of(placement.current) };
    // The last preview counts only once answered; one under way leaves the box red.
    if (placement.preview_state == PreviewState::Requested && !placement.preview_pending) {
        view.validated = placement_of(placement.previewed);
        view.issues = placement.issues.size();
    }
    return view;
}

} // namespace tervanix::client::play
