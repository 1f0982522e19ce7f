// Structure layer: documents, attributes, records, lists, maps, fixed arrays,
// optional values, enums, skipping and the nesting budget.

#include "ron_test_support.h"

#include <cctype>
#include <map>

namespace tervanix::ron_test {

using ron::ErrorKind;
using ron::Family;

// The order of the names matters to the tests: the unknown-variant messages in PayloadFreeVariants
// list all fourteen in this order, so adding, renaming or moving one changes those expected texts.
// Matching is case-sensitive, so `mesh` is refused although `Mesh` exists.
TERVANIX_ENUM(AssetKind, uint8_t, Mesh, SkinnedMesh, Skeleton, Animation, BoneMask, Scene, CollisionScene, Audio,
    Texture, Material, Prefab, Cubemap, Lut, Params);

// Used as the map value inside Manifest. None of the three fields is optional or defaulted, so an
// entry that leaves out `hash` fails even though the member has an empty default.
struct ManifestEntry {
    AssetKind kind = AssetKind::Mesh;
    std::string path;
    std::string hash;
    bool operator==(const ManifestEntry&) const = default;
};
TERVANIX_RECORD(ManifestEntry, field("kind", &ManifestEntry::kind), field("path", &ManifestEntry::path),
    field("hash", &ManifestEntry::hash));

struct Manifest {
    uint32_t version = 0;
    std::map<std::string, ManifestEntry> entries;
    bool operator==(const Manifest&) const = default;
};
TERVANIX_RECORD(Manifest, field("version", &Manifest::version), field("entries", &Manifest::entries));

// Brings together the three ways a field can be absent: position must be written, label becomes
// none, and flags keeps its default.
struct Placement {
    std::array<float, 3> position {};
    std::optional<std::string> label;
    // The default is non-zero so that FieldRules can tell a kept default (7) from a value that was
    // reset to zero.
    uint32_t flags = 7;
    bool operator==(const Placement&) const = default;
};
TERVANIX_RECORD(Placement, field("position", &Placement::position), field("label", &Placement::label),
    defaulted("flags", &Placement::flags));

// Has exactly two fields, which makes the unknown-field message use its "either ... or ..."
// wording. There is no equality operator because the tests compare only outcome texts for this
// type.
struct PackagedClientConfig {
    uint32_t version = 0;
    std::string server;
};
TERVANIX_RECORD(PackagedClientConfig, field("version", &PackagedClientConfig::version),
    field("server", &PackagedClientConfig::server));

struct Laser {
    float range = 0;
    bool operator==(const Laser&) const = default;
};
TERVANIX_RECORD(Laser, field("range", &Laser::range));

struct Railgun {
    bool operator==(const Railgun&) const = default;
};
TERVANIX_UNIT(Railgun);

// A one-value wrapper: the text holds the bare value in parentheses, as in Percent(0.5), without
// the member's name.
struct Percent {
    float value = 0;
    bool operator==(const Percent&) const = default;
};
TERVANIX_NEWTYPE(Percent, value);

// A positional record: the text gives the values in declaration order without names. The names
// passed to field() do not appear in the length errors, which count elements instead.
struct Span2 {
    int32_t a = 0;
    int32_t b = 0;
    bool operator==(const Span2&) const = default;
};
TERVANIX_TUPLE(Span2, field("a", &Span2::a), field("b", &Span2::b));

// A wrapper whose single value is itself a record. This gives two layers of parentheses,
// Wrapped((range: 2)), and is the shape on which unwrap_variant_newtypes makes a difference.
struct Wrapped {
    Laser inner;
    bool operator==(const Wrapped&) const = default;
};
TERVANIX_NEWTYPE(Wrapped, inner);

using Weapon = std::variant<Laser, Railgun, Percent, Span2, Wrapped>;
// The variants are chosen by the names of the alternatives, and the error for an unknown one lists
// them in the order of the std::variant arguments.
TERVANIX_VARIANT(Weapon);

// Lets the same Laser be read in two places: as the content of a variant in weapon and as an
// ordinary record inside Some(...) in spare. The unwrapping rules differ between these places.
struct Mount {
    Weapon weapon;
    std::optional<Laser> spare;
    bool operator==(const Mount&) const = default;
};
TERVANIX_RECORD(Mount, field("weapon", &Mount::weapon), field("spare", &Mount::spare));

// Enums with one and two names, so that the shorter wordings of the unknown-variant message,
// "expected `Only`" and "expected either `Left` or `Right`", are covered beside the long list of
// AssetKind.
TERVANIX_ENUM(Single, uint8_t, Only);
TERVANIX_ENUM(Pair, uint8_t, Left, Right);

// Contains itself through a vector, so texts can nest typed records to any depth. The field is
// defaulted, which makes "()" a complete node and ends the nesting.
struct Node {
    std::vector<Node> children;
};
TERVANIX_RECORD(Node, defaulted("children", &Node::children));

// Shortens the settings for the second family of texts. The class qualifier in the body is needed,
// as an unqualified game_data() would call this function again. The result also serves as the base
// that with_extensions and with_limit build on.
ReadSettings game_data() { return ReadSettings::game_data(); }

// --- Documents and attributes ------------------------------------------------------

TEST(RonDocument, EmptyTextAndTrailingText)
{
    // Positions are line:column, counted from one. Comments count as blank space before and after
    // the document, so an input of only comments fails at its end: the second line holds 19
    // characters, which puts the error at 2:20.
    expect_outcomes<Manifest>({
        { "", "1:1: Expected opening `(` for struct `Manifest`" },
        { "  // only a comment\n /* and a block */ ", "2:20: Expected opening `(` for struct `Manifest`" },
        { "(version: 1, entries: {}) // comment\n/* more */\n\n", "ok" },
        { "(version: 1, entries: {}) x", "1:27: Non-whitespace trailing characters" },
        { "(version: 1, entries: {})\n\n  (", "3:3: Non-whitespace trailing characters" },
    });
}

TEST(RonDocument, ExtensionAttributes)
{
    // The optional field makes the extension visible: a bare 5 is accepted only under
    // implicit_some, so "ok" shows that the attribute was parsed and also took effect. Several
    // attributes may follow one another, a trailing comma is allowed, but an empty list is not.
    expect_outcomes<Box<std::optional<uint32_t>>>({
        { "#![enable(implicit_some)] (v: 5)", "ok" },
        { "#![enable(implicit_some, unwrap_newtypes,)]\n#![enable(explicit_struct_names)] Box(v: 5)", "ok" },
        { "# ! [ enable ( implicit_some ) ] (v: 5)", "ok" },
        { "#![enable(explicit_struct_names)] (v: 5)",
            "1:35: Expected the explicit struct name `Box`, but none was found" },
        { "#![enable(nope)] (v: 5)", "1:11-1:15: No RON extension named `nope`" },
        { "#![enable(implicit_some unwrap_newtypes)] (v: 5)", "1:25: Expected comma" },
        { "#![enable(implicit_some] (v: 5)", "1:24: Expected closing `)]` after the enable attribute" },
        { "#![enable()] (v: 5)", "1:11: Expected identifier" },
        { "#!enable(implicit_some)] (v: 5)", "1:3: Expected an `#![enable(...)]` attribute" },
        { "#![enable implicit_some] (v: 5)", "1:11: Expected an `#![enable(...)]` attribute" },
        { "#![disable(implicit_some)] (v: 5)", "1:4: Expected an `#![enable(...)]` attribute" },
        { "#![type = \"Box\"] (v: None)", "1:4: Expected an `#![enable(...)]` attribute" },
    });
    // Game data files may also name their type or schema; it has no effect.
    expect_outcomes<Box<std::optional<uint32_t>>>({
        { "#![type = \"Box\"]\n#![schema = r\"box.schema\"]\n#![enable(implicit_some)] (v: 5)", "ok" },
        { "#![type = Box] (v: 5)", "1:11: Expected string" },
        { "#![type \"Box\"] (v: 5)", "1:9: Expected an `#![enable(...)]` attribute" },
        { "#![type = \"Box\" (v: 5)", "1:17: Expected closing `)]` after the enable attribute" },
    },
        game_data());
    // The extension set through the settings acts like the attribute in the text, so callers can
    // enable it for documents that do not declare it.
    EXPECT_EQ(read_ok<Box<std::optional<uint32_t>>>("(v: 5)", with_extensions(ron::implicit_some)).v, 5u);
}

// --- Records ------------------------------------------------------------------------

TEST(RonRecords, NameIsOptionalAndChecked)
{
    Manifest const expected { 1, {} };
    EXPECT_EQ(read_ok<Manifest>("Manifest(version: 1, entries: {})"), expected);
    EXPECT_EQ(read_ok<Manifest>("(version: 1, entries: {})"), expected);
    EXPECT_EQ(read_ok<Manifest>("Manifest /* c */ (version: 1, entries: {})"), expected);
    // The `r#` prefix is dropped before the name is compared, so a raw spelling of an ordinary
    // name matches too.
    EXPECT_EQ(read_ok<Manifest>("r#Manifest(version: 1, entries: {})"), expected);
    // A wrong name is reported as a range whose end is exclusive: `manifest` fills columns 1 to 8
    // and gives 1:1-1:9. Text that does not form a plain name, such as `5` or `a.b`, is reported
    // as a missing parenthesis at a single position instead.
    expect_outcomes<Manifest>({
        { "manifest(version: 1, entries: {})", "1:1-1:9: Expected struct `Manifest` but found `manifest`" },
        { "Index(version: 1, entries: {})", "1:1-1:6: Expected struct `Manifest` but found `Index`" },
        { "a.b(version: 1)", "1:1: Expected opening `(` for struct `Manifest`" },
        { "5(version: 1)", "1:1: Expected opening `(` for struct `Manifest`" },
        { "Manifest", "1:9: Expected opening `(` for struct `Manifest`" },
        { "Manifest[version: 1]", "1:9: Expected opening `(` for struct `Manifest`" },
        { "\"Manifest\"(version: 1)", "1:1: Expected opening `(` for struct `Manifest`" },
        { "(version: 1, entries: {}", "1:25: Expected comma" },
    });
}

struct Dotted {
    int32_t x = 0;
};
// The name in the text is given separately because a dot cannot occur in a C++ type name. In
// documents such a name has to be written raw, as `r#my.rec`.
TERVANIX_RECORD_NAMED(Dotted, "my.rec", field("x", &Dotted::x));

TEST(RonRecords, RawRecordNames)
{
    EXPECT_EQ(read_ok<Dotted>("r#my.rec(x: 1)").x, 1);
    // Here the plain spelling gets a hint to use the raw identifier, unlike `a.b` in front of a
    // Manifest, which only gets the missing-parenthesis error.
    EXPECT_EQ(outcome<Dotted>("my.rec(x: 1)"),
        "1:1: Found invalid std identifier \"my.rec\", try the raw identifier `r#my.rec` instead");
    // Both names are printed with `r#`, so the message shows them as they have to be typed. The
    // range covers the prefix as well: `r#other.rec` has 11 characters and ends before column 12.
    EXPECT_EQ(outcome<Dotted>("r#other.rec(x: 1)"), "1:1-1:12: Expected struct `r#my.rec` but found `r#other.rec`");
}

TEST(RonRecords, FieldRules)
{
    Placement const expected { { 1, 2, 3 }, "a", 9 };
    EXPECT_EQ(read_ok<Placement>("(position: (1, 2, 3), label: Some(\"a\"), flags: 9)"), expected);
    // Fields may come in any order, and a trailing comma is accepted after the last field and also
    // inside Some(...).
    EXPECT_EQ(read_ok<Placement>("(flags: 9, label: Some(\"a\",), position: (1, 2, 3),)"), expected);
    // An unknown field may occur twice without a duplicate error, as the check applies to declared
    // fields. Its value is still parsed, but needs no known types: `Foo` is declared nowhere.
    EXPECT_EQ(read_ok<Placement>("(extra: [1, {\"k\": (x: Foo)}], position: (1, 2, 3), extra: 5, label: Some(\"a\"), "
                                 "flags: 9)"),
        expected);
    // Optional fields left out are none, defaulted ones keep the record's default.
    EXPECT_EQ(read_ok<Placement>("(position: (1, 2, 3))"), (Placement { { 1, 2, 3 }, std::nullopt, 7 }));
    // Most of these cases fix where an error stands. A text that ends right after a complete value
    // lacks a comma (1:21), while one that ends after the comma is an unexpected end (1:22). For
    // "()" the field reported is position, since the other two may be absent.
    expect_outcomes<Placement>({
        { "(position: (1, 2, 3) flags: 1)", "1:22: Expected comma" },
        { "(position (1, 2, 3))", "1:11: Expected colon" },
        { "(position: (1, 2, 3), flags: 1, flags: 1)", "1:33-1:38: Unexpected duplicate field named `flags` in `Placement`" },
        { "(flags: 1)", "1:10: Unexpected missing field named `position` in `Placement`" },
        { "()", "1:2: Unexpected missing field named `position` in `Placement`" },
        { "(position: (1, 2, 3),", "1:22: Unexpected end of RON" },
        { "(position: (1, 2, 3)", "1:21: Expected comma" },
        { "(position:", "1:11: Expected opening `(`" },
        { "(position: (1, 2, 3), extra: [1, 2)", "1:35: Expected comma" },
        { "(position: (1, 2, 3)))", "1:22: Non-whitespace trailing characters" },
    });
    // The missing-field error stands at the ")" as a single position.
    EXPECT_EQ(outcome<Placement>("Placement(\n    label: None,\n    flags: 1,\n  )"),
        "4:3: Unexpected missing field named `position` in `Placement`");
    // The duplicate-field error spans the second name.
    EXPECT_EQ(outcome<Manifest>("Manifest(\n      version: 1,\n      version: 1,\n)"),
        "3:7-3:14: Unexpected duplicate field named `version` in `Manifest`");
    // A nested record's failure keeps its own name.
    EXPECT_EQ(outcome<Manifest>("(version: 1, entries: {\"a\": (kind: Mesh, path: \"p\")})"),
        "1:51: Unexpected missing field named `hash` in `ManifestEntry`");
}

TEST(RonRecords, UnknownFieldsAreRefusedWhenDenied)
{
    ReadSettings settings;
    // Off by default, as the last expectation of this test shows; set here, the unknown field
    // fails at its name and its value is not reached.
    settings.deny_unknown_fields = true;
    EXPECT_EQ(outcome<PackagedClientConfig>("(version: 1, server: \"h:1\")", settings), "ok");
    EXPECT_EQ(outcome<PackagedClientConfig>("(version: 1, extra: 2, server: \"h:1\")", settings),
        "1:14-1:19: Unexpected field named `extra` in `PackagedClientConfig`, expected either `version` or `server` "
        "instead");
    // The wording of the message depends on the number of declared fields: one name stands alone,
    // two are joined by "either ... or", and three or more become "one of" with a comma before
    // "or".
    EXPECT_EQ(outcome<Box<uint32_t>>("(w: 1)", settings), "1:2-1:3: Unexpected field named `w` in `Box`, expected `v` instead");
    EXPECT_EQ(outcome<Placement>("(pos: 1)", settings),
        "1:2-1:5: Unexpected field named `pos` in `Placement`, expected one of `position`, `label`, or `flags` instead");
    // Without the setting the field is skipped.
    EXPECT_EQ(outcome<PackagedClientConfig>("(version: 1, extra: 2, server: \"h:1\")"), "ok");
}

// --- Lists, maps, fixed arrays, tuples -------------------------------------------------

TEST(RonLists, ElementsAndCommas)
{
    EXPECT_EQ(read_ok<Box<std::vector<uint32_t>>>("(v: [1, 2, 3,])").v, (std::vector<uint32_t> { 1, 2, 3 }));
    EXPECT_EQ(read_ok<Box<std::vector<uint32_t>>>("(v: [])").v, std::vector<uint32_t> {});
    EXPECT_EQ(read_ok<Box<std::vector<std::string>>>("(v: [\"a\", r\"b\"])").v, (std::vector<std::string> { "a", "b" }));
    // A list takes square brackets only, and an element has to stand before each comma, so "[,]"
    // fails on the comma as a bad integer. As with records, the end of the text after an element
    // is reported as a missing comma and after a comma as an unexpected end.
    expect_outcomes<Box<std::vector<uint32_t>>>({
        { "(v: [1 2])", "1:8: Expected comma" },
        { "(v: [1, 2)", "1:10: Expected comma" },
        { "(v: (1, 2))", "1:5: Expected opening `[`" },
        { "(v: [1,", "1:8: Unexpected end of RON" },
        { "(v: [1", "1:7: Expected comma" },
        { "(v: [,])", "1:6: Expected integer" },
    });
}

TEST(RonMaps, TextKeysLaterValueWins)
{
    using Map = std::map<std::string, uint32_t>;
    // A repeated key is not an error in a map, in contrast to a repeated record field. `b` is read
    // as 2 and then replaced by 3, which leaves two entries. Raw strings are accepted as keys.
    EXPECT_EQ(read_ok<Box<Map>>("(v: {\"b\": 2, r\"a\": 1, \"b\": 3,})").v, (Map { { "a", 1 }, { "b", 3 } }));
    EXPECT_EQ(read_ok<Box<Map>>("(v: {})").v, Map {});
    expect_outcomes<Box<Map>>({
        { "(v: {a: 1})", "1:6: Expected string" },
        { "(v: {\"a\" 1})", "1:10: Expected colon" },
        { "(v: {\"a\": 1 \"b\": 2})", "1:13: Expected comma" },
        { "(v: [\"a\", 1])", "1:5: Expected opening `{`" },
    });
    // One entry leaves its record name out and the other writes it, which shows that the choice is
    // free for each value and not fixed for the document.
    Manifest const manifest = read_ok<Manifest>(
        "Manifest(version: 3, entries: {\"m\": (kind: SkinnedMesh, path: \"m.mesh\", hash: \"00\"), "
        "\"a\": ManifestEntry(kind: Params, path: \"a\", hash: \"11\")})");
    EXPECT_EQ(manifest.entries.size(), 2u);
    EXPECT_EQ(manifest.entries.at("m").kind, AssetKind::SkinnedMesh);
    EXPECT_EQ(manifest.entries.at("a").kind, AssetKind::Params);
}

TEST(RonFixedArrays, LengthAndParentheses)
{
    using Array = std::array<float, 3>;
    EXPECT_EQ(read_ok<Box<Array>>("(v: (1.0, 2.0, 3.0,))").v, (Array { 1, 2, 3 }));
    // Too few elements are counted and reported at the closing parenthesis: in "(v: (1.0, 2.0))"
    // this is column 14. Too many are not counted: after the third value a trailing comma is still
    // allowed, so the reader asks for the parenthesis where the fourth value begins, at column 21.
    expect_outcomes<Box<Array>>({
        { "(v: [1.0, 2.0, 3.0])", "1:5: Expected opening `(`" },
        { "(v: (1.0, 2.0))", "1:14: Expected an array of length 3 but found 2 elements instead" },
        { "(v: (1.0))", "1:9: Expected an array of length 3 but found one element instead" },
        { "(v: ())", "1:6: Expected an array of length 3 but found zero elements instead" },
        { "(v: (1.0, 2.0, 3.0, 4.0))", "1:21: Expected closing `)`" },
        { "(v: (1.0 2.0 3.0))", "1:10: Expected comma" },
    });
    // Game data calls a fixed group a tuple.
    EXPECT_EQ(outcome<Box<Array>>("(v: (1.0, 2.0))", game_data()),
        "1:14: Expected a tuple of size 3 but found 2 elements instead");
    using Matrix = std::array<double, 16>;
    // The expected length in the message comes from the array type, here 16.
    EXPECT_EQ(outcome<Box<Matrix>>("(v: (1))"),
        "1:7: Expected an array of length 16 but found one element instead");
}

TEST(RonTuples, MixedElementTypes)
{
    using Cost = std::vector<std::pair<std::string, double>>;
    // The second price is written as the integer 1 and is still accepted for a double, so data
    // need not spell out 1.0.
    EXPECT_EQ(read_ok<Box<Cost>>("(v: [(\"ore\", 2.5), (\"ice\", 1,),])", game_data()).v,
        (Cost { { "ore", 2.5 }, { "ice", 1.0 } }));
    EXPECT_EQ(outcome<Box<Cost>>("(v: [(\"ore\")])", game_data()),
        "1:12: Expected a tuple of size 2 but found one element instead");
    // A surplus element fails in the same way as for fixed arrays, at the start of the extra value
    // (column 17).
    EXPECT_EQ(outcome<Box<Cost>>("(v: [(\"ore\", 1, 2)])", game_data()), "1:17: Expected closing `)`");
    using Triple = std::tuple<uint8_t, bool, std::string>;
    EXPECT_EQ(read_ok<Box<Triple>>("(v: (1, true, \"x\"))").v, (Triple { 1, true, "x" }));
}

// --- Optional values ---------------------------------------------------------------

TEST(RonOptions, NoneSomeAndImplicitSome)
{
    using Opt = Box<std::optional<uint32_t>>;
    EXPECT_EQ(read_ok<Opt>("(v: None)").v, std::nullopt);
    EXPECT_EQ(read_ok<Opt>("(v: Some(5))").v, 5u);
    EXPECT_EQ(read_ok<Opt>("(v: Some ( 5 , ))").v, 5u);
    // An optional field that is left out reads the same as one written as None.
    EXPECT_EQ(read_ok<Opt>("()").v, std::nullopt);
    EXPECT_EQ(read_ok<Box<std::optional<std::string>>>("(v: Some(\"x\",))").v, "x");
    // The whole identifier is compared, so `Somebody` is not taken for Some followed by other
    // text. In the last case Some(5) itself is complete; what is unfinished is the enclosing
    // record, hence the comma error at column 12, behind the text.
    expect_outcomes<Opt>({
        { "(v: 5)", "1:5: Expected option" },
        { "(v: Some 5)", "1:10: Expected option" },
        { "(v: Somebody)", "1:5: Expected option" },
        { "(v: Some(5 6))", "1:12: Expected closing `)`" },
        { "(v: Some(5)", "1:12: Expected comma" },
    });
    // Under implicit_some the explicit spellings keep their meaning: None still gives an empty
    // value and is not tried as a number.
    ReadSettings const implicit = with_extensions(ron::implicit_some);
    EXPECT_EQ(read_ok<Opt>("(v: 5)", implicit).v, 5u);
    EXPECT_EQ(read_ok<Opt>("(v: Some 5)", implicit).v, 5u);
    EXPECT_EQ(read_ok<Opt>("(v: None)", implicit).v, std::nullopt);
    EXPECT_EQ(read_ok<Opt>("#![enable(implicit_some)] (v: 5)").v, 5u);
}

TEST(RonOptions, UnclosedSomeKindPerFamily)
{
    // Calls the reader directly because both families print the same text for this error and
    // outcome() would not show a difference. Code that branches on the kind has to handle
    // expected_closing and expected_option_end.
    auto const description = ron::read_text<Box<std::optional<uint32_t>>>("(v: Some(5 6))");
    // Asserts instead of expecting, so that the test stops before error() is asked of a successful
    // result.
    ASSERT_FALSE(description);
    EXPECT_EQ(description.error().kind, ErrorKind::expected_closing);
    auto const data = ron::read_text<Box<std::optional<uint32_t>>>("(v: Some(5 6))", game_data());
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().kind, ErrorKind::expected_option_end);
    EXPECT_EQ(data.error().to_string(), "1:12: Expected closing `)`");
}

