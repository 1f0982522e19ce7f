#pragma once
// Fully populated player-station and ground inventory messages and records,
// for the message tests, the fuzz seeds and the loopback connection tests.
// Every field is set away from its default and most lists hold more than one
// item, so that a reader that skips or swaps a field cannot pass a round trip.

#include "net/ground_inventory.h"
#include "net/player_station_messages.h"
#include "net/station_requests.h"

#include <vector>

namespace tervanix::net::samples {

StationName station_name(std::string_view text); // the text must pass the name rule
StationLayout station_layout();                   // a valid one, with a fabricator
Document exterior_document();                     // a hub with two additions, fitting the info footprint
PlayerStationInfo player_station_info(uint64_t id);
GroundInventoryView ground_inventory_view();

// One message of each variant, in variant order.
std::vector<PlayerStationServerMessage> player_station_messages();
std::vector<StationRequest> station_requests();
std::vector<GroundInventoryMessage> ground_inventory_messages();
std::vector<GroundInventoryRequest> ground_inventory_requests();

} // namespace tervanix::net::samples
