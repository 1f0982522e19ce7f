/*
 * Instantiates the wire rules for CharacterWorldReady and CharacterClientReliable, declared extern
 * in the header.
 */
#include "net/character_client_messages.h"

#include "net/wire_rules.h"

namespace tervanix::net {

TERVANIX_WIRE_INSTANTIATE(CharacterWorldReady);
TERVANIX_WIRE_INSTANTIATE(CharacterClientReliable);

} // namespace tervanix::net
