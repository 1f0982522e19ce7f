/*
 * Parses a station kit from JSON text and accepts it only when its ids, materials and part
 * geometry pass validation. load_station_kit reads, parses and validates in that order;
 * validate_station_kit then walks the pieces, styles and finishes and returns the first error it
 * meets. Default pieces and the replacements in a style go through the same part checks, so both
 * obey one set of rules. The last two functions build asset ids and gather material ids without
 * validating anything themselves.
 */
#include "assetfmt/station_kit.h"

#include "common/text_file.h"
#include "common/unicode_tables.h"
#include "common/utf8.h"

#include <algorithm>
#include <cmath>

namespace tervanix::assetfmt {

namespace {

// Part yaw is in degrees, while std::sin and std::cos take radians.
constexpr float degrees_to_radians = 0.017453292f;
constexpr float footprint_half = 0.50001f; // half the unit cube, plus a tolerance

bool is_role(std::string_view text)
{
    return std::find(station_kit_material_roles.begin(), station_kit_material_roles.end(), text)
        != station_kit_material_roles.end();
}

// False for empty text as well as for text of whitespace alone. The loop has no step of its own:
// it relies on decode_utf8 to advance p.
bool has_visible_char(std::string_view text)
{
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        if (!is_unicode_whitespace(decode_utf8(p)))
            return true;
    }
    return false;
}

bool finite(const std::array<float, 3>& v)
{
    return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

// Zero fails too, so a part or piece cannot be flat. The isfinite test is needed for infinity,
// which would pass x > 0.
bool finite_positive(const std::array<float, 3>& v)
{
    return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x) && x > 0; });
}

// The part's box turned by its yaw about the third axis, as an axis-aligned
// half extent added to the centre's distance from the origin, against the
// footprint. Written so that a NaN fails.
bool inside_footprint(const StationKitPart& part)
{
    // A part of size 1 x 0.2 in the first two axes, centred and turned by 90 degrees, has s = 1
    // and c near 0, giving half extents of about 0.1 and 0.5, which fits. A 1 x 1 part at 45
    // degrees reaches about 0.707 on both axes and fails.
    float const t = part.yaw * degrees_to_radians;
    float const s = std::fabs(std::sin(t));
    float const c = std::fabs(std::cos(t));
    auto const [cx, cy, cz] = part.center;
    auto const [sx, sy, sz] = part.size;
    return (sy * s + sx * c) * 0.5f + std::fabs(cx) <= footprint_half
        && sz * 0.5f + std::fabs(cz) <= footprint_half
        && (sy * c + sx * s) * 0.5f + std::fabs(cy) <= footprint_half;
}

Result<void> validate_piece(const std::string& id, const StationKitPiece& piece)
{
    if (!is_kit_id(id))
        return make_error("invalid station piece id " + id);
    if (!finite_positive(piece.size))
        return make_error("station piece " + id + " has invalid default dimensions");
    return validate_kit_piece_parts(piece.parts, id);
}

// Needs the whole kit because a style may replace only pieces that the kit defines.
Result<void> validate_style(const std::string& id, const StationKitStyle& style, const StationKit& kit)
{
    if (!is_kit_id(id))
        return make_error("invalid station style id " + id);
    if (!has_visible_char(style.label))
        return make_error("station style " + id + " has no label");
    for (std::string_view role : station_kit_material_roles) {
        auto const found = style.materials.find(std::string(role));
        if (found == style.materials.end() || !is_kit_asset_id(found->second))
            return make_error("station style " + id + " has no valid material for " + std::string(role));
    }
    // The loop above proves that no role is missing; this one refuses extra keys, so together they
    // make the keys exactly the known roles.
    for (auto const& [role, material] : style.materials) {
        if (!is_role(role))
            return make_error("station style " + id + " has an unknown material role");
    }
    for (auto const& [piece, parts] : style.pieces) {
        if (!kit.pieces.contains(piece))
            return make_error("style " + id + " replaces unknown piece " + piece);
        TRY(validate_kit_piece_parts(parts, id + "/" + piece));
    }
    return {};
}

} // namespace

