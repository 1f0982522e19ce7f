/*
 * Pins down how launch input becomes something the client can act on: server text into host and
 * port, then into a socket address and a TLS name, the condition on insecure mode, the choice of
 * assets folder, and the server text read from a packaged config file. Most tests walk a table of
 * inputs and compare the result, or the error's chain of messages with the outer context first.
 * The wording of those messages is therefore part of what is tested. The file-system tests build
 * their own temporary folders, so they do not depend on an installed client.
 */
#include "client/launch_config.h"

#include "assetfmt/asset_root.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

namespace tervanix::client {
namespace {

using test::TempFolder;

// Takes IPv4 and IPv6 literals alike. The throwing form of make_address is used, so a mistyped
// literal in a test ends it with an exception instead of comparing a wrong address.
SocketAddress address(std::string_view ip, uint16_t port = 7777)
{
    return SocketAddress(asio::ip::make_address(ip), port);
}

struct AddressCase {
    std::string_view text;
    // Decides which half of the case counts: with a value here `chain` is not looked at, so
    // accepted cases leave it empty.
    std::optional<ServerAddressText> parsed; // nullopt: refused with `chain`
    std::vector<std::string> chain;
};

TEST(ServerAddress, Grammar)
{
    // The last colon splits host from port when there are no brackets, so "::1:7777" gives host
    // "::1" and port 7777. Blanks are trimmed from the ends of the whole text only, Unicode ones
    // such as U+3000 included: "host:7777 " passes, while the space in "host: 7777" reaches the
    // number parser and fails as a digit. The port must fit 16 bits, so 65535 passes and 65536 is
    // too large, and a leading plus sign is accepted.
    AddressCase const cases[] = {
        { "127.0.0.1:7777", ServerAddressText { "127.0.0.1", 7777 }, {} },
        { "  game.example.org:80 \t", ServerAddressText { "game.example.org", 80 }, {} },
        { "\u3000host:1\u2003\n", ServerAddressText { "host", 1 }, {} },
        { "[::1]:7777", ServerAddressText { "::1", 7777 }, {} },
        { "[fe80::1%eth0]:9", ServerAddressText { "fe80::1%eth0", 9 }, {} },
        { "::1:7777", ServerAddressText { "::1", 7777 }, {} },
        { "host:+80", ServerAddressText { "host", 80 }, {} },
        { "host:0", ServerAddressText { "host", 0 }, {} },
        { "host:65535", ServerAddressText { "host", 65535 }, {} },
        { "", std::nullopt, { "server must be HOST:PORT" } },
        { "game.example.org", std::nullopt, { "server must be HOST:PORT" } },
        { "[::1:7777", std::nullopt, { "IPv6 server address is missing closing ']'" } },
        { "[::1]7777", std::nullopt, { "server must include a port" } },
        { "[::1]", std::nullopt, { "server must include a port" } },
        { ":7777", std::nullopt, { "server host is empty" } },
        { "[]:7777", std::nullopt, { "server host is empty" } },
        // The host is tested before the port.
        { ":", std::nullopt, { "server host is empty" } },
        { "host:", std::nullopt, { "server port is invalid", "cannot parse integer from empty string" } },
        { "[::1]:", std::nullopt, { "server port is invalid", "cannot parse integer from empty string" } },
        { "host:65536", std::nullopt, { "server port is invalid", "number too large to fit in target type" } },
        { "host:-1", std::nullopt, { "server port is invalid", "invalid digit found in string" } },
        { "host:7777 ", ServerAddressText { "host", 7777 }, {} },
        { "host: 7777", std::nullopt, { "server port is invalid", "invalid digit found in string" } },
    };
    for (const auto& c : cases) {
        auto const parsed = parse_server_address(c.text);
        if (c.parsed) {
            // Fatal, because the next line dereferences the result; one wrong refusal ends the
            // whole table.
            ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().one_line();
            EXPECT_EQ(*parsed, *c.parsed) << c.text;
        } else {
            ASSERT_FALSE(parsed) << c.text;
            // The whole chain is compared, so an extra layer of context fails the case just as a
            // changed message does.
            EXPECT_EQ(parsed.error().chain(), c.chain) << c.text;
        }
    }
}

TEST(ServerAddress, FirstIpv4AddressWins)
{
    std::vector<SocketAddress> const mixed = { address("::1"), address("10.0.0.2"), address("10.0.0.3") };
    EXPECT_EQ(choose_server_address(mixed), address("10.0.0.2"));
    std::vector<SocketAddress> const only_v6 = { address("2001:db8::2"), address("::1") };
    EXPECT_EQ(choose_server_address(only_v6), address("2001:db8::2"));
    // An empty list gives no address instead of an error; the message is left to the caller.
    EXPECT_EQ(choose_server_address({}), std::nullopt);
}

TEST(ServerAddress, ResolvesLiteralsAndNames)
{
    auto const v4 = resolve_tls_server_name("127.0.0.1:7777", std::nullopt);
    ASSERT_TRUE(v4) << v4.error().one_line();
    EXPECT_EQ(v4->address, address("127.0.0.1"));
    // Without an override the TLS name is the host text, with the port removed.
    EXPECT_EQ(v4->tls_server_name, "127.0.0.1");

    auto const v6 = resolve_tls_server_name(" [::1]:7777 ", std::nullopt);
    ASSERT_TRUE(v6) << v6.error().one_line();
    EXPECT_EQ(v6->address, address("::1"));
    // The outer blanks and the brackets are gone from the name as well as from the address.
    EXPECT_EQ(v6->tls_server_name, "::1");

    // "localhost" may resolve to ::1 and 127.0.0.1 in either order; IPv4 wins.
    auto const local = resolve_tls_server_name("localhost:9000", std::nullopt);
    ASSERT_TRUE(local) << local.error().one_line();
    EXPECT_EQ(local->address, address("127.0.0.1", 9000));
    // The name stays as it was typed and does not become the address it resolved to, since a
    // certificate is checked against the name the user asked for.
    EXPECT_EQ(local->tls_server_name, "localhost");
}

TEST(ServerAddress, TlsServerNameOverride)
{
    auto const named = resolve_tls_server_name("127.0.0.1:7777", "  game.example.org\t");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->tls_server_name, "game.example.org");

