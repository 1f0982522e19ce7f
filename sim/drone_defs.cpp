/*
 * Ties the shared game-data reading and indexing helpers to DroneDef and its file name, adding no
 * logic of its own.
 */
#include "sim/drone_defs.h"

#include "sim/game_data_reading.h"

namespace tervanix::sim {

Result<std::vector<DroneDef>> read_drones_file(std::string_view text)
{
    return detail::read_game_data_text<std::vector<DroneDef>>(text, detail::parsing_line(drones_file));
}

DroneDefMap index_drone_defs(std::vector<DroneDef>&& drones) { return detail::index_defs(std::move(drones)); }

} // namespace tervanix::sim
