// The test universe's parties: invitations, answers, leaving and party chat,
// with who is who given by a table of pilots.
#include "tests/support/universe/universe_party.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace tervanix::test {
namespace {

namespace ps = net::party_server;
namespace pc = net::party_command;

// Checks the party rules by calling the party object directly, with the time passed in as a
// number, so expiry needs no waiting. The fixture owns the pilot table and the roster map that the
// party object works on, so a test can read the roster after a command, or empty it. Each call
// appends its messages to a shared list, which a test empties with take() before the step it wants
// to judge. Invitations are made first and answered by the id they return. The later parameterised
// suite reuses the fixture for invitations that can no longer be taken up.
class UniversePartiesTest : public ::testing::Test {
public:
    UniversePartiesTest()
    {
        for (auto const& [id, name] : { std::pair { 1, "Lyra" }, std::pair { 2, "Orin_Bot" }, std::pair { 3, "Vex" } })
            pilots[name] = PartyPilot { net::PilotId { uint64_t(id) }, name, {}, net::PartyPresence {} };
    }

    // The exchange leaves the list empty, so each call returns just what was delivered since the
    // last one. A test that skips it counts the messages of earlier steps too.
    std::vector<PartyDelivery> take() { return std::exchange(out, {}); }
    // The pointer looks into the vector passed in, so that vector must outlive its use; a
    // temporary will do only for a null check. The first state sent to the pilot is returned, and
    // null when there is none.
    const ps::State* state_for(const std::vector<PartyDelivery>& deliveries, std::string_view name)
    {
        for (const PartyDelivery& delivery : deliveries)
            if (delivery.to == name)
                if (auto const* state = std::get_if<ps::State>(&delivery.message))
                    return state;
        return nullptr;
    }

    // The transparent comparison lets the lookup below search by string_view without building a
    // string.
    std::map<std::string, PartyPilot, std::less<>> pilots;
    // Party number to the names of its pilots, inviter first and the others in the order they
    // joined.
    std::map<uint64_t, std::vector<std::string>> members;
    uint64_t next_party = 1;
    // Must stay below the members it is built from, as members are initialised in order of
    // declaration. The lookup reads the pilot table at the time of the call, so a pilot added in
    // the middle of a test is found.
    UniverseParties parties { members, next_party, [this](std::string_view name) -> std::optional<PartyPilot> {
                                 auto const found = pilots.find(name);
                                 return found == pilots.end() ? std::nullopt : std::optional(found->second);
                             } };
    std::vector<PartyDelivery> out;
};

TEST_F(UniversePartiesTest, AnAcceptedInvitationFormsThePartyUnderTheInviter)
{
    auto const invite = parties.invite("Orin_Bot", "Lyra", 1000, out);
    ASSERT_TRUE(invite);
    auto deliveries = take();
    ASSERT_EQ(deliveries.size(), 1u);
    auto const& offered = std::get<ps::Invite>(deliveries[0].message).value;
    EXPECT_EQ(offered.inviter_name, "Orin_Bot");
    EXPECT_GT(offered.expires_at_ms, 1000);

    parties.command("Lyra", pc::Accept { { *invite } }, 2000, out);
    deliveries = take();
    const ps::State* lyra = state_for(deliveries, "Lyra");
    ASSERT_TRUE(lyra && lyra->party);
    // Orin_Bot has id 2 in the pilot table.
    EXPECT_EQ(lyra->party->leader, net::PilotId { 2 }) << "the inviter leads";
    EXPECT_EQ(lyra->party->members.size(), 2u);
    EXPECT_EQ(lyra->party->epoch, 1u);
    EXPECT_TRUE(state_for(deliveries, "Orin_Bot"));

    // The same id a second time, when the first answer has already used it up.
    parties.command("Lyra", pc::Accept { { *invite } }, 2000, out);
    EXPECT_TRUE(std::holds_alternative<ps::Notice>(take().at(0).message)) << "an invite is answered once";

    parties.command("Lyra", pc::Chat { "o7" }, 3000, out);
    deliveries = take();
    // Two members, two deliveries: the speaker gets its own line back as well.
    ASSERT_EQ(deliveries.size(), 2u) << "every member hears the line";
    EXPECT_EQ(std::get<ps::Chat>(deliveries[0].message).value.sequence, 1u);

    auto const second = parties.invite("Orin_Bot", "Vex", 4000, out);
    // Drops the offer made to Vex, so that the count below covers the answer alone.
    take();
    parties.command("Vex", pc::Decline { { *second } }, 4000, out);
    deliveries = take();
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ps::InviteClosed>(deliveries[0].message));

