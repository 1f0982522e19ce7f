/*
 * Checks whether a station document may be built on a plot, and converts player asset identities
 * to and from text. Validation goes from cheap to costly: plot limits, the anchored build, the
 * corners of each part, and last the structural test between modules. Parsing is strict enough
 * that a station and revision have a single accepted spelling, the one player_asset_id writes.
 */
#include "station_exterior/construction.h"

#include "common/number_text.h"
#include "common/path_text.h"
#include "station_exterior/collision.h"


#include <cmath>
#include <limits>
#include <vector>

namespace tervanix::station_exterior {

namespace {

constexpr std::string_view player_root = "stations/player";

std::string module_text(uint32_t index) { return "module " + std::to_string(index); }

// Every corner of the part's unit box is finite and inside the plot; the
// bounds are inclusive.
bool inside_plot(Part const& part, Footprint const& plot)
{
    // The plot is a convex box, so when all corners of a part's box are inside, the whole box is.
    for (glm::vec3 const corner : unit_box_corners(part.transform)) {
        bool const inside = std::abs(corner.x) <= plot.half_extent && std::abs(corner.y) <= plot.half_extent
            && std::abs(corner.z) <= plot.half_height;
        if (!inside) // a NaN corner is never inside
            return false;
    }
    return true;
}

Result<uint64_t> read_identity(std::vector<std::string_view> const& fields, size_t index)
{
    if (index >= fields.size())
        return make_error("missing player station asset identity");
    std::string_view const field = fields[index];
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so longer text is refused
    // before parsing.
    bool digits = !field.empty() && field.size() <= 20;
    for (char const c : field)
        digits = digits && c >= '0' && c <= '9';
    if (!digits)
        return make_error("player station asset identity must contain decimal digits");
    auto value = parse_decimal_unsigned(field, std::numeric_limits<uint64_t>::max());
    if (!value)
        return std::unexpected(std::move(value).error().context("player station asset identity exceeds u64"));
    // Text such as 007 parses to 7 but prints as 7, so it is refused. Otherwise several ids could
    // name one revision.
    if (std::to_string(*value) != field)
        return make_error("player station asset identity must be canonical decimal");
    return *value;
}

} // namespace

Result<void> validate(Footprint const& plot)
{
    // NaN is neither below 50 nor above 400, so the range tests alone would let it through.
    if (!std::isfinite(plot.half_extent) || plot.half_extent < 50 || plot.half_extent > 400)
        return make_error("station plot half-extent must be finite and between 50 and 400 metres");
    if (!std::isfinite(plot.half_height) || plot.half_height < 20 || plot.half_height > 160)
        return make_error("station plot half-height must be finite and between 20 and 160 metres");
    return {};
}

Result<Assembly> validate_document(Footprint const& plot, Document const& document)
{
    TRY(validate(plot));
    Assembly assembly = TRY(build_anchored(document));
    for (Part const& part : assembly.parts()) {
        // Must come before the solids are made, because Solid::of silently leaves out a part whose
        // transform is not finite.
        if (!all_finite(part.transform))
            return make_error(module_text(part.module) + " has nonfinite geometry");
        if (!inside_plot(part, plot))
            return make_error(module_text(part.module) + " extends outside the station construction plot");
    }
    std::vector<Solid> solids;
    solids.reserve(assembly.modules.size());
    for (Module const& module : assembly.modules)
        solids.push_back(Solid::of(module));
    for (size_t i = 0; i < solids.size(); ++i) {
        // Takes each pair once with the lower index first, so four modules need six tests.
        for (size_t j = 0; j < i; ++j) {
            if (TRY(solids[i].overlaps(solids[j])))
                return make_error("station modules " + std::to_string(j) + " and " + std::to_string(i)
                    + " overlap structurally");
        }
    }
    return assembly;
}

double collider_radius(Footprint const& plot)
{
    double const e = plot.half_extent;
    double const h = plot.half_height;
    // For half-extent 50 and half-height 20 the corner is at the root of 5400, about 73.5, which
    // is raised to 80.
    return std::ceil(std::sqrt(2 * e * e + h * h) / 10) * 10;
}

std::string player_asset_id(uint64_t station, uint64_t revision)
{
    return std::string(player_root) + "/v1/" + std::to_string(station) + "/" + std::to_string(revision);
}

Result<std::optional<PlayerAssetId>> parse_player_asset_id(std::string_view id)
{
    // The character after the root must be a slash, so stations/playerx yields none and not an
    // error. The bare root counts as under it and fails the version check below.
    bool const under_root = id == player_root
        || (id.starts_with(player_root) && id.size() > player_root.size() && id[player_root.size()] == '/');
    if (!under_root)
        return std::optional<PlayerAssetId> {};
    // The longest valid id fits exactly: 19 bytes of prefix, two numbers of 20 digits and a slash
    // make 60.
    if (id.size() > MAX_PLAYER_ASSET_ID_BYTES)
        return make_error("player station asset ID is too long");
    std::vector<std::string_view> const fields = split_at_slashes(id);
    if (fields[0] != "stations" || fields[1] != "player")
        return make_error("malformed player station asset ID");
    if (fields.size() < 3 || fields[2] != "v1")
        return make_error("unsupported player station asset version");
    uint64_t const station = TRY(read_identity(fields, 3));
    // Only the station must be positive; revision 0 is accepted.
    if (station == 0)
        return make_error("player station identity must be positive");
    uint64_t const revision = TRY(read_identity(fields, 4));
    if (fields.size() > 5)
        return make_error("malformed player station asset ID");
    return std::optional<PlayerAssetId> { PlayerAssetId { station, revision } };
}

} // namespace tervanix::station_exterior
