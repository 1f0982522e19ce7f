/*
 * Connects the play session to its music and ground combat audio. bind_play_audio gives the
 * character world hooks that share one PlayAudio, and the per-frame steps work on the same object
 * through play.audio, doing nothing while it is null. The music step picks its target from the
 * play state, the ground step derives a clock and a listener, and the jukebox step turns the
 * window's outcome into a closed service or a request to the server.
 */
#include "client/play/play_audio.h"

#include "client/play/ground_play.h"
#include "client/play/play_frame.h"

#include <imgui.h>

#include <algorithm>
#include <utility>

namespace tervanix::client::play {

namespace ccr = net::character_client_reliable;

namespace {

// The visit of the active character world, or none.
std::optional<net::WorldVisit> active_visit(const CharacterPlayState& ground)
{
    CharacterPredictor const* predictor = active_predictor(ground);
    return predictor ? std::optional(predictor->visit) : std::nullopt;
}

} // namespace

std::shared_ptr<PlayAudio> set_up_play_audio(const std::filesystem::path& assets_dir)
{
    auto audio = std::make_shared<PlayAudio>();
    audio->music = load_music_controller(assets_dir);
    audio->ground = set_up_ground_combat_audio(assets_dir);
    return audio;
}

void bind_play_audio(CharacterWorldServices& services, std::shared_ptr<PlayAudio> audio)
{
    // Each hook that needs the audio captures the shared pointer by value, so the state lives at
    // least as long as the services hold the hooks.
    services.set_music_target = [audio](std::optional<net::WorldVisit> jukebox_visit) {
        enter_music_world(audio->music, std::move(jukebox_visit));
    };
    services.apply_station_music = [audio](const net::WorldVisit& visit, const net::StationMusicState& state,
                                       GroundInstant now) { apply_station_music_state(audio->music, visit, state, now); };
    services.station_music_refused = [audio](const net::WorldVisit& visit, const std::string& reason) {
        refuse_station_music_change(audio->music, visit, reason);
    };
    // On leaving, the station's state and any pending song change go with the visit.
    services.clear_station_music_visit = [audio] { enter_music_world(audio->music, std::nullopt); };
    services.load_ground_audio_cues = [audio](const net::WorldVisit& visit) {
        // The clip source is looked up when the visit starts, not when the hook is bound, so one
        // set in between is used.
        if (audio->clips)
            load_ground_audio_cues(audio->ground, *audio->clips, GroundAudioVisit { visit, std::nullopt });
    };
    services.reset_ground_audio = [audio] { reset_ground_audio(audio->ground); };
    services.record_ground_shot_audio = [audio](const net::GroundShotEvent& shot, net::NetId pilot) {
        // A shot is recorded under the active visit; without one it is dropped.
        if (audio->ground.active_visit)
            record_ground_shot_audio(audio->ground, *audio->ground.active_visit, shot, pilot.value);
    };
}

MusicTarget play_music_target(const PlayState& play)
{
    switch (space_music_context(play)) {
    case MusicContext::Station:
        // The station context can hold without an active predictor. There is then no visit to
        // follow, and the music gets no target.
        if (auto visit = active_visit(play.character_play))
            return music_target::Station { *visit };
        return music_target::None {};
    case MusicContext::Space:
        return music_target::Space {};
    case MusicContext::None:
        break;
    }
    return music_target::None {};
}

void update_play_music(PlayState& play, MusicPlayer& player, PlayInstant now)
{
    if (!play.audio)
        return;
    update_music(play.audio->music, player, play_music_target(play), play.round_trip, now);
}

GroundAudioClock ground_audio_clock(const CharacterPlayState& ground)
{
    // The cues carry the server's ticks: they are judged against the newest
    // tick the server has told of, never against the pilot's predicted ticks,
    // which run ahead of it by the input lead or fall behind at a slow frame.
    GroundAudioClock clock { ground.combat_visuals.latest_server_tick, {} };
    CharacterPredictor const* predictor = active_predictor(ground);
    // A predictor whose visit is not the prepared one contributes nothing: the clock keeps the
    // visuals' tick and the listener stays at the origin.
    if (!predictor || ground.prepared_visit != predictor->visit)
        return clock;
    // Either source may have heard from the server last: 900 from the visuals and 905 from the
    // predictor give 905.
    clock.tick = std::max(clock.tick, predictor->latest_server_tick);
    if (predictor->state) {
        auto const& feet = predictor->state->position;
        clock.listener = { feet.x, feet.y, feet.z + LISTENER_EAR_HEIGHT };
    }
    return clock;
}

void update_play_ground_audio(PlayState& play, const GroundClipSource& clips, GroundAudioOutput& output)
{
    if (!play.audio)
        return;
    GroundAudioClock const clock = ground_audio_clock(play.character_play);
    update_ground_combat_audio(play.audio->ground, clips, output, clock.tick, clock.listener);
}

void send_jukebox_request(PlayState& play, ImGuiContext* ui, PlayInstant now)
{
    CharacterPlayState& ground = play.character_play;
    if (!play.audio)
        return;
    if (!ground.active_service || ground.active_service->service != net::CharacterService::Jukebox
        || !ground.service_panel_open) {
        // Scripted input must not find a window that is no longer drawn.
        play.audio->jukebox_drawn.reset();
        return;
    }
    ImGui::SetCurrentContext(ui);
    JukeboxDrawn drawn;
    JukeboxOutcome const outcome = open_station_jukebox(play.audio->music, now, &drawn);
    play.audio->jukebox_drawn = std::move(drawn);
    if (std::holds_alternative<jukebox_outcome::Closed>(outcome)) {
        // The drawn record was stored just above, so closing has to clear it again. A chosen
        // track, by contrast, leaves the service open.
        close_character_service(ground);
        play.audio->jukebox_drawn.reset();
    } else if (auto const* chosen = std::get_if<jukebox_outcome::Selected>(&outcome)) {
        // The visit and target come from the active service, not from the window's outcome, which
        // names only the track.
        ActiveService const& jukebox = *ground.active_service;
        if (ground.services.send)
            ground.services.send(ccr::SelectStationMusic { jukebox.visit, jukebox.target, chosen->track_id });
    }
}

} // namespace tervanix::client::play
