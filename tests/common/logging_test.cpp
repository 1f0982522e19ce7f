/*
 * Tests logging from the filter text down to the written line. The first tests parse directives,
 * resolve a target to its level and read the settings for filter and colour. StdoutAs then swaps
 * the process's standard output and NO_COLOR to check how terminals are treated, and the LogOutput
 * fixture redirects logging to a temporary file and reads it back. Standard output, the
 * environment and the log destination belong to the whole process, so each helper puts them back
 * or switches logging off when it is done.
 */
#include "common/logging.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

namespace tervanix::log {
namespace {

TEST(LogFilter, ParsesDirectives)
{
    struct Case {
        std::string_view text;
        LogFilter expected;
    };
    // Level names ignore case and numbers work too, with 0 as off and 4 as debug. Without a bare
    // level the default is off, so "client::play=DEBUG" silences other targets.
    Case const cases[] = {
        { "info", { Level::info, {} } },
        { "TRACE", { Level::trace, {} } },
        { "Warn", { Level::warn, {} } },
        { "off", { Level::off, {} } },
        { "4", { Level::debug, {} } },
        { "0", { Level::off, {} } },
        { "debug,client::connection=trace,engine::gpu=warn",
            { Level::debug, { { "client::connection", Level::trace }, { "engine::gpu", Level::warn } } } },
        { "client::play=DEBUG", { Level::off, { { "client::play", Level::debug } } } },
        // A bare target, or a target with an empty level, enables every level.
        { "client::play", { Level::off, { { "client::play", Level::trace } } } },
        { "engine=", { Level::off, { { "engine", Level::trace } } } },
        // Empty directives and spaces around them are skipped; the last bare
        // level wins.
        { " warn , ,info,", { Level::info, {} } },
        { "my-crate_2=error", { Level::off, { { "my-crate_2", Level::error } } } },
    };
    for (const Case& c : cases) {
        std::optional<LogFilter> parsed = parse_log_filter(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(LogFilter, RefusesMalformedFilters)
{
    // Empty directives are tolerated only beside a real one, so "" and "," are refused. One
    // malformed directive refuses the whole text, as in "client::play=info,engine gpu=warn".
    for (std::string_view text : {
             "",
             ",",
             "verbose=info=debug",
             "client=verbose",
             "client=6",
             "=info",
             "client::play=info,engine gpu=warn",
             "client[span]=debug",
             "client{field}",
             "info,bad target",
             "cl\xc3\xa9=info",
         }) {
        EXPECT_FALSE(parse_log_filter(text)) << text;
    }
}

TEST(LogFilter, LongestMatchingTargetOnModuleBoundaries)
{
    // The longest directive that matches whole module names decides, and the bare level covers the
    // rest. For example, client::play::combat takes trace from client::play, while engine takes
    // warn because engine::gpu lies below it.
    LogFilter const filter = *parse_log_filter("warn,client=info,client::play=trace,client::play::hud=off,engine::gpu=error");
    struct Case {
        std::string_view target;
        Level expected;
    };
    Case const cases[] = {
        { "client", Level::info },
        { "client::connection", Level::info },
        { "client::play", Level::trace },
        { "client::play::combat", Level::trace },
        { "client::play::hud", Level::off },
        { "client::player", Level::info }, // not inside client::play
        { "clientele", Level::warn },
        { "engine", Level::warn },
        { "engine::gpu", Level::error },
        { "engine::gpu_upload", Level::warn },
        { "", Level::warn },
    };
    for (const Case& c : cases)
        EXPECT_EQ(filter.level_for(c.target), c.expected) << c.target;

    // The later of two directives for the same target wins, whatever the order
    // of more general ones.
    LogFilter const repeated = *parse_log_filter("client::play=error,client=debug,client::play=info");
    // The info directive replaces the earlier error for client::play, and the debug for client in
    // between does not matter because it is less specific.
    EXPECT_EQ(repeated.level_for("client::play::hud"), Level::info);
    EXPECT_EQ(repeated.level_for("client::shell"), Level::debug);
    EXPECT_EQ(repeated.level_for("engine"), Level::off);
}

TEST(LogFilter, FromTheVariableFallsBackToInfoAsAWhole)
{
    struct Case {
        std::optional<std::string_view> value;
        LogFilter expected;
    };
    // The expected value whenever the variable is unset, empty or unusable.
    LogFilter const info = LogFilter::at_level(Level::info);
    Case const cases[] = {
        { std::nullopt, info },
        { "", info },
        { "debug", LogFilter::at_level(Level::debug) },
        { "engine::gpu=warn", { Level::off, { { "engine::gpu", Level::warn } } } },
        // One bad directive discards the good ones too.
        { "debug,client=loud", info },
        { "trace,engine::gpu=warn,\xff", info },
        { "debug\xc0\xaf", info }, // not valid UTF-8 (an overlong form)
    };
    for (const Case& c : cases)
        EXPECT_EQ(log_filter_from_variable(c.value), c.expected) << c.value.value_or("<unset>");
}

TEST(LogColour, OnlyANonEmptyNoColorTurnsColourOff)
{
    struct Case {
        std::optional<std::string_view> no_color;
        bool colour;
    };
    Case const cases[] = {
        { std::nullopt, true },
        { "", true },
        { "1", false },
        { "0", false }, // any non-empty value counts, even "0"
        { "false", false },
        { "\xff\xfe", true }, // not valid UTF-8: ignored
    };
    for (const Case& c : cases)
        EXPECT_EQ(log_colour_from_variable(c.no_color), c.colour) << c.no_color.value_or("<unset>");
}

// Standard output pointed at a terminal (a pseudo-terminal) or at a plain
// file for the life of the object; NO_COLOR set or unset likewise.
class StdoutAs {
public:
    StdoutAs(bool terminal, std::optional<std::string> no_color)
    {
        // Flushed before the switch so that text already buffered goes to the old output and not
        // to the new target.
        std::fflush(stdout);
        // Keeps a second descriptor for the original output, since dup2 below replaces descriptor
        // 1.
        m_saved_stdout = dup(STDOUT_FILENO);
        if (terminal) {
            m_master = posix_openpt(O_RDWR | O_NOCTTY);
            // The terminal side can be opened only after the master has been granted and unlocked.
            // O_NOCTTY keeps it from becoming the controlling terminal of the test process.
            if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0)
                m_target = open(ptsname(m_master), O_RDWR | O_NOCTTY);
        } else {
            m_target = open("/dev/null", O_WRONLY);
        }
        if (m_target >= 0)
            dup2(m_target, STDOUT_FILENO);
        // Copied into a string because the pointer from getenv may become invalid once the
        // variable is changed below.
        if (char const* old = std::getenv("NO_COLOR"))
            m_saved_no_color = old;
        // An empty string sets the variable to empty, which is a different case from leaving it
        // unset.
        if (no_color)
            setenv("NO_COLOR", no_color->c_str(), 1);
        else
            unsetenv("NO_COLOR");
    }

    ~StdoutAs()
    {
        // Text buffered during the object's life must leave before the original output returns.
        std::fflush(stdout);
        dup2(m_saved_stdout, STDOUT_FILENO);
        close(m_saved_stdout);
        if (m_target >= 0)
            close(m_target);
        if (m_master >= 0)
            close(m_master);
        if (m_saved_no_color)
            setenv("NO_COLOR", m_saved_no_color->c_str(), 1);
        else
            unsetenv("NO_COLOR");
    }

    // Stays false when the terminal or file could not be opened; standard output was then not
    // redirected.
    bool ready() const { return m_target >= 0; }

private:
    int m_saved_stdout = -1;
    int m_master = -1;
    int m_target = -1;
    std::optional<std::string> m_saved_no_color;
};

TEST(LogColour, OnlyATerminalGetsColourAndNoColorStillWins)
{
    struct Case {
        bool terminal;
        std::optional<std::string> no_color;
        bool colour;
    };
    Case const cases[] = {
        { true, std::nullopt, true },
        { true, "1", false },
        { false, std::nullopt, false }, // a pipe or a file: no escapes in front of what reads the lines
        { false, "", false },
    };
    for (const Case& c : cases) {
        bool colour = true;
        {
            // The inner scope restores standard output before the comparison below, so a mismatch
            // is reported on the real output.
            StdoutAs const output(c.terminal, c.no_color);
            ASSERT_TRUE(output.ready()) << "no pseudo-terminal or /dev/null here";
            colour = log_settings_from_environment().colour;
        }
        EXPECT_EQ(colour, c.colour) << "terminal=" << c.terminal << " NO_COLOR=" << c.no_color.value_or("<unset>");
    }
}

// Captures log lines in a temporary file.
class LogOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_file = std::tmpfile();
        ASSERT_NE(m_file, nullptr);
    }

    void TearDown() override
    {
        // Logging is moved off the temporary file before the file is closed, so that no logger is
        // left writing to a closed stream.
        ASSERT_TRUE(redirect_logging(stdout, { LogFilter::at_level(Level::off), false }));
        std::fclose(m_file);
    }

    // The filter must be well formed, since the parsed result is dereferenced unchecked. A test
    // may call this more than once; lines already captured stay in the file.
    void capture(std::string_view filter, bool colour)
    {
        Result<void> redirected = redirect_logging(m_file, { *parse_log_filter(filter), colour });
        ASSERT_TRUE(redirected) << redirected.error().one_line();
    }

    // Returns the lines captured since SetUp, without their newlines. The flush comes first so
    // that buffered output is in the file before it is read from the start.
    std::vector<std::string> lines()
    {
        std::fflush(m_file);
        std::rewind(m_file);
        std::string text;
        char buffer[1024];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            text.append(buffer, n);
        std::vector<std::string> result;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);)
            result.push_back(line);
        return result;
    }

