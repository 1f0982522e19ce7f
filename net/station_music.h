#pragma once
// The station music catalogue of "data/station_music.ron": the tracks that
// stations can play, in file order, and the default one. A track's id is also
// what the server's station music messages name it by.

#include "common/record.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tervanix::net {

struct StationMusicTrack {
    std::string id; // "music/station/..."; compared byte for byte
    std::string title;
    uint64_t duration_ms = 0;
    bool operator==(const StationMusicTrack&) const = default;
};
TERVANIX_RECORD(StationMusicTrack,
    field("id", &StationMusicTrack::id),
    field("title", &StationMusicTrack::title),
    field("duration_ms", &StationMusicTrack::duration_ms));

struct StationMusicCatalog {
    std::string default_track;
    std::vector<StationMusicTrack> tracks;
    bool operator==(const StationMusicCatalog&) const = default;
};
TERVANIX_RECORD(StationMusicCatalog,
    field("default_track", &StationMusicCatalog::default_track),
    field("tracks", &StationMusicCatalog::tracks));

} // namespace tervanix::net
