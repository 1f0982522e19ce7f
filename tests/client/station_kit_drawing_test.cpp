// The station kit as the builder draws it: which faces of a piece are seen,
// their order and shade, the finish's colour on painted parts, the turn of a
// piece, the placeholder without a kit; the material id rule checked when the
// kit loads; and the box corners' transform, bit for bit.

#include "client/player_station/builder/station_builder_solids.h"
#include "client/player_station/builder/station_kit_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace tervanix::client {
namespace {

// One painted quad, kept as the painter received it.
struct SkdFace {
    std::array<KitScreenPoint, 4> corners;
    KitColor fill;
};

// Paints nothing and stores each call in order, so an index into faces is also the position in the
// paint order, which lets a test check back-to-front drawing.
class SkdRecordingPainter final : public KitPainter {
public:
    void face(const std::array<KitScreenPoint, 4>& corners, KitColor fill) override { faces.push_back({ corners, fill }); }
    void centred_text(KitScreenPoint at, float size, KitColor colour, std::string_view text) override
    {
        // The text is copied into a string because a view may not outlive the call.
        texts.push_back({ at, size, colour, std::string(text) });
    }
    struct Text {
        KitScreenPoint at;
        float size;
        KitColor colour;
        std::string text;
    };
    std::vector<SkdFace> faces;
    std::vector<Text> texts;
};

// By default the part is a unit cube centred on the piece's origin. The material is a role such as
// "shell", or "paint", which the finish colours, and not a material id.
assetfmt::StationKitPart skd_part(std::string name, std::string material, std::array<float, 3> center = {},
    std::array<float, 3> size = { 1, 1, 1 })
{
    return { std::move(name), center, size, std::move(material), 0 };
}

// One style ("frontier") with every role on "kit/shell" except "deck" and
// "dark"; the finishes on their own materials.
LoadedStationKit skd_kit()
{
    LoadedStationKit loaded;
    assetfmt::StationKit& kit = loaded.kit;
    kit.version = 1;
    kit.mesh = "kit/box";
    kit.pieces["crate"] = { { 1, 1, 1 }, { skd_part("body", "paint") } };
    kit.pieces["wall"] = { { 4, 0.24f, 3 }, { skd_part("panel", "shell") } };
    // Two parts of half height at z -0.25 and 0.25 fill the unit cube: the base runs from -0.5 to
    // 0 and the top from 0 to 0.5.
    kit.pieces["console"] = { { 1, 1, 1 },
        { skd_part("base", "dark", { 0, 0, -0.25f }, { 1, 1, 0.5f }), skd_part("top", "paint", { 0, 0, 0.25f }, { 1, 1, 0.5f }) } };
    assetfmt::StationKitStyle style;
    style.label = "Frontier";
    // Fills every role first; the two assignments after the loop then overwrite "deck" and "dark",
    // so they have to stay behind it.
    for (std::string_view role : assetfmt::station_kit_material_roles)
        style.materials[std::string(role)] = "kit/shell";
    style.materials["deck"] = "kit/deck";
    // This id has no entry in colours below, which makes dark parts fall back to a grey. The paint
    // test depends on that.
    style.materials["dark"] = "kit/uncoloured";
    kit.styles["frontier"] = style;
    kit.finishes = { { "red", "kit/red" }, { "green", "kit/green" }, { "blue", "kit/blue" }, { "yellow", "kit/yellow" } };
    loaded.colours = { { "kit/shell", { 100, 110, 120, 255 } }, { "kit/deck", { 70, 73, 71, 255 } },
        { "kit/red", { 200, 100, 50, 255 } }, { "kit/blue", { 40, 80, 200, 255 } }, { "kit/green", { 0, 0, 0, 255 } },
        { "kit/yellow", { 0, 0, 0, 255 } } };
    return loaded;
}

// Scales a channel, rounds by adding a half before the cast cuts off the fraction, and caps at
// 255. A red of 200 at shade 0.95 gives 190.5, so 190.
uint8_t skd_shade(uint8_t channel, float shade) { return uint8_t(std::min(255.0f, channel * shade + 0.5f)); }

TEST(StationKitDrawing, DrawsTheThreeFacesTowardsTheViewerBackToFrontAndShaded)
{
    LoadedStationKit const kit = skd_kit();
    SkdRecordingPainter painter;
    draw_interior_kit_part(painter, { 100, 200 }, 10, { "crate", 1, 1, 1 }, 0, 0, 0, &kit);
    // A box has six faces, and only the top and the two sides towards the viewer are painted.
    ASSERT_EQ(painter.faces.size(), 3u);
    // The top (depth 0.625) before the +x and +y sides (0.8125 each, kept in face order).
    KitColor const red { 200, 100, 50, 255 };
    // Shades in paint order: top 0.95, +x side 0.65, +y side 0.77. Alpha is scaled as well, so 255
    // becomes 242 on the top.
    for (auto [index, shade] : { std::pair { 0, 0.95f }, std::pair { 1, 0.65f }, std::pair { 2, 0.77f } }) {
        KitColor const expected { skd_shade(red.r, shade), skd_shade(red.g, shade), skd_shade(red.b, shade),
            skd_shade(red.a, shade) };
        EXPECT_EQ(painter.faces[size_t(index)].fill, expected) << index;
    }
    // Corner 4 of the box, (-0.5, -0.5, 1) once the piece stands on the floor.
    EXPECT_EQ(painter.faces[0].corners[0], (KitScreenPoint { 100, 200 - 5 - 16 }));
    // The +x side: corners 1, 2, 6, 5.
    EXPECT_EQ(painter.faces[1].corners[0], (KitScreenPoint { 110, 200 }));
    EXPECT_EQ(painter.faces[1].corners[2], (KitScreenPoint { 100, 205 - 16 }));
}

TEST(StationKitDrawing, PaintPartsTakeTheFinishAndOthersTheStyle)
{
    LoadedStationKit const kit = skd_kit();
    SkdRecordingPainter red, blue;
    draw_interior_kit_part(red, { 0, 0 }, 10, { "console", 1.6f, 1, 1.6f }, 0, 0, 0, &kit);
    draw_interior_kit_part(blue, { 0, 0 }, 10, { "console", 1.6f, 1, 1.6f }, 0, 0, 2, &kit);
    // The loop compares faces by index, so both recordings must have the same length.
    ASSERT_EQ(red.faces.size(), blue.faces.size());
    size_t changed = 0;
    for (size_t i = 0; i < red.faces.size(); ++i) {
        // Only the finish differs between the two drawings, so a changed face belongs to the
        // painted top and an unchanged one to the base.
        if (red.faces[i].fill != blue.faces[i].fill)
            ++changed;
        else // the base's material has no colour: a shade of the grey of an unknown material
            EXPECT_TRUE(red.faces[i].fill.r == red.faces[i].fill.g && red.faces[i].fill.g == red.faces[i].fill.b) << i;
    }
    // Some faces must change but not all of them: the finish reaches the paint part and leaves the
    // dark part alone.
    EXPECT_GT(changed, 0u);
    EXPECT_LT(changed, red.faces.size());
}

TEST(StationKitDrawing, AQuarterTurnRunsAWallAlongTheOtherAxis)
{
    LoadedStationKit const kit = skd_kit();
    // Draws the wall with the given number of quarter turns and returns its smallest and largest
    // screen x. The anchor is at 0, so the signs tell left from right.
    auto const spread = [&](int rotation) {
        SkdRecordingPainter painter;
        draw_interior_kit_part(painter, { 0, 0 }, 10, { "wall", 4, 0.24f, 3 }, rotation, 0, 0, &kit);
        float min_x = 1e9f, max_x = -1e9f;
        for (const SkdFace& face : painter.faces)
            for (KitScreenPoint p : face.corners) {
                min_x = std::min(min_x, p.x);
                max_x = std::max(max_x, p.x);
            }
        return std::pair { min_x, max_x };
    };
    // Along x the wall spreads to the right of its anchor going down-right;
    // turned, along y, it spreads the other way by as much.
    auto const [x0, x1] = spread(0);
    auto const [y0, y1] = spread(1);
    // Turning swaps the two ground axes, which mirrors the piece on the screen, so each extreme is
    // compared with the negative of the opposite one.
    EXPECT_NEAR(x1, -y0, 0.01f);
    EXPECT_NEAR(x0, -y1, 0.01f);
    // Half the length and half the thickness give (2 + 0.12) * 10 = 21.2. This check also catches
    // a wall that drew no faces: the starting values of 1e9 and -1e9 would pass the two
    // comparisons above.
    EXPECT_GT(x1, 20);
}

TEST(StationKitDrawing, WithoutAKitAQuestionMarkAndWithAnUnknownPieceNothing)
{
    SkdRecordingPainter painter;
    // A null kit is allowed and gives one grey "?" in place of the piece.
    draw_interior_kit_part(painter, { 40, 50 }, 10, { "crate", 1, 1, 1 }, 0, 0, 0, nullptr);
    ASSERT_EQ(painter.texts.size(), 1u);
    EXPECT_EQ(painter.texts[0].text, "?");
    EXPECT_EQ(painter.texts[0].size, 14);
    EXPECT_EQ(painter.texts[0].colour, (KitColor { 160, 160, 160, 255 }));
    EXPECT_TRUE(painter.faces.empty());

    LoadedStationKit const kit = skd_kit();
    // The same painter is used again, so the one text from above must remain the only one. With a
    // kit at hand, an unknown piece or style draws neither faces nor a question mark.
    draw_interior_kit_part(painter, { 40, 50 }, 10, { "bench", 1, 1, 1 }, 0, 0, 0, &kit);
    draw_interior_kit_part(painter, { 40, 50 }, 10, { "crate", 1, 1, 1 }, 0, 2, 0, &kit); // no "alien" style
    EXPECT_TRUE(painter.faces.empty());
    EXPECT_EQ(painter.texts.size(), 1u);
}

TEST(StationKitDrawing, PaletteIconsDrawRoomsAsNineTilesAndFourProps)
{
    LoadedStationKit kit = skd_kit();
    // These three join the base kit for the icons. Each has a single part and so paints three
    // faces, which makes the face counts below easy to work out.
    kit.kit.pieces["floor"] = { { 4, 4, 0.25f }, { skd_part("deck", "deck") } };
    kit.kit.pieces["bench"] = { { 1, 1, 1 }, { skd_part("seat", "shell") } };
    kit.kit.pieces["blocker"] = { { 1, 1, 1 }, { skd_part("block", "shell") } };
    SkdRecordingPainter painter;
    draw_interior_piece_icon(painter, { 0, 0, 55, 52 }, BuilderTool::RoomLounge, 0, 0, &kit);
    // Nine tiles and four props are 13 pieces of three faces each, 39 in all.
    EXPECT_EQ(painter.faces.size(), (9u + 4u) * 3u);
    SkdRecordingPainter floor;
    // The Select tool has no piece of its own to show; its icon is one box of three faces.
    draw_interior_piece_icon(floor, { 0, 0, 55, 52 }, BuilderTool::Select, 0, 0, &kit);
    EXPECT_EQ(floor.faces.size(), 3u);
}

// ---- the material id rule ----

TEST(StationKitMaterials, MaterialIdsAreCheckedSegmentsUnderTheMaterialsFolder)
{
    // Lower-case letters, digits, hyphens and underscores may appear, and one segment without a
    // slash is enough.
    for (std::string_view good : { "kit/frontier/deck", "a", "paint-red_2/x" })
        EXPECT_TRUE(is_station_material_id(good)) << good;
    // Covers the ways out of the folder, such as parent segments, a leading slash, a backslash and
    // a drive letter, as well as empty segments, upper case and spaces.
    for (std::string_view bad : { "", "../secret", "kit/../../x", "kit/./deck", "/abs", "kit//deck", "kit/", "kit\\deck",
             "c:deck", "Kit/deck", "kit/de ck" })
        EXPECT_FALSE(is_station_material_id(bad)) << bad;
    auto const path = station_material_path("/assets", "kit/frontier/deck");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, std::filesystem::path("/assets/materials/kit/frontier/deck.mat.ron"));
    // A refused id yields no path at all, so a caller has to check the result before using it.
    EXPECT_FALSE(station_material_path("/assets", "../data/station_kit"));
}

