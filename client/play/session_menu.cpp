/*
 * Runs the session menu, its settings window, key binding capture and the contract log binding. In
 * a menu frame Escape is handled first, by turning the play state into a small view, picking one
 * effect from it and applying that effect. If the menu is open after that, either the settings
 * window or the button panel is drawn, and its result is applied to the play state. Work outside
 * the menu goes through a table of services that may be unset. Settings are saved at once when the
 * window closes or the session is left, while edits set a deadline that settings_save_due reports.
 */
#include "client/play/session_menu.h"

#include "client/ground/ground_interactions.h"
#include "client/play/play_frame.h"
#include "client/play/service_windows.h"

#include "client/settings/settings_storage.h"
#include "client/ui/panel_widgets.h"
#include "client/ui/ui_fonts.h"
#include "client/voice/capture_device.h"
#include "client/voice/media.h"
#include "engine/audio.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace tervanix::client::play {

namespace {

namespace pp = panel_palette;


constexpr float session_menu_width = 380;
constexpr float session_menu_button_height = 40;
constexpr ImU32 menu_backdrop = IM_COL32(4, 5, 9, 140);

Result<std::vector<AudioDeviceEntry>> engine_output_devices()
{
    // A failure is passed up unchanged for the caller to word. On success the device strings are
    // moved into the rows, since the list is not used again.
    auto devices = engine::list_output_devices();
    if (!devices)
        return std::unexpected(std::move(devices).error());
    std::vector<AudioDeviceEntry> rows;
    for (auto& device : *devices)
        rows.push_back({ std::move(device.id), std::move(device.name) });
    return rows;
}

Result<std::vector<AudioDeviceEntry>> voice_input_devices()
{
    std::shared_ptr<voice::CaptureHost> host = voice::sdl_capture_host();
    // No capture host counts as having no devices, not as a failure, so the player sees an empty
    // list and no error notice.
    if (!host)
        return std::vector<AudioDeviceEntry> {};
    auto devices = voice::list_voice_input_devices(*host);
    if (!devices)
        return std::unexpected(std::move(devices).error());
    std::vector<AudioDeviceEntry> rows;
    for (auto& device : *devices)
        rows.push_back({ std::move(device.id), std::move(device.name) });
    return rows;
}

// The play state keeps device rows as (name, id).
std::vector<std::pair<std::string, std::string>> to_rows(std::vector<AudioDeviceEntry> entries)
{
    // The members change places here: label goes first and key second.
    std::vector<std::pair<std::string, std::string>> rows;
    for (auto& entry : entries)
        rows.emplace_back(std::move(entry.label), std::move(entry.key));
    return rows;
}

std::vector<AudioDeviceEntry> to_entries(const std::vector<std::pair<std::string, std::string>>& rows)
{
    std::vector<AudioDeviceEntry> entries;
    // The reverse of to_rows, with the id back in first place. The strings are copied because the
    // play state keeps its rows.
    for (auto const& [name, id] : rows)
        entries.push_back({ id, name });
    return entries;
}

void refresh_device_rows(PlayState& play)
{
    // The two lists are refreshed independently. A failed one keeps the rows it had and leaves a
    // notice. If both fail, the output message replaces the input message, as there is room for
    // one.
    SessionMenuServices const& services = play.menu.services;
    if (services.list_input_devices) {
        auto rows = services.list_input_devices();
        if (rows)
            play.voice_input_devices = to_rows(std::move(*rows));
        else
            play.frame.settings_notice = "Could not list input devices: " + rows.error().one_line();
    }
    if (services.list_output_devices) {
        auto rows = services.list_output_devices();
        if (rows)
            play.audio_output_devices = to_rows(std::move(*rows));
        else
            play.frame.settings_notice = "Could not list output devices: " + rows.error().one_line();
    }
}

template <typename Fn, typename... Args>
void call_service(const Fn& fn, Args&&... args)
{
    // An unset service is skipped, so a table may fill in only what it needs.
    if (fn)
        fn(std::forward<Args>(args)...);
}

template <typename Fn>
bool ask(const Fn& fn, const PlayState& play)
{
    // An unset question counts as no, so a missing service never blocks Escape or the contract
    // log.
    return fn && fn(play);
}

void clear_capture(SessionMenuState& menu)
{
    // Both flags go together because at most one capture is meant to run, and callers need not
    // know which.
    menu.capturing_push_to_talk = false;
    menu.capturing_contract_log = false;
}

// The last error of the settings, else the voice session's, in a red frame
// 520 points wide at the bottom centre, 16 points above the edge; a long
// text wraps and the frame grows upward.
void show_settings_notice(const PlayState& play)
{
    std::optional<std::string> const notice = shown_settings_notice(play);
    if (!notice)
        return;
    constexpr float notice_width = 520;
    constexpr ImU32 notice_red = IM_COL32(255, 90, 71, 255);
    constexpr ImU32 notice_fill = IM_COL32(255, 90, 71, 18);
    ImVec2 const screen = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos({ screen.x * 0.5f, screen.y - 16 }, ImGuiCond_Always, { 0.5f, 1.0f });
    // Equal minimum and maximum widths fix the width at 520, while the height stays free to follow
    // the wrapped text.
    ImGui::SetNextWindowSizeConstraints({ notice_width, 0 }, { notice_width, FLT_MAX });
    ImGui::PushStyleColor(ImGuiCol_WindowBg, notice_fill);
    ImGui::PushStyleColor(ImGuiCol_Border, notice_red);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 3.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, { 12, 8 });
    ImGui::Begin("settings_notice", nullptr,
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings
            | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove);
    // In front of the world's windows, like the other notices.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    panel_text_wrapped(body_family, 13, pp::text_body, *notice);
    ImGui::End();
    // The counts must match the three style variables and two colours pushed above, or the style
    // would leak into later windows.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
}

