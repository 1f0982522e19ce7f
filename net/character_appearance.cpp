/*
 * Instantiates the wire rules for CharacterAppearance, matching the header's extern declaration.
 */
#include "net/character_appearance.h"

#include "net/wire_rules.h"

namespace tervanix::net {

TERVANIX_WIRE_INSTANTIATE(CharacterAppearance);

} // namespace tervanix::net
