// The seed corpus of the player-station fuzz target
// (tests/fuzz/corpus/player_station/): one byte choosing the family (0 player
// station, 1 ground inventory), then the message after the envelope's index:
// every sample variant and the first index past each family. The disabled
// test writes them again:
//   net_tests --gtest_also_run_disabled_tests --gtest_filter=PlayerStationFuzzSeeds.DISABLED_Write
#include "net/server_messages.h"
#include "tests/support/station_samples.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace tervanix::net {
namespace {

using Bytes = std::vector<uint8_t>;

struct Seed {
    std::string file;
    Bytes bytes;
};

std::string variant_name(const std::string& text)
{
    return text.substr(0, text.find_first_of(" ({"));
}

std::vector<Seed> seeds()
{
    std::vector<Seed> out;
    size_t index = 0;
    for (PlayerStationServerMessage& message : samples::player_station_messages()) {
        std::string const name = variant_name(wire_text(message));
        Bytes bytes = encode_message(ServerReliable {
            server_reliable::PlayerStation { std::make_unique<PlayerStationServerMessage>(std::move(message)) } });
        bytes[0] = 0;
        out.push_back({ "station_" + std::to_string(index++) + "_" + name, std::move(bytes) });
    }
    index = 0;
    for (GroundInventoryMessage& message : samples::ground_inventory_messages()) {
        std::string const name = variant_name(wire_text(message));
        Bytes bytes = encode_message(ServerReliable {
            server_reliable::GroundInventory { std::make_unique<GroundInventoryMessage>(std::move(message)) } });
        bytes[0] = 1;
        out.push_back({ "ground_" + std::to_string(index++) + "_" + name, std::move(bytes) });
    }
    out.push_back({ "station_index_16", { 0, 16 } });
    out.push_back({ "ground_index_5", { 1, 5 } });
    return out;
}

std::filesystem::path corpus_folder()
{
    return std::filesystem::path(TERVANIX_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / "player_station";
}

TEST(PlayerStationFuzzSeeds, DISABLED_Write)
{
    std::filesystem::create_directories(corpus_folder());
    for (const Seed& seed : seeds()) {
        std::ofstream out(corpus_folder() / seed.file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
        ASSERT_TRUE(out);
    }
}

// The committed seeds are the encodings of today's samples.
TEST(PlayerStationFuzzSeeds, EverySeedIsCurrent)
{
    for (const Seed& seed : seeds()) {
        auto const path = corpus_folder() / seed.file;
        std::ifstream file(path, std::ios::binary);
        ASSERT_TRUE(file) << path << " is missing; run PlayerStationFuzzSeeds.DISABLED_Write";
        Bytes const stored { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
        EXPECT_EQ(stored, seed.bytes) << path << " is stale; run PlayerStationFuzzSeeds.DISABLED_Write";
    }
}

} // namespace
} // namespace tervanix::net
