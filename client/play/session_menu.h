#pragma once
// Escape and the session menu of the in-world frame. Escape cancels a binding
// capture, else closes the topmost open window (inventory, contract log,
// station list, service panel, settings window), else opens or closes the
// session menu ("Session paused"), from which the pilot opens the settings
// window, returns to pilot selection or quits. The settings window's results
// arm a debounced save; a capture takes the next bindable key or mouse
// button as the push-to-talk or contract-log binding. The contract-log
// binding itself opens and closes the contract log.
//
//     run_session_menu_step(play, frame, draw, now); // once per frame, outside the exterior builder

#include "client/play/play_state.h"
#include "engine/frame.h"
#include "engine/input.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ImGuiContext;

namespace tervanix::client::play {

// A settings change is written this long after the last one.
inline constexpr std::chrono::milliseconds settings_save_delay { 350 };

// ---- Escape ----

// What is open when Escape is pressed.
struct EscapeView {
    bool capturing = false;
    bool chat_has_keyboard = false;
    bool inventory_open = false;
    bool contract_log_open = false;
    bool station_list_open = false;
    bool service_panel_open = false;
    bool settings_open = false;
};

enum class EscapeEffect : uint8_t {
    CancelCapture,
    LeaveToChat, // the chat composer handles its own Escape
    CloseInventory,
    CloseContractLog,
    CloseStationList,
    CloseServicePanel,
    CloseSettings,
    FlipSessionMenu,
};

EscapeEffect escape_effect(const EscapeView& view);
EscapeView escape_view(const PlayState& play);
void apply_escape(PlayState& play, EscapeEffect effect);
// Escape pressed this frame with window focus.
bool escape_pressed(const engine::InputState& input);

// ---- the session menu ----

enum class SessionMenuAction : uint8_t {
    ResumeFlight = 0,
    Settings = 1,
    ReturnToPilotSelect = 2,
    QuitToDesktop = 3,
    None = 4,
};

void apply_session_menu_action(PlayState& play, SessionMenuAction action);

// The notice at the bottom of the screen: the settings notice, else the
// party voice notice, else none.
std::optional<std::string> shown_settings_notice(const PlayState& play);

struct SessionMenuDrawn {
    std::vector<std::string> texts;
    std::vector<std::pair<std::string, UiRect>> buttons;
    std::optional<UiRect> panel;
};

// The "session_menu" modal in the current UI frame of `ui` (the current
// context when null). A click beside the panel is ResumeFlight. The frame
// that installs the font families draws nothing.
SessionMenuAction show_session_menu(ImGuiContext* ui, SessionMenuDrawn* drawn = nullptr);

// ---- the settings window's results ----

// What the window is handed: the play state's device rows, capture flags and
// the voice input level.
SettingsWindowInputs settings_window_inputs(const PlayState& play);
void apply_settings_window_result(PlayState& play, SettingsWindowResult result, PlayInstant now);
// The pending save is due: a deadline is set and now is not before it.
bool settings_save_due(const PlayState& play, PlayInstant now);

// ---- binding capture ----

// The binding a capture takes from this frame's input: the bindable key
// pressed first in the key table's order, else a pressed mouse button other
// than the left one (right, middle, back, forward, then others by number);
// none without window focus.
std::optional<InputBinding> captured_binding(const engine::InputState& input);
// Stores a captured binding in the binding being captured, ends the capture
// and arms the save.
void store_captured_binding(PlayState& play, InputBinding binding, PlayInstant now);

// ---- the contract-log binding ----

// The binding was pressed this frame, or the gamepad's D-pad up was.
bool contract_log_binding_pressed(const engine::InputState& input, const InputBinding& binding);
// Flips the contract log on the binding, except while the menu is open or
// chat has the keyboard; opening it closes the station list and a service
// panel and frees the cursor.
void run_contract_log_binding_step(PlayState& play, engine::InputState& input);

// ---- the frame ----

// Escape, the menu or the settings window (with capture and the settings
// notice), over a UI context; `ui` may be null, which draws nothing.
void run_session_menu_frame(PlayState& play, engine::InputState& input, ImGuiContext* ui, PlayInstant now);

// The in-world frame's step: run_session_menu_frame, then the contract-log
// binding; both only outside the exterior builder.
void run_session_menu_step(PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw, PlayInstant now);

} // namespace tervanix::client::play
