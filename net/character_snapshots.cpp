/*
 * Instantiates the wire code of the quantized character state, its parts and the snapshots that
 * carry it, matching the extern declarations in the header.
 */
#include "net/character_snapshots.h"

#include "net/wire_rules.h"

namespace tervanix::net {

TERVANIX_WIRE_INSTANTIATE(GroundActorKind);
TERVANIX_WIRE_INSTANTIATE(GroundCombatState);
TERVANIX_WIRE_INSTANTIATE(GroundWeaponProfile);
TERVANIX_WIRE_INSTANTIATE(CharacterActionKind);
TERVANIX_WIRE_INSTANTIATE(QuantCharacterState);
TERVANIX_WIRE_INSTANTIATE(CharacterOwnerSnapshot);
TERVANIX_WIRE_INSTANTIATE(CharacterRemoteSnapshotPart);
TERVANIX_WIRE_INSTANTIATE(CharacterSnapshot);

} // namespace tervanix::net
