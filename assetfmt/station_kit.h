#pragma once
// The station interior kit, "data/station_kit.json" under the assets root:
// the pieces that player station interiors are built from, each a few boxes
// (parts) in the piece's normalized footprint tagged with a material role;
// the styles that give each role a material and may replace the parts of
// some pieces; the finishes, each naming a material; and the kit's mesh.
//
// Read with the strict JSON reader: unknown and repeated fields are errors.
// Maps are ordered by the bytes of their keys, and every check visits them
// in that order.

#include "common/error.h"
#include "common/record.h"
#include "platform/json/json_reader.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::assetfmt {

// A box of a piece, in the piece's normalized footprint: the cube from -0.5
// to 0.5 on each axis.
struct StationKitPart {
    std::string name;            // a kit id, unique within its part list
    std::array<float, 3> center {};
    std::array<float, 3> size {}; // full extent along each axis
    std::string material;        // one of the material roles
    float yaw = 0;               // degrees about the third axis

    bool operator==(const StationKitPart&) const = default;
};
TERVANIX_RECORD(StationKitPart, field("name", &StationKitPart::name), field("center", &StationKitPart::center),
    field("size", &StationKitPart::size), field("material", &StationKitPart::material),
    defaulted("yaw", &StationKitPart::yaw));

struct StationKitPiece {
    std::array<float, 3> size {}; // default dimensions
    std::vector<StationKitPart> parts;

    bool operator==(const StationKitPiece&) const = default;
};
TERVANIX_RECORD(StationKitPiece, field("size", &StationKitPiece::size), field("parts", &StationKitPiece::parts));

struct StationKitStyle {
    std::string label;
    std::map<std::string, std::string> materials; // material role to material id
    // Piece id to the parts that replace that piece's parts in this style.
    std::map<std::string, std::vector<StationKitPart>> pieces;

    bool operator==(const StationKitStyle&) const = default;
};
TERVANIX_RECORD(StationKitStyle, field("label", &StationKitStyle::label),
    field("materials", &StationKitStyle::materials), defaulted("pieces", &StationKitStyle::pieces));

struct StationKit {
    uint32_t version = 0;
    std::string mesh;
    std::map<std::string, StationKitPiece> pieces;
    std::map<std::string, StationKitStyle> styles;
    std::map<std::string, std::string> finishes; // finish id to material id

    bool operator==(const StationKit&) const = default;
};
TERVANIX_RECORD(StationKit, field("version", &StationKit::version), field("mesh", &StationKit::mesh),
    field("pieces", &StationKit::pieces), field("styles", &StationKit::styles),
    field("finishes", &StationKit::finishes));

inline constexpr uint32_t station_kit_version = 1;
inline constexpr size_t max_kit_piece_parts = 24;
// The material roles, in the order their checks run.
inline constexpr std::array<std::string_view, 9> station_kit_material_roles = {
    "deck", "tile", "shell", "frame", "dark", "paint", "marking", "lamp", "screen",
};

// Reads the kit document; checks its form only.
json::ReadResult<StationKit> station_kit_from_json(std::string_view text);

// Reads ("reading station kit {path}"), parses ("parsing station kit
// {path}") and validates the kit at `path`.
Result<StationKit> load_station_kit(const std::filesystem::path& path);

// The first failing check of the kit, in the order of the checks.
Result<void> validate_station_kit(const StationKit& kit);

// The first failing check of one part list; `context` names the list in
// messages: the piece id, or "{style}/{piece}" for a style's replacement.
Result<void> validate_kit_piece_parts(std::span<const StationKitPart> parts, std::string_view context);

// The asset id of the prefab of a piece in a style and finish:
// "stations/kit/v1/{style}/{finish}/{piece}", the parts inserted unchecked.
std::string station_kit_asset_id(std::string_view style, std::string_view finish, std::string_view piece);

// Every distinct material id the kit names (style materials and finishes),
// in byte order. The views borrow from the kit.
std::set<std::string_view> station_kit_material_ids(const StationKit& kit);

// A kit id: one or more of "a" to "z", "0" to "9" and "_".
bool is_kit_id(std::string_view text);
// An asset id: kit ids joined by single "/".
bool is_kit_asset_id(std::string_view text);

} // namespace tervanix::assetfmt
