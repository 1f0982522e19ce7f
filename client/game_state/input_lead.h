#pragma once
// The lead the own-ship inputs hold over the server: how many inputs one
// 30 Hz step sends so that the newest input tick stays between h + 2 and
// h + 8 ticks ahead of the last input the server acknowledged, h being half
// the round trip in ticks. The scripted bots and the play session's input
// sender both step by it.

#include <chrono>
#include <cstdint>
#include <optional>

namespace tervanix::client {

// 1 before any acknowledgement (acknowledged tick 0), 2 below the band, 0
// above it.
struct InputLead {
    uint32_t count = 1;
    bool speedup = false;
    bool skip = false;
    bool operator==(const InputLead&) const = default;
};

// What the lead control remembers between steps: the acknowledgement a run
// of skipped steps started from and when the run (or the last input it let
// out) began.
struct InputLeadStall {
    uint64_t acked_tick = 0;
    std::optional<std::chrono::steady_clock::time_point> since;
};

// How long skipped steps wait on an acknowledgement that does not move before
// one input goes out anyway: two round trips and 100 ms, at most a second.
std::chrono::nanoseconds stalled_lead_wait(std::chrono::nanoseconds rtt);

// ceil(half the round trip / 1/30 s), 0 for a negative round trip.
uint64_t half_round_trip_ticks(std::chrono::nanoseconds rtt);
InputLead decide_input_lead(uint64_t input_tick, uint64_t acked_tick, std::chrono::nanoseconds rtt);
// input_tick - acked_tick, 0 when the acknowledgement is ahead.
uint64_t input_lead(uint64_t input_tick, uint64_t acked_tick);
// decide_input_lead for one step, taken at `now`, of a sender that keeps its
// stall between steps: skipped steps that met no new acknowledgement for
// stalled_lead_wait send one input.
InputLead hold_input_lead(uint64_t input_tick, uint64_t acked_tick, std::chrono::nanoseconds rtt,
    std::chrono::steady_clock::time_point now, InputLeadStall& stall);

} // namespace tervanix::client
