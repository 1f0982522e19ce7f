// Feeds bytes to the readers of the client's messages (as the loopback test
// server reads them), of the account gateway's messages and of the GM duty
// console's messages.
#include "net/auth_messages.h"
#include "net/client_messages.h"
#include "net/gm_messages.h"
#include "tests/fuzz/fuzz_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tervanix;
    fuzz::check_round_trip<net::ClientReliable>(data, size);
    fuzz::check_round_trip<net::ClientDatagram>(data, size);
    fuzz::check_round_trip<net::AuthServerMessage>(data, size);
    fuzz::check_round_trip<net::AuthRequest>(data, size);
    fuzz::check_round_trip<net::GmClientMessage>(data, size);
    return 0;
}
