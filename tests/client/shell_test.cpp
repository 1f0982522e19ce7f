// The shell frame and its effects on a fake clock, with stand-in network
// threads whose far ends the test holds: reconnect timing, cooldowns, world
// entry and the remembered login's failures.
#include "client/shell/shell.h"

#include "client/chat/chat_store.h"
#include "client/play/play_events.h"
#include "client/shell/account_ui/account_ui.h"
#include "tests/client/account_ui_harness.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tervanix::client {
namespace {

namespace se = shell_event;
namespace as = net::auth_server;
using namespace std::chrono_literals;
using S = AccountScreen;

// The network threads the shell started: their far ends and the token each
// was started with.
struct FakeNet {
    // Grows together with `tokens`: the same index in both is the same thread, and the last entry
    // is the newest. Its size therefore counts the connections a shell has started.
    std::vector<NetThreadEnds> ends;
    // An empty optional means the thread was started without a token.
    std::vector<std::optional<std::string>> tokens;
};

// Builds the channel pair without starting a thread. The shell gets the near side and the test
// keeps the far one, so events arrive only when a test sends them, and commands stay queued until
// a test reads them.
NetHandle fake_handle(FakeNet& net, std::optional<SecretString> token)
{
    NetThreadEnds ends;
    NetHandle handle = make_net_channels(ends);
    net.ends.push_back(std::move(ends));
    // The secret is revealed into a plain string so that tests can compare it.
    net.tokens.push_back(token ? std::optional<std::string>(std::string(token->reveal())) : std::nullopt);
    return handle;
}

// A test pushes messages on the newest far end, runs a frame, then checks the shell's state and
// what it sent. Time stands still unless the test moves `clock`, so a deadline can be checked to
// the millisecond. Events from the player are either drawn and clicked, in the derived fixture, or
// passed to feed_shell_event, whose effects apply_shell_effects carries out.
class ShellTest : public testing::Test {
protected:
    // Creating the state already reads the login store and starts the first connection, before a
    // frame has run. Anything that should shape the start, such as a stored login or an open
    // failure, must be set before this call.
    ShellState make_shell(bool insecure = false, AccountScreens screens = {})
    {
        LaunchOptions options;
        options.tls_server_name = "universe.example";
        options.server_addr = asio::ip::udp::endpoint(asio::ip::make_address("192.0.2.1"), 7777);
        options.insecure = insecure;
        options.cruise_ticks = 240;
        options.autopilot = true;
        ShellServices services;
        // This server name with its port is the tail of the entry name that the tests look up in
        // `credentials->entries`.
        services.login_store = std::make_unique<MemoryLoginStore>(credentials, "universe.example:7777");
        services.spawn_net = [this](ConnectTarget, std::optional<SecretString> token) {
            return fake_handle(net, std::move(token));
        };
        // Left empty by default, so these shells run without screens and the tests feed the events
        // themselves.
        services.show_account_screens = std::move(screens);
        return new_shell_state(options, nullptr, std::move(services), clock);
    }

    // `exit` is handed in with the time so that the frame can set it; tests read it back
    // afterwards.
    void frame(ShellState& shell) { shell_frame(shell, { clock, exit }); }

    // Goes to the newest thread, so after a reconnect the old connection is out of reach. Events
    // wait in the channel until the next frame, which handles several of them in the order they
    // were pushed. At least one thread must have been started.
    void push(NetEvent event) { ASSERT_TRUE(net.ends.back().events.try_send(std::move(event))); }
    void push_auth(net::AuthServerMessage message)
    {
        push(net_event::Reliable { net::server_reliable::Auth { std::move(message) } });
    }

    // The gateway requests sent on the newest thread, by variant name.
    std::vector<std::string> sent_requests()
    {
        std::vector<std::string> out;
        // Reading drains the channel: a second call returns just what was sent in between, and
        // commands of other kinds, Close among them, are discarded on the way. A test that looks
        // for Close has to read the channel itself.
        while (auto command = net.ends.back().commands.try_receive()) {
            auto const* reliable = std::get_if<net_command::Reliable>(&*command);
            if (!reliable)
                continue;
            auto const* auth = std::get_if<net::client_reliable::Auth>(&reliable->message);
            // Wrapped in an effect again to borrow its text, which gives the variant's name, as in
            // "SendAccountRequest(ListPilots)".
            if (auth)
                out.push_back(shell_effect_text(shell_effect::SendAccountRequest { auth->value }));
        }
        return out;
    }

    // Signs in and enters the world with a lease.
    void enter_world(ShellState& shell)
    {
        // Creates the play state and brings the lease; without a lease, a later loss would end on
        // ConnectionLost instead of Reconnecting.
        push_auth(as::PilotSelected { { 1 }, SecretString("ticket"), 0, SecretString("lease"), 0 });
        // Completes the entry. It must follow PilotSelected, and one frame handles both.
        push(net_event::Reliable { net::server_reliable::Welcome {} });
        frame(shell);
        ASSERT_EQ(shell.flow.screen, S::InWorld);
        ASSERT_TRUE(shell.play);
    }

    // The connection of a pilot in the world ends; 250 ms later the first
    // reconnect attempt starts a new thread.
    void lose_connection_and_try_again(ShellState& shell)
    {
        // The first frame schedules the attempt and the second runs exactly when it is due, which
        // is enough to start it. From then on `push` and `sent_requests` work on the new thread.
        push(net_event::Disconnected { "timed out" });
        frame(shell);
        clock += 250ms;
        frame(shell);
    }

