// Feeds bytes to the reader of the server's datagrams, as one datagram.
#include "net/server_datagrams.h"
#include "tests/fuzz/fuzz_round_trip.h"

using namespace tervanix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::check_round_trip<net::ServerDatagram>(data, size);
    return 0;
}
