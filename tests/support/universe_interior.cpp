/*
 * Runs a pilot's character on foot for the test universe, from arrival to the request to leave. A
 * character is first filled in with its spawn state, becomes live when the client reports the
 * matching world ready, and from then on collects inputs by tick until the next step applies them
 * and answers with a quantised snapshot. The `entered` flag gates inputs, steps and leaving, so
 * the ready message has to be accepted before they have an effect. Messages carry a visit, and one
 * that names another visit is ignored.
 */
#include "tests/support/universe_interior.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tervanix::test {

// Narrows the double state to the wire's integers: positions in thousandths, velocities in
// hundredths, so x = 1.234 goes out as 1234 and vx = -2.5 as -250.
net::QuantCharacterState quantize_character_state(const character::CharacterState& s, net::NetId net_id)
{
    // The mask folds an angle into one turn of 65536 steps: a quarter turn backwards rounds to
    // -16384 and leaves as 49152, the same heading as three quarters forwards, and a full turn
    // leaves as 0.
    auto const turn_steps = [](double angle) {
        return static_cast<uint16_t>(std::lround(angle / (2 * std::numbers::pi) * 65536) & 0xffff);
    };
    net::QuantCharacterState q;
    q.net_id = net_id;
    q.combat = s.combat;
    q.weapon_profile = s.weapon_profile;
    q.x = static_cast<int32_t>(std::lround(s.position.x * 1000));
    q.y = static_cast<int32_t>(std::lround(s.position.y * 1000));
    q.z = static_cast<int32_t>(std::lround(s.position.z * 1000));
    q.yaw = turn_steps(s.yaw);
    q.vx = static_cast<int16_t>(std::lround(s.velocity.x * 100));
    q.vy = static_cast<int16_t>(std::lround(s.velocity.y * 100));
    q.vz = static_cast<int16_t>(std::lround(s.velocity.z * 100));
    q.look_yaw = turn_steps(s.look_yaw);
    // The added constant is half the divisor, so the range centres on a level look: pitch 0 gives
    // 32767.5, which rounds to 32768. The clamp keeps a steeper pitch at the end of the range
    // instead of wrapping.
    double const pitch = (s.look_pitch + 1.5607964) / 3.1215928 * 65535;
    q.look_pitch = static_cast<uint16_t>(std::clamp(std::lround(pitch), 0L, 65535L));
    for (unsigned bit = 0; bit < 4; ++bit)
        q.flags |= static_cast<uint8_t>(s.flags[bit] << bit);
    q.gait = s.gait;
    // Zero on the wire means no action, so a real action is sent as its value plus one.
    q.action = s.action ? static_cast<uint8_t>(static_cast<uint8_t>(*s.action) + 1) : 0;
    q.action_seq = s.action_seq;
    q.action_start_tick = s.action_start_tick;
    return q;
}

// Leaves the controller and the world unset; accept_world_ready supplies both before step_on_foot
// may use them.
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

std::optional<net::character_server_reliable::EnteredCharacterWorld> accept_world_ready(OnFootCharacter& character,
    const StationInteriorSettings& settings, const net::CharacterWorldReady& ready, uint64_t tick)
{
    // A second ready message is refused as well, so a live character is never reset by a repeat.
    if (character.entered || ready.visit != character.visit || ready.content_hash != settings.info.content_hash)
        return std::nullopt;
    // Made before anything is stored, so a refused controller leaves the character as it was and a
    // later ready message can still succeed.
    auto controller = character::new_character_controller(settings.info.controller);
    if (!controller)
        return std::nullopt;
    character.controller = *controller;
    character.world = settings.build_world();
    character.entered = true;
    character.state.tick = tick;
    // Inputs stamped at or before the entry tick are dropped from here on by
    // queue_character_input.
    character.last_input_tick = tick;
    return net::character_server_reliable::EnteredCharacterWorld { character.visit, character.net_id, tick };
}

void queue_character_input(OnFootCharacter& character, const net::client_datagram::CharacterInput& input)
{
    if (!character.entered || input.visit != character.visit || input.tick <= character.last_input_tick)
        return;
    // A second input for the same tick replaces the first as long as no step has consumed it.
    character.pending.insert_or_assign(input.tick, input.action);
}

std::optional<net::CharacterOwnerSnapshot> step_on_foot(OnFootCharacter& character, uint64_t tick)
{
    if (!character.entered)
        return std::nullopt;
    // The step works on a copy, so a failed one leaves the state as it was. The input still counts
    // as consumed, because last_input_tick moves on either way.
    for (auto const& [input_tick, input] : character.pending) {
        character::CharacterState next = character.state;
        if (character::character_step(*character.controller, *character.world, next, input))
            character.state = next;
        character.last_input_tick = input_tick;
    }
    character.pending.clear();
    // Sent even when no input was waiting: `tick` is the caller's, while last_input_tick tells how
    // far the inputs have been used.
    return net::CharacterOwnerSnapshot { character.visit, tick, character.last_input_tick,
        quantize_character_state(character.state, character.net_id) };
}

// True only for an interaction, in the current visit, with an interactable that offers
// DockControl; an unknown target or another service gives false.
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
