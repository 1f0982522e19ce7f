#pragma once
// The client's two music documents under the assets folder: the station
// music catalogue ("data/station_music.ron": the tracks stations can play and
// the default one) and the space music document ("data/space_music.ron": the
// one track played in space, or none). Readers, the value rules, and the
// audio file of a track, which is only ever found through a track that passed
// the rules.
//
//     Result<net::StationMusicCatalog> catalog = load_station_music_catalog(assets);
//     auto path = station_track_audio_path(assets, *catalog, id_from_server);

#include "common/error.h"
#include "common/record.h"
#include "net/station_music.h"
#include "platform/ron/ron_reader.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace tervanix::client {

struct SpaceMusicConfig {
    std::optional<net::StationMusicTrack> track; // none: no music in space
    bool operator==(const SpaceMusicConfig&) const = default;
};
TERVANIX_RECORD(SpaceMusicConfig, field("track", &SpaceMusicConfig::track));

inline constexpr std::string_view STATION_MUSIC_FILE = "data/station_music.ron";
inline constexpr std::string_view SPACE_MUSIC_FILE = "data/space_music.ron";

// The documents' form only (unknown fields skipped, except at the top of the
// space document, where they are refused); no value rule.
ron::ReadResult<net::StationMusicCatalog> read_station_music_catalog(std::string_view text);
ron::ReadResult<SpaceMusicConfig> read_space_music_config(std::string_view text);

// Nothing, or "invalid space music track". A document without a track
// breaks no rule.
std::expected<void, std::string_view> validate_space_music_config(const SpaceMusicConfig& config);

// Reads, parses and checks the catalogue. Errors: "reading station music
// catalog" over the system's error, the reading error with its position, or
// one of the three rule messages.
Result<net::StationMusicCatalog> load_station_music_catalog(const std::filesystem::path& assets);

// The space track, or none when the file is missing or names no track.
// Errors: "reading space music configuration" over the system's error, the
// reading error, or "invalid space music track".
Result<std::optional<net::StationMusicTrack>> load_space_music_track(const std::filesystem::path& assets);

// The audio of a catalogue track: "audio/<id>.wav" under the assets folder;
// none when the catalogue holds no track of that id. The catalogue must have
// passed its rules, which keep every id a plain relative path.
std::optional<std::filesystem::path> station_track_audio_path(const std::filesystem::path& assets,
    const net::StationMusicCatalog& catalog, std::string_view id);
// The audio of the space track; none when it breaks the rule.
std::optional<std::filesystem::path> space_track_audio_path(const std::filesystem::path& assets,
    const net::StationMusicTrack& track);

} // namespace tervanix::client
