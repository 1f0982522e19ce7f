// Serves the scripted test universe over the loopback test server until
// killed, printing connections as they come and go.
//
//   tervanix-test-server [--listen HOST:PORT] [--data DIR] [--assets DIR] [--write-certificate FILE]
//                        [--hostile MODE]
//
// It listens on loopback addresses only (default 127.0.0.1:7777): pilots sign
// in by name without a password. From the cooked asset set it builds the
// worlds pilots walk on foot: docking walks a pilot into the station's
// concourse, or, at an alien-occupied station, into the station assault.
// With --hostile it serves no universe: every client that says hello is
// answered by a server that breaks the protocol in the chosen way.

#include "assetfmt/asset_root.h"
#include "tests/support/hostile_server.h"
#include "tests/support/universe/universe.h"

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

// Serves the hostile mode until SIGINT or SIGTERM.
int serve_hostile(test::HostileMode mode, test::TestServerOptions options, sigset_t signals)
{
    auto server = test::HostileServer::start(mode, std::move(options));
    if (!server) {
        std::cerr << "Error: " << server.error().one_line() << std::endl;
        return 1;
    }
    std::cout << "certificate SHA-256 fingerprint " << (*server)->certificate_fingerprint() << std::endl;
    // The address stands alone up to the first blank, as in the usual line.
    std::cout << "listening on " << test::endpoint_text((*server)->address()) << " (hostile: "
              << test::hostile_mode_name(mode) << ")" << std::endl;
    int received = 0;
    sigwait(&signals, &received);
    std::cout << "hostile answers " << (*server)->served_count() << std::endl;
    std::cout << "stopping" << std::endl;
    return 0;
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
    std::string hull;
    app.add_option("--hull", hull, "The hull a new pilot starts in (empty: the universe's own, the skiff)");
    std::string hostile;
    app.add_option("--hostile", hostile,
        "Breaks the protocol after the hello instead of serving the universe (" + test::hostile_mode_names() + ")");
    CLI11_PARSE(app, argc, argv);

    auto const address = parse_listen(listen);
    if (!address) {
        std::cerr << "Error: --listen takes HOST:PORT, not " << listen << std::endl;
        return 2;
    }
    std::optional<test::HostileMode> hostile_mode;
    if (!hostile.empty()) {
        hostile_mode = test::parse_hostile_mode(hostile);
        if (!hostile_mode) {
            std::cerr << "Error: --hostile takes one of " << test::hostile_mode_names() << std::endl;
            return 2;
        }
    }
    test::UniverseServerOptions options;
    options.server.host = address->host;
    options.server.port = address->port;

    // Ends on SIGINT or SIGTERM, closing its connections on the way out.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    if (hostile_mode)
        return serve_hostile(*hostile_mode, std::move(options.server), signals);
    options.universe = test::stand_alone_universe(data, assets);
    if (!hull.empty())
        options.universe.hull = hull;
    options.log = [](std::string_view line) { std::cout << line << std::endl; };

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
    std::cout << "ship inputs applied " << datagrams.ship_inputs.applied << ", never came "
              << datagrams.ship_inputs.never_came << " (stepped on the last that came), waited for "
              << datagrams.ship_inputs.waited << ", dropped from a full queue "
              << datagrams.ship_inputs.dropped_from_full_queue << std::endl;
    std::cout << "stopping" << std::endl;
    return 0;
}
