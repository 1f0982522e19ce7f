#include "client/settings/client_settings.h"

#include "common/utf8.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "platform/ron/ron_reader.h"

#include <algorithm>
#include <cmath>

namespace tervanix::client {

namespace {

// Far above any real settings file; a larger one is refused before it is read.
constexpr size_t MAX_SETTINGS_FILE_BYTES = 1 << 20;

// A finite value clamped to [0, maximum]; a non-finite one takes `fallback`.
float clamp_or(float value, float maximum, float fallback)
{
    if (!std::isfinite(value))
        return fallback;
    return std::clamp(value, 0.0f, maximum);
}

InputBinding binding_or(std::string_view text, InputBinding fallback)
{
    return parse_binding_string(text).value_or(fallback);
}

// The byte length of the first `characters` characters of valid UTF-8 text.
size_t prefix_bytes(std::string_view text, size_t characters)
{
    size_t at = 0;
    for (size_t counted = 0; counted < characters && at < text.size(); ++counted)
        at += utf8_sequence_length(static_cast<uint8_t>(text[at]));
    return std::min(at, text.size());
}

// The audio fields the record and the file hold alike, all but the binding.
template<typename From, typename To>
void copy_plain_audio_fields(const From& from, To& to)
{
    to.master_volume = from.master_volume;
    to.game_volume = from.game_volume;
    to.music_volume = from.music_volume;
    to.party_voice_volume = from.party_voice_volume;
    to.voice_enabled = from.voice_enabled;
    to.input_device = from.input_device;
    to.output_device = from.output_device;
    to.microphone_gain = from.microphone_gain;
}

} // namespace

void normalize_device_name(std::optional<std::string>& name)
{
    if (!name)
        return;
    // Only a caller's own bytes can be no UTF-8 (the reader checks every
    // text); they are left as they are, and a save then reports them rather
    // than silently forgetting the chosen device.
    if (!is_valid_utf8(*name))
        return;
    std::string_view trimmed = trim_unicode_whitespace(*name);
    trimmed = trimmed.substr(0, prefix_bytes(trimmed, MAX_DEVICE_NAME_CHARACTERS));
    if (trimmed.empty()) {
        name.reset();
        return;
    }
    *name = std::string(trimmed);
}

void sanitize_client_settings(ClientAudioSettings& audio)
{
    audio.master_volume = clamp_or(audio.master_volume, 1.0f, 1.0f);
    audio.game_volume = clamp_or(audio.game_volume, 1.0f, 1.0f);
    audio.music_volume = clamp_or(audio.music_volume, 1.0f, 0.5f);
    audio.party_voice_volume = clamp_or(audio.party_voice_volume, 1.0f, 1.0f);
    audio.microphone_gain = clamp_or(audio.microphone_gain, 2.0f, 1.0f);
    normalize_device_name(audio.input_device);
    normalize_device_name(audio.output_device);
}

ClientAudioSettings stored_audio_to_settings(const StoredAudioSettings& stored)
{
    ClientAudioSettings audio;
    copy_plain_audio_fields(stored, audio);
    normalize_device_name(audio.input_device);
    normalize_device_name(audio.output_device);
    audio.push_to_talk = binding_or(stored.push_to_talk, KeyboardKey { BindingKey::KeyT });
    sanitize_client_settings(audio);
    return audio;
}

ClientSettings stored_settings_to_settings(const StoredSettingsFile& stored)
{
    ClientSettings settings;
    settings.audio = stored_audio_to_settings(stored.audio);
    settings.contract_log = binding_or(stored.controls.contract_log, KeyboardKey { BindingKey::KeyL });
    settings.planet_tilt = stored.controls.planet_tilt;
    sanitize_client_settings(settings.audio);
    return settings;
}

ClientSettings migrate_legacy_settings(const LegacySettingsFile& legacy)
{
    StoredSettingsFile stored;
    stored.audio.master_volume = legacy.master_volume;
    stored.audio.game_volume = legacy.game_volume;
    stored.audio.party_voice_volume = legacy.party_voice_volume;
    stored.audio.voice_enabled = legacy.voice_enabled;
    stored.audio.input_device = legacy.input_device;
    stored.audio.output_device = legacy.output_device;
    stored.audio.microphone_gain = legacy.microphone_gain;
    stored.audio.push_to_talk = legacy.push_to_talk;
    stored.audio.music_volume = 0.5f;
    stored.controls = StoredControlsSettings {};
    return stored_settings_to_settings(stored);
}

StoredAudioSettings settings_to_stored_audio(const ClientAudioSettings& audio)
{
    StoredAudioSettings stored;
    copy_plain_audio_fields(audio, stored);
    stored.push_to_talk = binding_to_config_string(audio.push_to_talk);
    return stored;
}

StoredSettingsFile settings_to_stored_file(const ClientSettings& settings)
{
    ClientAudioSettings audio = settings.audio;
    sanitize_client_settings(audio);
    StoredSettingsFile stored;
    stored.version = CURRENT_SETTINGS_VERSION;
    stored.audio = settings_to_stored_audio(audio);
    stored.controls.contract_log = binding_to_config_string(settings.contract_log);
    stored.controls.planet_tilt = settings.planet_tilt;
    return stored;
}

Result<ClientSettings> decode_settings_text(std::string_view text)
{
    auto versioned = ron::read_text<StoredSettingsFile>(text);
    if (versioned)
        return stored_settings_to_settings(*versioned);
    // A text that is no versioned document may still be an older client's
    // file; only the versioned reading's fault is reported when it is not.
    auto legacy = ron::read_text<LegacySettingsFile>(text);
    if (legacy && !std::isnan(legacy->master_volume))
        return migrate_legacy_settings(*legacy);
    return std::unexpected(ron::to_error(versioned.error()).context("invalid versioned settings document"));
}

Result<ClientSettings> decode_settings_document(const std::filesystem::path& path)
{
    auto bytes = os::read_file_bytes(path, MAX_SETTINGS_FILE_BYTES);
    if (!bytes)
        return std::unexpected(
            Error::msg(os::os_error_text(bytes.error())).context("reading client settings " + path.string()));
    if (!is_valid_utf8(*bytes))
        return std::unexpected(
            Error::msg("stream did not contain valid UTF-8").context("reading client settings " + path.string()));
    return with_context(decode_settings_text(*bytes), "decoding client settings " + path.string());
}

} // namespace tervanix::client
