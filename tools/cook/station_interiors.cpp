/*
 * Joins fixed tables of pieces, palettes and finish colours into one StationKit, then derives
 * every cooked asset of the kit from it. The kit is built once and shared; the cook validates it,
 * turns it into JSON and goes on only if that text reads back equal. Materials, the single box
 * mesh and the prefabs follow in that order, each looked up through the ids the kit holds. The
 * lower-case style and finish words also key the palette and finish colour tables, so a new word
 * needs its colours there too.
 */
#include "tools/cook/station_interiors.h"

#include "common/record.h"
#include "net/station_layout.h"
#include "tools/cook/materials.h"
#include "tools/cook/mesh_builder.h"
#include "tools/cook/prefab_builder.h"

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>

#include <cctype>
#include <cmath>
#include <map>

namespace tervanix::cook {

using assetfmt::StationKit;
using assetfmt::StationKitPart;
using assetfmt::StationKitPiece;
using assetfmt::StationKitStyle;

namespace {

constexpr std::string_view kit_root = "stations/kit/v1";

// Keeps the order of `values`, so the caller's array decides the order of the words.
template<typename E, size_t N>
std::vector<std::string> lower_case_names(std::array<E, N> const& values)
{
    std::vector<std::string> words;
    for (E const value : values) {
        std::string word(enum_variant_name(value));
        // std::tolower is undefined for a negative char, hence the cast to unsigned char first.
        for (char& c : word)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        words.push_back(std::move(word));
    }
    return words;
}

// Centre and size are fractions of the piece's unit cube, not metres; a part spans its centre plus
// and minus half its size on each axis.
StationKitPart part(std::string name, std::array<float, 3> center, std::array<float, 3> size, std::string role,
    float yaw = 0)
{
    return { std::move(name), center, size, std::move(role), yaw };
}

// Default dimensions in metres (x along a wall, z up), the sizes the station
// layout gives its pieces.
std::map<std::string, StationKitPiece> kit_pieces()
{
    std::map<std::string, StationKitPiece> pieces;
    // Along z the slab spans -0.5 to 0.3 and the tile 0.3 to 0.5, so they meet without a gap. At
    // 0.25 m thick that is 0.2 m of slab under 0.05 m of tile.
    pieces["floor"] = { { 4, 4, 0.25f },
        { part("slab", { 0, 0, -0.1f }, { 1, 1, 0.8f }, "deck"), part("tile", { 0, 0, 0.4f }, { 0.92f, 0.92f, 0.2f }, "tile"),
            part("stripe", { 0, -0.44f, 0.45f }, { 0.9f, 0.04f, 0.1f }, "marking") } };
    // A post is 0.06 of the 4 m length, 0.24 m, which equals the wall's depth and makes it square.
    // The panel is only 0.7 deep, so posts, skirting and light stand out on both faces.
    pieces["wall"] = { { 4, 0.24f, 3 },
        { part("panel", { 0, 0, 0.03f }, { 1, 0.7f, 0.94f }, "shell"),
            part("skirting", { 0, 0, -0.47f }, { 1, 1, 0.06f }, "dark"),
            part("post_a", { -0.47f, 0, 0.03f }, { 0.06f, 1, 0.94f }, "frame"),
            part("post_b", { 0.47f, 0, 0.03f }, { 0.06f, 1, 0.94f }, "frame"),
            part("light", { 0, 0, 0.38f }, { 0.7f, 1, 0.03f }, "lamp"),
            part("band", { 0, 0, -0.2f }, { 0.88f, 0.9f, 0.08f }, "paint") } };
    // The core ends at x = 0.35 on either side, just where the edges begin (0.425 - 0.075).
    // Changing one width means moving the other.
    pieces["opening_post"] = { { 0.9f, 0.24f, 3 },
        { part("core", { 0, 0, 0 }, { 0.7f, 0.7f, 1 }, "shell"),
            part("edge_a", { -0.425f, 0, 0 }, { 0.15f, 1, 1 }, "frame"),
            part("edge_b", { 0.425f, 0, 0 }, { 0.15f, 1, 1 }, "frame"),
            part("light", { 0, 0, 0.3f }, { 0.5f, 0.9f, 0.04f }, "lamp"),
            part("stripe", { 0, 0, -0.35f }, { 0.7f, 0.9f, 0.1f }, "marking") } };
    // The posts span z from -0.5 to 0.4 and end at the underside of the top bar (0.45 - 0.05).
    pieces["rail"] = { { 4, 0.24f, 1.2f },
        { part("top", { 0, 0, 0.45f }, { 1, 1, 0.1f }, "frame"),
            part("post_a", { -0.45f, 0, -0.05f }, { 0.06f, 0.6f, 0.9f }, "dark"),
            part("post_b", { 0, 0, -0.05f }, { 0.06f, 0.6f, 0.9f }, "dark"),
            part("post_c", { 0.45f, 0, -0.05f }, { 0.06f, 0.6f, 0.9f }, "dark"),
            part("panel", { 0, 0, -0.1f }, { 0.98f, 0.3f, 0.6f }, "paint") } };
    // The base fills z from -0.5 to 0 and carries the desk from 0 to 0.2, which puts the desk top
    // 0.7 * 1.6 = 1.12 m above the floor. The screen stands toward +y, the trim along the -y edge.
    pieces["console"] = { { 1.6f, 1.0f, 1.6f },
        { part("base", { 0, 0.05f, -0.25f }, { 0.9f, 0.8f, 0.5f }, "dark"),
            part("desk", { 0, 0, 0.1f }, { 1, 1, 0.2f }, "shell"),
            part("screen", { 0, 0.3f, 0.3f }, { 0.8f, 0.1f, 0.3f }, "screen"),
            part("trim", { 0, -0.45f, 0.1f }, { 1, 0.1f, 0.2f }, "paint"),
            part("lamp", { 0, 0.3f, 0.47f }, { 0.8f, 0.1f, 0.06f }, "lamp") } };
    pieces["bench"] = { { 2.8f, 1.0f, 0.9f },
        { part("seat", { 0, 0, 0.1f }, { 1, 0.9f, 0.2f }, "shell"),
            part("cushion", { 0, 0, 0.3f }, { 0.96f, 0.8f, 0.2f }, "paint"),
            part("leg_a", { -0.4f, 0, -0.3f }, { 0.08f, 0.7f, 0.4f }, "dark"),
            part("leg_b", { 0.4f, 0, -0.3f }, { 0.08f, 0.7f, 0.4f }, "dark"),
            part("foot", { 0, 0, -0.47f }, { 0.9f, 0.6f, 0.06f }, "frame") } };
    // The band is 0.92 wide around a 0.9 body, so it stands out 0.01 of 1.5 m, 1.5 cm, on each
    // side.
    pieces["crate"] = { { 1.5f, 1.5f, 1.5f },
        { part("body", { 0, 0, 0 }, { 0.9f, 0.9f, 0.9f }, "paint"),
            part("corner_a", { -0.44f, -0.44f, 0 }, { 0.12f, 0.12f, 1 }, "frame"),
            part("corner_b", { 0.44f, -0.44f, 0 }, { 0.12f, 0.12f, 1 }, "frame"),
            part("corner_c", { -0.44f, 0.44f, 0 }, { 0.12f, 0.12f, 1 }, "frame"),
            part("corner_d", { 0.44f, 0.44f, 0 }, { 0.12f, 0.12f, 1 }, "frame"),
            part("band", { 0, 0, 0.2f }, { 0.92f, 0.92f, 0.1f }, "marking"),
            part("lid", { 0, 0, 0.47f }, { 0.8f, 0.8f, 0.06f }, "dark") } };
    // Body, cap and lamp stack up to z = 0.5: the body ends at 0.4, the cap at 0.48, and the lamp
    // starts inside the cap at 0.46.
    pieces["blocker"] = { { 3.6f, 3.6f, 2.8f },
        { part("body", { 0, 0, -0.05f }, { 0.96f, 0.96f, 0.9f }, "shell"),
            part("cap", { 0, 0, 0.44f }, { 0.9f, 0.9f, 0.08f }, "frame"),
            part("vent", { 0, 0.47f, 0.1f }, { 0.6f, 0.06f, 0.4f }, "dark"),
            part("stripe", { 0, 0, -0.35f }, { 1, 1, 0.08f }, "marking"),
            part("lamp", { 0.3f, -0.3f, 0.48f }, { 0.15f, 0.15f, 0.04f }, "lamp"),
            part("panel", { 0, -0.49f, 0 }, { 0.6f, 0.02f, 0.5f }, "paint") } };
    // The head ends at z = 0.44, where the beacon starts; the beacon fills the last 0.06 of the
    // cube.
    pieces["dock_control"] = { { 1.6f, 0.7f, 1.6f },
        { part("pedestal", { 0, 0, -0.2f }, { 0.5f, 0.6f, 0.6f }, "dark"),
            part("head", { 0, 0, 0.22f }, { 1, 1, 0.44f }, "shell"),
            part("screen", { 0, -0.48f, 0.22f }, { 0.8f, 0.04f, 0.3f }, "screen"),
            part("foot", { 0, 0, -0.47f }, { 0.8f, 0.8f, 0.06f }, "frame"),
            part("beacon", { 0, 0, 0.47f }, { 0.2f, 0.2f, 0.06f }, "lamp"),
            part("stripe", { 0, 0.49f, 0.22f }, { 0.8f, 0.02f, 0.1f }, "paint") } };
    return pieces;
}

// Alien walls are ribbed growths with a glowing seam instead of panels.
std::vector<StationKitPart> alien_wall()
{
    std::vector<StationKitPart> parts { part("membrane", { 0, 0, 0 }, { 1, 0.6f, 1 }, "shell"),
        part("seam", { 0, 0, 0.3f }, { 1, 0.8f, 0.04f }, "lamp"),
        part("root", { 0, 0, -0.46f }, { 1, 0.9f, 0.08f }, "paint") };
    // The array is a writable copy of the literal, so its letter at index 4 can be stepped to name
    // the ribs rib_a to rib_e.
    char name[] = "rib_a";
    for (float const x : { -0.4f, -0.2f, 0.0f, 0.2f, 0.4f }) {
        parts.push_back(part(name, { x, 0, 0 }, { 0.05f, 1, 1 }, "frame"));
        ++name[4];
    }
    return parts;
}

// The cook pairs colours with roles by index alone, so a change in the order of the roles needs
// the same change in every palette.
struct Palette {
    std::string label;
    std::array<glm::vec3, 9> colours; // in the order of the material roles
};

std::map<std::string, Palette> const& style_palettes()
{
    // The first colour spells out glm::vec3 so that the rest can be bare brace lists; with a bare
    // list in first place, the braces would be taken for the array's own inner braces.
    static std::map<std::string, Palette> const palettes {
        { "frontier",
            { "Frontier",
                { glm::vec3 { 0.45f, 0.42f, 0.38f }, { 0.60f, 0.58f, 0.52f }, { 0.70f, 0.66f, 0.58f },
                    { 0.50f, 0.48f, 0.45f }, { 0.15f, 0.14f, 0.13f }, { 0.60f, 0.35f, 0.20f },
                    { 0.85f, 0.65f, 0.05f }, { 1.00f, 0.85f, 0.60f }, { 0.30f, 0.80f, 0.60f } } } },
        { "occupied",
            { "Occupied",
                { glm::vec3 { 0.30f, 0.32f, 0.35f }, { 0.42f, 0.44f, 0.47f }, { 0.50f, 0.53f, 0.56f },
                    { 0.35f, 0.37f, 0.40f }, { 0.10f, 0.10f, 0.12f }, { 0.30f, 0.35f, 0.30f },
                    { 0.80f, 0.80f, 0.80f }, { 0.90f, 0.95f, 1.00f }, { 0.90f, 0.40f, 0.20f } } } },
        { "alien",
            { "Alien",
                { glm::vec3 { 0.20f, 0.25f, 0.22f }, { 0.28f, 0.35f, 0.30f }, { 0.35f, 0.45f, 0.38f },
                    { 0.50f, 0.60f, 0.45f }, { 0.08f, 0.10f, 0.09f }, { 0.40f, 0.20f, 0.50f },
                    { 0.70f, 0.90f, 0.40f }, { 0.50f, 1.00f, 0.70f }, { 0.60f, 0.40f, 1.00f } } } },
    };
    return palettes;
}

// Needs an entry for each word of kit_finish_words, because the cook looks finishes up with at(),
// which throws on a missing key.
std::map<std::string, glm::vec3> const& finish_colours()
{
    static std::map<std::string, glm::vec3> const colours { { "red", { 0.62f, 0.12f, 0.10f } },
        { "green", { 0.15f, 0.50f, 0.20f } }, { "blue", { 0.12f, 0.28f, 0.62f } },
        { "yellow", { 0.85f, 0.70f, 0.10f } } };
    return colours;
}

// For example, "frontier" and "shell" give "stations/kit/v1/materials/frontier/shell".
std::string style_material_id(std::string_view style, std::string_view role)
{
    return fmt::format("{}/materials/{}/{}", kit_root, style, role);
}

// The word "finishes" takes the place of a style here, so no style may bear that name or their ids
// could clash.
std::string finish_material_id(std::string_view finish) { return fmt::format("{}/materials/finishes/{}", kit_root, finish); }

// Fills in ids only; the assets behind them are added by cook_station_interior_kit, which reads
// the ids back from the kit instead of forming them again.
StationKit make_kit()
{
    StationKit kit;
    kit.version = assetfmt::station_kit_version;
    kit.mesh = fmt::format("{}/meshes/unit_box", kit_root);
    kit.pieces = kit_pieces();
    for (std::string const& style : kit_style_words()) {
        StationKitStyle entry;
        // Throws std::out_of_range if a style word has no palette.
        entry.label = style_palettes().at(style).label;
        for (std::string_view const role : assetfmt::station_kit_material_roles)
            entry.materials[std::string(role)] = style_material_id(style, role);
        // Only the parts are replaced. The alien wall keeps the size of the default wall, so
        // layouts fit in every style.
        if (style == "alien")
            entry.pieces["wall"] = alien_wall();
        kit.styles[style] = std::move(entry);
    }
    for (std::string const& finish : kit_finish_words())
        kit.finishes[finish] = finish_material_id(finish);
    return kit;
}

// A role's look: textured floors and plating, metal frames, glowing lamps
// and screens.
assetfmt::MaterialDef role_material(std::string_view role, glm::vec3 colour)
{
    // Glowing roles return early, with lamps brighter than screens; any role not named in this
    // function ends up as plain panels without the normal map chosen below.
    if (role == "lamp")
        return glowing(colour, 4.0f, assetfmt::BlendMode::Opaque);
    if (role == "screen")
        return glowing(colour, 2.5f, assetfmt::BlendMode::Opaque);
    if (role == "deck" || role == "tile")
        return surface(texture_ids::grid, colour, 0.3f, 0.65f);
    bool const metal = role == "frame" || role == "dark";
    assetfmt::MaterialDef material = surface(texture_ids::panels, colour, metal ? 0.8f : 0.3f, metal ? 0.4f : 0.55f);
    if (role == "shell" || role == "paint")
        material.normal = std::string(texture_ids::panels_normal);
    return material;
}

// With no precision given, fmt writes the shortest digits that parse back to the same float. The
// cook's exact comparison after reading back relies on this.
std::string number(float value) { return fmt::format("{}", value); }

std::string triple(std::array<float, 3> const& v) { return fmt::format("[{}, {}, {}]", number(v[0]), number(v[1]), number(v[2])); }

// `indent` is that of the closing bracket; the parts stand two spaces deeper. An empty list still
// gives a valid array.
std::string parts_json(std::vector<StationKitPart> const& parts, std::string_view indent)
{
    std::string out = "[\n";
    for (size_t i = 0; i < parts.size(); ++i) {
        StationKitPart const& p = parts[i];
        out += fmt::format("{}  {{ \"name\": \"{}\", \"center\": {}, \"size\": {}, \"material\": \"{}\"", indent, p.name,
            triple(p.center), triple(p.size), p.material);
        // A zero yaw is left out, which holds for all parts of the kit built here, so the reader
        // must take a missing yaw as 0.
        if (p.yaw != 0)
            out += fmt::format(", \"yaw\": {}", number(p.yaw));
        out += i + 1 < parts.size() ? " },\n" : " }\n";
    }
    return out + std::string(indent) + "]";
}

// Writes entries in the map's own order, sorted by key for a std::map, so equal kits give equal
// text. `write` turns one value into finished JSON.
template<typename Map, typename Write>
std::string object_json(Map const& map, std::string_view indent, Write const& write)
{
    std::string out = "{\n";
    size_t i = 0;
    for (auto const& [key, value] : map) {
        out += fmt::format("{}  \"{}\": {}", indent, key, write(value));
        // JSON allows no comma after the last entry, so the counter is stepped before the
        // comparison.
        out += ++i < map.size() ? ",\n" : "\n";
    }
    return out + std::string(indent) + "}";
}

std::string quoted(std::string const& text) { return "\"" + text + "\""; }

} // namespace

std::vector<std::string> const& kit_style_words()
{
    static std::vector<std::string> const words = lower_case_names(
        std::array { net::StationStyle::Frontier, net::StationStyle::Occupied, net::StationStyle::Alien });
    return words;
}

std::vector<std::string> const& kit_finish_words()
{
    static std::vector<std::string> const words = lower_case_names(std::array {
        net::StationFinish::Red, net::StationFinish::Green, net::StationFinish::Blue, net::StationFinish::Yellow });
    return words;
}

// Built on the first call and kept until the program ends, so callers may hold the reference and
// pointers into it.
StationKit const& station_interior_kit()
{
    static StationKit const kit = make_kit();
    return kit;
}

// Every text the kit holds is a kit id or an asset id, so none needs escaping.
std::string station_kit_json(StationKit const& kit)
{
    // Doubled braces are fmt's escape for a literal brace.
    std::string out = fmt::format("{{\n  \"version\": {},\n  \"mesh\": \"{}\",\n", kit.version, kit.mesh);
    out += "  \"pieces\": " + object_json(kit.pieces, "  ", [](StationKitPiece const& piece) {
        return fmt::format("{{\n      \"size\": {},\n      \"parts\": {}\n    }}", triple(piece.size),
            parts_json(piece.parts, "      "));
    }) + ",\n";
    out += "  \"styles\": " + object_json(kit.styles, "  ", [](StationKitStyle const& style) {
        std::string text = fmt::format("{{\n      \"label\": \"{}\",\n      \"materials\": {}", style.label,
            object_json(style.materials, "      ", quoted));
        // A style without replacements gets no "pieces" key at all; in this kit only the alien
        // style writes one.
        if (!style.pieces.empty())
            text += ",\n      \"pieces\": "
                + object_json(style.pieces, "      ",
                    [](std::vector<StationKitPart> const& parts) { return parts_json(parts, "        "); });
        return text + "\n    }";
    }) + ",\n";
    out += "  \"finishes\": " + object_json(kit.finishes, "  ", quoted) + "\n}\n";
    return out;
}

// In style "frontier" with finish "red", "paint" gives the material of finish "red", while "frame"
// gives the frontier frame whatever the finish. An unknown style, finish or role throws
// std::out_of_range when it is looked up.
std::string kit_part_material(StationKit const& kit, std::string const& style, std::string const& finish,
    std::string const& role)
{
    if (role == "paint")
        return kit.finishes.at(finish);
    return kit.styles.at(style).materials.at(role);
}

// A replacement stands for the whole list and is not merged with the defaults, so the alien wall
// has no skirting or posts. The reference points into `kit` and lives no longer than it.
std::vector<StationKitPart> const& kit_piece_parts(StationKit const& kit, std::string const& style,
    std::string const& piece)
{
    auto const& replacements = kit.styles.at(style).pieces;
    auto const replaced = replacements.find(piece);
    return replaced != replacements.end() ? replaced->second : kit.pieces.at(piece).parts;
}

glm::mat4 kit_part_matrix(StationKitPart const& part)
{
    glm::mat4 m = glm::translate(glm::mat4(1.0f), { part.center[0], part.center[1], part.center[2] });
    m = glm::rotate(m, part.yaw * 0.017453292f, glm::vec3(0, 0, 1));
    return glm::scale(m, { part.size[0], part.size[1], part.size[2] });
}

Result<void> cook_station_interior_kit(AssetSet& set)
{
    StationKit const& kit = station_interior_kit();
    TRY(with_context(assetfmt::validate_station_kit(kit), "checking the station interior kit"));
    std::string const json = station_kit_json(kit);
    // Compares the whole kit after a round trip, before the file is added, so a field the writer
    // drops or the reader misreads stops the cook here.
    auto const read_back = assetfmt::station_kit_from_json(json);
    if (!read_back || *read_back != kit)
        return make_error("the station interior kit does not read back as it was written");
    TRY(set.add_plain_file("data/station_kit.json", json));

    for (auto const& [style, entry] : kit.styles) {
        Palette const& palette = style_palettes().at(style);
        for (size_t r = 0; r < assetfmt::station_kit_material_roles.size(); ++r) {
            std::string_view const role = assetfmt::station_kit_material_roles[r];
            TRY(set.add_material(entry.materials.at(std::string(role)), role_material(role, palette.colours[r])));
        }
    }
    // Finishes share the look of the "paint" role and differ only in colour.
    for (auto const& [finish, material] : kit.finishes)
        TRY(set.add_material(material, role_material("paint", finish_colours().at(finish))));

    MeshBuilder box;
    box.slot("surface");
    // Half extents of 0.5 make the box exactly one unit wide, so a part's size can serve directly
    // as its scale.
    box.box({ 0, 0, 0 }, { 0.5f, 0.5f, 0.5f });
    MeshData const unit_box = std::move(box).finish();
    // The mesh has one slot and so takes one default material; every prefab part below names its
    // own instead.
    std::vector<std::string> const box_material { kit.styles.begin()->second.materials.at("shell") };
    TRY(set.add_mesh(kit.mesh, unit_box, box_material));

    // Three styles, four finishes and nine pieces make 108 prefabs, all sharing the one mesh.
    for (auto const& [style, entry] : kit.styles) {
        for (auto const& [finish, finish_material] : kit.finishes) {
            for (auto const& [piece, defaults] : kit.pieces) {
                PrefabBuilder prefab(assetfmt::station_kit_asset_id(style, finish, piece));
                for (StationKitPart const& part : kit_piece_parts(kit, style, piece)) {
                    assetfmt::PartTransform placement;
                    placement.translation = part.center;
                    // A quaternion takes half the angle: a yaw of 90 degrees gives (0, 0, 0.707,
                    // 0.707), and a yaw of 0 gives the identity (0, 0, 0, 1).
                    float const half_turn = part.yaw * 0.017453292f / 2;
                    placement.rotation = { 0, 0, std::sin(half_turn), std::cos(half_turn) };
                    placement.scale = part.size;
                    TRY(prefab.add_part(set, kit.mesh, unit_box, { kit_part_material(kit, style, finish, part.material) },
                        assetfmt::PartRole::Static, placement));
                }
                TRY(set.add_prefab(std::move(prefab).finish()));
            }
        }
    }
    return {};
}

} // namespace tervanix::cook
