// Feeds bytes to the readers of the documents packaged with the client: the
// first byte picks the document (station music catalogue, space music, ground
// combat audio, a ground contact curve, a character weapon visual), the rest
// is its text. Each either fails with a message or passes its rules, and a
// music track that passes them names an audio file inside the assets folder.
#include "client/audio/ground_audio_config.h"
#include "client/audio/music_documents.h"
#include "client/ground/contact_curves.h"
#include "client/ground/weapon_visual.h"
#include "net/value_checks.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

using tervanix::fuzz::fuzz_check;

namespace {

// A track's audio stays a plain file under the assets folder's audio folder.
void packaged_documents_check_audio(const std::optional<std::filesystem::path>& path)
{
    if (!path)
        return;
    std::filesystem::path const audio = std::filesystem::path("/assets") / "audio";
    std::filesystem::path const relative = path->lexically_normal().lexically_relative(audio);
    fuzz_check(!relative.empty() && *relative.begin() != "..");
    fuzz_check(path->lexically_normal() == *path);
}

void packaged_documents_station_music(std::string_view text)
{
    using namespace tervanix;
    auto const catalog = client::read_station_music_catalog(text);
    if (!catalog) {
        fuzz_check(!catalog.error().to_string().empty());
        return;
    }
    if (!net::validate_station_music_catalog(*catalog))
        return;
    fuzz_check(net::find_music_track(*catalog, catalog->default_track) != nullptr);
    for (const net::StationMusicTrack& track : catalog->tracks) {
        auto const path = client::station_track_audio_path("/assets", *catalog, track.id);
        fuzz_check(path.has_value());
        packaged_documents_check_audio(path);
    }
}

void packaged_documents_space_music(std::string_view text)
{
    using namespace tervanix;
    auto const config = client::read_space_music_config(text);
    if (!config) {
        fuzz_check(!config.error().to_string().empty());
        return;
    }
    if (!client::validate_space_music_config(*config) || !config->track)
        return;
    auto const path = client::space_track_audio_path("/assets", *config->track);
    fuzz_check(path.has_value());
    packaged_documents_check_audio(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tervanix;
    if (size == 0)
        return 0;
    std::string_view const text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 5) {
    case 0:
        packaged_documents_station_music(text);
        break;
    case 1:
        packaged_documents_space_music(text);
        break;
    case 2: {
        auto const config = client::parse_ground_audio_config(text);
        if (!config)
            fuzz_check(!config.error().one_line().empty());
        else
            fuzz_check(client::validate_ground_audio_config(*config).has_value());
        break;
    }
    case 3: {
        auto const curve = client::ron_read_ground_contact_curve(text);
        if (!curve)
            fuzz_check(!curve.error().to_string().empty());
        break;
    }
    default: {
        auto const visual = client::parse_character_weapon_visual(text);
        if (!visual)
            fuzz_check(!visual.error().one_line().empty());
        else
            fuzz_check(client::validate_character_weapon_visual(*visual).has_value());
        break;
    }
    }
    return 0;
}
