#pragma once
// A fixture for the engine tests that open real windows: an Xvfb server of
// the test's own, which SDL then uses, and death tests of the "fast" style
// (SDL and the GPU are set up once per child process).
//
//     using EngineWindow = tervanix::engine::test::XvfbWindowTest;
//     TEST_F(EngineWindow, Opens) { EXPECT_EXIT(run_child(), testing::ExitedWithCode(0), "ok"); }

#include "tests/support/xvfb_server.h"

#include <gtest/gtest.h>

namespace tervanix::engine::test {

class XvfbWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "fast");
        ASSERT_FALSE(m_xvfb.display().empty()) << "Xvfb did not start (install xvfb: scripts/setup)";
        m_xvfb.use_for_sdl();
    }

    tervanix::test::XvfbServer m_xvfb;
};

} // namespace tervanix::engine::test
