/*
 * Fills the table of functions through which zone loading recognises, seeds and names procedural
 * stations, by forwarding to Recipe and derive_seed.
 */
#include "station_exterior/zone_exteriors.h"

#include "station_exterior/recipe.h"

namespace tervanix::station_exterior {

namespace {

Profile kit_profile(sim::ZoneStationProfile profile)
{
    switch (profile) {
    case sim::ZoneStationProfile::Civilian: return Profile::Civilian;
    case sim::ZoneStationProfile::Outpost: return Profile::Outpost;
    case sim::ZoneStationProfile::Occupied: return Profile::Occupied;
    }
    // A value outside the three cases falls back to Civilian.
    return Profile::Civilian;
}

} // namespace

const sim::StationExteriorIds& zone_station_exterior_ids()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static sim::StationExteriorIds const ids {
        .is_procedural = [](std::string_view prefab) -> Result<bool> {
            // A malformed id under the procedural root leaves here as an error; false means an
            // ordinary asset.
            auto const recipe = TRY(Recipe::parse_asset_id(prefab));
            return recipe.has_value();
        },
        .derive_seed = &derive_seed,
        .asset_id = [](uint64_t seed, sim::ZoneStationProfile profile) {
            return Recipe { seed, kit_profile(profile) }.asset_id();
        },
    };
    return ids;
}

} // namespace tervanix::station_exterior