    // Shared with the store inside the shell, so a test can switch failures on and off while the
    // shell runs.
    std::shared_ptr<MemoryCredentials> credentials = std::make_shared<MemoryCredentials>();
    FakeNet net;
    // Far from the clock's zero, so a time point left at its default value cannot pass for the
    // current time.
    ShellClock::time_point clock = ShellClock::time_point {} + 1000h;
    bool exit = false;
};

// No frame is run: the login is read and the connection started while the state is created.
TEST_F(ShellTest, StartsWithTheRememberedLogin)
{
    credentials->entries.insert_or_assign("vorlane/universe.example:7777", SecretString("refresh"));
    ShellState shell = make_shell();
    ASSERT_EQ(net.tokens.size(), 1u);
    EXPECT_EQ(net.tokens[0], "refresh");
    EXPECT_EQ(shell.flow.screen, S::Connecting);
}

TEST_F(ShellTest, InsecureConnectionsAreNeverOfferedTheRememberedLogin)
{
    credentials->entries.insert_or_assign("vorlane/universe.example:7777", SecretString("refresh"));
    // A trap: were the store read in spite of the insecure connection, this failure would come up.
    credentials->read_failure = "must not be read";
    ShellState shell = make_shell(true);
    ASSERT_EQ(net.tokens.size(), 1u);
    EXPECT_FALSE(net.tokens[0]);
    // Covers the other direction: a new token arrives, and the stored "refresh" must not be
    // overwritten by it.
    push_auth(as::Authenticated { SecretString("new"), 0, std::nullopt });
    frame(shell);
    EXPECT_EQ(credentials->entries.at("vorlane/universe.example:7777").reveal(), "refresh") << "nothing saved";
    // The client's own rule is no failure: the tick box said it, no error box follows on every screen.
    EXPECT_FALSE(shell.login_error) << *shell.login_error;
}

TEST_F(ShellTest, AnUnreadableStoreStartsOnConnectionLostWithoutAThread)
{
    // Stays set for the whole test, so each step that opens the store fails again.
    credentials->open_failure = "no secret service";
    ShellState shell = make_shell();
    EXPECT_TRUE(net.ends.empty());
    EXPECT_EQ(shell.flow.screen, S::ConnectionLost);
    ASSERT_TRUE(shell.flow.notice);
    EXPECT_EQ(shell.flow.notice->text,
        "Could not read remembered login: opening Windows Credential Manager entry: no secret service");

    // Feeding the event changes the flow and returns effects; applying them does the work, here
    // another read of the store. This pair takes the place of a click in tests without screens.
    apply_shell_effects(shell, clock, exit, feed_shell_event(shell.flow, shell.form, se::RetryConnection {}));
    EXPECT_EQ(shell.flow.screen, S::ConnectionLost) << "the store still cannot be read";
    EXPECT_TRUE(net.ends.empty());

    apply_shell_effects(
        shell, clock, exit, feed_shell_event(shell.flow, shell.form, se::SignInWithoutRememberedLogin {}));
    // The store still fails at this point, so the thread can start only because this way in does
    // not need the store.
    ASSERT_EQ(net.tokens.size(), 1u);
    EXPECT_FALSE(net.tokens[0]);
    EXPECT_EQ(shell.flow.screen, S::Connecting);
}

TEST_F(ShellTest, StoreFailuresBecomeTheRememberedLoginError)
{
    ShellState shell = make_shell();
    // Set after the shell was created: reading at the start succeeds, and only the later save
    // fails.
    credentials->write_failure = "the keyring is locked";
    push_auth(as::Authenticated { SecretString("token"), 0, std::nullopt });
    frame(shell);
    ASSERT_TRUE(shell.login_error);
    EXPECT_EQ(*shell.login_error, "Could not remember this login: saving remembered login: the keyring is locked");
    EXPECT_EQ(sent_requests(), std::vector<std::string> { "SendAccountRequest(ListPilots)" }) << "the flow goes on";

    // One field holds the latest failure, so the removal error takes the place of the save error
    // checked above.
    credentials->delete_failure = "permission denied";
    apply_shell_effects(shell, clock, exit, feed_shell_event(shell.flow, shell.form, se::StartSignOut {}));
    EXPECT_EQ(*shell.login_error, "Could not remove remembered login: removing remembered login: permission denied");
    // Lists SignOut alone because the check before the sign-out drained ListPilots.
    EXPECT_EQ(sent_requests(), std::vector<std::string> { "SendAccountRequest(SignOut)" });

    // Only writing works again; removal still fails. The error is therefore cleared by the
    // successful save and by nothing else.
    credentials->write_failure.reset();
    push_auth(as::Authenticated { SecretString("token2"), 0, std::nullopt });
    frame(shell);
    EXPECT_FALSE(shell.login_error) << "a later success clears it";
    EXPECT_EQ(credentials->entries.at("vorlane/universe.example:7777").reveal(), "token2");
}

TEST_F(ShellTest, WithoutAKeyringTheLoginIsKeptNowhereAndTheErrorSaysSo)
{
    ShellState shell = make_shell();
    // Has to come after make_shell: with the store already failing to open, the shell would start
    // on ConnectionLost without a thread, and no token could arrive.
    credentials->open_failure = "the name org.freedesktop.secrets was not provided by any .service files";
    push_auth(as::Authenticated { SecretString("token"), 0, std::nullopt });
    frame(shell);
    ASSERT_TRUE(shell.login_error);
    EXPECT_EQ(*shell.login_error, "Could not remember this login: opening Windows Credential Manager entry: the name "
                                  "org.freedesktop.secrets was not provided by any .service files");
    EXPECT_TRUE(credentials->entries.empty()) << "the token is kept nowhere";
    EXPECT_EQ(sent_requests(), std::vector<std::string> { "SendAccountRequest(ListPilots)" }) << "the flow goes on";
}

// The shell in front of the account screens, drawn headless in either presentation.
class ShellScreensTest : public ShellTest, public testing::WithParamInterface<AccountUi> {
protected:
    // The hook draws from the shell passed in on each frame, so the events that the screens return
    // go back into that same shell, as they do for a player.
    ShellState make_shell_with_screens()
    {
        return make_shell(false, [this](ShellState& shell) {
            return show_account_shell(screens.ui, { shell.flow, shell.form, shell.login_error, GetParam(), shell.target.tls_server_name });
        });
    }

