#include "client/play/flight_placement.h"

#include "client/play/flight_controls.h"
#include "client/settings/input_bindings.h"

#include <algorithm>
#include <cmath>

namespace tervanix::client::play {

namespace {

bool pressed(const engine::InputState& input, BindingKey key)
{
    return engine::key_pressed(input, key_to_window_key_code(key));
}

net::StationPlacement placement_of(const StationPlacementProposal& proposal)
{
    return net::StationPlacement { proposal.zone, net::Vec2 { proposal.x, proposal.y }, proposal.heading };
}

// Asks the server to check the proposal when it changed since the last check
// asked and that was at least 120 ms ago.
void maybe_preview_placement(PlayState& play, PlayInstant now)
{
    PlayUiState& ui = play.play_ui;
    net::StationPlacement const placement = placement_of(*ui.placement_proposal);
    if (!ui.placement_previews.should_send(placement, now))
        return;
    ui.station_outbox.push_back(net::station_request::PreviewPlacement { net::next_placement_request_id(), placement });
    ui.placement_previews.sent(placement, now);
    ui.placement_check_pending = true;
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
        placement.quarter_turns = int(pressed(input, BindingKey::KeyE)) - int(pressed(input, BindingKey::KeyQ));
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

void move_station_placement(PlayState& play, glm::dvec2 centre, PlayInstant now)
{
    auto& proposal = play.play_ui.placement_proposal;
    if (!proposal)
        return;
    if (std::isfinite(centre.x) && std::isfinite(centre.y)) {
        proposal->x = centre.x;
        proposal->y = centre.y;
    }
    maybe_preview_placement(play, now);
}

void rotate_station_placement(PlayState& play, int quarter_turns, PlayInstant now)
{
    auto& proposal = play.play_ui.placement_proposal;
    if (!proposal)
        return;
    proposal->heading = net::turn_station_heading(proposal->heading, quarter_turns);
    maybe_preview_placement(play, now);
}

void commit_station_placement(PlayState& play)
{
    if (play.play_ui.placement_proposal && play.flight_view.claim_station_site)
        play.flight_view.claim_station_site(play);
}

void apply_station_placement(PlayState& play, const PlacementInput& input, const sim::ShipPose& ship, PlayInstant now)
{
    if (!play.play_ui.placement_proposal)
        return;
    if (input.pointer_free) {
        move_station_placement(play, placement_centre(ship.position, ship.heading, input.cursor_point), now);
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

std::optional<PlacementPreviewView> placement_preview_view(const PlayUiState& ui)
{
    if (!ui.placement_proposal)
        return std::nullopt;
    PlacementPreviewView view { .current = placement_of(*ui.placement_proposal) };
    // The last check counts only once answered; a check under way leaves
    // the box red.
    if (ui.placement_check && !ui.placement_check_pending) {
        StationPlacementCheck const& check = *ui.placement_check;
        view.validated = net::StationPlacement { check.zone, net::Vec2 { check.x, check.y }, check.heading };
        view.issues = check.issues.size();
    }
    return view;
}

} // namespace tervanix::client::play
