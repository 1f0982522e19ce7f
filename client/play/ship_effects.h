#pragma once
// The flight render's ship effects that are more than a mesh: the rings of
// particles drawn inward (gas being harvested, a jump drive charging), the
// target the own ship's mining beam reaches and the colour of what is mined.
//
//   if (auto target = own_mining_target(play, ship, circles, own_drones)) ...
//   emit_gas_harvest(play.particles, x, y, vx, vy, color, dt, visual.gas_accumulator);

#include "client/play/flight_render.h"
#include "client/play/play_state.h"
#include "engine/particles.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <optional>
#include <span>

namespace tervanix::client::play {

// 60 particles a second flowing in from 26 m around the ship, carried along
// at the ship's velocity.
void emit_gas_harvest(engine::ParticleSystem& particles, double x, double y, double vx, double vy, glm::vec3 color,
    float dt, float& accumulator);

// 80 particles a second flowing in from 30 m around a ship charging its jump.
void emit_jump_charge(engine::ParticleSystem& particles, glm::dvec2 position, float dt, float& accumulator);

// What the own ship mines this frame at `ship`: the locked rock or wreck
// when it is within the hull's mining range and in sight (no other circle
// along the way, own drones and the ship itself aside), else the nearest gas
// cloud the ship is inside. None while not mining, with a full hold or
// without hull stats.
std::optional<net::NetId> own_mining_target(const PlayState& play, glm::dvec2 ship, std::span<const HitCircle> circles,
    std::span<const net::NetId> own_drones);

// The colour of what the target yields: a deposit's or gas cloud's resource,
// a wreck's first cargo line; white when unknown or empty.
glm::vec3 mined_color(const PlayState& play, const EntityRecord& target);

} // namespace tervanix::client::play
