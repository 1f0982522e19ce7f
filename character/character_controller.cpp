/*
 * Advances one character by one tick. character_step checks the input and the state, then works on
 * a copy: posture and weapon requests first, then aiming, the wanted velocity, the capsule's move,
 * and last facing, gait and flags. The copy replaces the caller's state only at the end, so a
 * refused step leaves that state as it was. Equip, holster, reload, jump and land share one action
 * slot, and the weapon's progress is read from that slot's kind and age in ticks.
 */
#include "character/character_controller.h"

#include "character/ground_weapon_stats.h"
#include "character/kinematic_move.h"
#include "net/character_checks.h"
#include "net/character_world_rules.h"
#include "net/ground_weapon_rules.h"
#include "sim/flight_model.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>

namespace tervanix::character {

namespace se = character_step_error;
using net::CharacterActionKind;

namespace {

// The sub-step is the f32 value of 1/60 s, used in double precision.
constexpr double SUB_STEP_SECONDS = double(1.0f / 60.0f);
constexpr float FULL_TURN_F32 = 6.2831855f;
constexpr float HALF_TURN_F32 = 3.1415927f;
// A stick this short, or a wanted velocity this slow, asks for nothing.
constexpr double STICK_DEAD = 2.220446e-16;
constexpr double WANTED_DEAD = 2.220446049250313e-16;
// Compared with a squared speed, so the limit on the wanted speed itself is 1e-4.
constexpr double TURN_DEAD = 1e-8;
constexpr double IDLE_SPEED = 0.05;
constexpr double CEILING_TOLERANCE = 0.00001;
constexpr uint8_t AIRBORNE_GAIT = 5;

// Zero for Jump and Land makes in_progress false for them from the start, so they never make the
// weapon busy.
uint64_t action_ticks(CharacterActionKind kind)
{
    switch (kind) {
    case CharacterActionKind::Equip: return EQUIP_TICKS;
    case CharacterActionKind::Holster: return HOLSTER_TICKS;
    case CharacterActionKind::Reload: return RELOAD_TICKS;
    default: return 0; // Jump and Land are marks
    }
}

// An action of n ticks begun at tick 100 is in progress from tick 100 to tick 99 + n. An empty
// action matches no kind.
bool in_progress(const CharacterState& s, CharacterActionKind kind)
{
    return s.action == kind && s.action_start_tick <= s.tick && s.tick - s.action_start_tick < action_ticks(kind);
}

bool switching_weapon(const CharacterState& s)
{
    return in_progress(s, CharacterActionKind::Equip) || in_progress(s, CharacterActionKind::Holster);
}

// Asked before a Jump or Land mark is started, which would otherwise overwrite a weapon action
// still running in the shared slot.
bool weapon_busy(const CharacterState& s)
{
    return switching_weapon(s) || in_progress(s, CharacterActionKind::Reload);
}

bool weapon_action(const std::optional<CharacterActionKind>& action)
{
    return action == CharacterActionKind::Equip || action == CharacterActionKind::Holster
        || action == CharacterActionKind::Reload;
}

// Overwrites whatever the slot holds, so callers first check what may be replaced. The counter
// also moves when the action is cleared, and wraps from 65535 to 0.
void start_action(CharacterState& s, std::optional<CharacterActionKind> action)
{
    s.action = action;
    s.action_seq = uint16_t(s.action_seq + 1);
    s.action_start_tick = s.tick;
}

// Ages of an action count only from its start on.
bool action_aged(const CharacterState& s, CharacterActionKind kind, uint64_t ticks)
{
    return s.action == kind && s.tick >= s.action_start_tick && s.tick - s.action_start_tick >= ticks;
}

// Stores the outcome of an equip or holster once it is old enough. It has to run before a later
// action takes the slot, because the kind and start tick are lost then.
void settle_weapon_in_hand(CharacterState& s)
{
    if (action_aged(s, CharacterActionKind::Equip, EQUIP_IN_HAND_TICK))
        s.weapon_held = true;
    if (action_aged(s, CharacterActionKind::Holster, HOLSTER_OUT_OF_HAND_TICK))
        s.weapon_held = false;
}

// A wrapping counter asks again when it runs ahead of the one consumed, by
// less than half the counter's range.
bool take_request(uint8_t input_seq, uint8_t& last_seq)
{
    // With 250 consumed, 3 is a difference of 9 and is taken; 249 gives 255, which reads as -1 and
    // is refused. A counter that advanced by several still makes one request.
    if (int8_t(uint8_t(input_seq - last_seq)) <= 0)
        return false;
    last_seq = input_seq;
    return true;
}

void publish_flags(CharacterState& s, bool grounded_now, bool aiming)
{
    s.flags[GROUNDED_FLAG] = grounded_now;
    s.flags[CROUCHED_FLAG] = s.crouched;
    s.flags[WEAPON_HELD_FLAG] = s.weapon_held;
    s.flags[AIMING_FLAG] = aiming;
    s.flag_group = { false, s.crouched, s.weapon_held };
}

// The yaw must be finite. fmod keeps the sign, so a negative remainder is first lifted by a full
// turn: -4 becomes about 2.283, while 4 exceeds half a turn and becomes about -2.283.
float normalise_look_yaw(float yaw)
{
    float r = std::fmod(yaw, FULL_TURN_F32);
    if (r < 0)
        r += FULL_TURN_F32;
    if (r > HALF_TURN_F32)
        r += -FULL_TURN_F32;
    return r;
}

// Finiteness is tested before each limit because a NaN compares false with any bound and would
// pass the length and pitch tests.
std::expected<void, CharacterStepError> check_input(const CharacterInput& input)
{
    if (!std::isfinite(input.move_dir[0]) || !std::isfinite(input.move_dir[1]))
        return std::unexpected(se::NonFinite { "move_dir" });
    // In f32, so a stick of (0.6, 0.8) is exactly one long.
    float const length = std::sqrt(input.move_dir[0] * input.move_dir[0] + input.move_dir[1] * input.move_dir[1]);
    if (length > 1.0f)
        return std::unexpected(se::MoveDirTooLong { length });
    if (!std::isfinite(input.look_yaw))
        return std::unexpected(se::NonFinite { "look_yaw" });
    if (!std::isfinite(input.look_pitch))
        return std::unexpected(se::NonFinite { "look_pitch" });
    if (std::fabs(input.look_pitch) > MAX_LOOK_PITCH)
        return std::unexpected(se::LookPitchOutOfRange { input.look_pitch });
    return {};
}

struct Wanted {
    double vx = 0;
    double vy = 0;
    uint8_t gait = 0;
    double squared() const { return vx * vx + vy * vy; }
};

// The horizontal velocity the stick asks for, and the gait it would show.
Wanted wanted_velocity(const net::CharacterControllerConfig& c, const CharacterInput& input, double look_yaw,
    bool crouched, bool aiming)
{
    double const mx = input.move_dir[0];
    double const my = input.move_dir[1];
    double const m = double(std::sqrt(input.move_dir[0] * input.move_dir[0] + input.move_dir[1] * input.move_dir[1]));
    if (m <= STICK_DEAD)
        return {};
    // Turns the stick by the look yaw. At yaw 0 the sine is 0 and the cosine 1, so a stick of (0,
    // 1) moves along +x and (1, 0) along -y.
    double const s = std::sin(look_yaw);
    double const k = std::cos(look_yaw);
    double dx = s * mx + k * my;
    double dy = s * my - k * mx;
    double const d = std::sqrt(dx * dx + dy * dy);
    if (!(d > 0) || !std::isfinite(d))
        return {};
    dx /= d;
    dy /= d;
    double speed = 0;
    uint8_t gait = 0;
    if (crouched) {
        speed = double(c.crouch_speed) * m;
        gait = 4;
    } else if (input.sprint && !aiming) {
        speed = double(c.sprint_speed) * m;
        gait = 3;
    } else if (m <= 0.5) {
        speed = double(c.walk_speed) * 2 * m;
        gait = 1;
    } else {
        // Joins the walking branch without a step at half stick. With a walk speed of 2 and a jog
        // speed of 4, a stick of 0.25 gives 1, 0.5 gives 2 and 0.75 gives 3.
        speed = double(c.walk_speed) + (double(c.jog_speed) - double(c.walk_speed)) * (2 * m - 1);
        gait = 2;
    }
    return Wanted { dx * speed, dy * speed, gait };
}

// A translation for the library: no further than the world is wide, so the
// conversion to f32 is always in range.
float to_move_f32(double metres)
{
    double const limit = 4 * COLLISION_WORLD_BOUND;
    return float(std::clamp(metres, -limit, limit));
}

struct Motion {
    uint32_t collisions = 0;
    bool grounded = false;
};

// The two sub-steps: velocities towards the wanted ones, gravity, and the
// capsule moved through the world.
Motion move_through_world(const net::CharacterControllerConfig& c, CharacterCollisionWorld& world,
    CharacterState& s, const Wanted& wanted, bool grounded_now)
{
    double const height = s.crouched ? double(c.crouched_height) : double(c.standing_height);
    CapsuleMoveSettings const settings { c.radius, float(height), c.skin_width, c.max_step_height, c.min_step_width,
        c.max_slope_angle, c.ground_snap };
    double vx = s.velocity.x;
    double vy = s.velocity.y;
    double vz = s.velocity.z;
    Motion motion;
    // Two sub-steps of 1/60 s make one step 1/30 s long. The second starts from the position,
    // velocity and ground contact the first one left.
    for (int sub = 0; sub < 2; ++sub) {
        double const rate = wanted.squared() > WANTED_DEAD
            ? double(grounded_now ? c.ground_acceleration : c.air_acceleration)
            : double(c.braking);
        double const ex = wanted.vx - vx;
        double const ey = wanted.vy - vy;
        double const gap = std::sqrt(ex * ex + ey * ey);
        // The largest change of velocity in one sub-step: a rate of 30 gives about 0.5, so 2
        // heading for 4 becomes 2.5. A gap within reach closes at once, which avoids overshoot and
        // a division by zero.
        double const reach = rate * SUB_STEP_SECONDS;
        if (gap <= reach) {
            vx = wanted.vx;
            vy = wanted.vy;
        } else {
            vx += ex / gap * reach;
            vy += ey / gap * reach;
        }
        // Standing builds up no fall speed. Otherwise gravity is added with its own sign, and the
        // fall is held to the terminal velocity.
        if (grounded_now && vz <= 0)
            vz = 0;
        else
            vz = std::max(vz + double(c.gravity) * SUB_STEP_SECONDS, -double(c.terminal_velocity));

        btVector3 const want(to_move_f32(vx * SUB_STEP_SECONDS), to_move_f32(vy * SUB_STEP_SECONDS),
            to_move_f32(vz * SUB_STEP_SECONDS));
        // The position is at the feet, while the move takes the capsule's centre, half a height
        // above.
        btVector3 const center(float(s.position.x), float(s.position.y), float(s.position.z + height / 2));
        CapsuleMove const made = move_capsule(world.impl(), settings, center, want, grounded_now);
        motion.collisions += made.collisions;

        // An upward move cut short by more than the tolerance has met a ceiling. Its vz is zeroed
        // below, so the character falls at once instead of pressing upwards.
        bool const ceiling = want.z() > 0 && double(want.z()) - double(made.translation.z()) > CEILING_TOLERANCE;
        // Ground contact does not count while the character still rises, or the first sub-step of
        // a jump could end it where it began.
        grounded_now = made.grounded && (vz <= 0 || ceiling);
        if (grounded_now || ceiling)
            vz = 0;
        s.position.x += double(made.translation.x());
        s.position.y += double(made.translation.y());
        s.position.z += double(made.translation.z());
        // The horizontal velocity becomes what was really travelled, so a wall takes speed away.
        // vz is not derived this way, which keeps a climbed step from turning into vertical speed.
        vx = double(made.translation.x()) / SUB_STEP_SECONDS;
        vy = double(made.translation.y()) / SUB_STEP_SECONDS;
    }
    s.velocity = { vx, vy, vz };
    motion.grounded = grounded_now;
    return motion;
}

bool standing_capsule_blocked(const net::CharacterControllerConfig& c, CharacterCollisionWorld& world,
    const CharacterState& s)
{
    // Bullet's capsule height leaves out the two round ends: radius 0.4 and height 1.8 give 1.0.
    // The tolerance of 0 below lets any penetration block standing up.
    btCapsuleShapeZ capsule(c.radius, c.standing_height - 2 * c.radius);
    btVector3 const center(
        float(s.position.x), float(s.position.y), float(s.position.z + double(c.standing_height) / 2));
    return deepest_penetration(world.impl(), capsule, center, 0).has_value();
}

// The dead do not move: counters follow the input, nothing else happens.
void step_dead(CharacterState& s, const CharacterInput& input)
{
    s.last_jump_seq = input.jump_seq;
    s.last_equip_seq = input.equip_seq;
    s.last_reload_seq = input.reload_seq;
    s.velocity = { 0, 0, 0 };
    s.flags[AIMING_FLAG] = false;
    s.gait = 0;
    // Only a set action is cleared, so the action counter moves once and not on each dead tick.
    if (s.action)
        start_action(s, std::nullopt);
    s.flags[WEAPON_HELD_FLAG] = s.weapon_held;
    s.flag_group = { false, s.flags[CROUCHED_FLAG], s.weapon_held };
    s.tick += 1;
}

bool within_bounds(double v)
{
    return std::isfinite(v) && std::fabs(v) <= COLLISION_WORLD_BOUND;
}

} // namespace

CharacterState character_state_from_snapshot(const net::CharacterState& snapshot)
{
    CharacterState state { snapshot };
    state.crouched = snapshot.flags[CROUCHED_FLAG];
    state.weapon_held = snapshot.flags[WEAPON_HELD_FLAG];
    return state;
}

bool grounded(const CharacterState& state)
{
    return state.flags[GROUNDED_FLAG];
}

uint16_t health(const CharacterState& state)
{
    return state.combat.counters[0];
}

std::expected<CharacterController, std::string_view> new_character_controller(
    const net::CharacterControllerConfig& config)
{
    auto valid = net::validate_controller_config(config);
    if (!valid)
        return std::unexpected(valid.error());
    return CharacterController(*valid);
}

std::string character_step_error_text(const CharacterStepError& error)
{
    struct Text {
        std::string operator()(const se::NonFinite& e) const { return fmt::format("{} is not finite", e.name); }
        std::string operator()(const se::MoveDirTooLong& e) const
        {
            return fmt::format("move_dir length {} exceeds one", e.length);
        }
        std::string operator()(const se::LookPitchOutOfRange& e) const
        {
            return fmt::format("look_pitch {} is outside [{}, {}]", e.pitch, -MAX_LOOK_PITCH, MAX_LOOK_PITCH);
        }
        std::string operator()(const se::InvalidCharacter& e) const
        {
            return fmt::format("character {} is not finite or outside the local world bounds", e.part);
        }
    };
    return std::visit(Text {}, error);
}

std::expected<void, CharacterStepError> validate_character_state(const CharacterState& s)
{
    auto const& counters = s.combat.counters;
    bool const combat_valid = net::validate_ground_weapon_profile(s.weapon_profile.slot_mask,
                                  s.weapon_profile.tier_bits)
            == net::GroundWeaponCheck::Valid
        && net::ground_actor_kind_variant(s.actor_kind) < 3
        && counters[0] <= net::ground_actor_kind_maximum(s.actor_kind) && counters[1] <= MAX_MAGAZINE_AMMO
        && counters[2] <= MAX_RESERVE_AMMO;
    if (!combat_valid)
        return std::unexpected(se::InvalidCharacter { "combat" });
    if (!within_bounds(s.position.x) || !within_bounds(s.position.y) || !within_bounds(s.position.z))
        return std::unexpected(se::InvalidCharacter { "position" });
    if (!std::isfinite(s.yaw))
        return std::unexpected(se::InvalidCharacter { "yaw" });
    if (!std::isfinite(s.velocity.x) || !std::isfinite(s.velocity.y) || !std::isfinite(s.velocity.z))
        return std::unexpected(se::InvalidCharacter { "velocity" });
    return {};
}

bool weapon_is_held(const CharacterState& s)
{
    if (s.action == CharacterActionKind::Equip)
        return action_aged(s, CharacterActionKind::Equip, EQUIP_IN_HAND_TICK);
    if (s.action == CharacterActionKind::Holster)
        return !action_aged(s, CharacterActionKind::Holster, HOLSTER_OUT_OF_HAND_TICK);
    return s.weapon_held;
}

std::expected<CharacterStepReport, CharacterStepError> character_step(const CharacterController& controller,
    CharacterCollisionWorld& world, CharacterState& state, CharacterInput input)
{
    if (auto checked = check_input(input); !checked)
        return std::unexpected(checked.error());
    input.look_yaw = normalise_look_yaw(input.look_yaw);
    if (auto valid = validate_character_state(state); !valid)
        return std::unexpected(valid.error());

    net::CharacterControllerConfig const& c = controller.config();
    CharacterState s = state;
    // Without a complete profile no weapon can be held: requests are consumed, a weapon action is
    // cleared and aiming is off. A Jump or Land mark stays.
    if (!weapon_profile_complete(s.weapon_profile)) {
        s.last_equip_seq = input.equip_seq;
        s.last_reload_seq = input.reload_seq;
        s.weapon_held = false;
        s.flags[WEAPON_HELD_FLAG] = false;
        if (weapon_action(s.action))
            start_action(s, std::nullopt);
        s.flags[AIMING_FLAG] = false;
        input.aim = false;
    }
    if (health(s) == 0) {
        step_dead(s, input);
        state = s;
        return CharacterStepReport {};
    }

    refresh_collision_world(world);
    CharacterStepReport report;
    bool const was_grounded = grounded(s);
    bool grounded_now = was_grounded;
    uint8_t const old_jump_seq = s.last_jump_seq;
    s.last_jump_seq = input.jump_seq;

    if (input.crouch) {
        s.crouched = true;
    } else if (s.crouched) {
        // Crouch was released, but without room to stand the character stays crouched, and a later
        // step tries again.
        report.stand_blocked = standing_capsule_blocked(c, world, s);
        s.crouched = report.stand_blocked;
    }

    settle_weapon_in_hand(s);
    // Both counters are consumed even if the request cannot be met now, so a press during a switch
    // is dropped, not queued.
    bool const equip_request = take_request(input.equip_seq, s.last_equip_seq);
    bool const reload_request = take_request(input.reload_seq, s.last_reload_seq);
    if (!switching_weapon(s)) {
        if (equip_request) {
            // One request toggles between the two. It wins over a reload asked for in the same
            // step and replaces one in progress.
            start_action(s, weapon_is_held(s) ? CharacterActionKind::Holster : CharacterActionKind::Equip);
        } else if (reload_request && weapon_profile_complete(s.weapon_profile)
            && s.combat.counters[1] < ground_weapon_stats(s.weapon_profile).magazine_capacity
            && s.combat.counters[2] > 0 && weapon_is_held(s) && !in_progress(s, CharacterActionKind::Reload)) {
            start_action(s, CharacterActionKind::Reload);
        }
    }
    // Evaluated after the requests, so a weapon action started in this step already prevents
    // aiming.
    bool const aiming = input.aim && weapon_is_held(s) && !weapon_busy(s);

    double const look_yaw = double(input.look_yaw);
    Wanted const wanted = wanted_velocity(c, input, look_yaw, s.crouched, aiming);

    // Any change of the counter asks for a jump, unlike take_request. It was consumed above even
    // in the air, so a press there is not saved for the landing.
    if (input.jump_seq != old_jump_seq && grounded_now) {
        s.velocity.z = double(c.jump_speed);
        grounded_now = false;
        report.jumped = true;
        if (!weapon_busy(s))
            start_action(s, CharacterActionKind::Jump);
    }

    Motion const motion = move_through_world(c, world, s, wanted, grounded_now);
    grounded_now = motion.grounded;
    report.collisions = uint16_t(std::min<uint32_t>(motion.collisions, std::numeric_limits<uint16_t>::max()));

    // With neither a look to face nor a wanted direction the yaw stays, since atan2 of a near-zero
    // vector gives no useful heading.
    if (input.face_look || aiming)
        s.yaw = look_yaw;
    else if (wanted.squared() > TURN_DEAD)
        s.yaw = std::atan2(wanted.vy, wanted.vx);
    s.yaw = sim::wrap_angle(s.yaw);

    // Compared with the contact at the start of the step, so a jump that returns to the ground
    // within it reports no landing.
    if (!was_grounded && grounded_now) {
        report.landed = true;
        if (!weapon_busy(s))
            start_action(s, CharacterActionKind::Land);
    }
    double const speed = std::sqrt(s.velocity.x * s.velocity.x + s.velocity.y * s.velocity.y);
    // The speed is the one left after collisions, so a character held still by a wall shows gait 0
    // although the stick is pushed.
    s.gait = !grounded_now ? AIRBORNE_GAIT : speed < IDLE_SPEED ? 0 : wanted.gait;
    report.gait = s.gait;

    s.look_yaw = input.look_yaw;
    s.look_pitch = input.look_pitch;
    s.tick += 1;
    // Runs again after the tick has advanced, so the flags describe the weapon at the tick the
    // state now carries.
    settle_weapon_in_hand(s);
    publish_flags(s, grounded_now, aiming);

    // The move may have ended outside the world bounds; the error is then returned and the caller
    // keeps the old state.
    if (auto valid = validate_character_state(s); !valid)
        return std::unexpected(valid.error());
    state = s;
    return report;
}

} // namespace tervanix::character