TEST(RonOptions, UnwrappedRecordInsideSome)
{
    ReadSettings const unwrap = with_extensions(ron::unwrap_variant_newtypes);
    // Runs the same checks for both families, since unwrapping inside Some(...) is where they
    // agree. They part ways for variant content, which UnwrappedVariantContentPerFamily covers.
    for (ReadSettings settings : { unwrap, with_extensions(ron::unwrap_variant_newtypes, game_data()) }) {
        EXPECT_EQ(read_ok<Mount>("(weapon: Railgun, spare: Some(range: 4))", settings).spare, (Laser { 4 }));
        // With the extension the parentheses of Some already belong to the record, so a second
        // pair is not optional but wrong: at column 31 a field name has to follow.
        EXPECT_EQ(outcome<Mount>("(weapon: Railgun, spare: Some((range: 4)))", settings), "1:31: Expected identifier");
        // The unwrapped record names nothing itself; the enclosing record does.
        EXPECT_EQ(outcome<Mount>("(weapon: Railgun, spare: Some())", settings),
            "1:31: Unexpected missing field named `range` in `Mount`");
    }
    // Without the extension the record inside Some keeps its own parentheses, and its name is
    // optional as elsewhere.
    EXPECT_EQ(read_ok<Mount>("(weapon: Railgun, spare: Some(Laser(range: 4)))").spare, (Laser { 4 }));
    EXPECT_EQ(read_ok<Mount>("(weapon: Railgun, spare: Some((range: 4)))").spare, (Laser { 4 }));
    using Point = std::array<float, 2>;
    // Unwrapping also applies to a fixed array: the parentheses of Some serve as those of the
    // array.
    EXPECT_EQ(read_ok<Box<std::optional<Point>>>("(v: Some(1, 2))", unwrap).v, (Point { 1, 2 }));
}

