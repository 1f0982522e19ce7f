// Content identities: the kit's source fingerprint, manifest hashes, station
// content hashes and the readiness identity of any asset.

#include "station_exterior/recipe.h"
#include "station_exterior/server_shared_values.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

namespace tervanix::station_exterior {
namespace {

using assetfmt::AssetKind;
using assetfmt::Manifest;

// Success has its own text, so a case that wrongly succeeds fails the string comparison and shows
// why.
std::string error_text(auto const& result) { return result ? std::string("(success)") : result.error().one_line(); }

// Digit i is (7n + 3i) mod 16, so n = 0 starts 0369 and n = 1 starts 7ad0. As 7 is odd, sixteen
// consecutive n give different first digits, and the text is always 64 lowercase hexadecimal
// digits as a manifest hash must be.
std::string hex_of(size_t n)
{
    std::string text(64, '0');
    static constexpr char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < 64; ++i)
        text[i] = digits[(n * 7 + i * 3) % 16];
    return text;
}

// Every dependency present with a distinct well-formed hash.
Manifest kit_manifest()
{
    Manifest manifest;
    size_t n = 0;
    for (auto const& [kind, id] : dependency_ids()) {
        manifest.insert(kind, id, "files/" + std::to_string(n), hex_of(n));
        ++n;
    }
    // A prefab outside the kit's dependencies, kept for the ordinary look-up test at the end.
    manifest.insert(AssetKind::Prefab, "stations/old_station", "prefabs/old.ron", hex_of(99));
    return manifest;
}

TEST(Palette, ElevenMaterialsAccentVariantsLast)
{
    auto const defs = material_defs();
    // Fatal, since fixed indexes up to 10 are read below. The base paints take 0 to 8 and the two
    // accent variants 9 and 10.
    ASSERT_EQ(defs.size(), 11u);
    EXPECT_EQ(defs[0].first, "stations/exterior/v1/materials/hull");
    EXPECT_EQ(defs[8].first, "stations/exterior/v1/materials/warning");
    EXPECT_EQ(defs[9].first, "stations/exterior/v1/materials/accent_blue");
    EXPECT_EQ(defs[10].first, "stations/exterior/v1/materials/accent_green");
    EXPECT_EQ(material_ids().size(), 11u);
    for (size_t i = 0; i < defs.size(); ++i) {
        EXPECT_EQ(material_ids()[i], defs[i].first);
        // No texture is set, so the look comes from the factors alone.
        EXPECT_FALSE(defs[i].second.base_color || defs[i].second.normal || defs[i].second.emissive);
        EXPECT_EQ(defs[i].second.base_color_factor[3], 1.0f);
        EXPECT_EQ(defs[i].second.emissive_strength, 1.0f);
    }
    // The variants are the accent with another base colour only.
    assetfmt::MaterialDef blue = defs[9].second;
    EXPECT_EQ(blue.base_color_factor, (std::array { 0.07f, 0.18f, 0.30f, 1.0f }));
    // Putting the accent's base colour back into the copy makes the comparison of the whole struct
    // prove that no other field differs.
    blue.base_color_factor = material(Paint::Accent).base_color_factor;
    EXPECT_EQ(blue, material(Paint::Accent));
    EXPECT_EQ(material(Paint::Lamp).emissive_factor, (std::array { 0.85f, 0.68f, 0.40f }));
    EXPECT_EQ(mesh_id(Shape::Dish), "stations/exterior/v1/meshes/dish");
}

TEST(Fingerprint, LineEndingsDoNotMatterTextBoundariesDo)
{
    // The span points into the initializer list's own array, which lives until the call has
    // returned.
    auto const of = [](std::initializer_list<std::string_view> texts) {
        return source_fingerprint(std::span(texts.begin(), texts.size()));
    };
    EXPECT_EQ(of({ "one\r\ntwo\r\n", "three\r\n" }), of({ "one\ntwo\n", "three\n" }));
    EXPECT_EQ(of({ "one\ntwo" }), of({ "one\ntwo\n" })); // a last line gets its line feed
    // The added line feed ends an unfinished last line only; a further empty line is content and
    // changes the result.
    EXPECT_NE(of({ "one\ntwo\n\n" }), of({ "one\ntwo\n" }));
    // Joined together, both sides are the same bytes, so the fingerprint must mark where one text
    // ends. Moving a line from one source to the next therefore changes it.
    EXPECT_NE(of({ "one\n", "two\n" }), of({ "one\ntwo\n" }));
    EXPECT_NE(of({ "one\r\n" }), of({ "one\r" })); // a lone carriage return is part of the line
    EXPECT_NE(of({ "a" }), of({ "b" }));
}

TEST(Fingerprint, CoversTheKitSourcesAsTheyAreInTheTree)
{
    std::vector<std::string> files;
    for (std::string_view const name : fingerprint_sources) {
        // Binary mode keeps the bytes as stored; text mode would convert line endings on Windows
        // before the fingerprint sees them.
        std::ifstream in(std::string(TERVANIX_SOURCE_DIR) + "/station_exterior/" + std::string(name), std::ios::binary);
        ASSERT_TRUE(in) << name;
        std::ostringstream text;
        text << in.rdbuf();
        files.push_back(text.str());
    }
    // The views point into the strings in files, so that vector must not change while they are in
    // use.
    std::vector<std::string_view> const texts(files.begin(), files.end());
    // Compares the fingerprint the program carries with one taken from the sources on disk, in the
    // order of fingerprint_sources.
    EXPECT_EQ(code_fingerprint(), source_fingerprint(texts));

    // The same sources stored with carriage-return line feeds.
    std::vector<std::string> crlf;
    for (std::string const& file : files) {
        std::string converted;
        for (char const c : file) {
            // Puts a carriage return before each line feed, turning "a\n" into "a\r\n".
            if (c == '\n')
                converted += '\r';
            converted += c;
        }
        crlf.push_back(converted);
    }
    std::vector<std::string_view> const crlf_texts(crlf.begin(), crlf.end());
    EXPECT_EQ(code_fingerprint(), source_fingerprint(crlf_texts));
}

TEST(SharedValues, ContextsAreDistinct)
{
    // A set drops duplicates, so two equal contexts would leave fewer than four entries.
    std::set<std::string_view> const contexts { identity_context, layout_context, source_context, content_context };
    EXPECT_EQ(contexts.size(), 4u);
}

TEST(ContentHash, MatchesTheReadinessIdentityAndFollowsEveryInput)
{
    Manifest const manifest = kit_manifest();
    Recipe const recipe { 0x1234, Profile::Industrial };
    auto const hash = content_hash(recipe, manifest);
    ASSERT_TRUE(hash) << error_text(hash);
    // This route receives just the id string, so the seed and profile have to be recovered from it
    // for the two hashes to agree.
    auto const resolved = resolve_content_hash(manifest, AssetKind::Prefab, recipe.asset_id());
    ASSERT_TRUE(resolved);
    EXPECT_EQ(*resolved, *hash);

    EXPECT_NE(*content_hash(Recipe { 0x1235, Profile::Industrial }, manifest), *hash);
    EXPECT_NE(*content_hash(Recipe { 0x1234, Profile::Outpost }, manifest), *hash);
    for (auto const& [kind, id] : dependency_ids()) {
        // A fresh copy for each dependency, so exactly one entry differs from the original
        // manifest.
        Manifest changed = manifest;
        std::string hash_text = manifest.get(kind, id)->hash;
        // Swapping the last digit for 0 or 1 keeps the hash well formed; a malformed one would
        // produce an error instead of a different hash.
        hash_text.back() = hash_text.back() == '0' ? '1' : '0';
        changed.insert(kind, id, "elsewhere", hash_text);
        auto const other = content_hash(recipe, changed);
        ASSERT_TRUE(other) << id;
        EXPECT_NE(*other, *hash) << id;
    }
}

TEST(ContentHash, DependencyErrors)
{
    std::string const box = "stations/exterior/v1/meshes/box";
    Recipe const recipe { 1, Profile::Civilian };
    struct Case {
        std::string what;
        std::function<void(Manifest&)> change;
        std::string message;
    };
    // The lambdas hold box by reference, so it has to outlive this list. The upper-case hash has
    // the right length and valid digits and is refused for its case alone. The wrong-kind case
    // edits the stored entry directly, because its key must stay that of a mesh while its kind
    // changes.
    std::vector<Case> const cases {
        { "missing", [&](Manifest& m) { m.entries.erase(Manifest::key(AssetKind::Mesh, box)); },
            "missing Mesh dependency " + box },
        { "bad hash", [&](Manifest& m) { m.insert(AssetKind::Mesh, box, "x", "bad hash"); },
            "invalid manifest hash for " + box },
        { "upper case", [&](Manifest& m) { m.insert(AssetKind::Mesh, box, "x", std::string(64, 'A')); },
            "invalid manifest hash for " + box },
        { "wrong kind",
            [&](Manifest& m) { m.entries.at(Manifest::key(AssetKind::Mesh, box)).kind = AssetKind::Texture; },
            "wrong asset kind for " + box },
        { "missing material",
            [](Manifest& m) {
                // A civilian recipe still needs the green accent, since the hash covers the whole
                // kit and not just what one station uses.
                m.entries.erase(Manifest::key(AssetKind::Material, "stations/exterior/v1/materials/accent_green"));
            },
            "missing Material dependency stations/exterior/v1/materials/accent_green" },
    };
    for (Case const& c : cases) {
        Manifest manifest = kit_manifest();
        c.change(manifest);
        EXPECT_EQ(error_text(content_hash(recipe, manifest)), c.message) << c.what;
        // Both routes must report the same message, so a caller may use either one.
        EXPECT_EQ(error_text(resolve_content_hash(manifest, AssetKind::Prefab, recipe.asset_id())), c.message) << c.what;
    }
}

TEST(ResolveContentHash, OrdinaryAssetsAndMalformedStationIds)
{
    Manifest manifest = kit_manifest();
    // An id that is not a procedural station gets the hash written in the manifest, unchanged.
    auto const old = resolve_content_hash(manifest, AssetKind::Prefab, "stations/old_station");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->to_hex(), hex_of(99));
    auto const mesh = resolve_content_hash(manifest, AssetKind::Mesh, "stations/exterior/v1/meshes/ring");
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->to_hex(), manifest.get(AssetKind::Mesh, "stations/exterior/v1/meshes/ring")->hash);

    // The seed has one digit instead of sixteen. The id is recognised as a procedural station and
    // refused for its form, not reported as a missing prefab.
    EXPECT_EQ(error_text(resolve_content_hash(manifest, AssetKind::Prefab, "stations/procedural/v1/civilian/0")),
        "procedural station seed must be sixteen lowercase hexadecimal digits");
    // A procedural id of another kind is an ordinary manifest look-up.
    EXPECT_EQ(error_text(resolve_content_hash(manifest, AssetKind::Mesh, "stations/procedural/v1/civilian/0")),
        "missing Mesh dependency stations/procedural/v1/civilian/0");
}

} // namespace
} // namespace tervanix::station_exterior
