// Feeds bytes to the universe catalogue's reader and its check, as a received
// catalogue reaches the game state: a catalogue the check accepts keeps every
// rule the check stands for.
#include "net/universe_records.h"
#include "net/value_checks.h"
#include "tests/fuzz/fuzz_round_trip.h"

#include <cmath>
#include <cstdlib>
#include <set>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tervanix;
    fuzz::check_round_trip<net::UniverseCatalogInfo>(data, size);
    auto const catalog = net::decode_message<net::UniverseCatalogInfo>(std::span(data, size));
    if (!catalog)
        return 0;
    auto const verdict = net::validate_universe_catalog(*catalog);
    if (!verdict) {
        if (verdict.error().empty())
            std::abort();
        return 0;
    }
    if (catalog->systems.empty() || catalog->systems.size() > 8192 || catalog->gates.size() > 65536)
        std::abort();
    std::set<uint64_t> ids;
    for (auto const& system : catalog->systems) {
        if (!ids.insert(system.id.value).second || system.name.empty() || system.name.size() > 96
            || !std::isfinite(system.map_pos.x) || !std::isfinite(system.map_pos.y))
            std::abort();
    }
    for (auto const& gate : catalog->gates)
        if (gate.from_zone == gate.to_zone || !ids.contains(gate.from_zone.value) || !ids.contains(gate.to_zone.value))
            std::abort();
    return 0;
}
