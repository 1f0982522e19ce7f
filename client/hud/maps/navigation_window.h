#pragma once
// The in-flight "NAVIGATION" window: a header with the zone's name and id and
// the SYSTEM / UNIVERSE scope tabs (with FIT VIEW and the zoom in the system
// scope) above the system map of the current zone or the universe map. It
// returns at most one navigation request a frame; the play session acts on
// it (travel, jump, landing). While the UI font families are missing it
// installs them and shows a placeholder.
//
//     NavigationAction action = show_navigation_map(navigation_inputs_of(play), play.navigation);
//     route_navigation_action(play, action, navigation_requests_of(play));

#include "client/hud/maps/navigation_state.h"
#include "client/hud/maps/system_map.h"
#include "client/hud/maps/universe_map.h"
#include "client/play/travel_requests.h"

#include <glm/vec2.hpp>

#include <functional>
#include <optional>
#include <vector>

struct ImGuiContext;

namespace tervanix::client::hud {

// What the window reads in one frame, all borrowed for the frame.
struct NavigationInputs {
    const net::ZoneInfo* zone = nullptr;
    const net::UniverseCatalogInfo* catalog = nullptr; // absent until the server sent a valid one
    std::optional<PilotShip> pilot;
    std::vector<glm::dvec2> other_ships;
    std::vector<net::PlayerStationInfo> player_stations; // ascending id
    std::optional<MissionAnomaly> anomaly;
    ApplyPanelStyles panel_styles = apply_map_panel_styles;
};

// The map sizes of a screen: the system map's side and the universe canvas.
struct NavigationSizes {
    float system_side = 1;
    glm::vec2 universe { 180, 180 };
};
NavigationSizes navigation_sizes(float screen_width, float screen_height);

// What the last frame drew, for tests and scripted input.
struct NavigationDrawn {
    std::vector<std::string> texts;
    std::vector<MapButton> buttons;
    SystemMapDrawn system;
    UniverseMapDrawn universe;
    bool has_text(std::string_view text) const;
};

NavigationAction show_navigation_map(const NavigationInputs& inputs, NavigationMapState& state, NavigationDrawn* drawn = nullptr);

// The tracked contract's survey while it is still to be done: its area,
// named by the contract's title, with the time dwelled in it against the
// time asked for as its scan.
std::optional<MissionAnomaly> tracked_mission_anomaly(const play::PlayState& play);

// The inputs from the play state, the tracked mission anomaly among them.
NavigationInputs navigation_inputs_of(const play::PlayState& play);

// The requests a navigation action becomes. The defaults send the travel,
// jump and landing requests over the play session's connection.
struct NavigationRequests {
    std::function<void(const net::PoiTarget&)> travel;
    std::function<void()> jump;
    std::function<void(net::PlanetId, net::SurfaceRegionId)> land;
};
NavigationRequests navigation_requests_of(play::PlayState& play);
void route_navigation_action(const NavigationAction& action, const NavigationRequests& requests);

// The in-world layer's navigation slot: the window over the play state's
// navigation state in the given UI context. The layer's open flag is the one
// the keys and buttons set and clear; the window follows it and clears it
// with its close button. The layer carries out the answer.
play::NavigationAction show_navigation_map_in_flight(play::PlayState& play, ImGuiContext* ui, NavigationDrawn* drawn = nullptr);

} // namespace tervanix::client::hud
