// Feeds six catalogue texts, split at NUL bytes in the order hulls, weapons,
// missiles, drones, resources and technology tree (missing ones empty), to the
// whole catalogue reader with its checks across the files: a catalogue either
// fails with a message or finds every definition it holds by its id.
#include "sim/game_data.h"
#include "tests/fuzz/fuzz_check.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using tervanix::fuzz::fuzz_check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tervanix;
    std::array<std::string_view, 6> texts {};
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (size_t i = 0; i < texts.size() && !rest.empty(); ++i) {
        size_t const end = i + 1 < texts.size() ? rest.find('\0') : std::string_view::npos;
        texts[i] = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    auto const catalogue = sim::parse_game_data({ texts[0], texts[1], texts[2], texts[3], texts[4], texts[5] });
    if (!catalogue) {
        fuzz_check(!catalogue.error().one_line().empty());
        return 0;
    }
    fuzz_check(catalogue->resource_kinds.size() <= sim::max_resource_kinds);
    fuzz_check(catalogue->tech_catalog != nullptr);
    for (const auto& [id, hull] : catalogue->hulls)
        fuzz_check(sim::find_hull_def(*catalogue, id) == hull);
    for (const auto& [id, weapon] : catalogue->weapons)
        fuzz_check(sim::find_weapon_def(*catalogue, id) == weapon);
    for (const auto& [id, missile] : catalogue->missiles)
        fuzz_check(sim::find_missile_def(*catalogue, id) == missile);
    for (const auto& [id, drone] : catalogue->drones)
        fuzz_check(sim::find_drone_def(*catalogue, id) == drone);
    for (const auto& [prefab, deposit] : catalogue->deposits)
        fuzz_check(deposit.kind < catalogue->resource_kinds.size());
    return 0;
}
