// Shader code kept on disk: a stored module reads back word for word, and a
// file that is torn, altered or not SPIR-V is ignored so the shader is
// compiled again; the key tells stages, entry points and sources apart.

#include "platform/gpu/spirv_cache.h"
#include "tests/support/asset_writers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include <sys/stat.h>

namespace tervanix::gpu {
namespace {

// Each test has a folder of its own: ctest runs them side by side.
class SpirvCache : public testing::Test {
protected:

    // Returns the first entry found, which identifies the file only while the folder holds a
    // single one. An empty folder gives an empty path; a folder that does not exist makes the
    // iterator throw.
    std::filesystem::path stored_file() const
    {
        for (auto const& entry : std::filesystem::directory_iterator(dir))
            return entry.path();
        return {};
    }

    // Must be declared before dir, whose initialiser reads it: members are initialised in order of
    // declaration.
    TempDir const scratch;
    // Not created here, so the first load meets a missing folder and the first store has to make
    // it.
    std::filesystem::path const dir = scratch.path() / "spirv";
    Blake3Digest const key = spirv_cache_key("void main() {}", "vertex", "vs_main");
    // The first word is the SPIR-V magic number, which DamagedFilesAreIgnored replaces to show
    // that loading checks it.
    std::vector<uint32_t> const words { 0x07230203, 0x00010600, 0, 12, 0, 0x00020011 };
};

TEST_F(SpirvCache, AStoredModuleReadsBackAndNothingElseDoes)
{
    EXPECT_FALSE(load_cached_spirv(dir, key)) << "nothing stored yet";
    store_cached_spirv(dir, key, words);
    EXPECT_EQ(load_cached_spirv(dir, key), words);
    // Same source and entry point, with only the stage changed.
    EXPECT_FALSE(load_cached_spirv(dir, spirv_cache_key("void main() {}", "fragment", "vs_main")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1)
        << "no temporary file is left";
}

TEST_F(SpirvCache, TheFoldersTheCacheCreatesAreTheOwnersAlone)
{
    std::filesystem::path const deep = scratch.path() / "cache" / "tervanix" / "spirv";
    // Under mask 022 a folder made with default permissions would be open to others for reading,
    // so owner-only access has to come from the store itself. The mask belongs to the whole
    // process and is put back before any check.
    mode_t const previous_mask = ::umask(022);
    store_cached_spirv(deep, key, words);
    ::umask(previous_mask);
    EXPECT_EQ(load_cached_spirv(deep, key), words);
    // Checks the intermediate levels as well as the last: three folders were missing and the store
    // made them all.
    for (auto const& made : { scratch.path() / "cache", scratch.path() / "cache" / "tervanix", deep })
        EXPECT_EQ(std::filesystem::status(made).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all) << made;
}

TEST_F(SpirvCache, DamagedFilesAreIgnored)
{
    struct Damage {
        const char* name;
        std::function<void(std::fstream&)> apply;
        bool truncate;
    };
    // The 32-byte digest comes first and the words follow, so offset 32 + 8 hits the first byte of
    // word 2, which is zero before the change.
    Damage const damages[] = {
        { "a flipped word", [](std::fstream& f) { f.seekp(32 + 8); f.put('\x55'); }, false },
        { "a flipped digest", [](std::fstream& f) { f.seekp(0); f.put('\x55'); }, false },
        { "torn", [](std::fstream&) {}, true },
    };
    for (Damage const& damage : damages) {
        store_cached_spirv(dir, key, words);
        std::filesystem::path const file = stored_file();
        if (damage.truncate) {
            // Cuts off exactly one word, leaving a file whose length is still a multiple of four.
            std::filesystem::resize_file(file, std::filesystem::file_size(file) - 4);
        } else {
            // Opening for both input and output keeps the existing contents. The stream closes at
            // the end of this block, which flushes the altered byte before the load.
            std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
            damage.apply(f);
        }
        EXPECT_FALSE(load_cached_spirv(dir, key)) << damage.name;
        // Leaves the next round a single file for stored_file to find.
        std::filesystem::remove_all(dir);
    }

    std::vector<uint32_t> not_spirv = words;
    // Stored in the regular way, so the digest belongs to these very words and cannot be the
    // reason for the refusal.
    not_spirv[0] = 0x12345678;
    store_cached_spirv(dir, key, not_spirv);
    EXPECT_FALSE(load_cached_spirv(dir, key)) << "the magic number is checked";
}

TEST_F(SpirvCache, KeysTellTheirInputsApart)
{
    EXPECT_EQ(key, spirv_cache_key("void main() {}", "vertex", "vs_main"));
    EXPECT_NE(key, spirv_cache_key("void main() { }", "vertex", "vs_main"));
    EXPECT_NE(key, spirv_cache_key("void main() {}", "vertex", "fs_main"));
    // Both triples join to "abc"; the key must therefore depend on where one field ends and the
    // next begins.
    EXPECT_NE(spirv_cache_key("ab", "c", ""), spirv_cache_key("a", "bc", "")) << "fields do not run together";
}

TEST(SpirvCacheFolder, FollowsTheCacheHomeAndCanBeTurnedOff)
{
    // The environment is shared by the whole process, so the values are saved first and put back
    // at the end. An empty string stands for a variable that was not set.
    std::string const saved_cache = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
    std::string const saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("XDG_CACHE_HOME", "/var/cache/me", 1);
    EXPECT_EQ(default_spirv_cache_dir(), std::filesystem::path("/var/cache/me/tervanix/spirv"));
    // A relative cache home is passed over and the folder under HOME is used instead.
    setenv("XDG_CACHE_HOME", "relative", 1);
    setenv("HOME", "/home/pilot", 1);
    EXPECT_EQ(default_spirv_cache_dir(), std::filesystem::path("/home/pilot/.cache/tervanix/spirv"));
    setenv("TERVANIX_SHADER_CACHE", "off", 1);
    EXPECT_FALSE(default_spirv_cache_dir());
    // Left set, it would turn the cache off for whatever runs later in this process.
    unsetenv("TERVANIX_SHADER_CACHE");
    saved_cache.empty() ? unsetenv("XDG_CACHE_HOME") : setenv("XDG_CACHE_HOME", saved_cache.c_str(), 1);
    setenv("HOME", saved_home.c_str(), 1);
}

} // namespace
} // namespace tervanix::gpu
