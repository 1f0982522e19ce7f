/*
 * Reads the catalogue's form only; validate_tech_catalog is a separate step for the caller.
 */
#include "sim/tech_defs.h"

#include "sim/game_data_files.h"
#include "sim/game_data_reading.h"

namespace tervanix::sim {

Result<TechCatalog> read_tech_catalog_text(std::string_view text)
{
    return detail::read_game_data_text<TechCatalog>(text, detail::parsing_line(tech_tree_file));
}

} // namespace tervanix::sim
