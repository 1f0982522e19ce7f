#pragma once
// The test universe's parties: invitations with their answers, joining,
// leaving and party chat, each change sent to every member as the party's
// new state with the next epoch; a party left with one member is dissolved. Pilots are named; who a name stands for
// (a pilot in the world or a scripted bot) is asked of the universe, and what
// each pilot should be sent comes back as deliveries. No transport here.

#include "net/party_messages.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::test {

// One party member as the universe knows it.
struct PartyPilot {
    net::PilotId id;
    std::string name;
    net::CharacterAppearance appearance;
    std::optional<net::PartyPresence> presence;
};

// One party message for the pilot of that name.
struct PartyDelivery {
    std::string to;
    net::PartyServerMessage message;
};

inline constexpr size_t UNIVERSE_PARTY_MAX = 5;
inline constexpr int64_t UNIVERSE_INVITE_LIFETIME_MS = 120'000;
// Told to the last member when everyone else has left.
inline constexpr char UNIVERSE_PARTY_DISBANDED[] = "Your party was disbanded";

class UniverseParties {
public:
    // `members` (party id to member names, leader first) and `next_party` are
    // the universe's own, which its voice relay reads too.
    UniverseParties(std::map<uint64_t, std::vector<std::string>>& members, uint64_t& next_party,
        std::function<std::optional<PartyPilot>(std::string_view)> who);

    // The invitee is sent an invitation into the inviter's party (a new one
    // when the inviter has none). None when either is unknown, they are the
    // same pilot, or the party is full.
    std::optional<uint64_t> invite(std::string_view inviter, std::string_view invitee, int64_t now_ms,
        std::vector<PartyDelivery>& out);
    // One command of the pilot `from`.
    void command(std::string_view from, const net::PartyCommand& command, int64_t now_ms,
        std::vector<PartyDelivery>& out);
    // Every member is sent the party's state again when a member's presence
    // (flying, on foot or docked, and its health) differs from what the party
    // was last told, so the party sees a pilot dock, launch or repair.
    void refresh_presence(std::vector<PartyDelivery>& out);

private:
    struct Invite {
        std::string inviter;
        std::string invitee;
        uint64_t party = 0;
    };

    std::optional<uint64_t> party_of(std::string_view name) const;
    void join(uint64_t party, const std::string& inviter, const std::string& name, std::vector<PartyDelivery>& out);
    void leave(const std::string& name, std::vector<PartyDelivery>& out);
    void send_state(uint64_t party, std::vector<PartyDelivery>& out);

    std::map<uint64_t, std::vector<std::string>>& m_members;
    uint64_t& m_next_party;
    std::function<std::optional<PartyPilot>(std::string_view)> m_who;
    std::map<uint64_t, Invite> m_invites; // by invite id
    std::map<uint64_t, uint64_t> m_epochs;
    std::map<uint64_t, uint64_t> m_chat_sequences;
    std::map<std::string, std::optional<net::PartyPresence>, std::less<>> m_presence_sent; // by member name
    uint64_t m_next_invite = 1;
};

} // namespace tervanix::test
