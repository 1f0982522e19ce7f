#pragma once
// The in-world frame: what runs once per rendered frame while a pilot is in
// the world, after the shell has applied the frame's network events. Its
// steps run in a fixed order; the steps other areas own (menus, HUD, maps,
// on-foot play, voice, music) are called through InWorldSteps, so each area
// plugs its step in and tests record the order. Exactly one view owns the
// end of the frame: the transition overlay, the on-foot view, the exterior
// builder or the flight view.
//
//     InWorldSteps const steps = default_in_world_steps();
//     run_play_frame(play, frame, draw, steps, PlayClock::now());
//     uint8_t const exit = std::exchange(play.frame.exit_request, exit_request_none);

#include "client/play/play_state.h"
#include "engine/audio.h"
#include "engine/draw_list.h"
#include "engine/frame.h"

#include <functional>

namespace tervanix::client::play {

using PlayStep = std::function<void(PlayState&, const engine::FrameContext&, engine::DrawList&, PlayInstant now)>;

// The frame's steps that other areas own, in the order the frame calls them.
// An empty step is skipped. Steps tell the frame what it needs to know (the
// chat has the keyboard, the on-foot view owned the frame, a world is
// loading) through the fields of PlayState::frame.
struct InWorldSteps {
    PlayStep ground_combat_audio;         // 1
    PlayStep expire_inventory_request;    // 2: sends a timed-out inventory request again
    PlayStep show_universe_economy;       // 3: the diagnostics window, after the request cadence
    PlayStep update_space_music;          // 5: reads space_music_context
    PlayStep chat_input;                  // 9: sets frame.chat_has_keyboard
    PlayStep inventory_key;               // 10: outside the builder, chat without keyboard, menu closed
    PlayStep chat_party_pointer;          // 11: sets frame.pointer_over_chat_or_party
    PlayStep session_menu;                // 12: Escape chain, session menu, settings window (outside the builder)
    PlayStep contract_log_binding;        // 13: outside the builder
    PlayStep party_voice;                 // 14
    PlayStep character_world_readiness;   // 16: sets frame.character_world_loading
    PlayStep space_readiness;             // 16: sets frame.space_asset_set_pending
    PlayStep show_world_transition;       // the transition overlay view
    PlayStep update_ground_play;          // the on-foot view: sets frame.on_foot_owned_frame
    PlayStep update_exterior_builder;     // the exterior builder view
    PlayStep flush_station_requests;      // after the exterior builder
    PlayStep flight_view;                 // controls, camera, flight render, particles
    PlayStep show_play_ui;                // after the on-foot and flight views
    PlayStep update_party_hud;
    PlayStep update_chat_hud;
    PlayStep loot_markers;                // on foot or in space, after the overlays
    PlayStep update_inventory_window;
};

// The steps that exist today: the ground combat audio and the music over the
// engine's audio, the flight view (run_flight_frame with the window's keys),
// party voice, the sending of what the chat queued, and the ground
// inventory's time-out, I key and loot markers.
InWorldSteps default_in_world_steps();

void run_play_frame(PlayState& play, const engine::FrameContext& frame, engine::DrawList& draw,
    const InWorldSteps& steps, PlayInstant now);

// ---- the frame's own steps, apart for tests ----

// Chat may not take the keyboard: the pilot is not free (builder, menu,
// inventory, session ended, a world change under way), or the technology
// window or the contract log is up.
bool chat_keys_blocked(const PlayState& play);
// The on-foot interaction under way is the technology specialist's.
bool technology_interaction_active(const PlayState& play);
// The flight view owns the keys: welcomed, alive, undocked, and no panel,
// station list, diagnostics window or party invitation waiting.
bool flight_owns_keys(const PlayState& play);

// F4 (pressed with window focus) flips the diagnostics window; while it is
// open a request goes out at once and then every 2 s.
void run_economy_diagnostics_requests(PlayState& play, bool f4_pressed_focused, PlayInstant now);

// What the frame asks of the audio output; the engine's in the client, a
// recording stand-in in tests.
struct AudioDevice {
    std::function<Result<void>(const engine::BusVolumes&)> set_bus_volumes;
    // None when nothing changed, else how many voice streams the re-created output dropped.
    std::function<Result<std::optional<size_t>>(const std::optional<std::string>& device)> select_output_device;
    std::function<void()> flush_party_voice_peers;
};
AudioDevice audio_device_of(engine::AudioSystem& audio, voice::PartyVoiceSession& voice);

// Applies the volumes and the output device when the settings changed them.
void apply_audio_changes(PlayState& play, const AudioDevice& device, PlayInstant now);

// A settings change: the file is written 350 ms after the last one.
void note_settings_changed(PlayState& play, PlayInstant now);
// Writes the settings when a save is pending; the notice tells a failure.
void save_client_settings_now(PlayState& play);

// The pending camera distance, clamped to 30..=900 metres, becomes the orbit's.
void apply_pending_camera_distance(PlayState& play, engine::OrbitCamera& orbit);

// Which music plays: none while the session ended or a world loads or is
// left, the station's in a station's character world, space in open space.
enum class MusicContext : uint8_t { None, Station, Space };
MusicContext space_music_context(const PlayState& play);

// The view that owns the end of the frame.
enum class PlayView : uint8_t { LeavingWorld, OnFoot, Transition, ExteriorBuilder, Flight };

// Sends what the chat queued this frame: its requests and the party commands
// typed as chat commands.
void send_queued_chat(PlayState& play);

// What keeps push-to-talk silent although its binding is held: the settings
// window, a binding capture, the chat line or the contract log.
voice::PushToTalkBlockers push_to_talk_blockers_of(const PlayState& play);

} // namespace tervanix::client::play
