/*
 * Works out at launch which server to reach, under which TLS name, and where the assets lie. The
 * packaged file yields a server text that is checked and handed back as text; resolving parses
 * such a text again, asks the system resolver, picks one address and settles the TLS name. The
 * insecure check needs that resolved address, so it comes after. Failures are returned as Result
 * errors with context on the file or server concerned, and nothing is kept between calls.
 */
#include "client/launch_config.h"

#include "assetfmt/asset_root.h"
#include "common/debug_text.h"
#include "common/number_text.h"
#include "common/utf8.h"
#include "common/text_file.h"
#include "platform/os/paths.h"
#include "platform/ron/ron_reader.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <netdb.h>
#include <sys/socket.h>

namespace tervanix::client {

namespace {

// The packaged configuration is two short fields; anything near this size is
// not one.
constexpr size_t packaged_config_max_bytes = 64 * 1024;

// The action names the stage that failed: "reading" for getting valid text off the disk, "loading"
// for what the text says.
std::unexpected<Error> error_in_file(Error error, std::string_view action, const std::filesystem::path& path)
{
    return std::unexpected(std::move(error).context(std::string(action) + " " + path.string()));
}

// Every address the system resolver gives for host and port, in its order.
Result<std::vector<SocketAddress>> lookup_addresses(const std::string& host, uint16_t port)
{
    // getaddrinfo reads a C string: a NUL inside would quietly resolve a
    // different, shorter name.
    if (host.find('\0') != std::string::npos)
        return make_error("host name contains a NUL byte");

    // Zeroed because getaddrinfo expects the unused hints to be zero. The unspecified family asks
    // for IPv4 and IPv6 alike, and naming one socket type keeps an address from being listed once
    // per type.
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    std::string const service = std::to_string(port);
    int const status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (status != 0) {
        // For this status the real reason is in errno, which has to be read before another call
        // overwrites it.
        if (status == EAI_SYSTEM)
            return make_error(std::strerror(errno));
        return make_error(gai_strerror(status));
    }
    std::vector<SocketAddress> addresses;
    for (addrinfo* entry = found; entry; entry = entry->ai_next) {
        // The length is checked before the cast. The address bytes are already in network order,
        // as asio wants them, so they are copied unswapped; other families are passed over.
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            auto const* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            asio::ip::address_v4::bytes_type bytes;
            std::memcpy(bytes.data(), &ipv4->sin_addr, bytes.size());
            addresses.emplace_back(asio::ip::address_v4(bytes), port);
        } else if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= sizeof(sockaddr_in6)) {
            auto const* ipv6 = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
            asio::ip::address_v6::bytes_type bytes;
            std::memcpy(bytes.data(), &ipv6->sin6_addr, bytes.size());
            // Keeps the scope, without which a link-local address does not say which interface it
            // belongs to.
            addresses.emplace_back(asio::ip::address_v6(bytes, ipv6->sin6_scope_id), port);
        }
    }
    // The vector holds copies, so the resolver's list can go. The result may be empty, which the
    // caller has to handle.
    freeaddrinfo(found);
    return addresses;
}

} // namespace

Result<PackagedClientConfig> load_packaged_client_config(std::string_view text)
{
    ron::ReadSettings settings;
    // A misspelt or extra field is an error instead of being silently ignored.
    settings.deny_unknown_fields = true;
    auto read = ron::read_text<PackagedClientConfig>(text, settings);
    if (!read)
        return std::unexpected(ron::to_error(read.error()));
    return std::move(*read);
}

// A missing file is a normal case and gives an empty optional; any other failure is an error. The
// server text comes back as written in the file, not trimmed.
Result<std::optional<std::string>> read_packaged_server(const std::filesystem::path& folder)
{
    std::filesystem::path const path = folder / packaged_config_file_name;
    auto bytes = read_file_bytes(path, packaged_config_max_bytes);
    if (!bytes) {
        if (os::is_file_not_found(bytes.error()))
            return std::nullopt;
        return error_in_file(Error::msg(os::os_error_text(bytes.error())), "reading", path);
    }
    if (!is_valid_utf8(*bytes))
        return error_in_file(Error::msg("stream did not contain valid UTF-8"), "reading", path);

    auto config = load_packaged_client_config(*bytes);
    if (!config)
        return error_in_file(std::move(config).error(), "loading", path);
    // Checked after the parse, so a file of another version that also has unknown fields fails
    // earlier, on those fields.
    if (config->version != packaged_config_version)
        return error_in_file(Error::msg("unsupported packaged client config version"), "loading", path);
    // Parsed only to catch a bad address while the file can still be named in the error. Port 0
    // passes here and is refused when the server is resolved.
    if (auto parsed = parse_server_address(config->server); !parsed)
        return error_in_file(std::move(parsed).error(), "loading", path);
    return std::move(config->server);
}

