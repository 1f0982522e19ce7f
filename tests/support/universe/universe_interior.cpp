/*
 * Serves pilots walking a station interior, with an OnFootCharacter holding the state of one
 * visit. start_on_foot makes a character that has not entered yet; accept_world_ready gives it a
 * controller and a collision world and sets `entered`, on which input, snapshots and answers to
 * requests depend. Inputs gather in `pending` by tick until step_on_foot runs them in order and
 * returns the owner snapshot, while remote_walkers builds the other pilots' view from the same
 * states. Requests are matched against the visit and the interior's interactables, and one that
 * fits neither gets no positive answer.
 */
#include "tests/support/universe/universe_interior.h"

#include "tests/character/character_fixtures.h"
#include "tests/support/universe/wire_quantize.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tervanix::test {

// The suit colour is not part of CharacterState, so it is not filled in here; step_on_foot and
// remote_walkers set it on the result. The state's own tick is left out too, as the snapshots
// carry theirs separately.
net::QuantCharacterState quantize_character_state(const character::CharacterState& s, net::NetId net_id)
{
    net::QuantCharacterState q;
    q.net_id = net_id;
    q.combat = s.combat;
    q.weapon_profile = s.weapon_profile;
    q.x = character_position_steps(s.position.x);
    q.y = character_position_steps(s.position.y);
    q.z = character_position_steps(s.position.z);
    q.yaw = angle_steps(s.yaw);
    q.vx = character_velocity_steps(s.velocity.x);
    q.vy = character_velocity_steps(s.velocity.y);
    q.vz = character_velocity_steps(s.velocity.z);
    q.look_yaw = angle_steps(s.look_yaw);
    q.look_pitch = look_pitch_steps(s.look_pitch);
    // Flag n goes to bit n: with flags 0 and 2 set, 1 and 4 are or-ed in, which makes 5.
    for (unsigned bit = 0; bit < 4; ++bit)
        q.flags |= static_cast<uint8_t>(s.flags[bit] << bit);
    q.gait = s.gait;
    // Zero stands for no action, so the enumerators are sent one higher: the action with value 0
    // goes out as 1.
    q.action = s.action ? static_cast<uint8_t>(static_cast<uint8_t>(*s.action) + 1) : 0;
    q.action_seq = s.action_seq;
    q.action_start_tick = s.action_start_tick;
    return q;
}

net::CharacterControllerConfig pilot_controller()
{
    return character::fixtures::test_config();
}

// The character comes back with `entered` false and neither world nor controller, so it takes no
// input and yields no snapshot until accept_world_ready. A stored spot can replace the spawn
// through stand_at.
OnFootCharacter start_on_foot(
    const StationInteriorSettings& settings, const net::WorldVisit& visit, net::NetId net_id, uint64_t tick)
{
    OnFootCharacter character;
    character.visit = visit;
    character.net_id = net_id;
    character.state.position = settings.spawn;
    character.state.combat.counters = { 100, 30, 60 };
    character.state.weapon_profile = { 0x95, 0 };
    character.state.flags[0] = true; // grounded
    character.state.tick = tick;
    return character;
}

std::optional<OnFootSpot> spot_of(const OnFootCharacter& character, const StationInteriorSettings& settings)
{
    if (!character.entered)
        return std::nullopt;
    // The spot is tagged with the hash from `settings`, so these must be the settings of the world
    // the character is walking; stand_at compares that tag on the return.
    return OnFootSpot { settings.info.content_hash, character.state.position, character.state.yaw,
        character.state.look_yaw };
}

void stand_at(OnFootCharacter& character, const StationInteriorSettings& settings, const std::optional<OnFootSpot>& spot)
{
    if (!spot || spot->world != settings.info.content_hash)
        return;
    // Position, yaw and look yaw are replaced; the velocity, look pitch, flags and combat values
    // stay as they were.
    character.state.position = spot->position;
    character.state.yaw = spot->yaw;
    character.state.look_yaw = spot->look_yaw;
}

