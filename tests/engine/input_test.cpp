/*
 * Follows InputState through a frame: events enter through handle_input_event, the query functions
 * read the result, and clear_frame_edges drops what belongs to that frame alone. The later tests
 * run update_cursor_capture against a fake window that logs its calls, so the order of grab and
 * visibility changes can be compared as a list. The two parts meet in the captured flag:
 * update_cursor_capture sets it, and add_raw_mouse_motion adds to mouse_delta only while it and
 * the focus flag are both set. Focus and the UI flags decide both what the queries report and
 * whether the cursor may stay grabbed.
 */
#include "engine/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tervanix::engine {
namespace {

constexpr KeyId k_w = static_cast<KeyId>(26);
constexpr KeyId k_e = static_cast<KeyId>(8);
constexpr ButtonId k_left { ButtonKind::Left, 0 };
constexpr ButtonId k_other7 { ButtonKind::Other, 7 };

KeyboardInput key(KeyId id, bool pressed, bool synthetic = false) { return { id, pressed, synthetic }; }

// Events are applied in list order and no frame is ended here, so several calls add to the same
// frame until clear_frame_edges runs.
void feed(InputState& input, std::vector<InputEvent> const& events)
{
    for (auto const& event : events)
        handle_input_event(input, event);
}

TEST(InputState, KeyEventsWithinAFrame)
{
    struct Case {
        char const* name;
        std::vector<InputEvent> events;
        bool held;
        bool pressed;
    };
    // A release takes the key out of held_keys but not out of pressed_keys, so a tap that begins
    // and ends within one frame is still seen. Focus loss is stricter and empties both.
    Case const cases[] = {
        { "press", { key(k_w, true) }, true, true },
        { "press and release in one frame", { key(k_w, true), key(k_w, false) }, false, true },
        { "auto-repeat is one press", { key(k_w, true), key(k_w, true), key(k_w, true) }, true, true },
        { "synthetic press ignored", { key(k_w, true, true) }, false, false },
        { "no physical key code ignored", { KeyboardInput { std::nullopt, true, false } }, false, false },
        { "release of a key never pressed", { key(k_w, false) }, false, false },
        { "focus loss empties the sets", { key(k_w, true), FocusChanged { false } }, false, false },
    };
    for (auto const& c : cases) {
        InputState input;
        feed(input, c.events);
        EXPECT_EQ(input.held_keys.contains(k_w), c.held) << c.name;
        EXPECT_EQ(input.pressed_keys.contains(k_w), c.pressed) << c.name;
    }
}

TEST(InputState, AutoRepeatPressesOnlyInTheFirstFrame)
{
    InputState input;
    feed(input, { key(k_w, true) });
    EXPECT_TRUE(key_pressed(input, k_w));
    clear_frame_edges(input);
    // The clear left k_w in held_keys, so these presses count as repeats and must not refill
    // pressed_keys.
    feed(input, { key(k_w, true), key(k_w, true) }); // repeats while held
    EXPECT_TRUE(key_held(input, k_w));
    EXPECT_FALSE(key_pressed(input, k_w));
}

TEST(InputState, FocusLossThenSyntheticKeysNeedARealPress)
{
    InputState input;
    // Non-zero starting values separate what focus loss resets from what it keeps: the motion is
    // dropped, while the wheel and the cursor position survive.
    input.mouse_delta[0] = 4;
    input.wheel = 2;
    input.cursor[0] = 10;
    feed(input, { key(k_w, true), MouseInput { k_left, true }, FocusChanged { false } });
    EXPECT_FALSE(input.focused);
    EXPECT_TRUE(input.held_keys.empty());
    EXPECT_TRUE(input.pressed_keys.empty());
    EXPECT_TRUE(input.held_buttons.empty());
    EXPECT_TRUE(input.pressed_buttons.empty());
    EXPECT_EQ(input.mouse_delta[0], 0.0);
    EXPECT_EQ(input.wheel, 2.0);    // kept
    EXPECT_EQ(input.cursor[0], 10.0); // kept

    // The window layer reports the key still down on focus gain: synthetic.
    feed(input, { FocusChanged { true }, key(k_w, true, true) });
    EXPECT_TRUE(input.focused);
    EXPECT_FALSE(key_held(input, k_w));
    // The synthetic press recorded nothing, so this real one counts as new and sets both held and
    // pressed.
    feed(input, { key(k_w, true) });
    EXPECT_TRUE(key_held(input, k_w));
    EXPECT_TRUE(key_pressed(input, k_w));
}

TEST(InputState, QueriesFilterByUiAndFocus)
{
    InputState input;
    feed(input, { key(k_e, true), MouseInput { k_other7, true } });
    input.ui_wants_keyboard = true;
    input.ui_wants_pointer = true;
    // The plain queries give way to the UI flags. The _focused variants and the functions
    // returning whole sets ignore those flags and still report the same key and button.
    EXPECT_FALSE(key_held(input, k_e));
    EXPECT_FALSE(key_pressed(input, k_e));
    EXPECT_TRUE(key_held_focused(input, k_e));
    EXPECT_TRUE(keys_pressed(input).contains(k_e));
    EXPECT_FALSE(mouse_button_held(input, k_other7));
    EXPECT_FALSE(mouse_button_pressed(input, k_other7));
    EXPECT_TRUE(mouse_button_held_focused(input, k_other7));
    EXPECT_TRUE(mouse_buttons_pressed(input).contains(k_other7));

    // Setting the flag directly leaves the held sets full, unlike a FocusChanged event, which
    // would empty them. The false answers below therefore come from the focus check in the
    // queries.
    input.focused = false;
    EXPECT_FALSE(key_held_focused(input, k_e));
    EXPECT_FALSE(mouse_button_held_focused(input, k_other7));
}

TEST(InputState, WheelAndCursor)
{
    struct Case {
        InputEvent event;
        double wheel;
    };
    // Forty pixels count as one line: 120 / 40 gives 3 and -20 / 40 gives -0.5. Line events are
    // taken as they are.
    Case const cases[] = {
        { WheelPixels { 0.0, 120.0 }, 3.0 },
        { WheelPixels { 500.0, -20.0 }, -0.5 }, // horizontal part ignored
        { WheelLines { 0.0f, 1.5f }, 1.5 },
        { WheelLines { 7.0f, 0.0f }, 0.0 },
    };
    for (auto const& c : cases) {
        InputState input;
        handle_input_event(input, c.event);
        EXPECT_DOUBLE_EQ(input.wheel, c.wheel);
    }
    InputState input;
    // Both units add up in one wheel value: 1 line plus 40 / 40 makes 2.
    feed(input, { WheelLines { 0.0f, 1.0f }, WheelPixels { 0.0, 40.0 }, CursorMoved { 12.5, 99.0 } });
    EXPECT_DOUBLE_EQ(input.wheel, 2.0);
    EXPECT_EQ(input.cursor[0], 12.5);
    EXPECT_EQ(input.cursor[1], 99.0);
    clear_frame_edges(input);
    EXPECT_EQ(input.wheel, 0.0);
}

TEST(InputState, RawMotionNeedsCaptureAndFocus)
{
    struct Case {
        bool captured;
        bool focused;
        double expected_x;
        double expected_y;
    };
    // Motion accumulates over calls, so x is 1 + 3 = 4 and y is 2 - 1 = 1. With either flag off,
    // both calls are dropped.
    Case const cases[] = {
        { true, true, 4.0, 1.0 },
        { false, true, 0.0, 0.0 },
        { true, false, 0.0, 0.0 },
    };
    for (auto const& c : cases) {
        InputState input;
        input.captured = c.captured;
        input.focused = c.focused;
        add_raw_mouse_motion(input, 1.0, 2.0);
        add_raw_mouse_motion(input, 3.0, -1.0);
        EXPECT_EQ(input.mouse_delta[0], c.expected_x);
        EXPECT_EQ(input.mouse_delta[1], c.expected_y);
    }
}

TEST(InputState, ClearingKeepsHeldAndClearsEdges)
{
    InputState input;
    feed(input, { key(k_w, true), MouseInput { k_left, true } });
    input.gamepad.pressed = 0b101;
    input.gamepad.held = 0b101;
    // Without capture the motion below would be discarded, and the final check for a zero delta
    // would prove nothing.
    input.captured = true;
    add_raw_mouse_motion(input, 5, 5);
    clear_frame_edges(input);
    EXPECT_TRUE(input.held_keys.contains(k_w));
    EXPECT_TRUE(input.held_buttons.contains(k_left));
    EXPECT_TRUE(input.pressed_keys.empty());
    EXPECT_TRUE(input.pressed_buttons.empty());
    EXPECT_EQ(input.gamepad.pressed, 0u);
    EXPECT_EQ(input.gamepad.held, 0b101u);
    EXPECT_EQ(input.mouse_delta[0], 0.0);
}

// A window whose grab modes can be refused; it records what it was asked.
class FakeWindow final : public CursorWindow {
public:
    // Each flag makes one grab mode fail. The tests change them between calls to play a window
    // system that supports only some modes or refuses for a while.
    bool refuse_locked = false;
    bool refuse_confined = false;
    bool refuse_release = false;
    std::vector<std::string> calls;

