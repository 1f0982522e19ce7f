#pragma once
// Places walked on foot: each is a render scene and a collision scene under
// the same id, with the same content hash, whose colliders stand for the
// scene's instances. Station interiors are rooms put together from the
// interior kit's pieces, z up, with door leaves (the hangar's big door among
// them) that keep triangle colliders so that doors can open; landing sites
// stand with y up, noise terrain with boulders and a landing pad.

#include "common/error.h"
#include "sim/zone_defs.h"
#include "tools/cook/asset_set.h"

#include <string>
#include <vector>

namespace tervanix::cook {

// The station interior scenes the cook makes.
std::vector<std::string> const& station_interior_ids();

// Cooks the pair of documents for `id`; interior ids make rooms, any other
// id a landing site, whose ground is level where the site's spawn point and
// parked ship stand (`site`, when the zones name one).
Result<void> cook_walkable_scene(AssetSet& set, std::string const& id, sim::LandingSiteSpec const* site = nullptr);

} // namespace tervanix::cook
