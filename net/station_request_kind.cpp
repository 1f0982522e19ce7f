/*
 * Turns a variant index into a StationRequestKind, leaving the range check to enum_from_index.
 */
#include "net/station_request_kind.h"

#include "net/wire_rules.h"

namespace tervanix::net {

WireResult<StationRequestKind> read_station_request_kind_tag(uint32_t index)
{
    return enum_from_index<StationRequestKind>(index);
}

TERVANIX_WIRE_INSTANTIATE(StationRequestKind);

} // namespace tervanix::net
