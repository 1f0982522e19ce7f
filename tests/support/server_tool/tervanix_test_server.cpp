// Serves the scripted test universe over the loopback test server until
// killed, printing connections as they come and go.
//
//   tervanix-test-server [--listen HOST:PORT] [--data DIR]   (default 127.0.0.1:7777)

#include "tests/support/universe_server.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <csignal>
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

} // namespace

int main(int argc, char** argv)
{
    CLI::App app { "The loopback QUIC test server with its scripted universe" };
    std::string listen = "127.0.0.1:7777";
    std::string data = test::source_data_dir().string();
    app.add_option("--listen", listen, "Address and UDP port to serve on (HOST:PORT)")->capture_default_str();
    app.add_option("--data", data, "Game data folder the universe is made from")->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    auto const address = parse_listen(listen);
    if (!address) {
        std::cerr << "Error: --listen takes HOST:PORT, not " << listen << std::endl;
        return 2;
    }
    test::UniverseServerOptions options;
    options.server.host = address->host;
    options.server.port = address->port;
    options.universe.data_dir = data;
    options.log = [](std::string_view line) { std::cout << line << std::endl; };

    // Ends on SIGINT or SIGTERM, closing its connections on the way out.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto server = test::UniverseServer::start(std::move(options));
    if (!server) {
        std::cerr << "Error: " << server.error().one_line() << std::endl;
        return 1;
    }
    std::cout << "certificate SHA-256 fingerprint " << (*server)->certificate_fingerprint() << std::endl;
    std::cout << "listening on " << test::endpoint_text((*server)->address());
    if (auto const v6 = (*server)->address_v6())
        std::cout << " and " << test::endpoint_text(*v6);
    std::cout << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    std::cout << "stopping" << std::endl;
    return 0;
}
