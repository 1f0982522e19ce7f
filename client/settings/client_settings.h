#pragma once
// The player's audio, voice and control preferences: the in-memory record the
// client works with, the two layouts of "settings.ron" (the versioned one that
// is written, the older unversioned one that is still read), and the value
// rules applied on every load, edit and save.
//
//     Result<ClientSettings> settings = decode_settings_document(path);
//     sanitize_client_settings(settings->audio); // after every edit

#include "client/settings/input_bindings.h"
#include "common/error.h"
#include "common/record.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace tervanix::client {

// ---- in memory ----

struct ClientAudioSettings {
    float master_volume = 1.0f; // linear gain, 0 to 1
    float game_volume = 1.0f;
    float music_volume = 0.5f;
    float party_voice_volume = 1.0f;
    bool voice_enabled = true;
    std::optional<std::string> input_device;  // capture device id; none: the host's default
    std::optional<std::string> output_device; // output device id; none: the host's default
    float microphone_gain = 1.0f; // linear gain, 0 to 2
    InputBinding push_to_talk = KeyboardKey { BindingKey::KeyT };
    bool operator==(const ClientAudioSettings&) const = default;
};

inline constexpr uint32_t CURRENT_SETTINGS_VERSION = 3;

struct ClientSettings {
    // The layout the record is saved under; the settings window sets it to
    // the current one on every change. Not read from the file.
    uint32_t version = CURRENT_SETTINGS_VERSION;
    ClientAudioSettings audio;
    InputBinding contract_log = KeyboardKey { BindingKey::KeyL };
    bool planet_tilt = true; // the flight camera eases lower over planets
    bool operator==(const ClientSettings&) const = default;
};

// ---- the file's layouts ----

struct StoredAudioSettings {
    float master_volume = 1.0f;
    float game_volume = 1.0f;
    float music_volume = 0.5f;
    float party_voice_volume = 1.0f;
    bool voice_enabled = true;
    std::optional<std::string> input_device;
    std::optional<std::string> output_device;
    float microphone_gain = 1.0f;
    std::string push_to_talk = "keyboard:key_t"; // binding text form
    bool operator==(const StoredAudioSettings&) const = default;
};
TERVANIX_RECORD(StoredAudioSettings,
    defaulted("master_volume", &StoredAudioSettings::master_volume),
    defaulted("game_volume", &StoredAudioSettings::game_volume),
    defaulted("music_volume", &StoredAudioSettings::music_volume),
    defaulted("party_voice_volume", &StoredAudioSettings::party_voice_volume),
    defaulted("voice_enabled", &StoredAudioSettings::voice_enabled),
    field("input_device", &StoredAudioSettings::input_device),
    field("output_device", &StoredAudioSettings::output_device),
    defaulted("microphone_gain", &StoredAudioSettings::microphone_gain),
    defaulted("push_to_talk", &StoredAudioSettings::push_to_talk));

struct StoredControlsSettings {
    std::string contract_log = "keyboard:key_l";
    bool planet_tilt = true;
    bool operator==(const StoredControlsSettings&) const = default;
};
TERVANIX_RECORD(StoredControlsSettings,
    defaulted("contract_log", &StoredControlsSettings::contract_log),
    defaulted("planet_tilt", &StoredControlsSettings::planet_tilt));

struct StoredSettingsFile {
    uint32_t version = CURRENT_SETTINGS_VERSION; // any value reads; never interpreted
    StoredAudioSettings audio;
    StoredControlsSettings controls;
    bool operator==(const StoredSettingsFile&) const = default;
};
TERVANIX_RECORD(StoredSettingsFile,
    field("version", &StoredSettingsFile::version),
    defaulted("audio", &StoredSettingsFile::audio),
    defaulted("controls", &StoredSettingsFile::controls));

// The unversioned layout of older clients: no music volume, no controls.
struct LegacySettingsFile {
    // NaN when absent, which marks a text as no legacy document at all.
    float master_volume = std::numeric_limits<float>::quiet_NaN();
    float game_volume = 1.0f;
    float party_voice_volume = 1.0f;
    bool voice_enabled = true;
    std::optional<std::string> input_device;
    std::optional<std::string> output_device;
    float microphone_gain = 1.0f;
    std::string push_to_talk = "keyboard:key_t";
};
TERVANIX_RECORD(LegacySettingsFile,
    defaulted("master_volume", &LegacySettingsFile::master_volume),
    defaulted("game_volume", &LegacySettingsFile::game_volume),
    defaulted("party_voice_volume", &LegacySettingsFile::party_voice_volume),
    defaulted("voice_enabled", &LegacySettingsFile::voice_enabled),
    field("input_device", &LegacySettingsFile::input_device),
    field("output_device", &LegacySettingsFile::output_device),
    defaulted("microphone_gain", &LegacySettingsFile::microphone_gain),
    defaulted("push_to_talk", &LegacySettingsFile::push_to_talk));

// ---- operations ----

// Reads the whole file and decodes it: as the versioned layout, else as the
// legacy layout when that has a master volume. Errors read, outermost first,
// "decoding client settings <path>", "invalid versioned settings document",
// then the versioned reading's fault (or "reading client settings <path>" and
// the system's error when the file cannot be read as UTF-8 text).
Result<ClientSettings> decode_settings_document(const std::filesystem::path& path);
// The same for a text in memory, without the path's context line.
Result<ClientSettings> decode_settings_text(std::string_view text);

ClientSettings stored_settings_to_settings(const StoredSettingsFile& stored);
ClientAudioSettings stored_audio_to_settings(const StoredAudioSettings& stored);
ClientSettings migrate_legacy_settings(const LegacySettingsFile& legacy);
// Copies numbers and device texts as they are; the binding becomes its text.
StoredAudioSettings settings_to_stored_audio(const ClientAudioSettings& audio);
// The document a save writes: version 3, from a sanitized copy.
StoredSettingsFile settings_to_stored_file(const ClientSettings& settings);

// Non-finite numbers take their fallback, the rest are clamped (volumes 0 to
// 1, microphone gain 0 to 2); both device texts are normalized.
void sanitize_client_settings(ClientAudioSettings& audio);

// Trims Unicode white space, keeps at most 256 characters (never splitting
// one), and turns an empty result into none.
void normalize_device_name(std::optional<std::string>& name);

inline constexpr size_t MAX_DEVICE_NAME_CHARACTERS = 256;

} // namespace tervanix::client
