// Stands between a client and a test server on loopback and loses datagrams:
//
//     tervanix-lossy-relay --server 127.0.0.1:7803 --listen 7804 --loss 0.3
//
// Each line typed on standard input sets the share lost from then on ("0.3",
// "0" passes everything, "1" loses everything; two shares, "0 1", set the way
// to the server and the way to the clients apart); the counts are printed
// after each change and every five seconds. Each client gets a socket of its
// own toward the server, as behind a NAT, so many clients (bots) can share
// one relay.

#include "tests/support/lossy_relay.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace {

struct Shares {
    double to_server = 0;
    double to_client = 0;
};

void print_counts(const tervanix::test::LossyRelay& relay, Shares loss)
{
    auto const counts = relay.counts();
    fmt::print("loss {:.2f}/{:.2f}: clients {}, to server {} (lost {}), to clients {} (lost {})\n", loss.to_server,
        loss.to_client, counts.clients, counts.to_server, counts.lost_to_server, counts.to_client,
        counts.lost_to_client);
    std::fflush(stdout);
}

// A port in decimal, 1..65535 (0 too when `zero_allowed`); none otherwise.
std::optional<uint16_t> port_of(std::string_view text, bool zero_allowed)
{
    unsigned value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc {} || end != text.data() + text.size() || value > 65535
        || (value == 0 && !zero_allowed))
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

// "0.3" for both ways, or "0 1" for the way to the server and to the clients.
std::optional<Shares> shares_of(const std::string& line)
{
    std::istringstream words(line);
    double first = 0;
    if (!(words >> first))
        return std::nullopt;
    double second = first;
    if (!(words >> second))
        second = first;
    std::string rest;
    if (words >> rest || !(first >= 0 && first <= 1) || !(second >= 0 && second <= 1))
        return std::nullopt;
    return Shares { first, second };
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app { "A lossy UDP relay on loopback for trying the client by hand" };
    std::string server = "127.0.0.1:7777";
    std::string listen = "0";
    double loss = 0.3;
    uint64_t seed = 1;
    app.add_option("--server", server, "The test server's loopback address and port");
    app.add_option("--listen", listen, "The loopback port the clients connect to (0: any free one)");
    app.add_option("--loss", loss, "The share of datagrams lost each way at the start, 0..1");
    app.add_option("--seed", seed, "The seed of the losses");
    CLI11_PARSE(app, argc, argv);

    if (!(loss >= 0 && loss <= 1)) {
        fmt::print(stderr, "--loss must be a share from 0 to 1\n");
        return 2;
    }
    auto const colon = server.rfind(':');
    std::error_code error;
    auto const address = asio::ip::make_address(server.substr(0, colon == std::string::npos ? 0 : colon), error);
    auto const server_port = colon == std::string::npos ? std::nullopt : port_of(server.substr(colon + 1), false);
    if (colon == std::string::npos || error || !address.is_loopback() || !server_port) {
        fmt::print(stderr, "--server must be a loopback address with its port (1 to 65535), e.g. 127.0.0.1:7777\n");
        return 2;
    }
    auto const listen_port = port_of(listen, true);
    if (!listen_port) {
        fmt::print(stderr, "--listen must be a port from 1 to 65535, or 0 for any free one\n");
        return 2;
    }
    asio::ip::udp::endpoint const target(address, *server_port);
    tervanix::test::LossyRelay relay(target, { .seed = seed, .loss = loss, .port = *listen_port });
    fmt::print("relaying 127.0.0.1:{} to {}\n", relay.address().port(), server);
    Shares const start { loss, loss };
    print_counts(relay, start);

    std::atomic<double> shown_to_server { loss };
    std::atomic<double> shown_to_client { loss };
    std::jthread reporter([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            for (int i = 0; i < 50 && !stop.stop_requested(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!stop.stop_requested())
                print_counts(relay, { shown_to_server, shown_to_client });
        }
    });
    for (std::string line; std::getline(std::cin, line);) {
        auto const shares = shares_of(line);
        if (!shares) {
            fmt::print("type a share to lose, 0..1, or two: toward the server and toward the clients\n");
            continue;
        }
        relay.set_loss(shares->to_server, shares->to_client);
        shown_to_server = shares->to_server;
        shown_to_client = shares->to_client;
        print_counts(relay, *shares);
    }
    return 0;
}
