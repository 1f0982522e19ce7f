/*
 * Judges streamed snapshots, shots and objective statuses against state the caller passes in, and
 * works out from such state what the combat HUD may offer. Nothing is kept here between calls:
 * what has to be remembered is written through reference parameters, so the caller must hand the
 * same objects back each time. Snapshots for another visit give an empty result, whereas a state
 * that cannot be dequantized gives an error text. Shots and objective statuses give a verdict
 * instead.
 */
#include "net/ground_play_rules.h"

#include "net/character_checks.h"
#include "net/economy_diagnostics.h"
#include "net/wire_rules.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace tervanix::net {

namespace {

std::string snapshot_status(std::string_view failure)
{
    return "character snapshot: " + std::string(failure);
}

} // namespace

std::expected<std::optional<OwnerCharacterUpdate>, std::string> apply_owner_snapshot(
    CharacterSnapshotOrder& order, const WorldVisit& held, NetId controlled, const CharacterOwnerSnapshot& snapshot)
{
    if (snapshot.visit != held)
        return std::nullopt;
    // An equal tick is refused too, so a repeated snapshot is applied once. This comes before the
    // identity check, so a late snapshot for another character is dropped quietly instead of
    // reported.
    if (order.last_owner_tick && snapshot.tick <= *order.last_owner_tick)
        return std::nullopt;
    if (snapshot.state.net_id != controlled)
        return std::unexpected(snapshot_status(fmt::format(
            "owner snapshot is for {}, expected {}", wire_text(snapshot.state.net_id), wire_text(controlled))));
    auto state = dequantize_character_state(snapshot.state, snapshot.tick);
    if (!state)
        return std::unexpected(snapshot_status(fmt_character_snapshot_error(state.error())));
    // Noted only once the state has dequantized, so a snapshot that failed does not block a good
    // one with the same tick.
    order.last_owner_tick = snapshot.tick;
    return OwnerCharacterUpdate { std::move(*state), snapshot.last_input_tick };
}

std::expected<std::vector<RemoteCharacterUpdate>, std::string> apply_remote_snapshot(
    const WorldVisit& held, NetId controlled, const CharacterRemoteSnapshotPart& part)
{
    std::vector<RemoteCharacterUpdate> updates;
    if (part.visit != held)
        return updates;
    updates.reserve(part.states.size());
    for (const QuantCharacterState& quantized : part.states) {
        // Skipped before dequantizing, so a bad state of the controlled character cannot fail the
        // part for the others.
        if (quantized.net_id == controlled)
            continue;
        auto state = dequantize_character_state(quantized, part.tick);
        // Updates gathered so far are discarded with the vector: the caller gets the whole part or
        // none of it.
        if (!state)
            return std::unexpected(snapshot_status(fmt_character_snapshot_error(state.error())));
        updates.push_back({ quantized.net_id, std::move(*state) });
    }
    return updates;
}

// ---- ground shots ----

bool shot_sequence_is_newer(uint16_t seq, uint16_t last)
{
    // The operands are promoted to int, so the inner cast brings the difference back modulo 65536
    // before it is read as signed. For 0 after 65535 that is -65535, then 1; for 5 after 7 it is
    // -2, then 65534, then -2 again. Numbers exactly 32768 apart give -32768, so neither counts as
    // newer than the other.
    auto const difference = static_cast<int16_t>(static_cast<uint16_t>(seq - last));
    return difference >= 1;
}

namespace {

void remember_shooter(GroundShotOrder& order, NetId shooter, ShooterSequence sequence)
{
    // Only a shooter not yet in the map can push another out; a known one is updated in place even
    // when the map is full. The entry with the lowest accepted tick goes, and its sequence is
    // forgotten, so that shooter's next shot is taken without a sequence check.
    if (!order.shooters.contains(shooter) && order.shooters.size() >= SHOT_SHOOTER_LIMIT) {
        auto const oldest = std::ranges::min_element(order.shooters, {},
            [](const auto& entry) { return entry.second.tick; });
        order.shooters.erase(oldest);
    }
    order.shooters[shooter] = sequence;
}

} // namespace

ShotVerdict accept_ground_shot(GroundShotOrder& order, const GroundShotEvent& shot)
{
    if (!validate_ground_shot(shot))
        return ShotVerdict::Invalid;
    // The difference saturates, so a shot ahead of the newest counts as age 0. With the newest at
    // 100, a shot at 88 has age 12 and passes, while one at 87 has age 13 and is stale.
    if (order.newest_tick && ticks_between(shot.tick, *order.newest_tick) > SHOT_STALE_TICKS)
        return ShotVerdict::Stale;
    // The maximum keeps a late shot from moving the mark back. It is raised before the sequence
    // check, so a shot then refused as out of order still ages the others.
    order.newest_tick = std::max(order.newest_tick.value_or(0), shot.tick);
    auto const known = order.shooters.find(shot.shooter);
    if (known != order.shooters.end() && !shot_sequence_is_newer(shot.seq, known->second.seq))
        return ShotVerdict::OutOfOrder;
    remember_shooter(order, shot.shooter, { shot.seq, shot.tick });
    return ShotVerdict::Accepted;
}

