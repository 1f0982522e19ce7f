/*
 * Instantiates the wire code of the on-foot world description, from controller tuning and rules to
 * doors, ships and crew. Each line has its extern partner in the header, so the two lists change
 * together.
 */
#include "net/character_world.h"

#include "net/wire_rules.h"

namespace tervanix::net {

TERVANIX_WIRE_INSTANTIATE(CharacterControllerConfig);
TERVANIX_WIRE_INSTANTIATE(CombatPolicy);
TERVANIX_WIRE_INSTANTIATE(CharacterWorldRules);
TERVANIX_WIRE_INSTANTIATE(CharacterService);
TERVANIX_WIRE_INSTANTIATE(CharacterInteractableInfo);
TERVANIX_WIRE_INSTANTIATE(DoorPartInfo);
TERVANIX_WIRE_INSTANTIATE(DoorGroupInfo);
TERVANIX_WIRE_INSTANTIATE(DoorPhase);
TERVANIX_WIRE_INSTANTIATE(CharacterDoorState);
TERVANIX_WIRE_INSTANTIATE(ParkedShipInfo);
TERVANIX_WIRE_INSTANTIATE(AmbientCrewInfo);
TERVANIX_WIRE_INSTANTIATE(CharacterWorldInfo);

} // namespace tervanix::net
