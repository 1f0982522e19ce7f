// Feeds a station interior layout, as the wire carries it, to the layout rules
// and to the interior the on-foot view draws from it. The first three bytes
// place a furnished room (kind and turn, x, y); the rest is the layout. A
// layout the rules accept has its pieces and digest, and the kit visuals hold
// the same pieces and digest with one prefab asked for per kit piece name; a
// layout they refuse gets no visuals. A room is placed only where it leaves
// a layout the rules accept.
#include "client/ground/station_visuals.h"
#include "net/codec.h"
#include "sim/player_station.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <span>
#include <string>

using tervanix::fuzz::fuzz_check;

namespace {

// Valid or not, and what the interior built from the layout holds.
bool station_layout_examine(const tervanix::net::StationLayout& layout)
{
    using namespace tervanix;
    sim::StationLayoutIssues const issues = sim::validate_station_layout(layout);
    auto const interior = sim::compute_station_layout_digest(layout);

    std::set<std::string, std::less<>> requested;
    auto const request_prefab = [&requested](std::string_view name) {
        requested.emplace(name);
        return uint32_t(requested.size());
    };
    auto const visuals = client::build_station_kit_visuals(request_prefab, layout, client::KitClock::time_point {});
    if (!issues.empty()) {
        fuzz_check(!interior);
        fuzz_check(!visuals && !visuals.error().empty());
        return false;
    }
    fuzz_check(interior.has_value());
    fuzz_check(visuals.has_value());
    fuzz_check(visuals->pieces == interior->pieces);
    fuzz_check(visuals->digest == interior->digest);
    fuzz_check(visuals->prefabs.size() == requested.size());
    for (size_t i = 1; i < interior->pieces.size(); ++i)
        fuzz_check(interior->pieces[i - 1].key < interior->pieces[i].key);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tervanix;
    if (size < 3)
        return 0;
    auto const layout = net::decode_message<net::StationLayout>(std::span(data + 3, size - 3));
    if (!layout)
        return 0;
    (void)station_layout_examine(*layout);

    auto const kind = sim::StationRoomKind(data[0] % 3);
    auto const rotation = net::StationRotation((data[0] >> 2) % 4);
    auto const placed = sim::place_station_room(*layout, kind, data[1] % 20, data[2] % 16, rotation);
    if (!placed) {
        fuzz_check(!sim::room_placement_error_text(placed.error()).empty());
        return 0;
    }
    fuzz_check(station_layout_examine(*placed));
    return 0;
}
