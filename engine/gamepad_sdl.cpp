// The gamepad library over SDL's game controller API.
//
// SDL delivers controller events through the window's event queue; the event
// loop forwards them here (forward_gamepad_event) and poll_gamepads drains
// them once per frame. SDL applies no dead zone or smoothing of its own.
// Two Linux forms: SDL's stick y axes grow downwards and are negated so that
// pushing up reads positive, and SDL's triggers are axes from 0 to 1, which
// also press the trigger buttons above half travel.

#include "engine/gamepad.h"
#include "common/logging.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <deque>

namespace tervanix::engine {

namespace {

// SDL axes are signed 16-bit, so 32767 gives 1.0 while -32768 gives about -1.00003; the clamp in
// gamepad.cpp brings that back to -1.
constexpr double k_axis_scale = 1.0 / 32767.0;

// Buttons without a case become Unknown, which pad_button drops, as it does Mode.
LibraryButton library_button(uint8_t button)
{
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return LibraryButton::South;
    case SDL_CONTROLLER_BUTTON_B: return LibraryButton::East;
    case SDL_CONTROLLER_BUTTON_X: return LibraryButton::West;
    case SDL_CONTROLLER_BUTTON_Y: return LibraryButton::North;
    case SDL_CONTROLLER_BUTTON_BACK: return LibraryButton::Select;
    case SDL_CONTROLLER_BUTTON_GUIDE: return LibraryButton::Mode;
    case SDL_CONTROLLER_BUTTON_START: return LibraryButton::Start;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return LibraryButton::LeftThumb;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return LibraryButton::RightThumb;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return LibraryButton::LeftTrigger;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return LibraryButton::RightTrigger;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return LibraryButton::DPadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return LibraryButton::DPadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return LibraryButton::DPadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return LibraryButton::DPadRight;
    default: return LibraryButton::Unknown;
    }
}

// The SDL buttons behind each PadButton bit, in bit order.
constexpr SDL_GameControllerButton k_buttons_by_bit[] = {
    SDL_CONTROLLER_BUTTON_A,
    SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_INVALID, // left trigger: an axis in SDL
    SDL_CONTROLLER_BUTTON_INVALID, // right trigger
    SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_DPAD_UP,
    SDL_CONTROLLER_BUTTON_DPAD_DOWN,
    SDL_CONTROLLER_BUTTON_DPAD_LEFT,
    SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
};

// The comparison is strict: a raw 16384 gives about 0.500015 and presses, 16383 gives about
// 0.499985 and does not. Snapshots and motion events both use this value, so they agree on when a
// trigger is down.
constexpr double k_trigger_press_threshold = 0.5;

// accept fills the event queue and the list of open controllers, next_event drains the queue, and
// snapshot reads SDL's current values directly, so it can be ahead of events still waiting. The
// object owns its controller handles and the subsystem start made by init_gamepads, so it should
// be built only after that start succeeded.
class SdlGamepadLibrary final : public GamepadLibrary {
public:
    ~SdlGamepadLibrary() override
    {
        // Controllers are closed before the subsystem that serves them is shut down.
        for (auto& [id, controller] : m_controllers)
            SDL_GameControllerClose(controller);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }

    std::vector<PadId> connected_pads() override
    {
        std::vector<PadId> pads;
        // Pads come in the order they were opened, so the front one, which poll_gamepads falls
        // back to, is the longest connected.
        for (auto& [id, controller] : m_controllers)
            pads.push_back(id);
        return pads;
    }

