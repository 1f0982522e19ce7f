// Runs the built client executable and checks what it prints and its exit status.

#include "tests/support/process.h"
#include "tests/support/universe/universe_server.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

namespace tervanix::client {
namespace {

using test::ProcessResult;
using test::TempFolder;

const std::filesystem::path client_exe = TERVANIX_CLIENT_EXE;

ProcessResult run_client(const std::filesystem::path& exe, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), exe.string());
    // Quiet and plain log output, whatever the calling environment sets.
    test::ProcessOptions options;
    options.environment["TERVANIX_LOG"] = "warn";
    options.environment["NO_COLOR"] = "1";
    // A graphical start ends at its window: the offscreen video driver offers no Vulkan surface.
    options.environment["SDL_VIDEODRIVER"] = "offscreen";
    return test::run_process(exe, arguments, options);
}

ProcessResult run_client(std::vector<std::string> arguments)
{
    return run_client(client_exe, std::move(arguments));
}

// A copy of the client in a folder of its own, as an installation would have it.
struct Installation {
    TempFolder folder;
    std::filesystem::path exe;

    Installation()
        : exe(folder.path() / "client")
    {
        std::filesystem::copy_file(client_exe, exe);
    }

    std::filesystem::path config_path() const { return folder.path() / "tervanix-client.ron"; }
    void write_config(std::string_view content) const { folder.write("tervanix-client.ron", content); }
    void add_assets() const { folder.write("assets/manifest.ron", "()"); }
};

std::string error_text(std::string_view message)
{
    return "Error: " + std::string(message) + "\n";
}

// Stands for the end of a graphical start that got as far as its window.
constexpr std::string_view graphical_window = "creating the window: ";

// The error the run ended with: the window's error (which ends with the video
// driver's own words), or exactly `message`.
void expect_error(const ProcessResult& run, std::string_view message, std::string_view label = {})
{
    if (message == graphical_window)
        EXPECT_NE(run.err.find("Error: " + std::string(graphical_window)), std::string::npos) << label << ": " << run.err;
    else
        EXPECT_EQ(run.err, error_text(message)) << label;
}
constexpr std::string_view gm_conflict = "--gm-duty cannot be combined with headless or multi-client mode";

TEST(ClientProcess, Help)
{
    auto const run = run_client({ "--help" });
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(run.out.starts_with("vorlane client: graphical by default, --headless for bots\n")) << run.out;
    EXPECT_NE(run.out.find("--cruise-seconds <CRUISE_SECONDS>"), std::string::npos);
    EXPECT_EQ(run.err, "");
}

TEST(ClientProcess, RefusedCommandLines)
{
    auto const mistyped = run_client({ "--severs", "10.0.0.1:7777" });
    EXPECT_EQ(mistyped.exit_status, 2);
    EXPECT_TRUE(mistyped.err.starts_with("error: unexpected argument '--severs' found\n\n"
                                         "  tip: a similar argument exists: '--server'\n"))
        << mistyped.err;
    EXPECT_EQ(mistyped.out, "");

    auto const bad_value = run_client({ "--count", "-1" });
    EXPECT_EQ(bad_value.exit_status, 2);
    EXPECT_TRUE(bad_value.err.starts_with("error: invalid value '-1' for '--count <COUNT>': invalid digit found in string\n"))
        << bad_value.err;

    auto const nan_seconds = run_client({ "--headless", "--seconds", "NaN" });
    EXPECT_EQ(nan_seconds.exit_status, 2);
    EXPECT_NE(nan_seconds.err.find("'--seconds <SECONDS>'"), std::string::npos) << nan_seconds.err;
}

TEST(ClientProcess, ModeChoice)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string_view message;
    };
    Case const cases[] = {
        { { "--gm-duty", "--headless" }, gm_conflict },
        { { "--gm-duty", "--count", "2" }, gm_conflict },
        // The conflict is found before any name is resolved.
        { { "--gm-duty", "--count", "2", "--server", "nosuch.invalid:1" }, gm_conflict },
        { {}, graphical_window },
        { { "--count", "0" }, graphical_window },
        { { "--count", "1" }, graphical_window },
    };
    for (const auto& c : cases) {
        auto const run = run_client(c.arguments);
        EXPECT_EQ(run.exit_status, 1) << c.message;
        expect_error(run, c.message);
        EXPECT_EQ(run.out, "");
    }
}

