/*
 * Instantiates here the wire code for Vec2 and Vec3 that the header declares extern.
 */
#include "net/wire_shapes.h"

#include "net/wire_rules.h"

namespace tervanix::net {

TERVANIX_WIRE_INSTANTIATE(Vec2);
TERVANIX_WIRE_INSTANTIATE(Vec3);

} // namespace tervanix::net
