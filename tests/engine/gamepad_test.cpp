/*
 * Checks how events from a gamepad library become a GamepadState, first one mapping step at a time
 * and then through the whole per-frame poll. The early tests pass single events through
 * map_library_event and apply_pad_event, with no library involved. The poll tests hand a scripted
 * library to init_gamepads_with, edit its pads and event queue between calls to poll_gamepads, and
 * then read the active pad and the state. The pad map and the event queue are independent, so a
 * test that plugs or unplugs a pad has to change both to stay consistent.
 */
#include "engine/gamepad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>

namespace tervanix::engine {
namespace {

// The enumerator's numeric value is the index, so each PadAxis passed here must lie below the size
// of axes.
double axis(GamepadState const& state, PadAxis which) { return state.axes[static_cast<size_t>(which)]; }

TEST(Gamepad, AxisAndTriggerMapping)
{
    struct Case {
        char const* name;
        LibraryEvent event;
        PadAxis axis;
        double value;
    };
    double const nan = std::nan("");
    // Sticks keep their -1 to 1 range, while a trigger axis is rescaled to 0 to 1: -1.0 gives 0.0,
    // 0.0 gives 0.5 and 1.0 gives 1.0. A trigger reported as a button value is already on the 0 to
    // 1 scale, so 0.4 stays 0.4 and only the clamp applies.
    Case const cases[] = {
        { "stick over 1 clamps", { 1, LibraryAxisChanged { LibraryAxis::LeftStickX, 1.3 } }, PadAxis::LeftStickX, 1.0 },
        { "stick below -1 clamps", { 1, LibraryAxisChanged { LibraryAxis::RightStickY, -2.0 } }, PadAxis::RightStickY, -1.0 },
        { "NaN reads 0", { 1, LibraryAxisChanged { LibraryAxis::LeftStickY, nan } }, PadAxis::LeftStickY, 0.0 },
        { "trigger axis released", { 1, LibraryAxisChanged { LibraryAxis::LeftZ, -1.0 } }, PadAxis::LeftTrigger, 0.0 },
        { "trigger axis half", { 1, LibraryAxisChanged { LibraryAxis::LeftZ, 0.0 } }, PadAxis::LeftTrigger, 0.5 },
        { "trigger axis pulled", { 1, LibraryAxisChanged { LibraryAxis::RightZ, 1.0 } }, PadAxis::RightTrigger, 1.0 },
        { "trigger button value", { 1, LibraryButtonChanged { LibraryButton::LeftTrigger2, 0.4 } }, PadAxis::LeftTrigger, 0.4 },
        { "trigger button value clamps", { 1, LibraryButtonChanged { LibraryButton::RightTrigger2, 1.7 } }, PadAxis::RightTrigger, 1.0 },
    };
    for (auto const& c : cases) {
        auto mapped = map_library_event(c.event);
        // An assertion rather than an expectation, because the mapped event is dereferenced below
        // and an empty optional must not get that far.
        ASSERT_TRUE(mapped) << c.name;
        GamepadState state;
        // No case expects 0.25, so an event that leaves its axis untouched fails, even where the
        // expected value is 0.
        state.axes.fill(0.25);
        apply_pad_event(state, *mapped);
        EXPECT_DOUBLE_EQ(axis(state, c.axis), c.value) << c.name;
    }
}

TEST(Gamepad, IgnoredInputs)
{
    // South is a mapped button when pressed, but its analog value has no axis to feed, so the
    // change event yields nothing. A connect event also maps to nothing: it carries no input, and
    // poll_gamepads deals with it separately.
    LibraryEvent const ignored[] = {
        { 1, LibraryButtonPressed { LibraryButton::C } },
        { 1, LibraryButtonPressed { LibraryButton::Z } },
        { 1, LibraryButtonPressed { LibraryButton::Mode } },
        { 1, LibraryButtonPressed { LibraryButton::Unknown } },
        { 1, LibraryButtonChanged { LibraryButton::South, 1.0 } },
        { 1, LibraryAxisChanged { LibraryAxis::Unknown, 1.0 } },
        { 1, LibraryConnected {} },
        { 1, LibraryOther {} },
    };
    for (auto const& event : ignored)
        EXPECT_FALSE(map_library_event(event));
}

TEST(Gamepad, DPadAxisThresholdsAreStrict)
{
    struct Case {
        PadEvent event;
        uint32_t held;
    };
    // The threshold is 0.5 in both directions and the limit itself does not count: 0.5 holds
    // nothing, 0.51 holds right. Positive Y is up and negative Y is down.
    Case const cases[] = {
        { PadDPadX { -0.7 }, pad_bit(PadButton::DPadLeft) },
        { PadDPadX { 0.3 }, 0 },
        { PadDPadX { 0.5 }, 0 },
        { PadDPadX { -0.5 }, 0 },
        { PadDPadX { 0.51 }, pad_bit(PadButton::DPadRight) },
        { PadDPadY { -0.9 }, pad_bit(PadButton::DPadDown) },
        { PadDPadY { 0.9 }, pad_bit(PadButton::DPadUp) },
    };
    for (auto const& c : cases) {
        // A fresh state for each case means no direction was held before, so the held and pressed
        // masks must come out equal.
        GamepadState state;
        apply_pad_event(state, c.event);
        EXPECT_EQ(state.held, c.held);
        EXPECT_EQ(state.pressed, c.held);
    }
    // Moving from left to centre releases left; pressed keeps it until the frame ends.
    GamepadState state;
    apply_pad_event(state, PadDPadX { -1.0 });
    apply_pad_event(state, PadDPadX { 0.0 });
    EXPECT_EQ(state.held, 0u);
    EXPECT_EQ(state.pressed, pad_bit(PadButton::DPadLeft));
}

TEST(Gamepad, PressWhileHeldIsNotANewPress)
{
    GamepadState state;
    apply_pad_event(state, PadButtonEvent { PadButton::South, true });
    state.pressed = 0; // end of frame
    // The bit is still set in held, so this second press must leave pressed at zero. Otherwise a
    // repeated report would look like a new press in every frame.
    apply_pad_event(state, PadButtonEvent { PadButton::South, true });
    EXPECT_EQ(state.held, pad_bit(PadButton::South));
    EXPECT_EQ(state.pressed, 0u);
}

TEST(Gamepad, LibraryButtonsMapInOrder)
{
    // LeftTrigger2 and RightTrigger2 act as ordinary buttons here, although their value changes
    // feed the trigger axes in the mapping test above.
    std::pair<LibraryButton, PadButton> const table[] = {
        { LibraryButton::South, PadButton::South },
        { LibraryButton::East, PadButton::East },
        { LibraryButton::West, PadButton::West },
        { LibraryButton::North, PadButton::North },
        { LibraryButton::LeftTrigger, PadButton::LeftTrigger },
        { LibraryButton::RightTrigger, PadButton::RightTrigger },
        { LibraryButton::LeftTrigger2, PadButton::LeftTrigger2 },
        { LibraryButton::RightTrigger2, PadButton::RightTrigger2 },
        { LibraryButton::LeftThumb, PadButton::LeftThumb },
        { LibraryButton::RightThumb, PadButton::RightThumb },
        { LibraryButton::Select, PadButton::Select },
        { LibraryButton::Start, PadButton::Start },
        { LibraryButton::DPadUp, PadButton::DPadUp },
        { LibraryButton::DPadDown, PadButton::DPadDown },
        { LibraryButton::DPadLeft, PadButton::DPadLeft },
        { LibraryButton::DPadRight, PadButton::DPadRight },
    };
    for (auto [library, pad] : table) {
        auto pressed = map_library_event({ 3, LibraryButtonPressed { library } });
        ASSERT_TRUE(pressed);
        // std::get throws if the variant holds another kind of event, so a button mapped to an
        // axis or a D-pad event also fails the test.
        auto const& button = std::get<PadButtonEvent>(*pressed);
        EXPECT_EQ(button.button, pad);
        EXPECT_TRUE(button.pressed);
        auto released = map_library_event({ 3, LibraryButtonReleased { library } });
        EXPECT_FALSE(std::get<PadButtonEvent>(*released).pressed);
    }
}

// A scripted gamepad library.
class FakeLibrary final : public GamepadLibrary {
public:
    std::map<PadId, PadSnapshot> pads; // connected, in id order
    std::deque<LibraryEvent> events;
    // Counts the frame_done calls, so a test can tell that a poll closed its frame exactly once.
    int frames = 0;