TEST(StationKitMaterials, AKitNamingAMaterialOutsideTheFolderLoadsNothing)
{
    // The process id in the name keeps test processes running at the same time out of each other's
    // files.
    std::filesystem::path const root
        = std::filesystem::temp_directory_path() / ("station_kit_materials_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "data");
    std::filesystem::create_directories(root / "materials" / "kit");
    auto const write = [&](const std::filesystem::path& path, std::string_view text) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the kit is loaded.
        std::ofstream(path, std::ios::binary) << text;
    };
    std::string const material = "MaterialDef(base_color: None, base_color_factor: (1.0, 0.0, 1.0, 1.0), "
                                 "metallic_roughness: None, metallic_factor: 0.0, roughness_factor: 0.5, normal: None, "
                                 "emissive: None, emissive_factor: (0.0, 0.0, 0.0), emissive_strength: 0.0, unlit: false, "
                                 "blend: Opaque, double_sided: false)";
    // Builds a kit with one crate in which every style role uses kit/red; only the finish's
    // material varies, so a change in the result comes from that id.
    auto const kit_json = [](std::string_view paint) {
        std::string roles;
        // A comma goes before each entry except the first, as JSON allows none after the last.
        for (std::string_view role : assetfmt::station_kit_material_roles)
            roles += (roles.empty() ? "" : ", ") + std::string("\"") + std::string(role) + "\": \"kit/red\"";
        return std::string(R"({"version": 1, "mesh": "kit/box", "pieces": {"crate": {"size": [1, 1, 1], "parts": [)")
            + R"({"name": "body", "center": [0, 0, 0], "size": [1, 1, 1], "material": "paint"}]}}, )"
            + R"("styles": {"frontier": {"label": "Frontier", "materials": {)" + roles + "}}}, "
            + R"("finishes": {"red": ")" + std::string(paint) + R"("}})";
    };
    write(root / "materials" / "kit" / "red.mat.ron", material);
    write(root / "data" / "station_kit.json", kit_json("kit/red"));
    auto const loaded = load_station_kit_materials(root);
    ASSERT_TRUE(loaded);
    // The factors (1, 0, 1, 1) of the material file become bytes, with 1.0 as 255.
    EXPECT_EQ(loaded->colours.at("kit/red"), (KitColor { 255, 0, 255, 255 }));

    // One bad id in a finish is enough to reject the whole kit, although the style's materials are
    // all in order.
    write(root / "data" / "station_kit.json", kit_json("../data/station_kit"));
    EXPECT_FALSE(load_station_kit_materials(root));
    std::filesystem::remove(root / "materials" / "kit" / "red.mat.ron");
    // The valid kit is written back first, so that the deleted material file is the only reason
    // left for the load to fail.
    write(root / "data" / "station_kit.json", kit_json("kit/red"));
    EXPECT_FALSE(load_station_kit_materials(root)); // a material that cannot be read
    std::filesystem::remove_all(root);
}

