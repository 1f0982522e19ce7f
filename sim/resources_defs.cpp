/*
 * Parses the resource records and moves the parsed kinds into separately owned, read-only shared
 * objects.
 */
#include "sim/resources_defs.h"

#include "sim/game_data_reading.h"

namespace tervanix::sim {

Result<ResourcesDef> read_resources_file(std::string_view text)
{
    return detail::read_game_data_text<ResourcesDef>(text, detail::parsing_line(resources_file));
}

std::vector<std::shared_ptr<const ResourceKindDef>> collect_resource_kinds(std::vector<ResourceKindDef>&& kinds)
{
    std::vector<std::shared_ptr<const ResourceKindDef>> shared;
    shared.reserve(kinds.size());
    for (ResourceKindDef& kind : kinds)
        shared.push_back(std::make_shared<ResourceKindDef>(std::move(kind)));
    // Leaves the caller's list empty and releases its storage, so no moved-from kinds stay behind.
    std::vector<ResourceKindDef>().swap(kinds);
    return shared;
}

} // namespace tervanix::sim
