#pragma once
// The check every decoder fuzz target makes: whatever decodes must encode
// again, and that encoding must decode to the same bytes and the same text;
// the reader accepts nothing the writer cannot reproduce. It must also read
// the same with room after it. Every refusal has a text. A broken rule
// aborts, which the fuzzer reports.

#include "net/codec.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace tervanix::fuzz {

template<typename T>
void check_round_trip(const uint8_t* data, size_t size)
{
    auto const decoded = net::decode_message<T>(std::span(data, size));
    if (!decoded) {
        if (decoded.error().display().size() <= sizeof("decode failed: "))
            std::abort();
        return;
    }
    std::vector<uint8_t> const encoded = net::encode_message(*decoded);
    if (encoded.size() > size)
        std::abort(); // the shortest forms are never longer than what was read
    auto const again = net::decode_message<T>(encoded);
    if (!again) {
        std::fprintf(stderr, "re-encoded value does not decode: %s\n", again.error().display().c_str());
        std::abort();
    }
    if (net::encode_message(*again) != encoded || net::wire_text(*again) != net::wire_text(*decoded))
        std::abort();

    // With room after it the message is read by the fast paths of bounded
    // records; it must read the same and end at the same place.
    std::vector<uint8_t> padded(data, data + size);
    padded.resize(size + 256, 0);
    net::WireReader reader(padded);
    auto const roomy = net::read_wire<T>(reader);
    if (!roomy || reader.remaining() != 256 || net::encode_message(*roomy) != encoded)
        std::abort();
}

} // namespace tervanix::fuzz
