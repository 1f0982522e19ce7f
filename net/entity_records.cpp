/*
 * Instantiates the wire templates for the entity record types in this one source file and adds no
 * logic of its own.
 */
#include "net/entity_records.h"

#include "net/wire_rules.h"

namespace tervanix::net {

// C++ allows one explicit instantiation definition per specialization in a program, so a type
// listed here must not be repeated in another source file.
TERVANIX_WIRE_INSTANTIATE(DepositInfo);
TERVANIX_WIRE_INSTANTIATE(WeaponTechStat);
TERVANIX_WIRE_INSTANTIATE(PilotCombatProfile);
TERVANIX_WIRE_INSTANTIATE(NpcFaction);
TERVANIX_WIRE_INSTANTIATE(NpcRole);
TERVANIX_WIRE_INSTANTIATE(NpcIdentity);
TERVANIX_WIRE_INSTANTIATE(actor_identity::Player);
TERVANIX_WIRE_INSTANTIATE(ActorIdentity);
TERVANIX_WIRE_INSTANTIATE(Transform2);
TERVANIX_WIRE_INSTANTIATE(SceneryKind);
// The nested types have their own lines beside EntityStatic, since each line names a single type.
TERVANIX_WIRE_INSTANTIATE(entity_static::Ship);
TERVANIX_WIRE_INSTANTIATE(entity_static::Scenery);
TERVANIX_WIRE_INSTANTIATE(entity_static::Missile);
TERVANIX_WIRE_INSTANTIATE(entity_static::Drone);
TERVANIX_WIRE_INSTANTIATE(entity_static::GasCloud);
TERVANIX_WIRE_INSTANTIATE(entity_static::Wreck);
TERVANIX_WIRE_INSTANTIATE(EntityStatic);

} // namespace tervanix::net
