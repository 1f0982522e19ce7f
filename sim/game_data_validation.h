#pragma once
// The checks that run over the finished catalogue: ranges, relations between
// the fields of one definition and references between the files. The first
// rule broken is the one error; nothing is corrected.

#include "common/error.h"

namespace tervanix::sim {

struct GameData;

// Hulls, weapons, missiles, drones (each in ascending id order), resource
// kinds (list order), deposits (ascending prefab order), the technology
// catalogue, then the technology maximums.
Result<void> validate_game_data(const GameData& data);

} // namespace tervanix::sim
