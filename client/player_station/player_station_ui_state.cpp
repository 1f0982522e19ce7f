/*
 * Carries one flag through a charter purchase: queuing sets it beside the outbox push, and the
 * next charter status, or a refusal that names the purchase, returns it to idle.
 */
#include "client/player_station/player_station_ui_state.h"

namespace tervanix::client {

void queue_charter_purchase(PlayerStationUiState& state, std::deque<net::StationRequest>& outbox)
{
    state.request_state = StationPanelRequest::PurchaseCharter;
    outbox.push_back(net::station_request::PurchaseCharter { net::next_station_request_id() });
}

void apply_player_station_message(PlayerStationUiState& state, const net::PlayerStationServerMessage& message)
{
    namespace psm = net::player_station_message;
    if (auto const* status = std::get_if<psm::CharterStatus>(&message)) {
        state.charter_count = status->count;
        state.charter_price = status->price;
        state.credits = status->credits;
        state.request_state = StationPanelRequest::Idle;
    } else if (auto const* refused = std::get_if<psm::Refused>(&message)) {
        // A refusal names the request it answers, so one for another kind of request leaves the
        // purchase in flight.
        if (refused->request == net::StationRequestKind::PurchaseCharter)
            state.request_state = StationPanelRequest::Idle;
    }
}

} // namespace tervanix::client
