#pragma once
// A player station's interior drawn from the station kit: the layout turns
// into interior pieces (the shared layout rules), one kit prefab is asked
// for per kind of piece in the station's style and finish, and once they
// have all loaded every piece is drawn each frame as a scaled and turned copy
// of its prefab, under interior lighting.
//
//   auto visuals = build_station_kit_visuals(request_prefab, layout, now);
//   auto ready = station_kit_readiness(*visuals, pending, now);  // before the world is reported ready
//   auto drawn = draw_station_kit_visuals(*visuals, store, draw, eye, now); // every on-foot frame

#include "common/error.h"
#include "engine/assets.h"
#include "engine/draw_list.h"
#include "net/station_interior.h"
#include "sim/player_station.h"

#include <glm/glm.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::client {

using KitClock = std::chrono::steady_clock;

// Whole seconds a kit may take to load before it fails.
inline constexpr int64_t STATION_KIT_WAIT_SECONDS = 11;
// Pieces that get a lamp above them, in piece order.
inline constexpr size_t STATION_KIT_LAMPS = 4;

struct StationKitVisuals {
    std::vector<sim::StationInteriorPiece> pieces;
    net::StationLayoutDigest digest;
    KitClock::time_point requested_at {};
    std::map<std::string, uint32_t, std::less<>> prefabs; // kit piece name -> prefab handle
};

// "frontier", "occupied", "alien"; "red", "green", "blue", "yellow".
std::string_view station_style_word(net::StationStyle style);
std::string_view station_finish_word(net::StationFinish finish);

// The interior pieces of the layout with one prefab request per kit piece
// name, or the text of the layout's first issue.
std::expected<StationKitVisuals, std::string> build_station_kit_visuals(
    const std::function<uint32_t(std::string_view)>& request_prefab, const net::StationLayout& layout,
    KitClock::time_point now);

// Ready (true), still loading (false), or, once more than 11 whole seconds
// have passed with prefabs pending, the failure naming them in name order.
std::expected<bool, std::string> station_kit_readiness(
    const StationKitVisuals& visuals, const std::function<bool(uint32_t)>& prefab_pending, KitClock::time_point now);

// Draws every piece relative to `eye` and lights the interior; the number of
// rigid instances pushed, or why nothing was drawn.
std::expected<size_t, std::string> draw_station_kit_visuals(const StationKitVisuals& visuals,
    const engine::AssetStore& store, engine::DrawList& draw, glm::dvec3 eye, KitClock::time_point now);

} // namespace tervanix::client
