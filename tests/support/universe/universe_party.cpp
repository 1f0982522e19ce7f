#include "tests/support/universe/universe_party.h"

#include <algorithm>

namespace tervanix::test {

namespace ps = net::party_server;
namespace pc = net::party_command;

UniverseParties::UniverseParties(std::map<uint64_t, std::vector<std::string>>& members, uint64_t& next_party,
    std::function<std::optional<PartyPilot>(std::string_view)> who)
    : m_members(members)
    , m_next_party(next_party)
    , m_who(std::move(who))
{
}

std::optional<uint64_t> UniverseParties::party_of(std::string_view name) const
{
    for (auto const& [party, names] : m_members) {
        if (std::find(names.begin(), names.end(), name) != names.end())
            return party;
    }
    return std::nullopt;
}

std::optional<uint64_t> UniverseParties::invite(
    std::string_view inviter, std::string_view invitee, int64_t now_ms, std::vector<PartyDelivery>& out)
{
    auto const from = m_who(inviter);
    auto const to = m_who(invitee);
    if (!from || !to || from->id == to->id)
        return std::nullopt;
    std::optional<uint64_t> party = party_of(inviter);
    if (party && m_members[*party].size() >= UNIVERSE_PARTY_MAX)
        return std::nullopt;
    if (!party)
        party = m_next_party++;
    uint64_t const id = m_next_invite++;
    m_invites[id] = Invite { from->name, to->name, *party };
    out.push_back({ to->name,
        ps::Invite { net::PartyInvite { { id }, { *party }, from->id, from->name, now_ms + UNIVERSE_INVITE_LIFETIME_MS } } });
    return id;
}

void UniverseParties::command(
    std::string_view from, const net::PartyCommand& command, int64_t now_ms, std::vector<PartyDelivery>& out)
{
    auto const who = m_who(from);
    if (!who)
        return;
    std::string const name = who->name;
    if (auto const* invite = std::get_if<pc::Invite>(&command)) {
        if (!this->invite(name, invite->pilot, now_ms, out))
            out.push_back({ name, ps::Notice { "No such pilot can be invited" } });
    } else if (auto const* accept = std::get_if<pc::Accept>(&command)) {
        auto const found = m_invites.find(accept->invite.value);
        if (found == m_invites.end() || found->second.invitee != name) {
            out.push_back({ name, ps::Notice { "That invite is no longer open" } });
            return;
        }
        Invite const open = found->second;
        m_invites.erase(found);
        if (party_of(name))
            leave(name, out);
        join(open.party, open.inviter, name, out);
    } else if (auto const* decline = std::get_if<pc::Decline>(&command)) {
        auto const found = m_invites.find(decline->invite.value);
        if (found == m_invites.end() || found->second.invitee != name)
            return;
        m_invites.erase(found);
        out.push_back({ name, ps::InviteClosed { decline->invite } });
    } else if (std::holds_alternative<pc::Leave>(command)) {
        leave(name, out);
    } else if (auto const* line = std::get_if<pc::Chat>(&command)) {
        auto const party = party_of(name);
        if (!party)
            return;
        net::PartyChatMessage const message { { *party }, ++m_chat_sequences[*party], now_ms, who->id, name, line->body };
        for (std::string const& member : m_members[*party])
            out.push_back({ member, ps::Chat { message } });
    }
}

void UniverseParties::join(uint64_t party, const std::string& inviter, const std::string& name, std::vector<PartyDelivery>& out)
{
    std::vector<std::string>& names = m_members[party];
    if (names.empty())
        names.push_back(inviter);
    if (names.size() >= UNIVERSE_PARTY_MAX) {
        out.push_back({ name, ps::Notice { "The party is full" } });
        return;
    }
    names.push_back(name);
    send_state(party, out);
}

void UniverseParties::leave(const std::string& name, std::vector<PartyDelivery>& out)
{
    auto const party = party_of(name);
    if (!party)
        return;
    std::erase(m_members[*party], name);
    out.push_back({ name, ps::State { std::nullopt } });
    std::vector<std::string> const left = m_members[*party];
    if (left.size() >= 2)
        return send_state(*party, out);
    // A party of one is no party: the last member is told it is out, then
    // why, so the notice lands among its own notices rather than in the
    // transcript the state clears.
    m_members.erase(*party);
    for (std::string const& member : left) {
        out.push_back({ member, ps::State { std::nullopt } });
        out.push_back({ member, ps::Notice { UNIVERSE_PARTY_DISBANDED } });
    }
}

void UniverseParties::refresh_presence(std::vector<PartyDelivery>& out)
{
    for (auto const& [party, names] : m_members) {
        bool const changed = std::ranges::any_of(names, [&](const std::string& name) {
            auto const pilot = m_who(name);
            auto const sent = m_presence_sent.find(name);
            return pilot && sent != m_presence_sent.end() && sent->second != pilot->presence;
        });
        if (changed)
            send_state(party, out);
    }
}

void UniverseParties::send_state(uint64_t party, std::vector<PartyDelivery>& out)
{
    net::PartySnapshot snapshot { .id = { party }, .epoch = ++m_epochs[party] };
    for (std::string const& name : m_members[party]) {
        if (auto const pilot = m_who(name)) {
            snapshot.members.push_back({ pilot->id, pilot->name, pilot->appearance, pilot->presence });
            m_presence_sent[name] = pilot->presence;
        }
    }
    if (snapshot.members.empty())
        return;
    snapshot.leader = snapshot.members.front().pilot;
    for (std::string const& name : m_members[party])
        out.push_back({ name, ps::State { snapshot } });
}

} // namespace tervanix::test
