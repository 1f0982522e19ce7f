#pragma once
// The navigation window's state kept in the play state between frames, and
// what one frame of the window asks the play session to do.
//
//     NavigationAction action = show_navigation_map(inputs, play.navigation);
//     if (auto* travel = std::get_if<navigation_action::Travel>(&action)) send_travel(travel->target);

#include "client/hud/maps/navigation_graph.h"
#include "client/play/navigation_action.h"
#include "net/ids.h"
#include "net/zone_records.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <optional>
#include <variant>

namespace tervanix::client::hud {

enum class MapScope : uint8_t {
    System = 0,
    Universe = 1,
};

struct NavigationMapState {
    bool open = false; // cleared by the window's close button
    MapScope scope = MapScope::System;
    // The system map's view: empty centre or another zone refits it.
    std::optional<glm::dvec2> system_center; // world metres
    std::optional<net::ZoneId> system_zone;
    double system_zoom = 1.0; // kept within 0.5..8 by the map
    UniverseMapState universe;
};

// The window answers in the play session's terms.
namespace navigation_action = play::navigation_action;
using play::NavigationAction;

// The universe map's action as the window returns it: a warp to the next
// gate is a travel request to the gate's target.
NavigationAction navigation_action_of(const UniverseMapAction& action);

} // namespace tervanix::client::hud
