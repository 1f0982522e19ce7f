#pragma once
// One on-foot character advanced by one 1/30 s tick: the input checked, the
// capsule moved through the collision world in two 1/60 s sub-steps, crouch,
// jump and landing, and the weapon's equip, holster and reload actions. Shared
// with the server, so the same state, input and world give the same result;
// the client replays stored inputs through it to predict its own character.
//
//   auto controller = new_character_controller(world_info.controller);
//   if (!controller) show(controller.error());
//   auto report = character_step(*controller, world, state, input); // state advances on success
//
// Units: metres, seconds, radians; z up; a position is the capsule's bottom
// centre (the feet); yaw 0 faces +x and grows counter-clockwise from above.

#include "character/collision_world.h"
#include "net/character_action.h"
#include "net/character_world.h"
#include "net/snapshot_assembly.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

namespace tervanix::character {

// The input of one tick as the character input datagram carries it. The
// view tick, its fraction and `fire` travel with it and do not move anyone.
using CharacterInput = net::CharacterAction;

inline constexpr double CHARACTER_TICK_SECONDS = 1.0 / 30.0;
// Action lengths in ticks, and when the weapon reaches or leaves the hands.
inline constexpr uint64_t EQUIP_TICKS = 71;
inline constexpr uint64_t HOLSTER_TICKS = 79;
inline constexpr uint64_t RELOAD_TICKS = 60;
inline constexpr uint64_t EQUIP_IN_HAND_TICK = 17;
inline constexpr uint64_t HOLSTER_OUT_OF_HAND_TICK = 39;
// The steepest look up or down, radians (f32).
inline constexpr float MAX_LOOK_PITCH = 1.5607964f;
inline constexpr uint16_t MAX_MAGAZINE_AMMO = 42;
inline constexpr uint16_t MAX_RESERVE_AMMO = 900;

// Where the step's flags sit in the four state flags a snapshot carries.
enum CharacterFlag : size_t { GROUNDED_FLAG = 0, CROUCHED_FLAG = 1, WEAPON_HELD_FLAG = 2, AIMING_FLAG = 3 };

// The full simulated state: what a snapshot carries (the published crouch and
// weapon flags among the flags) plus the working values the step keeps.
struct CharacterState : net::CharacterState {
    // The request counters last consumed; an input whose counter differs asks
    // for one jump, equip change or reload.
    uint8_t last_jump_seq = 0;
    uint8_t last_equip_seq = 0;
    uint8_t last_reload_seq = 0;
    bool crouched = false;    // the working stance
    bool weapon_held = false; // the working weapon flag
    bool operator==(const CharacterState&) const = default;
};

// A snapshot's state made whole: the working stance and weapon flags from the
// published ones, the request counters 0 (the caller sets them from the last
// input the server applied).
CharacterState character_state_from_snapshot(const net::CharacterState& snapshot);

bool grounded(const CharacterState& state);
uint16_t health(const CharacterState& state);

// A validated configuration; only new_character_controller builds one.
class CharacterController {
public:
    const net::CharacterControllerConfig& config() const { return config_; }

private:
    friend std::expected<CharacterController, std::string_view> new_character_controller(
        const net::CharacterControllerConfig&);
    explicit CharacterController(const net::CharacterControllerConfig& config)
        : config_(config)
    {
    }
    net::CharacterControllerConfig config_;
};

// The controller, or the text of the first of the configuration checks it
// fails ("capsule dimensions are invalid", ...).
std::expected<CharacterController, std::string_view> new_character_controller(
    const net::CharacterControllerConfig& config);

struct CharacterStepReport {
    uint16_t collisions = 0; // reported over both sub-steps, saturating
    uint8_t gait = 0;
    bool jumped = false;
    bool landed = false;
    bool stand_blocked = false; // wanted to stand up and the standing capsule did not fit
    bool operator==(const CharacterStepReport&) const = default;
};

namespace character_step_error {

struct NonFinite { // "move_dir", "look_yaw" or "look_pitch"
    std::string_view name;
    bool operator==(const NonFinite&) const = default;
};
struct MoveDirTooLong {
    float length = 0;
    bool operator==(const MoveDirTooLong&) const = default;
};
struct LookPitchOutOfRange {
    float pitch = 0;
    bool operator==(const LookPitchOutOfRange&) const = default;
};
struct InvalidCharacter { // "position", "yaw", "velocity" or "combat"
    std::string_view part;
    bool operator==(const InvalidCharacter&) const = default;
};

} // namespace character_step_error

using CharacterStepError = std::variant<character_step_error::NonFinite, character_step_error::MoveDirTooLong,
    character_step_error::LookPitchOutOfRange, character_step_error::InvalidCharacter>;

// "move_dir length 1.1313709 exceeds one", "character position is not finite
// or outside the local world bounds", ...
std::string character_step_error_text(const CharacterStepError& error);

// In order: "combat" (weapon profile, actor variant, health within the
// kind's maximum, magazine <= 42, reserve <= 900), "position" (finite and
// within 100000 m on every axis), "yaw" (finite), "velocity" (finite).
std::expected<void, CharacterStepError> validate_character_state(const CharacterState& state);

// During Equip from 17 ticks after its start, during Holster until 39 ticks
// after it; otherwise the state's working weapon flag.
bool weapon_is_held(const CharacterState& state);

// Advances `state` by one tick, or leaves it untouched and says why. Refreshes
// a dirty world before moving; otherwise a pure function of its arguments.
std::expected<CharacterStepReport, CharacterStepError> character_step(const CharacterController& controller,
    CharacterCollisionWorld& world, CharacterState& state, CharacterInput input);

} // namespace tervanix::character