// --- Enums ----------------------------------------------------------------------------

TEST(RonEnums, PayloadFreeVariants)
{
    EXPECT_EQ(read_ok<Box<AssetKind>>("(v: CollisionScene)").v, AssetKind::CollisionScene);
    EXPECT_EQ(read_ok<Box<AssetKind>>("(v: r#Lut)").v, AssetKind::Lut);
    // A variant without content ends at its name. In "(v: Mesh())" the value is therefore complete
    // after column 8, and the record complains that a comma is due at column 9.
    expect_outcomes<Box<AssetKind>>({
        { "(v: Sprite)",
            "1:5-1:11: Unexpected variant named `Sprite` in enum `AssetKind`, expected one of `Mesh`, `SkinnedMesh`, "
            "`Skeleton`, `Animation`, `BoneMask`, `Scene`, `CollisionScene`, `Audio`, `Texture`, `Material`, "
            "`Prefab`, `Cubemap`, `Lut`, or `Params` instead" },
        { "(v: mesh)", "1:5-1:9: Unexpected variant named `mesh` in enum `AssetKind`, expected one of `Mesh`, "
                       "`SkinnedMesh`, `Skeleton`, `Animation`, `BoneMask`, `Scene`, `CollisionScene`, `Audio`, "
                       "`Texture`, `Material`, `Prefab`, `Cubemap`, `Lut`, or `Params` instead" },
        { "(v: \"Mesh\")", "1:5: Expected identifier" },
        { "(v: Mesh())", "1:9: Expected comma" },
        { "(v: ", "1:5: Unexpected end of RON" },
    });
    EXPECT_EQ(outcome<Box<Single>>("(v: Other)"), "1:5-1:10: Unexpected variant named `Other` in enum `Single`, expected `Only` instead");
    EXPECT_EQ(outcome<Box<Pair>>("(v: Other)"),
        "1:5-1:10: Unexpected variant named `Other` in enum `Pair`, expected either `Left` or `Right` instead");
}

