// Per-user folders: every folder the program creates is its owner's alone,
// while folders that were already there keep their mode.

#include "common/private_folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>

namespace tervanix {
namespace {

namespace fs = std::filesystem;

class PrivateFolders : public testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("private-folders-" + std::to_string(::getpid()) + "-"
                   + std::to_string(std::random_device {}()));
        fs::create_directories(root);
        fs::permissions(root, fs::perms(0755));
        // The usual umask: what plain folder creation would leave readable by all.
        previous_mask = ::umask(022);
    }
    void TearDown() override
    {
        ::umask(previous_mask);
        fs::remove_all(root);
    }

    static fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

    fs::path root;
    mode_t previous_mask = 0;
};

TEST_F(PrivateFolders, EveryNewFolderIsTheOwnersAloneAndOldOnesKeepTheirMode)
{
    fs::path const deep = root / "data" / "vorlane" / "config";
    ASSERT_EQ(create_private_folders(deep), std::error_code());
    for (fs::path const& made : { root / "data", root / "data" / "vorlane", deep })
        EXPECT_EQ(mode_of(made), fs::perms::owner_all) << made;
    EXPECT_EQ(mode_of(root), fs::perms(0755));

    // Already there: nothing changes, and it is no error.
    fs::permissions(deep, fs::perms(0750));
    ASSERT_EQ(create_private_folders(deep), std::error_code());
    EXPECT_EQ(mode_of(deep), fs::perms(0750));
}

TEST_F(PrivateFolders, AFileOnThePathIsAnError)
{
    std::ofstream(root / "plain") << "x";
    EXPECT_EQ(create_private_folders(root / "plain"), std::make_error_code(std::errc::not_a_directory));
    EXPECT_EQ(create_private_folders(root / "plain" / "below"), std::make_error_code(std::errc::not_a_directory));
}

} // namespace
} // namespace tervanix
