#pragma once
// What one frame of the navigation map asks the play session to do: travel to
// a point of interest, jump through the gate in range, or land at a site.

#include "client/play/world_transition.h"
#include "net/zone_records.h"

#include <variant>

namespace tervanix::client::play {

namespace navigation_action {
struct None {
    bool operator==(const None&) const = default;
};
struct Travel {
    net::PoiTarget target;
    bool operator==(const Travel&) const = default;
};
// Jump through the gate in whose jump radius the own ship lies.
struct Jump {
    bool operator==(const Jump&) const = default;
};
// Land at a planet's surface region.
struct Land {
    LandingSite site;
    bool operator==(const Land&) const = default;
};
} // namespace navigation_action
using NavigationAction = std::variant<navigation_action::None, navigation_action::Travel, navigation_action::Jump,
    navigation_action::Land>;

} // namespace tervanix::client::play
