// Feeds bytes to the wire reader of a record with a field of every element
// kind, and of a small variant.
#include "tests/fuzz/round_trip.h"
#include "tests/support/wire_sample.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tervanix;
    fuzz::round_trip<net::sample::AllKinds>(data, size);
    fuzz::round_trip<net::sample::Command>(data, size);
    return 0;
}