    // U+00A0, the no-break space, counts as blank too. An override that trims to nothing is an
    // error; it does not fall back to the host.
    auto const blank = resolve_tls_server_name("127.0.0.1:7777", " \u00a0 ");
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().chain(), std::vector<std::string> { "TLS server name is empty" });
}

TEST(ServerAddress, ResolutionFailures)
{
    // Parse errors come back unchanged, with nothing added.
    EXPECT_EQ(resolve_tls_server_name("nowhere", std::nullopt).error().chain(),
        std::vector<std::string> { "server must be HOST:PORT" });

    // Port 0 parses, but nothing can be reached there: refused before any
    // look-up, not after a connection's time-out.
    EXPECT_EQ(resolve_tls_server_name("127.0.0.1:0", std::nullopt).error().chain(),
        std::vector<std::string> { "server 127.0.0.1:0 names port 0, which cannot be connected to" });

    // The .invalid domain is reserved and never resolves, so this look-up fails on any network.
    auto const unknown = resolve_tls_server_name("nosuch.invalid:7777", std::nullopt);
    ASSERT_FALSE(unknown);
    // The second entry is the resolver's own text, which differs between systems; only its
    // presence is checked, and the wording of the outer entry alone is compared.
    ASSERT_EQ(unknown.error().chain().size(), 2u);
    EXPECT_EQ(unknown.error().message(), "resolving server nosuch.invalid:7777");

    // A NUL would cut the name short for the resolver; it is refused instead.
    auto const nul = resolve_tls_server_name(std::string("localhost\0.evil:1", 17), std::nullopt);
    // The explicit length 17 counts the NUL: 9 for "localhost", 1 for the NUL, 5 for ".evil" and 2
    // for ":1". Without it the string would end at the NUL and hold just "localhost".
    ASSERT_FALSE(nul);
    // The message shows it escaped: a control character cannot break the error's line.
    EXPECT_EQ(nul.error().chain(),
        (std::vector<std::string> { "resolving server localhost\\0.evil:1", "host name contains a NUL byte" }));
    auto const broken = resolve_tls_server_name("bad\nhost.invalid:7777", std::nullopt);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message(), "resolving server bad\\nhost.invalid:7777");

    // A terminal escape is shown as an escape, and a huge host is cut: the
    // echo stays one short line.
    struct Case {
        std::string host;
        // The host as the message must print it, without the port, which is appended uncut.
        std::string shown;
    };
    for (const Case& c : {
             // The second case has 10,000 letters, of which 64 are kept and three dots added, so
             // 67 characters stand before the port.
             Case { "\x1b[2Jwiped.invalid", "\\u{1b}[2Jwiped.invalid" },
             Case { std::string(10'000, 'h'), std::string(64, 'h') + "..." },
         }) {
        auto const refused = resolve_tls_server_name(c.host + ":7777", std::nullopt);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "resolving server " + c.shown + ":7777");
    }
}

