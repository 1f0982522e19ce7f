// Feeds bytes to the wire reader of a record with a field of every element
// kind. Whatever decodes must encode again, and that encoding must decode to
// the same bytes: the reader accepts nothing the writer cannot reproduce.
#include "net/codec.h"
#include "tests/support/wire_sample.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace tervanix::net;

template<typename T>
static void round_trip(const uint8_t* data, size_t size)
{
    auto const decoded = decode_message<T>(std::span(data, size));
    if (!decoded) {
        // Every refusal has a text.
        if (decoded.error().display().size() <= sizeof("decode failed: "))
            std::abort();
        return;
    }
    std::vector<uint8_t> const encoded = encode_message(*decoded);
    if (encoded.size() > size)
        std::abort(); // the shortest forms are never longer than what was read
    auto const again = decode_message<T>(encoded);
    if (!again) {
        std::fprintf(stderr, "re-encoded value does not decode: %s\n", again.error().display().c_str());
        std::abort();
    }
    if (encode_message(*again) != encoded || wire_text(*again) != wire_text(*decoded))
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    round_trip<sample::AllKinds>(data, size);
    round_trip<sample::Command>(data, size);
    return 0;
}
