// The particle simulation: seeded, capped and deterministic.

#include "engine/particles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tervanix::engine {
namespace {

// Takes particles through their whole life: emit calls fill a seeded system, update_particles ages
// it, and the submit calls turn what is left into draw records. Each test starts from the emitter
// built here and changes just the fields it is about. The submission test spells out these sizes,
// colours and intensity as its expected results, so a change here must be made there too.
// Randomness lives in each system's own state, so tests compare equally seeded systems or pin a
// range to one value.
ParticleEmitter spark()
{
    ParticleEmitter e;
    e.lifetime_min = 1.0f;
    e.lifetime_max = 2.0f;
    e.speed_min = 1.0f;
    e.speed_max = 3.0f;
    e.size_start = 2.0f;
    e.size_end = 0.5f;
    e.color_start = { 1, 0.5f, 0 };
    e.color_end = { 0, 0, 1 };
    e.cone_angle = 0.3f;
    e.intensity = 4.0f;
    return e;
}

TEST(Particles, SeedsAndDeterminism)
{
    // Seed 0 is stored as state 1, so it must give the same stream as seed 1.
    auto a = new_particle_system(0);
    auto b = new_particle_system(1);
    EXPECT_EQ(a.state, 1u);
    for (auto* system : { &a, &b }) {
        emit_particles(*system, 30, spark(), { 1, 2, 3 }, { 0, 1, 0 }, { 0, 0, 1 });
        update_particles(*system, 0.1f);
    }
    ASSERT_EQ(a.particles.size(), 30u);
    for (size_t i = 0; i < a.particles.size(); ++i) {
        EXPECT_EQ(a.particles[i].velocity, b.particles[i].velocity);
        EXPECT_EQ(a.particles[i].position, b.particles[i].position);
    }
    // Equal states show that both systems have drawn equally far into the stream and would go on
    // alike.
    EXPECT_EQ(a.state, b.state);
}

TEST(Particles, Cap)
{
    auto system = new_particle_system(7);
    // Leaves room for 20 below the cap: of the burst of 50, 20 are added and 30 dropped.
    system.particles.resize(19'980);
    emit_particles(system, 50, spark(), {}, { 0, 0, 1 }, {});
    EXPECT_EQ(system.particles.size(), 20'000u);
    emit_particle(system, spark(), {}, { 0, 0, 1 }, {});
    EXPECT_EQ(system.particles.size(), 20'000u);
}

TEST(Particles, RateAccumulator)
{
    auto system = new_particle_system(3);
    float accumulator = 0;
    // 10 a second for 0.25 s is 2.5 particles: two appear and 0.5 is carried over. The next call
    // makes that 3.0, so three appear and nothing is left.
    emit_particles_at_rate(system, 10, 0.25f, accumulator, spark(), {}, { 0, 0, 1 }, {});
    EXPECT_EQ(system.particles.size(), 2u);
    EXPECT_FLOAT_EQ(accumulator, 0.5f);
    emit_particles_at_rate(system, 10, 0.25f, accumulator, spark(), {}, { 0, 0, 1 }, {});
    EXPECT_EQ(system.particles.size(), 5u);
    EXPECT_FLOAT_EQ(accumulator, 0.0f);

    struct Case {
        float rate, dt, start;
        size_t spawned;
    };
    float const inf = std::numeric_limits<float>::infinity();
    // Non-finite input and a negative rate spawn nothing; a huge finite rate is cut to
    // k_max_rate_spawn. The accumulator must end finite even when it starts as NaN, because
    // callers carry it into the next call.
    Case const cases[] = {
        { inf, 1, 0, 0 },
        { std::nanf(""), 1, 0, 0 },
        { 1, 1, std::nanf(""), 0 },
        { 1e30f, 1, 0, k_max_rate_spawn },
        { -5, 1, 0, 0 },
    };
    for (auto const& c : cases) {
        auto s = new_particle_system(3);
        float acc = c.start;
        emit_particles_at_rate(s, c.rate, c.dt, acc, spark(), {}, { 0, 0, 1 }, {});
        EXPECT_EQ(s.particles.size(), c.spawned) << c.rate;
        EXPECT_TRUE(std::isfinite(acc));
    }
}

TEST(Particles, ConeDirections)
{
    auto narrow = spark();
    narrow.cone_angle = 0;
    // With no spread and one speed, each velocity is the unit axis itself, whatever length the
    // axis was given with.
    narrow.speed_min = narrow.speed_max = 1;
    for (glm::vec3 axis : { glm::vec3(0, 1, 0), glm::vec3(0, 0, -2), glm::vec3(1, 1, 0.95f) }) {
        auto system = new_particle_system(11);
        emit_particles(system, 5, narrow, {}, axis, {});
        for (auto const& p : system.particles) {
            glm::vec3 n = glm::normalize(axis);
            EXPECT_NEAR(glm::dot(p.velocity, n), 1.0f, 1e-5);
        }
    }
    // A zero axis falls back to +z; a full sphere ignores the axis.
    auto system = new_particle_system(11);
    emit_particles(system, 3, narrow, {}, glm::vec3(0), {});
    EXPECT_NEAR(system.particles[0].velocity.z, 1.0f, 1e-6);
    auto sphere = spark();
    sphere.cone_angle = 3.1415927f;
    auto s1 = new_particle_system(5), s2 = new_particle_system(5);
    emit_particles(s1, 20, sphere, {}, { 0, 0, 1 }, {});
    emit_particles(s2, 20, sphere, {}, { 1, 0, 0 }, {});
    // The axis of s1 is +z, so a velocity with negative z shows that the directions really cover
    // the whole sphere.
    bool below = false;
    for (size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(s1.particles[i].velocity, s2.particles[i].velocity);
        below |= s1.particles[i].velocity.z < 0;
    }
    EXPECT_TRUE(below);
}

TEST(Particles, UpdateDragAndLifetime)
{
    auto e = spark();
    e.lifetime_min = e.lifetime_max = 1.0f;
    auto system = new_particle_system(9);
    emit_particle(system, e, {}, { 0, 0, 1 }, {});
    glm::vec3 v = system.particles[0].velocity;
    update_particles(system, 0.5f);
    EXPECT_EQ(system.particles[0].velocity, v);
    // Two steps of 0.5 add up to exactly 1.0 in binary, so this depends on removal at equality,
    // not only past it.
    update_particles(system, 0.5f); // age reaches lifetime: removed
    EXPECT_TRUE(system.particles.empty());

    e.drag = 1.0f;
    e.lifetime_min = e.lifetime_max = 5.0f;
    emit_particle(system, e, {}, { 0, 0, 1 }, {});
    v = system.particles[0].velocity;
    update_particles(system, 1.0f);
    EXPECT_NEAR(system.particles[0].velocity.z, v.z * std::exp(-1.0f), 1e-6);

    // The five-second particle is still alive at age 1, so the new one is at the back. Its zero
    // lifetime is raised to 0.001.
    e.lifetime_min = e.lifetime_max = 0.0f;
    emit_particle(system, e, {}, { 0, 0, 1 }, {});
    EXPECT_EQ(system.particles.back().lifetime, 0.001f);
}

TEST(Particles, Submission)
{
    auto e = spark();
    e.lifetime_min = e.lifetime_max = 2.0f;
    auto system = new_particle_system(4);
    emit_particle(system, e, { 1000.0, 0, 0 }, { 0, 0, 1 }, {});
    DrawList draw;
    submit_particles_relative(system, draw, { 999.0, 0, 0 });
    ASSERT_EQ(draw.particles.size(), 1u);
    EXPECT_EQ(draw.particles[0].pos, glm::vec4(1, 0, 0, 2.0f));
    EXPECT_EQ(draw.particles[0].color, glm::vec4(1, 0.5f, 0, 4.0f));

    // Set by hand, since an update would remove the particle. At full age it has the end size and
    // end colour, and its intensity has faded from 4 to 0.
    system.particles[0].age = 2.0f;
    draw.particles.clear();
    submit_particles(system, draw, OrbitCamera {});
    EXPECT_EQ(draw.particles[0].pos.w, 0.5f);
    EXPECT_EQ(draw.particles[0].color, glm::vec4(0, 0, 1, 0));
}

} // namespace
} // namespace tervanix::engine
