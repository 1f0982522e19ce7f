/*
 * Serves the code that builds player-station requests: it names a request's kind, issues request
 * ids, compares and normalizes placements, paces previews and converts the allowlist to and from
 * text. The id makers keep their own state, while the throttle's lives in the PreviewThrottle its
 * caller holds. should_send only asks, so the caller must report each preview with sent, or the
 * throttle never holds anything back.
 */
#include "net/station_requests.h"

#include "net/wire_rules.h"
#include "common/utf8.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <numbers>
#include <random>

namespace tervanix::net {

StationRequestKind station_request_kind(const StationRequest& request)
{
    // The cast rests on both lists having the same order: SetAccess is 8 in each. An entry
    // inserted in one alone would shift the later kinds without a compile error here.
    return static_cast<StationRequestKind>(request.index());
}

StationRequestId next_station_request_id()
{
    // One generator per thread, seeded on first use, so drawing needs no lock.
    thread_local std::mt19937_64 generator { std::random_device {}() };
    // Widened to u128 before the shift below, since shifting a 64-bit value by 64 is undefined.
    u128 const high = generator();
    u128 const low = generator();
    return StationRequestId { (high << 64) | low };
}

StationPlacementRequestId next_placement_request_id()
{
    static std::atomic<uint64_t> counter { 1 };
    // Relaxed order is enough: only the number's uniqueness matters, and no other data is
    // published through it.
    return StationPlacementRequestId { counter.fetch_add(1, std::memory_order_relaxed) };
}

namespace {

constexpr double full_turn = 2 * std::numbers::pi;

} // namespace

bool placements_match(const StationPlacement& a, const StationPlacement& b)
{
    if (a.zone != b.zone || a.pos.x != b.pos.x || a.pos.y != b.pos.y)
        return false;
    if (!std::isfinite(a.heading) || !std::isfinite(b.heading))
        return false;
    // The shorter way round counts: 0 and 2 pi - 1e-10 differ by nearly a full turn, but full_turn
    // - difference is about 1e-10, a match.
    double const difference = std::fmod(std::abs(a.heading - b.heading), full_turn);
    return std::min(difference, full_turn - difference) < placement_heading_tolerance;
}

double normalize_station_heading(double heading)
{
    if (!std::isfinite(heading))
        return 0;
    double turned = std::fmod(heading, full_turn);
    // fmod keeps the sign of the heading, so -pi/2 stays negative and becomes 3 pi/2 here.
    if (turned < 0)
        turned += full_turn;
    // fmod of a tiny negative value lands on the full turn itself.
    return turned >= full_turn ? 0 : turned;
}

double turn_station_heading(double heading, int quarter_turns)
{
    return normalize_station_heading(heading + quarter_turns * (std::numbers::pi / 2));
}

bool PreviewThrottle::should_send(const StationPlacement& placement, std::chrono::steady_clock::time_point now) const
{
    // Compared with the last placement sent, not the last one offered, so a move turned down for
    // time must be offered again later.
    if (last_placement && placements_match(*last_placement, placement))
        return false;
    return !last_sent || now - *last_sent >= interval;
}

void PreviewThrottle::sent(const StationPlacement& placement, std::chrono::steady_clock::time_point now)
{
    last_placement = placement;
    last_sent = now;
}

namespace {

// Decimal digits after at most one "+"; nothing for anything else or a value
// beyond the u64 range.
std::optional<uint64_t> parse_pilot_number(std::string_view piece)
{
    if (piece.starts_with('+'))
        piece.remove_prefix(1);
    // Also rejects a lone "+" and the second sign of "++5".
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    uint64_t number = 0;
    auto const [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), number);
    if (error != std::errc {} || end != piece.data() + piece.size())
        return std::nullopt;
    return number;
}

} // namespace

std::expected<StationAllowlist, AllowlistError> parse_allowlist(std::string_view text)
{
    StationAllowlist pilots;
    while (!text.empty()) {
        auto const cut = text.find_first_of(", \n");
        std::string_view const piece = trim_unicode_whitespace(text.substr(0, cut));
        // Without the npos case, cut + 1 would wrap to 0 and the loop would never end.
        text = cut == std::string_view::npos ? std::string_view {} : text.substr(cut + 1);
        if (piece.empty())
            continue;
        auto const number = parse_pilot_number(piece);
        if (!number)
            return std::unexpected(AllowlistError { "invalid Pilot ID" });
        PilotId const pilot { *number };
        // Checked before the push, so repeating a listed pilot is no error even when the list is
        // full.
        if (std::find(pilots.begin(), pilots.end(), pilot) != pilots.end())
            continue;
        if (!pilots.push_back(pilot))
            return std::unexpected(AllowlistError { "allowlist is full" });
    }
    return pilots;
}

// parse_allowlist reads this text back to the same list; the empty piece between comma and space
// is skipped there.
std::string allowlist_text(const StationAllowlist& allowlist)
{
    std::string out;
    for (PilotId const pilot : allowlist) {
        if (!out.empty())
            out += ", ";
        out += std::to_string(pilot.value);
    }
    return out;
}

TERVANIX_WIRE_INSTANTIATE(StationRequestId);
TERVANIX_WIRE_INSTANTIATE(StationPlacementRequestId);
TERVANIX_WIRE_INSTANTIATE(StationPlacement);
TERVANIX_WIRE_INSTANTIATE(FactoryAction);
TERVANIX_WIRE_INSTANTIATE(StationRequest);

} // namespace tervanix::net
