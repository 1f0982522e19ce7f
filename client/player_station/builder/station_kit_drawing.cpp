/*
 * Loads the station kit with a display colour for each material id it names, then paints kit
 * pieces and tool icons through a KitPainter. Loading is all or nothing, and the loaded kit is
 * read-only afterwards, so drawing just looks things up in it. A piece is resolved to its parts,
 * each part becomes a transformed box, and the faces turned to the viewer are shaded, sorted by
 * depth and handed to the painter. Sorting covers one piece at a time, so code that draws several
 * pieces must draw the farther ones first.
 */
#include "client/player_station/builder/station_kit_drawing.h"

#include "assetfmt/descriptions.h"
#include "client/player_station/builder/station_builder_solids.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tervanix::client {

namespace {

constexpr std::array<std::string_view, 3> style_ids { "frontier", "occupied", "alien" };
constexpr std::array<std::string_view, 4> finish_ids { "red", "green", "blue", "yellow" };
constexpr float quarter_turn = 1.5707963f;
constexpr float degrees_to_radians = 0.017453292f;

// The six faces of a box as corner quadruples: top, bottom, then the sides.
constexpr std::array<std::array<int, 4>, 6> box_faces { { { 4, 5, 6, 7 }, { 3, 2, 1, 0 }, { 1, 2, 6, 5 },
    { 2, 3, 7, 6 }, { 3, 0, 4, 7 }, { 0, 1, 5, 4 } } };

bool is_material_segment(std::string_view segment)
{
    if (segment.empty() || segment == "." || segment == "..")
        return false;
    return std::all_of(segment.begin(), segment.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// NaN and both infinities become 0, as lround on a NaN has no usable result. Other values are
// clamped to 0..1 before encoding: 0.5 encodes to about 0.735 and gives 188.
uint8_t srgb_byte(float linear)
{
    float const c = std::clamp(std::isfinite(linear) ? linear : 0.0f, 0.0f, 1.0f);
    float const encoded = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return uint8_t(std::lround(encoded * 255.0f));
}

uint8_t shaded(uint8_t channel, float shade)
{
    // Adding 0.5 makes the truncating cast round to nearest: 160 at shade 0.77 is 123.7, stored as
    // 123.
    return uint8_t(std::min(255.0f, std::max(0.0f, float(channel) * shade + 0.5f)));
}

KitColor material_colour(const LoadedStationKit& kit, const std::string& id)
{
    auto const found = kit.colours.find(id);
    return found == kit.colours.end() ? kit_placeholder_colour : found->second;
}

// One face ready to paint. A larger depth is nearer the viewer.
struct ShadedFace {
    std::array<KitScreenPoint, 4> corners;
    float depth = 0;
    KitColor colour;
};

// A style may replace a piece's parts, but the piece must still exist in the base list, or the
// result is null. The pointer refers into the kit and lasts only as long as the kit does.
const std::vector<assetfmt::StationKitPart>* piece_parts(
    const assetfmt::StationKit& kit, std::string_view piece, std::string_view style)
{
    auto const base = kit.pieces.find(std::string(piece));
    auto const chosen_style = kit.styles.find(std::string(style));
    if (base == kit.pieces.end() || chosen_style == kit.styles.end())
        return nullptr;
    auto const replaced = chosen_style->second.pieces.find(std::string(piece));
    return replaced != chosen_style->second.pieces.end() ? &replaced->second : &base->second.parts;
}

void add_part_faces(std::vector<ShadedFace>& faces, const glm::mat4& piece_matrix,
    const assetfmt::StationKitPart& part, KitColor colour, KitScreenPoint anchor, float scale)
{
    // Matrices apply to a point in reverse order: the part's size first, then its yaw, then its
    // centre, then the piece matrix. The yaw therefore happens before the piece is stretched to
    // the requested metres.
    glm::mat4 p = glm::translate(piece_matrix, { part.center[0], part.center[1], part.center[2] });
    p = glm::rotate(p, part.yaw * degrees_to_radians, glm::vec3(0, 0, 1));
    p = glm::scale(p, { part.size[0], part.size[1], part.size[2] });
    ColumnMatrix matrix;
    // glm stores matrices column by column, so the bytes copy straight across; ColumnMatrix must
    // keep that layout and element type.
    std::memcpy(matrix.data(), glm::value_ptr(p), sizeof matrix);
    BoxCorners const corners = transform_box_corners(unit_box_corners, matrix);
    auto const at = [&](int i) { return glm::vec3(corners[i][0], corners[i][1], corners[i][2]); };
    for (auto const& quad : box_faces) {
        glm::vec3 const a = at(quad[0]), b = at(quad[1]), c = at(quad[2]);
        // The normal points outward only while the corner order in box_faces matches the numbering
        // of unit_box_corners. Changing either alone would show the hidden faces instead.
        glm::vec3 const n = glm::normalize(glm::cross(b - a, c - a));
        // (1, 1, 0.625) is the direction towards the viewer: moving along it leaves the screen
        // point unchanged, since 1 - 1 is 0 across and (1 + 1) / 2 - 1.6 * 0.625 is 0 down. The
        // negated test also drops a face with no area, whose normal is NaN.
        if (!(n.x + n.y + 0.625f * n.z > 0))
            continue;
        ShadedFace face;
        float depth = 0;
        for (size_t k = 0; k < 4; ++k) {
            glm::vec3 const v = at(quad[k]);
            depth += v.x + v.y + 0.625f * v.z;
            // World x runs right and down, y left and down, z straight up. At scale 5, one metre
            // along x moves the point by (5, 2.5).
            face.corners[k] = { anchor.x + (v.x - v.y) * scale, anchor.y + (v.x + v.y) * scale / 2 - 1.6f * v.z * scale };
        }
        face.depth = depth / 4;
        // Tops get 0.95, faces along y 0.77 and faces along x 0.65, which tells the sides of a box
        // apart.
        float const shade = 0.65f + 0.3f * std::fabs(n.z) + 0.12f * std::fabs(n.y);
        face.colour = { shaded(colour.r, shade), shaded(colour.g, shade), shaded(colour.b, shade),
            shaded(colour.a, shade) };
        faces.push_back(face);
    }
}

KitScreenPoint offset(KitScreenPoint p, float dx, float dy) { return { p.x + dx, p.y + dy }; }

} // namespace

bool is_station_material_id(std::string_view id)
{
    if (id.empty())
        return false;
    // Each pass checks the segment before the next slash. A leading, doubled or trailing slash
    // leaves an empty segment, which is refused.
    for (;;) {
        size_t const slash = id.find('/');
        if (!is_material_segment(id.substr(0, slash)))
            return false;
        if (slash == std::string_view::npos)
            return true;
        id.remove_prefix(slash + 1);
    }
}

Result<std::filesystem::path> station_material_path(const std::filesystem::path& assets, std::string_view id)
{
    if (!is_station_material_id(id))
        return make_error("invalid material id " + std::string(id));
    std::filesystem::path const folder = (assets / "materials").lexically_normal();
    std::filesystem::path const path = (folder / (std::string(id) + ".mat.ron")).lexically_normal();
    // Compares whole path components, so a sibling folder whose name merely begins with
    // "materials" does not match. Both paths must be normalized for this to hold.
    auto const [end, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    if (end != folder.end())
        return make_error("material id " + std::string(id) + " leaves the materials folder");
    return path;
}

KitColor srgb_colour(float r, float g, float b) { return { srgb_byte(r), srgb_byte(g), srgb_byte(b), 255 }; }

std::shared_ptr<const LoadedStationKit> load_station_kit_materials(const std::filesystem::path& assets)
{
    auto kit = assetfmt::load_station_kit(assets / "data" / "station_kit.json");
    if (!kit)
        return nullptr;
    auto loaded = std::make_shared<LoadedStationKit>();
    // Every id is checked before any file is opened.
    std::vector<std::pair<std::string, std::filesystem::path>> files;
    for (std::string_view id : assetfmt::station_kit_material_ids(*kit)) {
        auto path = station_material_path(assets, id);
        if (!path)
            return nullptr;
        files.emplace_back(std::string(id), *std::move(path));
    }
    for (auto const& [id, path] : files) {
        auto material = assetfmt::load_material_def(path);
        if (!material)
            return nullptr;
        auto const& c = material->base_color_factor;
        loaded->colours.emplace(id, srgb_colour(c[0], c[1], c[2]));
    }
    // Moved last because the ids above are read from this kit.
    loaded->kit = *std::move(kit);
    return loaded;
}

PieceRequest prop_piece_request(net::StationPropKind kind)
{
    switch (kind) {
    case net::StationPropKind::Console: return { "console", 1.6f, 1.0f, 1.6f };
    case net::StationPropKind::Bench: return { "bench", 2.8f, 1.0f, 0.9f };
    case net::StationPropKind::Crate: return { "crate", 1.5f, 1.5f, 1.5f };
    case net::StationPropKind::SolidBlocker:
    case net::StationPropKind::PartsFabricator: return { "blocker", 3.6f, 3.6f, 2.8f };
    }
    // Reached only by a value outside the listed kinds, which is drawn as a crate.
    return { "crate", 1.5f, 1.5f, 1.5f };
}

// Out-of-range numbers take the nearest entry: -1 gives "frontier" and 7 gives "alien". The upper
// bound must follow the array size.
std::string_view station_style_id(int style) { return style_ids[size_t(std::clamp(style, 0, 2))]; }
std::string_view station_finish_id(int finish) { return finish_ids[size_t(std::clamp(finish, 0, 3))]; }

// Goes from style to role to material id to colour. A gap at any step gives no value rather than
// the placeholder grey, so the caller can choose its own fallback.
std::optional<KitColor> kit_style_colour(const LoadedStationKit* kit, int style, std::string_view role)
{
    if (!kit)
        return std::nullopt;
    auto const found = kit->kit.styles.find(std::string(station_style_id(style)));
    if (found == kit->kit.styles.end())
        return std::nullopt;
    auto const material = found->second.materials.find(std::string(role));
    if (material == found->second.materials.end())
        return std::nullopt;
    auto const colour = kit->colours.find(material->second);
    return colour == kit->colours.end() ? std::nullopt : std::optional(colour->second);
}

std::optional<KitColor> kit_finish_colour(const LoadedStationKit* kit, int finish)
{
    if (!kit)
        return std::nullopt;
    auto const found = kit->kit.finishes.find(std::string(station_finish_id(finish)));
    if (found == kit->kit.finishes.end())
        return std::nullopt;
    auto const colour = kit->colours.find(found->second);
    return colour == kit->colours.end() ? std::nullopt : std::optional(colour->second);
}

// The anchor is the screen point of the piece's origin at z = 0, and the piece rises above it.
// Without a kit a "?" is painted; a piece or style the kit lacks paints nothing.
void draw_interior_kit_part(KitPainter& painter, KitScreenPoint anchor, float scale, const PieceRequest& request,
    int rotation, int style, int finish, const LoadedStationKit* kit)
{
    if (!kit) {
        painter.centred_text(anchor, 14, kit_placeholder_colour, "?");
        return;
    }
    std::string_view const style_id = station_style_id(style);
    auto const* parts = piece_parts(kit->kit, request.id, style_id);
    if (!parts)
        return;
    const assetfmt::StationKitStyle& chosen = kit->kit.styles.at(std::string(style_id));
    // Lifts the piece by half its height, so that a unit piece centred on its origin stands on the
    // floor.
    glm::mat4 m = glm::translate(glm::mat4(1.0f), { 0.0f, 0.0f, request.h / 2 });
    m = glm::rotate(m, float(rotation) * quarter_turn, glm::vec3(0, 0, 1));
    m = glm::scale(m, { request.w, request.d, request.h });

    std::vector<ShadedFace> faces;
    for (const assetfmt::StationKitPart& part : *parts) {
        // "paint" takes the chosen finish; other names are roles looked up in the style. Both must
        // be present in the kit, since at throws std::out_of_range otherwise.
        std::string const& material = part.material == "paint"
            ? kit->kit.finishes.at(std::string(station_finish_id(finish)))
            : chosen.materials.at(part.material);
        add_part_faces(faces, m, part, material_colour(*kit, material), anchor, scale);
    }
    // Far faces come first, so nearer ones paint over them. Equal depths keep the order of the
    // parts.
    std::ranges::stable_sort(faces, {}, &ShadedFace::depth);
    for (const ShadedFace& face : faces)
        painter.face(face.corners, face.colour);
}

void draw_interior_piece_icon(
    KitPainter& painter, IconRect rect, BuilderTool tool, int style, int finish, const LoadedStationKit* kit)
{
    // Pieces grow upward from their anchor, so it sits 9 below the middle of the icon.
    KitScreenPoint const c { (rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2 + 9 };
    auto const draw = [&](KitScreenPoint at, float scale, PieceRequest request, int rotation = 0) {
        draw_interior_kit_part(painter, at, scale, request, rotation, style, finish, kit);
    };
    if (auto const room = room_kind_of(tool)) {
        // Screen offsets of a 3 by 3 block of 4 m cells at scale 1.9: one cell along x is (7.6,
        // 3.8), one along y (-7.6, 3.8). The order puts each tile after those behind it, and the
        // 3.9 m floors leave a thin gap between cells.
        constexpr std::array<std::array<float, 2>, 9> tiles { { { 0, -7.6f }, { 7.6f, -3.8f }, { 15.2f, 0 },
            { -7.6f, -3.8f }, { 0, 0 }, { 7.6f, 3.8f }, { -15.2f, 0 }, { -7.6f, 3.8f }, { 0, 7.6f } } };
        for (auto const& [dx, dy] : tiles)
            draw(offset(c, dx, dy), 1.9f, { "floor", 3.9f, 3.9f, 0.25f });
        for (const sim::StationRoomProp& prop : sim::station_room_props(*room, net::StationRotation::North)) {
            // Cell (1, 1) is the middle of the room. Cell (2, 0) gives x = 4 and y = -4, which
            // lands at (15.2, 0), on the matching tile.
            float const x = 4.0f * prop.dx - 4, y = 4.0f * prop.dy - 4;
            draw(offset(c, (x - y) * 1.9f, (x + y) * 0.95f), 1.9f, prop_piece_request(prop.kind),
                int(prop.rotation));
        }
        return;
    }
    draw(c, 5, { "floor", 4, 4, 0.25f });
    if (auto const prop = prop_kind_of(tool)) {
        draw(c, 5, prop_piece_request(*prop));
        return;
    }
    switch (tool) {
    case BuilderTool::Wall: draw(c, 5, { "wall", 4, 0.24f, 3 }); return;
    case BuilderTool::Opening:
        // At scale 5 these offsets are 1.55 m either way along x. Each post is 0.9 m wide, so its
        // outer edge meets the end of the 4 m cell and 2.2 m stays open between them.
        draw(offset(c, -7.75f, -3.875f), 5, { "opening_post", 0.9f, 0.24f, 3 });
        draw(offset(c, 7.75f, 3.875f), 5, { "opening_post", 0.9f, 0.24f, 3 });
        return;
    case BuilderTool::Rail: draw(c, 5, { "rail", 4, 0.24f, 1.2f }); return;
    default: return;
    }
}

} // namespace tervanix::client