    // Runs the shell's frame inside the harness's frame, because the account screens are drawn
    // from within shell_frame.
    void draw(ShellState& shell, int frames = 3)
    {
        for (int i = 0; i < frames; ++i)
            screens.harness.frame([&] {
                frame(shell);
                // Empty because the shell has already taken the events through its own hook.
                return std::vector<ShellEvent> {};
            });
    }

    // Finds the item by the caption recorded when it was drawn, so the screen must have been drawn
    // before. Pointer move, press and release each get a frame of their own, because ImGui sees a
    // click as a change from one frame to the next.
    void click(ShellState& shell, std::string_view caption)
    {
        auto const found = screens.ui.items.find(caption);
        ASSERT_NE(found, screens.ui.items.end()) << caption;
        // Copied before the draws below, which record the items anew.
        UiRect const rect = found->second.rect;
        // The middle of the item: edges at 100 and 300 give 200.
        screens.harness.move_pointer((rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2);
        draw(shell, 1);
        screens.harness.pointer_down(true);
        draw(shell, 1);
        screens.harness.pointer_down(false);
        draw(shell, 1);
    }

    void type_into(ShellState& shell, std::string_view caption, std::string_view text)
    {
        // The click gives the field the keyboard focus; the text then goes to whatever has that
        // focus.
        click(shell, caption);
        screens.harness.type(text);
        draw(shell, 1);
    }

    // Types the name and password and signs in as a player would: the
    // submit key in the full-screen shell, the button in the legacy window.
    void sign_in(ShellState& shell)
    {
        type_into(shell, "Username", "Nova");
        type_into(shell, "Password", "correct horse");
        if (GetParam() == AccountUi::Legacy) {
            click(shell, "Sign in");
            return;
        }
        // Focus is still in the password field after typing, so Enter submits from there. As with
        // the pointer, press and release need separate frames.
        screens.harness.key_down(ImGuiKey_Enter, true);
        draw(shell, 1);
        screens.harness.key_down(ImGuiKey_Enter, false);
        draw(shell, 1);
    }

    // What of the screen the player sees: the account card of the
    // full-screen shell, or the legacy window.
    UiRect visible_area(const ShellState& shell) const
    {
        // Must match the size the harness draws at, or the area would not line up with the
        // recorded item positions.
        UiRect const display { 0, 0, 1920, 1080 };
        if (GetParam() == AccountUi::Legacy)
            return account_window_panel(display);
        return compute_account_shell_layout(display, shell.flow.screen).workspace;
    }

    test::AccountScreensDriver screens { GetParam() };
};

// A sign-in whose token cannot be stored goes on to the pilot directory, a
// long card with a full roster; the error stays on screen there, inside the
// card and not under its fold.
TEST_P(ShellScreensTest, AFailedSaveIsInViewOnThePilotDirectoryAfterSignIn)
{
    ShellState shell = make_shell_with_screens();
    credentials->write_failure = "the keyring is locked";
    // The greeting without a login leads to the sign-in form, which the test then fills in through
    // the drawn screens.
    push_auth(as::AuthenticationRequired {});
    draw(shell);
    ASSERT_EQ(shell.flow.screen, S::SignIn);
    sign_in(shell);
    // Shows that the clicks and keys really produced the request, and drains it.
    ASSERT_EQ(sent_requests(), std::vector<std::string> { "SendAccountRequest(SignIn)" });

    push_auth(as::Authenticated { SecretString("token"), 0, std::nullopt });
    draw(shell);
    std::vector<net::PilotSummary> pilots;
    // More rows than either presentation shows at once, the legacy window's
    // short ones too: unscrolled, the error stands below the fold.
    constexpr uint16_t roster_size = 40;
    // Ids start at 1, and the roster below names pilot 1 as the chosen one.
    for (uint64_t id = 1; id <= roster_size; ++id)
        pilots.push_back({ { id }, "Pilot_" + std::to_string(id), 1'700'000'000'000, std::nullopt });
    push_auth(as::PilotRoster { pilots, roster_size, net::PilotId { 1 } });
    draw(shell, 6);
    ASSERT_EQ(shell.flow.screen, S::SelectPilot);
    std::string const error = "Could not remember this login: saving remembered login: the keyring is locked";
    ASSERT_EQ(shell.login_error, error);
    EXPECT_TRUE(credentials->entries.empty());

    RgbaImage const image = screens.harness.paint();
    // The picture is written before the position and colour checks, so it is there to look at when
    // one of them fails.
    auto const path = std::filesystem::path(TERVANIX_SOURCE_DIR) / "build/artifacts/account"
        / (account_ui_text(GetParam()) + "-pilot-directory-login-not-remembered.png");
    ASSERT_TRUE(test::write_png(path, image)) << path;
    // Items are recorded under their text, so the full error message is the key.
    auto const drawn = screens.ui.items.find(error);
    ASSERT_NE(drawn, screens.ui.items.end()) << "the error was not drawn";
    UiRect const box = drawn->second.rect;
    UiRect const area = visible_area(shell);
    // Both edges must lie inside: an error cut through by the fold fails just like one wholly
    // below it.
    EXPECT_TRUE(box.y0 >= area.y0 && box.y1 <= area.y1)
        << "the error is drawn at y " << box.y0 << " to " << box.y1 << ", outside the screen's visible " << area.y0
        << " to " << area.y1 << ": see " << path;
    // Its box's orange frame (its yellow text in the legacy window) is on the picture.
    std::array<int, 3> const colour = GetParam() == AccountUi::Legacy ? std::array { 255, 255, 0 } : std::array { 255, 160, 60 };
    // Being recorded as drawn does not prove that something is visible, as clipping can hide it.
    // Counting pixels of the expected colour in the painted image does.
    size_t shown = 0;
    // Clamped to the image, so a box reaching past its edge does not read outside the pixels. The
    // added 1 takes in the last, partly covered row: from y 100.4 to 130.6 the loop visits rows
    // 100 to 130.
    for (int y = std::max(0, int(box.y0)); y < std::min(int(image.height), int(box.y1) + 1); ++y)
        for (int x = std::max(0, int(box.x0)); x < std::min(int(image.width), int(box.x1) + 1); ++x) {
            // Rows follow one another with four bytes to a pixel. In an image 1920 wide, x 10 and
            // y 2 start at byte (2 * 1920 + 10) * 4 = 15400.
            uint8_t const* pixel = &image.pixels[(size_t(y) * image.width + size_t(x)) * 4];
            // Allows 40 steps per channel for blended edges: for the orange, red from 215 up,
            // green 120 to 200 and blue 20 to 100.
            shown += std::abs(pixel[0] - colour[0]) <= 40 && std::abs(pixel[1] - colour[1]) <= 40
                && std::abs(pixel[2] - colour[2]) <= 40;
        }
    EXPECT_GT(shown, 40u) << "the error's colour shows in " << shown << " pixels of its box: see " << path;
}

// The names make each failure show which presentation it came from.
INSTANTIATE_TEST_SUITE_P(BothPresentations, ShellScreensTest, testing::Values(AccountUi::Tervanix, AccountUi::Legacy),
    [](const auto& info) { return account_ui_text(info.param); });

TEST_F(ShellTest, ServersThatDifferByPortKeepSeparateLogins)
{
    // Both stores share one set of credentials, so only the server name with its port keeps their
    // entries apart.
    MemoryLoginStore a(credentials, "host:1");
    MemoryLoginStore b(credentials, "host:2");
    ASSERT_TRUE(a.save(SecretString("one")));
    // Two layers: the outer result says the read worked, the inner optional that no login is
    // stored. A missing login is not an error.
    EXPECT_FALSE(b.load()->has_value());
    ASSERT_TRUE(b.clear()) << "clearing nothing succeeds";
    // Read after b was cleared, so it also shows that clearing one server leaves the other's login
    // alone.
    EXPECT_EQ(a.load()->value().reveal(), "one");
}

TEST_F(ShellTest, ReconnectBacksOffAndGivesUpAfterSixtySeconds)
{
    ShellState shell = make_shell();
    enter_world(shell);
    // Kept to measure the whole window from the first loss; the failed attempts that follow must
    // not move its start.
    ShellClock::time_point const lost = clock;
    push(net_event::Disconnected { "timed out" });
    frame(shell);
    ASSERT_EQ(shell.flow.screen, S::Reconnecting);
    EXPECT_TRUE(shell.play) << "the world stays while reconnecting";

    // Each attempt fails at once; the waits double up to 4 s and stay there.
    std::vector<std::chrono::milliseconds> waits;
    ShellClock::time_point attempt_due = *shell.next_reconnect_attempt;
    waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(attempt_due - clock));
    // The 70 s bound only stops the loop if the shell does not give up by itself.
    while (shell.flow.screen == S::Reconnecting && clock - lost < 70s) {
        size_t const threads = net.ends.size();
        // Each round checks both sides of the due time: 1 ms early no thread may start, and at the
        // due time exactly one must. With the waits below, attempts fall 0.25, 0.75, 1.75, 3.75
        // and 7.75 s after the loss, then 4 s apart.
        clock = attempt_due - 1ms;
        frame(shell);
        // The window can close during this frame, and then there is no further attempt to look
        // for.
        if (shell.flow.screen != S::Reconnecting)
            break;
        EXPECT_EQ(net.ends.size(), threads) << "no attempt before it is due";
        clock = attempt_due;
        frame(shell);
        if (shell.flow.screen != S::Reconnecting)
            break;
        ASSERT_EQ(net.ends.size(), threads + 1);
        EXPECT_FALSE(net.tokens.back()) << "a reconnect attempt carries no token";
        // Reaches the thread that has just been started, so this attempt fails and the next one is
        // scheduled from the present time.
        push(net_event::Disconnected { "connect failed" });
        frame(shell);
        attempt_due = *shell.next_reconnect_attempt;
        waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(attempt_due - clock));
    }
    ASSERT_GE(waits.size(), 6u);
    EXPECT_EQ(waits[0], 250ms);
    EXPECT_EQ(waits[1], 500ms);
    EXPECT_EQ(waits[2], 1000ms);
    EXPECT_EQ(waits[3], 2000ms);
    EXPECT_EQ(waits[4], 4000ms);
    EXPECT_EQ(waits[5], 4000ms);
    EXPECT_EQ(shell.reconnect_window_start, lost) << "later losses keep the window's start";

