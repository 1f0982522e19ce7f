// Slash-separated paths held as text.

#include "common/path_text.h"

#include <gtest/gtest.h>

namespace tervanix {
namespace {

TEST(PathText, SplitAtSlashesKeepsEmptyPieces)
{
    using Pieces = std::vector<std::string_view>;
    // There is one more piece than there are slashes, so even empty text gives one empty piece.
    EXPECT_EQ(split_at_slashes("stations/player/v1"), (Pieces { "stations", "player", "v1" }));
    EXPECT_EQ(split_at_slashes("a//b/"), (Pieces { "a", "", "b", "" }));
    EXPECT_EQ(split_at_slashes(""), (Pieces { "" }));
    EXPECT_EQ(split_at_slashes("/"), (Pieces { "", "" }));
}

TEST(PathText, OnlyNamedSegments)
{
    EXPECT_TRUE(has_only_named_segments("meshes/box.mesh"));
    // A path fails if it has an empty, "." or ".." segment; a leading or trailing slash counts
    // because it leaves an empty one.
    for (char const* path : { "", "/a", "a/", "a//b", "a/./b", "../a" })
        EXPECT_FALSE(has_only_named_segments(path)) << path;
}

} // namespace
} // namespace tervanix