// Accepts ASCII lower-case letters, digits and underscores. A slash is refused, which lets
// is_kit_asset_id use it as the separator.
bool is_kit_id(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// Tests each segment between slashes as a kit id. For "a/b" it checks "a", drops two characters,
// then checks "b" and ends. "/a", "a//b" and "a/" fail because each leaves an empty segment.
bool is_kit_asset_id(std::string_view text)
{
    for (;;) {
        size_t const slash = text.find('/');
        if (!is_kit_id(text.substr(0, slash)))
            return false;
        if (slash == std::string_view::npos)
            return true;
        text.remove_prefix(slash + 1);
    }
}

// Parses only; a caller that does not go through load_station_kit must run validate_station_kit
// itself.
json::ReadResult<StationKit> station_kit_from_json(std::string_view text) { return json::read_text<StationKit>(text); }

Result<StationKit> load_station_kit(const std::filesystem::path& path)
{
    std::string const text = TRY(with_context(read_text_file(path), "reading station kit " + path.string()));
    auto kit = station_kit_from_json(text);
    if (!kit)
        return std::unexpected(json::to_error(kit.error()).context("parsing station kit " + path.string()));
    TRY(validate_station_kit(*kit));
    return *std::move(kit);
}

Result<void> validate_station_kit(const StationKit& kit)
{
    if (kit.version != station_kit_version)
        return make_error("unsupported station kit version " + std::to_string(kit.version));
    if (!is_kit_asset_id(kit.mesh))
        return make_error("invalid station kit mesh id");
    if (kit.pieces.empty())
        return make_error("station kit has no pieces");
    if (kit.styles.empty())
        return make_error("station kit has no styles");
    if (kit.finishes.empty())
        return make_error("station kit has no finishes");
    for (auto const& [id, piece] : kit.pieces)
        TRY(validate_piece(id, piece));
    for (auto const& [id, style] : kit.styles)
        TRY(validate_style(id, style, kit));
    for (auto const& [id, material] : kit.finishes) {
        if (!is_kit_id(id) || !is_kit_asset_id(material))
            return make_error("invalid station finish " + id);
    }
    return {};
}

// The context only prefixes error messages: a piece id for default parts, or style/piece for a
// replacement.
Result<void> validate_kit_piece_parts(std::span<const StationKitPart> parts, std::string_view context)
{
    std::string const list(context);
    if (parts.empty() || parts.size() > max_kit_piece_parts)
        return make_error(list + " must contain 1..=" + std::to_string(max_kit_piece_parts) + " parts");
    for (size_t i = 0; i < parts.size(); ++i) {
        StationKitPart const& part = parts[i];
        // Compares with the earlier parts only, so the first has nothing to clash with. The scan
        // is quadratic, but max_kit_piece_parts, tested above, bounds it.
        bool const repeated = std::any_of(parts.begin(), parts.begin() + static_cast<ptrdiff_t>(i),
            [&](const StationKitPart& earlier) { return earlier.name == part.name; });
        if (!is_kit_id(part.name) || repeated)
            return make_error(list + " has an invalid or duplicate part name " + part.name);
        std::string const where = list + "/" + part.name;
        if (!is_role(part.material))
            return make_error(where + " has unknown material role " + part.material);
        // Must come before the footprint test: a negative size would shrink the computed extents
        // and could let a part pass there.
        if (!finite(part.center) || !finite_positive(part.size) || !std::isfinite(part.yaw))
            return make_error(where + " has non-finite or non-positive geometry");
        if (!inside_footprint(part))
            return make_error(where + " extends beyond the normalized collision footprint");
    }
    return {};
}

// The version is part of the path, so raising station_kit_version changes every id built here. The
// arguments are joined as given, unchecked.
std::string station_kit_asset_id(std::string_view style, std::string_view finish, std::string_view piece)
{
    return "stations/kit/v" + std::to_string(station_kit_version) + "/" + std::string(style) + "/"
        + std::string(finish) + "/" + std::string(piece);
}

// The set holds views, not copies, so the kit must outlive it and keep its material strings
// unchanged. Materials shared by styles and finishes appear once.
std::set<std::string_view> station_kit_material_ids(const StationKit& kit)
{
    std::set<std::string_view> ids;
    for (auto const& [id, style] : kit.styles) {
        for (auto const& [role, material] : style.materials)
            ids.insert(material);
    }
    for (auto const& [id, material] : kit.finishes)
        ids.insert(material);
    return ids;
}

} // namespace tervanix::assetfmt