// ---- box corners ----

TEST(StationBuilderSolids, BoxCornersTransformAffinelyBitForBit)
{
    ColumnMatrix identity { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
    EXPECT_EQ(transform_box_corners(unit_box_corners, identity), unit_box_corners);
    ColumnMatrix odd_fourth_row = identity;
    // Elements 3 and 15 belong to the fourth row of a column-major matrix. The corners must come
    // out unchanged, so that row is ignored and nothing is divided by w.
    odd_fourth_row[3] = 5;
    odd_fourth_row[15] = -2;
    EXPECT_EQ(transform_box_corners(unit_box_corners, odd_fourth_row), unit_box_corners);

    ColumnMatrix translation = identity;
    // The translation sits in elements 12 to 14. Corner 0 at (-0.5, -0.5, -0.5) moves by (1, 2, 3)
    // to (0.5, 1.5, 2.5).
    translation[12] = 1;
    translation[13] = 2;
    translation[14] = 3;
    BoxCorners const moved = transform_box_corners(unit_box_corners, translation);
    EXPECT_EQ(moved[0], (BoxPoint { 0.5f, 1.5f, 2.5f }));
    EXPECT_EQ(moved[6], (BoxPoint { 1.5f, 2.5f, 3.5f }));

    // Each product and sum rounded alone, summed in the order ((x + y) + z) + t.
    ColumnMatrix const m { 1.1f, 0.3f, -2.7f, 0.9f, -0.45f, 1.7f, 0.33f, 0.2f, 0.125f, -0.6f, 2.9f, 7, 10.1f, -3.3f,
        0.77f, 1 };
    BoxCorners points = unit_box_corners;
    // A point off the unit box, so that the three coordinates differ in size and not just in sign.
    points[2] = { 0.3f, -1.9f, 2.2f };
    BoxCorners const out = transform_box_corners(points, m);
    // For corner 0 the first value is -0.55 + 0.225 - 0.0625 + 10.1 = 9.7125. The hexadecimal
    // literals fix each bit, so summing in another order or fusing a product with a sum can break
    // the match in the last place.
    EXPECT_EQ(out[0], (BoxPoint { 0x1.36cccep+3f, -0x1p+2f, 0x1.028f5cp-1f }));
    EXPECT_EQ(out[6], (BoxPoint { 0x1.4f999ap+3f, -0x1.4cccccp+1f, 0x1.08f5c2p+0f }));
    EXPECT_EQ(out[2], (BoxPoint { 0x1.71eb86p+3f, -0x1.f0a3d8p+2f, 0x1.6da1cap+2f }));
}

} // namespace
} // namespace tervanix::client
