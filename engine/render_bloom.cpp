#include "engine/render_bloom.h"

#include <algorithm>

namespace tervanix::engine {

std::vector<BloomSize> bloom_chain_sizes(uint32_t width, uint32_t height)
{
    std::vector<BloomSize> sizes;
    uint32_t w = std::max(width, 1u), h = std::max(height, 1u);
    while (sizes.size() < 6 && w >= 16 && h >= 16) {
        w /= 2;
        h /= 2;
        sizes.push_back({ w, h });
    }
    if (sizes.empty())
        sizes.push_back({ std::max(w / 2, 1u), std::max(h / 2, 1u) });
    return sizes;
}

} // namespace tervanix::engine
