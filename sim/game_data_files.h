#pragma once
// What the game data readers share with their callers: the names of the
// files in the data folder and the id maps that the parsed definitions are
// indexed into.
//
// Every reader takes one file's whole text and gives its root value, or an
// error whose outer line says which file failed ("parsing hulls.ron", or
// "parsing zone definition" for a zone file) over the RON reader's message
// with its position ("3:7: Expected comma").

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tervanix::sim {

// The catalogue files of the data folder, in the order they are parsed
// after the technology file.
inline constexpr std::string_view tech_tree_file = "tech_tree.ron";
inline constexpr std::string_view hulls_file = "hulls.ron";
inline constexpr std::string_view weapons_file = "weapons.ron";
inline constexpr std::string_view missiles_file = "missiles.ron";
inline constexpr std::string_view drones_file = "drones.ron";
inline constexpr std::string_view resources_file = "resources.ron";

// Zone files: every file with this extension in this folder of the data folder.
inline constexpr std::string_view zones_folder = "zones";
inline constexpr std::string_view zone_file_extension = ".ron";

// Id text to a shared, immutable definition. Definitions are held by
// reference count, so a caller may keep one after the map is gone.
template<typename Def>
using DefMap = std::unordered_map<std::string, std::shared_ptr<const Def>>;

} // namespace tervanix::sim
