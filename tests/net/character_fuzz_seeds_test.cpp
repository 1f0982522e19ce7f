// The seed corpus of the on-foot fuzz target (tests/fuzz/corpus/character_world/):
// one byte choosing the envelope (0 reliable, 1 datagram), then the message
// after the envelope's index: every sample variant and a few refusals. The
// disabled test writes them again:
//   net_tests --gtest_also_run_disabled_tests --gtest_filter=CharacterFuzzSeeds.DISABLED_Write
#include "net/server_datagrams.h"
#include "net/server_messages.h"
#include "net/wire_rules.h"
#include "tests/support/character_samples.h"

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

// The message's encoding with its envelope index replaced by the selector.
Bytes seed_bytes(uint8_t selector, Bytes encoded)
{
    encoded[0] = selector;
    return encoded;
}

std::vector<Seed> character_seeds()
{
    std::vector<Seed> out;
    size_t index = 0;
    for (const CharacterServerReliable& message : samples::character_server_messages()) {
        std::string name = wire_text(message);
        name = name.substr(0, name.find_first_of(" ({"));
        out.push_back({ "reliable_" + std::to_string(index++) + "_" + name,
            seed_bytes(0, encode_message(ServerReliable { server_reliable::Character { message } })) });
    }
    index = 0;
    for (const CharacterSnapshot& snapshot : samples::character_snapshots())
        out.push_back({ "datagram_" + std::to_string(index++),
            seed_bytes(1, encode_message(ServerDatagram { server_datagram::Character { snapshot } })) });
    out.push_back({ "reliable_index_15", { 0, 15 } });
    out.push_back({ "datagram_index_2", { 1, 2 } });
    return out;
}

std::filesystem::path corpus_folder()
{
    return std::filesystem::path(TERVANIX_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / "character_world";
}

TEST(CharacterFuzzSeeds, DISABLED_Write)
{
    std::filesystem::create_directories(corpus_folder());
    for (const Seed& seed : character_seeds()) {
        std::ofstream out(corpus_folder() / seed.file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
        ASSERT_TRUE(out);
    }
}

// The committed seeds are the encodings of today's samples.
TEST(CharacterFuzzSeeds, EverySeedIsCurrent)
{
    for (const Seed& seed : character_seeds()) {
        auto const path = corpus_folder() / seed.file;
        std::ifstream file(path, std::ios::binary);
        ASSERT_TRUE(file) << path << " is missing; run CharacterFuzzSeeds.DISABLED_Write";
        Bytes const stored { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
        EXPECT_EQ(stored, seed.bytes) << path << " is stale; run CharacterFuzzSeeds.DISABLED_Write";
    }
}

} // namespace
} // namespace tervanix::net
