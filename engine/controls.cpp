/*
 * Turns one frame of device input into slot axes and button bits by running a flat list of
 * bindings. evaluate_controls bounds dt, decides which devices may act, then passes each binding
 * with a valid slot to apply, which accumulates into one ControlState. Axis values add up and bits
 * are or-ed, so several bindings can drive the same slot. Slot 0 is limited to unit length after
 * the whole list has run. The two list builders supply ready-made bindings, the second filtered
 * from the first.
 */
#include "engine/controls.h"

#include <algorithm>
#include <cmath>

namespace tervanix::engine {

namespace {

uint8_t pad(PadButton button) { return static_cast<uint8_t>(button); }

// Relies on each alternative of the variant having a member called slot; a new binding type
// without one will not compile.
uint8_t slot_of(ControlBinding const& binding)
{
    return std::visit([](auto const& b) { return b.slot; }, binding);
}

bool finite2(glm::dvec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// Adds bits and never clears them, so a slot stays held while any one of its bound keys or buttons
// is down. The slot must be below 16 to fit the masks.
void set_bits(ControlState& state, uint8_t slot, bool held, bool pressed)
{
    if (held)
        state.held |= uint16_t(1u << slot);
    if (pressed)
        state.pressed |= uint16_t(1u << slot);
}

struct Gates {
    bool keyboard;
    bool pointer;
    bool motion;
    bool pads;
};

// Keeps the stick's direction and reshapes its length; apply has already checked both axis
// indices. With dead zone 0.16 and exponent 1, a deflection of 0.58 gives (0.58 - 0.16) / 0.84 =
// 0.5, so output rises from zero at the dead zone's edge instead of jumping.
glm::dvec2 shaped_stick(StickAxisBinding const& b, InputState const& input, double dt)
{
    glm::dvec2 v(input.gamepad.axes[b.axis_x], input.gamepad.axes[b.axis_y]);
    if (!finite2(v))
        return glm::dvec2(0.0);
    double length = glm::length(v);
    double r = std::min(length, 1.0);
    // The 0.99 ceiling keeps the divisor 1 - d above zero. As d is never negative, the return
    // below also catches a centred stick before v is divided by its length.
    double d = std::isfinite(b.dead_zone) ? std::clamp(b.dead_zone, 0.0, 0.99) : 0.0;
    if (r <= d)
        return glm::dvec2(0.0);
    double e = std::isfinite(b.exponent) ? std::max(b.exponent, 0.01) : 1.0;
    double curve = std::pow((r - d) / (1.0 - d), e);
    glm::dvec2 scale(std::isfinite(b.scale.x) ? b.scale.x : 1.0, std::isfinite(b.scale.y) ? b.scale.y : 1.0);
    glm::dvec2 out = scale * (v / length) * curve;
    if (b.invert_y)
        out.y = -out.y;
    if (b.scale_by_dt)
        out *= dt;
    return out;
}

void apply(ControlBinding const& binding, InputState const& input, Gates const& gates, double dt, ControlState& state)
{
    std::visit(
        [&](auto const& b) {
            using T = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<T, KeyButtonBinding>) {
                if (gates.keyboard)
                    set_bits(state, b.slot, input.held_keys.contains(b.key), input.pressed_keys.contains(b.key));
            } else if constexpr (std::is_same_v<T, MouseButtonBinding>) {
                if (gates.pointer)
                    set_bits(state, b.slot, input.held_buttons.contains(b.button),
                        input.pressed_buttons.contains(b.button));
            } else if constexpr (std::is_same_v<T, PadButtonBinding>) {
                if (gates.pads && b.button < k_pad_button_count)
                    set_bits(state, b.slot, (input.gamepad.held >> b.button) & 1u, (input.gamepad.pressed >> b.button) & 1u);
            } else if constexpr (std::is_same_v<T, KeyAxisBinding>) {
                if (gates.keyboard && input.held_keys.contains(b.key) && finite2(b.value))
                    state.axes[b.slot] += b.value;
            } else if constexpr (std::is_same_v<T, MouseMotionBinding>) {
                if (!gates.motion)
                    return;
                // Mouse deltas are already a distance per frame, so they are not multiplied by dt
                // as a stick with scale_by_dt is.
                bool live = input.captured && !input.ui_wants_pointer;
                glm::dvec2 motion = live ? glm::dvec2(input.mouse_delta[0], input.mouse_delta[1]) : glm::dvec2(0.0);
                glm::dvec2 added = motion * b.scale;
                if (finite2(added))
                    state.axes[b.slot] += added;
            } else {
                if (!gates.pads || b.axis_x >= k_pad_axis_count || b.axis_y >= k_pad_axis_count)
                    return;
                glm::dvec2 added = shaped_stick(b, input, dt);
                // A single NaN or infinity would spoil the slot's sum for the whole frame, so such
                // a contribution is dropped.
                if (finite2(added))
                    state.axes[b.slot] += added;
            }
        },
        binding);
}

} // namespace

std::vector<ControlBinding> default_control_bindings()
{
    return {
        KeyAxisBinding { scan::a, 0, { -1, 0 } },
        KeyAxisBinding { scan::d, 0, { 1, 0 } },
        KeyAxisBinding { scan::s, 0, { 0, -1 } },
        KeyAxisBinding { scan::w, 0, { 0, 1 } },
        MouseMotionBinding { 1, { 0.002, -0.002 } },
        StickAxisBinding { 0, 0, 1, false, 0.16, 1.0, { 1, 1 }, false },
        StickAxisBinding { 1, 2, 3, true, 0.12, 1.7, { 2.8, 2.2 }, false },
        KeyButtonBinding { scan::left_shift, 2 },
        PadButtonBinding { pad(PadButton::LeftThumb), 2 },
        KeyButtonBinding { scan::space, 3 },
        PadButtonBinding { pad(PadButton::South), 3 },
        KeyButtonBinding { scan::left_control, 4 },
        PadButtonBinding { pad(PadButton::East), 4 },
        KeyButtonBinding { scan::e, 5 },
        PadButtonBinding { pad(PadButton::West), 5 },
        KeyButtonBinding { scan::q, 6 },
        PadButtonBinding { pad(PadButton::North), 6 },
        MouseButtonBinding { 7, { ButtonKind::Right, 0 } },
        PadButtonBinding { pad(PadButton::LeftTrigger2), 7 },
        KeyButtonBinding { scan::r, 8 },
        PadButtonBinding { pad(PadButton::LeftTrigger), 8 },
        KeyButtonBinding { scan::v, 10 },
        PadButtonBinding { pad(PadButton::RightTrigger), 10 },
        KeyButtonBinding { scan::escape, 11 },
        PadButtonBinding { pad(PadButton::Start), 11 },
        PadButtonBinding { pad(PadButton::Select), 12 },
    };
}

std::vector<ControlBinding> ground_control_bindings()
{
    // Slots 1, 3, 4 and 10 are left out, so the default mouse motion and stick on slot 1 give way
    // to the unscaled stick added below. Bit 9 matches nothing in the default list.
    constexpr uint16_t kept_slots = (1u << 0) | (1u << 2) | (1u << 5) | (1u << 6) | (1u << 7) | (1u << 8) | (1u << 9)
        | (1u << 11) | (1u << 12);
    std::vector<ControlBinding> out;
    for (auto const& binding : default_control_bindings())
        if ((kept_slots >> slot_of(binding)) & 1u)
            out.push_back(binding);
    out.push_back(StickAxisBinding { 1, 2, 3, false, 0.16, 1.0, { 1, 1 }, false });
    out.push_back(MouseButtonBinding { 9, { ButtonKind::Left, 0 } });
    out.push_back(PadButtonBinding { pad(PadButton::RightTrigger2), 9 });
    return out;
}

ControlState evaluate_controls(std::span<ControlBinding const> bindings, InputState const& input, double dt,
    bool mouse_suppressed)
{
    dt = std::isfinite(dt) ? std::clamp(dt, 0.0, 0.1) : 0.0;
    Gates gates {
        .keyboard = !input.ui_wants_keyboard,
        .pointer = !mouse_suppressed && !input.ui_wants_pointer,
        .motion = !mouse_suppressed,
        .pads = input.focused && !input.ui_wants_pointer && !input.ui_wants_keyboard,
    };
    ControlState state;
    for (auto const& binding : bindings) {
        // Must come before apply, which uses the slot unchecked as an array index and a shift
        // count.
        if (slot_of(binding) >= k_control_slot_count)
            continue;
        apply(binding, input, gates, dt, state);
    }
    // W and D together sum to (1, 1) and become about (0.71, 0.71), so diagonals are no stronger
    // than straight input. Shorter vectors pass unchanged, which preserves a half-tilted stick.
    if (glm::dot(state.axes[0], state.axes[0]) > 1.0)
        state.axes[0] = glm::normalize(state.axes[0]);
    return state;
}

} // namespace tervanix::engine
