// Feeds bytes to the reader of the chat lane's server messages, as one frame.
#include "net/chat_messages.h"
#include "tests/fuzz/fuzz_round_trip.h"

using namespace tervanix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::check_round_trip<net::ChatServerMessage>(data, size);
    return 0;
}
