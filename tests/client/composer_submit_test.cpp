/*
 * Runs submit_chat_line on prepared chat states and checks what a typed line leads to: a request
 * in the caller's list, a party command kept in the chat state, a notice, a change of tab, or
 * several of these. A test writes its line into the current tab's draft before submitting, and
 * produced reduces the result to one value for the outcome table. The other tests look at what
 * that table leaves out, such as the fields of a command, drafts across tabs, help and clearing.
 */
#include "client/chat/composer_submit.h"

#include "chat_fixture.h"

#include <gtest/gtest.h>

namespace tervanix::client::chat {
namespace {

using namespace testing;
namespace ccm = net::chat_client_message;
namespace pc = net::party_command;

// Which kind of request or party command a submit produced.
enum class Out { None, Send, ResolvePilot, Report, Command, PartyCommand };

struct Given {
    bool membership = false;
    bool in_party = false;
    bool invite = false;
    bool reply_target = false;
    ChatTab tab = ChatTab::system();
};

struct SubmitCase {
    const char* line;
    Given setup;
    bool accepted;
    Out out;
    std::optional<std::string> notice;
    ChatTab tab_after;
};

ChatState prepared(const Given& setup)
{
    ChatState chat = new_chat_state();
    if (setup.membership)
        chat.store.membership = membership(3, 8);
    if (setup.in_party)
        chat.party = net::PartyId { 1 };
    if (setup.invite)
        chat.pending_invite = net::PartyInviteId { 6 };
    if (setup.reply_target)
        chat.reply_target = participant(7, "Vega");
    chat.tab = setup.tab;
    // These two are there whatever the setup: a direct conversation with Vega on channel 40 and
    // one global message from Vega. /report needs such a message, so a name without one, like
    // Nova, is refused.
    chat.store.summaries.push_back({ 40, participant(7, "Vega"), std::nullopt, 0 });
    insert_message(chat.store, pilot_message(global_channel(), 1, 1, 7, "Vega"), false);
    return chat;
}

Out produced(const ChatState& chat, const std::vector<net::ChatRequest>& requests)
{
    // Party commands are kept in the chat state rather than in requests, so they are looked at
    // first; a case that yields one would otherwise read as None.
    if (!chat.party_commands.empty())
        return Out::PartyCommand;
    if (requests.empty())
        return Out::None;
    // The numbers are positions of alternatives in net::ChatRequest, so inserting or reordering
    // one there means changing these. Only the last request counts, and an index not listed comes
    // out as None, the same as no request.
    switch (requests.back().index()) {
    case 1: return Out::Send;
    case 5: return Out::ResolvePilot;
    case 7: return Out::Report;
    case 8: return Out::Command;
    default: return Out::None;
    }
}

TEST(ComposerSubmit, OutcomeTable)
{
    Given const none;
    Given const ready { .membership = true };
    Given const partied { .membership = true, .in_party = true };
    Given const invited { .invite = true };
    Given const replying { .reply_target = true };
    auto const sys = ChatTab::system();
    auto const global = ChatTab::global();
    auto const party = ChatTab::party();
    auto const vega = ChatTab::direct(net::PilotId { 7 });
    // This has to outlive the table, whose row keeps only a pointer to its characters. The length
    // stops the line before Vega is looked up: the short /tell gives ResolvePilot, this one gives
    // None.
    std::string const too_long = "/tell Vega " + std::string(513, 'x');

    // Without text, /global and /party select a tab; with text they send and the tab stays, so /g
    // hi remains on system. /reply moves to the direct tab in both forms, even when its message
    // turns out empty. A second slash makes the line plain text, which goes where the tab sends:
    // //x is a Send on system and a PartyCommand on party.
    std::vector<SubmitCase> const cases {
        { "hello", none, false, Out::None, "System chat is not ready", sys },
        { "hello", ready, true, Out::Send, std::nullopt, sys },
        { "/system hi", none, false, Out::None, "System chat is not ready", sys },
        { "/system", none, true, Out::None, std::nullopt, sys },
        { "/global", ready, true, Out::None, std::nullopt, global },
        { "/g hi", ready, true, Out::Send, std::nullopt, sys },
        { "/party", ready, false, Out::None, "You are not in a party", sys },
        { "/party", partied, true, Out::None, std::nullopt, party },
        { "/party hi", ready, false, Out::None, "You are not in a party", sys },
        { "/party hi", partied, true, Out::PartyCommand, std::nullopt, sys },
        { "/invite Vega", none, true, Out::PartyCommand, std::nullopt, sys },
        { "/accept", none, false, Out::None, "There is no pending party invite", sys },
        { "/accept", invited, true, Out::PartyCommand, std::nullopt, sys },
        { "/decline", invited, true, Out::PartyCommand, std::nullopt, sys },
        { "/leaveparty", none, false, Out::None, "You are not in a party", sys },
        { "/leaveparty", partied, true, Out::PartyCommand, std::nullopt, sys },
        { "/partykick Vega", partied, true, Out::PartyCommand, std::nullopt, sys },
        { "/partypromote Vega", none, false, Out::None, "You are not in a party", sys },
        { too_long.c_str(), none, false, Out::None, "message is too long", sys },
        { "/tell Vega hi", none, true, Out::ResolvePilot, std::nullopt, sys },
        { "/reply", none, false, Out::None, "There is no direct conversation to reply to", sys },
        { "/reply", replying, true, Out::None, std::nullopt, vega },
        { "/reply hi", replying, true, Out::Send, std::nullopt, vega },
        { "/reply \"  \"", replying, false, Out::None, "message is empty", vega },
        { "/clear", none, true, Out::None, std::nullopt, sys },
        { "/block Vega", none, true, Out::ResolvePilot, std::nullopt, sys },
        { "/unblock Vega", none, true, Out::ResolvePilot, std::nullopt, sys },
        { "/blocked", none, true, Out::None, "No blocked Pilots", sys },
        { "/report Vega", { .tab = party }, false, Out::None, "Open a channel before reporting", party },
        { "/report Nova", { .tab = global }, false, Out::None, "No visible message from Nova", global },
        { "/report vega", { .tab = global }, true, Out::Report, std::nullopt, global },
        { "/roll 2d6", none, true, Out::Command, std::nullopt, sys },
        { "/xyzzy", none, false, Out::None, "unknown command /xyzzy", sys },
        { "//x", partied, true, Out::Send, std::nullopt, sys },
        { "//x", { .in_party = true, .tab = party }, true, Out::PartyCommand, std::nullopt, party },
        { "hi", { .tab = vega }, true, Out::Send, std::nullopt, vega },
    };
    for (const SubmitCase& c : cases) {
        SCOPED_TRACE(c.line);
        ChatState chat = prepared(c.setup);
        chat.commands.push_back({ "roll", { "dice" }, "/roll <dice>", "Roll dice", {} });
        // Kept because submitting can move to another tab even when the line is refused. The
        // /reply row with a blank message ends on vega, but its draft must still be on system.
        ChatTab const typed_on = chat.tab;
        current_draft_mut(chat) = c.line;
        chat.mode = ChatWindowMode::Composing;
        std::vector<net::ChatRequest> requests;
        submit_chat_line(chat, requests);

        EXPECT_EQ(produced(chat, requests), c.out);
        EXPECT_EQ(chat.tab, c.tab_after);
        EXPECT_EQ(chat.notices.empty() ? std::nullopt : std::optional(chat.notices.back()), c.notice);
        // Acceptance and the notice are separate: /blocked is accepted and still leaves one. An
        // accepted line goes into sent_lines, sets the mode to Open and empties the draft of the
        // tab it ends on. A refused line does none of this, so it can be corrected and submitted
        // again.
        if (c.accepted) {
            EXPECT_EQ(chat.sent_lines.back(), c.line);
            EXPECT_EQ(chat.mode, ChatWindowMode::Open);
            EXPECT_EQ(current_draft(chat), "");
        } else {
            EXPECT_TRUE(chat.sent_lines.empty());
            EXPECT_EQ(chat.mode, ChatWindowMode::Composing);
            EXPECT_EQ(chat.drafts[typed_on], c.line);
        }
    }
}

// The draft that gets emptied is the one of the tab being opened, so the old global text is lost
// and /global remains on system.
TEST(ComposerSubmit, ATabSwitchLeavesTheCommandInTheDraftWhereItWasTyped)
{
    ChatState chat = prepared({});
    chat.drafts[ChatTab::global()] = "old global draft";
    current_draft_mut(chat) = "/global";
    std::vector<net::ChatRequest> requests;
    submit_chat_line(chat, requests);
    EXPECT_EQ(chat.tab, ChatTab::global());
    EXPECT_EQ(chat.drafts[ChatTab::global()], "");
    EXPECT_EQ(chat.drafts[ChatTab::system()], "/global");
}

TEST(ComposerSubmit, CommandsCarryTheirFields)
{
    ChatState chat = prepared({ .membership = true, .in_party = true, .invite = true });
    chat.tab = ChatTab::global();
    std::vector<net::ChatRequest> requests;
    auto submit = [&](const char* line) {
        current_draft_mut(chat) = line;
        submit_chat_line(chat, requests);
    };
    submit("/tell Vega  see   you");
    // This refers into requests, so its checks stand before the next submit, which may grow the
    // vector and move its elements. The request carries the name, while the message waits in
    // pending_pilot_actions under the request's id, with runs of spaces already reduced to one.
    auto const& resolve = std::get<ccm::ResolvePilot>(requests.back());
    EXPECT_EQ(resolve.name, "Vega");
    EXPECT_EQ(chat.pending_pilot_actions.at(resolve.request_id),
        PendingPilotAction { pending_pilot_action::Tell { "see you" } });

    submit("/report VEGA");
    EXPECT_EQ(std::get<ccm::Report>(requests.back()).reason, "Reported from chat HUD");
    EXPECT_EQ(std::get<ccm::Report>(requests.back()).message, 1u);
    submit("/report Vega flooding");
    EXPECT_EQ(std::get<ccm::Report>(requests.back()).reason, "flooding");

    chat.commands.push_back({ "roll", { "dice" }, "/roll <dice>", "Roll dice", {} });
    // The alias is matched whatever its case and is sent on as dice, not as roll. The rest is
    // split at spaces into arguments.
    submit("/DICE 2d6 +1");
    auto const& command = std::get<ccm::Command>(requests.back());
    EXPECT_EQ(command.name, "dice");
    EXPECT_EQ(command.args, (std::vector<std::string> { "2d6", "+1" }));

    submit("/accept");
    submit("/party  hello  there ");
    ASSERT_EQ(chat.party_commands.size(), 2u);
    EXPECT_EQ(std::get<pc::Accept>(chat.party_commands[0]).invite, net::PartyInviteId { 6 });
    EXPECT_EQ(std::get<pc::Chat>(chat.party_commands[1]).body, "hello there");
}

TEST(ComposerSubmit, HelpNotices)
{
    struct Case {
        const char* line;
        const char* notice;
    };
    std::vector<Case> const cases {
        { "/help", "Commands: /accept, /clear, /decline, /help, /invite, /leaveparty, /party, /partykick, /partypromote" },
        { "/help P", "/party [message] - Select or message Party chat" },
        { "/help partyleave", "/leaveparty - Leave your current party" },
        { "/help zzz", "No help for /zzz" },
        { "/help DICE", "/roll <dice> - Roll dice" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ChatState chat = new_chat_state();
        // Added for this case alone, because the plain /help row expects a list without /roll.
        if (std::string_view(c.line) == "/help DICE")
            chat.commands.push_back({ "roll", { "dice" }, "/roll <dice>", "Roll dice", {} });
        current_draft_mut(chat) = c.line;
        std::vector<net::ChatRequest> requests;
        submit_chat_line(chat, requests);
        EXPECT_EQ(chat.notices.back(), c.notice);
    }
    ChatState chat = new_chat_state();
    chat.commands.push_back({ "roll", {}, "", "", {} });
    // An added command that shares its name with a built-in one is listed once, while roll follows
    // the built-in names.
    chat.commands.push_back({ "help", {}, "", "", {} });
    current_draft_mut(chat) = "/help";
    std::vector<net::ChatRequest> requests;
    submit_chat_line(chat, requests);
    EXPECT_EQ(chat.notices.back(),
        "Commands: /accept, /clear, /decline, /help, /invite, /leaveparty, /party, /partykick, /partypromote, /roll");
}

TEST(ComposerSubmit, ClearAndBlockedByTab)
{
    ChatState chat = prepared({ .membership = true, .in_party = true });
    insert_message(chat.store, pilot_message(direct_channel(40), 2, 1, 7, "Vega"), true);
    chat.party_lines.push_back({ "Vega", "x", 0 });
    chat.party_unread = 3;
    std::vector<net::ChatRequest> requests;
    // /clear works on the open tab, so the three are selected in turn. On the party tab the unread
    // count goes with the lines.
    for (ChatTab tab : { ChatTab::global(), ChatTab::party(), ChatTab::direct(net::PilotId { 7 }) }) {
        chat.tab = tab;
        current_draft_mut(chat) = "/clear";
        submit_chat_line(chat, requests);
    }
    EXPECT_TRUE(find_channel(chat.store, global_channel())->history.empty());
    EXPECT_TRUE(find_channel(chat.store, direct_channel(40))->history.empty());
    EXPECT_TRUE(chat.party_lines.empty());
    EXPECT_EQ(chat.party_unread, 0u);

    // Neither the order given here nor the alphabet decides the list: Mote has id 2 and comes
    // before Dust with id 4.
    chat.store.blocked = { { 4, "Dust" }, { 2, "Mote" } };
    current_draft_mut(chat) = "/blocked";
    submit_chat_line(chat, requests);
    EXPECT_EQ(chat.notices.back(), "Blocked: Mote, Dust");
    // None of the four submitted lines has sent a request: clearing and listing work on the chat
    // state at hand.
    EXPECT_TRUE(requests.empty());
}

} // namespace
} // namespace tervanix::client::chat