TEST(RonEnums, VariantsWithContent)
{
    EXPECT_EQ(read_ok<Mount>("(weapon: Laser(range: 5))").weapon, Weapon(Laser { 5 }));
    // Variant content follows the record rules: a space before the parenthesis, a trailing comma
    // and an unknown field are all accepted.
    EXPECT_EQ(read_ok<Mount>("(weapon: Laser (range: 5, extra: 1,))").weapon, Weapon(Laser { 5 }));
    EXPECT_EQ(read_ok<Mount>("(weapon: Railgun)").weapon, Weapon(Railgun {}));
    EXPECT_EQ(read_ok<Mount>("(weapon: Percent(0.5,))").weapon, Weapon(Percent { 0.5f }));
    EXPECT_EQ(read_ok<Mount>("(weapon: Span2(1, -2))").weapon, Weapon(Span2 { 1, -2 }));
    EXPECT_EQ(read_ok<Mount>("(weapon: Wrapped(Laser(range: 2)))").weapon, Weapon(Wrapped { Laser { 2 } }));
    EXPECT_EQ(read_ok<Mount>("(weapon: Wrapped((range: 2)))").weapon, Weapon(Wrapped { Laser { 2 } }));
    // Two cases look surprising. `rang` is skipped as an unknown field, so the error names the
    // missing `range` and stands at the closing parenthesis (column 23). In "Wrapped(range: 2)"
    // the inner value is a record of its own, so `range` is read as its name and fails against
    // `Laser`.
    expect_outcomes<Mount>({
        { "(weapon: Bomb)", "1:10-1:14: Unexpected variant named `Bomb` in enum `Weapon`, expected one of `Laser`, "
                            "`Railgun`, `Percent`, `Span2`, or `Wrapped` instead" },
        { "(weapon: Laser)", "1:15: Expected opening `(`" },
        { "(weapon: Laser(rang: 5))", "1:23: Unexpected missing field named `range` in `Laser`" },
        { "(weapon: Laser(range: 1, range: 2))", "1:26-1:31: Unexpected duplicate field named `range` in `Laser`" },
        { "(weapon: Laser(range: 1)", "1:25: Expected comma" },
        { "(weapon: Railgun(1))", "1:17: Expected comma" },
        { "(weapon: Percent 0.5)", "1:18: Expected opening `(`" },
        { "(weapon: Percent(0.5 1))", "1:22: Expected closing `)`" },
        { "(weapon: Span2(1))", "1:17: Expected tuple variant Weapon::Span2 with 2 elements but found one element instead" },
        { "(weapon: Span2(1, 2, 3))", "1:22: Expected closing `)`" },
        { "(weapon: Wrapped(range: 2))", "1:18-1:23: Expected struct `Laser` but found `range`" },
        { "(weapon: Wrapped(()))", "1:19: Unexpected missing field named `range` in `Laser`" },
    });
}

