#pragma once
// The "Station Jukebox" window: the song the station plays, how far it has
// played, the station's track list, and the pilot's request for another song.
// Drawn every frame while the jukebox interaction is open; it returns what
// the pilot did and never sends anything: the character world sends the
// request on Selected and ends the interaction on Closed.
//
//     JukeboxOutcome outcome = open_station_jukebox(music, now);
//     if (auto* chosen = std::get_if<jukebox_outcome::Selected>(&outcome)) send(chosen->track_id);

#include "client/audio/station_music.h"
#include "client/ui/account_backdrop.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tervanix::client {

namespace jukebox_outcome {
struct NoAction {
    bool operator==(const NoAction&) const = default;
};
struct Closed {
    bool operator==(const Closed&) const = default;
};
struct Selected {
    std::string track_id;
    bool operator==(const Selected&) const = default;
};
} // namespace jukebox_outcome
using JukeboxOutcome = std::variant<jukebox_outcome::NoAction, jukebox_outcome::Closed, jukebox_outcome::Selected>;

// What the window shows in one frame, gathered from the music controller.
struct JukeboxInputs {
    const net::StationMusicCatalog* catalog = nullptr; // borrowed from the controller
    std::optional<std::string> active_track;
    uint64_t position_s = 0; // whole seconds; 0 when unknown
    bool pending = false;
    std::optional<std::string> message; // shown in red
};

JukeboxInputs jukebox_inputs(const MusicController& music, MusicInstant now);

// "3:20" for 200 seconds: minutes, a colon, two-digit seconds.
std::string music_clock_text(uint64_t seconds);
// The title shown as now playing, or none for "Connecting...".
const net::StationMusicTrack* jukebox_active_track(const JukeboxInputs& inputs);
// "1:05 / 3:20    REPEAT".
std::string jukebox_position_text(uint64_t position_s, const net::StationMusicTrack& track);
// "01   Harbour Lights\n3:20   PLAYING": number, title, length, and the mark
// of the active track.
std::string jukebox_row_text(size_t index, const net::StationMusicTrack& track, bool active);

// What the last frame drew, for tests and scripted input.
struct JukeboxRow {
    std::string track_id;
    UiRect rect;
    bool enabled = true;
    bool selected = false;
};
struct JukeboxDrawn {
    std::vector<std::string> texts; // in drawing order
    std::vector<JukeboxRow> rows;
    std::optional<UiRect> window;
};

// One frame of the window in the current UI frame. The first frame installs
// the font families and draws nothing.
JukeboxOutcome show_station_jukebox(const JukeboxInputs& inputs, JukeboxDrawn* drawn = nullptr);

// Gathers the inputs, draws, and records a chosen song as pending.
JukeboxOutcome open_station_jukebox(MusicController& music, MusicInstant now, JukeboxDrawn* drawn = nullptr);

} // namespace tervanix::client
