// The asset manifest: reading, keys and lookups, the path rule, loading.

#include "assetfmt/manifest.h"

#include "assetfmt_test_support.h"

namespace tervanix::assetfmt_test {

using assetfmt::AssetKind;
using assetfmt::Manifest;
using assetfmt::ManifestEntry;
using assetfmt::read_manifest_text;

// The literal is cut at each hash so that hash_a and hash_b can be spliced in. It mixes the
// spellings the reader has to accept: records with and without their type name, fields in a
// different order, both comment styles and trailing commas. The manifest has no lod_bias or
// cooked_by field, and the nested value of lod_bias has to be skipped whole before the next entry
// can be read. The loading test writes this same text to a file.
std::string const manifest_document = std::string(R"(// Written by the asset cooking step.
#![enable(implicit_some)]
Manifest(
    version: 3,
    entries: {
        "Texture:ships/corvette/albedo": ManifestEntry(
            kind: Texture,
            path: "textures/ships/corvette/albedo.tex",
            hash: ")") + std::string(hash_a) + R"(",
        ),
        "Mesh:ships/corvette/hull": (
            hash: ")" + std::string(hash_b) + R"(",
            path: "meshes/ships/corvette/hull.mesh",
            kind: Mesh,
            lod_bias: [1, 2, (x: 3)], /* skipped */
        ),
        "Params:Tuning": (kind: Params, path: "params/tuning.ron", hash: "not a hash"),
        // Written twice: the later entry wins.
        "Mesh:rock": (kind: Mesh, path: "old.mesh", hash: ""),
        "Mesh:rock": (kind: Mesh, path: "meshes/rock.mesh", hash: ")" + std::string(hash_a) + R"("),
    },
    cooked_by: "tool 2.1",
)
)";

TEST(Manifest, RealisticDocumentReadsFieldByField)
{
    Manifest const manifest = read_ok(&read_manifest_text, manifest_document);
    EXPECT_EQ(manifest.version, 3u);
    // Five entries are written but "Mesh:rock" appears twice, so four keys remain. The size is
    // asserted before the entries are looked at one by one.
    ASSERT_EQ(manifest.entries.size(), 4u);
    // Ordered by the bytes of the key: upper case before lower case.
    std::vector<std::string> keys;
    for (auto const& [key, entry] : manifest.entries)
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "Mesh:rock", "Mesh:ships/corvette/hull", "Params:Tuning",
                        "Texture:ships/corvette/albedo" }));

    ManifestEntry const& albedo = manifest.entries.at("Texture:ships/corvette/albedo");
    EXPECT_EQ(albedo.kind, AssetKind::Texture);
    EXPECT_EQ(albedo.path, "textures/ships/corvette/albedo.tex");
    EXPECT_EQ(albedo.hash, hash_a);
    ManifestEntry const& hull = manifest.entries.at("Mesh:ships/corvette/hull");
    EXPECT_EQ(hull.kind, AssetKind::Mesh);
    EXPECT_EQ(hull.path, "meshes/ships/corvette/hull.mesh");
    EXPECT_EQ(hull.hash, hash_b);
    // The hash is kept as written; its users check it.
    EXPECT_EQ(manifest.entries.at("Params:Tuning").hash, "not a hash");
    // The first "Mesh:rock" gave "old.mesh"; seeing the second path here shows that a repeated key
    // replaces the entry and is not an error, unlike a repeated field inside a record.
    EXPECT_EQ(manifest.entries.at("Mesh:rock").path, "meshes/rock.mesh");

    // The record name may be left out, and integers may be written in hexadecimal: 0x10 reads as
    // 16.
    EXPECT_EQ(read_ok(&read_manifest_text, "(version: 0x10, entries: {})"), (Manifest { 16, {} }));
}

