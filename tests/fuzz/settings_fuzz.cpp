// Fuzz target of the settings file reader: decodes the input as a settings
// document (versioned, else legacy) and checks what a decoded record keeps:
// every value within its rule, and a save of it decoding to the same record.
// The input is also read as a binding text.

#include "client/settings/client_settings.h"
#include "client/settings/settings_storage.h"
#include "common/utf8.h"
#include "tests/fuzz/fuzz_check.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using tervanix::fuzz::fuzz_check;

namespace {

bool within(float value, float maximum)
{
    return std::isfinite(value) && value >= 0.0f && value <= maximum;
}

void check_device(const std::optional<std::string>& device)
{
    if (!device)
        return;
    fuzz_check(!device->empty());
    fuzz_check(tervanix::count_utf8_characters(*device) <= tervanix::client::MAX_DEVICE_NAME_CHARACTERS);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tervanix;
    using namespace tervanix::client;
    std::string_view const text(reinterpret_cast<const char*>(data), size);

    if (auto binding = parse_binding_string(text))
        fuzz_check(parse_binding_string(binding_to_config_string(*binding)) == binding);

    Result<ClientSettings> decoded = decode_settings_text(text);
    if (!decoded) {
        fuzz_check(decoded.error().message() == "invalid versioned settings document");
        fuzz_check(decoded.error().chain().size() == 2);
        return 0;
    }
    const ClientAudioSettings& audio = decoded->audio;
    fuzz_check(within(audio.master_volume, 1.0f) && within(audio.game_volume, 1.0f) && within(audio.music_volume, 1.0f)
        && within(audio.party_voice_volume, 1.0f) && within(audio.microphone_gain, 2.0f));
    check_device(audio.input_device);
    check_device(audio.output_device);

    Result<std::string> saved = encode_settings_document(*decoded);
    fuzz_check(saved.has_value());
    Result<ClientSettings> again = decode_settings_text(*saved);
    // A device name cut at its 256th character may end in white space, which
    // the next reading trims; otherwise the saved record reads back as it was.
    ClientSettings expected = *decoded;
    sanitize_client_settings(expected.audio);
    fuzz_check(again.has_value() && *again == expected);
    return 0;
}