    std::optional<PadSnapshot> snapshot(PadId pad) override
    {
        auto* controller = find(pad);
        // A pad may already be closed while its earlier events still wait in the queue; its
        // snapshot is then none.
        if (!controller)
            return std::nullopt;
        PadSnapshot snapshot;
        char const* name = SDL_GameControllerName(controller);
        // SDL may give no name, and building a std::string from a null pointer is undefined.
        snapshot.name = name ? name : "gamepad";
        auto axis = [&](SDL_GameControllerAxis which) {
            return SDL_GameControllerGetAxis(controller, which) * k_axis_scale;
        };
        // Both y axes are negated here just as in push_axis; the two must stay alike or a stick
        // would flip when its pad becomes active.
        snapshot.sticks = { axis(SDL_CONTROLLER_AXIS_LEFTX), -axis(SDL_CONTROLLER_AXIS_LEFTY),
            axis(SDL_CONTROLLER_AXIS_RIGHTX), -axis(SDL_CONTROLLER_AXIS_RIGHTY) };
        double left = axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
        double right = axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        // PadSnapshot carries triggers as -1..1, so the 0..1 travel is stretched here and
        // read_pad_axes undoes it: 0.25 becomes -0.5 and then 0.25 again.
        snapshot.left_trigger_axis = left * 2.0 - 1.0;
        snapshot.right_trigger_axis = right * 2.0 - 1.0;
        // The table index is the PadButton bit. The two invalid entries are skipped, and their
        // bits come from the trigger axes below.
        for (size_t bit = 0; bit < std::size(k_buttons_by_bit); ++bit) {
            auto button = k_buttons_by_bit[bit];
            if (button != SDL_CONTROLLER_BUTTON_INVALID && SDL_GameControllerGetButton(controller, button))
                snapshot.buttons_down |= 1u << bit;
        }
        if (left > k_trigger_press_threshold)
            snapshot.buttons_down |= pad_bit(PadButton::LeftTrigger2);
        if (right > k_trigger_press_threshold)
            snapshot.buttons_down |= pad_bit(PadButton::RightTrigger2);
        // dpad_x and dpad_y stay empty because the d-pad arrives as buttons here, so read_pad_axes
        // keeps the bits set above.
        return snapshot;
    }

    std::optional<LibraryEvent> next_event() override
    {
        if (m_events.empty())
            return std::nullopt;
        // Copied out before the pop, which destroys the queued element.
        auto event = m_events.front();
        m_events.pop_front();
        return event;
    }

    void frame_done() override { }

    // The result tells whether the event type is known, not whether anything was queued: a pad
    // that fails to open still gives true.
    bool accept(SDL_Event const& event)
    {
        switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED: {
            // For an added device SDL passes a device index, while the other controller events
            // carry an instance id. The id is therefore read from the opened controller and used
            // as PadId.
            auto* controller = SDL_GameControllerOpen(event.cdevice.which);
            if (!controller)
                return true;
            PadId id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
            // SDL counts opens of the same controller, so this close only gives back the extra one
            // and the stored pointer stays valid.
            if (find(id)) {
                SDL_GameControllerClose(controller); // already open: SDL reports pads present at start-up too
                return true;
            }
            // Listed before the event is queued, so that poll_gamepads can fetch the pad's name
            // and snapshot when it reads the connection.
            m_controllers.emplace_back(id, controller);
            m_events.push_back({ id, LibraryConnected {} });
            return true;
        }
        case SDL_CONTROLLERDEVICEREMOVED: {
            PadId id = event.cdevice.which;
            // The pad leaves the list before its disconnection is queued, so activate_first_listed
            // cannot choose it again.
            auto found = std::find_if(m_controllers.begin(), m_controllers.end(), [&](auto const& c) { return c.first == id; });
            if (found != m_controllers.end()) {
                SDL_GameControllerClose(found->second);
                m_controllers.erase(found);
            }
            m_events.push_back({ id, LibraryDisconnected {} });
            return true;
        }
        case SDL_CONTROLLERBUTTONDOWN:
            m_events.push_back({ event.cbutton.which, LibraryButtonPressed { library_button(event.cbutton.button) } });
            return true;
        case SDL_CONTROLLERBUTTONUP:
            m_events.push_back({ event.cbutton.which, LibraryButtonReleased { library_button(event.cbutton.button) } });
            return true;
        case SDL_CONTROLLERAXISMOTION:
            push_axis(event.caxis.which, event.caxis.axis, event.caxis.value * k_axis_scale);
            return true;
        // Recognised as controller events, but they queue nothing.
        case SDL_CONTROLLERDEVICEREMAPPED:
        case SDL_CONTROLLERTOUCHPADDOWN:
        case SDL_CONTROLLERTOUCHPADMOTION:
        case SDL_CONTROLLERTOUCHPADUP:
        case SDL_CONTROLLERSENSORUPDATE:
            return true;
        default:
            return false;
        }
    }

private:
    // The returned pointer is borrowed from the list and must not be used after the pad's removal.
    // An unknown id gives null.
    SDL_GameController* find(PadId pad)
    {
        for (auto& [id, controller] : m_controllers)
            if (id == pad)
                return controller;
        return nullptr;
    }

