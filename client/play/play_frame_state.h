#pragma once
// The part of the play state that the in-world frame owns: the exit request
// that travels back to the shell, the settings save deadline and the audio
// changes, the frame rate, and the facts the
// frame's steps report to it (who has the keyboard, which view owns the frame).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tervanix::client::play {

// The exit request byte: what the session menu asks of the shell.
inline constexpr uint8_t exit_request_pilot_select = 0;
inline constexpr uint8_t exit_request_quit = 1;
inline constexpr uint8_t exit_request_none = 2;

struct PlayFrameState {
    uint8_t exit_request = exit_request_none; // read and reset to none by the shell after every frame

    // Settings: written once, 350 ms after the last change.
    std::filesystem::path settings_path;
    std::optional<std::chrono::steady_clock::time_point> save_deadline;
    bool audio_changed = false;                      // applied at the start of the next frame
    std::optional<std::string> applied_output_device; // what the audio output was last switched to
    std::optional<std::string> settings_notice;      // the last audio or settings error
    bool settings_saves_held = false;                 // the settings file may not be replaced (LoadedSettings)

    double frame_rate_average = 0;               // frames a second, smoothed
    std::optional<double> pending_camera_distance; // metres, applied once by the next frame

    // Reported by the steps of this frame.
    bool chat_has_keyboard = false;
    bool pointer_over_chat_or_party = false;
    bool on_foot_owned_frame = false;
    bool character_world_loading = false;
    bool leaving_character_world = false;
    bool space_asset_set_pending = false;
    bool exterior_builder_open = false;
    bool loot_opened_this_frame = false; // E at a container on foot: the key is not the character's too

    // Windows the frame closes or reads.
    bool inventory_open = false;

    // Set by the play event handler.
    bool pending_cargo_request = false; // the cargo panel asked for a hold change
    std::optional<std::chrono::steady_clock::time_point> travel_notice_at;
};

} // namespace tervanix::client::play