TEST(InsecureMode, OnlyWithDevAuthAndLoopback)
{
    struct Case {
        bool insecure;
        bool dev_auth;
        std::string_view ip;
        bool allowed;
    };
    Case const cases[] = {
        { true, true, "127.0.0.1", true },
        { true, true, "127.0.0.5", true },
        { true, true, "127.255.255.254", true },
        { true, true, "::1", true },
        { true, true, "::ffff:127.0.0.1", false },
        { true, true, "128.0.0.1", false },
        { true, true, "::", false },
        { true, true, "192.0.2.7", false },
        { true, false, "127.0.0.1", false },
        { false, false, "192.0.2.7", true },
        { false, true, "192.0.2.7", true },
    };
    for (const auto& c : cases) {
        // The first argument serves as the opening word of the refusal, so the message names the
        // client that was started.
        auto const checked = check_insecure_mode("graphical", c.insecure, c.dev_auth, address(c.ip));
        EXPECT_EQ(checked.has_value(), c.allowed) << c.ip << " insecure=" << c.insecure << " dev_auth=" << c.dev_auth;
        if (!checked) {
            EXPECT_EQ(checked.error().one_line(), "graphical --insecure requires --dev-auth and a loopback server");
        }
    }
    EXPECT_EQ(check_insecure_mode("headless", true, false, address("127.0.0.1")).error().one_line(),
        "headless --insecure requires --dev-auth and a loopback server");
}

TEST(AssetsDir, SearchOrder)
{
    TempFolder install;
    // No such file is created: the search needs the path's parent folder, not the executable
    // itself.
    std::filesystem::path const executable = install.path() / "client";

    // --assets is taken as given, existing or not.
    EXPECT_EQ(*resolve_assets_dir(executable, std::filesystem::path("/no/such/assets"), true), "/no/such/assets");

    // Nothing beside the executable: the source tree's folder, unless packaged.
    EXPECT_EQ(*resolve_assets_dir(executable, std::nullopt, false), assetfmt::default_asset_root());
    // The message names the assets folder, not the manifest inside it, and is the same whether the
    // folder or its manifest is missing.
    std::string const missing = "packaged assets are missing from " + (install.path() / "assets").string()
        + "; extract the complete download before launching";
    EXPECT_EQ(resolve_assets_dir(executable, std::nullopt, true).error().one_line(), missing);

    // An "assets" folder without "manifest.ron" counts as missing.
    std::filesystem::create_directories(install.path() / "assets" / "manifest.ron");
    // Here "manifest.ron" does exist, but as a directory, so a plain test for existence would
    // wrongly accept the folder.
    EXPECT_EQ(resolve_assets_dir(executable, std::nullopt, true).error().one_line(), missing);
    EXPECT_EQ(*resolve_assets_dir(executable, std::nullopt, false), assetfmt::default_asset_root());
    // The directory has to go first, or the file of the same name could not be written below.
    std::filesystem::remove(install.path() / "assets" / "manifest.ron");

    install.write("assets/manifest.ron", "()");
    // Once the manifest is a regular file, the folder beside the executable wins in both modes,
    // ahead of the source tree's default.
    EXPECT_EQ(*resolve_assets_dir(executable, std::nullopt, true), install.path() / "assets");
    EXPECT_EQ(*resolve_assets_dir(executable, std::nullopt, false), install.path() / "assets");

    // std::filesystem gives "/" as its own parent path, so testing for an empty parent would not
    // catch this case.
    EXPECT_EQ(resolve_assets_dir("/", std::nullopt, false).error().one_line(), "client executable has no parent directory");
}

TEST(AssetsDir, DefaultRootIsTheBuildTreesCookedAssets)
{
    EXPECT_EQ(assetfmt::default_asset_root(), std::filesystem::path(TERVANIX_BUILD_DIR) / "assets");
}

