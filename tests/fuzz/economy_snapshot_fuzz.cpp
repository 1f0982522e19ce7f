// Feeds bytes to the reader of the economy diagnostics snapshot, as one frame.
#include "net/economy_diagnostics.h"
#include "tests/fuzz/fuzz_round_trip.h"

using namespace tervanix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::check_round_trip<net::EconomyDiagnosticsSnapshot>(data, size);
    return 0;
}
