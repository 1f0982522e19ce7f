// Handshakes and welcomes through a lossy link: clients with the game
// client's QUIC configuration, started 10 ms apart as the headless bots are,
// each connect through the lossy relay to the loopback test server, write a
// hello on their stream and wait for the server's answer, under the client's
// own limits (the transport's handshake, then the bots' welcome time). It
// prints why each client that missed them failed, how long the handshakes
// and the welcomes took (a histogram of each), and how many clients made it.
//
//   lossy_handshake [--clients N] [--runs R] [--loss-to-server S] [--loss-to-client C] [--seed K]
//
// Last line: lossy_handshake_welcomed_share=X, the share of all clients of
// all runs welcomed within the limits.

#include "client/bots/bot.h"
#include "net/quic_config.h"
#include "platform/quic/quic.h"
#include "tests/support/io_thread.h"
#include "tests/support/lossy_relay.h"
#include "tests/support/test_server.h"

#include <CLI/CLI.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

using namespace tervanix;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// About a bot's hello, and a welcome with the first world messages after it.
constexpr size_t hello_size = 40;
constexpr size_t welcome_size = 3000;

struct Outcome {
    std::optional<double> handshake_seconds;
    std::optional<double> welcome_seconds; // from the hello written to the welcome read
    std::string failure;
};

// What the run cannot do without; without it the figure is not a number.
template<typename T>
T required(Result<T> result, const char* what)
{
    if (result)
        return std::move(*result);
    std::fprintf(stderr, "lossy_handshake: %s: %s\n", what, result.error().one_line().c_str());
    std::printf("lossy_handshake_welcomed_share=nan\n");
    std::exit(1);
}