    // Vex joins so that two pilots remain after Lyra goes. With only one left the party would be
    // dissolved and there would be no epoch to read.
    auto const third = parties.invite("Orin_Bot", "Vex", 4500, out);
    parties.command("Vex", pc::Accept { { *third } }, 4500, out);
    take();
    parties.command("Lyra", pc::Leave {}, 5000, out);
    deliveries = take();
    const ps::State* left = state_for(deliveries, "Lyra");
    ASSERT_TRUE(left);
    // A state without a party is how a pilot learns that it is out.
    EXPECT_FALSE(left->party);
    const ps::State* rest = state_for(deliveries, "Orin_Bot");
    ASSERT_TRUE(rest && rest->party);
    // Formed is 1, Vex joining 2, Lyra leaving 3. The chat line and the declined invitation in
    // between did not raise it.
    EXPECT_EQ(rest->party->epoch, 3u) << "every change is a newer epoch";
    EXPECT_EQ(rest->party->members.size(), 2u);
}

// Whichever way the second-to-last member goes (leaving, accepting another
// party's invitation, or kicked by the leader), the one left is told what
// happened, then that it is out.
TEST_F(UniversePartiesTest, APartyLeftWithOneMemberIsDissolvedAndTheLastMemberTold)
{
    struct Case {
        const char* name;
        // A plain function pointer, so the steps cannot capture anything and reach the parties
        // through the fixture they are handed.
        void (*go)(UniversePartiesTest&);
        const char* told;
    };
    Case const cases[] {
        { "leaving", [](UniversePartiesTest& t) { t.parties.command("Lyra", pc::Leave {}, 3000, t.out); },
            "Lyra left the party" },
        { "joining another party",
            [](UniversePartiesTest& t) {
                // Vex has no party yet, so accepting takes Lyra out of Orin_Bot's party and into a
                // new one.
                auto const other = t.parties.invite("Vex", "Lyra", 3000, t.out);
                t.take();
                t.parties.command("Lyra", pc::Accept { { *other } }, 3000, t.out);
            },
            "Lyra left the party" },
        { "kicked", [](UniversePartiesTest& t) { t.parties.command("Orin_Bot", pc::Kick { "Lyra" }, 3000, t.out); },
            "Orin_Bot removed Lyra from the party" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, and the second leaves Vex and Lyra together in a party.
        // Emptying the roster starts every case with nobody in one.
        members.clear();
        auto const invite = parties.invite("Orin_Bot", "Lyra", 1000, out);
        parties.command("Lyra", pc::Accept { { *invite } }, 2000, out);
        take();
        c.go(*this);
        auto const deliveries = take();
        std::vector<const net::PartyServerMessage*> to_rest;
        // The pilot who goes, and any party it joins, may get messages of their own; the order
        // matters only among those sent to the one left behind.
        for (const PartyDelivery& delivery : deliveries)
            if (delivery.to == "Orin_Bot")
                to_rest.push_back(&delivery.message);
        ASSERT_EQ(to_rest.size(), 3u);
        auto const* state = std::get_if<ps::State>(to_rest[0]);
        ASSERT_TRUE(state);
        EXPECT_FALSE(state->party) << "out of the party";
        // The notices follow the state, so they are not cleared with the transcript.
        auto const* what = std::get_if<ps::Notice>(to_rest[1]);
        ASSERT_TRUE(what);
        EXPECT_EQ(what->text, c.told);
        auto const* out_of_it = std::get_if<ps::Notice>(to_rest[2]);
        ASSERT_TRUE(out_of_it);
        EXPECT_EQ(out_of_it->text, UNIVERSE_PARTY_DISBANDED);
        // The map need not be empty here, since Lyra and Vex share a party after the second case,
        // so the check looks for the name instead.
        for (auto const& [party, names] : members)
            EXPECT_EQ(std::ranges::count(names, "Orin_Bot"), 0) << "party " << party;
        // Chat without a party is dropped in silence, unlike a kick or a leave, which are answered
        // with a notice.
        parties.command("Orin_Bot", pc::Chat { "anyone?" }, 4000, out);
        EXPECT_TRUE(take().empty()) << "no party is left to hear it";
    }
}

// Lyra leads Orin_Bot and Vex. Each refused command tells only the pilot who
// gave it why, and changes nothing.
TEST_F(UniversePartiesTest, KicksAndPromotionsOutsideTheLeadersRightsAreRefusedWithAReason)
{
    auto const first = parties.invite("Lyra", "Orin_Bot", 0, out);
    parties.command("Orin_Bot", pc::Accept { { *first } }, 0, out);
    auto const second = parties.invite("Lyra", "Vex", 0, out);
    parties.command("Vex", pc::Accept { { *second } }, 0, out);
    take();
    // Loner is a known pilot without a party, while Nobody is missing from the table. Kicking or
    // promoting either gets the same kind of answer.
    pilots["Loner"] = PartyPilot { net::PilotId { 9 }, "Loner", {}, net::PartyPresence {} };
    struct Case {
        const char* from;
        net::PartyCommand command;
        const char* told;
    };
    Case const cases[] {
        { "Vex", pc::Kick { "Orin_Bot" }, "Only the party leader can do that" },
        { "Vex", pc::Promote { "Vex" }, "Only the party leader can do that" },
        { "Lyra", pc::Kick { "Nobody" }, "Nobody is not in your party" },
        { "Lyra", pc::Promote { "Loner" }, "Loner is not in your party" },
        { "Lyra", pc::Kick { "Lyra" }, "Use /leaveparty to leave the party" },
        { "Lyra", pc::Promote { "Lyra" }, "You already lead the party" },
        { "Loner", pc::Kick { "Vex" }, "You are not in a party" },
        { "Loner", pc::Leave {}, "You are not in a party" },
        { "Lyra", pc::Invite { "Vex" }, "Vex is already in your party" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.told);
        parties.command(c.from, c.command, 0, out);
        auto const deliveries = take();
        ASSERT_EQ(deliveries.size(), 1u);
        EXPECT_EQ(deliveries[0].to, c.from);
        auto const* notice = std::get_if<ps::Notice>(&deliveries[0].message);
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->text, c.told);
        // Checked after every case, so a command that took effect shows up at once and not as a
        // puzzling failure in a later one.
        EXPECT_EQ(members.begin()->second, (std::vector<std::string> { "Lyra", "Orin_Bot", "Vex" }));
    }
}

