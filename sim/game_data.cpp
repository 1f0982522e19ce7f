/*
 * Turns the texts of six data files into one checked GameData. load_game_data reads the files and
 * hands views of them to parse_game_data, which parses the technology text and passes it on to
 * build_game_data for the other five. Resource kinds go into the catalogue before deposits,
 * because deposits are stored by kind number, and validation comes last because its rules compare
 * definitions across files. The first failure ends the whole load through TRY, so a caller gets a
 * finished catalogue or one error. The find functions then look definitions up by id.
 */
#include "sim/game_data.h"

#include "common/debug_text.h"
#include "common/logging.h"
#include "common/text_file.h"
#include "common/utf8.h"
#include "sim/game_data_validation.h"

namespace tervanix::sim {

namespace {

// Long enough for any real installation's data files; a longer path is cut.
constexpr size_t longest_shown_path = 512;

// The view is copied into a std::string because the maps are keyed by that type. A hit copies the
// shared_ptr and so adds a reference; a miss gives null.
template<typename Map>
auto find_shared(const Map& map, std::string_view id) -> typename Map::mapped_type
{
    auto const found = map.find(std::string(id));
    return found == map.end() ? nullptr : found->second;
}

} // namespace

Result<std::string> read_game_data_file(const std::filesystem::path& path)
{
    // The folder may come from the command line: its echo is escaped and cut.
    std::string const context = "reading " + shown_text(path.native(), longest_shown_path);
    std::string text = TRY(with_context(read_file(path), context));
    // with_context covers only the failed read, so this error gets the same context by hand.
    if (!is_valid_utf8(text))
        return std::unexpected(Error::msg("stream did not contain valid UTF-8").context(context));
    return text;
}

Result<GameData> load_game_data(const std::filesystem::path& folder)
{
    // Every file is read before any is parsed, so a missing file is reported
    // ahead of a syntax error in another one.
    std::string const hulls = TRY(read_game_data_file(folder / hulls_file));
    std::string const weapons = TRY(read_game_data_file(folder / weapons_file));
    std::string const missiles = TRY(read_game_data_file(folder / missiles_file));
    std::string const drones = TRY(read_game_data_file(folder / drones_file));
    std::string const resources = TRY(read_game_data_file(folder / resources_file));
    std::string const tech_tree = TRY(read_game_data_file(folder / tech_tree_file));
    // The views point into the six strings above, which must live until this call returns. They
    // are matched to fields by position and share one type, so a swapped pair would still compile.
    GameData data = TRY(parse_game_data({ hulls, weapons, missiles, drones, resources, tech_tree }));
    TLOG_INFO("sim::game_data", "game data loaded hulls={} weapons={} missiles={} drones={} kinds={}",
        data.hulls.size(), data.weapons.size(), data.missiles.size(), data.drones.size(), data.resource_kinds.size());
    return data;
}

Result<GameData> parse_game_data(const GameDataTexts& texts)
{
    TechCatalog tech = TRY(read_tech_catalog_text(texts.tech_tree));
    return build_game_data(texts, std::move(tech));
}

Result<GameData> build_game_data(const GameDataTexts& texts, TechCatalog&& tech)
{
    std::vector<HullDef> hulls = TRY(read_hulls_file(texts.hulls));
    std::vector<WeaponDef> weapons = TRY(read_weapons_file(texts.weapons));
    std::vector<MissileDef> missiles = TRY(read_missiles_file(texts.missiles));
    std::vector<DroneDef> drones = TRY(read_drones_file(texts.drones));
    ResourcesDef resources = TRY(read_resources_file(texts.resources));

    // Must run before kinds are numbered: 255 kinds take positions 0 to 254, while a 256th would
    // lie beyond what find_resource_kind searches.
    if (resources.kinds.size() > max_resource_kinds)
        return make_error("resources.ron: at most 255 kinds");

    GameData data;
    // Has to precede the deposit loop, which looks its kinds up in this list. Only the kinds are
    // moved out; resources.deposits is still intact.
    data.resource_kinds = collect_resource_kinds(std::move(resources.kinds));
    for (DepositDef const& deposit : resources.deposits) {
        auto const kind = find_resource_kind(data, deposit.kind);
        // Tests for presence, not value: the first kind has number 0 and passes.
        if (!kind)
            return make_error("deposit " + deposit.prefab + " references unknown resource " + deposit.kind);
        // A repeated prefab fails the load, whereas a repeated hull id just replaces the earlier
        // hull.
        if (insert_deposit_def(data.deposits, deposit.prefab, deposit.units_per_m, *kind))
            return make_error("deposit " + deposit.prefab + " is listed twice");
    }
    data.hulls = index_hull_defs(std::move(hulls));
    data.weapons = index_weapon_defs(std::move(weapons));
    data.missiles = index_missile_defs(std::move(missiles));
    data.drones = index_drone_defs(std::move(drones));
    data.tech_catalog = std::make_shared<const TechCatalog>(std::move(tech));

    // Needs every map filled and tech_catalog set, since the checks follow references between them
    // and dereference the catalogue.
    TRY(validate_game_data(data));
    return data;
}

bool insert_deposit_def(DepositMap& deposits, std::string_view prefab, double units_per_m, ResourceKindIndex kind)
{
    // try_emplace leaves an existing entry as it was, so the first yield stays.
    auto const [where, inserted] = deposits.try_emplace(std::string(prefab), DepositYield { kind, units_per_m });
    (void)where;
    return !inserted;
}

std::optional<ResourceKindIndex> find_resource_kind(const GameData& data, std::string_view id)
{
    // At most 255 kinds, so every position fits a kind number.
    for (size_t i = 0; i < data.resource_kinds.size() && i < max_resource_kinds; ++i) {
        if (data.resource_kinds[i]->id == id)
            return static_cast<ResourceKindIndex>(i);
    }
    return std::nullopt;
}

std::shared_ptr<const HullDef> find_hull_def(const GameData& data, std::string_view id)
{
    return find_shared(data.hulls, id);
}

std::shared_ptr<const WeaponDef> find_weapon_def(const GameData& data, std::string_view id)
{
    return find_shared(data.weapons, id);
}

std::shared_ptr<const MissileDef> find_missile_def(const GameData& data, std::string_view id)
{
    return find_shared(data.missiles, id);
}

std::shared_ptr<const DroneDef> find_drone_def(const GameData& data, std::string_view id)
{
    return find_shared(data.drones, id);
}

} // namespace tervanix::sim
