#include "engine/ui_input.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace tervanix::engine {
namespace {

// SDL scan codes.
constexpr int k_a = 4, k_b = 5, k_v = 25, k_enter = 40, k_backspace = 42, k_tab = 43, k_left_ctrl = 224;

UiInputEvent down(int key) { return UiKeyEvent { key, true }; }
UiInputEvent up(int key) { return UiKeyEvent { key, false }; }
UiInputEvent text(std::string typed) { return UiTextEvent { std::move(typed) }; }
UiInputEvent move(float x, float y) { return UiPointerEvent { x, y, true }; }
UiInputEvent press(int button = 0) { return UiButtonEvent { button, true }; }
UiInputEvent release(int button = 0) { return UiButtonEvent { button, false }; }
UiInputEvent wheel(float lines) { return UiWheelEvent { 0, lines }; }

// How many events each frame takes until none are left.
std::vector<size_t> frame_sizes(std::vector<UiInputEvent> const& events)
{
    std::deque<UiInputEvent> pending(events.begin(), events.end());
    std::vector<size_t> sizes;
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
    Case const cases[] = {
        { "nothing waiting", {}, {} },
        { "a tap shorter than a frame is down one frame and up the next", { down(k_tab), up(k_tab) }, { 1, 1 } },
        { "two taps of one key", { down(k_enter), up(k_enter), down(k_enter), up(k_enter) }, { 1, 1, 1, 1 } },
        { "different keys share a frame", { down(k_tab), down(k_enter) }, { 2 } },
        { "typed letters share a frame with their text",
            { down(k_a), text("a"), up(k_a), down(k_b), text("b"), up(k_b) }, { 2, 3, 1 } },
        { "text then Tab: the text lands in the first field",
            { text("pilot"), down(k_tab), up(k_tab), text("secret") }, { 1, 1, 1, 1 } },
        { "Backspace after text", { text("ab"), down(k_backspace), up(k_backspace) }, { 1, 1, 1 } },
        { "a modifier ends the text's frame", { text("x"), down(k_left_ctrl), down(k_v), up(k_v), up(k_left_ctrl) },
            { 1, 2, 2 } },
        { "text after Shift let go waits a frame", { down(225), down(k_a), text("A"), up(k_a), up(225), text("b") },
            { 2, 3, 1 } },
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
    std::deque<UiInputEvent> pending { text("ab"), down(k_tab), up(k_tab), text("pw"), down(k_backspace),
        up(k_backspace), down(k_enter), up(k_enter) };
    UiInputState state;
    std::vector<std::string> seen;
    while (!pending.empty()) {
        begin_ui_input_frame(state);
        for (auto const& event : take_frame_events(pending))
            apply_ui_input(state, event);
        std::string frame = state.text;
        for (int key : { k_tab, k_backspace, k_enter })
            if (state.keys_down[key])
                frame += "[" + std::to_string(key) + "]";
        seen.push_back(frame);
    }
    std::vector<std::string> const expected { "ab", "[43]", "", "pw", "[42]", "[40]", "" };
    EXPECT_EQ(seen, expected);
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
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    while (!pending.empty()) {
        begin_ui_input_frame(state);
        for (auto const& event : take_frame_events(pending))
            apply_ui_input(state, event);
        seen.push_back({ state.pointer_x, state.pointer_y, state.buttons_down[0] });
    }
    std::vector<Seen> const expected { { 200, 120, true }, { 200, 120, false }, { 400, 300, true },
        { 410, 305, false } };
    EXPECT_EQ(seen, expected);
}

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
    begin_ui_input_frame(state);
    EXPECT_FALSE(state.focus_lost);
}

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
