// Serves the loopback test server until killed: accepts game and GM
// connections and prints what each client says on its reliable stream.
//
//   tervanix-test-server [--listen HOST:PORT]     (default 127.0.0.1:7777)

#include "net/framing.h"
#include "net/quic_stream.h"
#include "tests/support/test_server.h"

#include <CLI/CLI.hpp>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <charconv>
#include <iostream>

using namespace tervanix;

namespace {

struct ListenAddress {
    std::string host;
    uint16_t port = 0;
};

// "HOST:PORT" or "[V6HOST]:PORT".
std::optional<ListenAddress> parse_listen(std::string_view text)
{
    size_t const colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    std::string_view host = text.substr(0, colon);
    std::string_view const port_text = text.substr(colon + 1);
    if (host.front() == '[') {
        if (host.back() != ']')
            return std::nullopt;
        host = host.substr(1, host.size() - 2);
    }
    unsigned port = 0;
    auto const [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (error != std::errc() || end != port_text.data() + port_text.size() || port > 65535)
        return std::nullopt;
    return ListenAddress { std::string(host), static_cast<uint16_t>(port) };
}

std::string address_text(const asio::ip::udp::endpoint& endpoint)
{
    std::string const host = endpoint.address().to_string();
    if (endpoint.address().is_v6())
        return "[" + host + "]:" + std::to_string(endpoint.port());
    return host + ":" + std::to_string(endpoint.port());
}

// Prints each frame of the connection's reliable stream until it ends.
asio::awaitable<void> serve(quic::Connection connection)
{
    std::string const peer = address_text(connection.remote_endpoint());
    std::cout << "connection from " << peer << " (" << connection.alpn() << ")" << std::endl;
    auto stream = co_await connection.accept_bi();
    if (!stream) {
        std::cout << peer << ": " << stream.error().one_line() << std::endl;
        co_return;
    }
    auto reader = net::byte_stream_reader(std::move(stream->recv));
    for (;;) {
        auto frame = co_await net::read_frame(*reader, net::MAX_FRAME_LEN);
        if (!frame) {
            std::cout << peer << ": " << frame.error().one_line() << std::endl;
            break;
        }
        if (!*frame) {
            std::cout << peer << ": reliable stream finished" << std::endl;
            break;
        }
        auto message = net::decode_client_message(**frame);
        // The text form of a client message never shows its secrets.
        std::cout << peer << ": " << (message ? net::wire_text(*message) : message.error().text) << std::endl;
    }
    auto const info = co_await connection.closed();
    std::cout << peer << ": " << info.description << std::endl;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app { "The loopback QUIC test server" };
    std::string listen = "127.0.0.1:7777";
    app.add_option("--listen", listen, "Address and UDP port to serve on (HOST:PORT)")->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    auto const address = parse_listen(listen);
    if (!address) {
        std::cerr << "Error: --listen takes HOST:PORT, not " << listen << std::endl;
        return 2;
    }
    test::TestServerOptions options;
    options.host = address->host;
    options.port = address->port;
    auto server = test::TestServer::start(options);
    if (!server) {
        std::cerr << "Error: " << server.error().one_line() << std::endl;
        return 1;
    }
    std::cout << "certificate SHA-256 fingerprint " << (*server)->certificate_fingerprint() << std::endl;
    std::cout << "listening on " << address_text((*server)->address());
    if (auto const v6 = (*server)->address_v6())
        std::cout << " and " << address_text(*v6);
    std::cout << std::endl;
    for (;;) {
        auto connection = (*server)->accept(std::chrono::hours(24));
        if (!connection)
            continue;
        asio::co_spawn((*server)->io_context(), serve((*connection)->quic_connection()), asio::detached);
    }
}
