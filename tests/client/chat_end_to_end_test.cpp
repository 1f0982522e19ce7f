// Two pilots chat through the test universe over QUIC on loopback: each runs
// the whole shell (account gateway, world entry, chat lane) with the real
// chat model, and types its lines into the composer as a person would.
#include "client/chat/chat_events.h"
#include "client/chat/composer_submit.h"
#include "client/chat/ui/chat_ui.h"
#include "client/play/flight_commands.h"
#include "client/play/play_events.h"
#include "client/play/play_frame_state.h"
#include "client/shell/shell.h"
#include "tests/support/universe/universe_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <thread>

namespace tervanix::client {
namespace {

namespace se = shell_event;
namespace channel_ref = net::chat_channel_ref;
using namespace std::chrono_literals;
using S = AccountScreen;

// One person at the client: a shell whose account screens take scripted events.
struct Person {
    // The account screen callback captures this, so a Person must stay at the address where it was
    // built; the fixture constructs both in place with emplace. The server has to be running
    // already, because its address is read here.
    Person(const test::UniverseServer& server)
    {
        LaunchOptions options;
        options.tls_server_name = "localhost";
        options.server_addr = server.address();
        options.insecure = true; // the test certificate is not in the system's trust
        ShellServices services;
        services.login_store = std::make_unique<MemoryLoginStore>(credentials, "localhost:1");
        services.spawn_net = [](ConnectTarget target, std::optional<SecretString> token) {
            return spawn_net_thread(std::move(target), std::move(token));
        };
        // Stands in for the account screens: one call hands over everything queued, in order, and
        // empties the queue, so an event is delivered once even though frames keep coming.
        services.show_account_screens = [this](ShellState&) {
            std::vector<ShellEvent> events(std::make_move_iterator(pending.begin()),
                std::make_move_iterator(pending.end()));
            pending.clear();
            return events;
        };
        shell.emplace(new_shell_state(options, nullptr, std::move(services), ShellClock::now()));
    }

    // Reads through shell->play without a check, so the person must be in the world. Fetch it
    // again after leaving and entering, because the play state behind it may be another one by
    // then.
    chat::ChatState& chat() { return shell->play->chat; }
    bool in_world() const { return shell->flow.screen == S::InWorld && !shell->flow.busy && shell->play; }
    // The world check must come first: it covers shell->play being empty, and the && then skips
    // the read of the chat store.
    bool chat_ready() const { return in_world() && shell->play->chat.store.status == chat::ChatLinkStatus::Ready; }

    // Types a line into the composer of the current tab and presses Enter.
    void type(const std::string& line)
    {
        // Replaces whatever draft the current tab held. No frame runs in here, so results that
        // need the server appear only once run_until has run, while answers the client gives
        // itself, such as the notices of /blocked and /help, can be read straight after the call.
        chat::current_draft_mut(chat()) = line;
        std::vector<net::ChatRequest> requests;
        chat::submit_chat_line(chat(), requests);
        for (net::ChatRequest& request : requests)
            chat::queue_chat_request(chat(), std::move(request));
    }

    // Set by its initializer before the constructor body runs, which passes it to the login store.
    // The shared pointer keeps the credentials reachable from both the Person and the store.
    std::shared_ptr<MemoryCredentials> credentials = std::make_shared<MemoryCredentials>();
    std::deque<ShellEvent> pending;
    std::optional<ShellState> shell;
    bool exit = false;
};

// Gives the same empty list for a channel the store does not know and for one without lines, so a
// wait can poll it before the channel exists. The order is that of the history.
std::vector<std::string> bodies(const chat::ChatStore& store, const net::ChatChannelRef& channel)
{
    std::vector<std::string> out;
    if (auto const* record = chat::find_channel(store, channel))
        for (const net::ChatMessage& message : record->history)
            out.push_back(message.body);
    return out;
}

// googletest builds a new fixture for each test, so each starts its own universe. That is why the
// tests can create the same account and pilot names again.
class ChatEndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        auto started = test::UniverseServer::start({});
        // A fatal failure in SetUp keeps the test body from running, so the tests may use server,
        // ada and bo without checking them.
        ASSERT_TRUE(started) << started.error().one_line();
        server = std::move(*started);
        ada.emplace(*server);
        bo.emplace(*server);
    }

