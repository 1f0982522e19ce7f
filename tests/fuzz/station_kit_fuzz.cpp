// Fuzz target of the strict JSON reader through the station kit: reads the
// input as a kit and, where it reads, runs the kit's checks. A refusal must
// point inside the text and carry a message.

#include "assetfmt/station_kit.h"
#include "tests/fuzz/fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using tervanix::fuzz::fuzz_check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tervanix;
    std::string_view const text(reinterpret_cast<const char*>(data), size);
    auto const kit = assetfmt::station_kit_from_json(text);
    if (!kit) {
        json::ReadError const& error = kit.error();
        fuzz_check(!error.message.empty());
        // The line exists and the column lies within it.
        fuzz_check(error.line >= 1 && error.line <= 1 + static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
        size_t line_start = 0;
        for (size_t line = 1; line < error.line; ++line)
            line_start = text.find('\n', line_start) + 1;
        size_t const line_end = std::min(text.find('\n', line_start), text.size());
        fuzz_check(error.column <= line_end - line_start + 1);
        return 0;
    }
    auto const checked = assetfmt::validate_station_kit(*kit);
    fuzz_check(checked || !checked.error().message().empty());
    (void)assetfmt::station_kit_material_ids(*kit);
    return 0;
}
