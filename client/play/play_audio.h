#pragma once
// The play session's music and ground combat audio: the music controller and
// the ground audio state live for the whole session, built when it starts
// from the assets folder. The character world reaches them through its
// services (station music state and refusals, visit start and end, ground
// shots); the in-world frame runs the ground audio and the music once a
// frame; the interface layer draws the station jukebox while it is the open
// service and sends the pilot's choice.
//
//     play.audio = set_up_play_audio(assets_dir);
//     bind_play_audio(play.character_play.services, play.audio);
//     update_play_music(play, player, now);          // every in-world frame
//     send_jukebox_request(play, ui, now);           // in the interface layer

#include "client/audio/ground_combat_audio.h"
#include "client/audio/station_music.h"
#include "client/audio/ui/station_jukebox.h"
#include "client/play/play_state.h"

#include <filesystem>
#include <memory>
#include <optional>

struct ImGuiContext;

namespace tervanix::client::play {

struct PlayAudio {
    MusicController music;
    GroundCombatAudio ground;
    // Where the visits' recordings are requested; set once the frame knows
    // its asset store. Until then a visit starts without recordings.
    std::shared_ptr<GroundClipSource> clips;
    // What the jukebox window drew last, for scripted input.
    std::optional<JukeboxDrawn> jukebox_drawn;
};

// The music controller with the station catalogue and the ground audio state
// of `assets_dir` (each falls back to its silent form, with a warning).
std::shared_ptr<PlayAudio> set_up_play_audio(const std::filesystem::path& assets_dir);

// Binds the character world's music and ground audio hooks to `audio`. The
// hooks share the state, so they stay valid while the play state moves.
void bind_play_audio(CharacterWorldServices& services, std::shared_ptr<PlayAudio> audio);

// What the music should follow this frame: the station's music in a
// station's character world (the active visit), space music in open space,
// else nothing.
MusicTarget play_music_target(const PlayState& play);

// The frame's music step: the target above, the session's round trip.
void update_play_music(PlayState& play, MusicPlayer& player, PlayInstant now);

// The tick the ground cues are judged against and where the listener stands:
// the newest server tick of the on-foot world (the combat visuals' alone
// while no prepared world is active) and the local character's ears (the
// origin without one).
struct GroundAudioClock {
    uint64_t tick = 0;
    GroundPoint listener;
};
GroundAudioClock ground_audio_clock(const CharacterPlayState& ground);

// The frame's ground audio step: every frame, so voices retire also off foot.
void update_play_ground_audio(PlayState& play, const GroundClipSource& clips, GroundAudioOutput& output);

// While the jukebox is the open service: draws its window, sends the chosen
// track for the jukebox that opened the service, and ends the interaction
// when the pilot closes the window. Nothing otherwise.
void send_jukebox_request(PlayState& play, ImGuiContext* ui, PlayInstant now);

} // namespace tervanix::client::play
