// Feeds the shader cache loader files of any content. The first byte picks
// the way: even, the rest is the cached file itself, which loads only when it
// is whole SPIR-V under its own digest; odd, the rest (padded to whole words)
// is stored as a module and must load back word for word when it starts with
// the SPIR-V magic number and is long enough, and not at all otherwise.
#include "common/content_hash.h"
#include "platform/gpu/spirv_cache.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using tervanix::fuzz::fuzz_check;

namespace {

// One private folder per process, removed when the run ends.
struct ShaderCacheFolder {
    std::filesystem::path path;
    ShaderCacheFolder()
    {
        std::string name = (std::filesystem::temp_directory_path() / "tervanix-shader-cache-fuzz-XXXXXX").string();
        fuzz_check(::mkdtemp(name.data()) != nullptr);
        path = name;
    }
    ~ShaderCacheFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const std::filesystem::path& shader_cache_folder()
{
    static ShaderCacheFolder const folder;
    return folder.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tervanix;
    if (size == 0)
        return 0;
    const std::filesystem::path& folder = shader_cache_folder();
    auto const key = gpu::spirv_cache_key("void main() {}", "vertex", "main");

    if ((data[0] & 1) == 0) {
        std::filesystem::path const file = folder / (to_lower_hex(key) + ".spv");
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
        }
        auto const words = gpu::load_cached_spirv(folder, key);
        if (words) {
            fuzz_check(!words->empty() && words->front() == 0x07230203);
            fuzz_check(words->size() * 4 + 32 == size - 1);
        }
        return 0;
    }

    std::vector<uint32_t> stored((size - 1 + 3) / 4);
    std::memcpy(stored.data(), data + 1, size - 1);
    gpu::store_cached_spirv(folder, key, stored);
    auto const loaded = gpu::load_cached_spirv(folder, key);
    bool const loadable = stored.size() >= 5 && stored.front() == 0x07230203;
    fuzz_check(loaded.has_value() == loadable);
    if (loaded)
        fuzz_check(*loaded == stored);
    return 0;
}
