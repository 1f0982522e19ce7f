#pragma once
// Bloom and tonemap, the last stages of a frame: a chain of half-size blurred
// copies of the HDR image, then exposure, the bloom mix and a filmic curve
// into the output format.

#include "common/error.h"
#include "platform/gpu/gpu.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tervanix::engine {

struct GpuContext;

struct BloomSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(BloomSize const&) const = default;
};

// Halves the size up to 6 times while both sides are at least 16. A surface
// too small for even one halving still gets one level (half its size, at
// least 1 x 1) so that the tonemap always has a bloom texture to read.
std::vector<BloomSize> bloom_chain_sizes(uint32_t width, uint32_t height);


} // namespace tervanix::engine
