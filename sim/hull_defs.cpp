/*
 * Parses the hull text into a list and indexes that list by id, both through the shared reading
 * templates.
 */
#include "sim/hull_defs.h"

#include "sim/game_data_reading.h"

namespace tervanix::sim {

Result<std::vector<HullDef>> read_hulls_file(std::string_view text)
{
    return detail::read_game_data_text<std::vector<HullDef>>(text, detail::parsing_line(hulls_file));
}

HullDefMap index_hull_defs(std::vector<HullDef>&& hulls) { return detail::index_defs(std::move(hulls)); }

} // namespace tervanix::sim
