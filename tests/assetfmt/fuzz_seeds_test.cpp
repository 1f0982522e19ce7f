// The seed corpora of the binary asset fuzz targets (tests/fuzz/corpus/<name>/)
// are files made by the test writers. The disabled test writes them again:
//   assetfmt_tests --gtest_also_run_disabled_tests --gtest_filter=FuzzSeeds.DISABLED_Write
#include "assetfmt/mesh_file.h"
#include "assetfmt/skeletal.h"
#include "assetfmt/texture_file.h"
#include "tests/support/asset_writers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace tervanix {
namespace {

struct Seed {
    // Also the folder below the corpus root and the key into the loader table, so all three must
    // be spelled alike.
    std::string corpus; // the fuzz target's name
    std::string file;
    WrittenAsset written;
};

// Both tests walk this list, so the files written and the files checked have the same names. The
// asset bytes are built anew on each call.
std::vector<Seed> seeds()
{
    return {
        { "mesh", "sample.mesh", write_mesh(sample_mesh()) },
        { "mesh", "empty.mesh", write_mesh(MeshData {}) },
        { "texture", "sample_2d.tex", write_texture(sample_texture()) },
        { "texture", "sample_cube.tex", write_texture(sample_cube_texture()) },
        { "skeleton", "sample.skeleton", write_skeleton(sample_skeleton()) },
        { "skinned_mesh", "sample.skmesh", write_skinned_mesh(sample_skinned_mesh()) },
        { "animation", "sample.anim", write_animation(sample_animation()) },
        { "bone_mask", "sample.mask", write_bone_mask(sample_bone_mask()) },
    };
}

// Points into the source tree and not the build folder, so regenerated seeds replace the stored
// ones.
std::filesystem::path corpus_folder(std::string const& corpus)
{
    return std::filesystem::path(TERVANIX_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / corpus;
}

TEST(FuzzSeeds, DISABLED_Write)
{
    for (auto const& seed : seeds()) {
        // An output stream does not create missing folders. A folder that already exists is no
        // error.
        std::filesystem::create_directories(corpus_folder(seed.corpus));
        // Binary mode keeps newline bytes untranslated, and truncating drops the tail of a longer
        // old file.
        std::ofstream out(corpus_folder(seed.corpus) / seed.file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<char const*>(seed.written.bytes.data()),
            static_cast<std::streamsize>(seed.written.bytes.size()));
        ASSERT_TRUE(out);
    }
}

// Each corpus starts from files that load whole, so the fuzzer begins past the
// header and count checks.
TEST(FuzzSeeds, EverySeedLoadsAsItsKind)
{
    // Needs an entry for each corpus named in `seeds()`, since `at` below throws on an unknown
    // key. Each entry reduces its loader's own result type to a text.
    std::map<std::string, std::function<std::string(std::filesystem::path const&)>> const loaders = {
        { "mesh", [](auto const& p) { auto r = load_mesh_file(p); return r ? "" : r.error().one_line(); } },
        { "texture", [](auto const& p) { auto r = load_texture_file(p); return r ? "" : r.error().one_line(); } },
        { "skeleton", [](auto const& p) { auto r = load_skeleton_file(p); return r ? "" : r.error().one_line(); } },
        { "skinned_mesh",
            [](auto const& p) { auto r = load_skinned_mesh_file(p); return r ? "" : r.error().one_line(); } },
        { "animation", [](auto const& p) { auto r = load_animation_file(p); return r ? "" : r.error().one_line(); } },
        { "bone_mask", [](auto const& p) { auto r = load_bone_mask_file(p); return r ? "" : r.error().one_line(); } },
    };
    for (auto const& seed : seeds()) {
        // Loads the stored file; `seed.written` is not used here.
        auto const path = corpus_folder(seed.corpus) / seed.file;
        // A missing file ends the test at once, while a load failure below lets the remaining
        // seeds run.
        ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing; run FuzzSeeds.DISABLED_Write";
        EXPECT_EQ(loaders.at(seed.corpus)(path), "") << path;
    }
}

} // namespace
} // namespace tervanix
