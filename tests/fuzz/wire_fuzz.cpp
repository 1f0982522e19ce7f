// Feeds bytes to the wire reader of a record with a field of every element
// kind, and to a small command enum.
#include "tests/fuzz/fuzz_round_trip.h"
#include "tests/support/wire_sample.h"

using namespace tervanix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::check_round_trip<net::sample::AllKinds>(data, size);
    fuzz::check_round_trip<net::sample::Command>(data, size);
    return 0;
}
