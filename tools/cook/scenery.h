#pragma once
// Space scenery: asteroids (noise-displaced rocks a metre across, scaled by
// the game), stations, gates, wrecks, planets, gas clouds and the utility
// marker cube. A prefab whose id the cook does not know by its folder gets a
// generic structure, so every id the game data names has a model.

#include "common/error.h"
#include "tools/cook/asset_set.h"

#include <string>

namespace tervanix::cook {

// The rock surface an asteroid id is drawn with ("iron", "ice", ...).
std::string rock_tint(std::string_view asteroid_id);

// Cooks the prefab `id`; `size` is the radius the game data gives the
// object in metres (0 when it gives none).
Result<void> cook_scenery(AssetSet& set, std::string const& id, double size);

} // namespace tervanix::cook
