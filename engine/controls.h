#pragma once
// Control bindings: a game's list of what keys, mouse and pad do, evaluated
// each frame into 13 control slots, each with a 2D axis and held and pressed
// bits.

#include "engine/input.h"

#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace tervanix::engine {

inline constexpr size_t k_control_slot_count = 13;

struct KeyButtonBinding {
    KeyId key {};
    uint8_t slot = 0;
};
struct MouseButtonBinding {
    uint8_t slot = 0;
    ButtonId button;
};
struct PadButtonBinding {
    uint8_t button = 0; // the engine's 16-button order
    uint8_t slot = 0;
};
struct KeyAxisBinding {
    KeyId key {};
    uint8_t slot = 0;
    glm::dvec2 value { 0.0 };
};
struct MouseMotionBinding {
    uint8_t slot = 0;
    glm::dvec2 scale { 0.0 };
};
struct StickAxisBinding {
    uint8_t slot = 0;
    uint8_t axis_x = 0; // pad axis index
    uint8_t axis_y = 1;
    bool scale_by_dt = false;
    double dead_zone = 0.0;
    double exponent = 1.0;
    glm::dvec2 scale { 1.0 };
    bool invert_y = false;
};

using ControlBinding = std::variant<KeyButtonBinding, MouseButtonBinding, PadButtonBinding, KeyAxisBinding,
    MouseMotionBinding, StickAxisBinding>;

struct ControlState {
    std::array<glm::dvec2, k_control_slot_count> axes {};
    uint16_t held = 0;    // bit = slot
    uint16_t pressed = 0; // bit = slot
};

std::vector<ControlBinding> default_control_bindings();
// The on-foot list: part of the default list plus its own look stick and fire buttons.
std::vector<ControlBinding> ground_control_bindings();
// Bindings whose slot, pad button or pad axis is out of range are skipped.
ControlState evaluate_controls(std::span<ControlBinding const> bindings, InputState const& input, double dt,
    bool mouse_suppressed);

} // namespace tervanix::engine