    void push_axis(PadId pad, uint8_t axis, double value)
    {
        switch (axis) {
        case SDL_CONTROLLER_AXIS_LEFTX: m_events.push_back({ pad, LibraryAxisChanged { LibraryAxis::LeftStickX, value } }); break;
        case SDL_CONTROLLER_AXIS_LEFTY: m_events.push_back({ pad, LibraryAxisChanged { LibraryAxis::LeftStickY, -value } }); break;
        case SDL_CONTROLLER_AXIS_RIGHTX: m_events.push_back({ pad, LibraryAxisChanged { LibraryAxis::RightStickX, value } }); break;
        case SDL_CONTROLLER_AXIS_RIGHTY: m_events.push_back({ pad, LibraryAxisChanged { LibraryAxis::RightStickY, -value } }); break;
        // Triggers go out as button changes with their 0..1 value, not as LeftZ or RightZ:
        // map_axis would turn a released 0 into 0.5.
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT: push_trigger(pad, LibraryButton::LeftTrigger2, value); break;
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: push_trigger(pad, LibraryButton::RightTrigger2, value); break;
        default: break;
        }
    }

    // Each motion queues the analog value and then a press or release. Travel of 0.3, 0.6, 0.8,
    // 0.4 gives release, press, press, release; set_button ignores the repeat, so the pressed bit
    // is set by one edge only.
    void push_trigger(PadId pad, LibraryButton button, double value)
    {
        m_events.push_back({ pad, LibraryButtonChanged { button, value } });
        if (value > k_trigger_press_threshold)
            m_events.push_back({ pad, LibraryButtonPressed { button } });
        else
            m_events.push_back({ pad, LibraryButtonReleased { button } });
    }

    // Owned handles, keyed by SDL instance id.
    std::vector<std::pair<PadId, SDL_GameController*>> m_controllers;
    // Holds events from the moment they are forwarded until the next poll, oldest first.
    std::deque<LibraryEvent> m_events;
};

} // namespace

Gamepads init_gamepads()
{
    // A successful start is balanced by the quit in the library's destructor. On failure the
    // result has no library, and polling does nothing.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        TLOG_WARN("engine::gamepad", "gamepad input unavailable; continuing without a pad error={}", SDL_GetError());
        return {};
    }
    TLOG_INFO("engine::gamepad", "gamepad input initialized");
    return init_gamepads_with(std::make_unique<SdlGamepadLibrary>());
}

bool forward_gamepad_event(Gamepads& gamepads, SDL_Event const& event)
{
    // Relies on SDL numbering its controller events in one unbroken range between these two.
    bool is_controller_event = event.type >= SDL_CONTROLLERAXISMOTION && event.type <= SDL_CONTROLLERSENSORUPDATE;
    if (!is_controller_event)
        return false;
    // The cast gives null for an absent library and for another GamepadLibrary type; the event is
    // then dropped but still reported as a controller event.
    if (auto* library = dynamic_cast<SdlGamepadLibrary*>(gamepads.library.get()))
        library->accept(event);
    return true;
}

} // namespace tervanix::engine
