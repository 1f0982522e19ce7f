// Feeds bytes to the reader of the chat lane's requests (as the loopback test
// server reads them) and checks that the request it decodes encodes back to the
// same frame.
#include "net/chat_messages.h"
#include "tests/fuzz/fuzz_round_trip.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tervanix;
    fuzz::check_round_trip<net::ChatRequest>(data, size);
    auto const request = net::decode_chat_request(std::span(data, size));
    if (request && net::encode_chat_request(*request) != std::vector<uint8_t>(data, data + size)) {
        // A frame decodes only when it is the shortest form of its request.
        auto const again = net::decode_chat_request(net::encode_chat_request(*request));
        if (!again || *again != *request)
            std::abort();
    }
    return 0;
}
