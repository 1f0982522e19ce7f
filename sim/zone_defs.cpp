/*
 * Turns the text of a zone into a ZoneDef through the shared reader.
 */
#include "sim/zone_defs.h"

#include "sim/game_data_reading.h"

namespace tervanix::sim {

Result<ZoneDef> read_zone_def_text(std::string_view text)
{
    return detail::read_game_data_text<ZoneDef>(text, "parsing zone definition");
}

} // namespace tervanix::sim
