// The chat panels: the pure rules they draw from, then the window, the HUD
// and the composer in a headless UI frame with synthetic keys and clicks.
#include "client/chat/ui/chat_ui.h"

#include "client/chat/chat_store.h"
#include "client/play/chat_open_keys.h"
#include "engine/ui.h"
#include "tests/client/chat_fixture.h"
#include "tests/client/ui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <deque>
#include <limits>

namespace tervanix::client::chat {
namespace {

using namespace testing;
using namespace std::chrono_literals;

std::vector<net::ChatCommandSpec> server_commands()
{
    return {
        { "tell", { "w", "whisper" }, "/tell <pilot> <text>", "Direct message", net::ChatCommandPermission::Everyone },
        { "global", { "g" }, "/global <text>", "Global chat", net::ChatCommandPermission::Everyone },
        { "party", {}, "/party <text>", "Party chat", net::ChatCommandPermission::Everyone },
        { "ping", {}, "/ping", "Round trip", net::ChatCommandPermission::Everyone },
    };
}

using Words = std::vector<std::string>;

TEST(ChatCompletion, CandidatesFollowThePrefixBytesAndSortOnce)
{
    struct Case {
        const char* draft;
        Words expected;
    };
    Case const cases[] = {
        { "/p", { "p", "party", "partyinvite", "partykick", "partyleave", "partypromote", "ping" } },
        { "/P", {} },                      // case matters
        { "/g hi", {} },                   // a blank after the word
        { "/w", { "w", "whisper" } },      // aliases count
        { "/party", { "party", "partyinvite", "partykick", "partyleave", "partypromote" } }, // one "party"
        { "hi", {} },
        { "", {} },
        { "/\u00a0", {} },                 // Unicode white space
        { "/zz", {} },
    };
    for (Case const& c : cases)
        EXPECT_EQ(complete_chat_command(c.draft, server_commands()), c.expected) << c.draft;

    Words const all = complete_chat_command("/", server_commands());
    EXPECT_EQ(all.size(), 12u + 4u + 3u - 1u) << "every local word and server name and alias, party once";
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    EXPECT_EQ(all.front(), "accept");
}

TEST(ChatLabels, SystemTabTimeOfDayAndUnreadCounts)
{
    struct LabelCase {
        std::optional<std::string> display;
        const char* expected;
    };
    LabelCase const labels[] = {
        { std::nullopt, "SYSTEM" },
        { "Sol", "SYSTEM: SOL" },
        { "abcdefghijkl", "SYSTEM: ABCDEFGHIJKL" },  // 12 characters whole
        { "abcdefghijklm", "SYSTEM: ABCDEFGHI..." }, // 13: nine and dots
        { "z\u00fcrich", "SYSTEM: Z\u00fcRICH" },     // only a to z change
        { "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
            "SYSTEM: \u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9..." }, // cut on characters, not bytes
    };
    for (LabelCase const& c : labels) {
        std::optional<net::ChatSystemMembership> membership;
        if (c.display)
            membership = net::ChatSystemMembership { net::ZoneId { 1 }, *c.display, 1 };
        EXPECT_EQ(chat_system_label(membership), c.expected);
    }

    struct TimeCase {
        int64_t ms;
        const char* expected;
    };
    TimeCase const times[] = {
        { 0, "00:00" },
        { -1, "23:59" },
        { 86'399'999, "23:59" },
        { 86'400'000, "00:00" },
        { 13 * 3'600'000 + 7 * 60'000 + 59'999, "13:07" },
        { -86'400'000, "00:00" },
        { -60'001, "23:58" },
        { std::numeric_limits<int64_t>::min(), nullptr },
        { std::numeric_limits<int64_t>::max(), nullptr },
    };
    for (TimeCase const& c : times) {
        std::string const text = chat_time_of_day(c.ms);
        if (c.expected)
            EXPECT_EQ(text, c.expected) << c.ms;
        else
            EXPECT_EQ(text.size(), 5u) << "extreme times still read HH:MM";
    }

    EXPECT_EQ(chat_tab_text("GLOBAL", 3), "GLOBAL  3");
    EXPECT_EQ(chat_tab_text("GLOBAL", 0), "GLOBAL");
}

net::ChatMessage at(net::ChatMessage message, int64_t sent_at_ms)
{
    message.sent_at_ms = sent_at_ms;
    return message;
}

TEST(ChatTranscript, LinesAreTheChannelAndTheNoticesInTimeOrderEachIdOnce)
{
    ChatStore store;
    store.membership = membership(1, 1);
    insert_message(store, at(pilot_message(global_channel(), 3, 2), 50), false);
    insert_message(store, at(pilot_message(global_channel(), 1, 1), 50), false);
    insert_message(store, at(notice_message(all_notices(), 9, 1), 20), false);
    insert_message(store, at(notice_message(zone_notices(1), 8, 1), 70), false);
    insert_message(store, at(notice_message(zone_notices(2), 7, 1), 30), false); // another system's

    auto ids = [](const std::vector<net::ChatMessage>& lines) {
        std::vector<uint64_t> out;
        for (const net::ChatMessage& line : lines)
            out.push_back(line.id);
        return out;
    };
    EXPECT_EQ(ids(collect_transcript_lines(store, global_channel())), (std::vector<uint64_t> { 9, 1, 3, 8 }))
        << "by time, ties by id";
    EXPECT_EQ(ids(collect_transcript_lines(store, std::nullopt)), (std::vector<uint64_t> { 9, 8 }))
        << "no channel: the notices alone";

    // The same message in the channel and among the notices shows once.
    ChatStore twice;
    twice.channels.push_back({ global_channel(), ChannelRecord {} });
    twice.channels.back().second.history.push_back(at(notice_message(global_channel(), 5, 1), 10));
    twice.channels.push_back({ all_notices(), ChannelRecord {} });
    twice.channels.back().second.history.push_back(at(notice_message(all_notices(), 5, 1), 10));
    EXPECT_EQ(ids(collect_transcript_lines(twice, global_channel())), (std::vector<uint64_t> { 5 }));

    store.membership.reset();
    EXPECT_EQ(ids(collect_transcript_lines(store, global_channel())), (std::vector<uint64_t> { 9, 1, 3 }))
        << "system notices need a membership";
}

TEST(ChatTranscript, StickToTheNewestLineWithinFourPoints)
{
    struct Case {
        float content, visible, offset;
        bool at_newest;
    };
    Case const cases[] = {
        { 100, 200, 0, true },   // fits
        { 202, 200, 0, true },   // fits within 2 points
        { 210, 200, 0, false },
        { 500, 200, 296, true }, // 4 points from the end
        { 500, 200, 295, false },
        { 500, 200, 300, true },
    };
    for (Case const& c : cases)
        EXPECT_EQ(transcript_at_newest(c.content, c.visible, c.offset), c.at_newest)
            << c.content << " " << c.visible << " " << c.offset;
}

net::ChatMessage critical(uint64_t id, std::optional<int64_t> until, net::ChatNoticeSeverity severity
    = net::ChatNoticeSeverity::Critical)
{
    net::ChatMessage message = notice_message(all_notices(), id, id, until);
    std::get<net::chat_entry_kind::ServerNotice>(message.kind).severity = severity;
    message.body = "Reactor breach";
    return message;
}

TEST(ChatBanner, ACriticalNoticeCountsDownUntilItExpires)
{
    auto const now = ChatClock::now();
    struct Case {
        const char* name;
        bool clock;
        std::optional<int64_t> until;
        net::ChatNoticeSeverity severity;
        bool shown;
        const char* countdown;
    };
    Case const cases[] = {
        { "1.2 s left", true, 1'000'000 + 1'200, net::ChatNoticeSeverity::Critical, true, " \u00b7 2s" },
        { "1 ms left", true, 1'000'000 + 1, net::ChatNoticeSeverity::Critical, true, " \u00b7 1s" },
        { "expired", true, 1'000'000, net::ChatNoticeSeverity::Critical, false, "" },
        { "no deadline", true, std::nullopt, net::ChatNoticeSeverity::Critical, true, "" },
        { "a warning", true, std::nullopt, net::ChatNoticeSeverity::Warning, false, "" },
        { "no clock", false, 5, net::ChatNoticeSeverity::Critical, true, "" },
        { "far future", true, std::numeric_limits<int64_t>::max(), net::ChatNoticeSeverity::Critical, true, nullptr },
    };
    for (Case const& c : cases) {
        ChatStore store;
        if (c.clock)
            sync_server_clock(store, 1'000'000, now);
        store.active_notices[1] = critical(1, c.until, c.severity);
        const net::ChatMessage* chosen = choose_critical_notice(store, now);
        EXPECT_EQ(chosen != nullptr, c.shown) << c.name;
        if (chosen && c.countdown) {
            EXPECT_EQ(critical_notice_countdown(store, *chosen, now), c.countdown) << c.name;
        }
    }
}

TEST(ChatHudGeometry, PanelFollowsTheScreenAndTheMode)
{
    EXPECT_EQ(chat_hud_rect(300, 600, ChatWindowMode::Open).right - 12, 276);
    EXPECT_EQ(chat_hud_rect(1000, 600, ChatWindowMode::Open).right - 12, 440);
    struct Case {
        float screen_height;
        float panel_height;
    };
    for (Case const c : { Case { 300, 110 + 154 }, Case { 1000, 220 + 154 }, Case { 600, 168 + 154 } }) {
        ChatHudRect const rect = chat_hud_rect(800, c.screen_height, ChatWindowMode::Open);
        EXPECT_FLOAT_EQ(rect.bottom - rect.top, c.panel_height) << c.screen_height;
        EXPECT_FLOAT_EQ(rect.bottom, c.screen_height - 12);
    }
    ChatHudRect const minimised = chat_hud_rect(800, 600, ChatWindowMode::Minimised);
    EXPECT_FALSE(minimised.contains(100, 600 - 12 - 70)) << "70 points above the bottom edge is outside";
    EXPECT_TRUE(minimised.contains(100, 600 - 12 - 60));
    EXPECT_TRUE(minimised.contains(12, 600 - 12)) << "edges count";
    EXPECT_FALSE(minimised.contains(11, 590));
}

// ---- the panels in a headless frame ----

class ChatPanels : public ::testing::Test {
protected:
    ChatPanels()
    {
        chat.own_pilot = net::PilotId { 1 };
        chat.store.status = ChatLinkStatus::Ready;
        chat.store.membership = net::ChatSystemMembership { net::ZoneId { 1 }, "Sol", 1 };
        chat.commands = server_commands();
    }

    // The chat HUD's frame body; its requests are kept.
    void body()
    {
        last = show_chat_hud(chat, ui.context(), ChatClock::now());
        for (net::ChatRequest& request : last)
            requests.push_back(request);
    }
    std::function<void()> draw = [this] { body(); };
    void frame() { ui.frame(draw, true); }
    // The panel sizes itself to its content over a few frames; a click waits
    // for it to stand still.
    bool click(std::string_view label)
    {
        ui.frames(4, draw, true);
        return ui.click(label, draw, true);
    }
    void press(ImGuiKey key)
    {
        ui.key_down(key, true);
        frame();
        ui.key_down(key, false);
        frame();
    }
    void compose(std::string draft)
    {
        current_draft_mut(chat) = std::move(draft);
        chat.mode = ChatWindowMode::Composing;
        frame(); // asks for the keyboard
        frame(); // has it
    }
    bool field_focused() const { return ui.context()->ActiveId == chat_composer_field_id(); }
    size_t sends() const
    {
        return size_t(std::count_if(requests.begin(), requests.end(),
            [](const net::ChatRequest& r) { return std::holds_alternative<net::chat_client_message::Send>(r); }));
    }

    test::UiHarness ui { 1280, 720 };
    ChatState chat = new_chat_state();
    std::vector<net::ChatRequest> last;
    std::vector<net::ChatRequest> requests;
};

TEST_F(ChatPanels, EscapeFirstHidesTheCompletionsThenLetsGoOfTheKeyboard)
{
    compose("/p");
    ASSERT_TRUE(field_focused());
    press(ImGuiKey_Escape);
    EXPECT_TRUE(chat.completion_dismissed);
    EXPECT_EQ(chat.mode, ChatWindowMode::Composing);
    frame(); // the field asks for the keyboard again if the toolkit dropped it
    EXPECT_TRUE(field_focused());
    press(ImGuiKey_Escape);
    EXPECT_EQ(chat.mode, ChatWindowMode::Open);
    EXPECT_FALSE(field_focused());
    EXPECT_EQ(current_draft(chat), "/p") << "Escape keeps the draft";

    compose("hello");
    press(ImGuiKey_Escape);
    EXPECT_EQ(chat.mode, ChatWindowMode::Open) << "without completions one Escape closes";
}

// The word a Tab puts in ends in a blank, and a draft with a blank has
// nothing to complete: the next Tab changes nothing, and Escape, with no list
// left to hide, gives the keyboard up at once.
TEST_F(ChatPanels, TabCompletesTheFirstWordAndTheBlankEndsTheCompletion)
{
    compose("/p");
    EXPECT_TRUE(ui.log().has_text("/party")) << "the strip shows the words";
    press(ImGuiKey_Tab);
    EXPECT_EQ(current_draft(chat), "/p ");
    EXPECT_TRUE(field_focused()) << "Tab never moves the keyboard elsewhere";
    press(ImGuiKey_Tab);
    EXPECT_EQ(current_draft(chat), "/p ") << "a blank after the word: nothing to complete";
    press(ImGuiKey_Escape);
    EXPECT_EQ(chat.mode, ChatWindowMode::Open) << "no list to hide: Escape gives the keyboard up";

    compose("/part");
    chat.completion_index = 1; // left by an earlier Tab on the same unedited text
    press(ImGuiKey_Tab);
    EXPECT_EQ(current_draft(chat), "/partyinvite ") << "the index picks the next word";
    EXPECT_EQ(chat.completion_index, 2u);

    ui.type("x"); // an edit restarts the index
    frame();
    EXPECT_EQ(current_draft(chat), "/partyinvite x");
    EXPECT_EQ(chat.completion_index, 0u);
}

TEST_F(ChatPanels, EnterInTheFrameThatTookTheKeyboardDoesNotSend)
{
    current_draft_mut(chat) = "hello";
    chat.mode = ChatWindowMode::Composing;
    chat.focus_composer = true; // set by the opening keys in this frame
    ui.key_down(ImGuiKey_Enter, true);
    frame();
    ui.key_down(ImGuiKey_Enter, false);
    EXPECT_EQ(sends(), 0u);
    EXPECT_EQ(current_draft(chat), "hello");
    EXPECT_EQ(chat.mode, ChatWindowMode::Composing);

    chat.focus_composer = false; // the next frame's opening keys clear it
    frame();
    press(ImGuiKey_Enter);
    EXPECT_EQ(sends(), 1u);
    EXPECT_EQ(current_draft(chat), "");
    EXPECT_EQ(chat.mode, ChatWindowMode::Open) << "a sent line closes the composer";
    EXPECT_FALSE(field_focused());
}

TEST_F(ChatPanels, TheEnterThatOpensTheComposerDoesNotSendWhileItIsHeld)
{
    current_draft_mut(chat) = "o7";
    chat.mode = ChatWindowMode::Composing;
    chat.focus_composer = true;
    ui.key_down(ImGuiKey_Enter, true); // held past the key repeat delay
    for (int i = 0; i < 40; ++i) {
        frame();
        chat.focus_composer = false;
    }
    ui.key_down(ImGuiKey_Enter, false);
    frame();
    EXPECT_EQ(chat.mode, ChatWindowMode::Composing);
    EXPECT_EQ(sends(), 0u);
    EXPECT_EQ(current_draft(chat), "o7");
}

TEST_F(ChatPanels, TheOpeningKeysGiveTheFieldTheKeyboardAndTypedTextReachesTheDraft)
{
    engine::InputState input;
    input.pressed_keys.insert(engine::scan::slash);
    // The toolkit's keys by scan code, as the UI feed sets them.
    ImGui::GetIO().KeysDown[int(engine::scan::slash)] = true;
    ui.frame([&] { EXPECT_TRUE(play::handle_chat_open_keys(chat, input, ui.context(), false, true)); }, true);
    ImGui::GetIO().KeysDown[int(engine::scan::slash)] = false;
    EXPECT_EQ(current_draft(chat), "/");
    frame();
    frame();
    EXPECT_TRUE(field_focused());
    ui.type("glo");
    frame();
    EXPECT_EQ(current_draft(chat), "/glo") << "the slash stays, the caret at its end";

    // A modal takes the keyboard: the composer closes and lets go of it.
    input.pressed_keys.clear();
    ui.frame([&] { EXPECT_FALSE(play::handle_chat_open_keys(chat, input, ui.context(), true, false)); }, true);
    EXPECT_EQ(chat.mode, ChatWindowMode::Open);
    EXPECT_FALSE(field_focused());
}

// At a few frames a second each frame carries several letters: the frame
// that opens the composer carries the slash and the first letters, the next
// one (where the field takes the keyboard) carries more. Every letter lands,
// in order, whichever frame it came in; a line sent just before changes
// nothing.
TEST_F(ChatPanels, EveryLetterTypedAtAFewFramesASecondReachesTheDraft)
{
    engine::InputState input;
    // One in-world frame: the opening keys, then the HUD, as the play frame runs them.
    auto in_world_frame = [&](std::string_view typed, std::optional<engine::KeyId> key) {
        input.pressed_keys.clear();
        if (key)
            input.pressed_keys.insert(*key);
        // The toolkit's keys by scan code, as the UI feed sets them.
        for (engine::KeyId const opening : { engine::scan::slash, engine::scan::enter })
            ImGui::GetIO().KeysDown[int(opening)] = key == opening;
        if (!typed.empty())
            ui.type(typed);
        ui.frame([&] {
            // As the engine reads it inside the frame: the key queries report
            // nothing while the toolkit wants the keyboard.
            input.ui_wants_keyboard = ImGui::GetIO().WantCaptureKeyboard;
            (void)play::handle_chat_open_keys(chat, input, ui.context(), false, true);
            body();
        }, true);
    };
    struct Case {
        const char* name;
        bool after_a_sent_line;
        std::optional<engine::KeyId> opening_key;
        std::vector<std::string_view> frames; // the letters each frame carries, the first with the opening key
        std::string draft;
    };
    Case const cases[] = {
        { "slash, then letters in the next frames", false, engine::scan::slash, { "/bl", "ock", "ed" }, "/blocked" },
        { "slash alone, then letters", false, engine::scan::slash, { "/", "bloc", "ked" }, "/blocked" },
        { "straight after a sent line", true, engine::scan::slash, { "/bl", "ock", "ed" }, "/blocked" },
        { "Enter, then letters", false, engine::scan::enter, { "", "o7 ", "all" }, "o7 all" },
        { "Enter with letters, then more", true, engine::scan::enter, { "go", "od ", "luck" }, "good luck" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        chat.mode = ChatWindowMode::Open;
        current_draft_mut(chat).clear();
        in_world_frame("", std::nullopt);
        if (c.after_a_sent_line) {
            compose("on my way");
            size_t const sent = sends();
            // Enter sends; the opening key comes in the very next frame.
            ui.key_down(ImGuiKey_Enter, true);
            in_world_frame("", std::nullopt);
            ui.key_down(ImGuiKey_Enter, false);
            ASSERT_EQ(sends(), sent + 1);
            ASSERT_EQ(chat.mode, ChatWindowMode::Open);
        }
        in_world_frame(c.frames.front(), c.opening_key);
        for (size_t i = 1; i < c.frames.size(); ++i)
            in_world_frame(c.frames[i], std::nullopt);
        in_world_frame("", std::nullopt);
        EXPECT_EQ(current_draft(chat), c.draft);
        EXPECT_TRUE(field_focused());
        ui.type("!"); // the field goes on taking letters at the draft's end
        in_world_frame("", std::nullopt);
        EXPECT_EQ(current_draft(chat), c.draft + "!");
        press(ImGuiKey_Escape);
        press(ImGuiKey_Escape);
    }
}

// A fast typist at a few frames a second, through the window's input path: the
// game's input takes each key at once, the UI feed hands the same events to
// the toolkit in order, a key's press and release in frames of their own.
// The Enter that sends a line reaches the toolkit a frame or more after the
// game saw the "/" typed straight after it; the composer still opens with
// that "/" and keeps every letter.
TEST_F(ChatPanels, ALineTypedStraightAfterTheSendingEnterArrivesWhole)
{
    ImGui::SetCurrentContext(ui.context());
    ImGuiIO& io = ImGui::GetIO();
    // The toolkit's keys by scan code, as the window integration maps them.
    std::pair<ImGuiKey, int> const scan_codes[] = { { ImGuiKey_Tab, 43 }, { ImGuiKey_LeftArrow, 80 },
        { ImGuiKey_RightArrow, 79 }, { ImGuiKey_UpArrow, 82 }, { ImGuiKey_DownArrow, 81 }, { ImGuiKey_PageUp, 75 },
        { ImGuiKey_PageDown, 78 }, { ImGuiKey_Home, 74 }, { ImGuiKey_End, 77 }, { ImGuiKey_Insert, 73 },
        { ImGuiKey_Delete, 76 }, { ImGuiKey_Backspace, 42 }, { ImGuiKey_Space, 44 }, { ImGuiKey_Enter, 40 },
        { ImGuiKey_Escape, 41 }, { ImGuiKey_KeyPadEnter, 88 }, { ImGuiKey_A, 4 }, { ImGuiKey_C, 6 },
        { ImGuiKey_V, 25 }, { ImGuiKey_X, 27 }, { ImGuiKey_Y, 28 }, { ImGuiKey_Z, 29 } };
    for (auto const& [key, scan_code] : scan_codes)
        io.KeyMap[key] = scan_code;

    std::deque<engine::UiInputEvent> pending;
    engine::UiInputState feed;
    engine::InputState input;
    // A key tapped, with the text it types; the window hands each event to
    // the game's input and to the UI feed.
    auto tap = [&](char c) {
        engine::KeyId const key { c == '\n' ? uint8_t(40) : c == '/' ? uint8_t(56) : uint8_t(4 + (c - 'a')) };
        for (bool const down : { true, false }) {
            engine::handle_input_event(input, engine::KeyboardInput { key, down });
            pending.push_back(engine::UiKeyEvent { int(key), down });
            if (down && c != '\n')
                pending.push_back(engine::UiTextEvent { std::string(1, c) });
        }
    };
    // One in-world frame as the engine runs it: the feed's share, the toolkit's
    // frame with the opening keys and the HUD, then the frame's key edges go.
    auto in_world_frame = [&] {
        ImGui::SetCurrentContext(ui.context());
        engine::apply_ui_frame_input(pending, feed);
        ui.frame([&] {
            input.ui_wants_keyboard = ImGui::GetIO().WantCaptureKeyboard;
            (void)play::handle_chat_open_keys(chat, input, ui.context(), false, true);
            body();
        }, true);
        engine::clear_frame_edges(input);
    };
    struct Case {
        const char* name;
        std::vector<std::string_view> typed; // before each frame, the first from the sending Enter on
        std::string draft;
    };
    Case const cases[] = {
        { "slash in the sending Enter's frame", { "\n/bl", "ock", "ed" }, "/blocked" },
        { "slash in the next frame", { "\n", "/bl", "ock", "ed" }, "/blocked" },
        { "all of it before one frame", { "\n/blocked" }, "/blocked" },
        { "Enter opens again at once", { "\n\ngo", "od" }, "good" },
        { "Enter opens again in the next frame", { "\n", "\ngo", "od" }, "good" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        chat.mode = ChatWindowMode::Open;
        current_draft_mut(chat).clear();
        in_world_frame();
        compose("on my way");
        ASSERT_TRUE(field_focused());
        size_t const sent = sends();
        size_t const notices = chat.notices.size();
        for (std::string_view const typed : c.typed) {
            for (char const ch : typed)
                tap(ch);
            in_world_frame();
        }
        for (int i = 0; i < 40 && !pending.empty(); ++i)
            in_world_frame();
        in_world_frame();
        ASSERT_TRUE(pending.empty());
        EXPECT_EQ(sends(), sent + 1);
        EXPECT_EQ(chat.notices.size(), notices) << "the opening Enter sent no empty line";
        EXPECT_EQ(chat.mode, ChatWindowMode::Composing);
        EXPECT_EQ(current_draft(chat), c.draft);
        EXPECT_TRUE(field_focused());
    }
}

TEST_F(ChatPanels, ArrowsRecallSentLinesWhileNoCompletionShows)
{
    remember_sent_line(chat, "first");
    remember_sent_line(chat, "second");
    compose("");
    press(ImGuiKey_UpArrow);
    EXPECT_EQ(current_draft(chat), "second");
    press(ImGuiKey_UpArrow);
    EXPECT_EQ(current_draft(chat), "first");
    press(ImGuiKey_DownArrow);
    EXPECT_EQ(current_draft(chat), "second");
    press(ImGuiKey_DownArrow);
    EXPECT_EQ(current_draft(chat), "");
}

TEST_F(ChatPanels, TheWindowShowsTheChannelTabsAndHandsOnHistoryLoads)
{
    insert_message(chat.store, pilot_message(global_channel(), 11, 5, 7, "Vega"), true);
    insert_message(chat.store, pilot_message(global_channel(), 12, 6, 7, "Vega"), true);
    insert_message(chat.store, pilot_message(global_channel(), 13, 7, 7, "Vega"), true);
    channel_record_mut(chat.store, global_channel())->more_before = true;
    frame();
    frame();
    EXPECT_TRUE(ui.log().has_text("COMMS"));
    EXPECT_TRUE(ui.log().has_text("LINK"));
    EXPECT_TRUE(ui.log().has_text("SYSTEM: SOL"));
    EXPECT_TRUE(ui.log().has_text("GLOBAL  3")) << "unread count on the tab";
    ASSERT_NE(ui.item("PARTY"), nullptr);
    EXPECT_FALSE(ui.item("PARTY")->enabled) << "outside a party";
    EXPECT_TRUE(ui.log().has_text("NO TRAFFIC ON THIS CHANNEL"));

    requests.clear();
    ASSERT_TRUE(click("GLOBAL  3"));
    frame();
    EXPECT_EQ(chat.tab, ChatTab::global());
    EXPECT_TRUE(ui.log().has_text("line 12"));
    EXPECT_EQ(channel_unread(chat.store, global_channel()), 0u) << "read at the newest line";

    ASSERT_TRUE(click("LOAD EARLIER"));
    auto const load = std::find_if(requests.begin(), requests.end(), [](const net::ChatRequest& r) {
        return std::holds_alternative<net::chat_client_message::LoadHistory>(r);
    });
    ASSERT_NE(load, requests.end());
    EXPECT_EQ(std::get<net::chat_client_message::LoadHistory>(*load).before, std::optional<uint64_t>(5));
    EXPECT_EQ(std::get<net::chat_client_message::LoadHistory>(*load).limit, 50);

    ASSERT_TRUE(click("Vega"));
    EXPECT_EQ(chat.tab, ChatTab::direct(net::PilotId { 7 })) << "a pilot's name opens a direct conversation";
    frame();
    EXPECT_TRUE(ui.log().has_text("NO TRAFFIC ON THIS CHANNEL"));
}

TEST_F(ChatPanels, DirectWithoutAnyConversationStaysWhereItIsAndMinimisedShowsTheTopBar)
{
    frame();
    ASSERT_TRUE(click("DIRECT"));
    EXPECT_EQ(chat.tab, ChatTab::system());

    ASSERT_TRUE(click("_"));
    EXPECT_EQ(chat.mode, ChatWindowMode::Minimised);
    frame();
    EXPECT_TRUE(ui.log().has_text("GLOBAL"));
    EXPECT_FALSE(ui.log().has_text("NO TRAFFIC ON THIS CHANNEL")) << "no transcript while minimised";
    EXPECT_TRUE(ui.log().has_hover_text("Restore chat") || ui.item("restore") != nullptr);
    ASSERT_TRUE(click("restore"));
    EXPECT_EQ(chat.mode, ChatWindowMode::Open);

    ASSERT_TRUE(click("+"));
    EXPECT_EQ(chat.mode, ChatWindowMode::Composing);
    EXPECT_EQ(current_draft(chat), "/w ");
}

TEST_F(ChatPanels, ACriticalNoticeShowsItsBannerAndLockedChatTakesNoClicks)
{
    sync_server_clock(chat.store, 1'000'000, ChatClock::now());
    chat.store.active_notices[4] = critical(4, 1'000'000 + 30'000);
    frame();
    frame();
    EXPECT_TRUE(ui.log().has_text("CRITICAL"));
    bool countdown = false;
    for (const std::string& text : ui.log().texts)
        countdown |= text.starts_with("Reactor breach \u00b7 ");
    EXPECT_TRUE(countdown);
    ui.save_picture("chat", "chat-hud-banner");

    chat.composer_locked = true;
    frame();
    ASSERT_TRUE(click("GLOBAL"));
    EXPECT_EQ(chat.tab, ChatTab::system()) << "a locked panel is drawn but takes no clicks";
}

TEST_F(ChatPanels, QueuedRequestsFollowTheWindowsOwnInOrder)
{
    queue_chat_request(chat, net::chat_client_message::MarkRead { 1, 2 });
    queue_chat_request(chat, net::chat_client_message::MarkRead { 3, 4 });
    frame();
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(std::get<net::chat_client_message::MarkRead>(last[0]).conversation, 1u);
    EXPECT_TRUE(chat.outgoing.empty());
}

TEST_F(ChatPanels, ThePointerTestUsesPhysicalPixels)
{
    frame();
    ui.context()->IO.DisplayFramebufferScale = { 2, 2 };
    double const inside[2] = { 2 * 20.0, 2 * (720.0 - 20) };
    double const outside[2] = { 2 * 20.0, 2 * 20.0 };
    EXPECT_TRUE(chat_hud_contains_cursor(chat, ui.context(), inside));
    EXPECT_FALSE(chat_hud_contains_cursor(chat, ui.context(), outside));
}

} // namespace
} // namespace tervanix::client::chat
