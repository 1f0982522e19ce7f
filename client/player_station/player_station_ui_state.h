#pragma once
// The player station panel's state in the play session: the pilot's charters
// as the server last reported them, the credits the panel compares with the
// charter price, and which panel request is in flight. Requests leave through
// the in-world UI layer's station request outbox, oldest first.
//
//     if (purchase_clicked) queue_charter_purchase(play.player_station, play.play_ui.station_outbox);

#include "net/player_station_messages.h"
#include "net/station_requests.h"

#include <cstdint>
#include <deque>

namespace tervanix::client {

enum class StationPanelRequest : uint8_t { Idle = 0, PurchaseCharter = 1 };

struct PlayerStationUiState {
    uint32_t charter_count = 0;
    int64_t charter_price = 0; // 0 or less: no charter offered
    int64_t credits = 0;       // refreshed from the docked station view while the shipyard shows
    StationPanelRequest request_state = StationPanelRequest::Idle;
};

// Marks the purchase in flight and queues "PurchaseCharter" with a fresh
// random request id.
void queue_charter_purchase(PlayerStationUiState& state, std::deque<net::StationRequest>& outbox);

// The server's charter status (an answer or an update) and refusals: both end
// a purchase in flight.
void apply_player_station_message(PlayerStationUiState& state, const net::PlayerStationServerMessage& message);

} // namespace tervanix::client