bool binding_key_before(BindingKey a, BindingKey b)
{
    // Orders keys by their numeric value, which gives captured_binding a fixed choice when several
    // keys go down in one frame.
    return static_cast<uint8_t>(a) < static_cast<uint8_t>(b);
}

bool button_before(engine::ButtonId a, engine::ButtonId b)
{
    // The kind decides first and the number only breaks ties, so two buttons of the same kind are
    // still told apart.
    return std::pair(static_cast<uint16_t>(a.kind), a.number) < std::pair(static_cast<uint16_t>(b.kind), b.number);
}

} // namespace

std::optional<std::string> shown_settings_notice(const PlayState& play)
{
    // A settings error hides a voice error until it is cleared; only then is the voice service
    // asked.
    if (play.frame.settings_notice)
        return play.frame.settings_notice;
    if (play.menu.services.voice_notice)
        return play.menu.services.voice_notice(play);
    return std::nullopt;
}

SessionMenuServices default_session_menu_services()
{
    return SessionMenuServices {
        .save_settings_now = save_client_settings_now,
        .detach_party_voice = [](PlayState&) { },
        .list_output_devices = engine_output_devices,
        .list_input_devices = voice_input_devices,
        .chat_has_keyboard = [](const PlayState& play) { return play.frame.chat_has_keyboard; },
        .inventory_open = [](const PlayState& play) { return play.frame.inventory_open; },
        .close_inventory = [](PlayState& play) {
            // Escape at the workbench ends that service with the window.
            play.frame.inventory_open = false;
            auto const& service = play.character_play.active_service;
            // Only the workbench ends together with the inventory. Another active service is left
            // running when the inventory closes.
            if (service && service->service == net::CharacterService::GroundWorkbench)
                end_service_interaction(play.character_play);
        },
        // A panel is open only while its service is: on foot, with the
        // server's authorisation standing.
        .service_panel_open = [](const PlayState& play) { return open_service(character_ui_facts(play)).has_value(); },
        .close_service_panel = [](PlayState& play) { end_service_interaction(play.character_play); },
        .exterior_builder_open = [](const PlayState& play) { return play.frame.exterior_builder_open; },
        .voice_input_level = [](const PlayState& play) {
            // The level is given only while capture is live, so a reader can tell a silent
            // microphone, which is a level of zero, from one that is not running.
            return play.voice.capture_live ? std::optional(play.voice.input_level) : std::nullopt;
        },
        .voice_notice = [](const PlayState& play) { return play.voice.error; },
    };
}

// ---- Escape ----

EscapeEffect escape_effect(const EscapeView& view)
{
    // The first match wins, so one press undoes one layer. With a capture running inside the
    // settings window, the first Escape ends the capture, the second closes the settings and the
    // third closes the menu. The order of these tests is therefore the order in which layers
    // close.
    if (view.capturing)
        return EscapeEffect::CancelCapture;
    if (view.chat_has_keyboard)
        return EscapeEffect::LeaveToChat;
    if (view.inventory_open)
        return EscapeEffect::CloseInventory;
    if (view.contract_log_open)
        return EscapeEffect::CloseContractLog;
    if (view.station_list_open)
        return EscapeEffect::CloseStationList;
    if (view.service_panel_open)
        return EscapeEffect::CloseServicePanel;
    if (view.settings_open)
        return EscapeEffect::CloseSettings;
    // Reached only when nothing else claims the key. It both opens and closes the menu.
    return EscapeEffect::FlipSessionMenu;
}

