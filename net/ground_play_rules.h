#pragma once
// The order in which the on-foot client takes what the server streams while
// the character is in a world: owner and remote character snapshots, ground
// shots (newest first, per shooter by a wrapping sequence), the ground
// objective's statuses, and the two requests the combat HUD may send (disable
// the relay, return to boarding).
//
// Pure functions over plain state owned by the caller. Ticks are 1/30 s;
// differences of ticks saturate, shot sequences wrap at 65536.

#include "net/character_client_messages.h"
#include "net/character_snapshots.h"
#include "net/ground_combat.h"
#include "net/snapshot_assembly.h"

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tervanix::net {

// ---- character snapshots ----

struct CharacterSnapshotOrder {
    std::optional<uint64_t> last_owner_tick; // of the newest owner snapshot applied
    bool operator==(const CharacterSnapshotOrder&) const = default;
};

struct OwnerCharacterUpdate {
    CharacterState state;
    uint64_t last_input_tick = 0; // the prediction drops the inputs up to it
    bool operator==(const OwnerCharacterUpdate&) const = default;
};

struct RemoteCharacterUpdate {
    NetId net_id;
    CharacterState state; // pushed into that actor's sample ring
    bool operator==(const RemoteCharacterUpdate&) const = default;
};

// Nothing for another visit or a tick not newer than the last owner snapshot
// applied. A state for another character than the controlled one, or one
// outside its quantized ranges, fails with the status text ("character
// snapshot: owner snapshot is for NetId(4), expected NetId(9)").
std::expected<std::optional<OwnerCharacterUpdate>, std::string> apply_owner_snapshot(
    CharacterSnapshotOrder& order, const WorldVisit& held, NetId controlled, const CharacterOwnerSnapshot& snapshot);

// Every state of the part but the controlled character's, at the part's tick;
// nothing for another visit. One state outside its ranges fails the whole
// part with the status text.
std::expected<std::vector<RemoteCharacterUpdate>, std::string> apply_remote_snapshot(
    const WorldVisit& held, NetId controlled, const CharacterRemoteSnapshotPart& part);

// ---- ground shots ----

// A shot older than the newest seen by more than this is dropped.
inline constexpr uint64_t SHOT_STALE_TICKS = 12;
// Shooters remembered at once; past it the one heard from longest ago goes.
inline constexpr size_t SHOT_SHOOTER_LIMIT = 256;

struct ShooterSequence {
    uint16_t seq = 0;   // of the last shot accepted
    uint64_t tick = 0;  // of that shot
    bool operator==(const ShooterSequence&) const = default;
};

struct GroundShotOrder {
    std::optional<uint64_t> newest_tick; // of the valid shots seen
    std::map<NetId, ShooterSequence> shooters;
    bool operator==(const GroundShotOrder&) const = default;
};

enum class ShotVerdict : uint8_t { Accepted, Invalid, Stale, OutOfOrder };

// True when seq follows last: their difference, taken as a signed 16-bit
// number, is at least 1 (65535 then 0 is newer; 7 then 5 is not).
bool shot_sequence_is_newer(uint16_t seq, uint16_t last);

// Checks the shot (validate_ground_shot), then its age against the newest
// shot seen, then its shooter's sequence; an accepted shot becomes its
// shooter's last. The caller has matched the visit.
ShotVerdict accept_ground_shot(GroundShotOrder& order, const GroundShotEvent& shot);

// ---- the ground objective ----

inline constexpr uint16_t OBJECTIVE_GUARD_LIMIT = 32;

enum class ObjectiveVerdict : uint8_t { Accepted, NoRelay, Inconsistent, Older };

// At most 32 guards, an activator exactly with a channel end, no activator
// while guards remain, and past RelayOnline neither guards nor an activator.
bool objective_status_is_consistent(const GroundObjectiveStatus& status);

// For a world with a relay objective (the caller has matched the visit): the
// first consistent status is stored; a later one replaces it unless its
// generation is lower, or equal with a lower phase.
ObjectiveVerdict accept_ground_objective(
    std::optional<GroundObjectiveStatus>& stored, const GroundObjectiveStatus& status, bool world_has_relay);

// Once somebody channels or the relay is down, the wait between two relay
// activations starts again.
bool objective_resets_relay_wait(const GroundObjectiveStatus& status);

// ---- the relay and the boarding zone ----

inline constexpr double RELAY_REACH_METRES = 2.5;
inline constexpr uint64_t RELAY_REPEAT_MS = 1000;

struct RelayActivationContext {
    bool objective_in_current_visit = false;
    const GroundObjectiveStatus* status = nullptr; // the stored status; null before the first
    uint16_t health = 0;                           // the pilot's
    std::array<double, 3> character_position {};
    Vec3 relay_position;
    std::optional<uint64_t> last_sent_ms; // when this client last sent ActivateRelay
    uint64_t now_ms = 0;
};

// Every condition of the relay activation: this visit's objective, a status
// in RelayOnline with no guards and nobody channelling, the pilot alive,
// within 2.5 m (3D) of the relay, and a whole second since the last one sent.
bool may_activate_relay(const RelayActivationContext& context);

// ActivateRelay when may_activate_relay holds; the send time is noted.
std::optional<CharacterClientReliable> activate_relay_request(
    const RelayActivationContext& context, const WorldVisit& visit, std::optional<uint64_t>& last_sent_ms);

// Damage holds the return for this many ticks (5 s).
inline constexpr uint64_t BOARDING_RETURN_HOLD_TICKS = 150;

struct BoardingButton {
    bool enabled = false;
    std::string label; // "Return to Boarding", or with the whole seconds left: "Return to Boarding (3)"
    bool operator==(const BoardingButton&) const = default;
};

// Enabled once 150 ticks have passed from the pilot's damage tick to the tick
// of its latest state (at once when it never took damage), and while no return
// has been requested.
BoardingButton boarding_button(const GroundCombatState& combat, uint64_t latest_tick, bool return_requested);

} // namespace tervanix::net
