/*
 * Turns the inputs of a shader compile into a digest whose hex form names a file, then reads or
 * writes the compiled words under that name. Loading and storing build the same path, so they must
 * be given the same folder and key. A file holds the digest of the words and then the words in
 * host byte order; storing writes that layout and loading checks it. File errors are not reported:
 * a bad read looks like a miss.
 */
#include "platform/gpu/spirv_cache.h"

#include "common/content_hash.h"
#include "common/private_folders.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>

namespace tervanix::gpu {

namespace {

// Bump when the compile settings in pipeline.cpp change.
constexpr std::string_view cache_format = "tervanix-spirv-1 vulkan1.3 performance";
constexpr uint32_t spirv_magic = 0x07230203;
// Compared with the whole file size, digest included: 16 shifted left by 20 is 16,777,216 bytes.
constexpr size_t largest_module = 16u << 20;

template<typename T>
std::span<const uint8_t> bytes_of(std::span<const T> values)
{
    return { reinterpret_cast<const uint8_t*>(values.data()), values.size_bytes() };
}

Blake3Digest words_digest(std::span<const uint32_t> words)
{
    Blake3Hasher hasher = Blake3Hasher::new_hash();
    hasher.update(bytes_of(words));
    return hasher.finalize();
}

// Each field with its length first, so no two field lists hash alike.
void add_field(Blake3Hasher& hasher, std::string_view text)
{
    // The length keeps field borders in the hash: "ab" then "c" differs from "a" then "bc", though
    // both join to "abc".
    uint64_t const size = text.size();
    hasher.update(bytes_of(std::span<const uint64_t>(&size, 1)));
    hasher.update(text);
}

} // namespace

std::optional<std::filesystem::path> default_spirv_cache_dir()
{
    if (char const* off = std::getenv("TERVANIX_SHADER_CACHE"); off && std::string_view(off) == "off")
        return std::nullopt;
    std::filesystem::path base;
    // A relative path counts as unset, so the lookup goes on to HOME.
    if (char const* cache = std::getenv("XDG_CACHE_HOME"); cache && std::filesystem::path(cache).is_absolute())
        base = cache;
    else if (char const* home = std::getenv("HOME"); home && std::filesystem::path(home).is_absolute())
        base = std::filesystem::path(home) / ".cache";
    else
        return std::nullopt;
    return base / "tervanix" / "spirv";
}

Blake3Digest spirv_cache_key(std::string_view source, std::string_view stage, std::string_view entry)
{
    Blake3Hasher hasher = Blake3Hasher::new_hash();
    add_field(hasher, cache_format);
    add_field(hasher, stage);
    add_field(hasher, entry);
    add_field(hasher, source);
    return hasher.finalize();
}

std::optional<std::vector<uint32_t>> load_cached_spirv(const std::filesystem::path& dir, const Blake3Digest& key)
{
    std::error_code error;
    std::filesystem::path const path = dir / (to_lower_hex(key) + ".spv");
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    auto const size = std::filesystem::file_size(path, error);
    // Checked before the vector is sized from it. Five words is the SPIR-V header, so with a
    // 32-byte digest the smallest accepted file is 32 + 20 = 52 bytes.
    if (error || size < sizeof(Blake3Digest) + 5 * sizeof(uint32_t) || size > largest_module
        || (size - sizeof(Blake3Digest)) % sizeof(uint32_t) != 0)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    Blake3Digest stored {};
    std::vector<uint32_t> words((size - sizeof(Blake3Digest)) / sizeof(uint32_t));
    in.read(reinterpret_cast<char*>(stored.data()), std::streamsize(stored.size()));
    in.read(reinterpret_cast<char*>(words.data()), std::streamsize(words.size() * sizeof(uint32_t)));
    // A short read sets the stream's fail state. front() is valid because the size check ensured
    // at least five words.
    if (!in || words.front() != spirv_magic || words_digest(words) != stored)
        return std::nullopt;
    return words;
}

void store_cached_spirv(const std::filesystem::path& dir, const Blake3Digest& key, const std::vector<uint32_t>& words)
{
    std::error_code error = create_private_folders(dir);
    if (error)
        return;
    std::string const stem = to_lower_hex(key);
    std::random_device random;
    // The random suffix keeps two writers of the same key from sharing a temporary file.
    std::filesystem::path const temporary = dir / (stem + ".tmp" + std::to_string(random()));
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        Blake3Digest const digest = words_digest(words);
        out.write(reinterpret_cast<char const*>(digest.data()), std::streamsize(digest.size()));
        out.write(reinterpret_cast<char const*>(words.data()), std::streamsize(words.size() * sizeof(uint32_t)));
        if (!out) {
            out.close();
            std::filesystem::remove(temporary, error);
            return;
        }
    }
    // The inner scope has closed the stream by now. The rename replaces a file already stored
    // under this key.
    std::filesystem::rename(temporary, dir / (stem + ".spv"), error);
    if (error)
        std::filesystem::remove(temporary, error);
}

} // namespace tervanix::gpu
