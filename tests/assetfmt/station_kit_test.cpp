// The station interior kit: the JSON document in both record forms, every
// message of its reader with line and column, the checks in rule order, the
// kit prefab ids and material ids, loading.

#include "assetfmt/station_kit.h"

#include "assetfmt_test_support.h"

#include <functional>
#include <limits>

namespace tervanix::assetfmt_test {

using assetfmt::StationKit;
using assetfmt::StationKitPart;
using assetfmt::StationKitStyle;

// The nine material roles a style has to fill, spliced as raw JSON into larger documents below.
// The text spans four lines, so a line break added or removed here moves the line numbers expected
// for errors further down in kit_document.
std::string const nine_roles = R"({"deck": "stations/materials/deck_plate", "tile": "stations/materials/tile",
        "shell": "stations/materials/shell", "frame": "stations/materials/frame", "dark": "stations/materials/dark",
        "paint": "stations/materials/paint", "marking": "stations/materials/marking",
        "lamp": "stations/materials/lamp", "screen": "stations/materials/screen"})";

// Objects and arrays mixed: the floor piece, one wall part, the core style
// and the whole trim list are written as arrays.
std::string const kit_document = R"({
  "version": 1,
  "mesh": "stations/kit/v1/mesh",
  "pieces": {
    "wall": {
      "size": [4, 0.25, 3],
      "parts": [
        {"name": "panel", "center": [0, 0, 0], "size": [1, 0.5, 1], "material": "shell"},
        ["trim", [0, 0.3, 0.45], [1, 0.2, 0.1], "marking"]
      ]
    },
    "floor": [[4, 4, 0.2], [["deck", [0, 0, 0], [1, 1, 1], "deck", 90]]]
  },
  "styles": {
    "frontier": {
      "label": " Frontier ",
      "materials": )" + nine_roles + R"(,
      "pieces": {
        "wall": [{"size": [0.5, 0.5, 1], "material": "paint", "center": [0, 0, 0], "name": "panel", "yaw": 0.5}]
      }
    },
    "core": ["Core", )" + nine_roles + R"(]
  },
  "finishes": {"red": "stations/finishes/red", "bare": "stations/finishes/bare", "red": "stations/finishes/rust"}
}
)";

TEST(StationKit, DocumentReadsFieldByField)
{
    auto const read = assetfmt::station_kit_from_json(kit_document);
    ASSERT_TRUE(read) << read.error().to_string();
    StationKit const& kit = *read;
    EXPECT_EQ(kit.version, 1u);
    EXPECT_EQ(kit.mesh, "stations/kit/v1/mesh");

    ASSERT_EQ(kit.pieces.size(), 2u);
    auto const& wall = kit.pieces.at("wall");
    EXPECT_EQ(wall.size, (std::array<float, 3> { 4, 0.25f, 3 }));
    ASSERT_EQ(wall.parts.size(), 2u);
    EXPECT_EQ(wall.parts[0], (StationKitPart { "panel", { 0, 0, 0 }, { 1, 0.5f, 1 }, "shell", 0 }));
    // A part of four values takes yaw 0.
    EXPECT_EQ(wall.parts[1], (StationKitPart { "trim", { 0, 0.3f, 0.45f }, { 1, 0.2f, 0.1f }, "marking", 0 }));
    // Array form goes by position: the first value is the size, the second the list of parts. The
    // inner part gives all five of its values in the order name, center, size, material, yaw.
    auto const& floor = kit.pieces.at("floor");
    EXPECT_EQ(floor.size, (std::array<float, 3> { 4, 4, 0.2f }));
    ASSERT_EQ(floor.parts.size(), 1u);
    EXPECT_EQ(floor.parts[0].yaw, 90.0f); // an integer reads as a float

    ASSERT_EQ(kit.styles.size(), 2u);
    // Keys in byte order, whatever the document's order.
    EXPECT_EQ(kit.styles.begin()->first, "core");
    StationKitStyle const& core = kit.styles.at("core");
    EXPECT_EQ(core.label, "Core");
    EXPECT_EQ(core.materials.size(), 9u);
    EXPECT_EQ(core.materials.at("deck"), "stations/materials/deck_plate");
    EXPECT_TRUE(core.pieces.empty()); // left off: no replacements
    StationKitStyle const& frontier = kit.styles.at("frontier");
    EXPECT_EQ(frontier.label, " Frontier ");
    ASSERT_EQ(frontier.pieces.size(), 1u);
    // The source object lists size and material before center and name, as order is free in object
    // form. A replacement is a bare list of parts with no size of its own.
    EXPECT_EQ(frontier.pieces.at("wall"),
        (std::vector<StationKitPart> { { "panel", { 0, 0, 0 }, { 0.5f, 0.5f, 1 }, "paint", 0.5f } }));

    // A key given twice keeps the later value.
    EXPECT_EQ(kit.finishes,
        (std::map<std::string, std::string> { { "bare", "stations/finishes/bare" }, { "red", "stations/finishes/rust" } }));

    // The fixture has to pass the checks as it stands, since valid_kit() starts from it and every
    // broken case changes a copy. A mistake in the fixture itself could hide the messages those
    // cases look for.
    EXPECT_EQ(chain(assetfmt::validate_station_kit(kit)), "ok");
}

