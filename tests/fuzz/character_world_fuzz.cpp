// Feeds bytes to the readers of the on-foot messages: the first byte picks the
// envelope (even: the reliable message's Character variant, odd: the
// character datagram) and the rest follows that envelope's index.
#include "net/server_datagrams.h"
#include "net/server_messages.h"
#include "tests/fuzz/fuzz_round_trip.h"

#include <vector>

using namespace tervanix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    bool const datagram = data[0] & 1;
    std::vector<uint8_t> message;
    message.reserve(size);
    message.push_back(datagram ? 1 : 19);
    message.insert(message.end(), data + 1, data + size);
    if (datagram)
        fuzz::check_round_trip<net::ServerDatagram>(message.data(), message.size());
    else
        fuzz::check_round_trip<net::ServerReliable>(message.data(), message.size());
    return 0;
}