// A server at port 0 is refused at start, in every mode and from the packaged
// configuration alike, naming the port, instead of timing out its connection.
TEST(ClientProcess, APortOfZeroIsRefusedAtStart)
{
    std::string const refused = "server 127.0.0.1:0 names port 0, which cannot be connected to";
    for (auto const& arguments : { std::vector<std::string> { "--server", "127.0.0.1:0", "--headless", "--dev-auth",
                                       "--insecure", "true" },
             std::vector<std::string> { "--server", "127.0.0.1:0", "--dev-auth", "--insecure", "true" } }) {
        auto const started = std::chrono::steady_clock::now();
        auto const run = run_client(arguments);
        // Well short of the connection's 10 s time-out, on a loaded machine too.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << arguments[2];
        EXPECT_EQ(run.exit_status, 1) << arguments[2];
        EXPECT_EQ(run.err, error_text(refused)) << arguments[2];
    }
    Installation install;
    install.write_config("(version: 1, server: \"127.0.0.1:0\")");
    auto const packaged = run_client(install.exe, { "--headless" });
    EXPECT_EQ(packaged.exit_status, 1);
    EXPECT_EQ(packaged.err, error_text(refused));
}

TEST(ClientProcess, GmDutyWithoutWorldViewDataOpensNoWindow)
{
    for (auto const& arguments : { std::vector<std::string> { "--gm-duty", "--assets", "/nonexistent-assets" },
             std::vector<std::string> { "--gm-duty", "--count", "1", "--assets", "/nonexistent-assets" } }) {
        auto const run = run_client(arguments);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_TRUE(run.err.starts_with("Error: loading game data for GM world view\n")) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST(ClientProcess, BadLogSettingsDoNotStopStartUp)
{
    test::ProcessOptions options;
    options.environment["TERVANIX_LOG"] = "client::=[nonsense";
    options.environment["NO_COLOR"] = "";
    auto const run = test::run_process(client_exe, { client_exe.string() }, options);
    EXPECT_EQ(run.exit_status, 1);
    expect_error(run, graphical_window);
}

TEST(ClientProcess, HeadlessBotsThatCannotConnectAreReportedAndTheRunEnds)
{
    auto server = test::UniverseServer::start({});
    ASSERT_TRUE(server) << server.error().one_line();
    std::string const address = test::endpoint_text((*server)->address());

    // The test server's certificate is its own: a checking client refuses it.
    // A script sees from the exit status alone that the bots did not fly.
    auto const two = run_client({ "--count", "2", "--server", address });
    EXPECT_EQ(two.exit_status, 1);
    EXPECT_TRUE(two.err.starts_with("bot failed: connecting: handshake failed: ")) << two.err;
    EXPECT_TRUE(two.err.ends_with("\nError: 0 of 2 bots finished their run\n")) << two.err;
    EXPECT_EQ(std::count(two.err.begin(), two.err.end(), '\n'), 3) << two.err;
    EXPECT_EQ(two.out,
        "bots ok: 0/2  snapshots: 0  worst prediction error: 0.000 m  median error: 0.000 m  99th percentile error: 0.000 m  deaths: 0  kills: 0  missiles launched: 0"
        "  warps: 0  jumps: 0  docks: 0  sales: 0  credits: 0  mined: 0\n");

    // --server-name changes nothing in headless mode: the bots present the
    // server text's host, which the checking client then refuses as before.
    auto const named = run_client({ "--headless", "--server", address, "--server-name", "not a name" });
    EXPECT_EQ(named.exit_status, 1);
    EXPECT_TRUE(named.err.starts_with("bot failed: connecting: handshake failed: ")) << named.err;
    EXPECT_TRUE(named.err.ends_with("\nError: 0 of 1 bots finished their run\n")) << named.err;

    auto const none = run_client({ "--headless", "--count", "0" });
    EXPECT_EQ(none.exit_status, 0);
    EXPECT_TRUE(none.out.starts_with("bots ok: 0/0  ")) << none.out;
    EXPECT_EQ(none.err, "");

    auto const unresolved = run_client({ "--headless", "--server", "no-port" });
    EXPECT_EQ(unresolved.exit_status, 1);
    EXPECT_EQ(unresolved.err, error_text("server must be HOST:PORT"));
}

TEST(ClientProcess, InsecureModeGuards)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string_view message;
    };
    std::string_view const graphical_refused = "graphical --insecure requires --dev-auth and a loopback server";
    std::string_view const headless_refused = "headless --insecure requires --dev-auth and a loopback server";
    Case const cases[] = {
        { { "--insecure", "true", "--dev-auth", "--server", "127.0.0.5:7777" }, graphical_window },
        { { "--insecure", "true", "--dev-auth", "--server", "[::1]:7777" }, graphical_window },
        { { "--insecure", "true", "--dev-auth", "--server", "[::ffff:127.0.0.1]:7777" }, graphical_refused },
        { { "--insecure", "true", "--server", "127.0.0.1:7777" }, graphical_refused },
        { { "--insecure", "false", "--server", "192.0.2.1:7777" }, graphical_window },
        { { "--gm-duty", "--insecure", "true", "--dev-auth", "--server", "192.0.2.1:7777" }, graphical_refused },
        { { "--headless", "--insecure", "true", "--server", "127.0.0.1:7777" }, headless_refused },
        { { "--headless", "--insecure", "true", "--dev-auth", "--server", "[::ffff:127.0.0.1]:7777" }, headless_refused },
    };
    for (const auto& c : cases) {
        auto const run = run_client(c.arguments);
        EXPECT_EQ(run.exit_status, 1) << c.arguments.back();
        expect_error(run, c.message, c.arguments.back());
    }

    auto server = test::UniverseServer::start({});
    ASSERT_TRUE(server) << server.error().one_line();
    // Long enough to see the world: a bot that sees no snapshot has failed.
    auto const allowed = run_client({ "--headless", "--insecure", "true", "--dev-auth", "--seconds", "1", "--server",
        test::endpoint_text((*server)->address()) });
    EXPECT_EQ(allowed.exit_status, 0);
    EXPECT_EQ(allowed.err, "");
    EXPECT_TRUE(allowed.out.find("bots ok: 1/1  ") != std::string::npos) << allowed.out;
}

