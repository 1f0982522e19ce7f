#pragma once
// The pure rules of the on-foot frame: how many fixed ticks a frame makes
// due, how the view clock follows the server, which way the character faces
// (right stick or mouse cursor), how the movement keys turn into the
// character's own frame, when an empty weapon dry-fires and how the follow
// camera eases onto the character. Units: seconds, metres, radians, ticks.
//
//   TickBudget const due = take_due_ticks(ground.tick_accumulator, dt);
//   ground.view_clock = advance_view_clock(ground.view_clock, server_tick, dt);
//   glm::vec2 move = screen_relative_move(keys, facing, camera_yaw);

#include "engine/camera.h"

#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <optional>

namespace tervanix::client {

// One on-foot tick (the f32 value read as f64) and the most backlog a frame
// keeps: thirty ticks, a second. At a few frames a second every due tick
// still runs, so walking and held fire follow the ticks rather than the
// frames; a stall of several seconds still does not turn into a longer burst
// of inputs. Thirty times the tick is exact in f64, so a stall empties the
// accumulator to 0, while a frame of exactly 1 s is a hair short of thirty.
inline constexpr double ON_FOOT_TICK_SECONDS = double(0.033333335f);
inline constexpr double ON_FOOT_BACKLOG_SECONDS = 30 * ON_FOOT_TICK_SECONDS;

struct TickBudget {
    uint32_t ticks = 0;
    double accumulator = 0; // seconds left over after the due ticks
};

// Adds a frame of `dt` seconds (non-finite or negative counts as none) to the
// accumulator, keeps at most a second of backlog and takes the due ticks.
TickBudget take_due_ticks(double accumulator, double dt);

// The clock remote characters and doors are drawn at, in ticks: it runs at
// 30 ticks a second two ticks behind the newest server tick, never more than
// three ahead of it, and snaps back when it leaves [s - 6, s + 1].
double advance_view_clock(double view_clock, uint64_t server_tick, double dt);

// The yaw from one point towards another seen from above (f32); none for
// non-finite points or points closer than 1e-4 m horizontally.
std::optional<float> yaw_toward_point(glm::dvec3 from, glm::dvec3 to);

// The yaw the right stick points at on screen, or none inside its rest.
std::optional<float> stick_yaw(double camera_yaw, glm::dvec2 stick);

// The yaw from the character towards the mouse cursor on the plane 1.2 m
// above its feet; none when the cursor is outside the window, within 16 px of
// the character's chest or the view cannot project.
std::optional<float> cursor_yaw(
    const engine::Camera& camera, glm::dvec2 cursor, uint32_t width, uint32_t height, glm::dvec3 feet);

// What decides the facing this frame.
struct FacingInputs {
    std::optional<float> facing_override;
    std::optional<glm::dvec3> feet; // the character's position, when it exists
    std::optional<glm::dvec2> cursor_baseline;
    glm::dvec2 cursor { 0.0 };
    glm::dvec2 look_stick { 0.0 };
    bool stick_facing = false;
    bool input_active = false;
    bool pointer_taken = false;
    bool panel_open = false;
};

struct FacingOutcome {
    std::optional<float> facing_override;
    std::optional<glm::dvec2> cursor_baseline;
    bool stick_facing = false;
};

// The stick wins while it is pushed; the cursor turns the character when it
// is free and, after the stick turned it, only once the mouse moves again.
FacingOutcome update_facing(const FacingInputs& in, const engine::Camera& camera, uint32_t width, uint32_t height);

// The movement slot (screen x right, y up) in the frame of a character facing
// `facing`, never longer than the slot itself: W moves towards the top of the
// screen whatever way the character faces.
std::array<float, 2> screen_relative_move(glm::dvec2 slot, float facing, float camera_yaw);

// What a press of fire with an empty magazine needs to click.
struct DryFireFacts {
    bool fire = false;
    bool fire_was_held = false;
    bool hostile = false;
    bool alive = false;
    bool magazine_empty = false;
    bool weapon_in_hands = false;
    bool weapon_action_running = false;
    bool has_encounter = false;
    bool outside_protected_zone = false;
};
bool dry_fire_due(const DryFireFacts& facts);

// The on-foot follow camera: the orthographic view and where it eases to.
struct OnFootCamera {
    engine::FollowCamera view;
    glm::dvec3 desired_target { 0.0 };
};

// Snaps onto `point` on the first frame of a visit (when it is finite),
// otherwise makes it the goal; then eases the target towards the goal with a
// 0.12 s time constant. A non-finite point leaves the goal where it was.
void follow_character(OnFootCamera& camera, glm::dvec3 point, bool snap, double dt);

// The wheel's zoom, clamped to a view height of 10..80 m; non-finite lines do nothing.
void zoom_on_foot_camera(OnFootCamera& camera, double wheel_lines);

} // namespace tervanix::client
