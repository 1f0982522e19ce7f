// Feeds bytes to the zone file reader with the station exterior kit's
// procedural ids: a zone either fails with a message or passes its own checks
// again, and every station it holds then has a procedural exterior id that
// the kit reads back.
#include "sim/zone_rules.h"
#include "station_exterior/recipe.h"
#include "station_exterior/zone_exteriors.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using tervanix::fuzz::fuzz_check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tervanix;
    const sim::StationExteriorIds& exteriors = station_exterior::zone_station_exterior_ids();
    auto const zone = sim::parse_zone_def(std::string_view(reinterpret_cast<const char*>(data), size), exteriors);
    if (!zone) {
        fuzz_check(!zone.error().one_line().empty());
        return 0;
    }
    fuzz_check(sim::validate_zone_def(*zone, exteriors).has_value());
    for (const sim::SceneryDef& entry : zone->scenery) {
        if (entry.kind != sim::SceneryKind::Station)
            continue;
        auto const recipe = station_exterior::Recipe::parse_asset_id(entry.prefab);
        fuzz_check(recipe && recipe->has_value());
    }
    return 0;
}
