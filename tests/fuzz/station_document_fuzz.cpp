// Feeds bytes to the exterior document's reader and runs what decodes
// through the construction plot check: whatever the document holds, the check
// either refuses it with a message or returns an anchored assembly within the
// module and part budgets whose every part lies inside the plot.
#include "station_exterior/construction.h"
#include "net/wire_rules.h"
#include "tests/fuzz/fuzz_round_trip.h"

#include <cmath>
#include <cstdlib>

using namespace tervanix;
using namespace tervanix::station_exterior;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::check_round_trip<Document>(data, size);
    auto const document = net::decode_message<Document>(std::span(data, size));
    if (!document)
        return 0;
    Footprint const plot { 200, 80 };
    auto const assembly = validate_document(plot, *document);
    if (!assembly) {
        if (assembly.error().message().empty())
            std::abort();
        return 0;
    }
    if (assembly->modules.size() > MAX_MODULES || assembly->modules.size() != document->additions.size() + 1)
        std::abort();
    size_t parts = 0;
    for (Part const& part : assembly->parts()) {
        ++parts;
        for (glm::vec3 const corner : unit_box_corners(part.transform)) {
            if (!(std::abs(corner.x) <= 200 && std::abs(corner.y) <= 200 && std::abs(corner.z) <= 80))
                std::abort();
        }
    }
    if (parts > MAX_PARTS || assembly->modules[0].transform[3] != glm::vec4(0, 0, 0, 1))
        std::abort();
    return 0;
}
