/*
 * Prepares client messages for the wire: it builds the two kinds of hello, quantises view ticks,
 * and passes encoding and decoding to the shared codec. Reliable messages take the wiping variants
 * and print redacted, while datagrams take the plain ones.
 */
#include "net/client_messages.h"

#include "net/secret_wire.h"
#include "net/wire_rules.h"

#include <cmath>

namespace tervanix::net {

uint8_t view_fraction_byte(double fraction)
{
    // NaN would pass through clamp, and converting it to an integer is undefined.
    if (std::isnan(fraction))
        return 0;
    double const steps = std::round(std::clamp(fraction, 0.0, 1.0) * 255.0);
    return static_cast<uint8_t>(steps);
}

ViewTickParts split_view_tick(double view_tick)
{
    // Written as a negation so that NaN, which fails every ordered comparison, also lands here.
    if (!(view_tick > 0))
        return {};
    // 2^64 is the first double past the largest u64.
    constexpr double past_largest = 18446744073709551616.0;
    // Infinity ends here too; the cast below is undefined for such values.
    if (view_tick >= past_largest)
        return { ~uint64_t(0), 0 };
    double const whole = std::floor(view_tick);
    // 12.5 gives tick 12 and 128, from 127.5 rounded; a fraction of 0.999 gives 255 and never
    // carries into the tick.
    return { static_cast<uint64_t>(whole), view_fraction_byte(view_tick - whole) };
}

namespace client_reliable {

void tervanix_wire_text(std::string& out, const ClientReliable& message)
{
    append_redacted(out, message);
}

} // namespace client_reliable

ClientReliable hello_for_graphical_client(std::optional<SecretString> login_token)
{
    return client_reliable::Hello { {}, std::move(login_token), CLIENT_PROTOCOL_VERSION };
}

ClientReliable hello_for_bot(std::string pilot_name)
{
    return client_reliable::Hello { std::move(pilot_name), std::nullopt, CLIENT_PROTOCOL_VERSION };
}

SecretBytes encode_client_message(const ClientReliable& message)
{
    return encode_wiped_message(message);
}

std::expected<ClientReliable, CodecError> decode_client_message(std::span<uint8_t> frame)
{
    return decode_wiping<ClientReliable>(frame);
}

std::vector<uint8_t> encode_client_datagram(const ClientDatagram& datagram)
{
    return encode_message(datagram);
}

std::expected<ClientDatagram, CodecError> decode_client_datagram(std::span<const uint8_t> bytes)
{
    return decode_message<ClientDatagram>(bytes);
}

TERVANIX_WIRE_INSTANTIATE(DroneOrder);
TERVANIX_WIRE_INSTANTIATE(FlightInput);
TERVANIX_WIRE_INSTANTIATE(ClientReliable);
TERVANIX_WIRE_INSTANTIATE(ClientDatagram);

} // namespace tervanix::net
