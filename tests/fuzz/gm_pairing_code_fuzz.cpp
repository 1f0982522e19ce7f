// Feeds typed text to the GM pairing code parser: a code it accepts is the
// canonical 23-byte form, which parses to itself.
#include "net/value_checks.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tervanix;
    std::string_view const typed(reinterpret_cast<const char*>(data), size);
    (void)net::normalize_pairing_code_chars(typed);
    auto const code = net::parse_gm_pairing_code(typed);
    if (!code)
        return 0;
    std::string_view const canonical = code->reveal();
    if (canonical.size() != net::GM_PAIRING_CODE_CANONICAL_BYTES)
        std::abort();
    for (size_t at = 5; at < canonical.size(); at += 6)
        if (canonical[at] != '-')
            std::abort();
    auto const again = net::parse_gm_pairing_code(canonical);
    if (!again || again->reveal() != canonical)
        std::abort();
    return 0;
}
