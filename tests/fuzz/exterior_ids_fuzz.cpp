// Feeds bytes to the station exterior's asset id readers and to station
// growth. The whole input is read as an asset id by the procedural and the
// player station parsers: an id either is not theirs, is refused with a
// message, or is read back to the very text it came from. The first nine
// bytes also make a recipe (a little-endian seed and a profile) whose
// station grows within its module and part budgets, or fails with a message.
#include "station_exterior/construction.h"
#include "station_exterior/generation.h"
#include "station_exterior/recipe.h"
#include "tests/fuzz/fuzz_check.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

using tervanix::fuzz::fuzz_check;

namespace {

void exterior_ids_read(std::string_view id)
{
    using namespace tervanix::station_exterior;
    auto const recipe = Recipe::parse_asset_id(id);
    if (!recipe)
        fuzz_check(!recipe.error().one_line().empty());
    else if (*recipe)
        fuzz_check((*recipe)->asset_id() == id);

    auto const player = parse_player_asset_id(id);
    if (!player)
        fuzz_check(!player.error().one_line().empty());
    else if (*player)
        fuzz_check(player_asset_id((*player)->station, (*player)->revision) == id);
    // One id is never two kinds of station.
    fuzz_check(!(recipe && *recipe && player && *player));
}

void exterior_ids_grow(const uint8_t* data)
{
    using namespace tervanix::station_exterior;
    Recipe recipe;
    std::memcpy(&recipe.seed, data, sizeof recipe.seed);
    recipe.profile = all_profiles[data[8] % all_profiles.size()];
    auto const reread = Recipe::parse_asset_id(recipe.asset_id());
    fuzz_check(reread && *reread && **reread == recipe);

    auto const station = generate(recipe);
    if (!station) {
        fuzz_check(!station.error().one_line().empty());
        return;
    }
    fuzz_check(station->modules.size() >= generation::MIN_MODULES);
    fuzz_check(station->modules.size() <= generation::MAX_MODULES);
    size_t parts = 0;
    for (Part const& part : station->parts()) {
        ++parts;
        fuzz_check(all_finite(part.transform));
    }
    fuzz_check(parts <= generation::MAX_PARTS);
    fuzz_check(std::isfinite(station->radius) && station->radius > 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    exterior_ids_read(std::string_view(reinterpret_cast<const char*>(data), size));
    if (size >= 9)
        exterior_ids_grow(data);
    return 0;
}
