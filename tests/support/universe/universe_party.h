#pragma once
// The test universe's parties: invitations with their answers, joining,
// leaving, kicks, promotions and party chat, each change sent to every member
// as the party's new state with the next epoch, followed by a notice that
// says what changed; a party left with one member is dissolved. A pilot is in
// one party at most. A member who leaves the world stays in its party, shown
// with no presence (offline), and gets the party's state when it enters
// again. Pilots are named; who a name stands for (a pilot in the world or a
// scripted bot) is asked of the universe, and what each pilot should be sent
// comes back as deliveries. No transport here.
//
//   parties.command("Lyra", net::party_command::Kick { "Vex" }, now_ms, out);
//   parties.left_world("Vex", out);    // pilot select, sign-out, lost link
//   parties.entered_world("Vex", out); // after its welcome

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
// Told to a pilot accepting an invitation past its lifetime, or one into a
// party that has broken up since.
inline constexpr char UNIVERSE_INVITE_EXPIRED[] = "That invite has expired";
inline constexpr char UNIVERSE_INVITE_PARTY_GONE[] = "That party no longer exists";

class UniverseParties {
public:
    // `members` (party id to member names, leader first) and `next_party` are
    // the universe's own, which its voice relay reads too.
    UniverseParties(std::map<uint64_t, std::vector<std::string>>& members, uint64_t& next_party,
        std::function<std::optional<PartyPilot>(std::string_view)> who);

    // The invitee is sent an invitation into the inviter's party. An inviter
    // with no party invites into the one it is forming: every invitation it
    // sends before the first is accepted names the same party. None when
    // either is unknown, they are the same pilot, the invitee is already in
    // the party, or the party is full.
    std::optional<uint64_t> invite(std::string_view inviter, std::string_view invitee, int64_t now_ms,
        std::vector<PartyDelivery>& out);
    // The named pilots, all known, leave their parties and form a new one
    // under the first. None when one is unknown or none is named.
    std::optional<uint64_t> form(const std::vector<std::string>& names, std::vector<PartyDelivery>& out);
    // One command of the pilot `from`.
    void command(std::string_view from, const net::PartyCommand& command, int64_t now_ms,
        std::vector<PartyDelivery>& out);
    // The pilot left the world: its party sees it offline.
    void left_world(std::string_view name, std::vector<PartyDelivery>& out);
    // The pilot is in the world again: it gets its party's state and the
    // others see it back.
    void entered_world(std::string_view name, std::vector<PartyDelivery>& out);
    // Every member is sent the party's state again when a member's presence
    // (flying, on foot or docked, its health, or offline) differs from what
    // the party was last told, so the party sees a pilot dock, launch or repair.
    void refresh_presence(std::vector<PartyDelivery>& out);

private:
    struct Invite {
        std::string inviter;
        std::string invitee;
        uint64_t party = 0;
        int64_t expires_at_ms = 0;
    };

    std::optional<uint64_t> party_of(std::string_view name) const;
    bool has_members(uint64_t party) const;
    void accept(const std::string& name, net::PartyInviteId id, int64_t now_ms, std::vector<PartyDelivery>& out);
    // Why an open invitation can no longer be taken up, if it cannot.
    std::optional<std::string> refusal_of(const Invite& open, int64_t now_ms) const;
    void kick(const std::string& leader, const std::string& target, std::vector<PartyDelivery>& out);
    void promote(const std::string& leader, const std::string& target, std::vector<PartyDelivery>& out);
    // The party `leader` leads when `target` is another of its members; else
    // the leader is told why not (`on_self` when it named itself).
    std::optional<uint64_t> led_with(
        const std::string& leader, const std::string& target, const char* on_self, std::vector<PartyDelivery>& out);
    void join(uint64_t party, const std::string& inviter, const std::string& name, std::vector<PartyDelivery>& out);
    // `name` leaves its party: it is told `to_leaver`, the others `to_rest`.
    void remove(const std::string& name, const std::string& to_leaver, const std::string& to_rest,
        std::vector<PartyDelivery>& out);
    void send_state(uint64_t party, std::vector<PartyDelivery>& out);
    // A notice to every member of the party but `except`.
    void tell_others(uint64_t party, std::string_view except, const std::string& text, std::vector<PartyDelivery>& out);
    std::optional<net::PartyPresence> presence_now(const std::string& name) const;

    std::map<uint64_t, std::vector<std::string>>& m_members;
    uint64_t& m_next_party;
    std::function<std::optional<PartyPilot>(std::string_view)> m_who;
    std::map<uint64_t, Invite> m_invites; // by invite id
    std::map<uint64_t, uint64_t> m_epochs;
    std::map<uint64_t, uint64_t> m_chat_sequences;
    std::map<std::string, std::optional<net::PartyPresence>, std::less<>> m_presence_sent; // by member name
    // Each pilot as last seen in the world, for its line while it is offline.
    std::map<std::string, PartyPilot, std::less<>> m_known;
    // The party an inviter without one is forming, by inviter name.
    std::map<std::string, uint64_t, std::less<>> m_forming;
    uint64_t m_next_invite = 1;
};

} // namespace tervanix::test