std::optional<net::character_server_reliable::EnteredCharacterWorld> accept_world_ready(OnFootCharacter& character,
    const StationInteriorSettings& settings, const net::CharacterWorldReady& ready, uint64_t tick)
{
    // A repeated WorldReady is turned down through `entered`, so it cannot rebuild the world or
    // reset the clock in the middle of a walk.
    if (character.entered || ready.visit != character.visit || ready.content_hash != settings.info.content_hash)
        return std::nullopt;
    // The controller is made before the character is touched: if its configuration is rejected,
    // the character stays as it was, not entered.
    auto controller = character::new_character_controller(settings.info.controller);
    if (!controller)
        return std::nullopt;
    // Controller and world are both set before `entered`, because step_at_input_tick dereferences
    // them without a check of its own.
    character.controller = *controller;
    character.world = settings.build_world();
    character.entered = true;
    // Both clocks start at the entry tick. After an entry at tick 500, an input for 500 or earlier
    // is dropped and 501 is the first one taken.
    character.state.tick = tick;
    character.last_input_tick = tick;
    return net::character_server_reliable::EnteredCharacterWorld { character.visit, character.net_id, tick };
}

void queue_character_input(OnFootCharacter& character, const net::client_datagram::CharacterInput& input)
{
    // Inputs at or before the last stepped tick are dropped, so a late or repeated datagram cannot
    // step the same tick twice.
    if (!character.entered || input.visit != character.visit || input.tick <= character.last_input_tick)
        return;
    // A second input for a tick still waiting replaces the first. The map sorts by tick, so inputs
    // may arrive out of order.
    character.pending.insert_or_assign(input.tick, input.action);
}

// The character must have entered, and `input_tick` must be at least 1 because the subtraction is
// unsigned; queue_character_input ensures both for queued inputs. With the state at tick 100 and
// an input for 105, the clock is moved to 104 before the step.
void step_at_input_tick(OnFootCharacter& character, uint64_t input_tick, const character::CharacterInput& input)
{
    // The ticks an input stream skips pass without a step, as the client,
    // which predicts only the inputs it sends, has them; they still pass on
    // the character's clock, so that it stays the clock the snapshots carry.
    character.state.tick = std::max(character.state.tick, input_tick - 1);
    // The step works on a copy, so a failed step leaves the state as it was apart from the clock.
    // The input still counts as used, since last_input_tick advances either way.
    character::CharacterState next = character.state;
    if (character::character_step(*character.controller, *character.world, next, input))
        character.state = next;
    character.last_input_tick = input_tick;
}

std::optional<net::CharacterOwnerSnapshot> step_on_foot(OnFootCharacter& character, uint64_t tick)
{
    if (!character.entered)
        return std::nullopt;
    // Ascending map order leaves last_input_tick at the highest tick stepped. With nothing queued
    // the loop does nothing and the snapshot repeats the current state.
    for (auto const& [input_tick, input] : character.pending)
        step_at_input_tick(character, input_tick, input);
    // Without this the same inputs would be stepped again on the next call.
    character.pending.clear();
    net::QuantCharacterState quantized = quantize_character_state(character.state, character.net_id);
    quantized.suit_rgb = character.suit_rgb;
    // The snapshot carries two ticks: the caller's `tick`, and the last input already contained in
    // the state.
    return net::CharacterOwnerSnapshot { character.visit, tick, character.last_input_tick, quantized };
}

namespace {

// A part of this many states stays well within one datagram (a state takes
// at most about 60 bytes on the wire).
constexpr size_t walkers_per_part = 16;

} // namespace

// The pointers in `walkers` are dereferenced unchecked, so none may be null.
std::vector<net::CharacterRemoteSnapshotPart> remote_walkers(const OnFootCharacter& viewer,
    std::span<const OnFootCharacter* const> walkers, uint64_t tick)
{
    if (!viewer.entered)
        return {};
    std::vector<net::QuantCharacterState> states;
    for (const OnFootCharacter* other : walkers) {
        // The viewer is left out by address and also by net id, which covers a separate object for
        // the same character. Worlds are compared by the visit's key alone, not by the whole visit
        // as requests are.
        if (other == &viewer || !other->entered || other->net_id == viewer.net_id || other->visit.key != viewer.visit.key)
            continue;
        net::QuantCharacterState state = quantize_character_state(other->state, other->net_id);
        state.suit_rgb = other->suit_rgb;
        states.push_back(state);
    }
    return remote_snapshot_parts(viewer.visit, tick, states);
}

