#pragma once
// From what the user and the installation give to what a connection and a
// window need: the packaged client configuration beside the executable, the
// server address grammar, name resolution with its preference for IPv4, and
// the search for the cooked assets folder.

#include "common/error.h"
#include "common/record.h"

#include <asio/ip/udp.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tervanix::client {

using SocketAddress = asio::ip::udp::endpoint;

inline constexpr std::string_view packaged_config_file_name = "tervanix-client.ron";
inline constexpr std::string_view default_server_text = "127.0.0.1:7777";
inline constexpr uint32_t packaged_config_version = 1;

// "tervanix-client.ron": written by a downloadable installation beside the
// executable. Both fields are required; unknown and repeated fields are refused.
struct PackagedClientConfig {
    uint32_t version = 0;
    std::string server;
};
TERVANIX_RECORD(PackagedClientConfig,
    field("version", &PackagedClientConfig::version),
    field("server", &PackagedClientConfig::server));

// Reads the RON text of the packaged configuration; the reader's error carries
// the line and column.
Result<PackagedClientConfig> load_packaged_client_config(std::string_view text);

// The server text of the packaged configuration in `folder`, exactly as
// written; nothing when the file does not exist. A file that cannot be read or
// fails its checks is an error naming the file.
Result<std::optional<std::string>> read_packaged_server(const std::filesystem::path& folder);

struct ServerAddressText {
    std::string host; // without brackets
    uint16_t port = 0;
    bool operator==(const ServerAddressText&) const = default;
};

// HOST:PORT or [IPv6]:PORT, white space around the whole ignored.
Result<ServerAddressText> parse_server_address(std::string_view text);

struct ResolvedServer {
    SocketAddress address;
    std::string tls_server_name; // never empty
};

// Parses and resolves the server text (the system resolver; IP literals stand
// for themselves) and picks the TLS server name: the override when given, else
// the host, trimmed.
Result<ResolvedServer> resolve_tls_server_name(std::string_view server_text, const std::optional<std::string>& server_name);

// The first IPv4 address in resolver order, else the first address.
std::optional<SocketAddress> choose_server_address(std::span<const SocketAddress> addresses);

// Loopback in the sense of the insecure development mode: IPv4 127/8 or
// exactly ::1 (an IPv4-mapped address does not count).
bool is_loopback_address(const SocketAddress& address);

// The insecure TLS mode is for local development only: with `insecure` set,
// --dev-auth must be given and the server must be a loopback address, else
// "<mode> --insecure requires --dev-auth and a loopback server". Without
// `insecure` nothing is checked.
Result<void> check_insecure_mode(std::string_view mode, bool insecure, bool dev_auth, const SocketAddress& address);

// The folder that holds the executable.
Result<std::filesystem::path> executable_folder(const std::filesystem::path& executable);

// The --assets value when given; else "assets" beside the executable when it
// holds "manifest.ron"; else, for a packaged installation, an error; else the
// source tree's assets folder.
Result<std::filesystem::path> resolve_assets_dir(const std::filesystem::path& executable,
    const std::optional<std::filesystem::path>& assets, bool packaged);

} // namespace tervanix::client
