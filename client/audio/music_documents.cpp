#include "client/audio/music_documents.h"

#include "common/utf8.h"
#include "net/value_checks.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"

namespace tervanix::client {

namespace fs = std::filesystem;

namespace {

// Far above a catalogue of 64 tracks.
constexpr size_t MAX_MUSIC_FILE_BYTES = 1 << 20;

// A value of any form, read and dropped.
struct AnyValue { };
bool read_ron(ron::Reader& reader, AnyValue&)
{
    return reader.skip_value();
}

// The space document's top level with its one field taken as any value: read
// with unknown fields refused, it finds a stray top-level field, while the
// track inside keeps skipping its own unknown fields in the typed reading.
struct SpaceMusicTopLevel {
    AnyValue track;
};
TERVANIX_RECORD_NAMED(SpaceMusicTopLevel, "SpaceMusicConfig", field("track", &SpaceMusicTopLevel::track));

bool starts_before(const ron::ReadError& a, const ron::ReadError& b)
{
    if (a.start.line != b.start.line)
        return a.start.line < b.start.line;
    return a.start.column < b.start.column;
}

// The file's text; `missing` tells a missing file apart from other faults.
struct FileText {
    std::optional<std::string> text;
    std::error_code error;
    bool not_utf8 = false;
};

FileText read_music_file(const fs::path& path)
{
    auto bytes = os::read_file_bytes(path, MAX_MUSIC_FILE_BYTES);
    if (!bytes)
        return { std::nullopt, bytes.error() };
    if (!is_valid_utf8(*bytes))
        return { std::nullopt, {}, true };
    return { std::move(*bytes) };
}

std::unexpected<Error> read_failure(const FileText& file, std::string context)
{
    std::string cause = file.not_utf8 ? "stream did not contain valid UTF-8" : os::os_error_text(file.error);
    return std::unexpected(Error::msg(std::move(cause)).context(std::move(context)));
}

fs::path track_audio_path(const fs::path& assets, const net::StationMusicTrack& track)
{
    // The id passed the track rules: a relative path of plain named pieces.
    return assets / "audio" / (track.id + ".wav");
}

} // namespace

ron::ReadResult<net::StationMusicCatalog> read_station_music_catalog(std::string_view text)
{
    return ron::read_text<net::StationMusicCatalog>(text);
}

ron::ReadResult<SpaceMusicConfig> read_space_music_config(std::string_view text)
{
    auto typed = ron::read_text<SpaceMusicConfig>(text);
    ron::ReadSettings strict;
    strict.deny_unknown_fields = true;
    auto top_level = ron::read_text<SpaceMusicTopLevel>(text, strict);
    if (top_level)
        return typed;
    // Both readings stop at the first fault they meet; the earlier one wins.
    if (typed && top_level.error().kind != ron::ErrorKind::no_such_field)
        return typed;
    if (!typed && !starts_before(top_level.error(), typed.error()))
        return typed;
    return std::unexpected(std::move(top_level).error());
}

std::expected<void, std::string_view> validate_space_music_config(const SpaceMusicConfig& config)
{
    if (config.track && !net::is_valid_space_music_track(*config.track))
        return std::unexpected("invalid space music track");
    return {};
}

Result<net::StationMusicCatalog> load_station_music_catalog(const fs::path& assets)
{
    FileText const file = read_music_file(assets / STATION_MUSIC_FILE);
    if (!file.text)
        return read_failure(file, "reading station music catalog");
    auto catalog = read_station_music_catalog(*file.text);
    if (!catalog)
        return std::unexpected(ron::to_error(catalog.error()));
    if (auto checked = net::validate_station_music_catalog(*catalog); !checked)
        return make_error(std::string(checked.error()));
    return std::move(*catalog);
}

Result<std::optional<net::StationMusicTrack>> load_space_music_track(const fs::path& assets)
{
    FileText const file = read_music_file(assets / SPACE_MUSIC_FILE);
    if (!file.text) {
        if (!file.not_utf8 && os::is_file_not_found(file.error))
            return std::nullopt;
        return read_failure(file, "reading space music configuration");
    }
    auto config = read_space_music_config(*file.text);
    if (!config)
        return std::unexpected(ron::to_error(config.error()));
    if (auto checked = validate_space_music_config(*config); !checked)
        return make_error(std::string(checked.error()));
    return std::move(config->track);
}

std::optional<fs::path> station_track_audio_path(const fs::path& assets, const net::StationMusicCatalog& catalog,
    std::string_view id)
{
    const net::StationMusicTrack* track = net::find_music_track(catalog, id);
    if (track == nullptr || !net::is_valid_station_music_track(*track))
        return std::nullopt;
    return track_audio_path(assets, *track);
}

std::optional<fs::path> space_track_audio_path(const fs::path& assets, const net::StationMusicTrack& track)
{
    if (!net::is_valid_space_music_track(track))
        return std::nullopt;
    return track_audio_path(assets, track);
}

} // namespace tervanix::client