    clock = lost + 60s;
    frame(shell);
    // Giving up drops the world, the connection and the lease together, so nothing is left to
    // resume with.
    EXPECT_EQ(shell.flow.screen, S::ConnectionLost);
    EXPECT_EQ(shell.flow.notice->text, reconnect_failed_text);
    EXPECT_FALSE(shell.play);
    EXPECT_FALSE(shell.net);
    EXPECT_FALSE(shell.flow.reconnect_lease);
}

TEST_F(ShellTest, AResumedSessionEntersTheWorldAgainWithinTheWindow)
{
    ShellState shell = make_shell();
    enter_world(shell);
    lose_connection_and_try_again(shell);
    ASSERT_EQ(net.ends.size(), 2u);
    push(net_event::Connected {});
    // With a lease in hand, the shell answers this greeting with Reconnect instead of stopping at
    // the sign-in form.
    push_auth(as::AuthenticationRequired {});
    frame(shell);
    EXPECT_EQ(sent_requests(), std::vector<std::string> { "SendAccountRequest(Reconnect)" });
    push_auth(as::PilotSelected { { 1 }, SecretString("ticket"), 0, SecretString("lease2"), 0 });
    push(net_event::Reliable { net::server_reliable::Welcome {} });
    frame(shell);
    EXPECT_EQ(shell.flow.screen, S::InWorld);
    // All three are reset on success, so another loss starts with a 250 ms wait and a full window.
    EXPECT_FALSE(shell.reconnect_window_start);
    EXPECT_FALSE(shell.next_reconnect_attempt);
    EXPECT_EQ(shell.reconnect_attempts, 0u);
}