    // Runs frames of both people until `done` holds; false after `limit`.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s)
    {
        // Both shells advance on each pass, even when the wait concerns one of them, because a
        // line has to leave one client and arrive at the other. The condition is read on this same
        // thread, between frames. It is first tested after one pass, and with the 5 ms sleep the
        // default 15 s allow at most 3000 passes. There is no last test after the deadline.
        auto const until = ShellClock::now() + limit;
        while (ShellClock::now() < until) {
            for (Person* person : { &*ada, &*bo })
                shell_frame(*person->shell, { ShellClock::now(), person->exit });
            if (done())
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // A new account and a new pilot, flown into the world.
    void enter_world(Person& person, const std::string& account, const std::string& pilot)
    {
        // A failed ASSERT returns from this helper alone, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well. Waiting until the flow is no longer
        // busy keeps the next events from being queued while a request is still running.
        ASSERT_TRUE(run_until([&] { return person.shell->flow.screen == S::SignIn && !person.shell->flow.busy; }));
        person.pending.push_back(se::OpenCreateAccount {});
        person.pending.push_back(se::SubmitCreateAccount { account, SecretString("correct horse"), true });
        ASSERT_TRUE(run_until([&] { return person.shell->flow.screen == S::SaveRecoveryKey; }));
        person.pending.push_back(se::RecoveryKeySaved {});
        ASSERT_TRUE(run_until([&] { return person.shell->flow.screen == S::SelectPilot && !person.shell->flow.busy; }));
        person.pending.push_back(se::OpenCreatePilot {});
        person.pending.push_back(se::SubmitCreatePilot { pilot });
        // The screen was SelectPilot before the pilot was created, so the screen alone would not
        // show that the request is done; the roster holding one pilot does.
        ASSERT_TRUE(run_until([&] {
            return person.shell->flow.screen == S::SelectPilot && !person.shell->flow.busy
                && person.shell->flow.roster.size() == 1;
        }));
        ASSERT_TRUE(person.shell->flow.selected_pilot);
        person.pending.push_back(se::PlayPilot { *person.shell->flow.selected_pilot });
        ASSERT_TRUE(run_until([&] { return person.chat_ready(); })) << pilot << " has no chat";
    }

    // Members are destroyed in reverse order, so both clients go before the server they are
    // connected to. Keep the server declared first.
    std::unique_ptr<test::UniverseServer> server;
    std::optional<Person> ada;
    std::optional<Person> bo;
};

TEST_F(ChatEndToEnd, APilotWhoReturnsToPilotSelectAndEntersAgainHasChatAgain)
{
    ASSERT_NO_FATAL_FAILURE(enter_world(*ada, "Ada_Account", "Ada_1"));
    ASSERT_NO_FATAL_FAILURE(enter_world(*bo, "Bo_Account", "Bo_2"));

    // Asks for the way out through the frame state, without a click in the interface; the shell
    // acts on it during the frames run by the next wait.
    ada->shell->play->frame.exit_request = play::exit_request_pilot_select;
    ASSERT_TRUE(run_until([&] { return ada->shell->flow.screen == S::SelectPilot && !ada->shell->flow.busy; }));
    ASSERT_TRUE(ada->shell->flow.selected_pilot);
    ada->pending.push_back(se::PlayPilot { *ada->shell->flow.selected_pilot });
    ASSERT_TRUE(run_until([&] { return ada->chat_ready(); })) << "the chat comes back with the world";

    ASSERT_TRUE(bo->chat().store.membership);
    // The channel is built from Bo's zone but looked up in Ada's store, so the test relies on both
    // new pilots being in the same system.
    net::ChatChannelRef const system = channel_ref::System { bo->chat().store.membership->zone };
    bo->type("welcome back");
    EXPECT_TRUE(run_until([&] { return bodies(ada->chat().store, system).size() == 1; }))
        << "the system channel reaches the pilot that entered again";
}

TEST_F(ChatEndToEnd, TwoPilotsTalkOnChannelsAndDirectlyAndCatchUpAfterAnOutage)
{
    ASSERT_NO_FATAL_FAILURE(enter_world(*ada, "Ada_Account", "Ada_1"));
    ASSERT_NO_FATAL_FAILURE(enter_world(*bo, "Bo_Account", "Bo_2"));

    // Each pilot's own id comes from the world's welcome.
    ASSERT_TRUE(ada->chat().own_pilot && bo->chat().own_pilot);
    EXPECT_NE(*ada->chat().own_pilot, *bo->chat().own_pilot);
    net::PilotId const ada_id = *ada->chat().own_pilot;
    ASSERT_TRUE(ada->chat().store.membership);
    net::ChatChannelRef const system = channel_ref::System { ada->chat().store.membership->zone };
    net::ChatChannelRef const global = channel_ref::Global {};

    // The system channel: Ada watches it at its newest line, Bo does not.
    chat::set_active_channel(ada->chat().store, system, true);
    // Plain text goes to the channel of the current tab. No tab has been switched yet, and the
    // chat starts on the system tab.
    ada->type("hello system");
    ASSERT_TRUE(run_until([&] { return bodies(bo->chat().store, system).size() == 1; }));
    ASSERT_TRUE(run_until([&] { return bodies(ada->chat().store, system).size() == 1; }));
    EXPECT_EQ(bodies(bo->chat().store, system), std::vector<std::string> { "hello system" });
    EXPECT_EQ(chat::channel_unread(bo->chat().store, system), 1u);
    EXPECT_EQ(chat::channel_unread(ada->chat().store, system), 0u) << "read as it arrived";
    // The send's result is a message of its own and may come after the line.
    EXPECT_TRUE(run_until([&] { return ada->chat().store.pending_sends.empty(); })) << "the send was confirmed";

    // The global channel, by its command.
    bo->type("/g hi all");
    ASSERT_TRUE(run_until([&] { return bodies(ada->chat().store, global).size() == 1; }));
    EXPECT_EQ(chat::channel_unread(ada->chat().store, global), 1u);

    // A direct line to a pilot named by text: looked up, then sent.
    ada->type("/tell bo_2 meet at the gate");
    ASSERT_TRUE(run_until([&] { return chat::direct_unread_total(bo->chat().store) == 1; }));
    ASSERT_EQ(bo->chat().store.summaries.size(), 1u);
    // The conversation's id is taken from Bo's summary and then used for both stores, which works
    // because both sides know the conversation by the same id.
    auto const conversation = bo->chat().store.summaries.front().conversation;
    net::ChatChannelRef const direct = channel_ref::Direct { conversation };
    EXPECT_EQ(bo->chat().store.summaries.front().peer.name, "Ada_1");
    EXPECT_EQ(bodies(bo->chat().store, direct), std::vector<std::string> { "meet at the gate" });
    ASSERT_TRUE(bo->chat().reply_target);
    EXPECT_EQ(bo->chat().reply_target->id, ada_id);
    // A direct tab is keyed by the other pilot's id, not by the conversation. Ada stays on this
    // tab, so her plain lines further down go to Bo.
    EXPECT_EQ(ada->chat().tab, chat::ChatTab::direct(*bo->chat().own_pilot)) << "the tell opened the tab";

    bo->type("/r on my way");
    ASSERT_TRUE(run_until([&] { return bodies(ada->chat().store, direct).size() == 2; }));
    EXPECT_EQ(bodies(ada->chat().store, direct), (std::vector<std::string> { "meet at the gate", "on my way" }));

    // Ada's chat lane goes down and comes back on the same connection: what
    // was said meanwhile arrives through the resume, once, counted unread.
    ASSERT_TRUE(server->hold_chat_lane("Ada_1", true));
    // Bo must not speak before Ada's lane is seen to be down, or the lines could arrive live and
    // the resume would go untested.
    ASSERT_TRUE(run_until([&] { return ada->chat().store.status == chat::ChatLinkStatus::Offline; }));
    chat::switch_tab(bo->chat(), chat::ChatTab::global());
    bo->type("one");
    bo->type("two");
    // Three lines are "hi all", "one" and "two". Seeing them in Bo's store shows that the server
    // has taken both new ones before Ada's lane is released.
    ASSERT_TRUE(run_until([&] { return bodies(bo->chat().store, global).size() == 3; }));
    EXPECT_EQ(bodies(ada->chat().store, global).size(), 1u);
    ASSERT_TRUE(server->hold_chat_lane("Ada_1", false));
    ASSERT_TRUE(run_until([&] { return bodies(ada->chat().store, global).size() == 3 && ada->chat_ready(); }));
    EXPECT_EQ(bodies(ada->chat().store, global), (std::vector<std::string> { "hi all", "one", "two" }));
    // All three lines came from Bo while Ada's active channel was the system, so the one from
    // before the outage still counts.
    EXPECT_EQ(chat::channel_unread(ada->chat().store, global), 3u);
    EXPECT_EQ(bodies(ada->chat().store, system), std::vector<std::string> { "hello system" });

    // Bo's connection fails. While Bo is away Ada writes twice; back in the
    // world, Bo's new chat learns of two unread lines and loads them.
    ASSERT_TRUE(server->hold_chat_lane("Bo_2", true));
    ASSERT_TRUE(server->drop_connection("Bo_2"));
    ASSERT_TRUE(run_until([&] { return bo->shell->flow.screen == S::Reconnecting; }));
    ada->type("are you there?");
    ada->type("hello?");
    // Four lines are the two from before plus these two, so both are stored by the server before
    // Bo comes back.
    ASSERT_TRUE(run_until([&] { return bodies(ada->chat().store, direct).size() == 4; }));
    EXPECT_TRUE(run_until([&] { return ada->chat().store.pending_sends.empty(); }));
    // Waits for the world and not for chat_ready, which cannot come true while the lane is held.
    // Reconnecting gets a longer limit than the default.
    ASSERT_TRUE(run_until([&] { return bo->in_world(); }, 30s));
    ASSERT_TRUE(server->hold_chat_lane("Bo_2", false));
    ASSERT_TRUE(run_until([&] { return bo->chat_ready() && !bo->chat().store.summaries.empty(); }));
    EXPECT_EQ(chat::direct_unread_total(bo->chat().store), 2u);
    ASSERT_TRUE(bo->chat().store.summaries.front().last_message);
    EXPECT_EQ(bo->chat().store.summaries.front().last_message->body, "hello?");

    chat::open_direct_conversation(bo->chat(), bo->chat().store.summaries.front().peer);
    ASSERT_TRUE(run_until([&] { return bodies(bo->chat().store, direct).size() == 4; }));
    EXPECT_EQ(bodies(bo->chat().store, direct),
        (std::vector<std::string> { "meet at the gate", "on my way", "are you there?", "hello?" }));
    EXPECT_EQ(bo->chat().store.rejected_messages, 0u);
}

TEST_F(ChatEndToEnd, ABlockedPilotsLinesNoLongerReachThePilotWhoBlockedIt)
{
    ASSERT_NO_FATAL_FAILURE(enter_world(*ada, "Ada_Account", "Ada_1"));
    ASSERT_NO_FATAL_FAILURE(enter_world(*bo, "Bo_Account", "Bo_2"));
    ASSERT_TRUE(ada->chat().store.membership);
    net::ChatChannelRef const system = channel_ref::System { ada->chat().store.membership->zone };
    net::ChatChannelRef const global = channel_ref::Global {};
    // Taken by value now, because the block list is keyed by this id and is checked against it to
    // the end of the test.
    net::PilotId const bo_id = *bo->chat().own_pilot;

    // Bo is heard before the block: a direct line opens the conversation.
    bo->type("/tell ada_1 before");
    ASSERT_TRUE(run_until([&] { return ada->chat().store.summaries.size() == 1; }));
    net::ChatChannelRef const direct = channel_ref::Direct { ada->chat().store.summaries.front().conversation };
    ASSERT_TRUE(run_until([&] { return bodies(ada->chat().store, direct).size() == 1; }));

    // The block is answered quietly: the list holds Bo, no notice is shown.
    size_t const notices = ada->chat().notices.size();
    ada->type("/block bo_2");
    ASSERT_TRUE(run_until([&] { return ada->chat().store.blocked.contains(bo_id.value); }));
    // The entry carries the pilot's proper name, Bo_2, although the command was typed in lower
    // case.
    EXPECT_EQ(ada->chat().store.blocked.at(bo_id.value), "Bo_2");
    EXPECT_EQ(ada->chat().notices.size(), notices);
    ada->type("/blocked");
    // No wait is needed here: the client answers /blocked from the list it already holds.
    EXPECT_EQ(ada->chat().notices.back(), "Blocked: Bo_2");

    // Bo's lines on every channel stop short of Ada; Bo still sees its own.
    chat::switch_tab(bo->chat(), chat::ChatTab::system());
    bo->type("on the system");
    bo->type("/g on global");
    bo->type("/tell ada_1 directly");
    // Bo's own copies and an empty list of pending sends show that the server has handled the
    // three lines. Without this, their absence at Ada could just mean they were still on the way.
    ASSERT_TRUE(run_until([&] {
        return bodies(bo->chat().store, system).size() == 1 && bodies(bo->chat().store, global).size() == 1
            && bodies(bo->chat().store, direct).size() == 2 && bo->chat().store.pending_sends.empty();
    }));
    // Serves as a marker: it is sent after Bo's lines were handled, so once it reaches Ada a
    // missing line was withheld and is not merely late.
    ada->type("/g still here");
    ASSERT_TRUE(run_until([&] { return bodies(ada->chat().store, global).size() == 1; })) << "the lane is live";
    EXPECT_EQ(bodies(ada->chat().store, global), std::vector<std::string> { "still here" });
    EXPECT_TRUE(bodies(ada->chat().store, system).empty());
    EXPECT_EQ(bodies(ada->chat().store, direct), std::vector<std::string> { "before" });
    EXPECT_EQ(chat::direct_unread_total(ada->chat().store), 1u) << "only the line from before the block";

    // A lane that comes back is told the block again, and the lines it
    // catches up on leave Bo's out.
    ASSERT_TRUE(server->hold_chat_lane("Ada_1", true));
    ASSERT_TRUE(run_until([&] { return ada->chat().store.status == chat::ChatLinkStatus::Offline; }));
    // Empties the client's own copy of the list while the lane is down. The later wait for Bo's id
    // can then be met only by the server sending the block again.
    chat::replace_blocked(ada->chat().store, {});
    bo->type("/g while you were away");
    // Bo's global channel counts "on global", Ada's "still here" and this line.
    ASSERT_TRUE(run_until([&] { return bodies(bo->chat().store, global).size() == 3; }));
    ASSERT_TRUE(server->hold_chat_lane("Ada_1", false));
    ASSERT_TRUE(run_until([&] { return ada->chat_ready() && ada->chat().store.blocked.contains(bo_id.value); }));
    ada->type("/g back");
    // At least two, not exactly two: if a blocked line slipped through as a third, the wait would
    // still end and the comparison below would show which line it was, instead of a bare timeout.
    ASSERT_TRUE(run_until([&] { return bodies(ada->chat().store, global).size() >= 2; }));
    EXPECT_EQ(bodies(ada->chat().store, global), (std::vector<std::string> { "still here", "back" }));

    // Lifted, the block lets Bo's next line through.
    ada->type("/unblock bo_2");
    ASSERT_TRUE(run_until([&] { return !ada->chat().store.blocked.contains(bo_id.value); }));
    chat::switch_tab(bo->chat(), chat::ChatTab::system());
    bo->type("heard again");
    // Ada's system channel was empty until now, so a count of one also shows that lifting the
    // block does not bring back "on the system".
    ASSERT_TRUE(run_until([&] { return bodies(ada->chat().store, system).size() == 1; }));
    EXPECT_EQ(bodies(ada->chat().store, system), std::vector<std::string> { "heard again" });
}

TEST_F(ChatEndToEnd, SystemChatFollowsThePilotThroughAGateAndReadsTheServersClock)
{
    ASSERT_NO_FATAL_FAILURE(enter_world(*ada, "Ada_Account", "Ada_1"));
    ASSERT_NO_FATAL_FAILURE(enter_world(*bo, "Bo_Account", "Bo_2"));
    ASSERT_TRUE(ada->chat().store.membership);
    // A copy, not a reference, because the membership in the store changes with the jump and the
    // old zone is still needed afterwards.
    net::ChatSystemMembership const before = *ada->chat().store.membership;
    EXPECT_EQ(before.display, "Vesta Reach");

    // The server's times are Unix milliseconds, as the party's are.
    ada->type("still at home");
    net::ChatChannelRef const home = channel_ref::System { before.zone };
    ASSERT_TRUE(run_until([&] { return bodies(ada->chat().store, home).size() == 1; }));
    int64_t const wall_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                                .count();
    // Both clocks belong to the same machine, so a minute of tolerance is generous, yet a time in
    // seconds instead of milliseconds would miss by far. Unix milliseconds fit a double exactly.
    EXPECT_NEAR(double(chat::find_channel(ada->chat().store, home)->history.front().sent_at_ms), double(wall_ms), 60'000);

    // Through the gate: the system tab, the composer and the sends follow.
    play::PlayState& flying = *ada->shell->play;
    ASSERT_TRUE(flying.game.zone && !flying.game.zone->gates.empty());
    // Copied, since the zone it comes from may change while the waits below run frames.
    auto const gate = flying.game.zone->gates.front();
    // Moves the ship on the server, 100 units to the side of the gate. The client learns of it
    // through later frames, so the wait checks the position the client itself sees, which must lie
    // inside the jump radius before the jump is requested.
    ASSERT_TRUE(server->place_ship("Ada_1", { gate.pos.x - 100, gate.pos.y }));
    ASSERT_TRUE(run_until([&] {
        auto const at = play::own_position(flying);
        return at && std::hypot(at->x - gate.pos.x, at->y - gate.pos.y) < gate.jump_radius;
    }));
    play::request_jump(flying, play::own_position(flying));
    ASSERT_TRUE(run_until([&] {
        return ada->chat().store.membership && ada->chat().store.membership->display == "Kharon Drift";
    })) << "the system chat followed the jump";
    net::ChatSystemMembership const after = *ada->chat().store.membership;
    EXPECT_NE(after.zone, before.zone);
    // Calling rfind with position 0 tests for a prefix. The label is in capitals, whereas the
    // composer hint below shows the system's name as it was given.
    EXPECT_EQ(chat::chat_system_label(after).rfind("SYSTEM: KHARON", 0), 0u) << chat::chat_system_label(after);
    chat::switch_tab(ada->chat(), chat::ChatTab::system());
    EXPECT_EQ(chat::composer_hint(ada->chat()), "Message Kharon Drift system");

    ada->type("arrived");
    net::ChatChannelRef const there = channel_ref::System { after.zone };
    ASSERT_TRUE(run_until([&] { return bodies(ada->chat().store, there).size() == 1; }));
    EXPECT_TRUE(run_until([&] { return ada->chat().store.pending_sends.empty(); })) << "the send was accepted";
    // The jump does not clear the old system's history, and "arrived" was not filed under it.
    EXPECT_EQ(bodies(ada->chat().store, home), std::vector<std::string> { "still at home" });
    // googletest evaluates the streamed text only when the check fails, so back() is not called on
    // an empty list.
    EXPECT_TRUE(ada->chat().notices.empty()) << ada->chat().notices.back();
    // Bo stayed behind and does not hear the far system.
    EXPECT_TRUE(run_until([&] { return bodies(bo->chat().store, home).size() == 1; }));
    EXPECT_TRUE(bodies(bo->chat().store, there).empty());

    // The help lists the words the server offers beside the client's own.
    ada->type("/help");
    ASSERT_FALSE(ada->chat().notices.empty());
    // Copied, because the next command adds a notice and may move the strings.
    std::string const help = ada->chat().notices.back();
    for (const char* word : { "/tell", "/block", "/unblock", "/blocked", "/report", "/reply", "/system", "/global",
             "/invite", "/clear" })
        EXPECT_NE(help.find(word), std::string::npos) << word << " in " << help;
    // The short word w is accepted here as a name for tell, and the help answers with the usage of
    // the full command.
    ada->type("/help w");
    EXPECT_EQ(ada->chat().notices.back().rfind("/tell <pilot> [message] - ", 0), 0u) << ada->chat().notices.back();
}

} // namespace
} // namespace tervanix::client
