#pragma once
// The construction plot of a player station and the asset ids of its
// published exteriors. A plot is a square around the core with a symmetric
// height limit; a document fits it when it builds, every rendered part lies
// inside it and no two modules overlap structurally. Player station exteriors
// load as "stations/player/v1/<station>/<revision>".
//
//     Assembly const exterior = TRY(validate_document(plot, document)); // core at the origin
//     std::string const id = player_asset_id(station, revision);

#include "common/error.h"
#include "common/record.h"
#include "station_exterior/document.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tervanix::station_exterior {

using net::Footprint;

// Half extent finite and 50 to 400; half height finite and 20 to 160.
Result<void> validate(Footprint const& plot);
// The plot checks, the anchored build, every part corner inside the plot
// (inclusive) and no structural overlap between any two modules; the anchored
// assembly on success.
Result<Assembly> validate_document(Footprint const& plot, Document const& document);
// The distance to a corner of the plot, raised to a multiple of 10 m.
double collider_radius(Footprint const& plot);

struct PlayerAssetId {
    uint64_t station = 0;
    uint64_t revision = 0;
    bool operator==(PlayerAssetId const&) const = default;
};

inline constexpr size_t MAX_PLAYER_ASSET_ID_BYTES = 60;

// "stations/player/v1/" + station + "/" + revision, in decimal.
std::string player_asset_id(uint64_t station, uint64_t revision);

// None for an id that is not a player station id (not "stations/player" and
// not under "stations/player/"); the pair for a valid one; an error for a
// malformed one, which never falls through to another kind of asset.
Result<std::optional<PlayerAssetId>> parse_player_asset_id(std::string_view id);

} // namespace tervanix::station_exterior
