/*
 * Seeds and advances the counter that numbers inventory requests, and pairs the header's wire
 * declarations with their instantiations.
 */
#include "net/ground_inventory.h"

#include "net/wire_rules.h"

#include <algorithm>

namespace tervanix::net {

uint64_t seed_ground_request_ids(int64_t unix_ms)
{
    if (unix_ms <= 0)
        return 1;
    auto const millis = static_cast<uint64_t>(unix_ms);
    // Below this bound millis * 65536 stays under 2^64; without it the product could wrap to a
    // small id before min caps it.
    if (millis >= (uint64_t { 1 } << 48))
        return ground_request_id_ceiling;
    return std::min(millis * 65536, ground_request_id_ceiling);
}

uint64_t take_ground_request_id(uint64_t& counter)
{
    uint64_t const id = counter == 0 ? 1 : std::min(counter, ground_request_id_ceiling);
    counter = id == ground_request_id_ceiling ? 1 : id + 1;
    return id;
}

TERVANIX_WIRE_INSTANTIATE(GroundPartDefinition);
TERVANIX_WIRE_INSTANTIATE(GroundPartInstance);
TERVANIX_WIRE_INSTANTIATE(GroundWeaponAssembly);
TERVANIX_WIRE_INSTANTIATE(GroundInventoryView);
TERVANIX_WIRE_INSTANTIATE(GroundLootContainerInfo);
TERVANIX_WIRE_INSTANTIATE(GroundInventoryMessage);
TERVANIX_WIRE_INSTANTIATE(GroundInventoryRequest);

} // namespace tervanix::net
