#pragma once
// What the headless runner hands to one scripted bot, and what the bot hands back.

#include "client/launch_config.h"
#include "common/record.h"
#include "platform/quic/quic.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tervanix::client {

// A planar position in metres.
struct DVec2 {
    double x = 0;
    double y = 0;
    bool operator==(const DVec2&) const = default;
};
TERVANIX_TUPLE(DVec2, field("x", &DVec2::x), field("y", &DVec2::y));

struct BotLaunch {
    std::string name;
    SocketAddress server_addr;
    // Presented in the handshake: the host of the server text (--server-name
    // does not reach the bots), so that a server whose certificate is checked
    // can be reached under its own name.
    std::string tls_server_name;
    double seconds = 0;        // how long the bot flies
    uint64_t cruise_ticks = 0; // inputs of 1/30 s in the straight-out cruise
    bool insecure = false;
    bool single = false;       // the only bot of the run
    bool hostile = false;
    bool miner = false;
    bool jumper = false;
    // The game configuration the bots of a run share; none: the bot builds
    // its own for `insecure`.
    quic::ClientConfig client_config;
    // Set once for the whole run: every bot then ends as if its time were up.
    std::shared_ptr<const std::atomic<bool>> stop;
};

// What one bot saw and did. Its field order is the order of its printed form.
struct BotReport {
    uint64_t snapshots = 0;
    uint64_t spawns = 0;
    uint64_t peak_visible = 0;
    double max_error = 0; // metres
    uint64_t tiny_errors = 0;
    uint32_t snaps = 0;
    uint64_t reconciles = 0;
    uint64_t inputs_sent = 0;
    uint64_t speedups = 0;
    uint64_t skips = 0;
    std::optional<std::string> kicked;
    std::optional<std::string> closed;
    std::optional<DVec2> final_pos;
    std::optional<DVec2> first_pos;
    double rtt_ms = 0;
    uint64_t deaths = 0;
    uint64_t respawns = 0;
    uint64_t kills = 0;
    uint64_t launches = 0;
    uint64_t sales = 0;
    uint64_t docks = 0;
    int64_t credits = 0;
    double mined = 0;
    uint64_t warps = 0;
    uint64_t jumps = 0;
};
TERVANIX_RECORD(BotReport,
    field("snapshots", &BotReport::snapshots),
    field("spawns", &BotReport::spawns),
    field("peak_visible", &BotReport::peak_visible),
    field("max_error", &BotReport::max_error),
    field("tiny_errors", &BotReport::tiny_errors),
    field("snaps", &BotReport::snaps),
    field("reconciles", &BotReport::reconciles),
    field("inputs_sent", &BotReport::inputs_sent),
    field("speedups", &BotReport::speedups),
    field("skips", &BotReport::skips),
    field("kicked", &BotReport::kicked),
    field("closed", &BotReport::closed),
    field("final_pos", &BotReport::final_pos),
    field("first_pos", &BotReport::first_pos),
    field("rtt_ms", &BotReport::rtt_ms),
    field("deaths", &BotReport::deaths),
    field("respawns", &BotReport::respawns),
    field("kills", &BotReport::kills),
    field("launches", &BotReport::launches),
    field("sales", &BotReport::sales),
    field("docks", &BotReport::docks),
    field("credits", &BotReport::credits),
    field("mined", &BotReport::mined),
    field("warps", &BotReport::warps),
    field("jumps", &BotReport::jumps));

// The multi-line debug form: "BotReport {", one "    field: value," line per
// field, "}".
std::string bot_report_pretty(const BotReport& report);

} // namespace tervanix::client
