// Stands between a client and a test server on loopback and loses datagrams:
//
//     tervanix-lossy-relay --server 127.0.0.1:7803 --listen 7804 --loss 0.3
//
// Each line typed on standard input sets the share lost from then on ("0.3",
// "0" passes everything, "1" loses everything); the counts are printed after
// each change and every five seconds.

#include "tests/support/lossy_relay.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace {

void print_counts(const tervanix::test::LossyRelay& relay, double loss)
{
    auto const counts = relay.counts();
    fmt::print("loss {:.2f}: to server {} (lost {}), to client {} (lost {})\n", loss, counts.to_server,
        counts.lost_to_server, counts.to_client, counts.lost_to_client);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app { "A lossy UDP relay on loopback for trying the client by hand" };
    std::string server = "127.0.0.1:7777";
    uint16_t listen = 0;
    double loss = 0.3;
    uint64_t seed = 1;
    app.add_option("--server", server, "The test server's loopback address and port");
    app.add_option("--listen", listen, "The loopback port the client connects to (0: any free one)");
    app.add_option("--loss", loss, "The share of datagrams lost each way at the start, 0..1");
    app.add_option("--seed", seed, "The seed of the losses");
    CLI11_PARSE(app, argc, argv);

    auto const colon = server.rfind(':');
    std::error_code error;
    auto const address = asio::ip::make_address(server.substr(0, colon == std::string::npos ? 0 : colon), error);
    if (colon == std::string::npos || error || !address.is_loopback()) {
        fmt::print(stderr, "--server must be a loopback address with its port, e.g. 127.0.0.1:7777\n");
        return 2;
    }
    asio::ip::udp::endpoint const target(address, static_cast<uint16_t>(std::stoul(server.substr(colon + 1))));
    tervanix::test::LossyRelay relay(target, { .seed = seed, .loss = loss, .port = listen });
    fmt::print("relaying 127.0.0.1:{} to {}\n", relay.address().port(), server);
    print_counts(relay, loss);

    std::atomic<double> shown_loss { loss };
    std::jthread reporter([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            for (int i = 0; i < 50 && !stop.stop_requested(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!stop.stop_requested())
                print_counts(relay, shown_loss);
        }
    });
    for (std::string line; std::getline(std::cin, line);) {
        try {
            loss = std::stod(line);
        } catch (const std::exception&) {
            fmt::print("type a share to lose, 0..1\n");
            continue;
        }
        relay.set_loss(loss);
        shown_loss = loss;
        print_counts(relay, loss);
    }
    return 0;
}
