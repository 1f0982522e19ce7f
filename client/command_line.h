#pragma once
// The client's command line: one command, 18 long options, the record `Args`
// they fill, and the value parsers that belong to the program.

#include "common/error.h"
#include "common/record.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tervanix::client {

// The account-shell presentation. On the command line the values are the
// variant names in lower case: "legacy", "tervanix" (case matters).
TERVANIX_ENUM(AccountUi, uint8_t, Legacy, Tervanix);

std::string account_ui_text(AccountUi value);

struct CameraPosition {
    double x = 0;
    double y = 0;
    bool operator==(const CameraPosition&) const = default;
};

// One field per option, in option order.
struct Args {
    std::optional<std::string> server;
    std::string name = "pilot";
    std::optional<std::string> server_name;
    bool headless = false;
    uint64_t count = 1;
    double seconds = 30;
    bool insecure = false;
    bool dev_auth = false;
    AccountUi account_ui = AccountUi::Tervanix;
    bool gm_duty = false;
    double cruise_seconds = 8;
    std::optional<std::filesystem::path> assets;
    bool autopilot = false;
    std::optional<CameraPosition> camera;
    std::optional<double> zoom;
    bool hostile = false;
    bool miner = false;
    bool jumper = false;
};

inline constexpr std::string_view client_about_text = "vorlane client: graphical by default, --headless for bots";
inline constexpr int help_exit_status = 0;
inline constexpr int usage_error_exit_status = 2;

// A command line that ends the process instead of yielding `Args`: --help
// (status 0, the help for standard output) or a refused command line (status 2,
// the usage error for standard error).
struct CommandLineExit {
    int status = 0;
    std::string text;
};

// Parses the process's arguments; the first is the program's own name.
std::expected<Args, CommandLineExit> parse_command_line(std::span<const std::string> arguments);

// "x,y" with white space allowed around each number: "10 , -5" gives (10, -5).
// No comma: "expected x,y"; otherwise the float parser's message for the first
// half that fails; "x and y must be finite numbers" for an infinity or a NaN.
Result<CameraPosition> parse_camera_position(std::string_view text);

} // namespace tervanix::client
