#pragma once
// The in-world "CLIENT CONFIGURATION" window: an Audio page (volumes, output
// device, party voice, push to talk) and a Controls page (the contract-log
// shortcut, planet tilt). It edits the ClientSettings record in place and
// reports whether anything changed this frame and at most one action; saving,
// applying the audio values and capturing a new binding are the caller's.
//
//     SettingsWindowResult result = show_settings_window(ui, settings, tab, inputs);
//     if (result.changed) { sanitize_client_settings(settings.audio); /* arm the save */ }
//     if (result.action == SettingsAction::Close) { /* close, save now */ }

#include "client/settings/client_settings.h"
#include "client/ui/account_backdrop.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

struct ImGuiContext;

namespace tervanix::client {

// Kept by the play state between openings; any value but Controls shows Audio.
enum class SettingsTab : uint8_t { Audio = 0, Controls = 1 };

enum class SettingsAction : uint8_t {
    Close = 0,
    CapturePushToTalk = 1,
    CancelPushToTalkCapture = 2,
    CaptureContractLog = 3,
    CancelContractLogCapture = 4,
    None = 5,
};

struct SettingsWindowResult {
    bool changed = false;
    SettingsAction action = SettingsAction::None;
    bool operator==(const SettingsWindowResult&) const = default;
};

// A device offered in a list: `key` is what the settings store, `label` what
// the pilot reads.
struct AudioDeviceEntry {
    std::string key;
    std::string label;
    bool operator==(const AudioDeviceEntry&) const = default;
};

struct SettingsWindowInputs {
    std::optional<float> input_level; // post-gain voice peak 0..1; none while no capture runs
    std::vector<AudioDeviceEntry> input_devices;
    std::vector<AudioDeviceEntry> output_devices;
    bool capturing_push_to_talk = false;
    bool capturing_contract_log = false;
};

// ---- pure parts ----

// Panel width and content height (points) for a screen of sw x sh.
struct SettingsWindowSize {
    float width = 0;
    float content_height = 0;
    bool operator==(const SettingsWindowSize&) const = default;
};
SettingsWindowSize settings_window_size(float screen_width, float screen_height);
// The height of the region under the title block.
float settings_page_region_height(float content_height);

// A percentage right-aligned in three places without decimals: " 50%".
std::string percent_text(float percent);
// What a device list shows as chosen: "System default" for none, the label of
// the entry whose key is the stored name, else the stored name itself.
std::string device_selection_text(const std::optional<std::string>& stored, std::span<const AudioDeviceEntry> devices);
// The entries a device list offers: those whose key is not blank.
std::vector<AudioDeviceEntry> offered_devices(std::span<const AudioDeviceEntry> devices);

// Puts the audio page's values back to their defaults; false (nothing
// touched) when they already are.
bool restore_audio_defaults(ClientAudioSettings& audio);
// The same for the contract-log binding and planet tilt.
bool restore_control_defaults(ClientSettings& settings);

// The input meter's fill: red from 0.9, green from 0.68, else blue; the level
// is clamped to 0..1 first and a missing or non-finite one is 0.
struct InputLevelLook {
    float fraction = 0;
    uint32_t colour = 0; // 0xRRGGBB
    bool operator==(const InputLevelLook&) const = default;
};
InputLevelLook input_level_look(std::optional<float> level);

// ---- the window ----

// What the last frame drew, for tests and scripted input: the texts in
// drawing order and the controls by their label.
struct SettingsWindowDrawn {
    std::vector<std::string> texts;
    std::vector<std::pair<std::string, UiRect>> controls;
    std::optional<UiRect> panel;
    const UiRect* control(std::string_view label) const;
    bool has_text(std::string_view text) const;
};

// One frame of the window in the current UI frame of `ui` (the current
// context when null). The frame that installs the font families draws
// nothing and reports nothing.
SettingsWindowResult show_settings_window(ImGuiContext* ui, ClientSettings& settings, SettingsTab& tab,
    const SettingsWindowInputs& inputs, SettingsWindowDrawn* drawn = nullptr);

} // namespace tervanix::client
