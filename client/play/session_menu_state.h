#pragma once
// What the play session keeps for the session menu and the settings window:
// which of the two is open, the settings tab, the binding capture flags, the
// pending settings save and the contract log's open flag, and the services
// of other areas that the menu calls (each with a default binding, so tests
// can put recording stand-ins in their place).

#include "client/settings/ui/settings_ui.h"
#include "common/error.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tervanix::client::play {

struct PlayState;

struct SessionMenuServices {
    // Writes the settings when a save is pending, reporting into the settings
    // notice; the in-world frame's save_client_settings_now.
    std::function<void(PlayState&)> save_settings_now;
    // Leaves party voice before the pilot leaves the world.
    std::function<void(PlayState&)> detach_party_voice;
    // The rows of the two device lists, refreshed when the window opens.
    std::function<Result<std::vector<AudioDeviceEntry>>()> list_output_devices;
    std::function<Result<std::vector<AudioDeviceEntry>>()> list_input_devices;
    // The chat composer owns the keyboard this frame.
    std::function<bool(const PlayState&)> chat_has_keyboard;
    // The ground inventory window; closing it ends an inventory interaction.
    std::function<bool(const PlayState&)> inventory_open;
    std::function<void(PlayState&)> close_inventory;
    // A character-world service panel; closing it ends its interaction.
    std::function<bool(const PlayState&)> service_panel_open;
    std::function<void(PlayState&)> close_service_panel;
    std::function<bool(const PlayState&)> exterior_builder_open;
    // The voice capture's input peak (none while no capture runs) and notice.
    std::function<std::optional<float>(const PlayState&)> voice_input_level;
    std::function<std::optional<std::string>(const PlayState&)> voice_notice;
};

// The engine's device lists, the settings file under the user's data folder,
// and nothing open in the areas this branch does not hold.
SessionMenuServices default_session_menu_services();

struct SessionMenuState {
    bool menu_open = false;     // flight input is neutral and the cursor free while set
    bool settings_open = false; // opens only from the menu
    SettingsTab settings_tab = SettingsTab::Audio;
    // Listening for a new binding; never both.
    bool capturing_push_to_talk = false;
    bool capturing_contract_log = false;
    bool contract_log_open = false;
    SessionMenuServices services = default_session_menu_services();
};

} // namespace tervanix::client::play
