#pragma once
// The station kit as the interior builder draws it: the kit with the colour
// of every material it names, one kit piece in a flat isometric view (each
// part a box of up to six shaded faces, sorted back to front), and the
// palette icons built from pieces. Drawing goes through a KitPainter so a
// test can record the faces; the builder window paints with the UI toolkit.
//
//     auto kit = load_station_kit_materials(assets_root);
//     draw_interior_kit_part(painter, { 200, 120 }, 5.25f, prop_piece_request(kind), 1, 0, 2, kit.get());

#include "assetfmt/station_kit.h"
#include "client/player_station/builder/interior_layout_builder.h"
#include "common/error.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace tervanix::client {

struct KitColor {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const KitColor&) const = default;
};

struct LoadedStationKit {
    assetfmt::StationKit kit;
    std::map<std::string, KitColor> colours; // by material id, 8-bit sRGB
};

// A material id is lower-case segments of "a" to "z", "0" to "9", "_" and
// "-" joined by single "/": no empty, "." or ".." segment, no backslash,
// colon or leading "/".
bool is_station_material_id(std::string_view id);
// "{assets}/materials/{id}.mat.ron" for a well-formed id that stays under
// the materials folder; an error otherwise.
Result<std::filesystem::path> station_material_path(const std::filesystem::path& assets, std::string_view id);

// The kit and its colours; nothing when the kit or a material is unreadable.
std::shared_ptr<const LoadedStationKit> load_station_kit_materials(const std::filesystem::path& assets);

// Linear base colour to 8-bit sRGB, alpha 255.
KitColor srgb_colour(float r, float g, float b);

struct PieceRequest {
    std::string_view id;
    float w = 0, d = 0, h = 0; // metres
};
PieceRequest prop_piece_request(net::StationPropKind kind);

struct KitScreenPoint {
    float x = 0, y = 0;
    bool operator==(const KitScreenPoint&) const = default;
};

class KitPainter {
public:
    virtual ~KitPainter() = default;
    // A convex quadrilateral filled with `fill` and outlined with a
    // 0.35-point stroke of (0, 0, 0, 50).
    virtual void face(const std::array<KitScreenPoint, 4>& corners, KitColor fill) = 0;
    // The placeholder of a piece without a kit.
    virtual void centred_text(KitScreenPoint at, float size, KitColor colour, std::string_view text) = 0;
};

inline constexpr KitColor kit_placeholder_colour { 160, 160, 160, 255 };
inline constexpr KitColor kit_face_outline { 0, 0, 0, 50 };

// `style` 0..2 ("frontier", "occupied", "alien"), `finish` 0..3 ("red",
// "green", "blue", "yellow"), `rotation` 0..3 quarter turns about z.
void draw_interior_kit_part(KitPainter& painter, KitScreenPoint anchor, float scale, const PieceRequest& request,
    int rotation, int style, int finish, const LoadedStationKit* kit);

struct IconRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
void draw_interior_piece_icon(
    KitPainter& painter, IconRect rect, BuilderTool tool, int style, int finish, const LoadedStationKit* kit);

std::string_view station_style_id(int style);
std::string_view station_finish_id(int finish);

// The colour the kit gives the material of `role` in `style`, or of the
// finish when `role` is empty; none when the kit lacks it.
std::optional<KitColor> kit_style_colour(const LoadedStationKit* kit, int style, std::string_view role);
std::optional<KitColor> kit_finish_colour(const LoadedStationKit* kit, int finish);

} // namespace tervanix::client