    // The map iterates in ascending id order, which makes the first listed pad predictable: with
    // pads 4 and 9 it is 4.
    std::vector<PadId> connected_pads() override
    {
        std::vector<PadId> ids;
        for (auto const& [id, pad] : pads)
            ids.push_back(id);
        return ids;
    }
    // Answers from the map as it is now, not as it was when an event was queued. A pad erased by
    // the test has no snapshot even while older events for it are still waiting.
    std::optional<PadSnapshot> snapshot(PadId pad) override
    {
        auto found = pads.find(pad);
        if (found == pads.end())
            return std::nullopt;
        return found->second;
    }
    // Each event is handed out once, oldest first. The empty optional tells the caller that the
    // queue is drained.
    std::optional<LibraryEvent> next_event() override
    {
        if (events.empty())
            return std::nullopt;
        auto event = events.front();
        events.pop_front();
        return event;
    }
    void frame_done() override { ++frames; }
};

// The two non-zero stick values let a test see that the axes were taken over from the snapshot and
// not left at their defaults.
PadSnapshot pad_named(std::string name, uint32_t buttons = 0)
{
    PadSnapshot pad;
    pad.name = std::move(name);
    pad.buttons_down = buttons;
    pad.sticks = { 0.5, -0.25, 0.0, 0.0 };
    return pad;
}

// The library pointer only borrows: ownership goes to gamepads, so the pointer is good for as long
// as gamepads keeps the library alive.
struct PollFixture {
    FakeLibrary* library = nullptr;
    Gamepads gamepads;
    GamepadState state;

