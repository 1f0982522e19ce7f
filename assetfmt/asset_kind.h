#pragma once
// The kinds of cooked assets. An asset is named by its kind and its asset id;
// the kind's name, exactly as declared here, is its text form in manifest
// entries, manifest keys and messages.

#include "common/record.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tervanix::assetfmt {

TERVANIX_ENUM(AssetKind, uint8_t,
    Mesh,           // rigid mesh file
    SkinnedMesh,    // skinned mesh file
    Skeleton,       // skeleton file
    Animation,      // animation file
    BoneMask,       // bone mask file
    Scene,          // render scene description
    CollisionScene, // collision scene description
    Audio,          // sound file
    Texture,        // texture file
    Material,       // material description
    Prefab,         // prefab description
    Cubemap,        // cube texture of an environment
    Lut,            // look-up table texture
    Params);        // parameter document

inline constexpr size_t asset_kind_count = describe<AssetKind>().variant_count;

// "Mesh", "CollisionScene", ...
std::string_view asset_kind_name(AssetKind kind);

} // namespace tervanix::assetfmt
