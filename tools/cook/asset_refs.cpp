/*
 * Builds the lists of asset kind and id pairs that the cook has to provide. load_game_data_set
 * reads the catalogue and then the zone files into one GameDataSet, and data_asset_refs walks that
 * set, turning the prefab, skybox and scene names in it into references. client_asset_refs needs
 * no game data: it joins fixed ids with the clip name lists that the character cook also works
 * from. Both lists come back ordered by kind and then by id.
 */
#include "tools/cook/asset_refs.h"

#include "sim/game_data_files.h"
#include "tools/cook/characters.h"

#include <algorithm>

namespace tervanix::cook {

using assetfmt::AssetKind;

namespace {

constexpr std::string_view procedural_stations = "stations/procedural/";

// Takes the prefab of each definition, not its map key; two definitions may share a prefab, and
// the caller's final pass removes the repeat.
void add_sorted_keys(std::vector<AssetRef>& refs, AssetKind kind, auto const& map)
{
    for (auto const& [key, def] : map)
        refs.push_back({ kind, def->prefab });
}

} // namespace

Result<GameDataSet> load_game_data_set(std::filesystem::path const& data_dir)
{
    GameDataSet game { TRY(sim::load_game_data(data_dir)), {} };
    std::filesystem::path const folder = data_dir / sim::zones_folder;
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // If the folder cannot be opened the iterator starts at its end, so the loop body is skipped
    // and the error is reported below.
    for (auto const& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().extension() == sim::zone_file_extension)
            files.push_back(entry.path());
    }
    if (error)
        return make_error("reading " + folder.string() + ": " + error.message());
    // Directory iteration has no fixed order, so sorting keeps the zone order the same from one
    // machine to the next.
    std::sort(files.begin(), files.end());
    for (auto const& file : files) {
        std::string const text = TRY(sim::read_game_data_file(file));
        game.zones.push_back(TRY(with_context(sim::read_zone_def_text(text), "reading " + file.string())));
    }
    return game;
}

std::vector<AssetRef> data_asset_refs(GameDataSet const& game)
{
    std::vector<AssetRef> refs;
    add_sorted_keys(refs, AssetKind::Prefab, game.data.hulls);
    add_sorted_keys(refs, AssetKind::Prefab, game.data.weapons);
    add_sorted_keys(refs, AssetKind::Prefab, game.data.missiles);
    add_sorted_keys(refs, AssetKind::Prefab, game.data.drones);
    for (auto const& [prefab, yield] : game.data.deposits)
        refs.push_back({ AssetKind::Prefab, prefab });
    for (sim::ZoneDef const& zone : game.zones) {
        refs.push_back({ AssetKind::Cubemap, zone.skybox });
        for (sim::SceneryDef const& scenery : zone.scenery) {
            if (!scenery.prefab.starts_with(procedural_stations))
                refs.push_back({ AssetKind::Prefab, scenery.prefab });
            if (!scenery.planet)
                continue;
            // Both ids of a site are asked for as a drawn scene and as a collision scene, so a
            // site with two different ids gives four references.
            for (sim::LandingSiteSpec const& site : scenery.planet->landing_sites) {
                for (std::string const& id : { site.scene, site.collision }) {
                    refs.push_back({ AssetKind::Scene, id });
                    refs.push_back({ AssetKind::CollisionScene, id });
                }
            }
        }
        for (sim::AsteroidFieldDef const& field : zone.asteroid_fields) {
            for (std::string const& prefab : field.prefabs)
                refs.push_back({ AssetKind::Prefab, prefab });
        }
    }
    // std::unique drops adjacent equals only, so the sort has to come first.
    std::sort(refs.begin(), refs.end());
    refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
    return refs;
}

std::vector<AssetRef> client_asset_refs()
{
    // An id may stand under several kinds, as characters/quillfern does for its mesh and its
    // skeleton.
    std::vector<AssetRef> refs = {
        { AssetKind::Cubemap, "skybox/nebula_01" },
        { AssetKind::Prefab, "ships/gb4_fighter" },
        { AssetKind::Prefab, "utility/marker_cube" },
        { AssetKind::Lut, "brdf_lut" },
        { AssetKind::SkinnedMesh, "characters/quillfern" },
        { AssetKind::Skeleton, "characters/quillfern" },
        { AssetKind::Animation, "characters/quillfern/rifle_death_back" },
        { AssetKind::Skeleton, "characters/grey_alien" },
        { AssetKind::BoneMask, "characters/grey_alien/upper_body" },
        { AssetKind::BoneMask, "characters/ue4_mannequin/upper_body" },
        { AssetKind::Prefab, "characters/weapons/modular_starter_rifle" },
        { AssetKind::Prefab, "stations/kit/v1/frontier/blue/console" }, // the jukebox console
    };
    // These colours must match the ones cook_characters makes.
    for (std::string_view colour : { "grey", "green", "white" })
        refs.push_back({ AssetKind::SkinnedMesh, "characters/grey_alien/" + std::string(colour) });
    for (std::string const& name : alien_clip_names())
        refs.push_back({ AssetKind::Animation, "characters/grey_alien/" + name });
    for (std::string const& name : mannequin_clip_names())
        refs.push_back({ AssetKind::Animation, "characters/ue4_mannequin/" + name });
    // These names must match the parts table in cook_modular_rifle.
    for (std::string_view part :
        { "frame2", "supporter2", "grip3", "extra_grip", "blaster", "scope_square", "comp3", "ammo1" })
        refs.push_back({ AssetKind::Prefab, "characters/weapons/modular/" + std::string(part) });
    std::sort(refs.begin(), refs.end());
    return refs;
}

} // namespace tervanix::cook
