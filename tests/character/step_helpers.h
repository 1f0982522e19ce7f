#pragma once
// The step as the tests call it: it must succeed, and a failure names why.

#include "tests/character/character_fixtures.h"

#include <gtest/gtest.h>

namespace tervanix::character::fixtures {

// The step, which must succeed; the report (all zero when it did not).
inline CharacterStepReport step_ok(const CharacterController& controller, CharacterCollisionWorld& world,
    CharacterState& state, const CharacterInput& input)
{
    auto report = character_step(controller, world, state, input);
    EXPECT_TRUE(report.has_value()) << (report ? "" : character_step_error_text(report.error()));
    return report.value_or(CharacterStepReport {});
}

// Full or partial stick straight ahead.
inline CharacterInput forward(float stick = 1)
{
    CharacterInput input;
    input.move_dir = { 0, stick };
    return input;
}

} // namespace tervanix::character::fixtures
