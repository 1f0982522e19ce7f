#pragma once
// The ground mission's panels on foot: the station assault objective panel
// (what to do next about the relay and the commander, with the relay
// override button) and the body of the ground combat panel (health,
// ammunition, the boarding zone notice and, once defeated, the "Return to
// Boarding" countdown and button). Each panel has a pure model built from
// the state and a drawing function that reports the click.
//
//   if (show_ground_station_objective(objective, ui, 12, 92, character, pilot, allowed, now)) ...
//   show_ground_combat_hud(visuals, ui, own, visit, send, in_boarding_zone);

#include "client/ground/door_store.h"
#include "client/ground/ground_visuals.h"

#include <glm/glm.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ImGuiContext;

namespace tervanix::client {

inline constexpr double RELAY_BUTTON_REACH = 2.5;   // metres
inline constexpr uint64_t RETURN_WAIT_TICKS = 150;  // 5 s after the defeat
inline constexpr float RETURN_HOLD_SECONDS = 0.75f; // the button rests after a click

enum class HudTextStyle : uint8_t { Small, Strong, Plain };

struct HudLine {
    std::string text;
    HudTextStyle style = HudTextStyle::Plain;
    bool operator==(const HudLine&) const = default;
};

struct ObjectivePanelModel {
    uint32_t accent = 0;                 // 0xRRGGBB by phase
    std::vector<HudLine> lines;          // after the "STATION ASSAULT" caption
    std::optional<float> progress;       // the override bar, 0..1
    bool confirming = false;             // "Confirming shutdown..." under a full bar
    std::optional<bool> button_enabled;  // "Disable Relay", when shown
    std::vector<HudLine> after;          // lines under the bar or the button
};

// None until the relay's position and a status are known.
std::optional<ObjectivePanelModel> objective_panel_model(const GroundObjectiveState& objective,
    const character::CharacterState& character, net::NetId pilot, bool allow_override, std::chrono::steady_clock::time_point now);

// The panel's width in points: the room right of `left` less 32, within 100..262.
float objective_panel_width(float screen_right, float left);

// Draws the panel at (left, top); true when "Disable Relay" was clicked.
bool show_ground_station_objective(const GroundObjectiveState& objective, ImGuiContext* ui, float left, float top,
    const character::CharacterState& character, net::NetId pilot, bool allow_override, std::chrono::steady_clock::time_point now);

// Whole seconds until a defeated character may return (rounded up), 0 once it may.
uint64_t return_countdown_seconds(const character::CharacterState& character);
// "Return to Boarding (4)" while counting, then "Return to Boarding".
std::string return_button_label(uint64_t seconds);

struct CombatPanelModel {
    std::string health;   // "100 HP"
    std::string magazine; // "12 / 30"
    std::string reserve;  // "Reserve 90"
    bool boarding_zone = false;
    std::optional<std::string> return_label; // only while defeated
    bool return_enabled = false;
};
CombatPanelModel combat_panel_model(const character::CharacterState& character, bool in_boarding_zone, bool return_requested);

// The combat panel at the bottom centre; a click on the return button sends
// the request through `send_return` and holds the button for a moment.
void show_ground_combat_hud(GroundVisuals& visuals, ImGuiContext* ui, const character::CharacterState& own,
    const net::WorldVisit& visit, const std::function<void(const net::WorldVisit&)>& send_return, bool in_boarding_zone);

} // namespace tervanix::client
