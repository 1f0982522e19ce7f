/*
 * Finds the visit of a server message, whichever alternative it holds, and instantiates the wire
 * code that the header declares extern.
 */
#include "net/character_server_messages.h"

#include "net/wire_rules.h"

namespace tervanix::net {

const WorldVisit& character_message_visit(const CharacterServerReliable& message)
{
    // The spelled-out return type keeps this a reference into message; deduced, it would be a copy
    // that dies on return.
    return std::visit([](const auto& variant) -> const WorldVisit& { return variant.visit; }, message);
}

TERVANIX_WIRE_INSTANTIATE(CharacterInteractionResult);
TERVANIX_WIRE_INSTANTIATE(StationMusicState);
TERVANIX_WIRE_INSTANTIATE(character_server_reliable::PrepareWorld);
TERVANIX_WIRE_INSTANTIATE(CharacterServerReliable);

} // namespace tervanix::net
