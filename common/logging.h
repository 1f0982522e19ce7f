#pragma once
// Process-wide logging.
//
// Every log event has a target, the module path that raised it
// ("client::play", "engine::gpu"). A filter gives each target its level; it is
// read from the environment variable TERVANIX_LOG in directive form:
//
//     TERVANIX_LOG=info
//     TERVANIX_LOG=debug,client::connection=trace,engine::gpu=warn
//
// Levels are trace, debug, info, warn, error and off (any case, or 5..0). A
// directive for "client" also covers "client::play"; the longest matching
// target wins, then the later directive. A bare level sets the level of every
// other target; without one, targets no directive names log nothing. A bare
// target ("client::play") enables every level for it. When the variable is
// absent, not valid UTF-8 or does not parse, the whole filter is "info".
//
// Lines go to standard output, human-readable, with colour when standard
// output is a terminal and NO_COLOR is not set to a non-empty value:
//
//     2024-05-01T12:00:00.123456Z  INFO client::play: docked station=42 pilot=7
//
// Logging from code: the target must be a string literal (each call site caches
// its logger). Structured fields are written into the message as key=value.
//
//     TLOG_INFO("client::play", "docked station={} pilot={}", station, pilot);
//
// A disabled event costs one atomic load; its arguments are not formatted.

#include "common/error.h"

#include <spdlog/logger.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::log {

enum class Level : uint8_t { trace, debug, info, warn, error, off };

// Lowercase name: "trace" .. "off".
std::string_view level_name(Level level);

struct LogDirective {
    std::string target; // never empty
    Level level = Level::trace;

    bool operator==(const LogDirective&) const = default;
};

struct LogFilter {
    // For targets no directive covers.
    Level default_level = Level::off;
    // In the order written.
    std::vector<LogDirective> directives;

    static LogFilter at_level(Level level) { return LogFilter { level, {} }; }

    // The most verbose level that `target` logs at (Level::off: nothing).
    Level level_for(std::string_view target) const;

    bool operator==(const LogFilter&) const = default;
};

// Parses comma-separated directives. Returns nothing when any directive is
// malformed (an unknown level, a character outside [A-Za-z0-9_:-] in a
// target) or when there is no directive at all.
std::optional<LogFilter> parse_log_filter(std::string_view text);

// The filter for the value of TERVANIX_LOG (nullopt: the variable is unset):
// the parsed filter, or "info" when it is absent, not valid UTF-8 or does not
// parse.
LogFilter log_filter_from_variable(std::optional<std::string_view> value);

// Whether log lines carry colour escapes, for the value of NO_COLOR (nullopt:
// unset). Only a non-empty value that is valid UTF-8 turns colour off.
bool log_colour_from_variable(std::optional<std::string_view> no_color);

struct LogSettings {
    LogFilter filter = LogFilter::at_level(Level::info);
    bool colour = true;
};

// Reads TERVANIX_LOG and NO_COLOR; colour only when standard output is a
// terminal.
LogSettings log_settings_from_environment();

// Installs process-wide logging once, to standard output. A second install
// fails and changes nothing.
Result<void> install_logging();
Result<void> install_logging(const LogSettings& settings);

// Sends every target's events to `out` under `settings`, replacing whatever
// output logging had; meant for tests and tools that capture log lines. Does
// not count as the process-wide install.
Result<void> redirect_logging(std::FILE* out, const LogSettings& settings);

// The logger of `target`, created on first use and kept for the whole
// process. Its level follows the installed filter; before logging is
// installed it logs nothing.
spdlog::logger& logger(std::string_view target);

inline spdlog::level::level_enum to_spdlog_level(Level level)
{
    switch (level) {
    case Level::trace: return spdlog::level::trace;
    case Level::debug: return spdlog::level::debug;
    case Level::info: return spdlog::level::info;
    case Level::warn: return spdlog::level::warn;
    case Level::error: return spdlog::level::err;
    case Level::off: break;
    }
    return spdlog::level::off;
}

} // namespace tervanix::log

#define TLOG(level, target, ...)                                                               \
    do {                                                                                       \
        static ::spdlog::logger& tlog_site_logger_ = ::tervanix::log::logger(target);          \
        if (tlog_site_logger_.should_log(::tervanix::log::to_spdlog_level(level)))             \
            tlog_site_logger_.log(::tervanix::log::to_spdlog_level(level), __VA_ARGS__);       \
    } while (0)

#define TLOG_TRACE(target, ...) TLOG(::tervanix::log::Level::trace, target, __VA_ARGS__)
#define TLOG_DEBUG(target, ...) TLOG(::tervanix::log::Level::debug, target, __VA_ARGS__)
#define TLOG_INFO(target, ...) TLOG(::tervanix::log::Level::info, target, __VA_ARGS__)
#define TLOG_WARN(target, ...) TLOG(::tervanix::log::Level::warn, target, __VA_ARGS__)
#define TLOG_ERROR(target, ...) TLOG(::tervanix::log::Level::error, target, __VA_ARGS__)