double seconds_since(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// The server's side of one connection: the welcome as soon as the hello is in.
asio::awaitable<void> welcome(quic::Connection connection)
{
    auto stream = co_await connection.accept_bi();
    if (!stream)
        co_return;
    std::vector<uint8_t> hello(hello_size);
    if (auto got = co_await stream->recv.read_exact(hello); !got || *got != hello_size)
        co_return;
    (void)co_await stream->send.write_all(std::vector<uint8_t>(welcome_size, 'w'));
    (void)co_await connection.closed();
}

asio::awaitable<Outcome> greet(std::shared_ptr<quic::Endpoint> endpoint, quic::ClientConfig config,
    asio::ip::udp::endpoint relay)
{
    Outcome out;
    auto const start = Clock::now();
    auto connected = co_await endpoint->connect(config, relay, "localhost");
    if (!connected) {
        out.failure = "connecting: " + connected.error().one_line();
        co_return out;
    }
    out.handshake_seconds = seconds_since(start);
    auto stream = co_await connected->open_bi();
    if (!stream) {
        out.failure = stream.error().one_line();
        co_return out;
    }
    auto const hello_written = Clock::now();
    if (auto written = co_await stream->send.write_all(std::vector<uint8_t>(hello_size, 'h')); !written) {
        out.failure = written.error().one_line();
        co_return out;
    }
    std::vector<uint8_t> answer(welcome_size);
    auto got = co_await stream->recv.read_exact(answer);
    if (!got || *got != welcome_size)
        out.failure = got ? std::string("the welcome was cut short") : got.error().one_line();
    else
        out.welcome_seconds = seconds_since(hello_written);
    connected->close(0, "bye");
    co_return out;
}

std::vector<Outcome> run_clients(size_t clients, test::LossShares loss, uint64_t seed)
{
    auto server = required(test::TestServer::start(), "test server");
    // The universe's server takes its connections the same way: accepted on a
    // thread of their own, each served on the server's loop.
    std::atomic<bool> accepting = true;
    std::thread acceptor([&] {
        while (accepting) {
            if (auto connection = server->accept(200ms))
                asio::co_spawn(server->io_context(), welcome((*connection)->quic_connection()), asio::detached);
        }
    });
    test::LossyRelay relay(server->address(), { .seed = seed });
    relay.set_loss(loss.to_server, loss.to_client);
    auto const config = required(net::game_client_config(true), "client configuration");
    test::IoThread client_loop;

    std::vector<std::shared_ptr<quic::Endpoint>> endpoints;
    std::vector<std::future<Outcome>> pending;
    for (size_t i = 0; i < clients; ++i) {
        endpoints.push_back(required(
            quic::Endpoint::bind(client_loop.executor(), { asio::ip::address_v4::loopback(), 0 }), "client endpoint"));
        pending.push_back(test::spawn_on(client_loop,
            [endpoint = endpoints.back(), config, address = relay.address()] { return greet(endpoint, config, address); }));
        std::this_thread::sleep_for(10ms);
    }
    std::vector<Outcome> outcomes;
    for (auto& outcome : pending)
        outcomes.push_back(outcome.get());
    for (auto& endpoint : endpoints)
        endpoint->close();
    accepting = false;
    acceptor.join();
    // The closes go out before the loops stop.
    std::this_thread::sleep_for(100ms);
    return outcomes;
}

void print_histogram(const char* what, std::vector<double> seconds)
{
    constexpr std::array edges { 0.1, 0.5, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0 };
    std::sort(seconds.begin(), seconds.end());
    std::printf("%s, %zu:", what, seconds.size());
    double low = 0;
    for (double const edge : edges) {
        auto const count = std::count_if(seconds.begin(), seconds.end(), [&](double s) { return s >= low && s < edge; });
        std::printf(" %g-%g s %zd,", low, edge, count);
        low = edge;
    }
    auto const beyond = std::count_if(seconds.begin(), seconds.end(), [&](double s) { return s >= low; });
    std::printf(" %g s or more %zd", low, beyond);
    if (!seconds.empty())
        std::printf("; median %.3f s, longest %.3f s", seconds[seconds.size() / 2], seconds.back());
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app { "Handshakes and welcomes of many clients through the lossy relay" };
    size_t clients = 50;
    int runs = 1;
    test::LossShares loss { 0.3, 0.3 };
    uint64_t seed = 1;
    app.add_option("--clients", clients, "Clients of each run")->capture_default_str();
    app.add_option("--runs", runs, "Runs, each with a server and a relay of its own")->capture_default_str();
    app.add_option("--loss-to-server", loss.to_server, "Share lost toward the server, 0..1")->capture_default_str();
    app.add_option("--loss-to-client", loss.to_client, "Share lost toward the clients, 0..1")->capture_default_str();
    app.add_option("--seed", seed, "Seed of the first run's losses; each run takes the next")->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    std::vector<double> handshakes;
    std::vector<double> welcomes;
    size_t welcomed = 0;
    size_t total = 0;
    for (int run = 0; run < runs; ++run) {
        for (Outcome const& outcome : run_clients(clients, loss, seed + static_cast<uint64_t>(run))) {
            ++total;
            if (outcome.handshake_seconds)
                handshakes.push_back(*outcome.handshake_seconds);
            if (outcome.welcome_seconds)
                welcomes.push_back(*outcome.welcome_seconds);
            bool const in_time = outcome.welcome_seconds
                && *outcome.welcome_seconds < std::chrono::duration<double>(client::bot_welcome_time_limit).count();
            if (in_time)
                ++welcomed;
            else if (outcome.failure.empty())
                std::printf("client failed: not welcomed within the time limit\n");
            else
                std::printf("client failed: %s\n", outcome.failure.c_str());
        }
    }
    print_histogram("handshakes", handshakes);
    print_histogram("welcomes after the hello", welcomes);
    std::printf("welcomed in time: %zu of %zu\n", welcomed, total);
    std::printf("lossy_handshake_welcomed_share=%.4f\n", total ? double(welcomed) / double(total) : 0.0);
    return 0;
}