    std::FILE* m_file = nullptr;
};

TEST_F(LogOutput, WritesFilteredLinesWithTargetAndFields)
{
    // The filter lets through debug and above for test::log::play and what lies below it, and warn
    // and above elsewhere. Of the six events that leaves the debug, warn and error ones.
    capture("warn,test::log::play=debug", false);
    int formatted = 0;
    // Counts its own calls, which shows whether a macro evaluated its arguments for an event the
    // filter drops.
    auto counted = [&] { return ++formatted; };

    TLOG_DEBUG("test::log::play", "docked station={} pilot={}", 42, "Ada");
    TLOG_TRACE("test::log::play", "skipped {}", counted());
    TLOG_INFO("test::log::engine", "skipped {}", counted());
    TLOG_WARN("test::log::engine", "frame took {} ms", 40);
    TLOG_ERROR("test::log::play::hud", "lost font");
    // Logging through the logger object, without a macro, obeys the same filter.
    logger("test::log::engine").info("skipped");

    EXPECT_EQ(formatted, 0) << "arguments of disabled events are not evaluated";
    std::vector<std::string> const written = lines();
    ASSERT_EQ(written.size(), 3u);
    // Level names are padded on the left to five characters, so the INFO and WARN alternatives
    // begin with a space.
    std::regex const line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z (TRACE|DEBUG| INFO| WARN|ERROR) ([a-z:]+): (.*))");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(written[0], match, line)) << written[0];
    EXPECT_EQ(match[1], "DEBUG");
    EXPECT_EQ(match[2], "test::log::play");
    EXPECT_EQ(match[3], "docked station=42 pilot=Ada");
    ASSERT_TRUE(std::regex_match(written[1], match, line)) << written[1];
    EXPECT_EQ(match[1], " WARN");
    EXPECT_EQ(match[3], "frame took 40 ms");
    ASSERT_TRUE(std::regex_match(written[2], match, line)) << written[2];
    EXPECT_EQ(match[1], "ERROR");
    EXPECT_EQ(match[2], "test::log::play::hud");
}

