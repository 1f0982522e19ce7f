/*
 * Runs whole cooks into folders that already hold something: an old asset set must be replaced
 * completely, and a folder that is not one must stay untouched. Both tests also look beside the
 * target for the working folders a cook might leave.
 */
#include "common/text_file.h"
#include "tests/support/asset_writers.h"
#include "tools/cook/cook.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tervanix::cook {
namespace {

void write_text(std::filesystem::path const& path, std::string const& text)
{
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // cook looks at it.
    std::ofstream(path) << text;
}

TEST(CookIntoFolder, ReplacesAnOldSetWhole)
{
    TempDir temp;
    std::filesystem::path const out = temp.path() / "assets";
    // The old set has a manifest; the folder of the next test has none and is refused.
    write_text(out / "manifest.ron", "(version: 0, entries: {})");
    write_text(out / "meshes/gone.mesh", "an asset of an older cook");
    // A stale working folder must neither stop the new cook nor survive it.
    write_text(temp.path() / "assets.cooking/left_over", "from a cook that stopped");

    auto const report = cook_into_folder(TERVANIX_DATA_DIR, out);
    ASSERT_TRUE(report) << report.error().one_line();
    EXPECT_GT(report->assets, 100u);
    // Absent only if the old folder was replaced rather than written over.
    EXPECT_FALSE(std::filesystem::exists(out / "meshes/gone.mesh"));
    EXPECT_TRUE(std::filesystem::exists(out / "meshes/utility/marker_cube/mesh.mesh"));
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "assets.cooking"));
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "assets.old"));
}

TEST(CookIntoFolder, LeavesAFolderThatIsNoAssetSetAlone)
{
    TempDir temp;
    std::filesystem::path const out = temp.path() / "documents";
    write_text(out / "letter.txt", "keep me");
    auto const report = cook_into_folder(TERVANIX_DATA_DIR, out);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().one_line(), out.string() + " exists and is no asset set");
    // The refusal must leave the contents alone, not merely report an error.
    EXPECT_EQ(*read_file(out / "letter.txt"), "keep me");
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "documents.cooking"));
}

} // namespace
} // namespace tervanix::cook
