#pragma once
// What the main body hands to the graphical client and to the GM duty console,
// everything already resolved and checked.

#include "client/command_line.h"
#include "client/launch_config.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tervanix::client {

// The graphical client's start-up options; the client keeps them for the whole run.
struct LaunchOptions {
    std::string tls_server_name;
    SocketAddress server_addr;
    std::filesystem::path assets_dir;
    uint64_t cruise_ticks = 0; // --cruise-seconds in ticks of 1/30 s
    bool insecure = false;
    AccountUi account_ui = AccountUi::Tervanix;
    bool autopilot = false;
    bool hostile = false;
    bool miner = false;
    bool jumper = false;
    std::optional<CameraPosition> camera;
    std::optional<double> zoom; // metres
};

struct GmDutyLaunch {
    std::string tls_server_name;
    SocketAddress server_addr;
    bool insecure = false;
    std::filesystem::path assets_dir;
};

} // namespace tervanix::client
