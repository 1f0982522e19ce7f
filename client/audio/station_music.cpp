/*
 * Keeps the music heard in step with where the player is: a station's shared track, timed from the
 * server's reports, or the single space track, timed from a local start instant. Everything goes
 * through one MusicController. enter_music_world names the visit, apply_station_music_state stores
 * reports for that visit only, and update_music turns them into a wanted position and starts,
 * seeks or stops the player. A visit must therefore be entered before its reports arrive, or they
 * are dropped. Song change requests are tracked beside this and end by a state, a refusal, a
 * timeout or a new world.
 */
#include "client/audio/station_music.h"

#include "common/logging.h"
#include "net/character_world_rules.h"
#include "net/value_checks.h"

#include <algorithm>

namespace tervanix::client {

namespace {

constexpr std::string_view MUSIC_LOG_TARGET = "client::station_music";

MusicDuration track_length(const net::StationMusicTrack& track)
{
    // duration_ms is at most one hour once the track rules have passed.
    return std::chrono::milliseconds(track.duration_ms);
}

MusicDuration around(MusicDuration position, MusicDuration length)
{
    // Guards the division below: a track of zero length yields position zero.
    if (length <= MusicDuration::zero())
        return MusicDuration::zero();
    // The remainder keeps the sign of the dividend, so -3 s in a 10 s track gives -3 s and is
    // lifted to 7 s.
    MusicDuration rest = position % length;
    return rest < MusicDuration::zero() ? rest + length : rest;
}

// The revision counts for stations only. A new revision in the same visit makes the target a
// different one, which is what makes update_music start the new track.
bool same_target(const PlayingMusic& playing, const MusicTarget& target, uint64_t revision)
{
    if (std::holds_alternative<music_target::Space>(target))
        return std::holds_alternative<playing_music::Space>(playing);
    const auto* station = std::get_if<music_target::Station>(&target);
    const auto* now_playing = std::get_if<playing_music::Station>(&playing);
    return station && now_playing && now_playing->visit == station->visit && now_playing->revision == revision;
}

void stop_playing(MusicController& music, MusicPlayer& player)
{
    if (std::holds_alternative<std::monostate>(music.playing))
        return;
    music.playing = std::monostate {};
    player.stop(MUSIC_FADE);
}

// Loads the space track when none is loaded and a try is due; true when one
// is loaded afterwards.
bool ensure_space_track(MusicController& music, MusicInstant now)
{
    if (music.space_track)
        return true;
    // Limits how often the file is read while no track is available; the attempt time is set
    // before loading, so failures wait too.
    if (music.space_config_tried_at && now - *music.space_config_tried_at < MUSIC_SYNC_INTERVAL)
        return false;
    music.space_config_tried_at = now;
    auto loaded = load_space_music_track(music.assets_root);
    // Two layers: the outer result fails on a bad document, the inner optional is empty when the
    // document is missing or names no track.
    if (loaded && *loaded) {
        music.space_track = std::move(**loaded);
        return true;
    }
    // This flag is shared with start_track, which clears it once space music plays, so a later
    // failure is logged again.
    if (!music.space_warned) {
        music.space_warned = true;
        std::string const error = loaded ? "the space music document names no track" : loaded.error().one_line();
        TLOG_WARN(MUSIC_LOG_TARGET, "space music configuration unavailable error={}", error);
    }
    return false;
}

const net::StationMusicTrack* station_track(const MusicController& music)
{
    if (!music.state || !music.catalog)
        return nullptr;
    return net::find_music_track(*music.catalog, music.state->state.track_id);
}

void start_track(MusicController& music, MusicPlayer& player, const MusicTarget& target, MusicDuration wanted)
{
    // Both dereferences rely on update_music: space_track was loaded by ensure_space_track, and a
    // station position exists only if station_track found a track.
    bool const space = std::holds_alternative<music_target::Space>(target);
    const net::StationMusicTrack* track = space ? &*music.space_track : station_track(music);
    std::optional<std::filesystem::path> path = space
        ? space_track_audio_path(music.assets_root, *track)
        : station_track_audio_path(music.assets_root, *music.catalog, track->id);
    Result<void> started = path ? player.play_track(*path, wanted, 1.0f, MUSIC_FADE)
                                : make_error("music track " + track->id + " has no audio file");
    // A failed start is remembered as the target too, so it is retried with
    // the regular checks rather than every frame.
    if (space)
        music.playing = playing_music::Space {};
    else
        music.playing = playing_music::Station { std::get<music_target::Station>(target).visit, music.state->state.revision };
    if (started) {
        if (space)
            music.space_warned = false;
        else
            music.status_text.reset();
        return;
    }
    // The previous track may still be sounding, and music.playing already names the new target, so
    // it has to be faded out here.
    player.stop(MUSIC_FADE);
    std::string const error = started.error().one_line();
    if (space) {
        if (!music.space_warned)
            TLOG_WARN(MUSIC_LOG_TARGET, "space music playback unavailable error={} track={}", error, track->id);
        music.space_warned = true;
        return;
    }
    // The status text doubles as the "already logged" mark. It stays until a station track starts.
    if (!music.status_text)
        TLOG_WARN(MUSIC_LOG_TARGET, "station music playback unavailable error={} track={}", error, track->id);
    music.status_text = "Audio unavailable: " + track->title;
}

} // namespace

MusicController load_music_controller(const std::filesystem::path& assets_root)
{
    MusicController music;
    music.assets_root = assets_root;
    auto catalog = load_station_music_catalog(assets_root);
    if (catalog) {
        music.catalog = std::move(*catalog);
    } else {
        // Not fatal: space music still works, while apply_station_music_state ignores every report
        // without a catalogue.
        TLOG_WARN(MUSIC_LOG_TARGET, "station music catalog unavailable error={}", catalog.error().one_line());
        music.status_text = std::string(MUSIC_CATALOG_UNAVAILABLE);
    }
    return music;
}

// The shorter way round the loop: in a 100 s track, 98 s and 3 s are 95 s apart one way and 5 s
// the other, so the result is 5 s.
MusicDuration loop_distance(MusicDuration a, MusicDuration b, MusicDuration length)
{
    MusicDuration const forward = around(a - b, length);
    return std::min(forward, around(b - a, length));
}

std::optional<MusicDuration> station_music_position(const MusicController& music, MusicInstant now)
{
    const net::StationMusicTrack* track = station_track(music);
    if (track == nullptr)
        return std::nullopt;
    MusicDuration const since = std::max(now - music.state->received, MusicDuration::zero());
    // position_ms is the server's word; saturate rather than overflow.
    uint64_t const cap_ms = uint64_t(365) * 24 * 3600 * 1000;
    // For example, 170 s reported, 15 s since receipt and 50 ms latency in a 180 s track give 5.05
    // s.
    auto const reported = std::chrono::milliseconds(std::min(music.state->state.position_ms, cap_ms));
    return around(reported + since + music.latency, track_length(*track));
}

void update_music(MusicController& music, MusicPlayer& player, const MusicTarget& target, MusicDuration round_trip,
    MusicInstant now)
{
    // Half the round trip stands for the one-way delay of a report; negative input becomes zero.
    music.latency = std::clamp(round_trip / 2, MusicDuration::zero(), MUSIC_LATENCY_CAP);

    // Done before the early returns, so a request also times out while no music is wanted.
    if (music.pending_change && now - music.pending_change->requested > SONG_CHANGE_TIMEOUT) {
        music.pending_change.reset();
        music.change_text = std::string(SONG_CHANGE_TIMED_OUT);
    }

    bool wanted = false;
    if (const auto* station = std::get_if<music_target::Station>(&target))
        wanted = music.visit && *music.visit == station->visit;
    else if (std::holds_alternative<music_target::Space>(target))
        wanted = ensure_space_track(music, now);
    if (!wanted) {
        stop_playing(music, player);
        return;
    }
    bool const space = std::holds_alternative<music_target::Space>(target);
    // Set once and kept, so the space track's timeline runs on during station visits and resumes
    // where it would have been.
    if (space && !music.space_epoch)
        music.space_epoch = now;

    uint64_t const revision = music.state ? music.state->state.revision : 0;
    bool const already = same_target(music.playing, target, revision);
    // Only an unchanged target waits for the interval; a new target or revision goes on at once.
    if (already && music.last_sync_at && now - *music.last_sync_at < MUSIC_SYNC_INTERVAL)
        return;
    music.last_sync_at = now;

    std::optional<MusicDuration> position;
    MusicDuration length {};
    if (space) {
        length = track_length(*music.space_track);
        position = around(now - *music.space_epoch, length);
    } else {
        position = station_music_position(music, now);
        if (!position)
            return; // whatever plays goes on until the station's state arrives
        length = track_length(*station_track(music));
    }

    if (already) {
        // Without a position from the player, as after a failed start, control falls through and
        // the track is started again.
        std::optional<MusicDuration> const heard = player.position();
        if (heard) {
            if (loop_distance(*heard, *position, length) > MUSIC_DRIFT_TOLERANCE)
                player.seek(*position);
            return;
        }
    }
    start_track(music, player, target, *position);
}

void apply_station_music_state(MusicController& music, const net::WorldVisit& visit,
    const net::StationMusicState& state, MusicInstant now)
{
    if (!music.visit || *music.visit != visit || !music.catalog)
        return;
    std::optional<net::StationMusicState> held;
    if (music.state)
        held = music.state->state;
    bool const first = !held;
    // Taken before the acceptance call, so the comparison below uses the earlier revision.
    uint64_t const old_revision = held ? held->revision : 0;
    if (!net::accept_station_music_state(held, state, *music.catalog))
        return;
    // Also settles a request for the track already playing, where the revision need not change.
    bool const answered = music.pending_change && music.pending_change->track_id == state.track_id;
    if (first || old_revision != state.revision || answered) {
        music.pending_change.reset();
        music.change_text.reset();
    }
    // The receipt time is renewed even for an unchanged revision, since positions are counted from
    // the latest report.
    music.state = ReceivedMusicState { state, now };
}

void refuse_station_music_change(MusicController& music, const net::WorldVisit& visit, std::string_view reason)
{
    if (!music.visit || *music.visit != visit)
        return;
    // The refusal names no track, so it ends whichever request is pending; the music itself goes
    // on.
    music.pending_change.reset();
    music.change_text = std::string(reason);
}

void enter_music_world(MusicController& music, std::optional<net::WorldVisit> jukebox_visit)
{
    music.visit = std::move(jukebox_visit);
    music.state.reset();
    music.pending_change.reset();
    music.change_text.reset();
    // Makes the next station check immediate. Space music does not depend on the world entered, so
    // its check keeps its rhythm.
    if (!std::holds_alternative<playing_music::Space>(music.playing))
        music.last_sync_at.reset();
}

void record_song_change(MusicController& music, std::string track_id, MusicInstant now)
{
    // Replaces any earlier request and restarts the timeout.
    music.pending_change = PendingSongChange { std::move(track_id), now };
    music.change_text.reset();
}

} // namespace tervanix::client
