// Loading the catalogue: the files read before any is parsed, the order of
// the parsing errors, the resource and deposit steps, the id maps and the
// lookups, and the shipped data folder loading whole.

#include "sim/game_data.h"

#include "tests/support/asset_writers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tervanix::sim {
namespace {

// Drives load_game_data on folders and parse_game_data on six in-memory texts, and pins which
// error comes out first. The failing folder tests use a TempDir with a few small files, or a path
// that does not exist, and expect an outer message naming what could not be read. The text tests
// start from texts_with_resources, replace a field or two where needed, and then compare the error
// or look into the maps of the loaded catalogue.
std::filesystem::path const game_data_folder = std::filesystem::path(TERVANIX_SOURCE_DIR) / "data";

constexpr std::string_view empty_list = "[]";
constexpr std::string_view no_resources = "ResourcesDef(kinds: [], deposits: [])";

// Ids run from k0 to k(count - 1), so no two kinds clash and the count alone is under test. Each
// entry ends in a comma, the last one too, and the parser accepts that, as the case of 255 kinds
// shows.
std::string kinds_text(size_t count)
{
    std::string text = "ResourcesDef(kinds: [";
    for (size_t i = 0; i < count; ++i)
        text += "(id: \"k" + std::to_string(i) + "\", display: \"K\", price: 1, color: (1, 1, 1)),";
    return text + "], deposits: [])";
}

// The other lists are empty, so a failure comes from the resources text or from a field the test
// replaces afterwards. The argument is a view: the text behind it must outlive the parse.
GameDataTexts texts_with_resources(std::string_view resources)
{
    return { empty_list, empty_list, empty_list, empty_list, resources, "()" };
}

// Folds both outcomes into one string, so that success and failure can be compared in the same
// way.
std::string build_error(const GameDataTexts& texts)
{
    auto const result = parse_game_data(texts);
    return result ? std::string("loaded") : result.error().one_line();
}

TEST(LoadGameData, ShippedDataFolderLoads)
{
    auto const data = load_game_data(game_data_folder);
    // Stops the test on failure, because the lines below dereference data, which holds no
    // catalogue then.
    ASSERT_TRUE(data) << data.error().multi_line();
    EXPECT_FALSE(data->hulls.empty());
    EXPECT_FALSE(data->resource_kinds.empty());
    EXPECT_EQ(data->tech_catalog->trees.size(), 3u);
    EXPECT_NE(find_hull_def(*data, "skiff"), nullptr);
}

TEST(LoadGameData, MissingFileIsNamedBeforeAnyParsing)
{
    TempDir dir;
    // weapons.ron is the one file left out, and the five others cannot be parsed. If hulls.ron
    // were parsed as soon as it was read, the error would be about parsing it. Each ofstream is a
    // temporary, closed at the end of its statement and so before the load.
    for (auto const* name : { "hulls.ron", "missiles.ron", "drones.ron", "resources.ron", "tech_tree.ron" }) {
        std::ofstream(dir.path() / name) << "not ron at all (";
    }
    auto const result = load_game_data(dir.path());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "reading " + (dir.path() / "weapons.ron").string());
    EXPECT_EQ(result.error().chain().size(), 2u);
}

TEST(LoadGameData, FolderInPlaceOfAFileIsAReadingError)
{
    TempDir dir;
    // The other files do not exist either, so the error also shows that hulls.ron is read before
    // them.
    std::filesystem::create_directory(dir.path() / "hulls.ron");
    auto const result = load_game_data(dir.path());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().one_line(), "reading " + (dir.path() / "hulls.ron").string() + ": Is a directory");
}

TEST(LoadGameData, AFolderPathIsEchoedEscapedAndCut)
{
    // The folder comes from the command line: a terminal escape in it is
    // shown as an escape, and a path of thousands of bytes is cut.
    struct Case {
        std::string folder;
        std::string shown;
    };
    // The prefix is 9 bytes long, so the 512 bytes that are kept hold it and 503 letters. The file
    // name falls away in the cut, and the word "reading" does not count towards the 512.
    std::string const deep = "/no/such/" + std::string(5000, 'd');
    for (const Case& c : {
             Case { "/no/such/\x1b[2Jfolder", "reading /no/such/\\u{1b}[2Jfolder/hulls.ron" },
             Case { deep, "reading " + deep.substr(0, 512) + "..." },
         }) {
        auto const result = load_game_data(c.folder);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.shown);
    }
}

