/*
 * Turns filter text into a level for each log target and hands out the loggers that obey it.
 * Installing or redirecting builds a sink, swaps it into the shared distributing sink, stores the
 * filter and gives the existing loggers their new levels; a logger requested later takes its level
 * from the stored filter. Loggers, output and filter live in one state object behind one mutex, so
 * loggers can be requested before logging is set up and stay silent until then.
 */
#include "common/logging.h"

#include "common/utf8.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/dist_sink.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace tervanix::log {

namespace {

// The order must match Level: level_name indexes with the enum value and parse_level casts the
// index back.
constexpr std::array<std::string_view, 6> level_names = { "trace", "debug", "info", "warn", "error", "off" };

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// A level by name, in any case, or by verbosity number (0 off .. 5 trace).
std::optional<Level> parse_level(std::string_view text)
{
    for (size_t i = 0; i < level_names.size(); ++i) {
        if (equals_ignoring_ascii_case(text, level_names[i]))
            return Level(i);
    }
    // Verbosity runs opposite to the enum: "5" gives Level(0), trace; "3" gives Level(2), info;
    // "0" gives Level(5), off.
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '5')
        return Level(5 - (text[0] - '0'));
    return std::nullopt;
}

bool is_target(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        bool const word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!word && c != ':' && c != '-')
            return false;
    }
    return true;
}

std::string_view trim_spaces(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Whether a directive for `prefix` covers `target`: the same module or one
// inside it ("client" covers "client::play" but not "clientele").
bool covers(std::string_view prefix, std::string_view target)
{
    if (!target.starts_with(prefix))
        return false;
    std::string_view const rest = target.substr(prefix.size());
    // For the prefix "client", "client::play" leaves "::play" and is covered, while "clientele"
    // leaves "ele" and is not. A prefix that itself ends in "::" has already consumed the
    // separator, so anything may follow it.
    return rest.empty() || rest.starts_with("::") || prefix.ends_with("::");
}

std::optional<std::string_view> environment_variable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string_view(value);
}

// The level column: upper case, right-aligned to five characters (" INFO").
class LevelColumn final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& message, const std::tm&, spdlog::memory_buf_t& out) override
    {
        std::string_view text;
        switch (message.level) {
        case spdlog::level::trace: text = "TRACE"; break;
        case spdlog::level::debug: text = "DEBUG"; break;
        case spdlog::level::info: text = " INFO"; break;
        case spdlog::level::warn: text = " WARN"; break;
        // Critical messages land here too and show as ERROR.
        default: text = "ERROR"; break;
        }
        out.append(text.data(), text.data() + text.size());
    }

    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelColumn>(); }
};

// "2024-05-01T12:00:00.123456Z  INFO client::play: message", times in UTC; the
// level is the coloured range.
std::unique_ptr<spdlog::formatter> make_line_formatter()
{
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    // The flag is registered first because set_pattern compiles the pattern and looks up "*" while
    // doing so.
    formatter->add_flag<LevelColumn>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %n: %v");
    return formatter;
}

struct TransparentHash {
    using is_transparent = void;
    // Together with the transparent equality, this lets find take a string_view without building a
    // std::string.
    size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
};

// Shared by every logger. Loggers write into one distributing sink whose
// output is swapped when logging is installed or redirected, so loggers made
// before that follow along. Never destroyed: logging stays usable while other
// static objects are torn down.
struct LoggingState {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<spdlog::logger>, TransparentHash, std::equal_to<>> loggers;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> output = std::make_shared<spdlog::sinks::dist_sink_mt>();
    std::optional<LogFilter> filter; // none: nothing is logged yet
    bool installed = false;
};

LoggingState& state()
{
    static LoggingState* const instance = new LoggingState;
    return *instance;
}

Level current_level_for(const LoggingState& s, std::string_view target)
{
    return s.filter ? s.filter->level_for(target) : Level::off;
}

// Takes effect for every logger, present and future. Called with the mutex
// held.
Result<void> apply_output(LoggingState& s, std::FILE* out, const LogSettings& settings)
{
    try {
        using Sink = spdlog::sinks::ansicolor_sink<spdlog::details::console_mutex>;
        // The sink is complete, formatter included, before it replaces the old output, so a
        // failure while building it leaves the previous output and filter in place.
        auto sink = std::make_shared<Sink>(out, settings.colour ? spdlog::color_mode::always : spdlog::color_mode::never);
        sink->set_formatter(make_line_formatter());
        s.output->set_sinks({ sink });
        s.filter = settings.filter;
        // Each logger holds its own level, so the existing ones must be updated once the new
        // filter is stored.
        for (auto& [target, target_logger] : s.loggers)
            target_logger->set_level(to_spdlog_level(current_level_for(s, target)));
    } catch (const std::exception& error) {
        return make_error(std::string("setting up log output: ") + error.what());
    }
    return {};
}

} // namespace

