// The seed corpora of the server message fuzz targets
// (tests/fuzz/corpus/server_reliable/ and server_datagram/) are the encodings
// of the sample messages and a few refusals. The disabled test writes them again:
//   net_tests --gtest_also_run_disabled_tests --gtest_filter=ServerFuzzSeeds.DISABLED_Write
#include "net/server_datagrams.h"
#include "net/server_messages.h"
#include "net/wire_rules.h"
#include "tests/net/fuzz_seed_files.h"
#include "tests/support/server_samples.h"

#include <gtest/gtest.h>

namespace tervanix::net {
namespace {

using Bytes = std::vector<uint8_t>;

using Seed = test::FuzzSeed;

// The disabled writer and the staleness check both call this, so the files and the expectation
// come from one list. A changed sample encoding shows up as a stale seed until the writer runs
// again.
std::vector<Seed> server_seeds()
{
    std::vector<Seed> out;
    auto reliable = [&](std::string file, Bytes bytes) { out.push_back({ "server_reliable", std::move(file), std::move(bytes) }); };
    auto datagram = [&](std::string file, Bytes bytes) { out.push_back({ "server_datagram", std::move(file), std::move(bytes) }); };

    // Names pair with samples by position, so this list must keep the order of
    // samples::server_reliables(). A sample inserted in the middle needs its name at the same
    // place, or the later files are misnamed.
    std::vector<std::string> const names = { "universe_catalog", "welcome_docked_on_foot", "spawn_ship", "spawn_scenery",
        "spawn_missile", "spawn_drone", "spawn_gas_cloud", "spawn_wreck", "despawn", "kick", "ship_destroyed",
        "missile_detonated", "drone_destroyed", "you_died", "respawn", "deposit_changed", "deposit_depleted",
        "wreck_changed", "hold", "docked", "station_updated", "station_refused", "travel_refused", "jumped",
        "landing_refused", "prepare_space", "auth_authenticated" };
    std::vector<ServerReliable> messages = samples::server_reliables();
    // A fatal ASSERT needs a function returning void, so the loop is bounded by both sizes as well
    // and a mismatch cannot read past either list.
    EXPECT_EQ(messages.size(), names.size());
    for (size_t i = 0; i < messages.size() && i < names.size(); ++i)
        reliable(names[i], encode_message(messages[i]));
    // Moved from only after the loop has encoded it. Position 1 must stay the Welcome sample,
    // because std::get throws on another alternative.
    auto welcome = std::get<server_reliable::Welcome>(std::move(messages[1]));
    welcome.docked.reset();
    welcome.character_world.reset();
    welcome.zone = {};
    reliable("welcome_in_space", encode_message(ServerReliable { std::move(welcome) }));
    // Envelope index 22 is Auth, 11 its recovery key message and 3 the length of the text.
    reliable("auth_recovery_key", { 22, 11, 3, 'k', 'e', 'y' });
    reliable("pending_quest", { 24, 0 });
    // One past the last envelope index, 27, so this seed is a refusal.
    reliable("index_28", { 28 });

    datagram("snapshot_64", encode_message(ServerDatagram { server_datagram::Snapshot { samples::snapshot(64) } }));
    datagram("snapshot_empty", encode_message(ServerDatagram { server_datagram::Snapshot { samples::snapshot(0) } }));
    Snapshot full_lists = samples::snapshot(1);
    QuantEntity entity = full_lists.entities[0];
    entity.turrets = { 0, 1, 2, 3, 4, 5, 6, 7 };
    entity.beam_hits = { 0, 1, 2, 3, 4, 5, 6, 7 };
    full_lists.entities = { entity };
    datagram("snapshot_full_lists", encode_message(ServerDatagram { server_datagram::Snapshot { full_lists } }));
    datagram("voice", encode_message(ServerDatagram { server_datagram::Voice { samples::voice_packet() } }));
    VoiceServerPacket longest = samples::voice_packet();
    longest.opus.clear();
    // The cast wraps: byte 256 is 0 again. The file name spells out its length and does not follow
    // MAX_OPUS_PACKET.
    for (size_t i = 0; i < MAX_OPUS_PACKET; ++i)
        longest.opus.push_back(static_cast<uint8_t>(i));
    datagram("voice_400", encode_message(ServerDatagram { server_datagram::Voice { longest } }));
    datagram("character", { 1, 0 });
    // The datagram envelope has indices 0 to 2, so 3 is refused.
    datagram("index_3", { 3 });
    return out;
}

TEST(ServerFuzzSeeds, DISABLED_Write)
{
    EXPECT_TRUE(test::write_fuzz_seeds(server_seeds()));
}

// The committed seeds are the encodings of today's samples.
TEST(ServerFuzzSeeds, EverySeedIsCurrent)
{
    // Comparing with an empty list, not testing for emptiness, makes a failure print the stale
    // entries.
    EXPECT_EQ(test::stale_fuzz_seeds(server_seeds()), std::vector<std::string> {})
        << "run ServerFuzzSeeds.DISABLED_Write";
}

} // namespace
} // namespace tervanix::net
