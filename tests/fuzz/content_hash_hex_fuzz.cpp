// Feeds text to the content hash reader of the world readiness check: only 64
// lowercase hexadecimal digits are a hash, and a hash written back reads the same.
#include "client/ground/world_readiness.h"
#include "common/content_hash.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tervanix;
    std::string_view const text(reinterpret_cast<const char*>(data), size);
    auto const hash = client::parse_content_hash_hex(text);
    if (!hash) {
        if (hash.error().empty())
            std::abort();
        return 0;
    }
    if (text.size() != 64 || to_lower_hex(hash->bytes) != text)
        std::abort();
    return 0;
}
