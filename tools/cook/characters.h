#pragma once
// Characters for play on foot: one humanoid skeleton layout (z up, facing +y,
// metres) cooked for each character set, skinned meshes made of rigid
// low-poly segments that follow their bones, procedural clips (idle, walk,
// jog and run cycles in four directions, crouching, jumps, rifle handling,
// death falls), upper-body masks, and the modular rifle with its parts.

#include "common/error.h"
#include "tools/cook/asset_set.h"

#include <string>
#include <vector>

namespace tervanix::cook {

// Every clip name of the default character set, in the order the ground
// play asks for them, and of the alien set.
std::vector<std::string> const& mannequin_clip_names();
std::vector<std::string> const& alien_clip_names();

Result<void> cook_characters(AssetSet& set);
Result<void> cook_modular_rifle(AssetSet& set);

} // namespace tervanix::cook