// An inviter with no party forms one: every invitation it sends names the
// same party, so all who accept end up together with it, in one party.
TEST_F(UniversePartiesTest, InvitationsOfAPilotWithNoPartyAllNameThePartyItForms)
{
    // Both invitations go out before either is answered, so the party's number has to be settled
    // when inviting, not when the first pilot accepts.
    auto const to_lyra = parties.invite("Vex", "Lyra", 0, out);
    auto const to_orin = parties.invite("Vex", "Orin_Bot", 0, out);
    auto const deliveries = take();
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(std::get<ps::Invite>(deliveries[0].message).value.party,
        std::get<ps::Invite>(deliveries[1].message).value.party);
    parties.command("Lyra", pc::Accept { { *to_lyra } }, 0, out);
    parties.command("Orin_Bot", pc::Accept { { *to_orin } }, 0, out);
    take();
    ASSERT_EQ(members.size(), 1u) << "one party, not one an invitation";
    EXPECT_EQ(members.begin()->second, (std::vector<std::string> { "Vex", "Lyra", "Orin_Bot" }));

    // Vex leaves and invites again: that is a new party, not the old one.
    parties.command("Vex", pc::Leave {}, 0, out);
    // Lyra and Orin_Bot still hold the old party, as two are enough to keep it. The number offered
    // now has no roster entry, which shows both that it is new and that inviting alone enters no
    // party in the map.
    ASSERT_TRUE(parties.invite("Vex", "Lyra", 0, out));
    net::PartyInvite const again = std::get<ps::Invite>(take().back().message).value;
    EXPECT_FALSE(members.contains(again.party.value));
    // An invitation of a party never formed lapses once its inviter has
    // joined another party.
    auto const lapsing = parties.invite("Vex", "Orin_Bot", 0, out);
    // The inner invitation is made before the command runs, as its id is an argument. Vex thereby
    // joins the party Lyra and Orin_Bot are in, and its own unformed one is given up.
    parties.command("Vex", pc::Accept { { *parties.invite("Lyra", "Vex", 0, out) } }, 0, out);
    take();
    parties.command("Orin_Bot", pc::Accept { { *lapsing } }, 0, out);
    auto const refused = take();
    // The closing comes first and the reason second, both for the one refused answer.
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<ps::InviteClosed>(refused[0].message));
    EXPECT_EQ(std::get<ps::Notice>(refused[1].message).text, "That invite is no longer open");
    EXPECT_EQ(std::ranges::count_if(members, [](auto const& party) { return std::ranges::count(party.second, "Vex") > 0; }), 1)
        << "Vex is in one party";
}

// An invitation taken up too late, or into a party that has broken up since,
// is closed with the reason and forms no party.
struct StaleInvitation {
    // Also used as the suffix of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // Makes the invitation for Vex and what happens before Vex accepts it at `accepted_at_ms`.
    std::function<std::optional<uint64_t>(UniverseParties&, std::vector<PartyDelivery>&)> make;
    int64_t accepted_at_ms;
    const char* reason;
};