// A resumed session keeps what the server last said of the own ship until
// its own snapshots speak; another pilot starts afresh. Neither keeps the
// lock: a world entry starts with nothing locked.
TEST_F(ShellTest, AResumedSessionKeepsTheServersLastWordForTheSamePilotOnly)
{
    struct Case {
        const char* name;
        uint64_t entering;
        bool kept;
    };
    for (const Case& c : { Case { "the same pilot", 1, true }, Case { "another pilot", 2, false } }) {
        SCOPED_TRACE(c.name);
        // Drops the far ends of the previous case, so that `back()` and the counts belong to the
        // shell made next.
        net = {};
        ShellState shell = make_shell();
        push_auth(as::PilotSelected { { 1 }, SecretString("ticket"), 0, SecretString("lease"), 0 });
        // Names the pilot, which the Welcome in enter_world leaves at its default; that is why the
        // helper is not used here.
        push(net_event::Reliable { net::server_reliable::Welcome { .pilot_id = { 1 } } });
        frame(shell);
        ASSERT_EQ(shell.flow.screen, S::InWorld);
        net::EntityState heard;
        heard.rounds = 3;
        // Both are set by hand as marks: the new play state may carry over the first, for the same
        // pilot, but not the second.
        shell.play->own_ship_last_word = heard;
        shell.play->target_lock = net::NetId { 7 };

        lose_connection_and_try_again(shell);
        push(net_event::Connected {});
        push_auth(as::AuthenticationRequired {});
        frame(shell);
        // No Welcome follows: what is kept is decided when the new play state is made, before the
        // server's world is ready.
        push_auth(as::PilotSelected { { c.entering }, SecretString("ticket"), 0, SecretString("lease2"), 0 });
        frame(shell);
        ASSERT_TRUE(shell.play);
        EXPECT_EQ(shell.play->own_ship_last_word.has_value(), c.kept);
        EXPECT_FALSE(shell.play->target_lock.has_value());
    }
}

// The shell is still connecting, so it has no session to go back to. The reason given by the
// transport becomes the notice.
TEST_F(ShellTest, ALossWithoutALeaseEndsAtOnce)
{
    ShellState shell = make_shell();
    push(net_event::Disconnected { "closed by peer" });
    frame(shell);
    EXPECT_EQ(shell.flow.screen, S::ConnectionLost);
    EXPECT_FALSE(shell.next_reconnect_attempt);
    EXPECT_EQ(shell.flow.notice->text, "closed by peer");
}

// A gateway that keeps the connection but never answers: the connection
// itself, then a request sent after a greeting.
TEST_F(ShellTest, AnUnansweredGatewayEndsAsALostConnection)
{
    // Each case takes a fresh shell to a point where the gateway owes an answer; the loop then
    // runs the same limit check on all of them.
    struct Case {
        std::string_view name;
        std::function<void(ShellState&)> wait_from; // leaves the shell waiting from `clock`
        S waiting_on;
    };
    std::vector<Case> const cases {
        { "a connection never greeted", [](ShellState&) {}, S::Connecting },
        { "the roster asked after a new account's key",
            [this](ShellState& shell) {
                // Bringing a recovery key holds the flow on its screen, so the roster is not asked
                // for until the key is confirmed.
                push_auth(as::Authenticated { std::nullopt, 0, SecretString("key") });
                frame(shell);
                shell.form.recovery_key_saved = true;
                // Counted from the start of the connection, a 10 s limit would run out 3 s after
                // the request, and the check just before the limit would fail.
                clock += 7s; // the key is read at leisure: only the request's wait counts
                apply_shell_effects(
                    shell, clock, exit, feed_shell_event(shell.flow, shell.form, se::RecoveryKeySaved {}));
            },
            S::SelectPilot },
        { "a sign-out",
            [this](ShellState& shell) {
                push_auth(as::AuthenticationRequired {});
                frame(shell);
                apply_shell_effects(
                    shell, clock, exit, feed_shell_event(shell.flow, shell.form, se::StartSignOut {}));
            },
            S::SigningOut },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net = {};
        ShellState shell = make_shell(true);
        c.wait_from(shell);
        ASSERT_EQ(shell.flow.screen, c.waiting_on);
        // Taken after the case has run, so its own 7 s are not part of the measured wait.
        ShellClock::time_point const asked = clock;

        // The limit is reached exactly at its end: 1 ms earlier the shell still waits, at the full
        // limit it gives up.
        clock = asked + gateway_answer_limit - 1ms;
        frame(shell);
        EXPECT_EQ(shell.flow.screen, c.waiting_on) << "not before the limit";
        clock = asked + gateway_answer_limit;
        frame(shell);
        EXPECT_EQ(shell.flow.screen, S::ConnectionLost);
        ASSERT_TRUE(shell.flow.notice);
        EXPECT_EQ(shell.flow.notice->text, "The account gateway did not answer within 10 seconds.");
        EXPECT_FALSE(shell.flow.busy);
        EXPECT_FALSE(shell.net);
        bool closed = false;
        // The test still holds the far end, so commands queued before the shell let go of its
        // handle can be read here.
        while (auto command = net.ends.back().commands.try_receive())
            closed = closed || std::holds_alternative<net_command::Close>(*command);
        EXPECT_TRUE(closed) << "the connection is closed, not only dropped";

        // The way on: a fresh connection that the gateway greets with the sign-in.
        apply_shell_effects(
            shell, clock, exit, feed_shell_event(shell.flow, shell.form, se::SignInWithoutRememberedLogin {}));
        EXPECT_EQ(shell.flow.screen, S::Connecting);
        push_auth(as::AuthenticationRequired {});
        frame(shell);
        EXPECT_EQ(shell.flow.screen, S::SignIn);
        clock += 1h;
        frame(shell);
        EXPECT_EQ(shell.flow.screen, S::SignIn) << "a form waits for the player, not the gateway";
    }
}

