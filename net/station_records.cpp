/*
 * Pairs each TERVANIX_WIRE_EXTERN of the header with its TERVANIX_WIRE_INSTANTIATE, parts before
 * the records that hold them, up to StationView; a type added to one list needs adding to the
 * other.
 */
#include "net/station_records.h"

#include "net/wire_rules.h"

namespace tervanix::net {

TERVANIX_WIRE_INSTANTIATE(HullStats);
TERVANIX_WIRE_INSTANTIATE(StationCapabilities);
TERVANIX_WIRE_INSTANTIATE(drone_slot_state::Empty);
TERVANIX_WIRE_INSTANTIATE(drone_slot_state::Ready);
TERVANIX_WIRE_INSTANTIATE(DroneSlotState);
TERVANIX_WIRE_INSTANTIATE(DroneSlotSnapshot);
TERVANIX_WIRE_INSTANTIATE(DroneBaySnapshot);
TERVANIX_WIRE_INSTANTIATE(ShipSummary);
TERVANIX_WIRE_INSTANTIATE(HullOffer);
TERVANIX_WIRE_INSTANTIATE(MarketRow);
TERVANIX_WIRE_INSTANTIATE(StagedShipInfo);
TERVANIX_WIRE_INSTANTIATE(StationView);

} // namespace tervanix::net
