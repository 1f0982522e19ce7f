/*
 * Instantiates the wire code for the layout records, the digest and the issues, matching the
 * header's TERVANIX_WIRE_EXTERN list entry for entry.
 */
#include "net/station_layout.h"

#include "net/wire_rules.h"

namespace tervanix::net {

TERVANIX_WIRE_INSTANTIATE(StationCell);
TERVANIX_WIRE_INSTANTIATE(StationGridEdge);
TERVANIX_WIRE_INSTANTIATE(StationEdge);
TERVANIX_WIRE_INSTANTIATE(StationProp);
TERVANIX_WIRE_INSTANTIATE(StationAppearance);
TERVANIX_WIRE_INSTANTIATE(StationLayout);
TERVANIX_WIRE_INSTANTIATE(StationLayoutDigest);
TERVANIX_WIRE_INSTANTIATE(StationLayoutIssue);
TERVANIX_WIRE_INSTANTIATE(StationLayoutIssues);

} // namespace tervanix::net
