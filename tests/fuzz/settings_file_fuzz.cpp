// Feeds whole files to the settings loader as the client reads them at start:
// the input is written as settings.ron (and, when its first byte is odd, its
// second half as settings.ron.bak) in a folder of the run's own. The loader
// never fails; what it loads keeps its rules, and what it refused is set aside
// beside the file, never in place of it.
#include "client/settings/client_settings.h"
#include "client/settings/settings_storage.h"
#include "common/utf8.h"
#include "tests/fuzz/fuzz_check.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using tervanix::fuzz::fuzz_check;

namespace {

namespace fs = std::filesystem;

void settings_file_write(const fs::path& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

const fs::path& settings_file_folder()
{
    static fs::path const folder = [] {
        fs::path made = fs::temp_directory_path() / ("settings-file-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(made);
        return made;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tervanix::client;
    fs::path const folder = settings_file_folder();
    for (auto const& entry : fs::directory_iterator(folder))
        fs::remove_all(entry.path());
    fs::path const path = folder / "settings.ron";
    bool const with_backup = size > 0 && (data[0] & 1) != 0;
    settings_file_write(path, data, with_backup ? size / 2 : size);
    if (with_backup)
        settings_file_write(path_with_suffix(path, ".bak"), data + size / 2, size - size / 2);

    LoadedSettings const loaded = load_client_settings(path);
    auto const within = [](float value, float maximum) { return std::isfinite(value) && value >= 0 && value <= maximum; };
    ClientAudioSettings const& audio = loaded.settings.audio;
    fuzz_check(within(audio.master_volume, 1) && within(audio.game_volume, 1) && within(audio.music_volume, 1)
        && within(audio.party_voice_volume, 1) && within(audio.microphone_gain, 2));
    fuzz_check(!loaded.load_error || !loaded.load_error->empty());
    for (auto const* device : { &loaded.settings.audio.input_device, &loaded.settings.audio.output_device })
        fuzz_check(!*device || tervanix::count_utf8_characters(**device) <= MAX_DEVICE_NAME_CHARACTERS);
    // The file itself is never changed by a load.
    std::ifstream in(path, std::ios::binary);
    std::string const after { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    fuzz_check(after.size() == (with_backup ? size / 2 : size));
    return 0;
}
