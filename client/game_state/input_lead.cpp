#include "client/game_state/input_lead.h"

#include "common/saturating.h"

#include <algorithm>
#include <limits>

namespace tervanix::client {

namespace {

constexpr uint64_t lead_low = 2;
constexpr uint64_t lead_high = 8;

} // namespace

uint64_t half_round_trip_ticks(std::chrono::nanoseconds rtt)
{
    if (rtt.count() <= 0)
        return 0;
    // Half a round trip in ticks of 1/30 s is rtt * 15 / 1e9, rounded up;
    // exact in integers, and wide enough for any duration.
    unsigned __int128 const scaled = static_cast<unsigned __int128>(rtt.count()) * 15u;
    unsigned __int128 const ticks = (scaled + 999'999'999u) / 1'000'000'000u;
    return static_cast<uint64_t>(std::min<unsigned __int128>(ticks, std::numeric_limits<uint64_t>::max()));
}

uint64_t input_lead(uint64_t input_tick, uint64_t acked_tick)
{
    return input_tick > acked_tick ? input_tick - acked_tick : 0;
}

InputLead decide_input_lead(uint64_t input_tick, uint64_t acked_tick, std::chrono::nanoseconds rtt)
{
    if (acked_tick == 0)
        return {};
    uint64_t const h = half_round_trip_ticks(rtt);
    uint64_t const ahead = input_lead(input_tick, acked_tick);
    if (ahead < saturating_add(h, lead_low))
        return InputLead { .count = 2, .speedup = true };
    if (ahead > saturating_add(h, lead_high))
        return InputLead { .count = 0, .skip = true };
    return {};
}

std::chrono::nanoseconds stalled_lead_wait(std::chrono::nanoseconds rtt)
{
    using namespace std::chrono_literals;
    std::chrono::nanoseconds const round_trip = std::clamp(rtt, 0ns, std::chrono::nanoseconds(1s));
    return std::min<std::chrono::nanoseconds>(2 * round_trip + 100ms, 1s);
}

InputLead hold_input_lead(uint64_t input_tick, uint64_t acked_tick, std::chrono::nanoseconds rtt,
    std::chrono::steady_clock::time_point now, InputLeadStall& stall)
{
    InputLead const lead = decide_input_lead(input_tick, acked_tick, rtt);
    if (!lead.skip || acked_tick != stall.acked_tick || !stall.since) {
        stall = InputLeadStall { acked_tick, lead.skip ? std::optional(now) : std::nullopt };
        return lead;
    }
    // A skip holds inputs back while the server catches up with them. When
    // every input still ahead was lost none of them is ever acknowledged, and
    // a sender that went on waiting would wait for ever, the server's ship
    // waiting for its pilot in turn: after a wait one input goes out, and its
    // acknowledgement brings the lead back into its band. The wait is clock
    // time, not a count of steps: a frame's time is capped, so at a frame or
    // two a second the steps come far slower than the clock, and a count of
    // them would leave the ship deaf for many seconds after the link is back.
    if (now - *stall.since < stalled_lead_wait(rtt))
        return lead;
    stall.since = now;
    return InputLead {};
}

} // namespace tervanix::client