// ---- the ground objective ----

bool objective_status_is_consistent(const GroundObjectiveStatus& status)
{
    if (status.guards_remaining > OBJECTIVE_GUARD_LIMIT)
        return false;
    if (status.activator.has_value() != status.channel_end_tick.has_value())
        return false;
    // Guards alone, a channel alone or neither are all valid while the relay is online; only both
    // together are refused.
    if (status.phase == GroundObjectivePhase::RelayOnline)
        return !(status.guards_remaining > 0 && status.activator);
    return status.guards_remaining == 0 && !status.activator;
}

ObjectiveVerdict accept_ground_objective(
    std::optional<GroundObjectiveStatus>& stored, const GroundObjectiveStatus& status, bool world_has_relay)
{
    if (!world_has_relay)
        return ObjectiveVerdict::NoRelay;
    if (!objective_status_is_consistent(status))
        return ObjectiveVerdict::Inconsistent;
    if (stored) {
        // Pairs compare generation first, so (3, RelayOnline) replaces (2, Cleared). This relies
        // on the phases being declared in the order they are played. Equal pairs also replace,
        // which lets a new guard count or activator through within one phase.
        auto const order = [](const GroundObjectiveStatus& s) {
            return std::pair { s.generation, static_cast<uint8_t>(s.phase) };
        };
        if (order(status) < order(*stored))
            return ObjectiveVerdict::Older;
    }
    stored = status;
    return ObjectiveVerdict::Accepted;
}

bool objective_resets_relay_wait(const GroundObjectiveStatus& status)
{
    return status.activator.has_value() || status.phase != GroundObjectivePhase::RelayOnline;
}

// ---- the relay and the boarding zone ----

bool may_activate_relay(const RelayActivationContext& context)
{
    if (!context.objective_in_current_visit || !context.status)
        return false;
    const GroundObjectiveStatus& status = *context.status;
    if (status.phase != GroundObjectivePhase::RelayOnline || status.guards_remaining > 0 || status.activator)
        return false;
    if (context.health == 0)
        return false;
    auto const& p = context.character_position;
    Vec3 const& relay = context.relay_position;
    double const reach = std::hypot(p[0] - relay.x, p[1] - relay.y, p[2] - relay.z);
    // Not finite anywhere: the distance is NaN and fails the comparison.
    if (!(reach <= RELAY_REACH_METRES))
        return false;
    // The first request needs no wait, and a gap of exactly 1000 ms is enough. If now_ms lies
    // before the last send, the difference saturates to 0 and the request is held back.
    return !context.last_sent_ms || ticks_between(*context.last_sent_ms, context.now_ms) >= RELAY_REPEAT_MS;
}

std::optional<CharacterClientReliable> activate_relay_request(
    const RelayActivationContext& context, const WorldVisit& visit, std::optional<uint64_t>& last_sent_ms)
{
    if (!may_activate_relay(context))
        return std::nullopt;
    // Written only when a request is returned. The context carries its own copy of the send time,
    // so the caller must put this value into the next context for the repeat limit to work.
    last_sent_ms = context.now_ms;
    return character_client_reliable::ActivateRelay { { visit } };
}

BoardingButton boarding_button(const GroundCombatState& combat, uint64_t latest_tick, bool return_requested)
{
    static constexpr std::string_view label = "Return to Boarding";
    // Without this test a pilot never hurt, whose damage tick is 0, would see a countdown during
    // the first 150 ticks.
    bool const damaged = combat.damage_tick != 0 || combat.damage_value != 0;
    uint64_t const elapsed = ticks_between(combat.damage_tick, latest_tick);
    if (damaged && elapsed < BOARDING_RETURN_HOLD_TICKS) {
        constexpr uint64_t ticks_per_second = 30;
        uint64_t const remaining = BOARDING_RETURN_HOLD_TICKS - elapsed;
        // Rounds up, so the label never shows 0 while the button is held: 150 ticks left give 5,
        // 61 give 3 and 1 gives 1.
        uint64_t const seconds = (remaining + ticks_per_second - 1) / ticks_per_second;
        return { false, fmt::format("{} ({})", label, seconds) };
    }
    return { !return_requested, std::string(label) };
}

} // namespace tervanix::net
