#pragma once
// One active gamepad read through the gamepad library (SDL's game controller
// API), folded into a plain state that the game reads every frame. The pad
// that sent the latest input is the active one; no dead zone, no smoothing.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

union SDL_Event;

namespace tervanix::engine {

// Bit index in the held and pressed masks.
enum class PadButton : uint8_t {
    South = 0,
    East = 1,
    West = 2,
    North = 3,
    LeftTrigger = 4,  // left shoulder
    RightTrigger = 5, // right shoulder
    LeftTrigger2 = 6, // left trigger as a button
    RightTrigger2 = 7,
    LeftThumb = 8,
    RightThumb = 9,
    Select = 10,
    Start = 11,
    DPadUp = 12,
    DPadDown = 13,
    DPadLeft = 14,
    DPadRight = 15,
};
inline constexpr size_t k_pad_button_count = 16;

enum class PadAxis : uint8_t {
    LeftStickX = 0,
    LeftStickY = 1,
    RightStickX = 2,
    RightStickY = 3,
    LeftTrigger = 4,
    RightTrigger = 5,
};
inline constexpr size_t k_pad_axis_count = 6;

inline constexpr uint32_t pad_bit(PadButton button) { return 1u << static_cast<uint32_t>(button); }

struct GamepadState {
    std::optional<std::string> name;
    std::array<double, k_pad_axis_count> axes {}; // sticks -1..1, triggers 0..1
    uint32_t held = 0;
    uint32_t pressed = 0; // went down since the end of the last frame
    bool connected = false;

    bool operator==(GamepadState const&) const = default;
};

// A change on the active pad.
struct PadAxisEvent {
    PadAxis axis;
    double value;
};
struct PadButtonEvent {
    PadButton button;
    bool pressed;
};
struct PadDPadX {
    double value;
};
struct PadDPadY {
    double value;
};
using PadEvent = std::variant<PadAxisEvent, PadButtonEvent, PadDPadX, PadDPadY>;

void apply_pad_event(GamepadState& state, PadEvent const& event);

// ---------------------------------------------------------------------------
// The gamepad library's vocabulary, as the engine sees it.

using PadId = int32_t;

enum class LibraryButton : uint8_t {
    South,
    East,
    West,
    North,
    C,
    Z,
    LeftTrigger,
    LeftTrigger2,
    RightTrigger,
    RightTrigger2,
    Select,
    Start,
    Mode,
    LeftThumb,
    RightThumb,
    DPadUp,
    DPadDown,
    DPadLeft,
    DPadRight,
    Unknown,
};

enum class LibraryAxis : uint8_t {
    LeftStickX,
    LeftStickY,
    LeftZ, // left trigger axis: -1 released, 1 fully pulled
    RightStickX,
    RightStickY,
    RightZ,
    DPadX,
    DPadY,
    Unknown,
};

struct LibraryButtonPressed {
    LibraryButton button;
};
struct LibraryButtonReleased {
    LibraryButton button;
};
struct LibraryButtonChanged {
    LibraryButton button;
    double value; // analog value 0..1
};
struct LibraryAxisChanged {
    LibraryAxis axis;
    double value;
};
struct LibraryConnected { };
struct LibraryDisconnected { };
struct LibraryOther { };

struct LibraryEvent {
    PadId pad = 0;
    std::variant<LibraryButtonPressed, LibraryButtonReleased, LibraryButtonChanged, LibraryAxisChanged,
        LibraryConnected, LibraryDisconnected, LibraryOther>
        kind;
};

// The library's input events mapped to pad events; connection events and the
// inputs the engine ignores give none.
std::optional<PadEvent> map_library_event(LibraryEvent const& event);

// A pad's whole current state, as the library reports it.
struct PadSnapshot {
    std::string name;
    std::array<std::optional<double>, 4> sticks; // left x, left y, right x, right y
    std::optional<double> left_trigger_axis;     // -1 released .. 1 pulled
    std::optional<double> right_trigger_axis;
    uint32_t buttons_down = 0; // PadButton bits
    std::optional<double> dpad_x;
    std::optional<double> dpad_y;
};

// Loads the whole state of a newly active pad: every button it holds counts as
// pressed in this frame.
void read_pad_axes(PadSnapshot const& pad, GamepadState& state);

// The gamepad library behind the engine: SDL in the program, a fake in tests.
class GamepadLibrary {
public:
    virtual ~GamepadLibrary() = default;
    virtual std::vector<PadId> connected_pads() = 0; // in the library's order
    virtual std::optional<PadSnapshot> snapshot(PadId pad) = 0;
    virtual std::optional<LibraryEvent> next_event() = 0;
    virtual void frame_done() = 0;
};

struct Gamepads {
    std::optional<PadId> active;
    std::unique_ptr<GamepadLibrary> library; // absent when it could not start
};

// Starts SDL's game controller support; never fails (without it, no pad).
Gamepads init_gamepads();
// The same start-up around a given library, or none.
Gamepads init_gamepads_with(std::unique_ptr<GamepadLibrary> library);
void poll_gamepads(Gamepads& gamepads, GamepadState& state);
// Hands a game controller event of the window's event loop to the SDL
// library; false when the event is not a game controller event.
bool forward_gamepad_event(Gamepads& gamepads, SDL_Event const& event);

} // namespace tervanix::engine
