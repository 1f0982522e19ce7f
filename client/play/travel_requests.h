#pragma once
// The navigation map's side of the in-world interface: what the layer hands
// the map window each flight frame, and how the window's answer becomes a
// travel, jump or landing request. Every request waits while the own ship is
// under a drive (aligning, in warp or jumping): a choice made then is dropped.
//
//     NavigationMapInputs const inputs = navigation_map_inputs(play);
//     apply_navigation_action(play, show_navigation_map(play, ui, inputs));

#include "client/play/navigation_action.h"
#include "client/play/play_events.h"
#include "client/play/play_state.h"
#include "client/play/world_transition.h"

#include <glm/vec2.hpp>

#include <optional>
#include <variant>
#include <vector>

namespace tervanix::client::play {

// What the map window is given, built afresh every flight frame; the
// pointers stay valid for that frame only.
struct NavigationMapInputs {
    const net::ZoneInfo* zone = nullptr;
    std::optional<OwnVisualPose> own_pose;
    std::vector<glm::dvec2> other_ships; // metres
    // The ships, wrecks and scenery of the zone, in net id order.
    std::vector<const EntityRecord*> listed_records;
    const net::UniverseCatalogInfo* catalog = nullptr; // none until one arrived
};
NavigationMapInputs navigation_map_inputs(const PlayState& play);

// No drive: the ship may be sent somewhere else.
bool own_ship_idle(const PlayState& play);

// Sends a travel request for the target and marks it pending; nothing while
// the own ship travels. Returns whether it was sent.
bool send_travel_request(PlayState& play, const net::PoiTarget& target);

// Carries out the window's answer; nothing while the own ship travels.
void apply_navigation_action(PlayState& play, const NavigationAction& action);

} // namespace tervanix::client::play
