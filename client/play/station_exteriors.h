#pragma once
// The built exteriors of the player stations in the flight view. A station's
// scenery names its published exterior by station and revision; once the
// game state holds that revision's document and the document fits its
// construction plot, the exterior is built from the station kit's shapes and
// paints and kept per station until another revision is named. A document
// that does not fit is warned about once and the station keeps its box.
//
//   refresh_station_exteriors(play, assets);                      // once a flight frame, before drawing
//   if (auto const* built = built_exterior(play, ref)) draw(built->prefab);

#include "client/play/play_state.h"

namespace tervanix::client::play {

// Builds the exteriors the scenery names and has documents for, and drops
// those no scenery names any more.
void refresh_station_exteriors(PlayState& play, const PlayAssets& assets);

// The exterior built from exactly this revision, else null.
const BuiltExterior* built_exterior(const PlayState& play, const StationExteriorRef& ref);

// The plot's corner distance rounded up to 10 m (metres): a published
// exterior is framed and culled by its whole plot, whatever is built on it.
double published_exterior_radius(const net::Footprint& plot);

// The exterior of one published document: every assembled part as a kit
// shape in its paint, the core at the origin; an error when the document does
// not fit its plot or a kit part is not available.
Result<BuiltExterior> build_station_exterior(const net::StationExteriorView& published, const PlayAssets& assets);

} // namespace tervanix::client::play
