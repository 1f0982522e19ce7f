/*
 * Instantiates the wire code for the interior record its header declares.
 */
#include "net/station_interior.h"

#include "net/wire_rules.h"

namespace tervanix::net {

TERVANIX_WIRE_INSTANTIATE(PlayerStationInteriorInfo);

} // namespace tervanix::net