    PollFixture()
    {
        auto owned = std::make_unique<FakeLibrary>();
        // The raw pointer has to be taken before the move, since the unique_ptr is null
        // afterwards.
        library = owned.get();
        gamepads = init_gamepads_with(std::move(owned));
    }
};

TEST(GamepadPoll, FirstListedPadBecomesActiveWithItsWholeState)
{
    PollFixture f;
    f.library->pads[4] = pad_named("A", pad_bit(PadButton::North));
    f.library->pads[9] = pad_named("B");
    poll_gamepads(f.gamepads, f.state);
    EXPECT_EQ(f.gamepads.active, 4);
    EXPECT_TRUE(f.state.connected);
    EXPECT_EQ(f.state.name, "A");
    EXPECT_EQ(f.state.held, pad_bit(PadButton::North));
    EXPECT_EQ(f.state.pressed, pad_bit(PadButton::North)); // down on a new pad counts as pressed
    EXPECT_EQ(axis(f.state, PadAxis::LeftStickX), 0.5);
    EXPECT_EQ(f.library->frames, 1);
}

TEST(GamepadPoll, InputFromAnotherPadMakesItActive)
{
    PollFixture f;
    f.library->pads[1] = pad_named("A");
    f.library->pads[2] = pad_named("B", pad_bit(PadButton::West) | pad_bit(PadButton::Start));
    poll_gamepads(f.gamepads, f.state);
    ASSERT_EQ(f.gamepads.active, 1);

    f.library->events.push_back({ 2, LibraryButtonPressed { LibraryButton::East } });
    poll_gamepads(f.gamepads, f.state);
    EXPECT_EQ(f.gamepads.active, 2);
    EXPECT_EQ(f.state.name, "B");
    // West and Start come only from the snapshot of pad 2 and East only from the event. All three
    // bits together show that switching pads loads the full snapshot and still applies the event
    // that caused the switch.
    uint32_t expected = pad_bit(PadButton::West) | pad_bit(PadButton::Start) | pad_bit(PadButton::East);
    EXPECT_EQ(f.state.held, expected);
    EXPECT_EQ(f.state.pressed, expected);
}

TEST(GamepadPoll, IgnoredInputFromAnotherPadChangesNothing)
{
    PollFixture f;
    f.library->pads[1] = pad_named("A");
    f.library->pads[2] = pad_named("B");
    poll_gamepads(f.gamepads, f.state);
    // Neither pad has a button down, so pressed is already zero in this copy and the whole state
    // can be compared after the next poll.
    auto before = f.state;
    f.library->events.push_back({ 2, LibraryButtonPressed { LibraryButton::Mode } });
    f.library->events.push_back({ 2, LibraryButtonPressed { LibraryButton::C } });
    poll_gamepads(f.gamepads, f.state);
    EXPECT_EQ(f.gamepads.active, 1);
    EXPECT_EQ(f.state, before);
}

TEST(GamepadPoll, DisconnectFallsBackThenResets)
{
    PollFixture f;
    f.library->pads[1] = pad_named("A", pad_bit(PadButton::South));
    f.library->pads[2] = pad_named("B");
    poll_gamepads(f.gamepads, f.state);
    ASSERT_EQ(f.gamepads.active, 1);

    // Disconnecting another pad leaves the active one.
    f.library->pads.erase(2);
    f.library->events.push_back({ 2, LibraryDisconnected {} });
    poll_gamepads(f.gamepads, f.state);
    EXPECT_EQ(f.gamepads.active, 1);
    EXPECT_EQ(f.state.name, "A");

    // A pad connected while one is active stays inactive.
    f.library->pads[3] = pad_named("C");
    f.library->events.push_back({ 3, LibraryConnected {} });
    poll_gamepads(f.gamepads, f.state);
    EXPECT_EQ(f.gamepads.active, 1);

    // The active pad goes: the first listed takes over.
    f.library->pads.erase(1);
    f.library->events.push_back({ 1, LibraryDisconnected {} });
    poll_gamepads(f.gamepads, f.state);
    EXPECT_EQ(f.gamepads.active, 3);
    EXPECT_EQ(f.state.name, "C");
    // South was held on pad 1, so a zero mask shows that buttons of the lost pad do not carry over
    // to its successor.
    EXPECT_EQ(f.state.held, 0u);

    // The last pad goes: no stale values.
    f.library->pads.erase(3);
    f.library->events.push_back({ 3, LibraryDisconnected {} });
    poll_gamepads(f.gamepads, f.state);
    EXPECT_FALSE(f.gamepads.active);
    EXPECT_EQ(f.state, GamepadState {});
}

TEST(GamepadPoll, ConnectWithoutActivePadActivates)
{
    PollFixture f;
    poll_gamepads(f.gamepads, f.state);
    EXPECT_FALSE(f.state.connected);
    f.library->pads[7] = pad_named("late");
    f.library->events.push_back({ 7, LibraryConnected {} });
    // The snapshot puts this axis at 0.5, so reading -0.75 after the poll shows that events queued
    // behind the connect are applied on top of the snapshot within the same poll.
    f.library->events.push_back({ 7, LibraryAxisChanged { LibraryAxis::LeftStickX, -0.75 } });
    poll_gamepads(f.gamepads, f.state);
    EXPECT_EQ(f.gamepads.active, 7);
    EXPECT_EQ(f.state.name, "late");
    EXPECT_EQ(axis(f.state, PadAxis::LeftStickX), -0.75);
}

TEST(GamepadPoll, WithoutLibraryNothingChanges)
{
    Gamepads none;
    GamepadState state;
    // A non-default value, so a poll that reset the state in the absence of a library would be
    // noticed.
    state.axes[0] = 0.3;
    poll_gamepads(none, state);
    EXPECT_EQ(state.axes[0], 0.3);
    EXPECT_FALSE(state.connected);
}

TEST(GamepadPoll, ReadPadAxesClampsAndAppliesDPadAxes)
{
    PadSnapshot pad = pad_named("D");
    // The entries are left X, left Y, right X and right Y. Out-of-range values clamp to 1 and -1,
    // while NaN and an absent axis both read 0.
    pad.sticks = { 1.3, std::nan(""), std::nullopt, -4.0 };
    pad.left_trigger_axis = 0.0;
    // An absent trigger axis must read 0. Treating it as a raw 0.0 would give 0.5, a half-pulled
    // trigger, as the left one shows.
    pad.right_trigger_axis = std::nullopt;
    pad.dpad_x = -0.7;
    pad.dpad_y = 0.5;
    GamepadState state;
    state.pressed = pad_bit(PadButton::Start);
    read_pad_axes(pad, state);
    EXPECT_EQ(axis(state, PadAxis::LeftStickX), 1.0);
    EXPECT_EQ(axis(state, PadAxis::LeftStickY), 0.0);
    EXPECT_EQ(axis(state, PadAxis::RightStickX), 0.0);
    EXPECT_EQ(axis(state, PadAxis::RightStickY), -1.0);
    EXPECT_EQ(axis(state, PadAxis::LeftTrigger), 0.5);
    EXPECT_EQ(axis(state, PadAxis::RightTrigger), 0.0);
    EXPECT_EQ(state.held, pad_bit(PadButton::DPadLeft));
    EXPECT_EQ(state.pressed, pad_bit(PadButton::DPadLeft)); // the old mask is gone
}

} // namespace
} // namespace tervanix::engine
