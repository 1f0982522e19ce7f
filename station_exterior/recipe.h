#pragma once
// Procedural stations are named by their recipe, a seed and a profile, in a
// versioned asset id: "stations/procedural/v1/<profile>/<seed as sixteen
// lowercase hexadecimal digits>". Everything under "stations/procedural" must
// be a valid current id; other ids are ordinary assets.

#include "common/error.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tervanix::station_exterior {

enum class Profile : uint8_t { Civilian, Industrial, Outpost, Occupied, Player };

inline constexpr std::array<Profile, 5> all_profiles { Profile::Civilian, Profile::Industrial, Profile::Outpost,
    Profile::Occupied, Profile::Player };

// "civilian", "industrial", "outpost", "occupied", "player".
std::string_view profile_id(Profile profile);

struct Recipe {
    uint64_t seed = 0;
    Profile profile = Profile::Civilian;
    bool operator==(const Recipe&) const = default;

    std::string asset_id() const;
    // None for an id outside the procedural prefix; an error for a malformed
    // one under it.
    static Result<std::optional<Recipe>> parse_asset_id(std::string_view id);
};

// BLAKE3 key derivation under the identity context over the three values as
// 8 little-endian bytes each; the first 8 bytes of the digest, little-endian.
uint64_t derive_seed(uint64_t world, uint64_t zone, uint64_t identity);

} // namespace tervanix::station_exterior
