#pragma once
// The docked station operations window's state, kept by the play session for
// its whole life (it survives undocking), and the eight station actions the
// window hands to its caller. The server's answers change the state between
// frames through the apply functions below; no UI toolkit is needed here.
//
//     if (auto action = show_station_operations(...)) {
//         mark_station_request_sent(play.station_window, *action);
//         send_reliable(play, to_client_message(std::move(*action)));
//     }

#include "net/character_world.h"
#include "net/client_messages.h"
#include "net/station_records.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tervanix::client::station {

using StationInstant = std::chrono::steady_clock::time_point;

enum class StationTab : uint8_t { Hangar = 0, DroneBay = 1, Cargo = 2, Market = 3, Shipyard = 4, Control = 5 };
inline constexpr std::array<StationTab, 6> station_tab_order { StationTab::Hangar, StationTab::DroneBay,
    StationTab::Cargo, StationTab::Market, StationTab::Shipyard, StationTab::Control };
// "Hangar", "Drone Bay", "Cargo", "Market", "Shipyard", "Control".
std::string_view station_tab_label(StationTab tab);

// The reason of the last refusal, shown in red for three whole seconds.
struct StationErrorNotice {
    std::string text;
    StationInstant shown_at;
};

// Credits the last sale brought; shown while `shown_at` is set.
struct StationCreditsNotice {
    int64_t amount = 0;
    std::optional<StationInstant> shown_at;
};

struct StationWindowState {
    std::optional<StationErrorNotice> error_notice;
    StationCreditsNotice credits_notice;
    std::map<std::string, double, std::less<>> load_quantities; // resource id -> units to load
    std::map<std::string, double, std::less<>> buy_quantities;  // resource id -> units to buy
    std::map<std::string, std::string, std::less<>> hull_colors; // hull id -> colour name
    std::map<std::string, std::string, std::less<>> ship_names;  // hull id -> name being typed
    bool pending = false;      // an action was sent and is not answered yet
    bool pending_sale = false; // that action sells
    StationTab selected_tab = StationTab::Hangar;
};

// The station actions: each is the client message of the same name that the
// window's caller sends.
using UndockShip = net::client_reliable::Undock;
using UnloadCargo = net::client_reliable::Unload;
using LoadCargo = net::client_reliable::Load;
using SellResource = net::client_reliable::Sell;
using BuyResource = net::client_reliable::Buy;
using BuildHull = net::client_reliable::BuyShip;
using RepairShip = net::client_reliable::Repair;
using RebuildDrone = net::client_reliable::RebuildDrone;
using StationAction
    = std::variant<UndockShip, UnloadCargo, LoadCargo, SellResource, BuyResource, BuildHull, RepairShip, RebuildDrone>;

net::ClientReliable to_client_message(StationAction action);

// The caller's side once an action was produced: the window waits for the
// answer, and remembers whether the request sells.
void mark_station_request_sent(StationWindowState& state, const StationAction& action);

// `StationUpdated`: the view the game state now holds (none when it holds
// none), the credits the play session tracked before it. The tracked credits
// become the view's.
void apply_station_updated(StationWindowState& state, std::optional<int64_t>& tracked_credits,
    const net::StationView* view, StationInstant now);
void apply_station_refused(StationWindowState& state, std::string reason, StationInstant now);
// `Docked` does what `StationUpdated` does; the first dock of the session or
// after a respawn also forgets the quantities, colours and names typed.
void apply_docked(StationWindowState& state, std::optional<int64_t>& tracked_credits, const net::StationView* view,
    StationInstant now, bool first_dock);
void apply_station_respawn(StationWindowState& state);

// Drops the error notice after three whole seconds and hides the credits
// notice once 1.5 s have passed.
void expire_station_notices(StationWindowState& state, StationInstant now);

// The tab an authorised on-foot interaction opens. `dock_control_can_edit`
// is the player station interior's edit right while the pilot stands in
// one (none elsewhere): with it Dock Control opens Control, without it
// Hangar; outside a player station Dock Control leaves the tab alone, as do
// the services the window does not carry.
void select_station_tab_for_service(
    StationWindowState& state, net::CharacterService service, std::optional<bool> dock_control_can_edit);

} // namespace tervanix::client::station
