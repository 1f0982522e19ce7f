#pragma once
// The procedural station ids that zone loading needs, handed to the zone
// rules of the simulation.

#include "sim/zone_rules.h"

namespace tervanix::station_exterior {

const sim::StationExteriorIds& zone_station_exterior_ids();

} // namespace tervanix::station_exterior