TEST(RonEnums, UnwrappedVariantContentPerFamily)
{
    // Descriptions unwrap the record inside a one-value variant; game data
    // unwraps only inside Some(...).
    ReadSettings const description = with_extensions(ron::unwrap_variant_newtypes);
    // The variant's parentheses now hold the fields of Laser directly, which is the very text
    // refused as a wrong record name without the extension.
    EXPECT_EQ(read_ok<Mount>("(weapon: Wrapped(range: 2))", description).weapon, Weapon(Wrapped { Laser { 2 } }));
    // The message names `Wrapped`, the enclosing variant, because the unwrapped Laser does not
    // report under its own name.
    EXPECT_EQ(outcome<Mount>("(weapon: Wrapped())", description),
        "1:18: Unexpected missing field named `range` in `Wrapped`");
    ReadSettings const data = with_extensions(ron::unwrap_variant_newtypes, game_data());
    // In game data the extension leaves variant content alone, so the doubled parentheses stay
    // required here even though it is switched on.
    EXPECT_EQ(read_ok<Mount>("(weapon: Wrapped((range: 2)))", data).weapon, Weapon(Wrapped { Laser { 2 } }));
    EXPECT_EQ(outcome<Mount>("(weapon: Wrapped(range: 2))", data), "1:18-1:23: Expected struct `Laser` but found `range`");
}