// A pilot flying in space whose live connection brings no snapshot for as
// long as the transport waits for a silent server is told so, as for a lost
// connection, and the session is resumed on a new one. Only snapshots owed
// count: docked, dead or not yet in the world, no wait runs.
TEST_F(ShellTest, AFlightWithoutSnapshotsEndsAsALostConnectionAndResumes)
{
    ShellState shell = make_shell(true);
    enter_world(shell);
    // Makes sure that the wait under test is running at all; otherwise the checks below would
    // prove nothing.
    ASSERT_TRUE(play::awaits_space_snapshots(*shell.play));
    uint64_t tick = 0;
    // Ticks rise with each call and one part makes a snapshot complete, so each can be applied
    // when it arrives.
    auto snapshot = [&] {
        push(net_event::Snapshot { net::Snapshot { .zone = {}, .tick = ++tick, .part = 0, .parts = 1 } });
    };

    // With a 10 s limit, the snapshot comes 9.999 s after entry and the next check is at 19.998 s.
    // The pilot is still in the world then only because the snapshot restarted the wait.
    clock += snapshot_silence_limit - 1ms;
    snapshot();
    frame(shell);
    ASSERT_EQ(shell.play->game.snapshots_applied, 1u);
    clock += snapshot_silence_limit - 1ms;
    frame(shell);
    EXPECT_EQ(shell.flow.screen, S::InWorld) << "counted from the last snapshot";

    // Docked or dead, the world owes no snapshots: the wait starts afresh after.
    shell.play->game.death = DeathState {};
    // Far beyond the limit, so a wait that was still running would show at once.
    clock += 1h;
    frame(shell);
    EXPECT_EQ(shell.flow.screen, S::InWorld) << "a dead pilot's silence";
    shell.play->game.death.reset();
    // Runs with the clock unchanged, to let the shell notice that the pilot flies again; the new
    // wait counts from this moment.
    frame(shell);
    clock += snapshot_silence_limit - 1ms;
    frame(shell);
    EXPECT_EQ(shell.flow.screen, S::InWorld) << "the wait started again when the pilot flew again";

    // The last millisecond completes the limit since the pilot flew again.
    clock += 1ms;
    frame(shell);
    EXPECT_EQ(shell.flow.screen, S::Reconnecting);
    ASSERT_TRUE(shell.flow.notice);
    EXPECT_EQ(shell.flow.notice->text, "The universe sent no update of the world within 10 seconds.");
    EXPECT_FALSE(shell.net);
    bool closed = false;
    while (auto command = net.ends.back().commands.try_receive())
        closed = closed || std::holds_alternative<net_command::Close>(*command);
    EXPECT_TRUE(closed) << "the connection is closed, not only dropped";
    // The silence is treated like any other loss, so the first attempt is due after the usual 250
    // ms.
    clock += 250ms;
    frame(shell);
    EXPECT_EQ(net.ends.size(), 2u) << "the session is resumed on a new connection";
}

TEST_F(ShellTest, AnAnsweredGatewayIsNotCutShort)
{
    ShellState shell = make_shell(true);
    // The first answer arrives at 9.999 s and the roster at 19.998 s, each just inside its own
    // wait. One limit over the whole exchange would have cut the second one off.
    clock += gateway_answer_limit - 1ms;
    push_auth(as::Authenticated { std::nullopt, 0, std::nullopt }); // asks for the roster at once
    frame(shell);
    ASSERT_EQ(shell.flow.screen, S::Connecting);
    ASSERT_TRUE(shell.flow.busy);
    clock += gateway_answer_limit - 1ms;
    push_auth(as::PilotRoster { {}, 3, std::nullopt });
    frame(shell);
    // Once the roster is in, nothing is owed, so even an hour of silence must not end the
    // connection.
    clock += 1h;
    frame(shell);
    EXPECT_EQ(shell.flow.screen, S::SelectPilot) << "each answer restarts the wait; an idle screen has none";
    EXPECT_TRUE(shell.net);
}

TEST_F(ShellTest, CooldownElapsesThenResumes)
{
    ShellState shell = make_shell();
    enter_world(shell);
    lose_connection_and_try_again(shell);
    // The gateway refuses for 1500 ms. The deadline counts from the frame that handles the
    // message, not from when the connection began.
    push_auth(as::Error { { net::AuthErrorCode::RateLimited, 1500 } });
    frame(shell);
    ShellClock::time_point const told = clock;
    ASSERT_TRUE(shell.cooldown_deadline);
    EXPECT_EQ(*shell.cooldown_deadline, told + 1500ms);
    EXPECT_TRUE(shell.flow.cooldown);

    // One millisecond early, nothing may be sent; the request goes out in the frame at the
    // deadline itself.
    clock = told + 1499ms;
    frame(shell);
    EXPECT_TRUE(sent_requests().empty());
    clock = told + 1500ms;
    frame(shell);
    EXPECT_FALSE(shell.flow.cooldown);
    EXPECT_FALSE(shell.cooldown_deadline);
    EXPECT_EQ(sent_requests(), std::vector<std::string> { "SendAccountRequest(Reconnect)" }) << "RetryResume";
}

