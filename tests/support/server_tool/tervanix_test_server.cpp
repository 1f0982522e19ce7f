// Serves the scripted test universe over the loopback test server until
// killed, printing connections as they come and go.
//
//   tervanix-test-server [--listen HOST:PORT] [--data DIR] [--assets DIR] [--write-certificate FILE]
//
// It listens on loopback addresses only (default 127.0.0.1:7777): pilots sign
// in by name without a password. From the cooked asset set it builds the
// worlds pilots walk on foot: docking walks a pilot into the station's
// concourse, or, at an alien-occupied station, into the station assault.

#include "assetfmt/asset_root.h"
#include "tests/support/universe_server.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <csignal>
#include <fstream>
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
    std::string assets = assetfmt::default_asset_root().string();
    app.add_option("--assets", assets,
        "Cooked asset set the on-foot worlds are built from (empty: pilots stay in the docked view)")
        ->capture_default_str();
    std::string certificate_file;
    app.add_option("--write-certificate", certificate_file,
        "Writes the server's certificate (PEM) to this file, for clients that check it");
    CLI11_PARSE(app, argc, argv);

    auto const address = parse_listen(listen);
    if (!address) {
        std::cerr << "Error: --listen takes HOST:PORT, not " << listen << std::endl;
        return 2;
    }
    test::UniverseServerOptions options;
    options.server.host = address->host;
    options.server.port = address->port;
    options.universe = test::stand_alone_universe(data, assets);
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
    if (!certificate_file.empty()) {
        std::ofstream out(certificate_file, std::ios::binary | std::ios::trunc);
        out << (*server)->certificate_pem();
        out.close();
        if (!out) {
            std::cerr << "Error: cannot write the certificate to " << certificate_file << std::endl;
            return 1;
        }
    }
    std::cout << "certificate SHA-256 fingerprint " << (*server)->certificate_fingerprint() << std::endl;
    std::cout << "listening on " << test::endpoint_text((*server)->address());
    if (auto const v6 = (*server)->address_v6())
        std::cout << " and " << test::endpoint_text(*v6);
    std::cout << std::endl;
    std::cout << "GM duty pairing code " << (*server)->gm_pairing_code() << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    test::DatagramTotals const datagrams = (*server)->datagram_totals();
    std::cout << "datagrams received " << datagrams.received << " (" << datagrams.received_bytes << " bytes) sent "
              << datagrams.sent << " (" << datagrams.sent_bytes << " bytes)" << std::endl;
    std::cout << "stopping" << std::endl;
    return 0;
}