TEST(LoadGameData, FileThatIsNotUtf8IsAReadingError)
{
    TempDir dir;
    for (auto const* name : { "hulls.ron", "weapons.ron", "missiles.ron", "drones.ron", "resources.ron" })
        std::ofstream(dir.path() / name) << "[]";
    // The byte 0xff occurs in no valid UTF-8 text. The message speaks of reading, so the encoding
    // is checked before parsing.
    std::ofstream(dir.path() / "tech_tree.ron") << "(\xff)";
    auto const result = load_game_data(dir.path());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "reading " + (dir.path() / "tech_tree.ron").string());
}

TEST(LoadGameData, TechnologyFileIsParsedFirst)
{
    GameDataTexts texts = texts_with_resources(no_resources);
    // Both texts are cut short. The technology error must win, and the hull error shows once that
    // text is mended.
    texts.hulls = "[(";
    texts.tech_tree = "(trees: 5";
    auto const result = parse_game_data(texts);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "parsing tech_tree.ron");
    texts.tech_tree = "()";
    EXPECT_EQ(parse_game_data(texts).error().message(), "parsing hulls.ron");
}

TEST(LoadGameData, ResourceKindLimit)
{
    // The temporary from kinds_text lives to the end of the full expression, so the view of it
    // stays valid during the parse.
    EXPECT_EQ(build_error(texts_with_resources(kinds_text(255))), "loaded");
    EXPECT_EQ(build_error(texts_with_resources(kinds_text(256))), "resources.ron: at most 255 kinds");
}

TEST(LoadGameData, DepositSteps)
{
    EXPECT_EQ(build_error(texts_with_resources(
                  R"(ResourcesDef(kinds: [], deposits: [(prefab: "rock", kind: "ore", units_per_m: 1)]))")),
        "deposit rock references unknown resource ore");
    // Each deposit is valid by itself; the repeated prefab is the error, even though the entries
    // are identical.
    EXPECT_EQ(build_error(texts_with_resources(R"(ResourcesDef(
            kinds: [(id: "ore", display: "Ore", price: 1, color: (1, 1, 1))],
            deposits: [(prefab: "rock", kind: "ore", units_per_m: 1), (prefab: "rock", kind: "ore", units_per_m: 1)]))")),
        "deposit rock is listed twice");
}

TEST(LoadGameData, RepeatedKindIdResolvesToTheFirst)
{
    auto const data = parse_game_data(texts_with_resources(R"(ResourcesDef(
        kinds: [(id: "ore", display: "First", price: 1, color: (1, 1, 1)),
                (id: "ore", display: "Second", price: 2, color: (1, 1, 1))],
        deposits: [(prefab: "rock", kind: "ore", units_per_m: 2)]))"));
    ASSERT_TRUE(data) << data.error().one_line();
    // The deposit below carries the same index 0, next to its units_per_m of 2. The last lookup
    // shows that case matters.
    EXPECT_EQ(find_resource_kind(*data, "ore"), 0);
    EXPECT_EQ(data->deposits.at("rock"), (DepositYield { 0, 2 }));
    EXPECT_EQ(find_resource_kind(*data, "Ore"), std::nullopt);
}

TEST(LoadGameData, LaterDefinitionWinsAndOutlivesTheCatalogue)
{
    GameDataTexts texts = texts_with_resources(no_resources);
    // The entries differ only in prefab, which tells which one survived. The last one wins here,
    // while among resource kinds the first one answers.
    texts.missiles = R"([(id: "dart", prefab: "a", speed: 1, turn_rate: 1, lifetime_s: 1, damage: 1, collision_radius: 1),
                         (id: "dart", prefab: "b", speed: 1, turn_rate: 1, lifetime_s: 1, damage: 1, collision_radius: 1)])";
    std::shared_ptr<const MissileDef> kept;
    {
        auto const data = parse_game_data(texts);
        ASSERT_TRUE(data) << data.error().one_line();
        EXPECT_EQ(data->missiles.size(), 1u);
        // This shared pointer keeps the definition alive when data is destroyed at the end of the
        // block.
        kept = find_missile_def(*data, "dart");
        EXPECT_EQ(find_missile_def(*data, "Dart"), nullptr);
        EXPECT_EQ(find_hull_def(*data, "dart"), nullptr);
    }
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->prefab, "b");
}

TEST(LoadGameData, CheckFailureIsTheOnlyLine)
{
    GameDataTexts texts = texts_with_resources(no_resources);
    // The text parses, and speed 0 breaks a check. The chain must hold that message alone, with no
    // parsing line around it.
    texts.missiles = R"([(id: "dart", prefab: "a", speed: 0, turn_rate: 1, lifetime_s: 1, damage: 1, collision_radius: 1)])";
    auto const result = parse_game_data(texts);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().chain(), std::vector<std::string> { "missile dart has a non-positive speed, lifetime, or radius" });
}

} // namespace
} // namespace tervanix::sim
