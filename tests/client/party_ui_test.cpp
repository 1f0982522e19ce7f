// The party HUD: the party record's rules, the cards' pure rules, and the HUD
// in a headless frame with synthetic clicks.
#include "client/hud/party/party_ui.h"

#include "client/chat/party_state.h"
#include "client/chat/ui/chat_ui.h"
#include "client/play/session_menu.h"
#include "client/ui/panel_palette.h"
#include "tests/client/ui_harness.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>

namespace tervanix::client::hud {
namespace {

namespace ps = net::party_server;
namespace pp = panel_palette;

// The default is a member who is online; std::nullopt in place of a presence makes one who is
// offline.
net::PartyMember member(uint64_t id, std::string name, std::optional<net::PartyPresence> presence = net::PartyPresence {})
{
    return { net::PilotId { id }, std::move(name), { { 200, 120, 40 } }, presence };
}

// Members are numbered from 1 and pilot 1 leads, so the member at index 0 is the leader. More than
// five can be asked for, which the view's test uses to show the cut.
net::PartySnapshot party_of(uint64_t id, uint64_t epoch, size_t members)
{
    net::PartySnapshot party { .id = { id }, .epoch = epoch, .leader = { 1 } };
    for (size_t i = 1; i <= members; ++i)
        party.members.push_back(member(i, "Pilot " + std::to_string(i)));
    return party;
}

// Invitations from here differ just in their id, which is what accepting, declining and closing go
// by.
net::PartyInvite invite_of(uint64_t id)
{
    return { { id }, { 40 }, { 9 }, "Nova Kane", 0 };
}

TEST(PartyView, FollowsEpochsFiveMembersAndInvitations)
{
    // One party and one invitation are carried through the whole test, so each message meets what
    // the earlier ones left behind.
    std::optional<net::PartySnapshot> party;
    std::optional<net::PartyInvite> invite;
    chat::apply_party_view(party, invite, ps::Invite { invite_of(3) });
    ASSERT_TRUE(invite);

    chat::apply_party_view(party, invite, ps::State { party_of(7, 4, 7) });
    ASSERT_TRUE(party);
    EXPECT_EQ(party->members.size(), 5u) << "a party shows its first five";
    EXPECT_FALSE(invite) << "joining a party ends the invitation";

    // Epoch 3 is below the held 4. Had this state been taken, the party would have gone down to
    // two members.
    chat::apply_party_view(party, invite, ps::State { party_of(7, 3, 2) });
    EXPECT_EQ(party->epoch, 4u) << "an older state of the same party changes nothing";
    // Epochs are compared within one party: 1 is below 4 too, but it belongs to party 8.
    chat::apply_party_view(party, invite, ps::State { party_of(8, 1, 2) });
    EXPECT_EQ(party->id.value, 8u) << "another party is taken whatever its epoch";

    chat::apply_party_view(party, invite, ps::Invite { invite_of(5) });
    chat::apply_party_view(party, invite, ps::InviteClosed { { 4 } });
    EXPECT_TRUE(invite) << "another invite's closing leaves it";
    chat::apply_party_view(party, invite, ps::State { std::nullopt });
    EXPECT_FALSE(party);
    EXPECT_TRUE(invite) << "leaving keeps the invitation";
    chat::apply_party_view(party, invite, ps::InviteClosed { { 5 } });
    EXPECT_FALSE(invite);
}

TEST(PartyCards, MemberFlags)
{
    net::PartySnapshot const party = party_of(1, 1, 3);
    struct Case {
        const char* name;
        size_t index;
        std::optional<uint64_t> own;
        PartyHudVoice voice;
        MemberFlags expected;
    };
    // The expected flags are, in order, leader, self, present, muted and speaking; the voice
    // values are the speaking pilots, the muted pilots and whether voice is enabled. In the third
    // row pilot 2 is in both lists, and the mute wins.
    Case const cases[] = {
        { "leader, self, speaking", 0, 1, { { 1 }, {}, true }, { true, true, true, false, true } },
        { "another member", 1, 1, {}, { false, false, true, false, false } },
        { "muted does not speak", 1, 1, { { 2 }, { 2 }, true }, { false, false, true, true, false } },
        { "no own pilot yet", 0, std::nullopt, {}, { true, false, true, false, false } },
    };
    for (Case const& c : cases)
        EXPECT_EQ(party_member_flags(party, party.members[c.index], c.own, c.voice), c.expected) << c.name;
    // Presence alone decides this flag: no presence, not present.
    net::PartyMember offline = member(4, "Ghost", std::nullopt);
    EXPECT_FALSE(party_member_flags(party, offline, 1, {}).present);
}

TEST(PartyCards, InitialsHealthColourAndPercent)
{
    struct InitialsCase {
        const char* name;
        const char* initials;
    };
    // Two words or more give the first letters of the first two, with runs of spaces counted as
    // one gap: "  lyra   the  third " gives LT. A single word gives its first two letters, and a
    // blank name a question mark. The accented letter is taken whole, though it is two bytes in
    // UTF-8, and is not raised to a capital.
    for (InitialsCase const c : { InitialsCase { "nova kane", "NK" }, InitialsCase { "vex", "VE" },
             InitialsCase { "", "?" }, InitialsCase { "   ", "?" }, InitialsCase { "a", "A" },
             InitialsCase { "  lyra   the  third ", "LT" }, InitialsCase { "\u00e9lan vital", "\u00e9V" } })
        EXPECT_EQ(party_member_initials(c.name), c.initials) << c.name;

    using net::PartyActivity;
    struct HealthCase {
        std::optional<net::PartyPresence> presence;
        std::optional<ImU32> colour;
        const char* percent;
    };
    // Health runs from 0 to 255. The colour goes by the exact share and the text by the rounded
    // one, so 64 and 63 both read 25% but differ in colour. Full health in Space is red as well,
    // because that is the activity's own colour. Zero health and a missing presence have no fill,
    // and the texts "0%" and "--" tell them apart.
    HealthCase const cases[] = {
        { net::PartyPresence { PartyActivity::Character, 64, 0 }, pp::success, "25%" }, // 0.251: activity colour
        { net::PartyPresence { PartyActivity::Character, 63, 0 }, pp::danger, "25%" },  // 0.247: red
        { net::PartyPresence { PartyActivity::Transition, 200, 0 }, pp::accent, "78%" },
        { net::PartyPresence { PartyActivity::Space, 255, 0 }, pp::danger, "100%" },
        { net::PartyPresence { PartyActivity::Space, 0, 0 }, std::nullopt, "0%" },
        { std::nullopt, std::nullopt, "--" },
    };
    for (HealthCase const& c : cases) {
        EXPECT_EQ(health_fill_colour(c.presence), c.colour) << c.percent;
        EXPECT_EQ(health_percent_text(c.presence), c.percent);
    }
    EXPECT_EQ(party_activity_text(std::nullopt), "OFFLINE");
    EXPECT_EQ(party_activity_text(net::PartyPresence { PartyActivity::Transition, 1, 1 }), "IN TRANSIT");
}

TEST(PartyHudGeometry, EstimateBeforeTheFirstFrame)
{
    // From the top at 12, 28 + 96 + 92 gives a bottom edge of 228. Without the party the 96 for
    // its two members falls away and the edge is at 132, whatever member count is passed.
    UiRect const both = party_hud_estimated_rect(2, true, true);
    EXPECT_EQ(both, (UiRect { 12, 12, 260, 12 + 28 + 96 + 92 }));
    EXPECT_EQ(party_hud_estimated_rect(3, false, true).y1, 12 + 28 + 92) << "no members without a party";
}

class PartyHudPanel : public ::testing::Test {
protected:
    // Each draw replaces the actions, so they hold what the last frame reported and nothing from
    // earlier ones.
    void body() { actions = show_party_hud(ui.context(), party, invite, own, nullptr, voice); }
    // Captures the fixture, not copies of its fields: a test changes party, invite or voice and
    // the next draw sees it.
    std::function<void()> draw = [this] { body(); };
    void frame() { ui.frame(draw, true); }

