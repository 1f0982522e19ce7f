/*
 * Instantiates the wire code of world keys and placements declared extern in the header.
 */
#include "net/character_world_key.h"

#include "net/wire_rules.h"

namespace tervanix::net {

TERVANIX_WIRE_INSTANTIATE(character_world_key::Surface);
TERVANIX_WIRE_INSTANTIATE(CharacterWorldKey);
TERVANIX_WIRE_INSTANTIATE(CharacterTransform);

} // namespace tervanix::net