    // Every request is logged before the refusal is decided, so failed attempts show up in calls
    // as well.
    Result<void> set_cursor_grab(CursorGrab grab) override
    {
        switch (grab) {
        case CursorGrab::Locked:
            calls.push_back("locked");
            if (refuse_locked)
                return make_error("locked refused");
            return {};
        case CursorGrab::Confined:
            calls.push_back("confined");
            if (refuse_confined)
                return make_error("confined refused");
            return {};
        case CursorGrab::None:
            calls.push_back("none");
            if (refuse_release)
                return make_error("release refused");
            return {};
        }
        // Reached only if grab holds a value that none of the cases above names.
        return {};
    }

    void set_cursor_visible(bool visible) override { calls.push_back(visible ? "show" : "hide"); }
};

using Calls = std::vector<std::string>;

TEST(CursorCapture, FallsBackFromLockedToConfined)
{
    struct Case {
        char const* name;
        bool refuse_locked;
        bool refuse_confined;
        bool ok;
        bool captured;
        Calls calls;
    };
    // Confined is tried only after locked is refused, and the cursor is hidden only once a grab
    // has succeeded. If both fail, the cursor is shown, so the user is not left without a pointer.
    Case const cases[] = {
        { "locked", false, false, true, true, { "locked", "hide" } },
        { "confined fallback", true, false, true, true, { "locked", "confined", "hide" } },
        { "both refused", true, true, false, false, { "locked", "confined", "show" } },
    };
    for (auto const& c : cases) {
        InputState input;
        input.capture_wish = true;
        FakeWindow window;
        window.refuse_locked = c.refuse_locked;
        window.refuse_confined = c.refuse_confined;
        auto result = update_cursor_capture(input, window);
        EXPECT_EQ(result.has_value(), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(result.error().message(), "confined refused") << c.name; // the second error
        }
        EXPECT_EQ(input.captured, c.captured) << c.name;
        // The decision is recorded as applied even when both modes were refused. That keeps a
        // failing grab from being attempted again on every update.
        EXPECT_EQ(input.capture_applied, CaptureDecision::Grab) << c.name;
        EXPECT_EQ(window.calls, c.calls) << c.name;

        // The same decision is not retried.
        window.calls.clear();
        // Success here means that there was nothing to do, even in the case where the grab itself
        // had failed.
        EXPECT_TRUE(update_cursor_capture(input, window));
        EXPECT_TRUE(window.calls.empty()) << c.name;
    }
}

TEST(CursorCapture, ReleaseAppliedOnceWithoutAWish)
{
    InputState input;
    FakeWindow window;
    // A fresh state has no release on record, so the first update sends one although nothing was
    // grabbed. Later updates find the decision unchanged and leave the window alone.
    EXPECT_TRUE(update_cursor_capture(input, window));
    EXPECT_EQ(window.calls, (Calls { "none", "show" }));
    EXPECT_EQ(input.capture_applied, CaptureDecision::Release);
    window.calls.clear();
    EXPECT_TRUE(update_cursor_capture(input, window));
    EXPECT_TRUE(window.calls.empty());
}

TEST(CursorCapture, FollowsUiPointerAndFocus)
{
    InputState input;
    input.capture_wish = true;
    FakeWindow window;
    ASSERT_TRUE(update_cursor_capture(input, window));
    ASSERT_TRUE(input.captured);
    // Leaves a non-zero delta behind, so the zero checked after the release shows that pending
    // motion is discarded.
    add_raw_mouse_motion(input, 3, 4);

    // The UI takes the pointer: released, motion dropped.
    input.ui_wants_pointer = true;
    // The log is emptied before each step so that the comparison covers just the next update.
    window.calls.clear();
    ASSERT_TRUE(update_cursor_capture(input, window));
    EXPECT_EQ(window.calls, (Calls { "none", "show" }));
    EXPECT_FALSE(input.captured);
    EXPECT_EQ(input.mouse_delta[0], 0.0);

    // The UI lets go: grabbed again.
    input.ui_wants_pointer = false;
    window.calls.clear();
    ASSERT_TRUE(update_cursor_capture(input, window));
    EXPECT_EQ(window.calls, (Calls { "locked", "hide" }));
    EXPECT_TRUE(input.captured);

    // Focus loss releases, focus gain grabs again.
    handle_input_event(input, FocusChanged { false });
    window.calls.clear();
    ASSERT_TRUE(update_cursor_capture(input, window));
    EXPECT_EQ(window.calls, (Calls { "none", "show" }));
    handle_input_event(input, FocusChanged { true });
    window.calls.clear();
    ASSERT_TRUE(update_cursor_capture(input, window));
    EXPECT_EQ(window.calls, (Calls { "locked", "hide" }));
}

TEST(CursorCapture, RefusedReleaseIsRetried)
{
    InputState input;
    input.capture_wish = true;
    FakeWindow window;
    ASSERT_TRUE(update_cursor_capture(input, window));
    input.capture_wish = false;
    window.refuse_release = true;
    auto result = update_cursor_capture(input, window);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "release refused");
    EXPECT_TRUE(input.captured); // nothing else changed
    // Unlike a refused grab, a refused release is not recorded as applied. The wanted decision
    // still differs from the recorded one, so the next update tries again.
    EXPECT_EQ(input.capture_applied, CaptureDecision::Grab);
    window.refuse_release = false;
    window.calls.clear();
    EXPECT_TRUE(update_cursor_capture(input, window));
    EXPECT_EQ(window.calls, (Calls { "none", "show" }));
    EXPECT_FALSE(input.captured);
}

} // namespace
} // namespace tervanix::engine
