#pragma once
// Places walked on foot: each is a render scene and a collision scene under
// the same id, with the same content hash, whose colliders stand for the
// scene's instances. Station interiors are rooms put together from the
// interior kit's pieces, z up, with door leaves (the hangar's big door among
// them) that keep triangle colliders so that doors can open; landing sites
// stand with z up: noise terrain with boulders and a landing pad, walled in
// by cliffs at the terrain's edge, under a sky, grounded, lit and coloured
// after their planet and their zone's star.

#include "common/error.h"
#include "sim/zone_defs.h"
#include "tools/cook/asset_set.h"

#include <string>
#include <vector>

namespace tervanix::cook {

// A landing site as the zones give it: its poses, the body of its planet
// (none for a planet without one) and its zone's star.
struct SurfaceSite {
    sim::LandingSiteSpec const* site = nullptr;
    sim::PlanetBodySpec const* body = nullptr;
    sim::StarDef star;
};

// Half the width of a landing site's square of ground, and how far from the
// site's middle the inner faces of the cliffs round it stand (metres): a
// walker is held inside this square.
inline constexpr float surface_half_size = 64.0f;
inline constexpr float surface_walkable_half_size = 62.0f;

// The station interior scenes the cook makes.
std::vector<std::string> const& station_interior_ids();

// Cooks the pair of documents for `id`; interior ids make rooms, any other
// id a landing site, whose ground is level where the site's spawn point and
// parked ship stand and takes its planet's colours (`site`, when the zones
// name one).
Result<void> cook_walkable_scene(AssetSet& set, std::string const& id, SurfaceSite const* site = nullptr);

} // namespace tervanix::cook