TEST(ClientProcess, ErrorsPrintTheirWholeChain)
{
    auto const run = run_client({ "--server", "nosuch.invalid:7777" });
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_TRUE(run.err.starts_with("Error: resolving server nosuch.invalid:7777\n\nCaused by:\n    ")) << run.err;
    EXPECT_TRUE(run.err.ends_with("\n"));
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 4) << run.err;

    // What the user gave comes back escaped and cut, and a bot run that
    // cannot be flown is refused with one line before any look-up.
    std::string const huge_host = "\x1b[2J" + std::string(10'000, 'h');
    struct Case {
        std::vector<std::string> arguments;
        std::string starts;
    };
    for (const Case& c : {
             Case { { "--server", huge_host + ":7777" },
                 "Error: resolving server \\u{1b}[2J" + std::string(60, 'h') + "...:7777\n\nCaused by:\n    " },
             Case { { "--assets", "/no/such\x1b[2J" },
                 "Error: loading game data\n\nCaused by:\n    0: reading /no/such\\u{1b}[2J/data/hulls.ron\n" },
             Case { { "--headless", "--count", "100000", "--seconds", "1" },
                 "Error: --count 100000 cannot be flown in --seconds 1: bots start 10 ms apart, so at most 100 start "
                 "within the run; ask for fewer bots or more seconds\n" },
         }) {
        auto const refused = run_client(c.arguments);
        EXPECT_EQ(refused.exit_status, 1) << c.starts;
        EXPECT_TRUE(refused.err.starts_with(c.starts)) << refused.err.substr(0, 400);
        EXPECT_LT(refused.err.size(), 400u) << c.starts;
    }
}

