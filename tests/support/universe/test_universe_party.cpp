#include "tests/support/universe/universe_state.h"

namespace tervanix::test {

// ---- parties ----

std::optional<uint64_t> TestUniverse::form_party(const std::vector<std::string>& pilot_names)
{
    for (std::string const& name : pilot_names)
        if (!m_state->find_pilot(name))
            return std::nullopt;
    std::vector<PartyDelivery> out;
    auto const party = m_state->party_office().form(pilot_names, out);
    m_state->send_party(std::move(out));
    return party;
}

UniverseParties& TestUniverse::State::party_office()
{
    if (!party_desk)
        party_desk.emplace(parties, next_party, [this](std::string_view name) { return party_pilot(name); });
    return *party_desk;
}

// A pilot in space shows its ship's hull, as its own flight gauge does; one
// out of its ship is a character at full health. A bot flies in space with a
// worn hull.
std::optional<PartyPilot> TestUniverse::State::party_pilot(std::string_view name)
{
    if (auto const bot = bots.find(name); bot != bots.end()) {
        return PartyPilot { bot->second, bot->first, { { 84, 185, 234 } },
            net::PartyPresence { net::PartyActivity::Space, 150, 90 } };
    }
    Pilot const* pilot = find_pilot(name);
    if (!pilot)
        return std::nullopt;
    // A docked pilot has left its ship for the station, as one on foot has;
    // a landed one walks the site.
    bool const out_of_ship
        = pilot->on_foot || pilot->assault || pilot->docked || pilot->docked_player || pilot->landed;
    if (out_of_ship)
        return PartyPilot { pilot->id, pilot->name, { { 255, 160, 60 } },
            net::PartyPresence { net::PartyActivity::Character, 255, 255 } };
    return PartyPilot { pilot->id, pilot->name, { { 255, 160, 60 } },
        net::PartyPresence { net::PartyActivity::Space, hull_byte(*pilot), 255 } };
}

void TestUniverse::State::tell_party_of_world(const std::string& name, bool entered)
{
    if (!party_desk)
        return;
    std::vector<PartyDelivery> out;
    if (entered)
        party_desk->entered_world(name, out);
    else
        party_desk->left_world(name, out);
    send_party(std::move(out));
}

void TestUniverse::State::send_party(std::vector<PartyDelivery> deliveries)
{
    for (PartyDelivery& delivery : deliveries) {
        UniverseClientId client = 0;
        if (find_pilot(delivery.to, &client))
            send(clients.at(client), sr::Party { std::move(delivery.message) });
    }
}

std::optional<UniverseIdentity> TestUniverse::add_bot_pilot(std::string name)
{
    if (name.empty() || m_state->bots.contains(name) || m_state->find_pilot(name))
        return std::nullopt;
    net::PilotId const id { m_state->next_pilot++ };
    m_state->bots.emplace(name, id);
    net::ZoneInfo const& zone = m_state->zones[m_state->start_zone].info;
    return UniverseIdentity { id, std::move(name), zone.id, zone.name };
}

std::optional<uint64_t> TestUniverse::invite_to_party(std::string_view inviter, std::string_view invitee)
{
    std::vector<PartyDelivery> out;
    auto const invite = m_state->party_office().invite(inviter, invitee, unix_now_ms(), out);
    m_state->send_party(std::move(out));
    return invite;
}

// Each voice datagram goes on to the other members of the sender's party,
// tagged with the sender and the party.
void TestUniverse::State::relay_voice(Pilot& pilot, const net::client_datagram::Voice& voice)
{
    for (auto const& [party, members] : parties) {
        if (std::find(members.begin(), members.end(), pilot.name) == members.end())
            continue;
        net::VoiceServerPacket packet { .sender = pilot.id.value, .party = party, .talk_spurt = voice.talk_spurt,
            .sequence = voice.sequence };
        for (uint8_t byte : voice.payload)
            packet.opus.push_back(byte);
        for (std::string const& name : members) {
            UniverseClientId client = 0;
            if (name != pilot.name && find_pilot(name, &client))
                clients.at(client).out.datagrams.push_back(net::server_datagram::Voice { packet });
        }
        return;
    }
}

} // namespace tervanix::test