    test::UiHarness ui { 1280, 720 };
    std::optional<net::PartySnapshot> party;
    std::optional<net::PartyInvite> invite;
    std::optional<uint64_t> own = 1;
    PartyHudVoice voice;
    PartyHudActions actions;
};

TEST_F(PartyHudPanel, NothingToShowDrawsNothing)
{
    frame();
    EXPECT_TRUE(actions.commands.empty());
    EXPECT_FALSE(read_party_hud_area_rect(ui.context())) << "never shown";
    // The HUD's area starts at (12, 12), so this point would be inside it if there were anything
    // to show. The next test uses the same point with an invitation and gets the opposite answer.
    double const pointer[2] = { 20, 20 };
    EXPECT_FALSE(party_hud_contains_pointer(ui.context(), pointer, party, invite));
}

TEST_F(PartyHudPanel, AnInvitationIsAnsweredByItsButtons)
{
    invite = invite_of(12);
    frame();
    frame();
    EXPECT_TRUE(ui.log().has_text("INCOMING CREW LINK"));
    EXPECT_TRUE(ui.log().has_text("Nova Kane requests formation"));
    double const pointer[2] = { 20, 20 };
    EXPECT_TRUE(party_hud_contains_pointer(ui.context(), pointer, party, invite));
    ASSERT_TRUE(ui.click("ACCEPT", draw, true));
    ASSERT_EQ(actions.commands.size(), 1u);
    EXPECT_EQ(actions.commands[0], net::PartyCommand(net::party_command::Accept { { 12 } }));
    // The HUD just reports a command and leaves the invitation in place, so DECLINE can still be
    // clicked after ACCEPT. The count is 1 again because the earlier command went with its frame.
    ASSERT_TRUE(ui.click("DECLINE", draw, true));
    ASSERT_EQ(actions.commands.size(), 1u);
    EXPECT_EQ(actions.commands[0], net::PartyCommand(net::party_command::Decline { { 12 } }));
}

TEST_F(PartyHudPanel, TheRosterShowsFiveCardsAndTheVoiceButtonsToggleMutes)
{
    // The five cards cover the special cases at once: pilot 1 is leader, self and speaking, pilot
    // 2 is offline and pilot 3 is on foot with low health.
    party = party_of(3, 1, 5);
    party->members[1].presence = std::nullopt;
    party->members[2].presence = net::PartyPresence { net::PartyActivity::Character, 63, 0 };
    invite = invite_of(4);
    voice.speaking = { 1 };
    frame();
    frame();
    EXPECT_TRUE(ui.log().has_text("CREW LINK"));
    EXPECT_TRUE(ui.log().has_text("05 LINKED"));
    EXPECT_TRUE(ui.log().has_text("CMD"));
    EXPECT_TRUE(ui.log().has_text("OFFLINE"));
    EXPECT_TRUE(ui.log().has_text("--"));
    EXPECT_TRUE(ui.log().has_text("ON FOOT"));
    EXPECT_TRUE(ui.log().has_text("VOICE")) << "the leader speaks";
    ui.save_picture("chat", "party-hud");

    // Pilot 2 is offline, and can be muted all the same.
    ASSERT_TRUE(ui.click("voice:Pilot 2", draw, true));
    EXPECT_EQ(actions.mute_toggles, (std::vector<uint64_t> { 2 }));
    ASSERT_TRUE(ui.click("voice:Pilot 1", draw, true));
    EXPECT_TRUE(actions.mute_toggles.empty()) << "the own row's button takes no clicks";
    // The own button still answers the pointer with a hover text, even though it reports no mute.
    EXPECT_TRUE(ui.log().has_hover_text("Transmitting"));

    // With voice disabled another pilot's button behaves like the own one: no toggle, and a hover
    // text that gives the reason.
    voice.voice_enabled = false;
    ASSERT_TRUE(ui.click("voice:Pilot 3", draw, true));
    EXPECT_TRUE(actions.mute_toggles.empty());
    EXPECT_TRUE(ui.log().has_hover_text("Party voice disabled"));

    auto const rect = read_party_hud_area_rect(ui.context());
    ASSERT_TRUE(rect);
    // The x of 20 lies within the HUD's width, so it is the height alone, 5 below the drawn area,
    // that puts this point outside.
    double const below[2] = { 20, rect->y1 + 5 };
    EXPECT_FALSE(party_hud_contains_pointer(ui.context(), below, party, invite));
}

// The pixels of `rect` of a painted frame with a channel brighter than any
// the menu's backdrop lets through (at alpha 140 of 255 it keeps under half
// of the light beneath it): text and lit parts of a HUD above the backdrop.
size_t bright_pixels(const RgbaImage& image, const UiRect& rect)
{
    size_t count = 0;
    // The lower bound is raised to 0 before the cast, because a negative float has no value as an
    // unsigned number. The upper bound stops at the image's edge.
    for (auto y = uint32_t(std::max(0.0f, rect.y0)); y < uint32_t(std::min(float(image.height), rect.y1)); ++y)
        for (auto x = uint32_t(std::max(0.0f, rect.x0)); x < uint32_t(std::min(float(image.width), rect.x1)); ++x) {
            uint8_t const* pixel = &image.pixels[(size_t(y) * image.width + x) * 4];
            // White under the backdrop keeps 255 - 140 = 115, which leaves 35 for the backdrop's
            // own colour before a pixel would count as bright.
            if (std::max({ pixel[0], pixel[1], pixel[2] }) > 150)
                ++count;
        }
    return count;
}

// The session menu's backdrop lies over the whole screen, the party HUD and
// the chat HUD beneath it alike, even when both HUDs first showed after the
// menu's first opening and the party HUD was clicked since.
TEST_F(PartyHudPanel, TheSessionMenusBackdropDimsThePartyHudAsItDimsTheChat)
{
    chat::ChatState chat = chat::new_chat_state();
    bool menu = true;
    auto const hud_and_menu = [&] {
        body();
        (void)chat::show_chat_hud(chat, ui.context(), chat::ChatClock::now());
        if (menu)
            (void)play::show_session_menu(ui.context());
    };
    // The party is still empty during these frames, so the party HUD has nothing to show until the
    // menu has been closed again.
    ui.frames(3, hud_and_menu, true); // the menu's backdrop is made before any HUD
    menu = false;
    ui.frames(2, hud_and_menu, true);
    party = party_of(3, 1, 3);
    ui.frames(3, hud_and_menu, true);
    // ImGui brings a clicked window to the front, so from here on the order in which the windows
    // were made no longer settles what covers what.
    ASSERT_TRUE(ui.click("voice:Pilot 2", hud_and_menu, true)) << "the HUD's window takes the focus";
    ui.move_pointer(1000, 100); // no hover text
    ui.frames(2, hud_and_menu, true);
    auto const party_rect = read_party_hud_area_rect(ui.context());
    ASSERT_TRUE(party_rect);
    auto const chat_panel = chat::chat_hud_rect(1280, 720, chat.mode);
    UiRect const chat_rect { chat_panel.left, chat_panel.top, chat_panel.right, chat_panel.bottom };
    // The control picture: without enough bright pixels in both areas here, the zero counts under
    // the menu would prove nothing.
    RgbaImage const bright = ui.paint();
    ASSERT_GT(bright_pixels(bright, *party_rect), 100u) << "the party HUD's text and portraits show";
    ASSERT_GT(bright_pixels(bright, chat_rect), 100u) << "the chat HUD's text shows";

    menu = true;
    ui.frames(3, hud_and_menu, true);
    RgbaImage const dimmed = ui.paint();
    ui.save_picture("chat", "party-hud-under-the-session-menu");
    // The areas measured before the menu opened are used again, since neither the party nor the
    // chat has changed.
    EXPECT_EQ(bright_pixels(dimmed, chat_rect), 0u) << "the chat HUD lies beneath the backdrop";
    EXPECT_EQ(bright_pixels(dimmed, *party_rect), 0u) << "the party HUD lies beneath the backdrop";
}

} // namespace
} // namespace tervanix::client::hud
