/*
 * Instantiates the wire rules for CharacterAction, matching the header's extern declaration.
 */
#include "net/character_action.h"

#include "net/wire_rules.h"

namespace tervanix::net {

TERVANIX_WIRE_INSTANTIATE(CharacterAction);

} // namespace tervanix::net
