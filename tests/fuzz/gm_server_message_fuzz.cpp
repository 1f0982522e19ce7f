// Feeds bytes to the reader of the GM duty stream's server messages, as one frame.
#include "net/gm_messages.h"
#include "tests/fuzz/fuzz_round_trip.h"

using namespace tervanix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::check_round_trip<net::GmServerMessage>(data, size);
    return 0;
}
