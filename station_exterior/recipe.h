#pragma once
// The root of the station exterior kit: what names a station and what it is
// drawn with.
//
// Procedural stations are named by their recipe, a seed and a profile, in a
// versioned asset id: "stations/procedural/v1/<profile>/<seed as sixteen
// lowercase hexadecimal digits>". Everything under "stations/procedural" must
// be a valid current id; other ids are ordinary assets.
//
// Every station is drawn with the kit's five unit meshes and its station
// palette. A procedural station has no file: its prefab is grown from the
// recipe, and its content identity is a digest over the kit's own source
// texts, its asset id and the manifest hashes of those meshes and materials.
//
//     Recipe const recipe = *TRY(Recipe::parse_asset_id(id));
//     ContentHash const identity = TRY(content_hash(recipe, manifest));
//     assetfmt::PrefabDef const station = TRY(prefab(recipe));

#include "assetfmt/asset_kind.h"
#include "assetfmt/descriptions.h"
#include "assetfmt/manifest.h"
#include "common/content_hash.h"
#include "common/error.h"
#include "station_exterior/kit.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tervanix::station_exterior {

enum class Profile : uint8_t { Civilian, Industrial, Outpost, Occupied, Player };

inline constexpr std::array<Profile, 5> all_profiles { Profile::Civilian, Profile::Industrial, Profile::Outpost,
    Profile::Occupied, Profile::Player };

// "civilian", "industrial", "outpost", "occupied", "player".
std::string_view profile_id(Profile profile);

struct Recipe {
    uint64_t seed = 0;
    Profile profile = Profile::Civilian;
    bool operator==(const Recipe&) const = default;

    std::string asset_id() const;
    // None for an id outside the procedural prefix; an error for a malformed
    // one under it.
    static Result<std::optional<Recipe>> parse_asset_id(std::string_view id);
};

// BLAKE3 key derivation under the identity context over the three values as
// 8 little-endian bytes each; the first 8 bytes of the digest, little-endian.
uint64_t derive_seed(uint64_t world, uint64_t zone, uint64_t identity);

// ---- meshes and materials --------------------------------------------------

// "stations/exterior/v1/meshes/" + the shape's name.
std::string mesh_id(Shape shape);
// "stations/exterior/v1/materials/" + the paint's name.
std::string material_id(Paint paint);
// The accent variants, same prefix: "accent_blue" and "accent_green".
std::string accent_variant_id(size_t variant);

// The palette's definition of one paint.
assetfmt::MaterialDef material(Paint paint);
// The eleven station materials: the nine paints in paint order, then
// "accent_blue" and "accent_green". Shared with the asset cook.
std::vector<std::pair<std::string, assetfmt::MaterialDef>> material_defs();
// Their ids, in the same order.
std::vector<std::string> material_ids();

// ---- content identity --------------------------------------------------------

// The sixteen cooked assets every procedural station is drawn with: the five
// meshes in shape order, then the eleven materials in material_defs order.
std::vector<std::pair<assetfmt::AssetKind, std::string>> dependency_ids();

// The fingerprint of a set of source texts, read line by line so that
// carriage-return line feeds and bare line feeds hash alike.
ContentHash source_fingerprint(std::span<std::string_view const> texts);
// The fingerprint of this kit's own sources, carried in the program.
ContentHash code_fingerprint();

// The hash the manifest records for an asset, decoded. Errors: "missing {Kind}
// dependency {id}", "wrong asset kind for {id}", "invalid manifest hash for
// {id}" (anything but 64 lowercase hexadecimal digits).
Result<ContentHash> manifest_hash(assetfmt::Manifest const& manifest, assetfmt::AssetKind kind, std::string_view id);

// The identity of a procedural station: the code fingerprint, its asset id
// and the manifest key and hash of each dependency. The first dependency the
// manifest cannot give ends it with that error.
Result<ContentHash> content_hash(Recipe const& recipe, assetfmt::Manifest const& manifest);

// The readiness identity of any asset: computed for a procedural station
// prefab, the manifest's hash for everything else. A malformed id under the
// procedural prefix is its parse error.
Result<ContentHash> resolve_content_hash(assetfmt::Manifest const& manifest, assetfmt::AssetKind kind,
    std::string_view id);

// ---- the station prefab ----------------------------------------------------

// The station grown from the recipe as a prefab: one static part per rendered
// part, each a kit mesh with one station material; the station's one accent
// colour comes from its seed and profile. Fails only when growth fails.
Result<assetfmt::PrefabDef> prefab(Recipe const& recipe);

// A part transform split into translation, rotation and scale; a mirrored
// basis shows as a negative x scale.
assetfmt::PartTransform decompose(glm::mat4 const& transform);

} // namespace tervanix::station_exterior
