// The seed corpus of the player-station fuzz target
// (tests/fuzz/corpus/player_station/): one byte choosing the family (0 player
// station, 1 ground inventory), then the message after the envelope's index:
// every sample variant and the first index past each family. The disabled
// test writes them again:
//   net_tests --gtest_also_run_disabled_tests --gtest_filter=PlayerStationFuzzSeeds.DISABLED_Write
#include "net/server_messages.h"
#include "tests/net/fuzz_seed_files.h"
#include "tests/support/station_samples.h"

#include <gtest/gtest.h>


namespace tervanix::net {
namespace {

using Bytes = std::vector<uint8_t>;

std::string variant_name(const std::string& text)
{
    return text.substr(0, text.find_first_of(" ({"));
}

std::vector<test::FuzzSeed> player_station_seeds()
{
    std::vector<test::FuzzSeed> out;
    size_t index = 0;
    for (PlayerStationServerMessage& message : samples::player_station_messages()) {
        std::string const name = variant_name(wire_text(message));
        Bytes bytes = encode_message(ServerReliable {
            server_reliable::PlayerStation { std::make_unique<PlayerStationServerMessage>(std::move(message)) } });
        bytes[0] = 0;
        out.push_back({ "player_station", "station_" + std::to_string(index++) + "_" + name, std::move(bytes) });
    }
    index = 0;
    for (GroundInventoryMessage& message : samples::ground_inventory_messages()) {
        std::string const name = variant_name(wire_text(message));
        Bytes bytes = encode_message(ServerReliable {
            server_reliable::GroundInventory { std::make_unique<GroundInventoryMessage>(std::move(message)) } });
        bytes[0] = 1;
        out.push_back({ "player_station", "ground_" + std::to_string(index++) + "_" + name, std::move(bytes) });
    }
    out.push_back({ "player_station", "station_index_16", { 0, 16 } });
    out.push_back({ "player_station", "ground_index_5", { 1, 5 } });
    return out;
}

TEST(PlayerStationFuzzSeeds, DISABLED_Write)
{
    ASSERT_TRUE(test::write_fuzz_seeds(player_station_seeds()));
}

// The committed seeds are the encodings of today's samples.
TEST(PlayerStationFuzzSeeds, EverySeedIsCurrent)
{
    EXPECT_EQ(test::stale_fuzz_seeds(player_station_seeds()), std::vector<std::string> {})
        << "missing or stale seeds; run PlayerStationFuzzSeeds.DISABLED_Write";
}

} // namespace
} // namespace tervanix::net