// --- Wrapper, tuple and unit records -----------------------------------------------------

TEST(RonRecordForms, NewtypeTupleAndUnit)
{
    EXPECT_EQ(read_ok<Box<Percent>>("(v: Percent(0.25))").v, (Percent { 0.25f }));
    EXPECT_EQ(read_ok<Box<Percent>>("(v: ( 0.25 , ))").v, (Percent { 0.25f }));
    EXPECT_EQ(outcome<Box<Percent>>("(v: 0.25)"), "1:5: Expected opening `(` for struct `Percent`");
    // With unwrap_newtypes the wrapper disappears from the text, and the same input that fails on
    // the line above is read as the bare value.
    EXPECT_EQ(read_ok<Box<Percent>>("(v: 0.25)", with_extensions(ron::unwrap_newtypes)).v, (Percent { 0.25f }));
    EXPECT_EQ(outcome<Box<Percent>>("(v: Percent(0.25 1))"), "1:18: Expected closing `)`");

    EXPECT_EQ(read_ok<Box<Span2>>("(v: Span2(1, 2))").v, (Span2 { 1, 2 }));
    EXPECT_EQ(read_ok<Box<Span2>>("(v: (1, 2,))").v, (Span2 { 1, 2 }));
    EXPECT_EQ(outcome<Box<Span2>>("(v: Span2 (1, 2))"), "1:10: Expected opening `(` for struct `Span2`");
    // On its own the type is called a "tuple struct"; as the content of a variant the same error
    // says "tuple variant Weapon::Span2".
    EXPECT_EQ(outcome<Box<Span2>>("(v: (1))"), "1:7: Expected tuple struct Span2 with 2 elements but found one element instead");
    EXPECT_EQ(outcome<Box<Span2>>("(v: [1, 2])"), "1:5: Expected opening `(` for struct `Span2`");

    // A unit may be written as its name or as "()". Another identifier is treated as a wrong name,
    // while "[]" is no form of a unit at all and gives a different error.
    EXPECT_EQ(outcome<Box<Railgun>>("(v: Railgun)"), "ok");
    EXPECT_EQ(outcome<Box<Railgun>>("(v: ())"), "ok");
    EXPECT_EQ(outcome<Box<Railgun>>("(v: Laser)"), "1:5-1:10: Expected struct `Railgun` but found `Laser`");
    EXPECT_EQ(outcome<Box<Railgun>>("(v: [])"), "1:5: Expected unit");
}

TEST(RonRecordForms, ExplicitStructNames)
{
    ReadSettings const explicit_names = with_extensions(ron::explicit_struct_names);
    // The demand for names reaches nested records too. The Laser in weapon needs no further name,
    // as the variant's name already stands before its content, but the one inside Some does.
    EXPECT_EQ(outcome<Mount>("Mount(weapon: Laser(range: 1), spare: Some(Laser(range: 2)))", explicit_names), "ok");
    EXPECT_EQ(outcome<Mount>("Mount(weapon: Railgun, spare: Some((range: 2)))", explicit_names),
        "1:36: Expected the explicit struct name `Laser`, but none was found");
    // Wrappers are held to the rule as well. The error stands at column 8, where the parenthesis
    // of the unnamed value begins.
    EXPECT_EQ(outcome<Box<Percent>>("Box(v: (0.5))", explicit_names),
        "1:8: Expected the explicit struct name `Percent`, but none was found");
}

// --- Hand-written readers ---------------------------------------------------------------

// A colour written as the text "#rrggbb": a rule no declaration expresses.
struct HexColour {
    uint32_t rgb = 0;
    bool operator==(const HexColour&) const = default;
};