TEST(ClientProcess, PackagedConfiguration)
{
    {
        // No file: nothing packaged, the default server, the source tree's assets.
        Installation install;
        auto const run = run_client(install.exe, { "--insecure", "true", "--dev-auth" });
        expect_error(run, graphical_window);
    }
    {
        // The packaged server is used (and trimmed when parsed): 192.0.2.1 is not loopback.
        Installation install;
        install.write_config("(version: 1, server: \"  192.0.2.1:7777  \")");
        install.add_assets();
        auto const run = run_client(install.exe, { "--insecure", "true", "--dev-auth" });
        EXPECT_EQ(run.err, error_text("graphical --insecure requires --dev-auth and a loopback server"));
        // --server still wins over it.
        auto const overridden = run_client(install.exe, { "--insecure", "true", "--dev-auth", "--server", "127.0.0.1:1" });
        // Its assets folder holds no game data: no window opens.
        EXPECT_TRUE(overridden.err.starts_with("Error: loading game data\n\nCaused by:\n")) << overridden.err;
    }
    struct Refused {
        std::string content;
        std::string_view action;
        std::string_view cause; // empty: the reader's own error
    };
    Refused const refused[] = {
        { "(version: 2, server: \"127.0.0.1:7777\")", "loading", "unsupported packaged client config version" },
        { "(version: 1, server: \"127.0.0.1:7777\", beta: true)", "loading", {} },
        { "(version: 1, server: \"game.example.org\")", "loading", "server must be HOST:PORT" },
        { "(version: 1, server: \"\xc3\x28:7777\")", "reading", "stream did not contain valid UTF-8" },
    };
    for (const auto& c : refused) {
        Installation install;
        install.write_config(c.content);
        install.add_assets();
        // Checked even when --server is given, and in every mode.
        for (auto const& mode : std::vector<std::vector<std::string>> { { "--server", "127.0.0.1:7777" }, { "--count", "2" } }) {
            auto const run = run_client(install.exe, mode);
            EXPECT_EQ(run.exit_status, 1) << c.content;
            std::string const top = "Error: " + std::string(c.action) + " " + install.config_path().string() + "\n\nCaused by:\n    ";
            EXPECT_TRUE(run.err.starts_with(top)) << run.err;
            if (!c.cause.empty()) {
                EXPECT_EQ(run.err, top + std::string(c.cause) + "\n");
            }
            EXPECT_EQ(run.out, "");
        }
    }
}

TEST(ClientProcess, APackagedConfigurationThatIsAPipeIsRefusedAtOnce)
{
    Installation install;
    // Nothing ever writes to it: reading it would wait for ever.
    ASSERT_EQ(::mkfifo(install.config_path().c_str(), 0600), 0);
    auto const started = std::chrono::steady_clock::now();
    auto const run = run_client(install.exe, { "--headless", "--count", "0" });
    // A hang is what this guards against, not a speed: the bound is wide
    // enough for a sanitizer build on a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "Error: reading " + install.config_path().string()
            + "\n\nCaused by:\n    not a regular file: a named pipe (FIFO)\n");
}

TEST(ClientProcess, PackagedInstallationNeedsItsAssets)
{
    Installation install;
    install.write_config("(version: 1, server: \"127.0.0.1:7777\")");
    std::string const missing = "packaged assets are missing from " + (install.folder.path() / "assets").string()
        + "; extract the complete download before launching";
    EXPECT_EQ(run_client(install.exe, {}).err, error_text(missing));
    EXPECT_EQ(run_client(install.exe, { "--gm-duty" }).err, error_text(missing));
    // Headless mode needs no assets.
    EXPECT_EQ(run_client(install.exe, { "--headless", "--count", "0" }).exit_status, 0);
    // --assets is taken as given: the game data is looked for inside it.
    EXPECT_TRUE(run_client(install.exe, { "--assets", "/no/such/folder" })
                    .err.starts_with("Error: loading game data\n\nCaused by:\n    0: reading /no/such/folder/data/"));
    install.add_assets();
    std::string const packaged_data = (install.folder.path() / "assets" / "data").string();
    auto const packaged = run_client(install.exe, {});
    EXPECT_TRUE(packaged.err.starts_with("Error: loading game data\n\nCaused by:\n    0: reading " + packaged_data)) << packaged.err;
}

} // namespace
} // namespace tervanix::client
