#include "net/character_snapshots.h"

#include "net/wire_rules.h"

namespace tervanix::net {

TERVANIX_WIRE_INSTANTIATE(GroundActorKind);
TERVANIX_WIRE_INSTANTIATE(GroundCombatState);
TERVANIX_WIRE_INSTANTIATE(GroundWeaponProfile);
TERVANIX_WIRE_INSTANTIATE(CharacterActionKind);
TERVANIX_WIRE_INSTANTIATE(QuantCharacterState);

} // namespace tervanix::net
