/*
 * Instantiates the wire code for the header's three station exterior records.
 */
#include "net/station_exterior_document.h"

#include "net/wire_rules.h"

namespace tervanix::net {

TERVANIX_WIRE_INSTANTIATE(Attachment);
TERVANIX_WIRE_INSTANTIATE(Document);
TERVANIX_WIRE_INSTANTIATE(Footprint);

} // namespace tervanix::net
