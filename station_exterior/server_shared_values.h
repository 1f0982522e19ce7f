#pragma once
// Values of the station exterior kit that must equal the server's exactly.
// Shared with the server: a change here changes every station's seed, layout
// or content identity, so it is made only together with the server's.

#include <array>
#include <string_view>

namespace tervanix::station_exterior {

// The key-derivation context of station seeds: 39 ASCII bytes naming the
// station style, the purpose (identity) and version 1. Distinct from the
// kit's layout and content contexts.
inline constexpr std::string_view identity_context = "vorlane station exterior :: identity v1";
static_assert(identity_context.size() == 39);

// The key-derivation context that seeds a station's growth from its asset id:
// 37 ASCII bytes naming the style, the purpose (layout) and version 1.
inline constexpr std::string_view layout_context = "vorlane station exterior :: layout v1";
static_assert(layout_context.size() == 37);

// The key-derivation context of the kit's code fingerprint: 37 ASCII bytes
// naming the style, the purpose (source) and version 1.
inline constexpr std::string_view source_context = "vorlane station exterior :: source v1";
static_assert(source_context.size() == 37);

// The key-derivation context of a procedural station's content identity: 38
// ASCII bytes naming the style, the purpose (content) and version 1.
inline constexpr std::string_view content_context = "vorlane station exterior :: content v1";
static_assert(content_context.size() == 38);

// The kit source texts the code fingerprint covers, in hashing order, as
// file names in this folder: the kit root (profiles, recipes, asset ids,
// palette, prefab and content identities), generation, construction,
// collision, geometry, the module kit, the module designs and the document.
// The build embeds the folder's sources; the fingerprint reads these.
inline constexpr std::array<std::string_view, 8> fingerprint_sources { "recipe.cpp", "generation.cpp",
    "construction.cpp", "collision.cpp", "geometry.cpp", "kit.cpp", "module_tables.cpp", "document.cpp" };

} // namespace tervanix::station_exterior
