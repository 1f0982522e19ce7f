#pragma once
// What happens to a zone file after it is read: the zone checks in their
// fixed order, the procedural exterior of every station, and the run-time
// normalisation of a planet body before it is drawn.

#include "common/error.h"
#include "sim/zone_defs.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::sim {

// The station profiles a zone gives its stations' exteriors.
enum class ZoneStationProfile : uint8_t { Civilian, Outpost, Occupied };

// The procedural station ids of the station exterior kit, which sits above
// this module and hands them in.
struct StationExteriorIds {
    // True for a procedural station id, false for any other asset id; an
    // error for an id under the procedural prefix that is malformed.
    std::function<Result<bool>(std::string_view prefab)> is_procedural;
    // The seed of a station: (world, zone, identity) -> seed.
    std::function<uint64_t(uint64_t world, uint64_t zone, uint64_t identity)> derive_seed;
    // The procedural asset id of a seed and profile.
    std::function<std::string(uint64_t seed, ZoneStationProfile profile)> asset_id;
};

// Reads the file (context "reading <path>"), then parse_zone_def.
Result<ZoneDef> load_zone_file(const std::filesystem::path& path, const StationExteriorIds& exteriors);

// Reads the text (context "parsing zone definition"), checks the zone and
// gives every Station entry its procedural exterior id.
Result<ZoneDef> parse_zone_def(std::string_view text, const StationExteriorIds& exteriors);

// Every ".ron" file of `folder`, in the order the directory lists them; the
// first failure ends the loading.
Result<std::vector<ZoneDef>> load_zone_folder(const std::filesystem::path& folder, const StationExteriorIds& exteriors);

Result<void> validate_zone_def(const ZoneDef& zone, const StationExteriorIds& exteriors);
Result<void> validate_zone_planets(const ZoneDef& zone);

// The prefab a scenery entry keeps after loading: unchanged unless it is a
// Station entry without a procedural id, which gets one derived from the
// zone and the station.
Result<std::string> resolve_zone_station_exteriors(uint32_t zone_id, const SceneryDef& entry,
    const StationExteriorIds& exteriors);

// A body brought into its ranges, whatever it held; `radius` in metres.
PlanetBodySpec normalize_planet_body(PlanetBodySpec body, double radius);

} // namespace tervanix::sim
