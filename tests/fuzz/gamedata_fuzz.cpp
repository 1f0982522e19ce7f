// Fuzz target of the game data file readers: reads the input with every
// entry point and checks what a failure reports: the file's context line
// over one positioned RON message.

#include "sim/drone_defs.h"
#include "sim/hull_defs.h"
#include "sim/resources_defs.h"
#include "sim/tech_defs.h"
#include "sim/weapon_defs.h"
#include "sim/zone_defs.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using tervanix::fuzz::fuzz_check;

namespace tervanix::gamedata_fuzz {

template<typename T>
void check_outcome(const Result<T>& result, std::string_view context)
{
    if (result)
        return;
    auto const& chain = result.error().chain();
    fuzz_check(chain.size() == 2);
    fuzz_check(chain[0] == context);
    // "line:column: message" or "line:column-line:column: message".
    fuzz_check(chain[1].find(": ") != std::string::npos && chain[1].front() >= '1' && chain[1].front() <= '9');
}

} // namespace tervanix::gamedata_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tervanix::sim;
    using tervanix::gamedata_fuzz::check_outcome;
    std::string_view const text(reinterpret_cast<const char*>(data), size);
    check_outcome(read_hulls_file(text), "parsing hulls.ron");
    check_outcome(read_weapons_file(text), "parsing weapons.ron");
    check_outcome(read_missiles_file(text), "parsing missiles.ron");
    check_outcome(read_drones_file(text), "parsing drones.ron");
    check_outcome(read_resources_file(text), "parsing resources.ron");
    check_outcome(read_tech_catalog_text(text), "parsing tech_tree.ron");
    check_outcome(read_zone_def_text(text), "parsing zone definition");
    return 0;
}
