/*
 * Pairs each TERVANIX_WIRE_EXTERN of the header with a TERVANIX_WIRE_INSTANTIATE, so a wire type
 * added there needs its line here too.
 */
#include "net/ground_combat.h"

#include "net/wire_rules.h"

namespace tervanix::net {

TERVANIX_WIRE_INSTANTIATE(GroundShotImpact);
TERVANIX_WIRE_INSTANTIATE(GroundShotEvent);
TERVANIX_WIRE_INSTANTIATE(GroundEnemyRole);
TERVANIX_WIRE_INSTANTIATE(GroundEnemySpawn);
TERVANIX_WIRE_INSTANTIATE(GroundRelayObjective);
TERVANIX_WIRE_INSTANTIATE(GroundEncounterInfo);
TERVANIX_WIRE_INSTANTIATE(GroundObjectivePhase);
TERVANIX_WIRE_INSTANTIATE(GroundObjectiveStatus);

} // namespace tervanix::net
