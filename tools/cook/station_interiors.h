#pragma once
// The station interior kit: the document "data/station_kit.json" (pieces,
// styles, finishes), the materials it names, its one mesh (a unit box every
// part is cut from) and the prefab of every piece in every style and finish,
// "stations/kit/v1/{style}/{finish}/{piece}". A piece stands with z up in the
// cube from -0.5 to 0.5; the game stretches its prefab to the piece's size.
// A finish gives the parts of the "paint" role their colour.
//
//     assetfmt::StationKit const kit = station_interior_kit();
//     TRY(cook_station_interior_kit(set));

#include "assetfmt/descriptions.h"
#include "assetfmt/station_kit.h"
#include "common/error.h"
#include "tools/cook/asset_set.h"

#include <glm/mat4x4.hpp>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::cook {

// The style words in the order of the station appearance's styles, and the
// finish words in the order of its finishes.
std::vector<std::string> const& kit_style_words();
std::vector<std::string> const& kit_finish_words();

// The piece names player station interiors ask for.
inline constexpr std::array<std::string_view, 9> kit_piece_names { "floor", "wall", "opening_post", "rail",
    "console", "bench", "crate", "blocker", "dock_control" };

// The kit document the cook writes; it passes the kit's checks.
assetfmt::StationKit const& station_interior_kit();

// The document as JSON text, in the form its reader takes.
std::string station_kit_json(assetfmt::StationKit const& kit);

// The material a part of `role` is drawn with in a style and finish.
std::string kit_part_material(assetfmt::StationKit const& kit, std::string const& style, std::string const& finish,
    std::string const& role);

// The parts of a piece in a style: the style's replacement, or the defaults.
std::vector<assetfmt::StationKitPart> const& kit_piece_parts(assetfmt::StationKit const& kit,
    std::string const& style, std::string const& piece);

// A part's placement in its piece's unit cube: moved to its centre, turned by
// its yaw about z and stretched to its size.
glm::mat4 kit_part_matrix(assetfmt::StationKitPart const& part);

// Writes the document, the materials, the mesh and every prefab.
Result<void> cook_station_interior_kit(AssetSet& set);

} // namespace tervanix::cook
