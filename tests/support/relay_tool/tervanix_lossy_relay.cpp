// Stands between a client and a test server on loopback and loses datagrams:
//
//     tervanix-lossy-relay --server 127.0.0.1:7803 --listen 7804 --loss 0.3
//
// Each line typed on standard input sets the share lost from then on ("0.3",
// "0" passes everything, "1" loses everything; two shares, "0 1", set the way
// to the server and the way to the clients apart); the counts are printed
// after each change and every five seconds; once standard input ends the
// relay goes on until it is stopped (Ctrl+C, SIGTERM). Each client gets a
// socket of its own toward the server, as behind a NAT, so many clients
// (bots) can share one relay; a client turned away for want of a slot is
// told of at once.

#include "common/number_text.h"
#include "tests/support/lossy_relay.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <unistd.h>

namespace {

using tervanix::test::LossShares;
using tervanix::test::RelayCounts;

void print_counts(const RelayCounts& counts, LossShares loss)
{
    fmt::print("loss {:.2f}/{:.2f}: clients {} ({} freed idle), to server {} (lost {}), to clients {} (lost {})\n",
        loss.to_server, loss.to_client, counts.clients, counts.freed, counts.to_server, counts.lost_to_server,
        counts.to_client, counts.lost_to_client);
    std::fflush(stdout);
}

// What the relay turned away since the counts `before`, as a line; none when nothing.
std::optional<std::string> turned_away_since(const RelayCounts& before, const RelayCounts& now, size_t max_clients)
{
    auto const datagrams = [](uint64_t count) { return fmt::format("{} datagram{}", count, count == 1 ? "" : "s"); };
    if (now.turned_away > before.turned_away)
        return fmt::format("turned away {} of new clients: all {} slots are taken (a slot idle for a minute is freed)",
            datagrams(now.turned_away - before.turned_away), max_clients);
    if (now.no_socket > before.no_socket)
        return fmt::format("turned away {} of new clients: no socket toward the server could be opened",
            datagrams(now.no_socket - before.no_socket));
    return std::nullopt;
}

// A port in decimal, 1..65535 (0 too when `zero_allowed`); none otherwise.
std::optional<uint16_t> port_of(std::string_view text, bool zero_allowed)
{
    auto const value = tervanix::parse_decimal<uint16_t>(text);
    if (!value || (*value == 0 && !zero_allowed))
        return std::nullopt;
    return *value;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app { "A lossy UDP relay on loopback for trying the client by hand" };
    std::string server = "127.0.0.1:7777";
    std::string listen = "0";
    std::string loss_text = "0.3";
    uint64_t seed = 1;
    size_t max_clients = tervanix::test::max_relay_clients;
    app.add_option("--server", server, "The test server's loopback address and port")->capture_default_str();
    app.add_option("--listen", listen, "The loopback port the clients connect to (0: any free one)")
        ->capture_default_str();
    app.add_option("--loss", loss_text, "The share of datagrams lost each way at the start, 0..1")
        ->capture_default_str();
    app.add_option("--seed", seed, "The seed of the losses")->capture_default_str();
    app.add_option("--max-clients", max_clients, "The clients carried at once, each with its own socket")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    CLI11_PARSE(app, argc, argv);

    auto const start = tervanix::parse_decimal_f64(loss_text);
    if (!start || !(*start >= 0 && *start <= 1)) {
        fmt::print(stderr, "--loss must be a share from 0 to 1, not \"{}\"\n", loss_text);
        return 2;
    }
    double const loss = *start;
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
    auto opened = tervanix::test::LossyRelay::open(
        target, { .seed = seed, .loss = loss, .port = *listen_port, .max_clients = max_clients, .keep_sizes_to_client = false });
    if (!opened) {
        fmt::print(stderr, "Error: {}\n", opened.error().one_line());
        return 1;
    }
    tervanix::test::LossyRelay& relay = **opened;
    fmt::print("relaying 127.0.0.1:{} to {}\n", relay.address().port(), server);
    print_counts(relay.counts(), { loss, loss });

    std::atomic<double> shown_to_server { loss };
    std::atomic<double> shown_to_client { loss };
    std::jthread reporter([&](std::stop_token stop) {
        RelayCounts told = relay.counts();
        while (!stop.stop_requested()) {
            for (int i = 0; i < 50 && !stop.stop_requested(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                RelayCounts const now = relay.counts();
                if (auto const line = turned_away_since(told, now, max_clients)) {
                    fmt::print("{}\n", *line);
                    std::fflush(stdout);
                }
                told = now;
            }
            if (!stop.stop_requested())
                print_counts(relay.counts(), { shown_to_server, shown_to_client });
        }
    });
    for (std::string line; std::getline(std::cin, line);) {
        auto const shares = tervanix::test::parse_loss_shares(line);
        if (!shares) {
            fmt::print("refused: {}\n", shares.error().one_line());
            std::fflush(stdout);
            continue;
        }
        relay.set_loss(shares->to_server, shares->to_client);
        shown_to_server = shares->to_server;
        shown_to_client = shares->to_client;
        print_counts(relay.counts(), *shares);
    }
    // Started with no terminal (in the background, from a script), the relay
    // has no more lines to read but still carries its clients.
    fmt::print("standard input ended: relaying until stopped\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
