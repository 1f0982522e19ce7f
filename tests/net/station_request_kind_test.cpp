/*
 * Pins the station request kinds to the indices 0 to 20 and checks that the tag reader, given a
 * bare integer, and the message decoder, given a byte, refuse 21 with the same text.
 */
#include "net/station_request_kind.h"

#include <gtest/gtest.h>

namespace tervanix::net {
namespace {

TEST(StationRequestKind, TagReaderAcceptsEveryKindAndRefusesTheCount)
{
    EXPECT_EQ(read_station_request_kind_tag(0).value(), StationRequestKind::PurchaseCharter);
    EXPECT_EQ(read_station_request_kind_tag(20).value(), StationRequestKind::FactoryCommand);
    // The number of kinds is itself the first index out of range, so a kind added at the end moves
    // this bound.
    auto const refused = read_station_request_kind_tag(21);
    ASSERT_FALSE(refused);
    EXPECT_EQ(wire_error_text(refused.error()),
        "OtherString(\"invalid value: integer `21`, expected variant index 0 <= i < 21\")");
}

TEST(StationRequestKind, WireAndTextForms)
{
    EXPECT_EQ(encode_message(StationRequestKind::RollbackLayout), (std::vector<uint8_t> { 18 }));
    EXPECT_EQ(wire_text(StationRequestKind::RollbackLayout), "RollbackLayout");
    std::vector<uint8_t> const last { 20 };
    EXPECT_EQ(decode_message<StationRequestKind>(last).value(), StationRequestKind::FactoryCommand);
    std::vector<uint8_t> const past { 21 };
    // display() puts "decode failed: " ahead of the error text.
    EXPECT_EQ(decode_message<StationRequestKind>(past).error().display(),
        "decode failed: OtherString(\"invalid value: integer `21`, expected variant index 0 <= i < 21\")");
}

} // namespace
} // namespace tervanix::net
