#pragma once
// The player-station overlay of the flight view: the "STATIONS" shortcut, the
// outline of a proposed 400 x 400 m building zone drawn on the world with its
// check status, the placement window and the owned-station directory, and
// what the directory's answer does (charter a station, travel to one).
//
//     show_station_overlay(play, frame, callees);   // in flight only

#include "client/play/play_state.h"

#include <glm/vec2.hpp>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct ImGuiContext;

namespace tervanix::client::play {

// Where the building zone is shown, and the server's last word on it.
struct StationPlacementProposal {
    double x = 0;       // metres
    double y = 0;       // metres
    double heading = 0; // radians
    net::ZoneId zone;
};

struct StationPlacementCheck {
    double x = 0;
    double y = 0;
    double heading = 0;
    net::ZoneId zone;
    std::vector<std::string> issues;
};

// The open placement as the overlay reads it: the zone, the answered
// preview (none before one) and whether a newer one is under way.
struct PlacementOverlayInputs {
    StationPlacementProposal proposal;
    std::optional<StationPlacementCheck> check;
    bool check_pending = false;
};
PlacementOverlayInputs placement_overlay_inputs(const PlacementSession& placement);

enum class PlacementStatus : uint8_t {
    Ready,
    CheckingOrBlocked,
};

// READY only for a finished check of exactly this position, zone and
// heading (headings compared modulo a full turn, within 1e-9 rad) that lists
// no issue.
PlacementStatus placement_status(
    const StationPlacementProposal& proposal, const std::optional<StationPlacementCheck>& check, bool check_pending);

// "400 x 400 m  |  READY" or "400 x 400 m  |  CHECKING / BLOCKED".
std::string placement_label(PlacementStatus status);

// The zone's corners in metres, in the order (-200, -200), (200, -200),
// (200, 200), (-200, 200) turned by the proposal's heading.
std::array<glm::dvec2, 4> placement_corners(const StationPlacementProposal& proposal);

// A world point (metres) to a pixel, or none when it cannot be shown.
using ProjectToPixels = std::function<std::optional<glm::vec2>(double x, double y)>;

struct PlacementOverlay {
    std::array<glm::vec2, 4> corners; // UI points
    PlacementStatus status = PlacementStatus::CheckingOrBlocked;
    std::string label;
    glm::vec2 label_anchor { 0, 0 }; // the label's bottom centre, UI points
};

// The outline to draw this frame; none when a corner cannot be projected.
// `ui_scale` is pixels per UI point (taken as at least 0.1).
std::optional<PlacementOverlay> placement_overlay(const StationPlacementProposal& proposal,
    const std::optional<StationPlacementCheck>& check, bool check_pending, const ProjectToPixels& project,
    float ui_scale);

// What the owned-station directory answers.
namespace directory_action {
struct Nothing { };
struct Charter { };
struct Travel {
    net::PoiTarget target;
};
} // namespace directory_action
using DirectoryAction = std::variant<directory_action::Nothing, directory_action::Charter, directory_action::Travel>;

struct DirectoryInputs {
    std::optional<net::ZoneId> zone; // the active ship's zone, when there is one
    const net::UniverseCatalogInfo* catalog = nullptr;
    bool may_act = false;
    bool open_flight = false; // not docked, no world transition, no placement
};

// The windows of the player-station screens, as the overlay calls them.
struct StationOverlayCallees {
    // The "STATIONS" button in the "owned_station_shortcut" area.
    std::function<void(PlayState&, ImGuiContext*)> show_stations_button;
    std::function<void(PlayState&, ImGuiContext*)> show_station_placement_window;
    std::function<DirectoryAction(PlayState&, ImGuiContext*, const DirectoryInputs&)> show_owned_station_directory;
    std::function<void(PlayState&, net::ZoneId, const sim::ShipPose&, PlayInstant)> submit_station_charter;
};
StationOverlayCallees default_station_overlay_callees();

// The directory may start a charter or a trip: no drive, ship alive, no
// placement under way.
bool station_directory_may_act(const PlayState& play);

void apply_directory_action(PlayState& play, const DirectoryAction& action, PlayInstant now,
    const StationOverlayCallees& callees);

struct OverlayFrame {
    ImGuiContext* ui = nullptr;
    ProjectToPixels project;
    PlayInstant now {};
};

// The whole overlay step of one flight frame.
void show_station_overlay(PlayState& play, const OverlayFrame& frame, const StationOverlayCallees& callees);

// The stations button itself: 124 x 36 points, orange; a click closes the
// navigation map, opens the directory and queues its refresh.
void draw_stations_button(PlayState& play, ImGuiContext* ui);

} // namespace tervanix::client::play
