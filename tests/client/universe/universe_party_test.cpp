// The test universe's parties: invitations, answers, leaving and party chat,
// with who is who given by a table of pilots.
#include "tests/support/universe/universe_party.h"

#include <gtest/gtest.h>

#include <map>

namespace tervanix::test {
namespace {

namespace ps = net::party_server;
namespace pc = net::party_command;

class UniversePartiesTest : public ::testing::Test {
protected:
    UniversePartiesTest()
    {
        for (auto const& [id, name] : { std::pair { 1, "Lyra" }, std::pair { 2, "Orin_Bot" }, std::pair { 3, "Vex" } })
            pilots[name] = PartyPilot { net::PilotId { uint64_t(id) }, name, {}, net::PartyPresence {} };
    }

    std::vector<PartyDelivery> take() { return std::exchange(out, {}); }
    const ps::State* state_for(const std::vector<PartyDelivery>& deliveries, std::string_view name)
    {
        for (const PartyDelivery& delivery : deliveries)
            if (delivery.to == name)
                if (auto const* state = std::get_if<ps::State>(&delivery.message))
                    return state;
        return nullptr;
    }

    std::map<std::string, PartyPilot, std::less<>> pilots;
    std::map<uint64_t, std::vector<std::string>> members;
    uint64_t next_party = 1;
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
    EXPECT_EQ(lyra->party->leader, net::PilotId { 2 }) << "the inviter leads";
    EXPECT_EQ(lyra->party->members.size(), 2u);
    EXPECT_EQ(lyra->party->epoch, 1u);
    EXPECT_TRUE(state_for(deliveries, "Orin_Bot"));

    parties.command("Lyra", pc::Accept { { *invite } }, 2000, out);
    EXPECT_TRUE(std::holds_alternative<ps::Notice>(take().at(0).message)) << "an invite is answered once";

    parties.command("Lyra", pc::Chat { "o7" }, 3000, out);
    deliveries = take();
    ASSERT_EQ(deliveries.size(), 2u) << "every member hears the line";
    EXPECT_EQ(std::get<ps::Chat>(deliveries[0].message).value.sequence, 1u);

    auto const second = parties.invite("Orin_Bot", "Vex", 4000, out);
    take();
    parties.command("Vex", pc::Decline { { *second } }, 4000, out);
    deliveries = take();
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ps::InviteClosed>(deliveries[0].message));

    parties.command("Lyra", pc::Leave {}, 5000, out);
    deliveries = take();
    const ps::State* left = state_for(deliveries, "Lyra");
    ASSERT_TRUE(left);
    EXPECT_FALSE(left->party);
    const ps::State* rest = state_for(deliveries, "Orin_Bot");
    ASSERT_TRUE(rest && rest->party);
    EXPECT_EQ(rest->party->epoch, 2u) << "every change is a newer epoch";
}

TEST_F(UniversePartiesTest, UnknownPilotsAndSelfInvitationsAreRefused)
{
    EXPECT_FALSE(parties.invite("Orin_Bot", "Nobody", 0, out));
    EXPECT_FALSE(parties.invite("Lyra", "Lyra", 0, out));
    EXPECT_TRUE(out.empty());
    parties.command("Vex", pc::Accept { { 99 } }, 0, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ps::Notice>(out[0].message));
}

} // namespace
} // namespace tervanix::test
