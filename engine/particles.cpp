/*
 * Simulates short-lived particles on the CPU and turns them into camera-relative sprites. Emission
 * draws its random numbers from the system's own state, so equal seeds and equal calls give equal
 * particles. A frame normally emits, then updates, which ages particles and erases the expired
 * ones, then submits the rest without changing them.
 */
#include "engine/particles.h"

#include "common/saturating.h"

#include <algorithm>
#include <cmath>

namespace tervanix::engine {

namespace {

constexpr float k_pi = 3.1415927f;

// One xorshift step. The top 24 bits times 2^-24 give a float from 0 up to but not including 1,
// without rounding.
float next_uniform(uint32_t& x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return float(x >> 8) * (1.0f / 16777216.0f);
}

// Builds a right-angled basis around the axis and reads local's z as the part along it. A zero,
// infinite or NaN axis leaves local unturned.
glm::vec3 turned_onto_axis(glm::vec3 local, glm::vec3 axis)
{
    float inverse_length = 1.0f / glm::length(axis);
    if (!(inverse_length > 0.0f) || !std::isfinite(inverse_length))
        return local;
    glm::vec3 n = axis * inverse_length;
    if (glm::dot(n, n) < 0.5f)
        return local;
    // The helper vector must not be parallel to n, or the cross product below would vanish; near
    // the z axis, x takes over.
    glm::vec3 reference = std::abs(n.z) < 0.9f ? glm::vec3(0, 0, 1) : glm::vec3(1, 0, 0);
    glm::vec3 t = glm::normalize(glm::cross(reference, n));
    glm::vec3 b = glm::cross(n, t);
    return glm::normalize(t * local.x + b * local.y + n * local.z);
}

} // namespace

// Xorshift maps 0 to 0 for ever, so seed 0 becomes 1.
ParticleSystem new_particle_system(uint32_t seed) { return ParticleSystem { {}, seed == 0 ? 1u : seed }; }

void emit_particle(ParticleSystem& system, ParticleEmitter const& emitter, glm::dvec3 origin, glm::vec3 axis,
    glm::vec3 base_velocity)
{
    if (system.particles.size() >= k_max_particles)
        return;
    uint32_t x = system.state;
    float u1 = next_uniform(x);
    bool sphere = emitter.cone_angle >= k_pi;
    // Drawing the cosine evenly spreads directions evenly over the surface. With a 60 degree
    // half-angle, u1 from 0 to 1 runs the cosine from 1 down to 0.5.
    float cos_theta = sphere ? 2.0f * u1 - 1.0f : 1.0f - (1.0f - std::cos(emitter.cone_angle)) * u1;
    float phi = 2.0f * k_pi * next_uniform(x);
    float sin_theta = std::sqrt(std::max(1.0f - cos_theta * cos_theta, 0.0f));
    glm::vec3 direction(sin_theta * std::cos(phi), sin_theta * std::sin(phi), cos_theta);
    if (!sphere)
        direction = turned_onto_axis(direction, axis);
    float speed = emitter.speed_min + next_uniform(x) * (emitter.speed_max - emitter.speed_min);
    // The floor keeps the age / lifetime division on submit away from zero.
    float lifetime = std::max(emitter.lifetime_min + next_uniform(x) * (emitter.lifetime_max - emitter.lifetime_min), 0.001f);
    system.state = x;
    system.particles.push_back({
        .position = origin,
        .size_start = emitter.size_start,
        .size_end = emitter.size_end,
        .color_start = emitter.color_start,
        .color_end = emitter.color_end,
        .velocity = base_velocity + speed * direction,
        .age = 0.0f,
        .lifetime = lifetime,
        .intensity = emitter.intensity,
        .drag = emitter.drag,
    });
}

void emit_particles(ParticleSystem& system, uint32_t count, ParticleEmitter const& emitter, glm::dvec3 origin,
    glm::vec3 axis, glm::vec3 base_velocity)
{
    for (uint32_t i = 0; i < count && system.particles.size() < k_max_particles; ++i)
        emit_particle(system, emitter, origin, axis, base_velocity);
}

void emit_particles_at_rate(ParticleSystem& system, float rate, float dt, float& accumulator,
    ParticleEmitter const& emitter, glm::dvec3 origin, glm::vec3 axis, glm::vec3 base_velocity)
{
    accumulator += rate * dt;
    if (!std::isfinite(accumulator)) {
        accumulator = 0.0f;
        return;
    }
    if (accumulator < 1.0f)
        return;
    float whole = std::floor(accumulator);
    // The fraction carries over: 1.6 spawns one and leaves 0.6. Spawns cut off by a limit are
    // dropped, not owed.
    accumulator -= whole;
    emit_particles(system, std::min(saturating_u32(whole), k_max_rate_spawn), emitter, origin, axis, base_velocity);
}

void update_particles(ParticleSystem& system, float dt)
{
    for (auto& p : system.particles) {
        float k = std::exp(-p.drag * dt);
        p.velocity *= k;
        p.age += dt;
        p.position += glm::dvec3(p.velocity * dt);
    }
    // Written as a negation so that a NaN age is erased too.
    std::erase_if(system.particles, [](Particle const& p) { return !(p.lifetime > p.age); });
}

void submit_particles(ParticleSystem const& system, DrawList& draw, OrbitCamera const& camera)
{
    submit_particles_relative(system, draw, orbit_eye_position(camera));
}

void submit_particles_relative(ParticleSystem const& system, DrawList& draw, glm::dvec3 eye)
{
    draw.particles.reserve(draw.particles.size() + system.particles.size());
    for (auto const& p : system.particles) {
        float f = std::clamp(p.age / p.lifetime, 0.0f, 1.0f);
        // Subtracting in double before narrowing keeps precision far from the world origin.
        glm::vec3 relative(p.position - eye);
        draw.particles.push_back({
            .pos = glm::vec4(relative, p.size_start + (p.size_end - p.size_start) * f),
            .color = glm::vec4(p.color_start * (1.0f - f) + p.color_end * f, p.intensity * (1.0f - f * f)),
        });
    }
}

} // namespace tervanix::engine
