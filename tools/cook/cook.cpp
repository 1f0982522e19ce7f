/*
 * Builds one complete asset set from a game data folder. cook_asset_set joins the ids named by the
 * data with those named by the client, then passes one AssetSet through the makers in a fixed
 * order; a failing maker ends the cook through TRY. cook_remaining works through the references by
 * kind after the dedicated makers, and a last pass checks that each named id is in the set.
 * cook_into_folder wraps this so that the output folder is replaced only after a successful cook.
 */
#include "tools/cook/cook.h"

#include "tools/cook/asset_refs.h"
#include "tools/cook/asset_set.h"
#include "tools/cook/characters.h"
#include "tools/cook/environments.h"
#include "tools/cook/interiors.h"
#include "tools/cook/materials.h"
#include "tools/cook/scenery.h"
#include "tools/cook/ships.h"
#include "tools/cook/sounds.h"
#include "tools/cook/station_exteriors.h"
#include "tools/cook/station_interiors.h"

#include "common/text_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

namespace tervanix::cook {

using assetfmt::AssetKind;

namespace {

// The size the zones give each scenery prefab: the largest radius of its uses.
std::map<std::string, double> scenery_sizes(GameDataSet const& game)
{
    // operator[] starts an unseen prefab at 0.0 and later uses can only raise it: radii of 40 and
    // 120 give 120, in either order.
    std::map<std::string, double> sizes;
    for (sim::ZoneDef const& zone : game.zones) {
        for (sim::SceneryDef const& scenery : zone.scenery)
            sizes[scenery.prefab] = std::max(sizes[scenery.prefab], scenery.radius);
    }
    return sizes;
}

// Copies the values out in key order by way of a std::map, whatever order the source map walks in,
// so the makers called from these loops run in the same order each time.
template<typename Map>
std::vector<typename Map::mapped_type> sorted_values(Map const& map)
{
    std::map<std::string, typename Map::mapped_type> sorted(map.begin(), map.end());
    std::vector<typename Map::mapped_type> values;
    for (auto const& [key, value] : sorted)
        values.push_back(value);
    return values;
}

Result<void> cook_surfaces(AssetSet& set, GameDataSet const& game, std::vector<AssetRef> const& refs)
{
    // The starting names are cooked even if no hull lists them; cook_vessels paints its extra hull
    // in crimson, so that one must stay here. The sets drop duplicates and hand the names on
    // sorted.
    std::set<std::string> colours { "hazard", "graphite", "crimson" };
    for (auto const& hull : sorted_values(game.data.hulls))
        colours.insert(hull->colors.begin(), hull->colors.end());
    std::set<std::string> tints { "silicate" };
    for (AssetRef const& ref : refs) {
        if (ref.kind == AssetKind::Prefab && ref.id.starts_with("asteroids/"))
            tints.insert(rock_tint(ref.id));
    }
    return cook_materials(set, std::vector(colours.begin(), colours.end()), std::vector(tints.begin(), tints.end()));
}

Result<void> cook_vessels(AssetSet& set, GameDataSet const& game)
{
    for (auto const& hull : sorted_values(game.data.hulls))
        TRY(cook_hull(set, *hull));
    for (auto const& weapon : sorted_values(game.data.weapons))
        TRY(with_context(cook_weapon(set, *weapon), "cooking weapon " + weapon->id));
    for (auto const& missile : sorted_values(game.data.missiles))
        TRY(with_context(cook_missile(set, *missile), "cooking missile " + missile->id));
    for (auto const& drone : sorted_values(game.data.drones))
        TRY(with_context(cook_drone(set, *drone), "cooking drone " + drone->id));
    return cook_extra_hull(set, "ships/gb4_fighter", HullStyle::Fighter, 7.0, "crimson");
}

// The landing site each scene id of the zones belongs to, with its planet's
// body and its zone's star.
std::map<std::string, SurfaceSite> landing_sites(GameDataSet const& game)
{
    std::map<std::string, SurfaceSite> sites;
    for (sim::ZoneDef const& zone : game.zones) {
        for (sim::SceneryDef const& scenery : zone.scenery) {
            if (!scenery.planet)
                continue;
            for (sim::LandingSiteSpec const& site : scenery.planet->landing_sites) {
                // Holds pointers into the game data, so the GameDataSet must outlive the map. A
                // planet without a body gives a null pointer.
                SurfaceSite const surface { &site, scenery.planet->body ? &*scenery.planet->body : nullptr, zone.star };
                // One site is found under both its scene id and its collision id. emplace keeps
                // the first entry, so an id that turns up again in a later zone does not change
                // its site.
                sites.emplace(site.scene, surface);
                sites.emplace(site.collision, surface);
            }
        }
    }
    return sites;
}

// Every referenced id the makers above have not covered yet.
Result<void> cook_remaining(AssetSet& set, GameDataSet const& game, std::vector<AssetRef> const& refs)
{
    std::map<std::string, double> const sizes = scenery_sizes(game);
    auto const sites = landing_sites(game);
    std::vector<std::string> environments;
    for (AssetRef const& ref : refs) {
        switch (ref.kind) {
        case AssetKind::Prefab: {
            auto const size = sizes.find(ref.id);
            // A prefab that no zone places has no entry and is passed size 0.0.
            TRY(with_context(cook_scenery(set, ref.id, size == sizes.end() ? 0.0 : size->second), "cooking " + ref.id));
            break;
        }
        case AssetKind::Cubemap:
            // Gathered for one call after the loop, because cook_environments also adds the shared
            // brdf_lut on each call. That call is made even with no cubemaps, so the table does
            // not depend on them.
            environments.push_back(ref.id);
            break;
        case AssetKind::Scene:
        case AssetKind::CollisionScene:
            TRY(cook_walkable_scene(set, ref.id, sites.contains(ref.id) ? &sites.at(ref.id) : nullptr));
            break;
        default:
            break;
        }
    }
    return cook_environments(set, environments);
}

// The game data files travel with the assets: the client reads its catalogue
// from "data" inside the assets folder. Copied in path order, so the set stays
// the same from cook to cook.
Result<void> copy_game_data(AssetSet& set, std::filesystem::path const& data_dir)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // A failed step sets error and ends the loop, so the check after it can tell a broken listing
    // from a finished one.
    for (auto it = std::filesystem::recursive_directory_iterator(data_dir, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file() && it->path().extension() == ".ron")
            files.push_back(it->path());
    }
    if (error)
        return make_error("listing " + data_dir.string() + ": " + error.message());
    std::ranges::sort(files);
    for (std::filesystem::path const& file : files) {
        std::string const text = TRY(read_text_file(file));
        std::string const relative = std::filesystem::relative(file, data_dir).generic_string();
        TRY(set.add_plain_file("data/" + relative, text));
    }
    return {};
}

// Adds to the whole last name: build/assets with .old becomes build/assets.old. The result is a
// sibling of the folder, so a set can be moved into place by renaming.
std::filesystem::path with_suffix(std::filesystem::path const& folder, std::string_view suffix)
{
    return folder.parent_path() / (folder.filename().string() + std::string(suffix));
}

// Moves the present folder aside first, since a rename cannot land on a folder that still has
// files. The old set is deleted only when the new one stands in its place.
Result<void> replace_folder(std::filesystem::path const& cooked, std::filesystem::path const& out)
{
    std::error_code error;
    std::filesystem::path const old = with_suffix(out, ".old");
    if (std::filesystem::exists(out, error)) {
        std::filesystem::remove_all(old, error);
        std::filesystem::rename(out, old, error);
        if (error)
            return make_error("moving " + out.string() + " aside: " + error.message());
    }
    std::filesystem::rename(cooked, out, error);
    if (error)
        return make_error("renaming " + cooked.string() + ": " + error.message());
    std::filesystem::remove_all(old, error);
    return {};
}

} // namespace

