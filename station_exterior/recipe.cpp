/*
 * Turns a station's seed and profile into an asset id and back, and derives such a seed from three
 * numbers by hashing. The parser accepts just the form the writer produces, and answers an
 * ordinary id with an empty optional instead of an error. Both take the profile names from
 * profile_id, but the writer spells out the root and version itself, so a version change must
 * touch both.
 */
#include "station_exterior/recipe.h"

#include "common/blake3.h"
#include "common/path_text.h"
#include "station_exterior/server_shared_values.h"

#include <cstring>
#include <vector>

namespace tervanix::station_exterior {

namespace {

constexpr std::string_view procedural_root = "stations/procedural";
constexpr std::string_view current_version = "v1";

std::optional<uint64_t> parse_seed(std::string_view text)
{
    // Sixteen digits of four bits fill the 64-bit seed exactly, so the shift below loses nothing
    // and a shortened seed such as "1f" is refused.
    if (text.size() != 16)
        return std::nullopt;
    uint64_t seed = 0;
    for (char const c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else
            return std::nullopt;
        seed = (seed << 4) | digit;
    }
    return seed;
}

} // namespace

std::string_view profile_id(Profile profile)
{
    switch (profile) {
    case Profile::Civilian: return "civilian";
    case Profile::Industrial: return "industrial";
    case Profile::Outpost: return "outpost";
    case Profile::Occupied: return "occupied";
    case Profile::Player: return "player";
    }
    return {};
}

std::string Recipe::asset_id() const
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string id = "stations/procedural/v1/";
    id += profile_id(profile);
    id += '/';
    // Goes from the top digit down and keeps leading zeros: seed 31 becomes fourteen zeros and
    // "1f", the width parse_seed demands.
    for (int shift = 60; shift >= 0; shift -= 4)
        id += hex[(seed >> shift) & 0xF];
    return id;
}

Result<std::optional<Recipe>> Recipe::parse_asset_id(std::string_view id)
{
    // The slash check leaves an id such as "stations/procedural_old" an ordinary asset, while the
    // bare root counts as under it and then fails on its field count.
    bool const under_root = id == procedural_root
        || (id.starts_with(procedural_root) && id.size() > procedural_root.size() && id[procedural_root.size()] == '/');
    if (!under_root)
        return std::optional<Recipe> {};
    std::vector<std::string_view> const fields = split_at_slashes(id);
    if (fields.size() != 5)
        return make_error("malformed procedural station ID " + std::string(id));
    if (fields[2] != current_version)
        return make_error("unsupported procedural station version " + std::string(fields[2]));
    std::optional<Profile> profile;
    for (Profile const candidate : all_profiles) {
        if (profile_id(candidate) == fields[3])
            profile = candidate;
    }
    if (!profile)
        return make_error("unknown procedural station profile " + std::string(fields[3]));
    auto const seed = parse_seed(fields[4]);
    if (!seed)
        return make_error("procedural station seed must be sixteen lowercase hexadecimal digits");
    return std::optional<Recipe> { Recipe { *seed, *profile } };
}

uint64_t derive_seed(uint64_t world, uint64_t zone, uint64_t identity)
{
    std::array<uint8_t, 24> material {};
    uint64_t const values[] = { world, zone, identity };
    for (size_t i = 0; i < 3; ++i) {
        // The shifts fix the byte order whatever the machine's own, so the same three values give
        // the same seed everywhere.
        for (size_t b = 0; b < 8; ++b)
            material[i * 8 + b] = static_cast<uint8_t>(values[i] >> (8 * b));
    }
    std::array<uint8_t, 8> out {};
    blake3_derive_key(identity_context, material, out);
    uint64_t seed = 0;
    for (size_t b = 0; b < 8; ++b)
        seed |= uint64_t { out[b] } << (8 * b);
    return seed;
}

} // namespace tervanix::station_exterior