// Even the outermost record can be an array, in the order version, mesh, pieces, styles, finishes.
// Style `core` stops after its materials, so the last field may be left off there just as in an
// object. The test needs no expected values, because the two forms only have to agree.
TEST(StationKit, WholeDocumentAsAnArray)
{
    std::string const as_array = R"([1, "stations/kit/v1/mesh", {"floor": [[4, 4, 0.2], [["deck", [0, 0, 0], [1, 1, 1], "deck", 90]]]},
        {"core": ["Core", )" + nine_roles + R"(]}, {"red": "stations/finishes/red"}])";
    std::string const as_object = R"({"version": 1, "mesh": "stations/kit/v1/mesh",
        "pieces": {"floor": {"size": [4, 4, 0.2], "parts": [{"name": "deck", "center": [0, 0, 0], "size": [1, 1, 1],
        "material": "deck", "yaw": 90}]}}, "styles": {"core": {"label": "Core", "materials": )" + nine_roles
        + R"(}}, "finishes": {"red": "stations/finishes/red"}})";
    auto const from_array = assetfmt::station_kit_from_json(as_array);
    auto const from_object = assetfmt::station_kit_from_json(as_object);
    ASSERT_TRUE(from_array) << from_array.error().to_string();
    ASSERT_TRUE(from_object) << from_object.error().to_string();
    EXPECT_EQ(*from_array, *from_object);
}

struct JsonCase {
    std::string text;
    std::string expected;
};

// Turns a read into one string so that accepted and refused documents can share a table. The
// checks do not run here, so a kit they would refuse, such as one with no pieces, still gives
// `ok`.
std::string read_outcome(std::string_view text)
{
    auto const kit = assetfmt::station_kit_from_json(text);
    return kit ? std::string("ok") : kit.error().to_string();
}