std::string_view level_name(Level level)
{
    return level_names[size_t(level)];
}

Level LogFilter::level_for(std::string_view target) const
{
    Level level = default_level;
    size_t matched_length = 0;
    bool matched = false;
    for (const LogDirective& directive : directives) {
        if (!covers(directive.target, target))
            continue;
        // The longer target wins, and on equal length ">=" lets the later one win. With
        // "client=warn,client::play=debug,client::play=info", the target "client::play" goes from
        // warn (length 6) to debug (length 12) to info, while "client::chat" stays at warn.
        if (!matched || directive.target.size() >= matched_length) {
            level = directive.level;
            matched_length = directive.target.size();
            matched = true;
        }
    }
    return level;
}

std::optional<LogFilter> parse_log_filter(std::string_view text)
{
    LogFilter filter;
    bool any = false;
    // Each round takes the text up to the next comma. For "info, client::play=debug" the first
    // piece sets default_level and the second adds a directive. Empty pieces, as after a trailing
    // comma, are skipped, but one malformed piece rejects the whole text.
    while (true) {
        size_t const comma = text.find(',');
        std::string_view const piece = trim_spaces(text.substr(0, comma));
        if (!piece.empty()) {
            any = true;
            size_t const equals = piece.find('=');
            if (equals == std::string_view::npos) {
                // A level is tried before a target, so a bare "debug" or "3" sets the default and
                // cannot name a module. Of several bare levels the last one stays.
                if (auto level = parse_level(piece))
                    filter.default_level = *level;
                else if (is_target(piece))
                    filter.directives.push_back({ std::string(piece), Level::trace });
                else
                    return std::nullopt;
            } else {
                std::string_view const target = trim_spaces(piece.substr(0, equals));
                std::string_view const level_text = trim_spaces(piece.substr(equals + 1));
                // "client=" with nothing after the sign means trace, the same as the bare target.
                std::optional<Level> const level = level_text.empty() ? Level::trace : parse_level(level_text);
                if (!is_target(target) || !level)
                    return std::nullopt;
                filter.directives.push_back({ std::string(target), *level });
            }
        }
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    if (!any)
        return std::nullopt;
    return filter;
}

LogFilter log_filter_from_variable(std::optional<std::string_view> value)
{
    if (value && is_valid_utf8(*value)) {
        // One bad directive discards the others as well: "debug,client=loud" yields plain info,
        // not debug.
        if (auto filter = parse_log_filter(*value))
            return *filter;
    }
    return LogFilter::at_level(Level::info);
}

bool log_colour_from_variable(std::optional<std::string_view> no_color)
{
    return !no_color || no_color->empty() || !is_valid_utf8(*no_color);
}

LogSettings log_settings_from_environment()
{
    // Escapes only mean something to a terminal: in a pipe or a file they
    // are noise in front of what reads the lines.
    bool const terminal = isatty(fileno(stdout)) == 1;
    return LogSettings {
        .filter = log_filter_from_variable(environment_variable("TERVANIX_LOG")),
        .colour = terminal && log_colour_from_variable(environment_variable("NO_COLOR")),
    };
}

Result<void> install_logging()
{
    return install_logging(log_settings_from_environment());
}

Result<void> install_logging(const LogSettings& settings)
{
    LoggingState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.installed)
        return make_error("logging is already installed");
    TRY(apply_output(s, stdout, settings));
    // Set only once the output is in place; when apply_output fails, TRY returns first and a later
    // install can still succeed.
    s.installed = true;
    return {};
}

// Leaves the installed flag alone, so a first install_logging afterwards still goes through and
// replaces this output. The sink keeps writing to `out`, so the stream must stay open until
// another output takes over.
Result<void> redirect_logging(std::FILE* out, const LogSettings& settings)
{
    LoggingState& s = state();
    std::lock_guard lock(s.mutex);
    return apply_output(s, out, settings);
}

// The reference stays valid because entries are not removed from the map and the state is never
// destroyed; TLOG depends on this when it caches the logger. Creation and level setting share the
// mutex with apply_output, so a new logger cannot miss a filter change.
spdlog::logger& logger(std::string_view target)
{
    LoggingState& s = state();
    std::lock_guard lock(s.mutex);
    if (auto found = s.loggers.find(target); found != s.loggers.end())
        return *found->second;
    auto created = std::make_shared<spdlog::logger>(std::string(target), s.output);
    created->set_level(to_spdlog_level(current_level_for(s, target)));
    // Taken before `created` is moved into the map; moving the shared_ptr leaves the logger at the
    // same address.
    spdlog::logger& result = *created;
    s.loggers.emplace(std::string(target), std::move(created));
    return result;
}

} // namespace tervanix::log
