// Feeds text to the parser of the station allowlist field: a parsed list holds
// distinct pilots, at most 64 of them, and its text form parses to the same list.
#include "net/station_requests.h"

#include <cstdlib>
#include <set>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tervanix;
    std::string_view const text(reinterpret_cast<const char*>(data), size);
    auto const parsed = net::parse_allowlist(text);
    if (!parsed) {
        std::string_view const refusal = parsed.error().text;
        if (refusal != "invalid Pilot ID" && refusal != "allowlist is full")
            std::abort();
        return 0;
    }
    std::set<uint64_t> distinct;
    for (auto const& pilot : *parsed)
        distinct.insert(pilot.value);
    if (distinct.size() != parsed->size() || parsed->size() > 64)
        std::abort();
    auto const again = net::parse_allowlist(net::allowlist_text(*parsed));
    if (!again || *again != *parsed)
        std::abort();
    return 0;
}
