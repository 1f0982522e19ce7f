/*
 * Builds short lists of keyboard, text, pointer, button and wheel events and checks how
 * take_frame_events shares them out over frames, and what UiInputState then shows. Events wait in
 * a deque; each pass of a test's loop takes one frame's worth off it, folds them into the state
 * with apply_ui_input and records what a reader of that frame would see. A press and its release
 * must never fall into one frame, or the state would end as if nothing had happened. The state
 * lives across the whole loop, so held keys carry over, while begin_ui_input_frame drops what
 * belongs to a single frame, such as its text.
 */
#include "engine/ui_input.h"

#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace tervanix::engine {
namespace {

// SDL scan codes.
constexpr int k_a = 4, k_b = 5, k_v = 25, k_enter = 40, k_backspace = 42, k_tab = 43, k_space = 44, k_period = 55;
constexpr int k_left_ctrl = 224, k_left_shift = 225;

// These helpers return the event variant itself, so braced lists of different event kinds convert
// to one vector type.
UiInputEvent down(int key) { return UiKeyEvent { key, true }; }
UiInputEvent up(int key) { return UiKeyEvent { key, false }; }
UiInputEvent text(std::string typed) { return UiTextEvent { std::move(typed) }; }
UiInputEvent move(float x, float y) { return UiPointerEvent { x, y, true }; }
UiInputEvent press(int button = 0) { return UiButtonEvent { button, true }; }
UiInputEvent release(int button = 0) { return UiButtonEvent { button, false }; }
UiInputEvent wheel(float lines) { return UiWheelEvent { 0, lines }; }

// Holds for letters, the space and the period alone: letter codes run on from k_a, so 'v' gives 4
// + 21 = 25, which is k_v. A digit or other sign would yield a meaningless, even negative, code.
int scancode_of(char c)
{
    if (c == ' ')
        return k_space;
    if (c == '.')
        return k_period;
    // The cast keeps std::tolower defined where char is signed. Folding case gives 'A' and 'a' the
    // same key; Shift is sent separately by typing().
    return k_a + (std::tolower(static_cast<unsigned char>(c)) - 'a');
}

// The events of typing `line` on a US keyboard, as the window system sends
// them: each key down, its text, the key up; Shift around a capital.
std::vector<UiInputEvent> typing(std::string_view line)
{
    std::vector<UiInputEvent> events;
    for (char c : line) {
        bool const capital = std::isupper(static_cast<unsigned char>(c));
        if (capital)
            events.push_back(down(k_left_shift));
        // Text sits between its key's down and up, because the queue treats a key followed by its
        // text differently from a bare key.
        events.insert(events.end(), { down(scancode_of(c)), text(std::string(1, c)), up(scancode_of(c)) });
        if (capital)
            events.push_back(up(k_left_shift));
    }
    return events;
}

// The first list is taken by value, so it can be extended in place without touching the caller's.
std::vector<UiInputEvent> joined(std::vector<UiInputEvent> a, std::vector<UiInputEvent> const& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// How many events each frame takes until none are left.
std::vector<size_t> frame_sizes(std::vector<UiInputEvent> const& events)
{
    // A copy, because take_frame_events removes what it returns from the front of the wait and the
    // cases are const.
    std::deque<UiInputEvent> pending(events.begin(), events.end());
    std::vector<size_t> sizes;
    // Ends only because each call takes at least one event while some are waiting. An empty list
    // gives no frames at all, not one frame of size 0.
    while (!pending.empty())
        sizes.push_back(take_frame_events(pending).size());
    return sizes;
}

TEST(UiInputQueue, SpreadsEventsTheToolkitCouldNotTellApartOverFrames)
{
    struct Case {
        char const* name;
        std::vector<UiInputEvent> events;
        std::vector<size_t> frames;
    };
    // The sizes can add up to less than the events sent, as releases of one key held back together
    // come out once. "Meet me at Vesta Reach." has 23 characters and 3 capitals: frame one takes
    // 23 downs, 23 texts and 3 Shift downs, 49 in all; frame two takes one release for each of the
    // 11 different keys and one for Shift, 12. For Ctrl+A after a typed a, the frames are a down
    // with its text, a up with Ctrl down, a down alone, then both up.
    Case const cases[] = {
        { "nothing waiting", {}, {} },
        { "a tap shorter than a frame is down one frame and up the next", { down(k_tab), up(k_tab) }, { 1, 1 } },
        { "two taps of one key", { down(k_enter), up(k_enter), down(k_enter), up(k_enter) }, { 1, 1, 1, 1 } },
        { "different keys share a frame", { down(k_tab), down(k_enter) }, { 2 } },
        { "typed letters share a frame, their keys let go in the next",
            { down(k_a), text("a"), up(k_a), down(k_b), text("b"), up(k_b) }, { 4, 2 } },
        { "a letter typed twice", { down(k_a), text("a"), up(k_a), down(k_a), text("a"), up(k_a) }, { 4, 1 } },
        { "a line with capitals and spaces", typing("Meet me at Vesta Reach."), { 49, 12 } },
        { "Enter after the line waits for it", joined(typing("ok"), { down(k_enter), up(k_enter) }), { 4, 3, 1 } },
        { "a letter's key without its text is a key like any other", { down(k_a), up(k_a) }, { 1, 1 } },
        { "Ctrl+A straight after typing a: the A is seen up between",
            joined(typing("a"), { down(k_left_ctrl), down(k_a), up(k_a), up(k_left_ctrl) }), { 2, 2, 1, 2 } },
        { "Tab after a Shift tap waits for Shift to be seen up", { down(k_left_shift), up(k_left_shift), down(k_tab) },
            { 1, 2 } },
        { "a click after a Shift tap likewise", { down(k_left_shift), up(k_left_shift), press() }, { 1, 2 } },
        { "text then Tab: the text lands in the first field",
            { text("pilot"), down(k_tab), up(k_tab), text("secret") }, { 1, 1, 1, 1 } },
        { "Backspace after text", { text("ab"), down(k_backspace), up(k_backspace) }, { 1, 1, 1 } },
        { "a modifier ends the text's frame", { text("x"), down(k_left_ctrl), down(k_v), up(k_v), up(k_left_ctrl) },
            { 1, 2, 2 } },
        { "Shift shares the frame of the letters it changes", { down(k_left_shift), down(k_a), text("A"), up(k_a),
            up(k_left_shift), text("b") }, { 4, 2 } },
        { "text after Tab with Shift held waits", { down(k_left_shift), down(k_tab), up(k_left_shift), text("b") },
            { 2, 2 } },
        { "a click shorter than a frame", { move(10, 20), press(), release() }, { 2, 1 } },
        { "the pointer leaves only after the click", { move(10, 20), press(), move(90, 90), release() }, { 2, 2 } },
        { "a double click", { press(), release(), press(), release() }, { 1, 1, 1, 1 } },
        { "buttons of their own share a frame", { press(0), press(1) }, { 2 } },
        { "typing after a click waits for the click", { press(), release(), text("a") }, { 1, 1, 1 } },
        { "wheel then click", { wheel(1), press(), release() }, { 1, 1, 1 } },
        { "pointer moves merge", { move(1, 1), move(2, 2), move(3, 3) }, { 3 } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(frame_sizes(c.events), c.frames) << c.name;
}

TEST(UiInputQueue, EveryPressAndReleaseIsSeenInOrder)
{
    // The second text must not overtake the Tab, or a password would land in the field that was
    // being left.
    std::deque<UiInputEvent> pending { text("ab"), down(k_tab), up(k_tab), text("pw"), down(k_backspace),
        up(k_backspace), down(k_enter), up(k_enter) };
    UiInputState state;
    std::vector<std::string> seen;
    while (!pending.empty()) {
        // Without this the text of one frame would still be there in the next, and "ab" would show
        // up again beside the Tab.
        begin_ui_input_frame(state);
        for (auto const& event : take_frame_events(pending))
            apply_ui_input(state, event);
        std::string frame = state.text;
        // Only the keys sent in this test are looked at; a held key is written as its scan code in
        // brackets, so Tab shows as [43].
        for (int key : { k_tab, k_backspace, k_enter })
            if (state.keys_down[key])
                frame += "[" + std::to_string(key) + "]";
        seen.push_back(frame);
    }
    // Seven frames: the third is Tab let go with nothing else, because "pw" waits one more frame.
    // Backspace's release and Enter's press share the sixth, being different keys, so it reads
    // [40] alone.
    std::vector<std::string> const expected { "ab", "[43]", "", "pw", "[42]", "[40]", "" };
    EXPECT_EQ(seen, expected);
}

TEST(UiInputQueue, ALineTypedBetweenTwoFramesLandsInOneAndEachKeyIsSeenDownThenUp)
{
    // At two frames a second a fast typist's forty letters arrive between
    // two frames: the next frame takes them all, with every key down, and
    // the one after sees the keys up.
    std::string const line = "Forty letters at two frames a second ok.";
    // Guards the sentence above against an edit of the line that changes its length.
    ASSERT_EQ(line.size(), 40u);
    std::deque<UiInputEvent> pending;
    for (UiInputEvent const& event : typing(line))
        pending.push_back(event);
    UiInputState state;
    std::vector<std::string> texts;
    std::vector<std::set<int>> down_keys;
    while (!pending.empty()) {
        begin_ui_input_frame(state);
        for (auto const& event : take_frame_events(pending))
            apply_ui_input(state, event);
        texts.push_back(state.text);
        std::set<int> keys;
        // Scans the whole key table instead of the typed keys, so a key that is down without
        // having been typed fails the comparison too.
        for (int key = 0; key < UiInputState::k_key_count; ++key)
            if (state.keys_down[key])
                keys.insert(key);
        down_keys.push_back(keys);
    }
    // Shift belongs in the set because the line starts with a capital F. Being a set, it folds
    // repeated letters into one key, just as the state does.
    std::set<int> typed_keys { k_left_shift };
    for (char c : line)
        typed_keys.insert(scancode_of(c));
    EXPECT_EQ(texts, (std::vector<std::string> { line, "" }));
    // The second, empty set shows that a key typed several times still needs just one frame to
    // come up.
    EXPECT_EQ(down_keys, (std::vector<std::set<int>> { typed_keys, {} }));
}

TEST(UiInputQueue, AShortcutKeySeesTheModifiersAsTheyWereWhenItWasPressed)
{
    struct Case {
        char const* name;
        std::vector<UiInputEvent> events;
        std::vector<std::string> frames; // per frame: the keys seen down, "+" joined
    };
    // Keys are listed by rising scan code, not by order of pressing, so Ctrl+V reads "25+224". In
    // the last case Shift is down with the A, down with Tab, still down once Tab is up, and
    // released last.
    Case const cases[] = {
        { "Ctrl+V", { down(k_left_ctrl), down(k_v), up(k_v), up(k_left_ctrl) }, { "25+224", "" } },
        { "Shift tapped, then Tab", { down(k_left_shift), up(k_left_shift), down(k_tab), up(k_tab) },
            { "225", "43", "" } },
        { "Shift+Tab after a capital", joined(typing("A"), { down(k_left_shift), down(k_tab), up(k_tab), up(k_left_shift) }),
            { "4+225", "43+225", "225", "" } },
    };
    for (auto const& c : cases) {
        std::deque<UiInputEvent> pending(c.events.begin(), c.events.end());
        UiInputState state;
        std::vector<std::string> seen;
        while (!pending.empty()) {
            // No begin_ui_input_frame is needed here: keys_down lasts until a release arrives, and
            // nothing else of the state is compared.
            for (auto const& event : take_frame_events(pending))
                apply_ui_input(state, event);
            std::string keys;
            for (int key = 0; key < UiInputState::k_key_count; ++key)
                if (state.keys_down[key])
                    keys += (keys.empty() ? "" : "+") + std::to_string(key);
            seen.push_back(keys);
        }
        EXPECT_EQ(seen, c.frames) << c.name;
    }
}

TEST(UiInputQueue, AClickLandsWhereThePointerWasWhenItWasMade)
{
    // Read at a few frames a second: moves and clicks of several frames'
    // worth arrive together. Each frame's state holds the pointer where the
    // press or release happened.
    std::deque<UiInputEvent> pending { move(10, 10), move(200, 120), press(), release(), move(400, 300), press(),
        move(410, 305), release() };
    UiInputState state;
    struct Seen {
        float x, y;
        bool down;
        // Needed for comparing the vectors. Exact float equality works because the coordinates are
        // passed on without arithmetic.
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    while (!pending.empty()) {
        begin_ui_input_frame(state);
        for (auto const& event : take_frame_events(pending))
            apply_ui_input(state, event);
        seen.push_back({ state.pointer_x, state.pointer_y, state.buttons_down[0] });
    }
    // The frames are both moves and the press; the release alone; the move to 400,300 with the
    // second press; the last move with its release. Had the third move joined the first release,
    // that click would have ended at the wrong place.
    std::vector<Seen> const expected { { 200, 120, true }, { 200, 120, false }, { 400, 300, true },
        { 410, 305, false } };
    EXPECT_EQ(seen, expected);
}

// After the focus is gone the release may go to another window, so a key still marked as down
// would stay stuck.
TEST(UiInputState, FocusLossLetsGoOfKeysAndButtons)
{
    UiInputState state;
    apply_ui_input(state, down(k_left_ctrl));
    apply_ui_input(state, press());
    EXPECT_TRUE(state.ctrl());
    apply_ui_input(state, UiFocusEvent { false });
    EXPECT_FALSE(state.ctrl());
    EXPECT_FALSE(state.buttons_down[0]);
    EXPECT_TRUE(state.focus_lost);
    // focus_lost is a signal for one frame: it must outlast the events of its frame and go at the
    // start of the next.
    begin_ui_input_frame(state);
    EXPECT_FALSE(state.focus_lost);
}

// The codes index fixed tables, so 600, -1 and button 7 must be dropped before any lookup.
TEST(UiInputState, OutOfRangeKeysAndButtonsAreIgnored)
{
    UiInputState state;
    apply_ui_input(state, down(600));
    apply_ui_input(state, down(-1));
    apply_ui_input(state, press(7));
    for (bool key : state.keys_down)
        EXPECT_FALSE(key);
}

} // namespace
} // namespace tervanix::engine
