/*
 * Picks what the own ship mines and in which colour, and spawns rings of particles that fly
 * inward. The locked rock or wreck is tried first, then a gas cloud around the ship. Both emit
 * functions share one ring emitter, which draws its angles from the particle system's generator
 * and leaves the unspent fraction of a particle in the caller's accumulator. That accumulator must
 * persist between frames, separately for each ring.
 */
#include "client/play/ship_effects.h"

#include "client/play/spawn_content.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tervanix::client::play {

namespace {

namespace es = net::entity_static;

// The two colours are placeholders: emit_gas_harvest replaces them in its own copy, keeping the
// 0.35 ratio of end to start.
engine::ParticleEmitter const gas_harvest_base { 0.75f, 0.9f, 30, 34, 1.6f, 0.3f, { 1, 1, 1 }, { 0.35f, 0.35f, 0.35f },
    0, 1.8f, 0 };
engine::ParticleEmitter const jump_charge { 0.5f, 0.7f, 40, 46, 1.2f, 0.2f, { 0.6f, 0.85f, 1 }, { 0.9f, 0.95f, 1 }, 0,
    2, 0 };

// The next angle of the particle system's own generator, radians.
double next_ring_angle(engine::ParticleSystem& particles)
{
    // An xorshift step; the state is stored back so the next call gives another angle. The top 24
    // bits become a fraction in [0, 1), so the angle stays below a full turn.
    uint32_t s = particles.state;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    particles.state = s;
    return double(s >> 8) * (1.0 / double(1u << 24)) * 2.0 * std::numbers::pi;
}

// For every whole unit of rate x dt, one particle starts on the ring and
// flies toward its centre.
void emit_inward_ring(engine::ParticleSystem& particles, const engine::ParticleEmitter& emitter, glm::dvec2 centre,
    double radius, float rate, float dt, float& accumulator, glm::vec3 base_velocity)
{
    // NaN would survive the addition and silence the ring for good; positive infinity would never
    // drop below 1 in the loop.
    if (!std::isfinite(accumulator))
        accumulator = 0;
    // At rate 80 and a dt of 0.02 this adds 1.6: one particle starts and 0.6 carries over, so the
    // next frame reaches 2.2 and starts two.
    accumulator += rate * dt;
    while (accumulator >= 1.0f) {
        accumulator -= 1.0f;
        double const theta = next_ring_angle(particles);
        glm::dvec2 const out { std::cos(theta), std::sin(theta) };
        glm::dvec2 const start = centre + out * radius;
        engine::emit_particle(particles, emitter, { start.x, start.y, 0.0 }, glm::vec3(-float(out.x), -float(out.y), 0.0f),
            base_velocity);
    }
}

// A wreck counts even without cargo, scenery only with a deposit. Gas clouds are found by position
// instead of by lock.
bool minable(const EntityRecord& record)
{
    auto const* scenery = std::get_if<es::Scenery>(&record.static_data);
    return (scenery && scenery->deposit) || std::holds_alternative<es::Wreck>(record.static_data);
}

// Dereferences hull_stats and own_net_id, so the caller must have checked both, as
// own_mining_target does.
std::optional<net::NetId> locked_minable(const PlayState& play, glm::dvec2 ship, std::span<const HitCircle> circles,
    std::span<const net::NetId> own_drones)
{
    if (!play.target_lock)
        return std::nullopt;
    auto const record = play.game.entities.find(*play.target_lock);
    if (record == play.game.entities.end() || !minable(record->second))
        return std::nullopt;
    auto const circle = std::ranges::find(circles, *play.target_lock, &HitCircle::id);
    if (circle == circles.end())
        return std::nullopt;
    glm::dvec2 const offset = circle->center - ship;
    double const d = std::hypot(offset.x, offset.y);
    double const r = circle->radius;
    // Range is measured to the circle's rim: 120 from the centre of a circle of radius 30 needs a
    // range of 90. The negated test also rejects a NaN distance.
    if (!(d - r <= play.game.hull_stats->mining_range))
        return std::nullopt;
    // From inside the circle no line of sight is needed, and returning here keeps d = 0 out of the
    // division below.
    if (r >= d)
        return circle->id;
    net::NetId const own = *play.game.own_net_id;
    auto const skip = [&](net::NetId id) { return id == own || std::ranges::find(own_drones, id) != own_drones.end(); };
    auto const hit = first_hit_along_ray(circles, ship, offset / d, d, skip);
    if (hit && circles[hit->index].id == circle->id)
        return circle->id;
    return std::nullopt;
}

std::optional<net::NetId> surrounding_gas_cloud(const PlayState& play, glm::dvec2 ship)
{
    std::optional<net::NetId> best;
    double best_distance = std::numeric_limits<double>::infinity();
    for (auto const& [id, record] : play.game.entities) {
        auto const* gas = std::get_if<es::GasCloud>(&record.static_data);
        if (!gas)
            continue;
        double const d = std::hypot(gas->transform.pos.x - ship.x, gas->transform.pos.y - ship.y);
        // With overlapping clouds the closer centre wins, whatever their radii; on a tie the first
        // one visited stays.
        if (d <= gas->radius && d < best_distance) {
            best = id;
            best_distance = d;
        }
    }
    return best;
}

} // namespace

void emit_gas_harvest(engine::ParticleSystem& particles, double x, double y, double vx, double vy, glm::vec3 color,
    float dt, float& accumulator)
{
    engine::ParticleEmitter emitter = gas_harvest_base;
    emitter.color_start = color;
    emitter.color_end = color * 0.35f;
    emit_inward_ring(particles, emitter, { x, y }, 26, 60, dt, accumulator, glm::vec3(float(vx), float(vy), 0.0f));
}

void emit_jump_charge(engine::ParticleSystem& particles, glm::dvec2 position, float dt, float& accumulator)
{
    emit_inward_ring(particles, jump_charge, position, 30, 80, dt, accumulator, glm::vec3(0.0f));
}

std::optional<net::NetId> own_mining_target(const PlayState& play, glm::dvec2 ship, std::span<const HitCircle> circles,
    std::span<const net::NetId> own_drones)
{
    if (!play.current_input.mine || is_hold_full(play.game) || !play.game.hull_stats || !play.game.own_net_id)
        return std::nullopt;
    // A lock that is out of range, blocked or not minable does not end the search; the gas cloud
    // is still tried.
    if (auto const locked = locked_minable(play, ship, circles, own_drones))
        return locked;
    return surrounding_gas_cloud(play, ship);
}

glm::vec3 mined_color(const PlayState& play, const EntityRecord& target)
{
    glm::vec3 const white { 1.0f };
    if (!play.game_data)
        return white;
    if (auto const* scenery = std::get_if<es::Scenery>(&target.static_data))
        return scenery->deposit ? resource_color(*play.game_data, scenery->deposit->kind) : white;
    if (auto const* wreck = std::get_if<es::Wreck>(&target.static_data))
        return wreck->cargo.empty() ? white : resource_color(*play.game_data, wreck->cargo.front().first);
    if (auto const* gas = std::get_if<es::GasCloud>(&target.static_data))
        return resource_color(*play.game_data, gas->kind);
    return white;
}

} // namespace tervanix::client::play
