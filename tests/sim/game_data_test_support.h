#pragma once
// Helpers shared by the game data reader tests.

#include "common/error.h"

#include <gtest/gtest.h>

#include <utility>

namespace tervanix::sim {

// The value read, failing the test with the printed error chain otherwise.
template<typename T>
T read_ok(Result<T> result)
{
    if (!result) {
        ADD_FAILURE() << result.error().multi_line();
        return T {};
    }
    return *std::move(result);
}

} // namespace tervanix::sim
