// Feeds the client's command line reader arguments split at NUL bytes (after
// the program's own name), and the camera position reader the whole input: a
// command line yields its options or ends the process with status 0 (help)
// or 2 (a usage error) and a text to print, and its times are finite and not
// negative; a camera position is finite.
#include "client/command_line.h"
#include "tests/fuzz/fuzz_check.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using tervanix::fuzz::fuzz_check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tervanix;
    std::string_view const text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> arguments { "client" };
    for (size_t start = 0; start <= size;) {
        size_t const end = std::min(text.find('\0', start), size);
        arguments.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    auto const parsed = client::parse_command_line(arguments);
    if (!parsed) {
        fuzz_check(parsed.error().status == client::help_exit_status
            || parsed.error().status == client::usage_error_exit_status);
        fuzz_check(!parsed.error().text.empty());
    } else {
        fuzz_check(std::isfinite(parsed->seconds) && parsed->seconds >= 0);
        fuzz_check(std::isfinite(parsed->cruise_seconds) && parsed->cruise_seconds >= 0);
    }

    auto const camera = client::parse_camera_position(text);
    if (camera)
        fuzz_check(std::isfinite(camera->x) && std::isfinite(camera->y));
    else
        fuzz_check(!camera.error().one_line().empty());
    return 0;
}
