#pragma once
// The pilot's own character simulated ahead of the server: each tick is stepped
// locally through the shared controller and remembered; an owner snapshot drops
// the inputs the server applied, restarts from its state and replays the rest,
// hiding a small difference behind a fading visual offset (above 1 m it snaps).
// Also keeps the recent states of the other characters for drawing, and
// forgets a character the server has stopped sending.
//
//   auto predictor = new_character_predictor(entered, info, scene, std::move(world));
//   auto message = predict_local_character_tick(*predictor, tick, input, advance_doors, tick);
//   reconcile_character_prediction(*predictor, snapshot, advance_doors); // on each owner snapshot
//
// Units: metres, radians, ticks of 1/30 s; z up.

#include "character/character_controller.h"
#include "character/collision_world.h"
#include "net/character_server_messages.h"
#include "net/character_snapshots.h"
#include "net/character_world.h"
#include "net/character_checks.h"
#include "net/ids.h"
#include "net/snapshot_assembly.h"
#include "net/world_visit.h"

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tervanix::client {

inline constexpr size_t MAX_PENDING_INPUTS = 256;
inline constexpr size_t MAX_ACTOR_HISTORY = 32;
// Remote characters remembered at once; a new one past this evicts the
// actor whose newest sample is oldest.
inline constexpr size_t MAX_REMOTE_ACTORS = 256;
// The server sends every character of the world each tick, so one that no
// remote part has named for this many server ticks (2 s) has left the world:
// its history is dropped and it is drawn no more. Named again, it comes back.
inline constexpr uint64_t REMOTE_ACTOR_DEPARTURE_TICKS = 60;
// A correction further than this (metres, strictly) snaps instead of fading.
inline constexpr double PREDICTION_SNAP_DISTANCE = 1.0;
// The visual offset's time constant, seconds.
inline constexpr double SMOOTHING_TIME_CONSTANT = 0.1;

// Brings the door colliders of the world to a tick (the door store does it).
using DoorAdvance = std::function<void(character::CharacterCollisionWorld&, uint64_t tick)>;

struct PendingCharacterInput {
    uint64_t tick = 0; // also the input's sequence number
    character::CharacterInput input; // as the player gave it, before the weapon rules
};

struct CharacterPose {
    double x = 0;
    double y = 0;
    double z = 0;
    double yaw = 0;
    bool operator==(const CharacterPose&) const = default;
};

struct CharacterInputMessage {
    net::WorldVisit visit;
    uint64_t tick = 0;
    character::CharacterInput input;
    bool operator==(const CharacterInputMessage&) const = default;
};

// One actor's recent states, oldest first, at most 32.
using ActorHistory = std::deque<std::pair<uint64_t, character::CharacterState>>;

struct CharacterPredictor {
    std::optional<uint64_t> authority_tick;
    std::optional<character::CharacterState> state;
    std::deque<PendingCharacterInput> pending; // tick order, at most 256
    character::CharacterInput last_acknowledged_input {};
    uint64_t last_acknowledged_tick = 0;
    character::CharacterCollisionWorld world;
    net::Vec3 smoothing_offset;
    character::CharacterController controller;
    std::optional<CharacterPose> previous_pose;
    bool equipment_allowed = false;
    bool aiming_allowed = false;
    net::CombatPolicy combat_policy = net::CombatPolicy::Neutral;
    net::WorldVisit visit;
    net::CharacterWorldInfo info;
    std::map<uint32_t, ActorHistory> remote_actors;
    uint64_t latest_server_tick = 0;
    uint32_t scene = 0;
    net::NetId controlled_net_id;
};

namespace prediction_error {
struct NoAuthority {
    bool operator==(const NoAuthority&) const = default;
};
struct StaleInputTick {
    uint64_t tick = 0;
    bool operator==(const StaleInputTick&) const = default;
};
struct HistoryFull {
    bool operator==(const HistoryFull&) const = default;
};
struct WrongActor {
    net::NetId snapshot;
    net::NetId expected;
    bool operator==(const WrongActor&) const = default;
};
struct Step {
    character::CharacterStepError error;
    bool operator==(const Step&) const = default;
};
struct SnapshotConversion {
    net::CharacterSnapshotError error;
    bool operator==(const SnapshotConversion&) const = default;
};
} // namespace prediction_error

using PredictionError = std::variant<prediction_error::NoAuthority, prediction_error::StaleInputTick,
    prediction_error::HistoryFull, prediction_error::WrongActor, prediction_error::Step,
    prediction_error::SnapshotConversion>;

std::string prediction_error_text(const PredictionError& error);

enum class ReconcileStatus : uint8_t { OtherVisit, Stale, AppliedFirst, Applied };
using ReconcileOutcome = std::expected<ReconcileStatus, PredictionError>;

enum class RemoteFeedStatus : uint8_t { OtherVisit, Done };

// Angles wrapped into (-pi, pi]; a value that is not finite is left alone.
double wrap_yaw(double angle);

// The predictor, or the text of the controller configuration's first failed
// check. `world` is owned by the predictor from here on.
std::expected<CharacterPredictor, std::string_view> new_character_predictor(const net::character_server_reliable::EnteredCharacterWorld& entered,
    net::CharacterWorldInfo info, uint32_t scene, character::CharacterCollisionWorld world);

// Steps the pilot's character one tick and returns what to send. The door
// colliders are brought to `door_tick` first.
std::expected<CharacterInputMessage, PredictionError> predict_local_character_tick(CharacterPredictor& predictor,
    uint64_t tick, const character::CharacterInput& input, const DoorAdvance& doors, uint64_t door_tick);

ReconcileOutcome reconcile_character_prediction(
    CharacterPredictor& predictor, const net::CharacterOwnerSnapshot& snapshot, const DoorAdvance& doors);

// Stores the other characters' states of one part; the pilot's own is skipped.
// One unconvertible state stores none of them. A character not held before
// (new, or back after it was forgotten) is logged at debug level.
std::expected<RemoteFeedStatus, net::CharacterSnapshotError> feed_remote_character_states(
    CharacterPredictor& predictor, const net::CharacterRemoteSnapshotPart& part);

// The pilot's state to draw, `alpha` of the way (0..1) through the tick.
std::optional<character::CharacterState> blend_local_character_pose(const CharacterPredictor& predictor, double alpha);

// Fades the visual offset over a frame of `dt` seconds (at most 0.25 counts).
void decay_prediction_smoothing(CharacterPredictor& predictor, double dt);

// Offers a state to an actor's history: older than the newest is refused
// (false), the same tick replaces it, the 32 newest are kept.
bool ground_actor_slot(
    std::map<uint32_t, ActorHistory>& histories, uint32_t actor, uint64_t tick, const character::CharacterState& state);

// Drops the histories whose newest state is REMOTE_ACTOR_DEPARTURE_TICKS or
// more behind `server_tick`, each logged at debug level with both ticks, so
// that a character that vanishes from view can be told from one the server
// stopped sending.
void forget_departed_actors(std::map<uint32_t, ActorHistory>& histories, uint64_t server_tick);

// The state at `time` (in ticks): the oldest before the history, interpolated
// between two held states, or the newest carried along its velocity for at
// most 3 ticks after it.
std::optional<character::CharacterState> sample_actor_history(const ActorHistory& history, double time);

// `t` of the way from a to b (0..1) at `render_tick`: positions, velocities
// and look pitch linearly, yaw and look yaw the shorter way round, the rest
// from a below one half and from b from there; the tick is the whole part of
// render_tick (0 when negative).
character::CharacterState lerp_character_state(
    const character::CharacterState& a, const character::CharacterState& b, double t, double render_tick);

// The whole part of a tick count, 0 when negative or NaN, saturating.
uint64_t whole_tick(double render_tick);

std::optional<std::pair<uint32_t, character::CharacterState>> sample_remote_actor(
    const CharacterPredictor& predictor, double time, uint32_t actor);

} // namespace tervanix::client
