/*
 * Instantiates here the wire code for WorldVisit that the header declares extern.
 */
#include "net/world_visit.h"

#include "net/wire_rules.h"

namespace tervanix::net {

TERVANIX_WIRE_INSTANTIATE(WorldVisit);

} // namespace tervanix::net
