#pragma once
// A game server that turns on its clients: it completes the handshake, reads
// the hello and then breaks the protocol in one chosen way, for showing that a
// client ends such a connection with a clear error, neither crashing nor
// holding on to whatever the server sends.
//
//     auto server = HostileServer::start(HostileMode::oversized).value();
//     ... a client against server->address(), name "localhost", insecure ...
//
// Every connection is served on a thread of its own until the client goes
// away or the server is dropped.

#include "common/error.h"
#include "tests/support/test_server.h"

#include <asio/ip/udp.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace tervanix::test {

enum class HostileMode : uint8_t {
    silent,       // answers the transport, never a message
    malformed,    // datagrams and then a frame that do not decode
    truncated,    // a frame cut short, then the end of the stream
    oversized,    // a frame that announces 4 GiB, then megabytes of it
    out_of_order, // space messages and snapshots before any welcome, which never comes
};

// "silent", "malformed", "truncated", "oversized", "out-of-order".
std::string_view hostile_mode_name(HostileMode mode);
std::optional<HostileMode> parse_hostile_mode(std::string_view text);
// The names above, joined by ", ", for help and error texts.
std::string hostile_mode_names();

class HostileServer {
public:
    static Result<std::unique_ptr<HostileServer>> start(HostileMode mode, TestServerOptions options = {});
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    asio::ip::udp::endpoint address() const;
    std::optional<asio::ip::udp::endpoint> address_v6() const;
    const std::string& certificate_fingerprint() const;
    // Connections whose hello was read, each then answered in the hostile way.
    size_t served_count() const;

    struct State;

private:
    HostileServer(std::unique_ptr<TestServer> server, std::shared_ptr<State> state);
    std::unique_ptr<TestServer> m_server;
    std::shared_ptr<State> m_state;
};

} // namespace tervanix::test