EscapeView escape_view(const PlayState& play)
{
    SessionMenuState const& menu = play.menu;
    // Takes a snapshot of the flags, so the choice of effect depends on plain booleans and not on
    // the services.
    return EscapeView {
        .capturing = menu.capturing_push_to_talk || menu.capturing_contract_log,
        .chat_has_keyboard = ask(menu.services.chat_has_keyboard, play),
        .inventory_open = ask(menu.services.inventory_open, play),
        .contract_log_open = menu.contract_log_open,
        .station_list_open = play.owned_station_list_open,
        .service_panel_open = ask(menu.services.service_panel_open, play),
        .settings_open = menu.settings_open,
    };
}

void apply_escape(PlayState& play, EscapeEffect effect)
{
    SessionMenuState& menu = play.menu;
    switch (effect) {
    case EscapeEffect::CancelCapture: clear_capture(menu); break;
    // Nothing changes here: the key is left for the chat, and the menu does not open.
    case EscapeEffect::LeaveToChat: break;
    case EscapeEffect::CloseInventory: call_service(menu.services.close_inventory, play); break;
    case EscapeEffect::CloseContractLog: menu.contract_log_open = false; break;
    case EscapeEffect::CloseStationList: play.owned_station_list_open = false; break;
    case EscapeEffect::CloseServicePanel: call_service(menu.services.close_service_panel, play); break;
    case EscapeEffect::CloseSettings:
        // The same three steps as the window's own close action. Clearing the capture keeps a
        // forgotten one from taking a key the next time the window opens.
        menu.settings_open = false;
        clear_capture(menu);
        call_service(menu.services.save_settings_now, play);
        break;
    case EscapeEffect::FlipSessionMenu: menu.menu_open = !menu.menu_open; break;
    }
}

bool escape_pressed(const engine::InputState& input)
{
    // Without focus the press is ignored, so a key meant for another window does not flip the
    // menu.
    return input.focused && engine::key_pressed(input, engine::scan::escape);
}

// ---- the session menu ----

void apply_session_menu_action(PlayState& play, SessionMenuAction action)
{
    SessionMenuState& menu = play.menu;
    switch (action) {
    case SessionMenuAction::ResumeFlight: menu.menu_open = false; break;
    case SessionMenuAction::Settings:
        // The devices are listed again each time the settings open, so those plugged in since the
        // last time appear. The menu stays open underneath and returns when the settings close.
        refresh_device_rows(play);
        menu.settings_open = true;
        break;
    case SessionMenuAction::ReturnToPilotSelect:
        // Settings are saved and voice is detached before the exit request is set, so both are
        // done by the time anything acts on the request.
        call_service(menu.services.save_settings_now, play);
        call_service(menu.services.detach_party_voice, play);
        play.frame.exit_request = exit_request_pilot_select;
        menu.menu_open = false;
        break;
    case SessionMenuAction::QuitToDesktop:
        // The menu stays up for the frame in which the shell leaves.
        call_service(menu.services.save_settings_now, play);
        call_service(menu.services.detach_party_voice, play);
        play.frame.exit_request = exit_request_quit;
        break;
    case SessionMenuAction::None: break;
    }
}

