/*
 * Steps the controlled character through the shared controller ahead of the server, corrects it on
 * each accepted owner snapshot, and samples stored histories of the other characters for drawing.
 * Prediction is refused until a first owner snapshot has set a state. After that, each predicted
 * input waits in the pending list until a snapshot acknowledges it; the inputs still waiting are
 * replayed on the server's state through the same gated step. The previous pose and the smoothing
 * offset only shape what is drawn and never enter the simulation. Owner and remote snapshots share
 * one server clock, which decides when a remote history is dropped.
 */
#include "client/ground/character_prediction.h"

#include "character/ground_weapon_stats.h"
#include "common/logging.h"
#include "common/overloaded.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tervanix::client {

namespace {

using character::CharacterInput;
using character::CharacterState;

CharacterPose pose_of(const CharacterState& state)
{
    return {state.position.x, state.position.y, state.position.z, state.yaw};
}

double position_distance(const net::Vec3& a, const net::Vec3& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The world's weapon rules applied to a state before it is stepped, and to the
// input when there is one: presses of an unusable weapon are consumed without
// effect, and aiming is dropped where the world forbids it.
void gate_weapon_rules(const CharacterPredictor& predictor, CharacterState& state, CharacterInput* input)
{
    // Both the world and the state's own weapon profile must permit a weapon. The unusable branch
    // clears aiming as well, so aiming_allowed matters only when the weapon is usable.
    bool usable = predictor.equipment_allowed && character::weapon_profile_complete(state.weapon_profile);
    if (!usable) {
        if (input) {
            // With last_equip_seq at 4 and an input carrying 5, the state becomes 5, so no
            // difference is left to be read as a press, neither in this step nor in a later one
            // where the weapon is usable.
            state.last_equip_seq = input->equip_seq;
            state.last_reload_seq = input->reload_seq;
        }
        state.weapon_held = false;
        state.flags[character::WEAPON_HELD_FLAG] = false;
        state.flag_group[2] = false;
        using Kind = net::CharacterActionKind;
        // Only the weapon actions are ended; another action runs on. The sequence number moves on
        // and the start tick is renewed so that the ending shows as a change of action. The cast
        // lets 65535 wrap to 0.
        if (state.action == Kind::Equip || state.action == Kind::Holster || state.action == Kind::Reload) {
            state.action.reset();
            state.action_seq = static_cast<uint16_t>(state.action_seq + 1);
            state.action_start_tick = state.tick;
        }
        state.flags[character::AIMING_FLAG] = false;
        if (input) {
            input->aim = false;
            input->fire = false;
        }
    } else if (!predictor.aiming_allowed) {
        state.flags[character::AIMING_FLAG] = false;
        if (input)
            input->aim = false;
    }
}

// The input comes by value, so the gate's edits reach the controller but not the caller's copy.
// The state is gated in place before the step and is therefore already altered when the step
// fails; both callers pass a working copy and drop it on error.
std::expected<void, character::CharacterStepError> step_gated(
    CharacterPredictor& predictor, CharacterState& state, CharacterInput input)
{
    gate_weapon_rules(predictor, state, &input);
    auto report = character::character_step(predictor.controller, predictor.world, state, input);
    if (!report)
        return std::unexpected(report.error());
    return {};
}

// For finite values this form gives exactly a at t = 0 and exactly b at t = 1, which a + (b - a) *
// t can miss through rounding.
double prediction_lerp(double a, double b, double t) { return a * (1 - t) + b * t; }

// Owner and remote snapshots both move the server's clock on; the remote
// characters it has stopped naming are forgotten as it goes, even when no
// remote part comes any more (the last other character left).
void note_server_tick(CharacterPredictor& predictor, uint64_t tick)
{
    // The clock only moves forward: a late snapshot with an older tick leaves it alone and cannot
    // shorten the silence measured for an actor.
    predictor.latest_server_tick = std::max(predictor.latest_server_tick, tick);
    forget_departed_actors(predictor.remote_actors, predictor.latest_server_tick);
}

} // namespace

std::string prediction_error_text(const PredictionError& error)
{
    // The visitor needs a lambda for each alternative of PredictionError, so a new kind of error
    // without a text here does not compile.
    return std::visit(Overloaded {
                          [](const prediction_error::NoAuthority&) -> std::string {
                              return "character prediction has not received owner authority yet";
                          },
                          [](const prediction_error::StaleInputTick& e) {
                              return "character input tick " + std::to_string(e.tick)
                                  + " is not newer than prediction history";
                          },
                          [](const prediction_error::HistoryFull&) {
                              return "character input history reached its " + std::to_string(MAX_PENDING_INPUTS)
                                  + "-tick safety bound";
                          },
                          [](const prediction_error::WrongActor& e) {
                              return "owner snapshot is for " + net::display_text(e.snapshot) + ", expected "
                                  + net::display_text(e.expected);
                          },
                          [](const prediction_error::Step& e) { return character::character_step_error_text(e.error); },
                          [](const prediction_error::SnapshotConversion& e) {
                              return net::fmt_character_snapshot_error(e.error);
                          },
                      },
        error);
}

double wrap_yaw(double angle)
{
    if (!std::isfinite(angle))
        return angle;
    constexpr double turn = 2 * std::numbers::pi;
    // fmod keeps the sign of the angle, so a negative rest is first lifted by a turn, then the
    // upper half is moved down. -3.5 becomes about 2.78 and 3.5 becomes about -2.78; pi itself
    // stays, because the comparison is strict.
    double r = std::fmod(angle, turn);
    if (r < 0)
        r += turn;
    if (r > std::numbers::pi)
        r -= turn;
    return r;
}

uint64_t whole_tick(double render_tick)
{
    // Negated so that NaN, which fails every comparison, ends here too.
    if (!(render_tick > 0))
        return 0;
    // Far past the range the whole part saturates.
    if (render_tick >= 18446744073709551615.0)
        return UINT64_MAX;
    // The limit above rounds to 2^64 as a double, so whatever reaches this cast fits; converting a
    // value out of range would be undefined behaviour. 7.9 gives 7.
    return static_cast<uint64_t>(std::floor(render_tick));
}

std::expected<CharacterPredictor, std::string_view> new_character_predictor(const net::character_server_reliable::EnteredCharacterWorld& entered,
    net::CharacterWorldInfo info, uint32_t scene, character::CharacterCollisionWorld world)
{
    auto controller = character::new_character_controller(info.controller);
    if (!controller)
        return std::unexpected(controller.error());
    // Copied before info is moved into the result, so the initialisers below do not depend on
    // standing before that move.
    auto rules = info.rules;
    // state, authority_tick and previous_pose stay empty here; the first owner snapshot fills
    // them.
    return CharacterPredictor {
        .world = std::move(world),
        .controller = *controller,
        .equipment_allowed = rules.equipment_allowed,
        .aiming_allowed = rules.aiming_allowed,
        .combat_policy = rules.combat_policy,
        .visit = entered.visit,
        .info = std::move(info),
        .latest_server_tick = entered.server_tick,
        .scene = scene,
        .controlled_net_id = entered.controlled_net_id,
    };
}

std::expected<CharacterInputMessage, PredictionError> predict_local_character_tick(CharacterPredictor& predictor,
    uint64_t tick, const CharacterInput& input, const DoorAdvance& doors, uint64_t door_tick)
{
    if (!predictor.state)
        return std::unexpected(prediction_error::NoAuthority {});
    // Ticks must rise strictly, though gaps are fine: after 10, 12 is accepted and a second 12 is
    // not. Reconciliation relies on this order when it drops inputs from the front. As
    // last_acknowledged_tick starts at 0, tick 0 is refused.
    if (tick <= predictor.last_acknowledged_tick
        || (!predictor.pending.empty() && tick <= predictor.pending.back().tick))
        return std::unexpected(prediction_error::StaleInputTick {tick});
    // The new input is refused rather than the oldest dropped, since a replay would then leave out
    // a tick the server may still apply. Only an acknowledging owner snapshot makes room again.
    if (predictor.pending.size() >= MAX_PENDING_INPUTS)
        return std::unexpected(prediction_error::HistoryFull {});

    // The colliders must stand at their place for this tick before the character is moved against
    // them. An empty function leaves the doors as they are.
    if (doors)
        doors(predictor.world, door_tick);
    // A copy is stepped so that a failure leaves the state, the previous pose and the pending list
    // as they were; the same tick can then be offered again.
    CharacterState next = *predictor.state;
    if (auto stepped = step_gated(predictor, next, input); !stepped)
        return std::unexpected(prediction_error::Step {stepped.error()});

    predictor.previous_pose = pose_of(*predictor.state);
    predictor.state = next;
    // The input is stored and sent ungated. The replay puts it through the weapon rules again,
    // against a corrected state whose weapon profile may differ from the predicted one.
    predictor.pending.push_back({tick, input});
    return CharacterInputMessage {predictor.visit, tick, input};
}

ReconcileOutcome reconcile_character_prediction(
    CharacterPredictor& predictor, const net::CharacterOwnerSnapshot& snapshot, const DoorAdvance& doors)
{
    if (snapshot.visit != predictor.visit)
        return ReconcileStatus::OtherVisit;
    // An equal tick counts as stale, so a repeated snapshot is not applied twice.
    if (predictor.authority_tick && snapshot.tick <= *predictor.authority_tick)
        return ReconcileStatus::Stale;
    if (snapshot.state.net_id != predictor.controlled_net_id)
        return std::unexpected(prediction_error::WrongActor {snapshot.state.net_id, predictor.controlled_net_id});
    // The checks and this conversion come before any change, so a snapshot refused up to here
    // leaves the predictor untouched.
    auto converted = net::dequantize_character_state(snapshot.state, snapshot.tick);
    if (!converted)
        return std::unexpected(prediction_error::SnapshotConversion {converted.error()});
    CharacterState authoritative = character::character_state_from_snapshot(*converted);

    // The acknowledged tick never goes back: a snapshot naming a lower input tick skips this
    // block. With 5, 6 and 7 pending and last_input_tick 6, inputs 5 and 6 are popped, 6 is kept
    // as the last acknowledged input and 7 remains to be replayed. If nothing is popped, the
    // earlier acknowledged input stays.
    if (snapshot.last_input_tick >= predictor.last_acknowledged_tick) {
        while (!predictor.pending.empty() && predictor.pending.front().tick <= snapshot.last_input_tick) {
            predictor.last_acknowledged_input = predictor.pending.front().input;
            predictor.pending.pop_front();
        }
        predictor.last_acknowledged_tick = snapshot.last_input_tick;
    }

    // Presses the server has already seen must not fire again in the replay.
    authoritative.last_jump_seq = predictor.last_acknowledged_input.jump_seq;
    authoritative.last_equip_seq = predictor.last_acknowledged_input.equip_seq;
    authoritative.last_reload_seq = predictor.last_acknowledged_input.reload_seq;
    // There is no input to consume here, only the state to gate, so that the server's state obeys
    // the weapon rules even when nothing is pending and no step follows.
    gate_weapon_rules(predictor, authoritative, nullptr);

    for (const PendingCharacterInput& entry : predictor.pending) {
        // Each replayed step has to meet the doors of its own tick, which lies before the one they
        // were last advanced to when several inputs are pending.
        if (doors)
            doors(predictor.world, entry.tick);
        if (auto stepped = step_gated(predictor, authoritative, entry.input); !stepped)
            return std::unexpected(prediction_error::Step {stepped.error()});
    }

    ReconcileStatus status = ReconcileStatus::Applied;
    // With no earlier drawn position to preserve, the pose starts at the replayed state and
    // nothing slides in from elsewhere.
    if (!predictor.state) {
        predictor.previous_pose = pose_of(authoritative);
        predictor.smoothing_offset = {};
        status = ReconcileStatus::AppliedFirst;
    } else {
        // Both positions include the pending inputs, one as predicted and one as replayed, so
        // their distance measures the misprediction and not the ground covered while the snapshot
        // travelled.
        const net::Vec3 old = predictor.state->position;
        const net::Vec3& now = authoritative.position;
        double error = position_distance(old, now);
        // The previous pose jumps along with the state; otherwise the blend would sweep across the
        // gap for the rest of the tick. An error of exactly 1.0 still fades.
        if (error > PREDICTION_SNAP_DISTANCE) {
            predictor.previous_pose = pose_of(authoritative);
            predictor.smoothing_offset = {};
        } else {
            // A small error (or one that is not a number) is hidden: the drawn
            // position stays where it was and the offset fades out.
            if (predictor.previous_pose) {
                // The start of the blend gets the same correction as its end, which keeps the
                // motion within the tick. With old x 10, new x 10.4 and a start of 9.8, the start
                // becomes 10.2, still 0.2 behind.
                CharacterPose& start = *predictor.previous_pose;
                start.x += now.x - old.x;
                start.y += now.y - old.y;
                start.z += now.z - old.z;
                // The offset holds only a position, so a yaw correction shows at once. Wrapping
                // the difference takes the shorter way round.
                start.yaw = wrap_yaw(start.yaw + wrap_yaw(authoritative.yaw - predictor.state->yaw));
            } else {
                predictor.previous_pose = pose_of(authoritative);
            }
            // What is left of an earlier correction is carried over. Old x 10 with offset 0.1 was
            // drawn at 10.1; with the new x at 10.4 the offset becomes -0.3, which draws 10.1
            // again.
            const net::Vec3 drawn {old.x + predictor.smoothing_offset.x, old.y + predictor.smoothing_offset.y,
                old.z + predictor.smoothing_offset.z};
            predictor.smoothing_offset = {drawn.x - now.x, drawn.y - now.y, drawn.z - now.z};
        }
    }
    predictor.state = authoritative;
    note_server_tick(predictor, snapshot.tick);
    // Set only once the replay has succeeded, so after a step error a snapshot of this tick is not
    // taken for stale.
    predictor.authority_tick = snapshot.tick;
    return status;
}

std::expected<RemoteFeedStatus, net::CharacterSnapshotError> feed_remote_character_states(
    CharacterPredictor& predictor, const net::CharacterRemoteSnapshotPart& part)
{
    if (part.visit != predictor.visit)
        return RemoteFeedStatus::OtherVisit;
    // Collected apart from the histories, so that a failing conversion is met before the first of
    // them is changed.
    std::vector<std::pair<uint32_t, CharacterState>> converted;
    for (const net::QuantCharacterState& quantized : part.states) {
        if (quantized.net_id == predictor.controlled_net_id)
            continue;
        auto state = net::dequantize_character_state(quantized, part.tick);
        if (!state)
            return std::unexpected(state.error());
        converted.emplace_back(quantized.net_id.value, character::character_state_from_snapshot(*state));
    }
    for (const auto& [actor, state] : converted) {
        // Must be read before the call below, which creates the entry of an actor not yet held.
        bool const known = predictor.remote_actors.contains(actor);
        if (ground_actor_slot(predictor.remote_actors, actor, part.tick, state) && !known)
            TLOG_DEBUG("client::character_play", "remote character appears actor={} tick={} server_tick={}", actor, part.tick,
                predictor.latest_server_tick);
    }
    // Runs after the states are stored, so an actor returning in this part already has its new
    // tick when the departed are sought. A part without states still moves the clock.
    note_server_tick(predictor, part.tick);
    return RemoteFeedStatus::Done;
}

std::optional<CharacterState> blend_local_character_pose(const CharacterPredictor& predictor, double alpha)
{
    if (!predictor.state)
        return std::nullopt;
    // An alpha that is not finite draws the start of the tick.
    const double a = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 0.0;
    const CharacterPose current = pose_of(*predictor.state);
    const CharacterPose start = predictor.previous_pose.value_or(current);
    // Only position and yaw are blended; velocity, flags and the rest are those of the newest
    // predicted state.
    CharacterState drawn = *predictor.state;
    drawn.position.x = prediction_lerp(start.x, current.x, a) + predictor.smoothing_offset.x;
    drawn.position.y = prediction_lerp(start.y, current.y, a) + predictor.smoothing_offset.y;
    drawn.position.z = prediction_lerp(start.z, current.z, a) + predictor.smoothing_offset.z;
    // From 3.1 to -3.1 the wrapped difference is about 0.08, so halfway lies at pi; a plain blend
    // would swing back through 0.
    drawn.yaw = wrap_yaw(start.yaw + a * wrap_yaw(current.yaw - start.yaw));
    return drawn;
}

void decay_prediction_smoothing(CharacterPredictor& predictor, double dt)
{
    const double seconds = std::isfinite(dt) ? std::clamp(dt, 0.0, 0.25) : 0.0;
    // An exponential fade does not depend on how time is cut into frames: two frames of 0.05 s
    // leave about 37 percent, as does one of 0.1 s. With the cap of 0.25 s, one long frame still
    // leaves about 8 percent.
    const double factor = std::exp(-seconds / SMOOTHING_TIME_CONSTANT);
    net::Vec3& offset = predictor.smoothing_offset;
    offset = {offset.x * factor, offset.y * factor, offset.z * factor};
    // The fade alone would only approach zero; an offset shorter than 0.00001 m is ended here.
    if (offset.x * offset.x + offset.y * offset.y + offset.z * offset.z < 1e-10)
        offset = {};
}

bool ground_actor_slot(
    std::map<uint32_t, ActorHistory>& histories, uint32_t actor, uint64_t tick, const CharacterState& state)
{
    // Only an actor without an entry can evict another, and it does so before its own entry is
    // made, so the map does not pass the limit.
    if (!histories.contains(actor) && histories.size() >= MAX_REMOTE_ACTORS) {
        // A flood of new ids must not grow the map: the actor heard from
        // longest ago gives way (ties: the smaller id).
        auto quietest = std::ranges::min_element(histories, {}, [](const auto& entry) {
            return std::pair { entry.second.empty() ? uint64_t { 0 } : entry.second.back().first, entry.first };
        });
        histories.erase(quietest);
    }
    // Creates an empty history for a new actor, whose first state is therefore accepted whatever
    // its tick.
    ActorHistory& history = histories[actor];
    if (!history.empty() && history.back().first > tick)
        return false;
    if (!history.empty() && history.back().first == tick)
        history.back().second = state;
    else
        history.emplace_back(tick, state);
    while (history.size() > MAX_ACTOR_HISTORY)
        history.pop_front();
    return true;
}

void forget_departed_actors(std::map<uint32_t, ActorHistory>& histories, uint64_t server_tick)
{
    std::erase_if(histories, [server_tick](const auto& entry) {
        auto const& [actor, history] = entry;
        // The inner minimum keeps the unsigned subtraction from wrapping when a history is ahead
        // of server_tick; its age is then 0. A newest tick of 100 is kept at server tick 159 and
        // dropped at 160. An empty history is dropped at once.
        if (!history.empty() && server_tick - std::min(server_tick, history.back().first) < REMOTE_ACTOR_DEPARTURE_TICKS)
            return false;
        TLOG_DEBUG("client::character_play", "remote character forgotten actor={} last_named_tick={} server_tick={}", actor,
            history.empty() ? uint64_t { 0 } : history.back().first, server_tick);
        return true;
    });
}

std::optional<CharacterState> sample_actor_history(const ActorHistory& history, double time)
{
    if (history.empty())
        return std::nullopt;
    // Written as a negation so that a NaN time also gets the oldest state instead of reaching the
    // search below.
    if (!(time > static_cast<double>(history.front().first)))
        return history.front().second;
    const auto& [newest_tick, newest] = history.back();
    if (time >= static_cast<double>(newest_tick)) {
        // Carried forward along its velocity for at most three ticks.
        const double ahead = std::min(std::max(time - static_cast<double>(newest_tick), 0.0), 3.0)
            * character::CHARACTER_TICK_SECONDS;
        CharacterState carried = newest;
        carried.position.x += newest.velocity.x * ahead;
        carried.position.y += newest.velocity.y * ahead;
        carried.position.z += newest.velocity.z * ahead;
        // The tick follows time without the three-tick limit: ten ticks past the newest state, the
        // position is three ticks ahead but the tick is ten ahead.
        carried.tick = whole_tick(time);
        return carried;
    }
    // Here time lies strictly between the oldest and the newest tick, so the search finds an entry
    // that is not the first, and stepping back from it is valid.
    auto after = std::find_if(
        history.begin(), history.end(), [&](const auto& entry) { return static_cast<double>(entry.first) >= time; });
    auto before = std::prev(after);
    // Ticks in a history rise strictly, as ground_actor_slot keeps them; the 1.0 avoids a division
    // by zero for a history filled otherwise. Between ticks 10 and 14, time 13 gives t = 0.75.
    const double span = after->first == before->first ? 1.0 : static_cast<double>(after->first - before->first);
    const double t = std::clamp((time - static_cast<double>(before->first)) / span, 0.0, 1.0);
    return lerp_character_state(before->second, after->second, t, time);
}

CharacterState lerp_character_state(const CharacterState& a, const CharacterState& b, double t, double render_tick)
{
    // Everything discrete (kind, combat, weapon, flags, gait, action) comes
    // whole from the nearer of the two.
    CharacterState blended = t < 0.5 ? a : b;
    blended.position = {prediction_lerp(a.position.x, b.position.x, t), prediction_lerp(a.position.y, b.position.y, t),
        prediction_lerp(a.position.z, b.position.z, t)};
    blended.velocity = {prediction_lerp(a.velocity.x, b.velocity.x, t), prediction_lerp(a.velocity.y, b.velocity.y, t),
        prediction_lerp(a.velocity.z, b.velocity.z, t)};
    blended.look_pitch = static_cast<float>(prediction_lerp(a.look_pitch, b.look_pitch, t));
    blended.yaw = wrap_yaw(a.yaw + t * wrap_yaw(b.yaw - a.yaw));
    blended.look_yaw = static_cast<float>(wrap_yaw(a.look_yaw + t * wrap_yaw(static_cast<double>(b.look_yaw) - a.look_yaw)));
    // The tick comes from the sampling time and not from the nearer state: 12.6 gives 12.
    blended.tick = whole_tick(render_tick);
    return blended;
}

// An actor that was evicted or forgotten gives nothing, just like one never named, so a character
// can be missing from one sample to the next.
std::optional<std::pair<uint32_t, CharacterState>> sample_remote_actor(
    const CharacterPredictor& predictor, double time, uint32_t actor)
{
    auto found = predictor.remote_actors.find(actor);
    if (found == predictor.remote_actors.end())
        return std::nullopt;
    auto state = sample_actor_history(found->second, time);
    if (!state)
        return std::nullopt;
    return std::pair {actor, *state};
}

} // namespace tervanix::client