std::vector<net::CharacterRemoteSnapshotPart> remote_snapshot_parts(
    const net::WorldVisit& visit, uint64_t tick, const std::vector<net::QuantCharacterState>& states)
{
    // Rounds up: 33 states give (33 + 15) / 16 = 3 parts of 16, 16 and 1, and no states give 15 /
    // 16 = 0 parts.
    size_t const count = (states.size() + walkers_per_part - 1) / walkers_per_part;
    std::vector<net::CharacterRemoteSnapshotPart> parts;
    for (size_t part = 0; part < count; ++part) {
        auto const from = states.begin() + static_cast<std::ptrdiff_t>(part * walkers_per_part);
        // The upper bound is clamped for the last part: with 33 states, part 2 runs from 32 to 33
        // instead of 48.
        auto const to = states.begin() + static_cast<std::ptrdiff_t>(std::min(states.size(), (part + 1) * walkers_per_part));
        // Index and count are one byte each, so the numbering holds for up to 255 parts, or 4080
        // states.
        parts.push_back({ visit, tick, static_cast<uint8_t>(part), static_cast<uint8_t>(count), { from, to } });
    }
    return parts;
}

namespace {

bool is_jukebox(const StationInteriorSettings& settings, net::InteractableId target)
{
    return std::ranges::any_of(settings.info.interactables, [&](const net::CharacterInteractableInfo& i) {
        return i.id == target && i.service == net::CharacterService::Jukebox;
    });
}

} // namespace

std::optional<net::character_server_reliable::StationMusic> start_station_music(OnFootCharacter& character,
    const StationInteriorSettings& settings)
{
    if (!character.entered || settings.jukebox_tracks.empty())
        return std::nullopt;
    // The state is kept on the character because answer_jukebox counts the revision up from it and
    // ignores song choices until it exists. Calling this again would set the revision back to 1.
    character.music = net::StationMusicState { settings.jukebox_tracks.front(), 1, 0 };
    return net::character_server_reliable::StationMusic { character.visit, *character.music };
}

std::vector<net::CharacterServerReliable> answer_jukebox(OnFootCharacter& character,
    const StationInteriorSettings& settings, const net::CharacterClientReliable& request)
{
    namespace ccr = net::character_client_reliable;
    namespace csr = net::character_server_reliable;
    if (!character.entered)
        return {};
    if (auto const* interact = std::get_if<ccr::Interact>(&request)) {
        // A wrong visit or a target that is no jukebox gets no answer instead of a refusal, which
        // leaves the request free for authorize_service_point.
        if (interact->visit != character.visit || !is_jukebox(settings, interact->target))
            return {};
        return { csr::InteractionResult { character.visit, interact->target,
            net::character_interaction_result::Authorized { net::CharacterService::Jukebox } } };
    }
    auto const* choice = std::get_if<ccr::SelectStationMusic>(&request);
    if (!choice || choice->visit != character.visit || !is_jukebox(settings, choice->target) || !character.music)
        return {};
    // A refusal leaves the playing track and its revision as they are.
    if (std::ranges::find(settings.jukebox_tracks, choice->track_id) == settings.jukebox_tracks.end())
        return { csr::StationMusicRefused { { character.visit, "That song is not on this jukebox" } } };
    // The revision rises even when the playing song is chosen again, so a restart differs from the
    // state before it: the first choice after the entry is sent as revision 2.
    character.music = net::StationMusicState { choice->track_id, character.music->revision + 1, 0 };
    return { csr::StationMusic { character.visit, *character.music } };
}

std::optional<net::CharacterServerReliable> authorize_service_point(const OnFootCharacter& character,
    const StationInteriorSettings& settings, const net::CharacterClientReliable& request)
{
    auto const* interact = std::get_if<net::character_client_reliable::Interact>(&request);
    if (!interact || !character.entered || interact->visit != character.visit)
        return std::nullopt;
    for (const net::CharacterInteractableInfo& point : settings.info.interactables) {
        // Jukeboxes are skipped because answer_jukebox authorizes them; handling them here too
        // would answer one interaction twice.
        if (point.id != interact->target || point.service == net::CharacterService::Jukebox)
            continue;
        return net::character_server_reliable::InteractionResult { character.visit, interact->target,
            net::character_interaction_result::Authorized { point.service } };
    }
    return std::nullopt;
}

// Only reports and changes nothing. The same dock control request is also authorized by
// authorize_service_point, so the caller decides which meaning applies in its world.
bool asks_to_leave(
    const OnFootCharacter& character, const StationInteriorSettings& settings, const net::CharacterClientReliable& request)
{
    auto const* interact = std::get_if<net::character_client_reliable::Interact>(&request);
    if (!interact || !character.entered || interact->visit != character.visit)
        return false;
    return std::ranges::any_of(settings.info.interactables, [&](const net::CharacterInteractableInfo& i) {
        return i.id == interact->target && i.service == net::CharacterService::DockControl;
    });
}

} // namespace tervanix::test