// HexColour has no declaration macro; this function alone teaches the reader the type, including
// inside Box and std::vector. It returns false on failure and writes to colour only after the
// checks have passed.
bool read_ron(ron::Reader& reader, HexColour& colour)
{
    std::string text;
    if (!reader.read_string(text))
        return false;
    // Seven characters are the `#` and six digits. Once the size does not fit, the later
    // conditions and the loop are skipped, so the indexing stays within the text.
    bool valid = text.size() == 7 && text[0] == '#';
    // Starts at 1 to leave out the `#` and stops at the first character that is not a hexadecimal
    // digit.
    for (size_t i = 1; valid && i < text.size(); ++i)
        valid = std::isxdigit(static_cast<unsigned char>(text[i])) != 0;
    if (!valid) {
        // Only the kind and the two texts are filled in. They form the message "Expected ... but
        // found ... instead", and the position in the result comes from the reader.
        ron::ReadError error;
        error.kind = ErrorKind::invalid_value;
        error.expected = "a colour written #rrggbb";
        error.found = text;
        return reader.fail(std::move(error));
    }
    // The check above is what makes this conversion succeed: std::stoul throws when it finds no
    // digits, and six of them reach at most 0xffffff, which fits 32 bits. For "#ff8000" the
    // substring "ff8000" gives 0xff8000.
    colour.rgb = static_cast<uint32_t>(std::stoul(text.substr(1), nullptr, 16));
    return true;
}

TEST(RonHandWritten, OwnReaderServesEveryPlaceOfItsType)
{
    EXPECT_EQ(read_ok<Box<HexColour>>("(v: \"#ff8000\")").v, (HexColour { 0xff8000 }));
    EXPECT_EQ(read_ok<Box<std::vector<HexColour>>>("(v: [\"#000001\", r\"#00000a\"])").v,
        (std::vector<HexColour> { { 1 }, { 10 } }));
    // The range covers the whole string with its quotes, columns 5 to 9, although read_ron sets no
    // position itself.
    EXPECT_EQ(outcome<Box<HexColour>>("(v: \"red\")"),
        "1:5-1:10: Expected a colour written #rrggbb but found red instead");
}

// --- Skipping values of unknown fields ---------------------------------------------------------

TEST(RonSkipping, EveryValueForm)
{
    // Covers the value forms a skipped field may hold, including integers too large for a 64-bit
    // type, ranges that are open on either side, and map keys that are not strings. Skipping
    // checks the form of a value without fitting it to a type.
    for (std::string value : {
             "true", "false", "None", "Some(1)", "Some ( Some([1]), )", "()", "( )", "inf", "NaN", "inff32", "NaNf64",
             "-inf", "+NaN", "1.5", "-2e3", ".5", "0x1F", "1_000", "7u8", "-7i64", "1e5", "1.5f32", "b'a'", "b'\\n'",
             "'c'", "'\\n'", "'\\u{41}'", "'\\''", "\"text\"", "\"\\u{1F600}\"", "r#\"raw\"#", "b\"bytes\\xff\\u{41}\"",
             "br\"raw\"", "br#\"x\"#", "[1, [2, [3]], ]", "[]", "{\"a\": 1, 2: [3], (x: 1): Foo,}", "{}", "Foo",
             "r#foo.bar", "Foo(1, 2)", "Foo()", "Foo (a: 1, b: Bar(c: [], d: {}),)", "(a: 1)", "(1, \"two\")",
             "(Foo)", "(Foo, Bar)", "1..2", "1..=2", "..2", "..=2", "..", "1..", "1.5..2.5", "-inf..=inf", "inf..",
             "99999999999999999999", "-99999999999999999999", "Some(Foo(x: Some(1)))",
         }) {
        // The unknown field stands before the required `v`, so skipping has to stop exactly at the
        // end of the value. Stopping early or late would break the comma or lose `v`, and the
        // result would not be "ok".
        std::string const text = "(x: " + value + ", v: 1)";
        EXPECT_EQ(outcome<Box<uint32_t>>(text), "ok") << "skipped value: " << value;
    }
}

TEST(RonSkipping, ErrorsInsideSkippedValues)
{
    // Skipped text still has to be well formed. When a bracket is left open, the reader goes on
    // collecting elements: in "(x: [1, 2, v: 1)" it takes `v` as a plain value and fails at the
    // colon in column 13. In "Foo(a: 1, 2)" the first field is named, so `2` is read as a field
    // name.
    expect_outcomes<Box<uint32_t>>({
        { "(x: @, v: 1)", "1:5: Unexpected char '@'" },
        { "(x: 'ab', v: 1)", "1:5-1:7: Expected char" },
        { "(x: '\\xC3', v: 1)", "1:5-1:10: Not a valid byte-escaped Unicode character" },
        { "(x: br#x, v: 1)", "1:5-1:8: Expected byte string" },
        { "(x: b\"\\q\", v: 1)", "1:5-1:9: Unknown escape character" },
        { "(x: Some, v: 1)", "1:9: Expected option" },
        { "(x: [1, 2, v: 1)", "1:13: Expected comma" },
        { "(x: {\"a\" 1}, v: 1)", "1:10: Expected colon" },
        { "(x: Foo(a: 1 b: 2), v: 1)", "1:14: Expected comma" },
        { "(x: Foo(a: 1, 2), v: 1)", "1:15: Found invalid std identifier \"2\", try the raw identifier `r#2` instead" },
        { "(x: (1, 2, v: 1)", "1:13: Expected comma" },
        { "(x: \"\\q\", v: 1)", "1:5-1:8: Unknown escape character" },
        { "(x: 1e, v: 1)", "1:5-1:6: Invalid digit 'e' for base 10 integers" },
        { "(x: 1._5, v: 1)", "1:5-1:7: Unexpected underscore in float" },
        { "(x: 1..=, v: 1)", "1:9: Expected integer" },
        { "(x: a.b, v: 1)", "1:6: Expected comma" },
        { "(x: [1, 2]]", "1:11: Expected comma" },
        { "(x: ", "1:5: Unexpected end of RON" },
    });
    // A skipped "Some" may stand bare only under implicit_some.
    EXPECT_EQ(outcome<Box<uint32_t>>("(x: Some 5, v: 1)", with_extensions(ron::implicit_some)), "ok");
    // A skipped Some is checked as strictly as a typed one and gives the same error at the same
    // column as in NoneSomeAndImplicitSome.
    EXPECT_EQ(outcome<Box<uint32_t>>("(x: Some(5 6), v: 1)"), "1:12: Expected closing `)`");
}

