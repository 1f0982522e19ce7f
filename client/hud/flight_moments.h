#pragma once
// Two full-screen moments of flight and the development window: the white
// flash that fades out after a gate jump, the card that tells the pilot the
// ship was destroyed while recovery counts down, and the "Debug" window with
// live numbers and the NPC population.
//
//   paint_jump_flash(canvas, screen, play.jump_flash_start, now);
//   if (auto card = destroyed_card(play, now)) show_destroyed_card(*card);

#include "client/hud/hud_paint.h"
#include "client/play/play_state.h"

#include <functional>
#include <optional>
#include <string>

namespace tervanix::client::hud {

inline constexpr double jump_flash_seconds = 0.6;

// The flash's channel value (all four channels equal) `t` seconds after the
// jump, or none once t has reached 0.6.
std::optional<uint8_t> jump_flash_alpha(double t);
// Fills the screen on the layer "jump_flash" while the flash lasts and
// clears the flash instant once it is over.
void paint_jump_flash(HudCanvas& canvas, HudRect screen, std::optional<play::PlayInstant>& flash_start,
    play::PlayInstant now);

struct DestroyedCard {
    std::string title = "Ship destroyed";
    std::string kicker = "FLIGHT STATUS";
    std::string message;
    std::string id = "destroyed_modal";
    float width = 400;
    double remaining_s = 0; // recovery time left, never negative
    bool operator==(const DestroyedCard&) const = default;
};

// The killer's name, or none when nothing nameable destroyed the ship.
std::optional<std::string> killer_name(const DeathState& death);
// Seconds until recovery: respawn ticks / 30 minus the time since the
// destruction (0 elapsed without an instant), never below 0.
double remaining_recovery(uint32_t respawn_ticks, std::optional<play::PlayInstant> destroyed_at,
    play::PlayInstant now);
// The card while the own ship is destroyed.
std::optional<DestroyedCard> destroyed_card(const play::PlayState& play, play::PlayInstant now);
// "Respawning in 2 seconds".
std::string respawn_line(double remaining_s);
// Draws the card centred over a dimmed world that takes every click, in the
// current UI frame, with the countdown in an amber frame.
void show_destroyed_card(const DestroyedCard& card);

struct NpcCounts {
    uint32_t npc = 0, civilian = 0, crown = 0, vigil = 0;
    uint32_t miner = 0, hauler = 0, pirate = 0, police = 0;
    bool operator==(const NpcCounts&) const = default;
};
NpcCounts count_npc_ships(const GameState& game);

// What the debug window prints besides the counts.
struct DebugValues {
    NpcCounts counts;
    uint64_t input_tick = 0;
    uint64_t server_tick = 0;
    std::optional<glm::dvec2> own_position;
    double last_correction_m = 0;
    uint64_t speedups = 0;
    uint64_t skips = 0;
    play::RenderTuning tuning;
    glm::dvec3 camera_eye { 0 };
    uint32_t surface_width = 0, surface_height = 0;
    uint32_t draw_calls = 0, instances = 0, skinned = 0, culled = 0, shadow_draws = 0, planets = 0;
};
using DebugBody = std::function<void(const DebugValues&)>;
// The body's plain lines, used when no other body is bound.
void default_debug_body(const DebugValues& values);
// The "Debug" window at the top-right corner, offset (-12, 12).
void show_debug_window(const DebugValues& values, const DebugBody& body);

} // namespace tervanix::client::hud
