#pragma once
// The flight HUD's and the target card's views, built afresh every flight
// frame from the play state: speed and limits, throttle, own shield and hull,
// missiles, the hold, the drone line, the lock line, the travel or proximity
// notice and the error notice, the diagnostics; and the card of the selected
// target by what it is (ship, drone, resource deposit, cargo wreck).
//
//   auto card = build_target_panel_view(play, own_position);
//   FlightHudView view = build_flight_hud_view(play, facts, card.has_value());

#include "client/hud/flight_hud.h"
#include "client/hud/target_panel.h"
#include "client/play/play_state.h"

#include <optional>
#include <string>

namespace tervanix::client::hud {

// What the view needs besides the play state.
struct HudFrameFacts {
    play::PlayInstant now {};
    std::optional<glm::dvec2> own_position;
    uint64_t assets_loading = 0;
    uint64_t assets_failed = 0;
    uint64_t asset_bytes = 0;
    std::optional<net::PoiTarget> travel_target; // where the ship aligns or warps to
    bool boost_held = false;
    bool mining_held = false;
};

enum class TravelPhase : uint8_t { Idle, Aligning, Warp, Jumping };
TravelPhase travel_phase(uint8_t drive);

// The card of the selected target; none without a target, for a gas cloud,
// a missile, scenery without a deposit, a ship or drone without a status,
// or a non-finite position.
std::optional<TargetPanelView> build_target_panel_view(const play::PlayState& play,
    std::optional<glm::dvec2> own_position);

// The nearest gate of the zone whose jump circle holds (x, y); equal
// distances go to the gate listed first.
const net::GateInfo* nearest_gate_in_range(const net::ZoneInfo& zone, double x, double y);
// Whether (x, y) lies in one of the zone's safe circles; false without a zone.
bool point_in_safe_circle(const play::PlayState& play, double x, double y);

// The notice of the travel under way, else of the nearest proximity.
std::optional<HudNotice> state_notice(const play::PlayState& play, const HudFrameFacts& facts);
// The travel notice while it is under 3 whole seconds old, then the world
// transition's error, then the input silence notice, joined by " · ".
std::optional<HudNotice> error_notice(const play::PlayState& play, play::PlayInstant now);

struct DroneLine {
    std::string mode; // "STOWED", "GUARD", "CLOSING", "ENGAGED" or empty
    std::vector<DronePip> pips;
    std::optional<std::string> hint;
    bool operator==(const DroneLine&) const = default;
};
DroneLine drone_line(const play::PlayState& play);

bool hold_is_full(float used, float capacity, bool mining);

FlightHudView build_flight_hud_view(const play::PlayState& play, const HudFrameFacts& facts, bool target_panel_built);

// Remembers when the play state's travel notice first showed.
void track_travel_notice(play::PlayState& play, play::PlayInstant now);

} // namespace tervanix::client::hud