// --- Nesting budget ----------------------------------------------------------------------------

std::string repeat(std::string_view piece, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += piece;
    return out;
}

using Opt = Box<std::optional<uint32_t>>;

// Some(...) around a value skipped as the field `x`: the record takes level 1,
// the field value level 2 and each Some content one more.
std::string nested_somes(size_t count)
{
    // For a count of 2 this gives "(x: Some(Some(1)))". The result lacks the field `v`, so it
    // suits only types where `v` may be absent, such as Opt.
    return "(x: " + repeat("Some(", count) + "1" + repeat(")", count) + ")";
}

TEST(RonNesting, BudgetOf128Levels)
{
    EXPECT_EQ(outcome<Opt>(nested_somes(126)), "ok"); // 2 + 126 = 128 levels
    // Searches for the message and does not compare the whole text, so the position in front of it
    // is left open.
    std::string const too_deep = outcome<Opt>(nested_somes(127));
    EXPECT_NE(too_deep.find("Exceeded the nesting limit of 128; raise `ReadSettings::nesting_limit` to read deeper "
                            "documents"),
        std::string::npos)
        << too_deep;
    // The text that just failed needs 2 + 127 = 129 levels and passes once the limit is raised by
    // one, so the limit itself is still allowed.
    EXPECT_EQ(outcome<Opt>(nested_somes(127), with_limit(129)), "ok");
}

TEST(RonNesting, TypedRecordsAtTheBudget)
{
    // 31 enclosing nodes take 4 levels each (record, field value, list,
    // element); the innermost record 1, its skipped field value 2 more.
    std::string const open = repeat("(children: [", 31);
    std::string const close = repeat("])", 31);
    // After the 124 outer levels the innermost record is level 125, the value of `x` 126, its list
    // 127 and the element 128. In the next text that element is a list again, which would be level
    // 129.
    EXPECT_EQ(outcome<Node>(open + "(x: [1])" + close), "ok"); // 124 + 4 = 128 levels
    EXPECT_NE(outcome<Node>(open + "(x: [[]])" + close).find("Exceeded the nesting limit of 128"), std::string::npos);
}

TEST(RonNesting, LevelsOfEachForm)
{
    // Node(children: [Node(children: [])]): record 1, value 2, list 3,
    // element 4, record 5, value 6, list 7.
    std::string const two_nodes = "(children: [(children: [])])";
    EXPECT_EQ(outcome<Node>(two_nodes, with_limit(7)), "ok");
    // With six levels the inner field value still fits, and the seventh is refused at the inner
    // "[", which stands in column 24.
    EXPECT_EQ(outcome<Node>(two_nodes, with_limit(6)),
        "1:24-1:25: Exceeded the nesting limit of 6; raise `ReadSettings::nesting_limit` to read deeper documents");
    // A map: record 1, value 2, map 3, key 4 and value 4, inner map 5, its key and value 6.
    std::string const maps = "(x: {\"a\": {\"b\": 1}})";
    EXPECT_EQ(outcome<Opt>(maps, with_limit(6)), "ok");
    // Only the position is compared. Column 12 is where the key "b" begins, so a key needs its
    // level just as a value does, and the failure comes before the 1 is reached.
    EXPECT_EQ(outcome<Opt>(maps, with_limit(5)).substr(0, 5), "1:12:");
    // A skipped record: record 1, value 2, Foo body 3, its field value 4.
    EXPECT_EQ(outcome<Opt>("(x: Foo(a: 1))", with_limit(4)), "ok");
    EXPECT_NE(outcome<Opt>("(x: Foo(a: 1))", with_limit(3)), "ok");
    // An enum value takes a level; a variant's content one more, and its
    // field values another.
    EXPECT_EQ(outcome<Mount>("(weapon: Laser(range: 1))", with_limit(5)), "ok");
    EXPECT_NE(outcome<Mount>("(weapon: Laser(range: 1))", with_limit(4)), "ok");
}

TEST(RonNesting, GameDataCountsFieldNames)
{
    // With one level the record body takes it all: descriptions fail at the
    // field value, game data already at the field name.
    EXPECT_EQ(outcome<Node>("(children: [])", with_limit(1)).substr(0, 10), "1:11-1:12:");
    EXPECT_EQ(outcome<Node>("(children: [])", with_limit(1, game_data())).substr(0, 4), "1:2:");
    // A record without fields has no name or value to charge, so its body alone fits the single
    // level in game data too.
    EXPECT_EQ(outcome<Node>("()", with_limit(1, game_data())), "ok");
}

TEST(RonNesting, DeepTextFailsWithoutExhaustingTheStack)
{
    // Far beyond the limit of 128, so a reader that went one call deeper for each bracket without
    // a budget would risk running out of stack. The three texts take different paths: skipped
    // lists, skipped records and typed nodes.
    size_t const depth = 200000;
    EXPECT_NE(outcome<Opt>("(x: " + repeat("[", depth) + repeat("]", depth) + ")").find("Exceeded the nesting limit"),
        std::string::npos);
    EXPECT_NE(outcome<Opt>("(x: " + repeat("(a: ", depth) + "1" + repeat(")", depth) + ")").find("Exceeded"),
        std::string::npos);
    EXPECT_NE(outcome<Node>(repeat("(children: [", depth) + repeat("])", depth)).find("Exceeded"), std::string::npos);
}

} // namespace tervanix::ron_test
