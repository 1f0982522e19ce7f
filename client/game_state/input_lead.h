#pragma once
// The lead the own-ship inputs hold over the server: how many inputs one
// 30 Hz step sends so that the newest input tick stays between h + 2 and
// h + 8 ticks ahead of the last input the server acknowledged, h being half
// the round trip in ticks. The scripted bots and the play session's input
// sender both step by it.

#include <chrono>
#include <cstdint>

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
// of skipped steps started from and how long the run has been.
struct InputLeadStall {
    uint64_t acked_tick = 0;
    uint32_t skipped_steps = 0;
};

// Steps skipped without a new acknowledgement before one input goes out anyway.
inline constexpr uint32_t stalled_lead_steps = 30;

// ceil(half the round trip / 1/30 s), 0 for a negative round trip.
uint64_t half_round_trip_ticks(std::chrono::nanoseconds rtt);
InputLead decide_input_lead(uint64_t input_tick, uint64_t acked_tick, std::chrono::nanoseconds rtt);
// input_tick - acked_tick, 0 when the acknowledgement is ahead.
uint64_t input_lead(uint64_t input_tick, uint64_t acked_tick);
// decide_input_lead for one step of a sender that keeps its stall between
// steps: a second of skipped steps with no new acknowledgement sends one input.
InputLead hold_input_lead(
    uint64_t input_tick, uint64_t acked_tick, std::chrono::nanoseconds rtt, InputLeadStall& stall);

} // namespace tervanix::client