// GoogleTest finds this by argument lookup and prints the case's name; otherwise it would fall
// back to dumping the struct's bytes.
void PrintTo(const StaleInvitation& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds GetParam() without a second Test base, which the fixture already brings.
class UniversePartiesStale : public UniversePartiesTest, public testing::WithParamInterface<StaleInvitation> {};

TEST_P(UniversePartiesStale, IsClosedWithItsReasonAndFormsNoParty)
{
    auto const invite = GetParam().make(parties, out);
    ASSERT_TRUE(invite);
    // Clears what the setup delivered, so that the two messages counted below belong to the
    // refusal.
    take();
    parties.command("Vex", pc::Accept { { *invite } }, GetParam().accepted_at_ms, out);
    auto const refused = take();
    ASSERT_EQ(refused.size(), 2u) << (state_for(refused, "Vex") ? "the invitation was taken up: Vex was sent the party" : "");
    EXPECT_EQ(std::get<ps::InviteClosed>(refused[0].message).id.value, *invite);
    EXPECT_EQ(std::get<ps::Notice>(refused[1].message).text, GetParam().reason);
    EXPECT_TRUE(std::ranges::none_of(members, [](auto const& party) { return std::ranges::count(party.second, "Vex") > 0; }))
        << "Vex is in no party";
    // Catches an inviter or a first guest left alone in the roster, as well as a dissolved party
    // revived by the late answer.
    EXPECT_TRUE(std::ranges::none_of(members, [](auto const& party) { return party.second.size() < 2; }))
        << "no party of one is left or brought back";
}

// The first case answers one millisecond past the last valid moment. In the other two the
// inviter's leaving drops the party from two members to one, which dissolves it while Vex's
// invitation is still unanswered.
INSTANTIATE_TEST_SUITE_P(Cases, UniversePartiesStale,
    testing::Values(
        StaleInvitation { "PastItsLifetime",
            [](UniverseParties& p, std::vector<PartyDelivery>& out) { return p.invite("Lyra", "Vex", 1000, out); },
            1000 + UNIVERSE_INVITE_LIFETIME_MS + 1, UNIVERSE_INVITE_EXPIRED },
        StaleInvitation { "IntoAPartyDissolvedWhenItsInviterLeft",
            [](UniverseParties& p, std::vector<PartyDelivery>& out) {
                p.command("Orin_Bot", pc::Accept { { *p.invite("Lyra", "Orin_Bot", 0, out) } }, 0, out);
                // Sent when the party already exists, since Orin_Bot has accepted by then.
                auto const invite = p.invite("Lyra", "Vex", 0, out);
                p.command("Lyra", pc::Leave {}, 0, out);
                return invite;
            },
            1000, UNIVERSE_INVITE_PARTY_GONE },
        StaleInvitation { "IntoAFormingPartyDissolvedWhenItsInviterLeft",
            [](UniverseParties& p, std::vector<PartyDelivery>& out) {
                auto const to_orin = p.invite("Lyra", "Orin_Bot", 0, out);
                // Sent before the party exists; it forms only when Orin_Bot accepts on the next
                // line, and Vex's invitation must follow its fate all the same.
                auto const invite = p.invite("Lyra", "Vex", 0, out);
                p.command("Orin_Bot", pc::Accept { { *to_orin } }, 0, out);
                p.command("Lyra", pc::Leave {}, 0, out);
                return invite;
            },
            1000, UNIVERSE_INVITE_PARTY_GONE }),
    [](const testing::TestParamInfo<StaleInvitation>& info) { return std::string(info.param.name); });

// The other side of the expiry limit: sent at 1000, the invitation still counts at exactly 1000
// plus the lifetime, and is refused one millisecond later.
TEST_F(UniversePartiesTest, AnInvitationAcceptedAtTheEndOfItsLifetimeJoins)
{
    auto const invite = parties.invite("Lyra", "Vex", 1000, out);
    parties.command("Vex", pc::Accept { { *invite } }, 1000 + UNIVERSE_INVITE_LIFETIME_MS, out);
    ASSERT_TRUE(state_for(take(), "Vex"));
    EXPECT_EQ(members.begin()->second, (std::vector<std::string> { "Lyra", "Vex" }));
}

TEST_F(UniversePartiesTest, UnknownPilotsAndSelfInvitationsAreRefused)
{
    // A refused invitation gives the caller no id and delivers nothing, so the empty result is the
    // only sign of it.
    EXPECT_FALSE(parties.invite("Orin_Bot", "Nobody", 0, out));
    EXPECT_FALSE(parties.invite("Lyra", "Lyra", 0, out));
    EXPECT_TRUE(out.empty());
    // No invitation with id 99 was made, so there is nothing to close: one notice comes back,
    // where a stale invitation gets a closing and a notice.
    parties.command("Vex", pc::Accept { { 99 } }, 0, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ps::Notice>(out[0].message));
}

} // namespace
} // namespace tervanix::test
