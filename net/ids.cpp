/*
 * Gives three id types their display text through one template, with the prefix taken from each
 * type's own description.
 */
#include "net/ids.h"

namespace tervanix::net {

template<typename Id>
static std::string display_id(Id id)
{
    return std::string(describe<Id>().name) + "#" + std::to_string(id.value);
}

std::string display_text(NetId id)
{
    return display_id(id);
}

std::string display_text(PilotId id)
{
    return display_id(id);
}

std::string display_text(StationId id)
{
    return display_id(id);
}

} // namespace tervanix::net