struct PackagedCase {
    std::string_view name;
    std::string content;
    std::optional<std::string> server; // the server text read back; nullopt: refused
    std::string_view cause;            // the refusal's cause; empty: a reader error with line and column
    // The verb that opens the outer message: "reading" when the bytes cannot be taken as text,
    // "loading" for whatever fails after that.
    std::string_view action = "loading";
};

TEST(PackagedConfig, ReadAndChecked)
{
    // The refusals come from different stages: the reader rejects unknown, repeated or missing
    // fields and trailing text, and the version and address are checked afterwards. 4294967296 is
    // one more than 32 bits can hold, so it fails in the reader with a position, whereas 2 is a
    // readable number and fails as an unsupported version.
    PackagedCase const cases[] = {
        { "plain", "(version: 1, server: \"game.example.org:7777\")", "game.example.org:7777", {} },
        { "named", "PackagedClientConfig(\n  version: 1,\n  server: \"[::1]:7777\",\n)\n", "[::1]:7777", {} },
        { "comments", "// written by the installer\n(version: 1, /* here */ server: \"a:1\")", "a:1", {} },
        // Kept exactly as written; trimmed where it is parsed again.
        { "padded", "(version: 1, server: \"  127.0.0.1:7777  \")", "  127.0.0.1:7777  ", {} },
        { "version 2", "(version: 2, server: \"a:1\")", std::nullopt, "unsupported packaged client config version" },
        { "no port", "(version: 1, server: \"game.example.org\")", std::nullopt, "server must be HOST:PORT" },
        { "empty host", "(version: 1, server: \":1\")", std::nullopt, "server host is empty" },
        { "extra field", "(version: 1, server: \"a:1\", region: \"eu\")", std::nullopt, {} },
        { "field twice", "(version: 1, server: \"a:1\", server: \"b:2\")", std::nullopt, {} },
        { "missing server", "(version: 1)", std::nullopt, {} },
        { "negative version", "(version: -1, server: \"a:1\")", std::nullopt, {} },
        { "version too large", "(version: 4294967296, server: \"a:1\")", std::nullopt, {} },
        { "trailing", "(version: 1, server: \"a:1\") (version: 1, server: \"a:1\")", std::nullopt, {} },
        { "not UTF-8", "(version: 1, server: \"a\xff:1\")", std::nullopt, "stream did not contain valid UTF-8", "reading" },
    };
    for (const auto& c : cases) {
        // A new folder for each case, so no file is left over from the case before.
        TempFolder folder;
        std::filesystem::path const path = folder.write(packaged_config_file_name, c.content);
        auto const read = read_packaged_server(folder.path());
        if (c.server) {
            ASSERT_TRUE(read) << c.name << ": " << read.error().one_line();
            EXPECT_EQ(*read, c.server) << c.name;
            continue;
        }
        ASSERT_FALSE(read) << c.name;
        const std::vector<std::string>& chain = read.error().chain();
        // Fatal, since both entries are indexed below.
        ASSERT_EQ(chain.size(), 2u) << c.name << ": " << read.error().one_line();
        EXPECT_EQ(chain[0], std::string(c.action) + " " + path.string()) << c.name;
        if (!c.cause.empty())
            EXPECT_EQ(chain[1], c.cause) << c.name;
        else
            EXPECT_TRUE(chain[1].find(':') != std::string::npos && std::isdigit(static_cast<unsigned char>(chain[1][0])))
                << c.name << ": the reader's error should start with line:column: " << chain[1];
    }
}

TEST(PackagedConfig, AbsentFileIsNoConfiguration)
{
    TempFolder folder;
    // Two layers: the outer result is a success and the optional within it is empty. An absent
    // file, or an absent folder, is thus told apart from a file that cannot be used.
    EXPECT_EQ(*read_packaged_server(folder.path()), std::nullopt);
    EXPECT_EQ(*read_packaged_server(folder.path() / "no" / "such" / "folder"), std::nullopt);
}

TEST(PackagedConfig, UnreadableFileNamesTheOperatingSystemError)
{
    TempFolder folder;
    // A directory in the file's place fails to be read even when the tests run as root, which
    // taking away read permission would not ensure.
    std::filesystem::create_directory(folder.path() / packaged_config_file_name);
    auto const read = read_packaged_server(folder.path());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().chain(),
        (std::vector<std::string> { "reading " + (folder.path() / packaged_config_file_name).string(), "Is a directory (os error 21)" }));
}

} // namespace
} // namespace tervanix::client
