// The on-foot character step: 256 characters walking, sprinting, jumping and
// crouching in one fixture room (walls, pillars, a crate, a ramp, a stair),
// one 1/30 s tick of all of them per iteration. The figure is the time of one
// character's step, in microseconds.

#include "bench/bench_report.h"
#include "tests/character/character_fixtures.h"

#include <cmath>
#include <cstdio>

namespace {

using namespace tervanix::character;

// A full 16 by 16 starting grid; the grid arithmetic below assumes rows of 16.
constexpr int character_count = 256;

// Scripted from the tick alone, with each character 37 ticks ahead of the one before so that they
// do not act in unison. At tick 0, character 3 has i = 111: no sprint (111 / 60 = 1), no crouch
// (111 / 100 = 1), and jump sequence 2.
CharacterInput input_for(uint64_t tick, int character)
{
    uint64_t const i = tick + uint64_t(character) * 37;
    CharacterInput input;
    float const phase = float(i % 240) * (6.2831855f / 240.0f);
    // With 0.7 on each axis the vector's length stays below 1 (0.7 times the root of 2 is about
    // 0.99).
    input.move_dir = { 0.7f * std::sin(phase), 0.7f * std::cos(phase * 2) };
    input.look_yaw = float(character % 16) * 0.4f;
    input.sprint = (i / 60) % 3 == 0;
    input.crouch = (i / 100) % 7 == 6;
    // The sequence numbers change every 50 and 300 ticks and wrap at 256 through the cast.
    input.jump_seq = uint8_t(i / 50);
    input.equip_seq = uint8_t(i / 300);
    return input;
}

void character_step_bench(benchmark::State& state)
{
    CharacterController const controller = fixtures::test_controller();
    CharacterCollisionWorld world = fixtures::fixture_room();
    std::vector<CharacterState> characters;
    // Starts run from -10.5 to 10.5 on both axes, 1.4 apart. The states are then carried from
    // iteration to iteration, so the characters spread out from this grid as the run goes on.
    for (int c = 0; c < character_count; ++c)
        characters.push_back(fixtures::standing_character(-10.5 + 1.4 * (c % 16), -10.5 + 1.4 * (c / 16)));
    uint64_t tick = 0;
    uint64_t refused = 0;
    for (auto _ : state) {
        for (int c = 0; c < character_count; ++c) {
            auto report = character_step(controller, world, characters[size_t(c)], input_for(tick, c));
            // Refusals are only counted here and reported after the loop, so that a run with
            // failed steps is marked as an error instead of passing as a fast one.
            refused += report ? 0 : 1;
            benchmark::DoNotOptimize(report);
        }
        ++tick;
    }
    if (refused > 0)
        state.SkipWithError("a character step was refused");
    state.SetItemsProcessed(int64_t(state.iterations()) * character_count);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("character_step_256_in_one_room", character_step_bench)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
    auto const seconds = tervanix::bench::run_benchmarks(argc, argv);
    // Matched by prefix, since the registered minimum time can become part of the reported name.
    auto const found = seconds.lower_bound("character_step_256_in_one_room");
    if (found == seconds.end() || !found->first.starts_with("character_step_256_in_one_room")) {
        std::printf("character_step_us=nan\n");
        return 1;
    }
    std::printf("character_step_us=%.2f\n", found->second / character_count * 1e6);
    return 0;
}
