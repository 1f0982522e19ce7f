// Feeds bytes to the readers of the player-station and ground inventory
// messages: the first byte picks the family (even: the reliable message's
// PlayerStation variant, odd: its GroundInventory variant) and the rest
// follows that variant's index.
#include "net/server_messages.h"
#include "tests/fuzz/fuzz_round_trip.h"

#include <vector>

using namespace tervanix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<uint8_t> message;
    message.reserve(size);
    message.push_back((data[0] & 1) ? 27 : 26);
    message.insert(message.end(), data + 1, data + size);
    fuzz::check_round_trip<net::ServerReliable>(message.data(), message.size());
    return 0;
}