SessionMenuAction show_session_menu(ImGuiContext* ui, SessionMenuDrawn* drawn)
{
    if (ui)
        ImGui::SetCurrentContext(ui);
    // The record is emptied before the first return, so a frame that draws nothing also reports
    // nothing.
    if (drawn)
        *drawn = {};
    // Returning before the panel begins means there is no matching end to call. The menu is
    // missing for this one frame.
    if (!has_font_family(display_family)) {
        install_ui_fonts(); // in effect from the next frame
        return SessionMenuAction::None;
    }
    SessionMenuAction action = SessionMenuAction::None;
    bool outside = false;
    if (begin_modal_panel("session_menu", session_menu_width, 0, menu_backdrop, &outside)) {
        if (drawn) {
            ImVec2 const at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
            // ImGui gives a position and a size, while the record keeps two corners: a panel at
            // 100, 50 that is 380 by 300 ends at 480, 350.
            drawn->panel = UiRect { at.x, at.y, at.x + size.x, at.y + size.y };
        }
        constexpr std::string_view kicker = "Session paused", title = "FLIGHT CONTROL",
                                   subtitle = "Flight controls are suspended while the live world continues.";
        show_panel_title_block(kicker, title, subtitle);
        ImGui::Dummy({ 0, 12 });
        struct Button {
            std::string_view label;
            WideButtonVariant variant;
            SessionMenuAction action;
        };
        // The array order is the order on screen. Each row carries its own action, so a new button
        // needs only a row here and a case in apply_session_menu_action.
        constexpr Button buttons[] {
            { "Resume flight", WideButtonVariant::Primary, SessionMenuAction::ResumeFlight },
            { "Settings", WideButtonVariant::Secondary, SessionMenuAction::Settings },
            { "Return to Pilot Select", WideButtonVariant::Ghost, SessionMenuAction::ReturnToPilotSelect },
            { "Quit to Desktop", WideButtonVariant::Danger, SessionMenuAction::QuitToDesktop },
        };
        for (Button const& button : buttons) {
            if (show_wide_button({ button.label, session_menu_button_height, button.variant }).clicked)
                action = button.action;
            // The rectangle is that of the item drawn last, so it must be read before anything
            // else is submitted.
            if (drawn)
                drawn->buttons.emplace_back(std::string(button.label), last_item_rect());
        }
        if (drawn)
            drawn->texts = { std::string(kicker), std::string(title), std::string(subtitle) };
    }
    // Called whether or not the panel began, as the pair requires here.
    end_modal_panel();
    // A click outside the panel resumes the flight, unless a button already gave an action this
    // frame.
    if (outside && action == SessionMenuAction::None)
        action = SessionMenuAction::ResumeFlight;
    return action;
}

// ---- the settings window's results ----

SettingsWindowInputs settings_window_inputs(const PlayState& play)
{
    SessionMenuState const& menu = play.menu;
    return SettingsWindowInputs {
        .input_level = menu.services.voice_input_level ? menu.services.voice_input_level(play) : std::nullopt,
        .input_devices = to_entries(play.voice_input_devices),
        .output_devices = to_entries(play.audio_output_devices),
        .capturing_push_to_talk = menu.capturing_push_to_talk,
        .capturing_contract_log = menu.capturing_contract_log,
    };
}

void apply_settings_window_result(PlayState& play, SettingsWindowResult result, PlayInstant now)
{
    SessionMenuState& menu = play.menu;
    // A change takes effect now but is written later. Each further change moves the deadline on,
    // so dragging a slider leads to one save after the last movement. The audio values are
    // sanitised before audio_changed announces them.
    if (result.changed) {
        play.settings.version = CURRENT_SETTINGS_VERSION;
        sanitize_client_settings(play.settings.audio);
        play.frame.audio_changed = true;
        play.frame.save_deadline = now + settings_save_delay;
    }
    switch (result.action) {
    case SettingsAction::Close:
        menu.settings_open = false;
        clear_capture(menu);
        call_service(menu.services.save_settings_now, play);
        break;
    case SettingsAction::CapturePushToTalk:
        // Starting one capture stops the other, so the next key cannot be meant for both bindings.
        menu.capturing_push_to_talk = true;
        menu.capturing_contract_log = false;
        break;
    case SettingsAction::CancelPushToTalkCapture: menu.capturing_push_to_talk = false; break;
    case SettingsAction::CaptureContractLog:
        menu.capturing_contract_log = true;
        menu.capturing_push_to_talk = false;
        break;
    case SettingsAction::CancelContractLogCapture: menu.capturing_contract_log = false; break;
    case SettingsAction::None: break;
    }
}

bool settings_save_due(const PlayState& play, PlayInstant now)
{
    // Without a deadline nothing is due. The exact moment of the deadline already counts as due.
    return play.frame.save_deadline && now >= *play.frame.save_deadline;
}

// ---- binding capture ----

std::optional<InputBinding> captured_binding(const engine::InputState& input)
{
    // Input that arrives while the window is out of focus is never taken as a binding.
    if (!input.focused)
        return std::nullopt;
    std::optional<BindingKey> key;
    for (engine::KeyId const code : engine::keys_pressed(input))
        if (auto const bindable = key_from_window_key_code(code); bindable && (!key || binding_key_before(*bindable, *key)))
            key = bindable;
    // A key beats a mouse button pressed in the same frame.
    if (key)
        return KeyboardKey { *key };
    std::optional<engine::ButtonId> button;
    for (engine::ButtonId const pressed : engine::mouse_buttons_pressed(input))
        if (pressed.kind != engine::ButtonKind::Left && (!button || button_before(pressed, *button)))
            button = pressed;
    if (button)
        return binding_from_mouse_button(*button);
    return std::nullopt;
}

