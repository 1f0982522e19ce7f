#pragma once
// The music controller: one streamed track for the world the pilot is in. In a
// station with a jukebox the server says which song plays and where, so every
// pilot there hears the same moment; the controller follows that state,
// corrects its own playback when it drifts, and keeps the pilot's pending
// song change. In space one configured track plays as if it had looped since
// it was first heard. The in-world frame calls update_music once a frame.
//
//     MusicController music = load_music_controller(assets);          // per play session
//     update_music(music, player, music_target::Space {}, rtt, now);  // every frame

#include "client/audio/music_documents.h"
#include "net/character_server_messages.h"
#include "net/station_music.h"
#include "net/world_visit.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tervanix::client {

using MusicInstant = std::chrono::steady_clock::time_point;
using MusicDuration = std::chrono::nanoseconds;

// The streamed music player the controller drives: the engine's music in the
// game, a recording stand-in in tests. One track at a time, looping.
class MusicPlayer {
public:
    virtual ~MusicPlayer() = default;
    // Starts the file at `start` (taken modulo its length), fading in while
    // the previous track fades out.
    virtual Result<void> play_track(const std::filesystem::path& path, MusicDuration start, float volume,
        MusicDuration fade) = 0;
    virtual bool stop(MusicDuration fade) = 0;
    virtual bool seek(MusicDuration position) = 0;
    // None when nothing plays.
    virtual std::optional<MusicDuration> position() = 0;
};

// What the in-world frame wants to hear.
namespace music_target {
struct None {
    bool operator==(const None&) const = default;
};
struct Space {
    bool operator==(const Space&) const = default;
};
struct Station {
    net::WorldVisit visit; // the character world the pilot stands in
    bool operator==(const Station&) const = default;
};
} // namespace music_target
using MusicTarget = std::variant<music_target::None, music_target::Space, music_target::Station>;

// What the player was last started for; a station start is tied to the
// state revision it followed.
namespace playing_music {
struct Space {
    bool operator==(const Space&) const = default;
};
struct Station {
    net::WorldVisit visit;
    uint64_t revision = 0;
    bool operator==(const Station&) const = default;
};
} // namespace playing_music
using PlayingMusic = std::variant<std::monostate, playing_music::Space, playing_music::Station>;

struct ReceivedMusicState {
    net::StationMusicState state;
    MusicInstant received;
};

struct PendingSongChange {
    std::string track_id;
    MusicInstant requested;
};

inline constexpr MusicDuration MUSIC_FADE = std::chrono::milliseconds(250);
inline constexpr MusicDuration MUSIC_SYNC_INTERVAL = std::chrono::seconds(2);
inline constexpr MusicDuration MUSIC_DRIFT_TOLERANCE = std::chrono::milliseconds(500);
inline constexpr MusicDuration MUSIC_LATENCY_CAP = std::chrono::milliseconds(500);
inline constexpr MusicDuration SONG_CHANGE_TIMEOUT = std::chrono::seconds(10);
inline constexpr std::string_view SONG_CHANGE_TIMED_OUT = "Song change timed out";
inline constexpr std::string_view MUSIC_CATALOG_UNAVAILABLE = "Music catalog unavailable";

struct MusicController {
    std::optional<net::WorldVisit> visit; // the visit whose station music is followed; none without a jukebox
    PlayingMusic playing;
    std::filesystem::path assets_root;
    std::optional<net::StationMusicCatalog> catalog;
    std::optional<net::StationMusicTrack> space_track;
    std::optional<ReceivedMusicState> state;
    std::optional<PendingSongChange> pending_change;
    std::optional<std::string> change_text; // the time-out or the server's refusal
    std::optional<std::string> status_text; // catalogue or playback trouble
    MusicDuration latency {};               // half the round trip, capped
    std::optional<MusicInstant> space_epoch;
    std::optional<MusicInstant> space_config_tried_at;
    std::optional<MusicInstant> last_sync_at;
    bool space_warned = false;
};

// A controller with the station catalogue of `assets_root` loaded, or none
// and the status "Music catalog unavailable" (logged once).
MusicController load_music_controller(const std::filesystem::path& assets_root);

// Once a frame: time-out of a song change, then start, stop, seek or leave
// the player alone for `target`. Between checks of an unchanged target (every
// 2 s) a frame costs a few comparisons.
void update_music(MusicController& music, MusicPlayer& player, const MusicTarget& target,
    MusicDuration round_trip, MusicInstant now);

// The server's station music for `visit`. Ignored for another visit, without
// a catalogue, for a track outside it, or for an older revision.
void apply_station_music_state(MusicController& music, const net::WorldVisit& visit,
    const net::StationMusicState& state, MusicInstant now);
// The server refused the song change: the reason shows in place of it.
void refuse_station_music_change(MusicController& music, const net::WorldVisit& visit, std::string_view reason);

// On entering a character world: `jukebox_visit` is its visit when one of
// its interactables offers the jukebox, else none.
void enter_music_world(MusicController& music, std::optional<net::WorldVisit> jukebox_visit);

// The pilot chose a song: it is pending until the server answers.
void record_song_change(MusicController& music, std::string track_id, MusicInstant now);

// Where the station track is now: the server's position plus the time since
// it arrived plus the one-way latency, around the track's length. None
// without a state, a catalogue, or with a track outside the catalogue.
std::optional<MusicDuration> station_music_position(const MusicController& music, MusicInstant now);

// The distance between two positions on a loop of `length`, the shorter way
// round (39.8 s and 0 s on a 40 s loop are 0.2 s apart).
MusicDuration loop_distance(MusicDuration a, MusicDuration b, MusicDuration length);

} // namespace tervanix::client
