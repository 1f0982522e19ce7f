#pragma once
// What the in-world UI layer keeps between frames: the travel and jump requests
// waiting for the server, the contract request in flight and the flags of
// the windows the layer opens and closes. One record, a member of PlayState,
// so that the layer's steps read and change it in one place.

#include "client/contracts/contract_state.h"
#include "client/pilot/pilot_services_ui.h"
#include "client/technology/tech_tree_state.h"
#include "net/client_messages.h"
#include "net/quest_messages.h"
#include "net/station_requests.h"
#include "net/world_visit.h"
#include "net/zone_records.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace tervanix::client::play {

// The suit colour the server confirmed in one visit (24-bit RGB): Pilot
// Services starts from it while the pilot stays in that visit.
struct AppearanceChange {
    uint32_t colour = 0;
    net::WorldVisit visit;
};

struct PlayUiState {
    bool navigation_map_open = false;
    std::optional<net::PoiTarget> travel_target;
    // The count of inputs sent when the request left; the in-world frame does
    // not repeat a request of the same kind for a while after it.
    std::optional<uint64_t> travel_request_sent_at;
    std::optional<uint64_t> jump_request_sent_at;

    // The contract log, the agent's board, the request in flight and the last refusal.
    contracts::ContractUiState contracts;

    std::optional<uint32_t> appearance_preview; // shown while Pilot Services is open
    std::optional<AppearanceChange> pending_appearance_change;
    std::optional<uint32_t> pilot_services_preview; // the window's own choice, while open
    // What the on-foot service windows drew in their last frame.
    technology::TechnologyWindowDrawn technology_drawn;
    pilot::PilotServicesDrawn pilot_services_drawn;

};

} // namespace tervanix::client::play
