/*
 * Supplies the reliable stream's decode entry point, the text form of its Auth variant and the
 * wire code of its message types.
 */
#include "net/server_messages.h"

#include "net/wire_rules.h"

namespace tervanix::net {

// Taking Auth itself, this overload leaves the inner message to describe_auth_message, so none of
// its fields are printed from here.
void tervanix_wire_text(std::string& out, const server_reliable::Auth& message)
{
    out += "Auth(";
    describe_auth_message(out, message.value);
    out += ')';
}

std::expected<ServerReliable, CodecError> decode_server_reliable(std::span<const uint8_t> bytes)
{
    return decode_message<ServerReliable>(bytes);
}

// These lines pair one for one with the TERVANIX_WIRE_EXTERN list in the header, so a type added
// to one belongs in the other. Variants declared through Single have no line of their own.
TERVANIX_WIRE_INSTANTIATE(server_reliable::Welcome);
TERVANIX_WIRE_INSTANTIATE(server_reliable::Spawn);
TERVANIX_WIRE_INSTANTIATE(server_reliable::Despawn);
TERVANIX_WIRE_INSTANTIATE(server_reliable::Kick);
TERVANIX_WIRE_INSTANTIATE(server_reliable::ShipDestroyed);
TERVANIX_WIRE_INSTANTIATE(server_reliable::MissileDetonated);
TERVANIX_WIRE_INSTANTIATE(server_reliable::DroneDestroyed);
TERVANIX_WIRE_INSTANTIATE(server_reliable::YouDied);
TERVANIX_WIRE_INSTANTIATE(server_reliable::Respawn);
TERVANIX_WIRE_INSTANTIATE(server_reliable::DepositChanged);
TERVANIX_WIRE_INSTANTIATE(server_reliable::DepositDepleted);
TERVANIX_WIRE_INSTANTIATE(server_reliable::WreckChanged);
TERVANIX_WIRE_INSTANTIATE(server_reliable::Hold);
TERVANIX_WIRE_INSTANTIATE(server_reliable::Docked);
TERVANIX_WIRE_INSTANTIATE(server_reliable::StationUpdated);
TERVANIX_WIRE_INSTANTIATE(server_reliable::StationRefused);
TERVANIX_WIRE_INSTANTIATE(server_reliable::TravelRefused);
TERVANIX_WIRE_INSTANTIATE(server_reliable::Jumped);
TERVANIX_WIRE_INSTANTIATE(server_reliable::LandingRefused);
TERVANIX_WIRE_INSTANTIATE(ServerReliable);

} // namespace tervanix::net