TEST_F(ShellTest, AnotherMessageClearsTheCooldownAndTheWaitIsCapped)
{
    ShellState shell = make_shell();
    // The largest possible wait would overflow when turned into clock time, so the shell has to
    // cap it before adding it to the present.
    push_auth(as::Error { { net::AuthErrorCode::RateLimited, UINT64_MAX } });
    frame(shell);
    ASSERT_TRUE(shell.cooldown_deadline);
    EXPECT_EQ(*shell.cooldown_deadline, clock + 1h);
    EXPECT_EQ(cooldown_wait(UINT64_MAX), 1h);
    // Pushed together and handled in one frame: the greeting opens the sign-in form and the error
    // then puts its notice there. In the other order the notice might not survive.
    push_auth(as::AuthenticationRequired {});
    push_auth(as::Error { { net::AuthErrorCode::InvalidCredentials, std::nullopt } });
    frame(shell);
    EXPECT_FALSE(shell.cooldown_deadline);
    EXPECT_EQ(shell.flow.screen, S::SignIn) << "both messages handled in order";
    EXPECT_EQ(shell.flow.notice->text, "Username or password is incorrect.");
}

TEST_F(ShellTest, EnterWorldTwiceReplacesThePlayStateAndRestartsTheDeadline)
{
    ShellState shell = make_shell();
    // No Welcome follows in this test, so the entry stays unfinished and its 20 s deadline keeps
    // running.
    push_auth(as::PilotSelected { { 1 }, SecretString("t"), 0, SecretString("l"), 0 });
    frame(shell);
    ASSERT_TRUE(shell.play);
    // These two come from the launch options set in make_shell.
    EXPECT_EQ(shell.play->cruise_ticks, 240u);
    EXPECT_TRUE(shell.play->autopilot);
    EXPECT_EQ(*shell.world_entry_deadline, clock + 20s);
    shell.play->status_text = "first"; // marks the first play state

    clock += 5s;
    push_auth(as::PilotSelected { { 2 }, SecretString("t"), 0, SecretString("l"), 0 });
    frame(shell);
    ASSERT_TRUE(shell.play);
    EXPECT_NE(shell.play->status_text, "first") << "a new play state";
    EXPECT_EQ(*shell.world_entry_deadline, clock + 20s);

    // This is 25 s after the first entry and 20 s after the second. The first deadline passed 5 s
    // ago, so the timeout comes from the restarted one.
    clock += 20s;
    frame(shell);
    EXPECT_EQ(shell.flow.screen, S::ConnectionLost);
    EXPECT_EQ(shell.flow.notice->text, world_entry_timed_out_text);
    EXPECT_FALSE(shell.play);
    EXPECT_FALSE(shell.net) << "the connection is closed";
}

TEST_F(ShellTest, WorldEntryWithoutAThreadDoesNothing)
{
    ShellState shell = make_shell();
    // Removes the connection behind the flow's back, to run effects at a moment when there is
    // nobody to send to.
    shell.net.reset();
    apply_shell_effects(shell, clock, exit, { shell_effect::EnterWorld {} });
    EXPECT_FALSE(shell.play);
    EXPECT_FALSE(shell.world_entry_deadline);
    // An account request differs from the world entry above: with no thread to carry it, the flow
    // ends on ConnectionLost instead of waiting for an answer that cannot come.
    apply_shell_effects(shell, clock, exit, { shell_effect::SendAccountRequest { net::auth_request::ListPilots {} } });
    EXPECT_EQ(shell.flow.screen, S::ConnectionLost);
}

TEST_F(ShellTest, QuitWithoutAThreadOnlySetsTheExitFlag)
{
    ShellState shell = make_shell();
    // Quitting has no connection to close here, yet it must still set the flag.
    shell.net.reset();
    apply_shell_effects(shell, clock, exit, { shell_effect::Quit {} });
    EXPECT_TRUE(exit);
}

// On Select Pilot with the roster still on its way (the menu disabled), the
// quit that Escape gives leaves at once: the connection is closed, not
// waited on for the gateway's answer or its time limit.
TEST_F(ShellTest, AQuitWhileTheRosterIsOnItsWayLeavesAtOnce)
{
    ShellState shell = make_shell(true);
    // The key holds back the roster request; once confirmed, the request goes out and stays
    // unanswered for the rest of the test.
    push_auth(as::Authenticated { std::nullopt, 0, SecretString("key") });
    frame(shell);
    shell.form.recovery_key_saved = true;
    apply_shell_effects(shell, clock, exit, feed_shell_event(shell.flow, shell.form, se::RecoveryKeySaved {}));
    ASSERT_EQ(shell.flow.screen, S::SelectPilot);
    ASSERT_TRUE(shell.flow.busy);

    apply_shell_effects(shell, clock, exit, feed_shell_event(shell.flow, shell.form, se::QuitRequested {}));
    EXPECT_TRUE(exit);
    EXPECT_FALSE(shell.net);
    bool closed = false;
    // Read from the far end the test kept, since the shell has already given up its own handle.
    while (auto command = net.ends.back().commands.try_receive())
        closed = closed || std::holds_alternative<net_command::Close>(*command);
    EXPECT_TRUE(closed);
}

TEST_F(ShellTest, ScheduledReconnectWaitsAtMostFourSeconds)
{
    ShellState shell = make_shell();
    // Seven doublings of 250 ms would make 32 s, so this wait can only be 4 s through the cap.
    shell.reconnect_attempts = 7;
    apply_shell_effects(shell, clock, exit, { shell_effect::ScheduleReconnect {} });
    EXPECT_EQ(*shell.next_reconnect_attempt, clock + 4000ms);
    // No window was open, so scheduling opens one at the present time.
    EXPECT_EQ(*shell.reconnect_window_start, clock);
    EXPECT_FALSE(shell.net);
}

TEST_F(ShellTest, TheWorldsLeaveRequestsBecomeEvents)
{
    ShellState shell = make_shell();
    enter_world(shell);
    shell.play->frame.exit_request = play::exit_request_pilot_select;
    frame(shell);
    EXPECT_EQ(shell.flow.screen, S::ReturningToPilotSelect);
    // Cleared as soon as it is taken, or the next frame would send the same request again.
    EXPECT_EQ(shell.play->frame.exit_request, play::exit_request_none);
    EXPECT_EQ(sent_requests(), std::vector<std::string> { "SendAccountRequest(ReturnToPilotSelect)" });
    // The world is kept until this answer arrives; only then does the play state go.
    push_auth(as::ReturnedToPilotSelect {});
    frame(shell);
    EXPECT_FALSE(shell.play);
    EXPECT_EQ(shell.flow.screen, S::SelectPilot);

    // Enters again over the same connection, to try the other way out from a fresh play state.
    enter_world(shell);
    shell.play->frame.exit_request = play::exit_request_quit;
    frame(shell);
    EXPECT_TRUE(exit);
    EXPECT_FALSE(shell.net);
}