// The reader stops at the first problem. One inside a nested record wins over fields missing
// around it: a style without a label is reported although that document also lacks its version.
// Among missing fields the record's own order decides, so with both mesh and styles absent, mesh
// is named.
TEST(StationKit, ReaderMessagesWithLineAndColumn)
{
    // Columns count bytes from 1. A wrong value is placed at its last byte: the digits of
    // 4294967296 fill columns 13 to 22, giving 22. After an unknown name the blanks that follow
    // count too: `"extra"` ends at 22, and the space before its colon makes it 23. The `[` given
    // for finishes is reported one byte before it, at 68. A wrong character is placed on itself,
    // like the brace at 15 after a trailing comma. Empty text has no bytes, hence column 0.
    std::vector<JsonCase> const cases = {
        // Fields of the records.
        { R"({"version": 1, "extra" : 2})",
            "unknown field `extra`, expected one of `version`, `mesh`, `pieces`, `styles`, `finishes` at line 1 column 23" },
        { R"({"Version": 1})",
            "unknown field `Version`, expected one of `version`, `mesh`, `pieces`, `styles`, `finishes` at line 1 column 10" },
        { R"({"pieces": {"wall": {"size": [1, 1, 1], "depth": 2}}})",
            "unknown field `depth`, expected `size` or `parts` at line 1 column 47" },
        { R"({"version": 1, "version": 1})", "duplicate field `version` at line 1 column 24" },
        { R"({"version": 1, "mesh": "m", "pieces": {}, "styles": {}})", "missing field `finishes` at line 1 column 55" },
        { R"({"version": 1, "pieces": {}, "finishes": {}})", "missing field `mesh` at line 1 column 44" },
        { R"({"styles": {"a": {"materials": {}}}})", "missing field `label` at line 1 column 34" },
        // Values of the wrong kind or range.
        { R"({"version": 1, "mesh": "m", "pieces": {}, "styles": {}, "finishes": []})",
            "invalid type: sequence, expected a map at line 1 column 68" },
        { R"({"version": 4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 22" },
        { R"({"version": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 14" },
        { R"({"version": 1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 15" },
        { R"({"styles": {"a": {"label": null}}})", "invalid type: null, expected a string at line 1 column 31" },
        { R"("kit")", "invalid type: string \"kit\", expected struct StationKit at line 1 column 5" },
        { R"({"pieces": {"wall": 4}})", "invalid type: integer `4`, expected struct StationKitPiece at line 1 column 21" },
        // Array forms too short or too long.
        { R"({"pieces": {"wall": [[1, 1, 1]]}})",
            "invalid length 1, expected struct StationKitPiece with 2 elements at line 1 column 31" },
        { R"({"pieces": {"wall": [[1, 1, 1], [["p", [0, 0, 0], [1, 1, 1]]]]}})",
            "invalid length 3, expected struct StationKitPart with 5 elements at line 1 column 60" },
        { R"({"styles": {"a": ["A"]}})", "invalid length 1, expected struct StationKitStyle with 3 elements at line 1 column 22" },
        { R"({"pieces": {"wall": [[1, 1], []]}})", "invalid length 2, expected an array of length 3 at line 1 column 27" },
        { R"({"pieces": {"wall": [[1, 1, 1, 1], []]}})", "trailing characters at line 1 column 32" },
        { R"({"version": 1, "mesh": "m", "pieces": {}, "styles": {}, "finishes": {}} {})",
            "trailing characters at line 1 column 73" },
        { R"({"pieces": {"a": [[1, 1, 1], []],}})", "trailing comma at line 1 column 34" },
        { R"({"version": 1,})", "trailing comma at line 1 column 15" },
        // Syntax.
        { "", "EOF while parsing a value at line 1 column 0" },
        { R"({"pieces": {"wall": [[1, 1, 1], [)", "EOF while parsing a list at line 1 column 33" },
        { R"({"version": 1)", "EOF while parsing an object at line 1 column 13" },
        { R"({"mesh": "m)", "EOF while parsing a string at line 1 column 11" },
        { R"({"mesh" "m"})", "expected `:` at line 1 column 9" },
        { R"({"pieces": {"wall": [[1, 1, 1] []]}})", "expected `,` or `]` at line 1 column 32" },
        { R"({"mesh": "m" "pieces": {}})", "expected `,` or `}` at line 1 column 14" },
        { R"({"mesh": })", "expected value at line 1 column 10" },
        { R"({"mesh": nul})", "expected ident at line 1 column 13" },
        { R"({mesh: "m"})", "key must be a string at line 1 column 2" },
        { R"({"version": 01})", "invalid number at line 1 column 14" },
        { R"({"pieces": {"wall": [[1, 1, 1], [["p", [0, 0, 0], [1, 1, 1], "deck", 1e400]]]}})",
            "number out of range at line 1 column 74" },
        { R"({"mesh": "a\qb"})", "invalid escape at line 1 column 13" },
        { "{\"mesh\": \"\xff\"}", "invalid unicode code point at line 1 column 12" },
        { "{\"mesh\": \"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 12" },
        { R"({"mesh": "\udc00"})", "lone leading surrogate in hex escape at line 1 column 16" },
        { R"({"mesh": "\ud800"})", "unexpected end of hex escape at line 1 column 17" },
        // Accepted forms.
        { R"({"\u0076ersion": 1, "mesh": "m", "pieces": {}, "styles": {}, "finishes": {}})", "ok" },
        { "{\"version\": 1, \"mesh\": \"m\", \"pieces\": {}, \"styles\": {}, \"finishes\": {}}\r\n\t \r\n", "ok" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(read_outcome(c.text), c.expected) << "document: " << c.text;

    // In the multi-line document, lines count line feeds and columns count
    // bytes from the line's start.
    auto const broken = [](std::string_view from, std::string_view to) {
        std::string text = kit_document;
        size_t const at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        return read_outcome(text);
    };
    // Column 89 is the closing brace, one past the added comma. The eight spaces of indentation
    // count as well.
    EXPECT_EQ(broken(R"("material": "shell"})", R"("material": "shell",})"), "trailing comma at line 8 column 89");
    // The 0 is taken as yaw, the fifth and last value. The 1 would be a sixth, and column 63 is
    // where it stands.
    EXPECT_EQ(broken(R"("marking"])", R"("marking", 0, 1])"), "trailing characters at line 9 column 63");
    EXPECT_EQ(broken(R"("label": " Frontier ",)", R"("label": " Frontier ", "title": "",)"),
        "unknown field `title`, expected one of `label`, `materials`, `pieces` at line 16 column 36");
    EXPECT_EQ(broken(R"("yaw": 0.5})", R"("yaw": 0.5, "yaw": 1})"), "duplicate field `yaw` at line 22 column 117");
}

TEST(StationKit, NumbersOfTheKit)
{
    // Everything but the one field is fixed. Empty styles and finishes will do here, because the
    // reader accepts them and it is the checks that refuse them.
    auto const part_with = [](std::string const& field) {
        return R"({"version": 1, "mesh": "m", "styles": {}, "finishes": {}, "pieces": {"p": [[1, 1, 1], )"
               R"([{"name": "a", "center": [0, 0, 0], "size": [1, 1, 1], "material": "deck", )"
            + field + "}]]}}";
    };
    // A refused document gives NaN, which equals nothing, itself included, so the comparisons
    // below fail instead of reading from an absent kit.
    auto const yaw = [&](std::string const& value) {
        auto const kit = assetfmt::station_kit_from_json(part_with("\"yaw\": " + value));
        return kit ? kit->pieces.at("p").parts[0].yaw : std::numeric_limits<float>::quiet_NaN();
    };
    EXPECT_EQ(yaw("90"), 90.0f);
    EXPECT_EQ(yaw("-22.5e0"), -22.5f);
    // 1e39 is above the largest float, about 3.4e38, but fits a double. The reader lets it through
    // as infinity and leaves the refusal to the checks. 1e400 fits neither type and is refused by
    // the reader as out of range.
    EXPECT_EQ(yaw("1e39"), std::numeric_limits<float>::infinity());
    // This is the largest u32. One more, 4294967296, is refused in the table of the test above.
    EXPECT_EQ(read_outcome(R"({"version": 4294967295, "mesh": "m", "pieces": {}, "styles": {}, "finishes": {}})"), "ok");
}

// --- Checks ---------------------------------------------------------------------------

StationKit valid_kit()
{
    // The document is parsed once, at the first call. Each caller gets a copy to change, so no
    // case sees the damage done by another.
    static StationKit const kit = *assetfmt::station_kit_from_json(kit_document);
    return kit;
}

StationKitPart& wall_panel(StationKit& kit) { return kit.pieces.at("wall").parts[0]; }

// One way to spoil a valid kit. `expected` is the whole message, so a case also shows that no
// earlier rule was hit.
struct KitBreakage {
    std::string name;
    std::function<void(StationKit&)> apply;
    std::string expected;
};

// The checks stop at the first broken rule, and cases that break several show which comes first:
// the version beats an empty mesh and missing pieces, and missing pieces beat missing styles.
// Reordering the rules changes the messages expected here.
TEST(StationKit, ChecksInRuleOrder)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    // The refused mesh ids show the shape of an asset id: no empty segment at the start, middle or
    // end, no capitals, no hyphen. The blank label holds a no-break space and an ideographic space
    // beside the ASCII blanks, so blankness is judged by Unicode and not by ASCII alone.
    std::vector<KitBreakage> const cases = {
        { "version 2, and everything else wrong", [](StationKit& k) {
             k.version = 2;
             k.mesh.clear();
             k.pieces.clear();
         },
            "unsupported station kit version 2" },
        { "empty mesh", [](StationKit& k) { k.mesh.clear(); }, "invalid station kit mesh id" },
        { "mesh /a", [](StationKit& k) { k.mesh = "/a"; }, "invalid station kit mesh id" },
        { "mesh a/", [](StationKit& k) { k.mesh = "a/"; }, "invalid station kit mesh id" },
        { "mesh a//b", [](StationKit& k) { k.mesh = "a//b"; }, "invalid station kit mesh id" },
        { "mesh A/b", [](StationKit& k) { k.mesh = "A/b"; }, "invalid station kit mesh id" },
        { "mesh a-b", [](StationKit& k) { k.mesh = "a-b"; }, "invalid station kit mesh id" },
        { "no pieces before no styles", [](StationKit& k) { k.pieces.clear(); k.styles.clear(); },
            "station kit has no pieces" },
        { "no styles", [](StationKit& k) { k.styles.clear(); }, "station kit has no styles" },
        { "no finishes", [](StationKit& k) { k.finishes.clear(); }, "station kit has no finishes" },

        { "piece id", [](StationKit& k) { k.pieces["Wall"] = k.pieces.at("wall"); }, "invalid station piece id Wall" },
        { "piece size 0", [](StationKit& k) { k.pieces.at("floor").size[2] = 0; },
            "station piece floor has invalid default dimensions" },
        { "piece size negative", [](StationKit& k) { k.pieces.at("wall").size[0] = -4; },
            "station piece wall has invalid default dimensions" },
        { "piece size infinite", [inf](StationKit& k) { k.pieces.at("wall").size[1] = inf; },
            "station piece wall has invalid default dimensions" },
        { "piece parts", [](StationKit& k) { k.pieces.at("wall").parts.clear(); }, "wall must contain 1..=24 parts" },
        // Pieces in key order: floor before wall.
        { "pieces in key order", [](StationKit& k) {
             k.pieces.at("wall").parts.clear();
             k.pieces.at("floor").parts.clear();
         },
            "floor must contain 1..=24 parts" },

        { "style id", [](StationKit& k) { k.styles["Frontier"] = k.styles.at("core"); },
            "invalid station style id Frontier" },
        { "blank label", [](StationKit& k) { k.styles.at("core").label = " \t\u00a0\u3000"; },
            "station style core has no label" },
        { "deck and screen missing: deck first", [](StationKit& k) {
             // The role that gets reported is erased last, so the message follows the order of the
             // roles and not that of the erasures.
             k.styles.at("core").materials.erase("screen");
             k.styles.at("core").materials.erase("deck");
         },
            "station style core has no valid material for deck" },
        { "role material not an asset id", [](StationKit& k) { k.styles.at("core").materials.at("tile") = "a//b"; },
            "station style core has no valid material for tile" },
        { "tenth role", [](StationKit& k) { k.styles.at("frontier").materials["glass"] = "m/glass"; },
            "station style frontier has an unknown material role" },
        { "replaces an unknown piece", [](StationKit& k) {
             // The parts are a copy of valid ones, which leaves the unknown piece name as the only
             // broken rule.
             k.styles.at("frontier").pieces["roof"] = k.pieces.at("wall").parts;
         },
            "style frontier replaces unknown piece roof" },
        { "replacement part role", [](StationKit& k) { k.styles.at("frontier").pieces.at("wall")[0].material = "glass"; },
            "frontier/wall/panel has unknown material role glass" },
        { "replacement list empty", [](StationKit& k) { k.styles.at("frontier").pieces.at("wall").clear(); },
            "frontier/wall must contain 1..=24 parts" },

        { "finish id", [](StationKit& k) { k.finishes["Red"] = "stations/finishes/red"; }, "invalid station finish Red" },
        { "finish value", [](StationKit& k) { k.finishes.at("bare") = ""; }, "invalid station finish bare" },

        // Parts.
        { "25 parts", [](StationKit& k) {
             auto& parts = k.pieces.at("wall").parts;
             // Starting from two parts, this adds p2 to p24. Their names are valid and unique and
             // their geometry just fills the unit box, so nothing but the count of 25 breaks a
             // rule.
             while (parts.size() < 25)
                 parts.push_back({ "p" + std::to_string(parts.size()), { 0, 0, 0 }, { 1, 1, 1 }, "deck", 0 });
         },
            "wall must contain 1..=24 parts" },
        { "duplicate part name", [](StationKit& k) { k.pieces.at("wall").parts[1].name = "panel"; },
            "wall has an invalid or duplicate part name panel" },
        { "invalid part name", [](StationKit& k) { wall_panel(k).name = "Panel"; },
            "wall has an invalid or duplicate part name Panel" },
        { "part role", [](StationKit& k) { wall_panel(k).material = "glass"; }, "wall/panel has unknown material role glass" },
        { "centre NaN", [nan](StationKit& k) { wall_panel(k).center[1] = nan; },
            "wall/panel has non-finite or non-positive geometry" },
        { "size 0", [](StationKit& k) { wall_panel(k).size[2] = 0; }, "wall/panel has non-finite or non-positive geometry" },
        { "size read as infinity", [inf](StationKit& k) { wall_panel(k).size[0] = inf; },
            "wall/panel has non-finite or non-positive geometry" },
        { "yaw infinite", [inf](StationKit& k) { wall_panel(k).yaw = -inf; },
            "wall/panel has non-finite or non-positive geometry" },
        { "past the first axis", [](StationKit& k) {
             // The panel reaches 0.26 + 0.5 / 2 = 0.51 on the first axis, while the unit box
             // around the origin ends at 0.5.
             wall_panel(k).center = { 0.26f, 0, 0 };
             wall_panel(k).size = { 0.5f, 1, 1 };
         },
            "wall/panel extends beyond the normalized collision footprint" },
        { "past the third axis", [](StationKit& k) { wall_panel(k).center = { 0, 0, 0.01f }; },
            "wall/panel extends beyond the normalized collision footprint" },
        { "turned, past the second axis", [](StationKit& k) {
             // Yaw turns the part in the plane of the first two axes. At 90 degrees the side of
             // length 1 lies along the second axis and reaches 0.01 + 0.5 = 0.51. Unturned, the
             // part would reach 0.01 + 0.1 = 0.11 there and fit.
             wall_panel(k).center = { 0, 0.01f, 0 };
             wall_panel(k).size = { 1, 0.2f, 1 };
             wall_panel(k).yaw = 90;
         },
            "wall/panel extends beyond the normalized collision footprint" },
    };
    for (auto const& c : cases) {
        StationKit kit = valid_kit();
        c.apply(kit);
        EXPECT_EQ(chain(assetfmt::validate_station_kit(kit)), c.expected) << c.name;
    }

    // The accepted side of the same limits. A mesh id may be a single segment and may hold digits
    // and underscores, a piece may be tiny as long as its size is above 0, and a part name has to
    // be unique only within its own list.
    std::vector<std::pair<std::string, std::function<void(StationKit&)>>> const valid = {
        { "mesh stations/kit", [](StationKit& k) { k.mesh = "stations/kit"; } },
        { "mesh a", [](StationKit& k) { k.mesh = "a"; } },
        { "mesh a_1/b2", [](StationKit& k) { k.mesh = "a_1/b2"; } },
        { "tiny piece", [](StationKit& k) { k.pieces.at("wall").size = { 1e-6f, 1e-6f, 1e-6f }; } },
        { "touching the faces", [](StationKit& k) {
             // 0.25 + 0.5 / 2 is 0.5, and these values are exact as floats, so the case pins the
             // limit as inclusive.
             wall_panel(k).center = { 0.25f, 0, 0 };
             wall_panel(k).size = { 0.5f, 1, 1 };
         } },
        { "turned a quarter", [](StationKit& k) {
             // After a quarter turn the long side ends at 0.5 on the second axis. The check has to
             // accept that despite any rounding in the sine and cosine of 90 degrees.
             wall_panel(k).center = { 0, 0, 0 };
             wall_panel(k).size = { 1, 0.2f, 1 };
             wall_panel(k).yaw = 90;
         } },
        { "24 parts", [](StationKit& k) {
             auto& parts = k.pieces.at("wall").parts;
             while (parts.size() < 24)
                 parts.push_back({ "p" + std::to_string(parts.size()), { 0, 0, 0 }, { 1, 1, 1 }, "deck", 0 });
         } },
        { "same part name in two pieces", [](StationKit& k) { k.pieces.at("floor").parts[0].name = "panel"; } },
    };
    for (auto const& [name, apply] : valid) {
        StationKit kit = valid_kit();
        apply(kit);
        EXPECT_EQ(chain(assetfmt::validate_station_kit(kit)), "ok") << name;
    }

    // The part rules can also be run on a bare list. The second argument supplies the prefix of
    // the message, here style/piece, the same form the whole-kit check gives for a style's
    // replacements.
    EXPECT_EQ(chain(assetfmt::validate_kit_piece_parts(valid_kit().pieces.at("wall").parts, "frontier/wall")), "ok");
    std::vector<StationKitPart> glass { { "panel", { 0, 0, 0 }, { 1, 1, 1 }, "glass", 0 } };
    EXPECT_EQ(chain(assetfmt::validate_kit_piece_parts(glass, "frontier/wall")),
        "frontier/wall/panel has unknown material role glass");
}

TEST(StationKit, PrefabAndMaterialIds)
{
    // The arguments go style, finish, piece, and the id keeps that order. All three are strings,
    // so a swap would still compile and show only in the id.
    EXPECT_EQ(assetfmt::station_kit_asset_id("frontier", "red", "floor"), "stations/kit/v1/frontier/red/floor");

    StationKit kit = valid_kit();
    kit.finishes["grey"] = "stations/materials/dark"; // also a style's material
    std::set<std::string_view> const ids = assetfmt::station_kit_material_ids(kit);
    // Eleven ids are left: two finish values and nine role materials. Both styles use the same
    // nine, and `grey` repeats `stations/materials/dark`, so duplicates fall together. The set
    // holds views, so the strings behind them must stay alive and unchanged while it is compared.
    EXPECT_EQ(ids,
        (std::set<std::string_view> { "stations/finishes/bare", "stations/finishes/rust", "stations/materials/dark",
            "stations/materials/deck_plate", "stations/materials/frame", "stations/materials/lamp",
            "stations/materials/marking", "stations/materials/paint", "stations/materials/screen",
            "stations/materials/shell", "stations/materials/tile" }));
}

TEST(StationKit, Loading)
{
    TempFolder folder;
    auto const good = assetfmt::load_station_kit(folder.write("data/station_kit.json", kit_document));
    ASSERT_TRUE(good) << good.error().one_line();
    EXPECT_EQ(good->pieces.size(), 2u);

    std::string const absent = (folder.path() / "data/absent.json").string();
    EXPECT_EQ(chain(assetfmt::load_station_kit(absent)), "reading station kit " + absent + ": No such file or directory");
    auto const unparsed = folder.write("unparsed.json", "{\n  \"version\": 1\n}");
    EXPECT_EQ(chain(assetfmt::load_station_kit(unparsed)),
        "parsing station kit " + unparsed.string() + ": missing field `mesh` at line 3 column 1");
    std::string version2 = kit_document;
    // 12 is the length of `"version": 1`, so the digit is all that changes.
    version2.replace(version2.find("\"version\": 1"), 12, "\"version\": 2");
    // Loading also runs the checks. This document parses, and the message comes from the version
    // rule, with neither the path nor the parsing step in front.
    EXPECT_EQ(chain(assetfmt::load_station_kit(folder.write("v2.json", version2))), "unsupported station kit version 2");
}

} // namespace tervanix::assetfmt_test
