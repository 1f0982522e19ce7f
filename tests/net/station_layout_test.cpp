// The station layout records on the wire: bounded lists, enum indices,
// round trips and the text form of the issues.

#include "net/station_layout.h"

#include <gtest/gtest.h>

namespace tervanix::net {
namespace {

// Spells a layout message out byte by byte, so a test can carry counts and indices of its own
// choosing: a length and two-byte floors, a length and four-byte edges, a length and four-byte
// props, then the appearance.
std::vector<uint8_t> layout_bytes(uint64_t floors, uint64_t edges, uint64_t props)
{
    WireWriter writer;
    writer.write_len(floors);
    for (uint64_t i = 0; i < floors; ++i)
        writer.write_bytes(std::array<uint8_t, 2> { 1, 2 });
    writer.write_len(edges);
    for (uint64_t i = 0; i < edges; ++i)
        writer.write_bytes(std::array<uint8_t, 4> { 1, 2, 0, 1 });
    writer.write_len(props);
    for (uint64_t i = 0; i < props; ++i)
        writer.write_bytes(std::array<uint8_t, 4> { 1, 2, 3, 2 });
    // Style and finish close the message. With one prop before them, its kind sits four bytes from
    // the end and its rotation three, the places EnumIndices overwrites.
    writer.write_bytes(std::array<uint8_t, 2> { 0, 3 });
    return std::move(writer).take();
}

std::string decode_error(std::span<const uint8_t> bytes)
{
    auto const result = decode_message<StationLayout>(bytes);
    return result ? "decoded" : result.error().text;
}

TEST(StationLayoutWire, ListBounds)
{
    EXPECT_EQ(decode_error(layout_bytes(192, 412, 64)), "decoded");
    // One item past the bound with the other two lists empty, so the refusal can come only from
    // the list under test.
    EXPECT_EQ(decode_error(layout_bytes(193, 0, 0)),
        "OtherString(\"invalid length 193, expected an array with no more than 192 items\")");
    EXPECT_EQ(decode_error(layout_bytes(0, 413, 0)),
        "OtherString(\"invalid length 413, expected an array with no more than 412 items\")");
    EXPECT_EQ(decode_error(layout_bytes(0, 0, 65)),
        "OtherString(\"invalid length 65, expected an array with no more than 64 items\")");
}

TEST(StationLayoutWire, EmptyLayoutIsFiveBytes)
{
    // Three zero lengths, then one index byte each for style and finish, whose defaults are both
    // index 0.
    EXPECT_EQ(encode_message(StationLayout {}), (std::vector<uint8_t> { 0, 0, 0, 0, 0 }));
}

TEST(StationLayoutWire, RoundTripKeepsOrderAndOutOfGridValues)
{
    StationLayout layout;
    // The larger x goes in first, so a decoder that sorted the floors would fail the comparison
    // below.
    layout.floors.push_back({ 16, 0 });
    layout.floors.push_back({ 7, 0 });
    layout.edges.push_back({ { 16, 12, StationGridAxis::Vertical }, StationEdgeKind::Rail });
    layout.props.push_back({ { 3, 4 }, StationPropKind::PartsFabricator, StationRotation::West });
    layout.appearance = { StationStyle::Alien, StationFinish::Yellow };
    auto const decoded = decode_message<StationLayout>(encode_message(layout));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, layout);
}

TEST(StationLayoutWire, EnumIndices)
{
    std::vector<uint8_t> bytes = layout_bytes(0, 0, 1);
    bytes[bytes.size() - 4] = 5; // prop kind
    EXPECT_EQ(decode_error(bytes), "OtherString(\"invalid value: integer `5`, expected variant index 0 <= i < 5\")");
    // Built afresh, because the bad prop kind is read before the rotation and would otherwise be
    // refused first.
    bytes = layout_bytes(0, 0, 1);
    bytes[bytes.size() - 3] = 4; // rotation
    EXPECT_EQ(decode_error(bytes), "OtherString(\"invalid value: integer `4`, expected variant index 0 <= i < 4\")");
}

TEST(StationLayoutWire, Issues)
{
    StationLayoutIssue const disconnected = station_layout_issue::DisconnectedFloor { { 3, 4 }, 2 };
    EXPECT_EQ(wire_text(disconnected), "DisconnectedFloor { first: StationCell { x: 3, y: 4 }, count: 2 }");
    EXPECT_EQ(wire_text(StationLayoutIssue { station_layout_issue::TooManyPartsFabricators {} }), "TooManyPartsFabricators");
    EXPECT_EQ(encode_message(StationLayoutIssue { station_layout_issue::TooManyPartsFabricators {} }),
        (std::vector<uint8_t> { 13 }));
    EXPECT_EQ(encode_message(disconnected), (std::vector<uint8_t> { 12, 3, 4, 2 }));
    // Index 13 is the last issue, so 14 is the first one refused.
    auto const bad = decode_message<StationLayoutIssue>(std::vector<uint8_t> { 14 });
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().text.find("variant index 0 <= i < 14"), std::string::npos);

    // A length of 33 and as many one-byte issues: the list is complete, and only the bound of 32
    // can refuse it.
    std::vector<uint8_t> list { 33 };
    for (int i = 0; i < 33; ++i)
        list.push_back(13);
    EXPECT_EQ(decode_message<StationLayoutIssues>(list).error().text,
        "OtherString(\"invalid length 33, expected an array with no more than 32 items\")");
}

TEST(StationLayoutWire, DigestIsThirtyTwoBytes)
{
    StationLayoutDigest digest;
    // Setting the last byte makes a digest that is cut short or shifted compare unequal. No length
    // goes ahead of the 32 bytes.
    digest.bytes[31] = 7;
    auto const bytes = encode_message(digest);
    ASSERT_EQ(bytes.size(), 32u);
    EXPECT_EQ(decode_message<StationLayoutDigest>(bytes), digest);
}

} // namespace
} // namespace tervanix::net
