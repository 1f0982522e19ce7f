#pragma once
// The station exterior kit's shared assets: the unit meshes of its five
// shapes and the station palette. Every procedural station is drawn with
// exactly these, and its content identity covers their manifest hashes.

#include "common/error.h"
#include "tools/cook/asset_set.h"

namespace tervanix::cook {

Result<void> cook_station_exterior_kit(AssetSet& set);

} // namespace tervanix::cook