TEST(Manifest, BrokenDocuments)
{
    // A complete entry of 34 characters, spliced into rows whose fault lies around it. In the
    // missing comma row it starts at column 29 and ends at column 62, so after one space the
    // reader meets "b" at column 64, where it wanted the comma.
    std::string const entry = R"((kind: Mesh, path: "p", hash: "h"))";
    // Positions are line:column, counted from 1, and a range ends one past its last character: the
    // second `version` of the duplicate row fills columns 14 to 20 and is reported as 1:14-1:21. A
    // missing field is noticed only at the closing parenthesis, so its position is there, as in
    // "()" at 1:2. When several are missing the first in record order is named: "()" lacks both
    // fields and reports `version`, and an entry with only a kind reports `path` before `hash`.
    expect_outcomes(&read_manifest_text, {
        { "", "1:1: Expected opening `(` for struct `Manifest`" },
        { "()", "1:2: Unexpected missing field named `version` in `Manifest`" },
        { "(entries: {})", "1:13: Unexpected missing field named `version` in `Manifest`" },
        { "(version: 1)", "1:12: Unexpected missing field named `entries` in `Manifest`" },
        { R"((version: 1, entries: {"a": (path: "p", hash: "h")}))",
            "1:50: Unexpected missing field named `kind` in `ManifestEntry`" },
        { R"((version: 1, entries: {"a": (kind: Mesh, path: "p")}))",
            "1:51: Unexpected missing field named `hash` in `ManifestEntry`" },
        { R"((version: 1, entries: {"a": (kind: Mesh)}))",
            "1:40: Unexpected missing field named `path` in `ManifestEntry`" },
        { R"((version: 1, entries: {"a": (kind: Mesh, kind: Mesh, path: "p", hash: "h")}))",
            "1:42-1:46: Unexpected duplicate field named `kind` in `ManifestEntry`" },
        { "(version: 1, version: 1, entries: {})",
            "1:14-1:21: Unexpected duplicate field named `version` in `Manifest`" },
        { R"((version: 1, entries: {"a": (kind: Sprite, path: "p", hash: "h")}))",
            "1:36-1:42: Unexpected variant named `Sprite` in enum `AssetKind`, expected one of `Mesh`, `SkinnedMesh`, "
            "`Skeleton`, `Animation`, `BoneMask`, `Scene`, `CollisionScene`, `Audio`, `Texture`, `Material`, "
            "`Prefab`, `Cubemap`, `Lut`, or `Params` instead" },
        { R"((version: 1, entries: {"a": (kind: mesh, path: "p", hash: "h")}))",
            "1:36-1:40: Unexpected variant named `mesh` in enum `AssetKind`, expected one of `Mesh`, `SkinnedMesh`, "
            "`Skeleton`, `Animation`, `BoneMask`, `Scene`, `CollisionScene`, `Audio`, `Texture`, `Material`, "
            "`Prefab`, `Cubemap`, `Lut`, or `Params` instead" },
        { "(version: 1, entries: [])", "1:23: Expected opening `{`" },
        { "(version: 1, entries: {a: " + entry + "})", "1:24: Expected string" },
        { R"((version: 1, entries: {"a" )" + entry + "})", "1:28: Expected colon" },
        { R"((version: 1, entries: {"a": )" + entry + R"( "b": )" + entry + "})", "1:64: Expected comma" },
        { "(version: 4294967296, entries: {})", "1:11-1:21: Integer is out of bounds" },
        { "(version: -1, entries: {})", "1:11-1:13: Integer is out of bounds" },
        { "(version: 1.5, entries: {})", "1:12: Expected comma" },
        { R"((version: "1", entries: {}))", "1:11: Expected integer" },
        { R"((version: 1, entries: {"a": (kind: Mesh, path: 5, hash: "h")}))", "1:48: Expected string" },
        { "manifest(version: 1, entries: {})", "1:1-1:9: Expected struct `Manifest` but found `manifest`" },
        { R"((version: 1, entries: {"a": Manifest(kind: Mesh, path: "p", hash: "h")}))",
            "1:29-1:37: Expected struct `ManifestEntry` but found `Manifest`" },
        { "(version: 1, entries: {}) x", "1:27: Non-whitespace trailing characters" },
    });
}

