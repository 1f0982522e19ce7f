#include "net/ground_inventory.h"

#include "net/wire_rules.h"

namespace tervanix::net {

TERVANIX_WIRE_INSTANTIATE(GroundPartDefinition);
TERVANIX_WIRE_INSTANTIATE(GroundPartInstance);
TERVANIX_WIRE_INSTANTIATE(GroundWeaponAssembly);
TERVANIX_WIRE_INSTANTIATE(GroundInventoryView);
TERVANIX_WIRE_INSTANTIATE(GroundLootContainerInfo);
TERVANIX_WIRE_INSTANTIATE(GroundInventoryMessage);

} // namespace tervanix::net
