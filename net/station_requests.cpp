#include "net/station_requests.h"

#include "net/wire_rules.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <numbers>
#include <random>

namespace tervanix::net {

StationRequestKind station_request_kind(const StationRequest& request)
{
    return static_cast<StationRequestKind>(request.index());
}

StationRequestId next_station_request_id()
{
    thread_local std::mt19937_64 generator { std::random_device {}() };
    u128 const high = generator();
    u128 const low = generator();
    return StationRequestId { (high << 64) | low };
}

StationPlacementRequestId next_placement_request_id()
{
    static std::atomic<uint64_t> counter { 1 };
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
    double const difference = std::fmod(std::abs(a.heading - b.heading), full_turn);
    return std::min(difference, full_turn - difference) < placement_heading_tolerance;
}

double normalize_station_heading(double heading)
{
    if (!std::isfinite(heading))
        return 0;
    double turned = std::fmod(heading, full_turn);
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

std::string_view trim_blanks(std::string_view text)
{
    auto const first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    auto const last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

std::optional<StationAllowlist> parse_allowlist(std::string_view text)
{
    StationAllowlist pilots;
    while (!text.empty()) {
        auto const comma = text.find(',');
        std::string_view const entry = trim_blanks(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view {} : text.substr(comma + 1);
        if (entry.empty())
            continue;
        uint64_t number = 0;
        auto const [end, error] = std::from_chars(entry.data(), entry.data() + entry.size(), number);
        if (error != std::errc {} || end != entry.data() + entry.size())
            return std::nullopt;
        PilotId const pilot { number };
        if (std::find(pilots.begin(), pilots.end(), pilot) != pilots.end())
            continue;
        if (!pilots.push_back(pilot))
            return std::nullopt;
    }
    return pilots;
}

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