// Splits "[::1]:4000" into host ::1 and port 4000, and "localhost:4000" at its last colon. An IPv6
// address needs the brackets, as its own colons cannot be told from the one before the port.
Result<ServerAddressText> parse_server_address(std::string_view text)
{
    std::string_view const trimmed = trim_unicode_whitespace(text);
    std::string_view host;
    std::string_view port;
    if (trimmed.starts_with('[')) {
        size_t const close = trimmed.find(']');
        if (close == std::string_view::npos)
            return make_error("IPv6 server address is missing closing ']'");
        host = trimmed.substr(1, close - 1);
        std::string_view const after = trimmed.substr(close + 1);
        if (!after.starts_with(':'))
            return make_error("server must include a port");
        port = after.substr(1);
    } else {
        size_t const colon = trimmed.rfind(':');
        if (colon == std::string_view::npos)
            return make_error("server must be HOST:PORT");
        host = trimmed.substr(0, colon);
        port = trimmed.substr(colon + 1);
    }
    // Catches both ":4000" and "[]:4000".
    if (host.empty())
        return make_error("server host is empty");
    auto const parsed_port = with_context(parse_decimal<uint16_t>(port), "server port is invalid");
    if (!parsed_port)
        return std::unexpected(parsed_port.error());
    return ServerAddressText { std::string(host), *parsed_port };
}

// The first IPv4 address wins even when IPv6 ones come before it; without one, the resolver's
// first choice is kept.
std::optional<SocketAddress> choose_server_address(std::span<const SocketAddress> addresses)
{
    for (const SocketAddress& address : addresses) {
        if (address.address().is_v4())
            return address;
    }
    if (addresses.empty())
        return std::nullopt;
    return addresses.front();
}

Result<ResolvedServer> resolve_tls_server_name(std::string_view server_text, const std::optional<std::string>& server_name)
{
    ServerAddressText const parsed = TRY(parse_server_address(server_text));
    // The host comes from the command line or a file: shown escaped and cut, it
    // can neither break the error's line nor flood the terminal.
    std::string const where = shown_text(parsed.host) + ":" + std::to_string(parsed.port);
    // Port 0 reads as a number but names no port a server can listen on: a
    // connection to it could only time out.
    if (parsed.port == 0)
        return make_error("server " + where + " names port 0, which cannot be connected to");
    auto const addresses = with_context(lookup_addresses(parsed.host, parsed.port), "resolving server " + where);
    if (!addresses)
        return std::unexpected(addresses.error());
    std::optional<SocketAddress> const address = choose_server_address(*addresses);
    if (!address)
        return make_error("server " + where + " resolved to no addresses");

    // A given name replaces the host, so the client can dial an IP address and still check the
    // certificate's name. A blank one ends in the error below instead of falling back to the host.
    // The copy is made in this statement because the trimmed view points into a temporary.
    std::string const tls_server_name(trim_unicode_whitespace(server_name.value_or(parsed.host)));
    if (tls_server_name.empty())
        return make_error("TLS server name is empty");
    return ResolvedServer { *address, tls_server_name };
}

// Without the insecure flag this passes whatever the address. With it, both development login and
// a loopback address are needed; the mode only words the message.
Result<void> check_insecure_mode(std::string_view mode, bool insecure, bool dev_auth, const SocketAddress& address)
{
    if (insecure && !(dev_auth && is_loopback_address(address)))
        return make_error(std::string(mode) + " --insecure requires --dev-auth and a loopback server");
    return {};
}

// For "client" the empty folder makes resolve_assets_dir look for "assets" relative to the working
// directory.
Result<std::filesystem::path> executable_folder(const std::filesystem::path& executable)
{
    // A bare root or an empty path has no parent; "client" has the empty one.
    if (executable.relative_path().empty())
        return make_error("client executable has no parent directory");
    return executable.parent_path();
}

bool is_loopback_address(const SocketAddress& address)
{
    asio::ip::address const ip = address.address();
    return ip.is_v4() ? ip.to_v4().is_loopback() : ip.to_v6().is_loopback();
}

// An explicit folder wins and is returned unchecked. Next come assets beside the executable,
// recognised by their manifest. Failing that, a packaged client stops with an error, while others
// use the default asset root.
Result<std::filesystem::path> resolve_assets_dir(const std::filesystem::path& executable,
    const std::optional<std::filesystem::path>& assets, bool packaged)
{
    if (assets)
        return *assets;
    std::filesystem::path const folder = TRY(executable_folder(executable));
    std::filesystem::path const candidate = folder / "assets";
    std::error_code error;
    // The error code overload does not throw, so a folder that cannot be read counts as having no
    // manifest.
    if (std::filesystem::is_regular_file(candidate / "manifest.ron", error))
        return candidate;
    if (packaged) {
        return make_error("packaged assets are missing from " + candidate.string()
            + "; extract the complete download before launching");
    }
    return assetfmt::default_asset_root();
}

} // namespace tervanix::client
