#pragma once
// A GoogleTest fixture whose tests share one GPU context on the machine's
// Vulkan driver, made once for the suite.

#include "tests/engine/test_gpu.h"

#include <gtest/gtest.h>

namespace tervanix::engine::test {

class GpuSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto context = create_test_gpu();
        ASSERT_TRUE(context) << context.error().one_line();
        s_gpu = new GpuContext(std::move(*context));
    }
    static void TearDownTestSuite()
    {
        delete s_gpu;
        s_gpu = nullptr;
    }

    static inline GpuContext* s_gpu = nullptr;
};

} // namespace tervanix::engine::test