TEST_F(LogOutput, ColourEscapesOnlyWhenAsked)
{
    capture("info", true);
    TLOG_INFO("test::log::colour", "coloured");
    capture("info", false);
    TLOG_INFO("test::log::colour", "plain");
    std::vector<std::string> const written = lines();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_NE(written[0].find("\x1b["), std::string::npos) << written[0];
    EXPECT_EQ(written[1].find('\x1b'), std::string::npos) << written[1];
}

TEST_F(LogOutput, ExistingLoggersFollowANewFilter)
{
    capture("off", false);
    // The reference is kept across the second capture: a new filter must change the level of this
    // same object, because callers may hold on to it.
    spdlog::logger& early = logger("test::log::early");
    EXPECT_FALSE(early.should_log(spdlog::level::err));
    capture("test::log=info", false);
    EXPECT_TRUE(early.should_log(spdlog::level::info));
    EXPECT_FALSE(early.should_log(spdlog::level::debug));
    EXPECT_EQ(&logger("test::log::early"), &early);
}

TEST(InstallLogging, SecondInstallFails)
{
    LogSettings const quiet { LogFilter::at_level(Level::off), false };
    // This has to be the first install in the process, because an install stays in force and a
    // later one fails.
    Result<void> first = install_logging(quiet);
    ASSERT_TRUE(first) << first.error().one_line();
    Result<void> second = install_logging(quiet);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().one_line(), "logging is already installed");
}

} // namespace
} // namespace tervanix::log