TEST_F(ShellTest, EverySessionItDropsIsHandedToTheLeaveHookFirst)
{
    ShellState shell = make_shell();
    std::vector<std::string> left; // the status text of each session, as it is dropped
    // The hook still sees the session whole, so its status text can be copied before the play
    // state is gone. The texts set below tell which session was handed over.
    shell.leave_world = [&](play::PlayState& play) { left.push_back(play.status_text); };
    enter_world(shell);
    shell.play->status_text = "returning";
    shell.play->frame.exit_request = play::exit_request_pilot_select;
    frame(shell);
    push_auth(as::ReturnedToPilotSelect {});
    frame(shell);
    EXPECT_FALSE(shell.play);
    EXPECT_EQ(left, std::vector<std::string> { "returning" }) << "return to pilot select";

    enter_world(shell);
    shell.play->status_text = "replaced";
    // A second entry without a return in between: the old session must pass through the hook
    // before the new one takes its place.
    push_auth(as::PilotSelected { { 2 }, SecretString("t"), 0, SecretString("l"), 0 });
    frame(shell);
    EXPECT_EQ(left.back(), "replaced") << "a new entry replaces the session";

    shell.play->status_text = "lost";
    push(net_event::Disconnected { "timed out" });
    frame(shell);
    // Past the 60 s window. The loss alone keeps the world for a possible resume, so the session
    // reaches the hook only when the shell gives up.
    clock += 70s;
    frame(shell);
    EXPECT_FALSE(shell.play);
    EXPECT_EQ(left.back(), "lost") << "the world ends with the connection";
}

TEST_F(ShellTest, ALostReturnThatCannotResumeStartsAfresh)
{
    credentials->entries.insert_or_assign("vorlane/universe.example:7777", SecretString("refresh"));
    ShellState shell = make_shell();
    enter_world(shell);
    shell.play->frame.exit_request = play::exit_request_pilot_select;
    frame(shell);
    // The connection ends while the return is still unanswered, and the flow notes that it has to
    // finish the return after resuming.
    push(net_event::Disconnected { "lost" });
    frame(shell);
    ASSERT_TRUE(shell.flow.return_after_resume);
    clock += 250ms;
    frame(shell);
    // Refuses the resume. Since the player was leaving the world anyway, the shell starts over
    // instead of ending on ConnectionLost.
    push_auth(as::Error { { net::AuthErrorCode::RememberedLoginRevoked, std::nullopt } });
    frame(shell);
    EXPECT_EQ(shell.flow.screen, S::Connecting);
    EXPECT_FALSE(shell.play);
    // Reconnect attempts carry no token, so this one shows that the last thread is a fresh start.
    EXPECT_EQ(net.tokens.back(), "refresh") << "connects again with the remembered login";
}

TEST_F(ShellTest, ChatAndVoiceReachOnlyAPlayState)
{
    ShellState shell = make_shell();
    // Sent before there is a play state. The frame takes it without a chat to give it to, so the
    // session checked at the end is 2.
    ASSERT_TRUE(net.ends.back().chat_events.try_send(chat_event::LaneOpened { 1 }));
    frame(shell);
    enter_world(shell);
    ASSERT_TRUE(net.ends.back().chat_events.try_send(chat_event::LaneOpened { 2 }));
    ASSERT_TRUE(net.ends.back().voice_in.try_send(net::VoiceServerPacket {}));
    frame(shell);
    EXPECT_EQ(shell.play->chat.session, 2u) << "the lane opened in the world reached the chat";
}

TEST_F(ShellTest, ChatEventsFeedTheChatStateAndItsRequestsGoOut)
{
    ShellState shell = make_shell();
    enter_world(shell);
    // Stays valid because no further thread is started in this test; a new one could move the
    // vector's elements.
    auto& ends = net.ends.back();
    ASSERT_TRUE(ends.chat_events.try_send(chat_event::LaneOpened { 5 }));
    net::ChatMessage message;
    message.id = 1;
    message.channel = net::chat_channel_ref::Global {};
    message.sequence = 4;
    message.sender = net::chat_sender::Pilot { net::PilotId { 2 }, "Vega" };
    message.body = "hello";
    // Carries lane number 5, the same as the lane opened above.
    ASSERT_TRUE(ends.chat_events.try_send(chat_event::Message { net::chat_server_message::Message { message }, 5 }));
    ASSERT_TRUE(ends.chat_events.try_send(
        chat_event::Message { net::chat_server_message::Gap { net::chat_channel_ref::Global {}, 9 }, 5 }));
    frame(shell);

    chat::ChatState const& chat = shell.play->chat;
    EXPECT_EQ(chat.session, 5u);
    EXPECT_EQ(chat::channel_unread(chat.store, net::chat_channel_ref::Global {}), 1u);
    // The order matters: opening the lane asks for Resume first, then the gap asks for what came
    // after sequence 9. The message in between adds one unread and sends no request.
    auto resume = ends.chat_requests.try_receive();
    ASSERT_TRUE(resume);
    EXPECT_TRUE(std::holds_alternative<net::chat_client_message::Resume>(*resume));
    auto catch_up = ends.chat_requests.try_receive();
    ASSERT_TRUE(catch_up);
    EXPECT_EQ(std::get<net::chat_client_message::CatchUp>(*catch_up).after, 9u);
}

} // namespace
} // namespace tervanix::client