TEST(Manifest, KeysAndLookups)
{
    EXPECT_EQ(Manifest::key(AssetKind::CollisionScene, "a/b"), "CollisionScene:a/b");
    // 14 characters of kind name, one colon and 3 of id make 18.
    EXPECT_EQ(Manifest::key(AssetKind::CollisionScene, "a/b").size(), 18u);

    Manifest manifest;
    EXPECT_TRUE(manifest.entries.empty());
    // A lookup that finds nothing gives a null pointer, not an exception, so callers have to test
    // it before use.
    EXPECT_EQ(manifest.get(AssetKind::Mesh, "ships/a"), nullptr);
    manifest.insert(AssetKind::Mesh, "ships/a", "meshes/a.mesh", std::string(hash_a));
    // Under the key of Mesh, an entry of another kind is still found: users
    // that rely on the kind check it.
    manifest.entries["Mesh:b"] = ManifestEntry { AssetKind::Texture, "textures/b.tex", std::string(hash_b) };

    ManifestEntry const* found = manifest.get(AssetKind::Mesh, "ships/a");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->path, "meshes/a.mesh");
    ASSERT_NE(manifest.get(AssetKind::Mesh, "b"), nullptr);
    EXPECT_EQ(manifest.get(AssetKind::Mesh, "b")->kind, AssetKind::Texture);
    // Lookups compare the whole key exactly.
    EXPECT_EQ(manifest.get(AssetKind::Mesh, "Ships/a"), nullptr);
    // The id is not tidied before the lookup: letter case, a trailing slash and a leading space
    // each make another key. The kind is part of the key too, so the same id under Texture is
    // absent.
    EXPECT_EQ(manifest.get(AssetKind::Mesh, "ships/a/"), nullptr);
    EXPECT_EQ(manifest.get(AssetKind::Mesh, " ships/a"), nullptr);
    EXPECT_EQ(manifest.get(AssetKind::Texture, "ships/a"), nullptr);

    // Inserting under an existing key replaces the entry. The size stays at 2, for "Mesh:ships/a"
    // and "Mesh:b".
    manifest.insert(AssetKind::Mesh, "ships/a", "meshes/a2.mesh", std::string(hash_b));
    EXPECT_EQ(manifest.get(AssetKind::Mesh, "ships/a")->path, "meshes/a2.mesh");
    EXPECT_EQ(manifest.entries.size(), 2u);

    EXPECT_EQ(assetfmt::asset_kind_name(AssetKind::Params), "Params");
    EXPECT_EQ(assetfmt::asset_kind_name(AssetKind::SkinnedMesh), "SkinnedMesh");
}

TEST(Manifest, PathRule)
{
    // Dots are refused only when they make up a whole component: "c..d" and ".e" are ordinary
    // names. Characters outside ASCII are allowed as long as they are valid UTF-8.
    for (std::string_view path : { "a", "meshes/ships/hull.mesh", "a.b/c..d/.e", "caf\u00e9/x" })
        EXPECT_TRUE(assetfmt::is_manifest_path(path)) << path;
    using namespace std::string_view_literals;
    // The sv suffix keeps the full length of each literal. Without it "a\0b" would end at the zero
    // byte and be tested as "a", which is a valid path. The row "a\xc2\x85" is a control character
    // written as two valid UTF-8 bytes, so looking for bytes below 0x20 would not catch it, while
    // "\xff" is no UTF-8 at all.
    std::vector<std::string_view> const refused = { ""sv, "../x"sv, "/etc/x"sv, "a//b"sv, "a\\b"sv, "c:x"sv, "a/"sv,
        "./a"sv, "a/./b"sv, "a/.."sv, "a/../../b"sv, "a\tb"sv, "a\x7f"sv, "a\xc2\x85"sv, "a\0b"sv, "\xff"sv };
    for (std::string_view path : refused)
        EXPECT_FALSE(assetfmt::is_manifest_path(path)) << path;

    ManifestEntry entry { AssetKind::Mesh, "meshes/a.mesh", std::string(hash_a) };
    EXPECT_EQ(assetfmt::asset_file_path("/srv/assets", entry).value(), "/srv/assets/meshes/a.mesh");
    // The entry is changed in memory and never passes through load_manifest, so asset_file_path
    // has to apply the path rule itself before joining the path to the folder.
    entry.path = "../secrets";
    EXPECT_EQ(chain(assetfmt::asset_file_path("/srv/assets", entry)),
        "asset path \"../secrets\" is not a relative path inside the assets folder");
}

