/*
 * Folds the library's queued events and snapshots into a single GamepadState. poll_gamepads picks
 * an active pad when there is none, then drains the queue: an input event is mapped by
 * map_library_event and folded in by apply_pad_event, after a reload from a snapshot if it came
 * from a different pad. The held mask lasts from one poll to the next. Pressed bits are only added
 * here, and go away only when the whole state is replaced, so a poll by itself does not start a
 * new frame.
 */
#include "engine/gamepad.h"

#include "common/logging.h"

#include <algorithm>
#include <cmath>

namespace tervanix::engine {

namespace {

// NaN and both infinities become 0, not the nearest bound: +inf in the range 0..1 gives 0, not 1.
// The test has to come first because std::clamp hands NaN back unchanged.
double clamp_finite(double value, double low, double high)
{
    if (!std::isfinite(value))
        return 0.0;
    return std::clamp(value, low, high);
}

void set_button(GamepadState& state, PadButton button, bool down)
{
    uint32_t bit = pad_bit(button);
    if (down) {
        // Only the change from up to down sets the pressed bit, so a repeated down event for a
        // held button adds nothing.
        if (!(state.held & bit))
            state.pressed |= bit;
        state.held |= bit;
    } else {
        // Release leaves the pressed bit alone, so a tap that goes down and up within one poll
        // still shows as pressed though no longer held.
        state.held &= ~bit;
    }
}

std::optional<PadButton> pad_button(LibraryButton button)
{
    // The two enums are ordered differently, so a cast cannot replace this table: LeftTrigger is 6
    // in LibraryButton but 4 in PadButton.
    switch (button) {
    case LibraryButton::South: return PadButton::South;
    case LibraryButton::East: return PadButton::East;
    case LibraryButton::West: return PadButton::West;
    case LibraryButton::North: return PadButton::North;
    case LibraryButton::LeftTrigger: return PadButton::LeftTrigger;
    case LibraryButton::RightTrigger: return PadButton::RightTrigger;
    case LibraryButton::LeftTrigger2: return PadButton::LeftTrigger2;
    case LibraryButton::RightTrigger2: return PadButton::RightTrigger2;
    case LibraryButton::LeftThumb: return PadButton::LeftThumb;
    case LibraryButton::RightThumb: return PadButton::RightThumb;
    case LibraryButton::Select: return PadButton::Select;
    case LibraryButton::Start: return PadButton::Start;
    case LibraryButton::DPadUp: return PadButton::DPadUp;
    case LibraryButton::DPadDown: return PadButton::DPadDown;
    case LibraryButton::DPadLeft: return PadButton::DPadLeft;
    case LibraryButton::DPadRight: return PadButton::DPadRight;
    default: return std::nullopt; // C, Z, Mode and unknown buttons
    }
}

std::optional<PadEvent> map_axis(LibraryAxis axis, double value)
{
    switch (axis) {
    // Stick values pass through raw here; apply_pad_event limits them to -1..1.
    case LibraryAxis::LeftStickX: return PadAxisEvent { PadAxis::LeftStickX, value };
    case LibraryAxis::LeftStickY: return PadAxisEvent { PadAxis::LeftStickY, value };
    case LibraryAxis::RightStickX: return PadAxisEvent { PadAxis::RightStickX, value };
    case LibraryAxis::RightStickY: return PadAxisEvent { PadAxis::RightStickY, value };
    // Moves the trigger's -1..1 travel to the 0..1 that the state keeps: -1 gives 0, 0 gives 0.5
    // and 1 gives 1.
    case LibraryAxis::LeftZ: return PadAxisEvent { PadAxis::LeftTrigger, clamp_finite((value + 1.0) * 0.5, 0.0, 1.0) };
    case LibraryAxis::RightZ: return PadAxisEvent { PadAxis::RightTrigger, clamp_finite((value + 1.0) * 0.5, 0.0, 1.0) };
    // A d-pad axis has no slot in the axes array, so it travels as its own event type and ends up
    // as button bits.
    case LibraryAxis::DPadX: return PadDPadX { value };
    case LibraryAxis::DPadY: return PadDPadY { value };
    default: return std::nullopt;
    }
}

} // namespace

void apply_pad_event(GamepadState& state, PadEvent const& event)
{
    if (auto const* axis = std::get_if<PadAxisEvent>(&event)) {
        // The PadAxis value is the array index. Triggers share this wider clamp because the
        // mapping has already brought them into 0..1.
        state.axes[static_cast<size_t>(axis->axis)] = clamp_finite(axis->value, -1.0, 1.0);
    } else if (auto const* button = std::get_if<PadButtonEvent>(&event)) {
        set_button(state, button->button, button->pressed);
    } else if (auto const* x = std::get_if<PadDPadX>(&event)) {
        // One axis drives two opposite buttons, and both are set each time, so a jump from -1 to 1
        // releases left as it presses right. Exactly -0.5 or 0.5, and NaN, count as released for
        // both.
        set_button(state, PadButton::DPadLeft, x->value < -0.5);
        set_button(state, PadButton::DPadRight, x->value > 0.5);
    } else if (auto const* y = std::get_if<PadDPadY>(&event)) {
        // Positive y means up.
        set_button(state, PadButton::DPadDown, y->value < -0.5);
        set_button(state, PadButton::DPadUp, y->value > 0.5);
    }
}

std::optional<PadEvent> map_library_event(LibraryEvent const& event)
{
    return std::visit(
        [](auto const& kind) -> std::optional<PadEvent> {
            using Kind = std::decay_t<decltype(kind)>;
            // Press and release share this branch; the event's type alone supplies the pressed
            // flag.
            if constexpr (std::is_same_v<Kind, LibraryButtonPressed> || std::is_same_v<Kind, LibraryButtonReleased>) {
                auto button = pad_button(kind.button);
                if (!button)
                    return std::nullopt;
                return PadButtonEvent { *button, std::is_same_v<Kind, LibraryButtonPressed> };
            } else if constexpr (std::is_same_v<Kind, LibraryButtonChanged>) {
                // Only the triggers report an analog value the engine keeps.
                if (kind.button == LibraryButton::LeftTrigger2)
                    return PadAxisEvent { PadAxis::LeftTrigger, clamp_finite(kind.value, 0.0, 1.0) };
                if (kind.button == LibraryButton::RightTrigger2)
                    return PadAxisEvent { PadAxis::RightTrigger, clamp_finite(kind.value, 0.0, 1.0) };
                return std::nullopt;
            } else if constexpr (std::is_same_v<Kind, LibraryAxisChanged>) {
                return map_axis(kind.axis, kind.value);
            } else {
                // Connection events end here too; poll_gamepads handles them before it maps
                // anything.
                return std::nullopt;
            }
        },
        event.kind);
}

void read_pad_axes(PadSnapshot const& pad, GamepadState& state)
{
    // Starting from an empty state drops whatever the previous pad held, which would otherwise
    // stay down with no release event to clear it.
    state = GamepadState {};
    state.name = pad.name;
    state.connected = true;
    // The four sticks are in the same order as PadAxis 0 to 3, so one index serves both arrays.
    for (size_t i = 0; i < pad.sticks.size(); ++i)
        state.axes[i] = pad.sticks[i] ? clamp_finite(*pad.sticks[i], -1.0, 1.0) : 0.0;
    // A missing trigger axis reads 0, which is released; a present one is rescaled from -1..1 as
    // in map_axis.
    auto trigger = [](std::optional<double> axis) { return axis ? clamp_finite((*axis + 1.0) * 0.5, 0.0, 1.0) : 0.0; };
    state.axes[static_cast<size_t>(PadAxis::LeftTrigger)] = trigger(pad.left_trigger_axis);
    state.axes[static_cast<size_t>(PadAxis::RightTrigger)] = trigger(pad.right_trigger_axis);
    // With 16 buttons the mask is 0xFFFF, so bits without a PadButton are dropped.
    uint32_t down = pad.buttons_down & ((1u << k_pad_button_count) - 1);
    state.held = down;
    state.pressed = down;
    // The d-pad axes must come after the two mask assignments, which would overwrite the bits they
    // set.
    if (pad.dpad_x)
        apply_pad_event(state, PadDPadX { *pad.dpad_x });
    if (pad.dpad_y)
        apply_pad_event(state, PadDPadY { *pad.dpad_y });
}

Gamepads init_gamepads_with(std::unique_ptr<GamepadLibrary> library)
{
    // No pad is active yet; the first poll chooses one. A null library is accepted, and
    // poll_gamepads then returns at once.
    Gamepads gamepads;
    gamepads.library = std::move(library);
    return gamepads;
}

namespace {

// Makes a pad active and loads its whole state; a pad that vanished in the
// meantime leaves the state as it was.
void activate(Gamepads& gamepads, GamepadState& state, PadId pad)
{
    gamepads.active = pad;
    if (auto snapshot = gamepads.library->snapshot(pad))
        read_pad_axes(*snapshot, state);
}

// Fallback for when the active pad goes away. With no pad left the state is emptied, so nothing
// stays held and connected turns false.
void activate_first_listed(Gamepads& gamepads, GamepadState& state)
{
    auto pads = gamepads.library->connected_pads();
    if (pads.empty()) {
        gamepads.active.reset();
        state = GamepadState {};
        return;
    }
    activate(gamepads, state, pads.front());
}

std::string pad_name(GamepadLibrary& library, PadId pad)
{
    auto snapshot = library.snapshot(pad);
    return snapshot ? snapshot->name : std::string();
}

} // namespace

void poll_gamepads(Gamepads& gamepads, GamepadState& state)
{
    if (!gamepads.library)
        return;
    auto& library = *gamepads.library;
    // Picks up a pad the library already lists. If that pad's connection event is still queued,
    // the loop below finds it active and does not load it a second time.
    if (!gamepads.active) {
        auto pads = library.connected_pads();
        if (!pads.empty())
            activate(gamepads, state, pads.front());
    }
    while (auto event = library.next_event()) {
        if (std::holds_alternative<LibraryConnected>(event->kind)) {
            TLOG_INFO("engine::gamepad", "gamepad connected gamepad={} name={}", event->pad, pad_name(library, event->pad));
            if (!gamepads.active)
                activate(gamepads, state, event->pad);
            continue;
        }
        if (std::holds_alternative<LibraryDisconnected>(event->kind)) {
            TLOG_INFO("engine::gamepad", "gamepad disconnected gamepad={}", event->pad);
            // Losing a pad that is not active leaves the state untouched. An empty active never
            // equals an id.
            if (gamepads.active == event->pad)
                activate_first_listed(gamepads, state);
            continue;
        }
        auto mapped = map_library_event(*event);
        // Ignored inputs are dropped before the switch below, so they cannot make their pad
        // active.
        if (!mapped)
            continue;
        // The snapshot may already contain this event. Applying it again does no harm: if pad 2
        // takes over with South down, the reload sets held and pressed, and the event then finds
        // South held and adds no second edge.
        if (gamepads.active != event->pad)
            activate(gamepads, state, event->pad);
        apply_pad_event(state, *mapped);
    }
    // Runs once per poll, after the queue is empty.
    library.frame_done();
}

} // namespace tervanix::engine