void store_captured_binding(PlayState& play, InputBinding binding, PlayInstant now)
{
    SessionMenuState& menu = play.menu;
    // Expects a capture to be running: whatever is not push to talk goes to the contract log. The
    // flags are cleared only after this test has read them.
    if (menu.capturing_push_to_talk)
        play.settings.audio.push_to_talk = binding;
    else
        play.settings.contract_log = binding;
    clear_capture(menu);
    // The binding is written with the same delay as any other edit.
    play.frame.save_deadline = now + settings_save_delay;
}

// ---- the contract-log binding ----

bool contract_log_binding_pressed(const engine::InputState& input, const InputBinding& binding)
{
    // Up on the gamepad's D-pad opens the log whatever binding is set, so it is tested first.
    if ((input.gamepad.pressed & engine::pad_bit(engine::PadButton::DPadUp)) != 0)
        return true;
    // A binding is either a key or a mouse button, so a stored key settles the answer here and the
    // button test below is not reached.
    if (auto const* key = std::get_if<KeyboardKey>(&binding))
        return engine::key_pressed(input, key_to_window_key_code(key->key));
    if (auto const button = binding_mouse_button(binding))
        return engine::mouse_button_pressed(input, *button);
    return false;
}

void run_contract_log_binding_step(PlayState& play, engine::InputState& input)
{
    SessionMenuState& menu = play.menu;
    // While the menu is open or the chat has the keyboard, the key belongs to them. This also
    // keeps the log from toggling while its own binding is being captured, as that happens inside
    // the menu.
    if (menu.menu_open || ask(menu.services.chat_has_keyboard, play))
        return;
    if (!contract_log_binding_pressed(input, play.settings.contract_log))
        return;
    menu.contract_log_open = !menu.contract_log_open;
    // Closing the log touches nothing else. The steps below are for opening only, when the log
    // takes the place of the station list and of any service panel.
    if (!menu.contract_log_open)
        return;
    play.owned_station_list_open = false;
    if (ask(menu.services.service_panel_open, play))
        call_service(menu.services.close_service_panel, play);
    input.capture_wish = false;
}

// ---- the frame ----

void run_session_menu_frame(PlayState& play, engine::InputState& input, ImGuiContext* ui, PlayInstant now)
{
    SessionMenuState& menu = play.menu;
    bool const escape = escape_pressed(input);
    // Escape comes before the drawing, so a menu it opens is drawn in this same frame and one it
    // closes is not. It also ends a capture before was_capturing is read below, which keeps the
    // Escape key itself from being stored as a binding.
    if (escape)
        apply_escape(play, escape_effect(escape_view(play)));
    // The notice belongs to the menu: a voice error left from the settings
    // window (no microphone, say) must not sit over the world after it.
    if (!menu.menu_open)
        return;
    input.capture_wish = false;
    if (menu.settings_open) {
        // Read before the window runs, so a capture that starts in this frame waits for the next
        // one. The press that started it cannot become the binding.
        bool const was_capturing = menu.capturing_push_to_talk || menu.capturing_contract_log;
        SettingsWindowResult result;
        if (ui) {
            result = show_settings_window(ui, play.settings, menu.settings_tab, settings_window_inputs(play));
            // Escape belongs to the chain above: one that only ended a
            // capture leaves the window open.
            if (escape && result.action == SettingsAction::Close)
                result.action = SettingsAction::None;
        }
        apply_settings_window_result(play, result, now);
        // The flags are tested again because the window's action may have just ended the capture.
        // A frame with no suitable press leaves it waiting.
        if (result.action == SettingsAction::None && was_capturing
            && (menu.capturing_push_to_talk || menu.capturing_contract_log)) {
            if (auto binding = captured_binding(input))
                store_captured_binding(play, *binding, now);
        }
    } else if (ui) {
        // Drawing and acting are separate steps: the menu only reports which action was chosen,
        // and a frame without a choice changes nothing.
        apply_session_menu_action(play, show_session_menu(ui));
    }
    if (ui)
        show_settings_notice(play);
}

void run_session_menu_step(PlayState& play, const engine::FrameContext& frame, engine::DrawList&, PlayInstant now)
{
    // While the exterior builder is open the whole step is skipped, Escape included, so the key
    // does not open the menu over it.
    if (ask(play.menu.services.exterior_builder_open, play))
        return;
    run_session_menu_frame(play, frame.input, frame.ui, now);
}

} // namespace tervanix::client::play