TEST(Manifest, LoadingRefusesUnsafePathsNamingTheKey)
{
    TempFolder folder;
    // The backslash is escaped twice, once for C++ and once for the document: the file holds a\\b
    // and the reader turns that into a\b.
    for (std::string_view path : { "../x", "/etc/x", "a//b", "a\\\\b", "c:x" }) {
        // A valid entry stands beside the bad one, so the message has to pick out the key at
        // fault.
        std::string const text = "(version: 1, entries: {\n"
                                  "  \"Mesh:good\": (kind: Mesh, path: \"meshes/good.mesh\", hash: \"\"),\n"
                                  "  \"Mesh:bad\": (kind: Mesh, path: \""
            + std::string(path) + "\", hash: \"\"),\n})";
        auto const file = folder.write("manifest.ron", text);
        EXPECT_EQ(chain(assetfmt::load_manifest(file)), "manifest entry \"Mesh:bad\" has an unsafe path") << path;
    }
    // A key is quoted with its control characters escaped.
    auto const file = folder.write("manifest.ron", "(version: 1, entries: {\"Mesh:\\n\": (kind: Mesh, path: \"\", hash: \"\")})");
    // The file holds the two characters \n, which the reader turns into a real line break in the
    // key; the message turns it back into two characters and so stays on one line. The entry is
    // refused because its path is empty.
    EXPECT_EQ(chain(assetfmt::load_manifest(file)), "manifest entry \"Mesh:\\n\" has an unsafe path");
}

TEST(Manifest, Loading)
{
    TempFolder folder;
    auto const good = folder.write("manifest.ron", manifest_document);
    auto const manifest = assetfmt::load_manifest(good);
    ASSERT_TRUE(manifest) << manifest.error().one_line();
    EXPECT_EQ(manifest->entries.size(), 4u);
    EXPECT_EQ(assetfmt::asset_file_path(folder.path(), *manifest->get(AssetKind::Mesh, "rock")).value(),
        folder.path() / "meshes/rock.mesh");

    // No context line of its own: the callers add theirs.
    EXPECT_EQ(chain(assetfmt::load_manifest(folder.path() / "absent.ron")), "No such file or directory");
    // Columns start again on each line: on the second line the repeated `version` begins at column
    // 16.
    EXPECT_EQ(chain(assetfmt::load_manifest(folder.write("bad.ron", "(version: 1,\n  entries: {}, version: 2)"))),
        "2:16-2:23: Unexpected duplicate field named `version` in `Manifest`");
    // The offset counts bytes from 0: 24 bytes come before the 0xE9. The value 1 is not a valid
    // entry either, but the encoding is checked first.
    EXPECT_EQ(chain(assetfmt::load_manifest(folder.write("latin1.ron", "(version: 1, entries: {\"\xe9\": 1})"))),
        "file is not valid UTF-8 text (bad byte at offset 24)");
    // An empty entry map is a valid manifest, and chain gives "ok" for a result without an error.
    EXPECT_EQ(chain(assetfmt::load_manifest(folder.write("empty.ron", "(version: 1, entries: {})"))), "ok");
}

} // namespace tervanix::assetfmt_test
