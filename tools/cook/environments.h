#pragma once
// The environments of the sky: per environment id E the Cubemap assets E
// (the star and nebula sky), "E/irradiance" and "E/specular", and the one
// shared Lut "brdf_lut"; and the parameter documents of the planet classes.

#include "common/error.h"
#include "tools/cook/asset_set.h"

#include <string>
#include <vector>

namespace tervanix::cook {

// Cooks each environment of `ids` (ids already cooked are left alone) and
// the shared look-up table.
Result<void> cook_environments(AssetSet& set, std::vector<std::string> const& ids);

// Cooks "planets/params/{class}" for every planet class: the look of a
// planet of that class at seed 0, for tools that show planets without the
// game's own shading; and "planets/lut/{class}", the ramp of its surface
// colours from the sea to the peaks.
Result<void> cook_planet_params(AssetSet& set);

} // namespace tervanix::cook
