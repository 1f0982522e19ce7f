// The frame's drawn tables: ordered by net id whatever order entries come in,
// one entry per id, found, erased and cleared for the next frame.
#include "client/play/drawn_table.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace tervanix::client::play {
namespace {

// Flattens the table to raw ids in iteration order, so that one vector comparison covers the
// order, the number of entries and the absence of duplicates.
std::vector<uint32_t> ids_of(const DrawnTable<int>& table)
{
    std::vector<uint32_t> ids;
    for (auto const& [id, value] : table)
        ids.push_back(id.value);
    return ids;
}

TEST(DrawnTable, KeepsNetIdOrderAndOneEntryPerId)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> added;
        std::vector<uint32_t> held;
    };
    std::vector<Case> const cases {
        { "in order, as a frame adds them", { 2, 5, 9 }, { 2, 5, 9 } },
        { "out of order", { 9, 2, 5, 1 }, { 1, 2, 5, 9 } },
        { "an id added twice is one entry", { 4, 7, 4, 7 }, { 4, 7 } },
        { "nothing", {}, {} },
    };
    for (const Case& c : cases) {
        DrawnTable<int> table;
        // For 4, 7, 4, 7 the second pair must find the entries made by the first; if operator[]
        // added new ones, ids_of would return four ids instead of { 4, 7 }.
        for (uint32_t id : c.added)
            table[net::NetId { id }] += 1;
        EXPECT_EQ(ids_of(table), c.held) << c.what;
    }
}

TEST(DrawnTable, FindsErasesAndClears)
{
    // The larger id is listed first, so the lookups below run on a table that was built out of
    // order.
    DrawnTable<int> table { { net::NetId { 3 }, 30 }, { net::NetId { 1 }, 10 } };
    ASSERT_NE(table.find(net::NetId { 3 }), table.end());
    EXPECT_EQ(table.find(net::NetId { 3 })->second, 30);
    EXPECT_EQ(table.find(net::NetId { 2 }), table.end());
    EXPECT_EQ(table.at(net::NetId { 1 }), 10);
    EXPECT_THROW((void)table.at(net::NetId { 2 }), std::out_of_range);
    // The result is the number of entries removed: 0 for an id that is not held, and the table
    // stays as it was.
    EXPECT_EQ(table.erase(net::NetId { 2 }), 0u);
    EXPECT_EQ(table.erase(net::NetId { 1 }), 1u);
    EXPECT_FALSE(table.contains(net::NetId { 1 }));
    EXPECT_EQ(ids_of(table), std::vector<uint32_t> { 3 });

    table.reserve(64);
    table.clear();
    EXPECT_TRUE(table.empty());
    table[net::NetId { 8 }] = 1;
    EXPECT_EQ(table.size(), 1u);
}

} // namespace
} // namespace tervanix::client::play
