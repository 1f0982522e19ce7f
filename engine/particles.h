#pragma once
// A small deterministic particle simulation for sparks, exhaust and glows:
// the game emits into systems, advances them once a frame and submits the
// live particles into the draw list as camera-relative sprites.

#include "engine/camera.h"
#include "engine/draw_list.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <vector>

namespace tervanix::engine {

inline constexpr size_t k_max_particles = 20'000;
// The most particles one rate emission may spawn, whatever rate and dt say.
inline constexpr uint32_t k_max_rate_spawn = 20'000;

struct ParticleEmitter {
    float lifetime_min = 1.0f;
    float lifetime_max = 1.0f;
    float speed_min = 0.0f;
    float speed_max = 0.0f;
    float size_start = 1.0f;
    float size_end = 1.0f;
    glm::vec3 color_start { 1.0f };
    glm::vec3 color_end { 1.0f };
    float cone_angle = 0.0f; // half-angle, radians; pi or more: all directions
    float intensity = 1.0f;
    float drag = 0.0f; // 1/s
};

struct Particle {
    glm::dvec3 position { 0.0 };
    float size_start = 0.0f;
    float size_end = 0.0f;
    glm::vec3 color_start { 0.0f };
    glm::vec3 color_end { 0.0f };
    glm::vec3 velocity { 0.0f };
    float age = 0.0f;
    float lifetime = 0.0f;
    float intensity = 0.0f;
    float drag = 0.0f;
};

struct ParticleSystem {
    std::vector<Particle> particles;
    uint32_t state = 1; // xorshift state, never 0
};

ParticleSystem new_particle_system(uint32_t seed);
void emit_particle(ParticleSystem& system, ParticleEmitter const& emitter, glm::dvec3 origin, glm::vec3 axis,
    glm::vec3 base_velocity);
void emit_particles(ParticleSystem& system, uint32_t count, ParticleEmitter const& emitter, glm::dvec3 origin,
    glm::vec3 axis, glm::vec3 base_velocity);
// Adds rate x dt to the accumulator and spawns its whole part (at most
// k_max_rate_spawn); a non-finite accumulator starts again from 0.
void emit_particles_at_rate(ParticleSystem& system, float rate, float dt, float& accumulator,
    ParticleEmitter const& emitter, glm::dvec3 origin, glm::vec3 axis, glm::vec3 base_velocity);
void update_particles(ParticleSystem& system, float dt);
void submit_particles(ParticleSystem const& system, DrawList& draw, OrbitCamera const& camera);
void submit_particles_relative(ParticleSystem const& system, DrawList& draw, glm::dvec3 eye);

} // namespace tervanix::engine
