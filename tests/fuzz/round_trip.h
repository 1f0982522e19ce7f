#pragma once
// The check every wire fuzz target makes: whatever decodes must encode again,
// and that encoding must decode to the same bytes and text. The reader accepts
// nothing the writer cannot reproduce; a refusal always has a text.

#include "net/codec.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace tervanix::fuzz {

template<typename T>
void round_trip(const uint8_t* data, size_t size)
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
}

} // namespace tervanix::fuzz