Result<CookReport> cook_into_folder(std::filesystem::path const& data_dir, std::filesystem::path const& out)
{
    // A path with a trailing slash, such as build/assets/, has an empty last name; with_suffix
    // would then put .cooking inside the folder that is to be replaced.
    if (!out.has_filename())
        return make_error("the assets folder " + out.string() + " has no name");
    std::error_code error;
    // An earlier cook or an empty folder may be replaced; anything else is someone's files.
    bool const replaceable = !std::filesystem::exists(out, error)
        || std::filesystem::is_regular_file(out / "manifest.ron", error)
        || std::filesystem::is_empty(out, error);
    if (!replaceable)
        return make_error(out.string() + " exists and is no asset set");
    std::filesystem::path const cooking = with_suffix(out, ".cooking");
    std::filesystem::remove_all(cooking, error);
    // A failed cook returns here, before replace_folder runs, and the present set stays as it was.
    CookReport const report = TRY(cook_asset_set(data_dir, cooking));
    TRY(replace_folder(cooking, out));
    return report;
}

Result<CookReport> cook_asset_set(std::filesystem::path const& data_dir, std::filesystem::path const& out_dir)
{
    GameDataSet const game = TRY(with_context(load_game_data_set(data_dir), "loading the game data"));
    std::vector<AssetRef> refs = data_asset_refs(game);
    std::vector<AssetRef> const client = client_asset_refs();
    refs.insert(refs.end(), client.begin(), client.end());

    AssetSet set(out_dir);
    TRY(cook_surfaces(set, game, refs));
    TRY(cook_vessels(set, game));
    TRY(cook_characters(set));
    TRY(cook_modular_rifle(set));
    TRY(cook_station_interior_kit(set));
    for (std::string const& id : station_interior_ids())
        TRY(cook_walkable_scene(set, id));
    TRY(cook_remaining(set, game, refs));
    TRY(cook_planet_params(set));
    TRY(cook_sounds(set));
    TRY(cook_station_exterior_kit(set));
    TRY(copy_game_data(set, data_dir));
    // cook_remaining passes over kinds it does not handle without an error, so a reference that no
    // maker covered shows up here. The check must follow the last maker and come before finish.
    for (AssetRef const& ref : refs) {
        if (!set.contains(ref.kind, ref.id))
            return make_error(fmt::format("{} {} is named but was not cooked", assetfmt::asset_kind_name(ref.kind), ref.id));
    }
    TRY(set.finish());
    return CookReport { set.manifest().entries.size(), set.bytes_written() };
}

} // namespace tervanix::cook
