/*
 * Keeps parties of pilots: who belongs to which, who leads, which invitations are open. Each
 * operation changes the member lists and appends addressed messages to `out` in the order the
 * pilots should receive them. Accepting, forming, leaving and kicking share `remove` to take a
 * pilot out, and changes of membership or leader reach clients through `send_state`, which sends
 * the whole party as one numbered snapshot. The first name in a member list is the leader. A pilot
 * belongs to one party at a time, so whatever adds a pilot to a party must first take it out of
 * its old one.
 */
#include "tests/support/universe/universe_party.h"

#include <fmt/format.h>

#include <algorithm>

namespace tervanix::test {

namespace ps = net::party_server;
namespace pc = net::party_command;

namespace {

bool holds(const std::vector<std::string>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

void notice(std::vector<PartyDelivery>& out, std::string to, std::string text)
{
    out.push_back({ std::move(to), ps::Notice { std::move(text) } });
}

} // namespace

// The member lists and the party counter are held by reference, so both must outlive this object,
// and changes made to them elsewhere show here at once. `who` is asked afresh at each use; an
// empty answer means the pilot cannot be found now.
UniverseParties::UniverseParties(std::map<uint64_t, std::vector<std::string>>& members, uint64_t& next_party,
    std::function<std::optional<PartyPilot>(std::string_view)> who)
    : m_members(members)
    , m_next_party(next_party)
    , m_who(std::move(who))
{
}

// Scans the parties in order of number and returns the first that lists the name. The answer is a
// copy of the number, so it stays usable after the lists change.
std::optional<uint64_t> UniverseParties::party_of(std::string_view name) const
{
    for (auto const& [party, names] : m_members) {
        if (holds(names, name))
            return party;
    }
    return std::nullopt;
}

// A number can be handed out in an invitation before any list exists for it, so an absent entry
// and an empty list both count as having no members.
bool UniverseParties::has_members(uint64_t party) const
{
    auto const found = m_members.find(party);
    return found != m_members.end() && !found->second.empty();
}

// Empty both for a pilot who cannot be found and for one found without a presence;
// `refresh_presence` treats the two alike.
std::optional<net::PartyPresence> UniverseParties::presence_now(const std::string& name) const
{
    auto const pilot = m_who(name);
    return pilot ? pilot->presence : std::nullopt;
}

// Opens an invitation and returns its id, or nothing when either pilot is not found, both are the
// same pilot, the inviter's party is full or the invitee is already in it. No member list changes
// here: a party being formed has just a number until `join` seats the inviter and the first to
// accept.
std::optional<uint64_t> UniverseParties::invite(
    std::string_view inviter, std::string_view invitee, int64_t now_ms, std::vector<PartyDelivery>& out)
{
    auto const from = m_who(inviter);
    auto const to = m_who(invitee);
    if (!from || !to || from->id == to->id)
        return std::nullopt;
    m_known.insert_or_assign(from->name, *from);
    std::optional<uint64_t> party = party_of(from->name);
    if (party) {
        std::vector<std::string> const& names = m_members[*party];
        if (names.size() >= UNIVERSE_PARTY_MAX || holds(names, to->name))
            return std::nullopt;
    } else {
        // The party being formed is the same for every invitation until one
        // is accepted; a party the inviter formed and has since left is not.
        auto forming = m_forming.find(from->name);
        // If A, in no party, invites B and then C, both invitations carry the same number, say 5.
        // B's acceptance creates party 5 with A and B, and C's then adds C to it.
        if (forming == m_forming.end() || has_members(forming->second))
            forming = m_forming.insert_or_assign(from->name, m_next_party++).first;
        party = forming->second;
    }
    uint64_t const id = m_next_invite++;
    int64_t const expires_at_ms = now_ms + UNIVERSE_INVITE_LIFETIME_MS;
    m_invites[id] = Invite { from->name, to->name, *party, expires_at_ms };
    out.push_back({ to->name, ps::Invite { net::PartyInvite { { id }, { *party }, from->id, from->name, expires_at_ms } } });
    return id;
}

// Puts the named pilots straight into a new party, without invitations, led by the first name.
// Returns nothing if the list is empty or a pilot is not found.
std::optional<uint64_t> UniverseParties::form(const std::vector<std::string>& names, std::vector<PartyDelivery>& out)
{
    // All names are looked up before anything changes, so one unknown name leaves every existing
    // party as it was.
    std::vector<PartyPilot> pilots;
    for (std::string const& name : names) {
        auto pilot = m_who(name);
        if (!pilot)
            return std::nullopt;
        pilots.push_back(std::move(*pilot));
    }
    if (pilots.empty())
        return std::nullopt;
    // Old parties are left before the new list exists. When two pilots shared a party of two,
    // removing the first disbands it, and the second call finds no party and does nothing.
    for (PartyPilot const& pilot : pilots)
        remove(pilot.name, "You left the party", fmt::format("{} left the party", pilot.name), out);
    uint64_t const party = m_next_party++;
    std::vector<std::string>& members = m_members[party];
    for (PartyPilot const& pilot : pilots) {
        m_known.insert_or_assign(pilot.name, pilot);
        // A name given twice is seated once.
        if (!holds(members, pilot.name))
            members.push_back(pilot.name);
    }
    send_state(party, out);
    return party;
}

// Carries out one client command. A sender who cannot be found is ignored; from there on the
// looked-up name, not the text passed in, is the key to the lists.
void UniverseParties::command(
    std::string_view from, const net::PartyCommand& command, int64_t now_ms, std::vector<PartyDelivery>& out)
{
    auto const who = m_who(from);
    if (!who)
        return;
    std::string const name = who->name;
    m_known.insert_or_assign(name, *who);
    if (auto const* invite = std::get_if<pc::Invite>(&command)) {
        auto const party = party_of(name);
        // Already being in the party gets its own notice; the other reasons `invite` can refuse
        // for share one general answer.
        if (party && holds(m_members[*party], invite->pilot))
            notice(out, name, fmt::format("{} is already in your party", invite->pilot));
        else if (!this->invite(name, invite->pilot, now_ms, out))
            notice(out, name, "No such pilot can be invited");
    } else if (auto const* accept = std::get_if<pc::Accept>(&command)) {
        this->accept(name, accept->invite, now_ms, out);
    } else if (auto const* decline = std::get_if<pc::Decline>(&command)) {
        auto const found = m_invites.find(decline->invite.value);
        // Just the invited pilot can close an invitation this way; an unknown id or another
        // pilot's is passed over in silence. The inviter is not told of a decline.
        if (found == m_invites.end() || found->second.invitee != name)
            return;
        m_invites.erase(found);
        out.push_back({ name, ps::InviteClosed { decline->invite } });
    } else if (std::holds_alternative<pc::Leave>(command)) {
        if (!party_of(name))
            return notice(out, name, "You are not in a party");
        remove(name, "You left the party", fmt::format("{} left the party", name), out);
    } else if (auto const* kick = std::get_if<pc::Kick>(&command)) {
        this->kick(name, kick->pilot, out);
    } else if (auto const* promote = std::get_if<pc::Promote>(&command)) {
        this->promote(name, promote->pilot, out);
    } else if (auto const* line = std::get_if<pc::Chat>(&command)) {
        auto const party = party_of(name);
        if (!party)
            return;
        // Chat lines are numbered per party, starting at 1. The sender gets its own line back with
        // the rest, so all members see the same sequence.
        net::PartyChatMessage const message { { *party }, ++m_chat_sequences[*party], now_ms, who->id, name, line->body };
        for (std::string const& member : m_members[*party])
            out.push_back({ member, ps::Chat { message } });
    }
}

// Why an open invitation can no longer be accepted, or nothing if it can. The order matters: a
// party that already has members is judged by its size alone, even if the inviter has since left
// it; the inviter's standing counts just for a party still to be formed.
std::optional<std::string> UniverseParties::refusal_of(const Invite& open, int64_t now_ms) const
{
    // The expiry instant itself is still in time; one millisecond later is too late.
    if (now_ms > open.expires_at_ms)
        return UNIVERSE_INVITE_EXPIRED;
    if (has_members(open.party))
        return m_members.at(open.party).size() >= UNIVERSE_PARTY_MAX ? std::optional<std::string>("The party is full")
                                                                     : std::nullopt;
    // A party with no members is still to be formed only while it is the one
    // its inviter is forming; otherwise it has broken up since the invitation,
    // and accepting must not bring it back under a pilot who left it.
    auto const forming = m_forming.find(open.inviter);
    // Suppose A invites B and C to party 5, B accepts, then leaves, and the party disbands. `join`
    // dropped A's forming entry when B accepted, so C's invitation ends here.
    if (forming == m_forming.end() || forming->second != open.party)
        return UNIVERSE_INVITE_PARTY_GONE;
    if (party_of(open.inviter))
        return "That invite is no longer open"; // the inviter has joined another party since it invited
    return std::nullopt;
}

void UniverseParties::accept(const std::string& name, net::PartyInviteId id, int64_t now_ms, std::vector<PartyDelivery>& out)
{
    auto const found = m_invites.find(id.value);
    if (found == m_invites.end() || found->second.invitee != name)
        return notice(out, name, "That invite is no longer open");
    // Copied because the erase destroys the stored invitation. It is used up even when refused
    // below, so a second try finds it no longer open.
    Invite const open = found->second;
    m_invites.erase(found);
    auto const current = party_of(name);
    if (current == open.party)
        return out.push_back({ name, ps::InviteClosed { id } });
    // Checked before the pilot leaves its current party, so that a refused acceptance does not
    // cost it that party.
    if (auto const refusal = refusal_of(open, now_ms)) {
        out.push_back({ name, ps::InviteClosed { id } });
        return notice(out, name, *refusal);
    }
    if (current)
        remove(name, "You left the party", fmt::format("{} left the party", name), out);
    // On success no InviteClosed is sent; the pilot receives the new party's state instead.
    join(open.party, open.inviter, name, out);
}

// The checks shared by kick and promote. Returns the party if `leader` leads it and `target` is
// another of its members; otherwise sends the leader one notice with the first reason that
// applies, `on_self` being the wording for naming oneself.
std::optional<uint64_t> UniverseParties::led_with(
    const std::string& leader, const std::string& target, const char* on_self, std::vector<PartyDelivery>& out)
{
    auto const party = party_of(leader);
    if (!party)
        notice(out, leader, "You are not in a party");
    else if (m_members[*party].front() != leader)
        notice(out, leader, "Only the party leader can do that");
    else if (target == leader)
        notice(out, leader, on_self);
    else if (!holds(m_members[*party], target))
        notice(out, leader, fmt::format("{} is not in your party", target));
    else
        return party;
    return std::nullopt;
}

// The target is never the leader here, so a kick does not change who leads; in a party of two it
// disbands the party.
void UniverseParties::kick(const std::string& leader, const std::string& target, std::vector<PartyDelivery>& out)
{
    if (!led_with(leader, target, "Use /leaveparty to leave the party", out))
        return;
    remove(target, fmt::format("{} removed you from the party", leader),
        fmt::format("{} removed {} from the party", leader, target), out);
}

void UniverseParties::promote(const std::string& leader, const std::string& target, std::vector<PartyDelivery>& out)
{
    auto const party = led_with(leader, target, "You already lead the party", out);
    if (!party)
        return;
    // The leader is the first name; the others keep their order.
    std::vector<std::string>& names = m_members[*party];
    auto const found = std::find(names.begin(), names.end(), target);
    // Moves the target to the front and shifts those before it back one place: A, B, C, D with C
    // promoted becomes C, A, B, D.
    std::rotate(names.begin(), found, found + 1);
    send_state(*party, out);
    tell_others(*party, {}, fmt::format("{} now leads the party", target), out);
}

// Seats a pilot whose acceptance has passed `refusal_of`. The first acceptance creates the list
// and puts the inviter in front, making it the leader.
void UniverseParties::join(uint64_t party, const std::string& inviter, const std::string& name, std::vector<PartyDelivery>& out)
{
    std::vector<std::string>& names = m_members[party];
    if (names.empty()) {
        names.push_back(inviter);
        m_forming.erase(inviter);
    }
    names.push_back(name);
    send_state(party, out);
    // Names the present leader, who need not be the pilot who sent the invitation.
    notice(out, name, fmt::format("You joined {}'s party", m_members[party].front()));
    tell_others(party, name, fmt::format("{} joined the party", name), out);
}

// Takes a pilot out of its party, if it has one, and disbands the party when fewer than two
// remain. `to_leaver` goes to the pilot, `to_rest` to those left.
void UniverseParties::remove(const std::string& name, const std::string& to_leaver, const std::string& to_rest,
    std::vector<PartyDelivery>& out)
{
    auto const party = party_of(name);
    if (!party)
        return;
    // Read before the erase, after which the front name is already the successor.
    bool const led = m_members[*party].front() == name;
    std::erase(m_members[*party], name);
    m_presence_sent.erase(name);
    // The notice follows the state, so that it lands among the pilot's own
    // notices rather than in the transcript the state clears.
    out.push_back({ name, ps::State { std::nullopt } });
    notice(out, name, to_leaver);
    // A copy, since disbanding destroys the list while its last member still has to be told.
    std::vector<std::string> const left = m_members[*party];
    if (left.size() >= 2) {
        send_state(*party, out);
        tell_others(*party, {}, to_rest, out);
        if (led)
            tell_others(*party, {}, fmt::format("{} now leads the party", left.front()), out);
        return;
    }
    // A party of one is no party: the last member is told it is out, then
    // what happened and that the party is gone.
    m_members.erase(*party);
    for (std::string const& member : left) {
        m_presence_sent.erase(member);
        out.push_back({ member, ps::State { std::nullopt } });
        notice(out, member, to_rest);
        notice(out, member, UNIVERSE_PARTY_DISBANDED);
    }
}

// The pilot keeps its place in the party. The state sent here shows it without a presence if the
// lookup no longer finds it, so it should be gone from the lookup before this call.
void UniverseParties::left_world(std::string_view name, std::vector<PartyDelivery>& out)
{
    auto const party = party_of(name);
    if (!party)
        return;
    send_state(*party, out);
    tell_others(*party, name, fmt::format("{} went offline", name), out);
}

void UniverseParties::entered_world(std::string_view name, std::vector<PartyDelivery>& out)
{
    auto const party = party_of(name);
    if (!party)
        return;
    send_state(*party, out);
    notice(out, std::string(name), "You rejoined your party");
    tell_others(*party, name, fmt::format("{} is back online", name), out);
}

// Resends a party's state once if any member's presence differs from what was last sent, including
// a member dropping out of the world or returning. `send_state` records the new values, so a
// second call with nothing changed sends nothing.
void UniverseParties::refresh_presence(std::vector<PartyDelivery>& out)
{
    for (auto const& [party, names] : m_members) {
        bool const changed = std::ranges::any_of(names, [&](const std::string& name) {
            auto const sent = m_presence_sent.find(name);
            return sent != m_presence_sent.end() && sent->second != presence_now(name);
        });
        if (changed)
            send_state(party, out);
    }
}

// Builds one snapshot and sends the same copy to every member. The epoch rises by one per call for
// each party, so a later snapshot can be told from an earlier one.
void UniverseParties::send_state(uint64_t party, std::vector<PartyDelivery>& out)
{
    net::PartySnapshot snapshot { .id = { party }, .epoch = ++m_epochs[party] };
    for (std::string const& name : m_members[party]) {
        std::optional<PartyPilot> pilot = m_who(name);
        if (pilot) {
            // Remembered so that the pilot can still be listed, with its name and appearance, once
            // the lookup stops finding it.
            m_known.insert_or_assign(name, *pilot);
        } else if (auto const known = m_known.find(name); known != m_known.end()) {
            // Out of the world: its last line, with no presence.
            pilot = known->second;
            pilot->presence.reset();
        }
        // A member neither found nor remembered is left out of the snapshot but stays in the
        // party.
        if (!pilot)
            continue;
        snapshot.members.push_back({ pilot->id, pilot->name, pilot->appearance, pilot->presence });
        // An absent presence is recorded too, which is how `refresh_presence` notices the pilot
        // coming back.
        m_presence_sent[name] = pilot->presence;
    }
    if (snapshot.members.empty())
        return;
    snapshot.leader = snapshot.members.front().pilot;
    for (std::string const& name : m_members[party])
        out.push_back({ name, ps::State { snapshot } });
}

void UniverseParties::tell_others(
    uint64_t party, std::string_view except, const std::string& text, std::vector<PartyDelivery>& out)
{
    for (std::string const& member : m_members[party])
        if (member != except)
            notice(out, member, text);
}

} // namespace tervanix::test
