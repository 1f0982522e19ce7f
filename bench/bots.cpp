// Headless bots at scale: 200 scripted bots fly for 20 s against the test
// server's universe, run by this process exactly as `client --headless` runs
// them (a multi-thread runtime, one task per bot). The server runs in a
// process of its own, so the CPU time measured here is the bots' alone.
//
// Then, in the same run, the peer: the QUIC layer alone carries the same
// traffic. As many connections as bots, on as many worker threads, each
// sending its share of the datagrams the server received from the bots and
// receiving its share of those it sent them, of the same mean sizes, evenly
// over the same time; no bot logic, no game state. The replay's server runs on
// a thread of its own whose CPU time is not counted; the client side's
// handshakes are counted, as the bots' are.
//
//   bots [--count N] [--seconds S] [--threads T]
//
// Last two lines: bot_cpu_ms_per_bot_second=X, this process's CPU time over the
// bots' flying time, in milliseconds per bot and second; and
// bot_cpu_vs_transport=X, the bots' CPU time over the QUIC layer's alone.

#include "bench/bot_run.h"
#include "net/quic_config.h"
#include "tests/support/io_thread.h"

#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <future>
#include <regex>

using namespace tervanix;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "bots bench: %s\n", what.c_str());
    std::printf("bot_cpu_ms_per_bot_second=nan\nbot_cpu_vs_transport=nan\n");
    std::exit(1);
}

template<typename T>
T check(Result<T> result, const std::string& what)
{
    if (!result)
        fail(what + ": " + result.error().one_line());
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// The datagrams the bots sent (up) and received (down), as the server counted them.
struct Traffic {
    uint64_t up = 0;
    uint64_t up_bytes = 0;
    uint64_t down = 0;
    uint64_t down_bytes = 0;
};

Traffic read_traffic(const std::string& server_output)
{
    std::smatch match;
    std::regex const line("datagrams received ([0-9]+) \\(([0-9]+) bytes\\) sent ([0-9]+) \\(([0-9]+) bytes\\)");
    if (!std::regex_search(server_output, match, line))
        fail("the test server did not count its datagrams:\n" + server_output);
    return Traffic { std::stoull(match[1]), std::stoull(match[2]), std::stoull(match[3]), std::stoull(match[4]) };
}

// One side's share of a stream of datagrams: `count` of `size` bytes, evenly over `seconds`.
struct Share {
    uint64_t count = 0;
    size_t size = 0;
    double seconds = 0;
};

Share share_of(uint64_t total, uint64_t bytes, uint64_t connections, double seconds)
{
    if (total == 0)
        return { 0, 1, seconds };
    return { total / connections, static_cast<size_t>(std::max<uint64_t>(1, bytes / total)), seconds };
}

asio::awaitable<void> send_evenly(quic::Connection connection, Share share)
{
    asio::steady_timer timer(co_await asio::this_coro::executor);
    std::vector<uint8_t> const payload(share.size, 0x5a);
    auto const period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(share.seconds / double(std::max<uint64_t>(1, share.count))));
    auto next = Clock::now();
    for (uint64_t i = 0; i < share.count; ++i) {
        next += period;
        timer.expires_at(next);
        co_await timer.async_wait(asio::use_awaitable);
        if (auto sent = connection.send_datagram(payload); !sent) {
            std::fprintf(stderr, "bots bench: a replayed datagram was refused: %s\n", sent.error().one_line().c_str());
            co_return;
        }
    }
}

asio::awaitable<void> drain(quic::Connection connection)
{
    for (;;) {
        Result<std::vector<uint8_t>> datagram = co_await connection.read_datagram();
        if (!datagram)
            break;
    }
}

// CPU time of threads other than the caller, in seconds.
double threads_cpu_seconds(std::vector<std::thread>& threads)
{
    double total = 0;
    for (auto& thread : threads) {
        clockid_t clock {};
        timespec now {};
        if (pthread_getcpuclockid(thread.native_handle(), &clock) == 0 && clock_gettime(clock, &now) == 0)
            total += double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    }
    return total;
}

// The client side's CPU time while `connections` QUIC connections carry the traffic.
double replay_transport(const Traffic& traffic, uint64_t connections, double seconds, unsigned workers)
{
    test::IoThread server_thread;
    auto certificate = check(quic::make_self_signed_certificate({ "localhost" }, { "127.0.0.1" }), "certificate");
    quic::ServerSettings server_settings;
    server_settings.certificate_pem = certificate.certificate_pem;
    server_settings.private_key_pem = certificate.private_key_pem;
    server_settings.alpns = { std::vector<uint8_t>(net::GAME_ALPN.begin(), net::GAME_ALPN.end()) };
    auto server_config = check(quic::make_server_config(std::move(server_settings)), "server config");
    auto server = check(quic::Endpoint::bind(server_thread.executor(), { asio::ip::make_address("127.0.0.1"), 0 }),
        "server bind");
    server->listen(server_config);
    Share const down = share_of(traffic.down, traffic.down_bytes, connections, seconds);
    Share const up = share_of(traffic.up, traffic.up_bytes, connections, seconds);

    // The server starts sending as soon as every client is connected.
    std::atomic<bool> go = false;
    auto accept = [&]() -> asio::awaitable<void> {
        std::vector<quic::Connection> accepted;
        for (uint64_t i = 0; i < connections; ++i)
            accepted.push_back(check(co_await server->accept(), "accept"));
        auto const executor = co_await asio::this_coro::executor;
        asio::steady_timer poll(executor);
        while (!go) {
            poll.expires_after(std::chrono::milliseconds(1));
            co_await poll.async_wait(asio::use_awaitable);
        }
        for (auto& connection : accepted) {
            asio::co_spawn(executor, drain(connection), asio::detached);
            asio::co_spawn(executor, send_evenly(connection, down), asio::detached);
        }
    };
    asio::co_spawn(server_thread.executor(), accept(), asio::detached);

    asio::io_context runtime;
    auto work = asio::make_work_guard(runtime);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < workers; ++i)
        threads.emplace_back([&runtime] { runtime.run(); });
    auto const config = check(net::game_client_config(true), "client config");
    // One endpoint per connection, as every bot has; a connection lives only as long as its endpoint.
    std::vector<std::shared_ptr<quic::Endpoint>> endpoints;
    auto connect_all = [&]() -> asio::awaitable<std::vector<quic::Connection>> {
        std::vector<quic::Connection> out;
        auto const executor = co_await asio::this_coro::executor;
        for (uint64_t i = 0; i < connections; ++i) {
            endpoints.push_back(check(quic::Endpoint::bind(executor, { asio::ip::make_address("0.0.0.0"), 0 }), "bind"));
            out.push_back(check(co_await endpoints.back()->connect(config, server->local_endpoint(), "localhost"),
                "connect"));
        }
        co_return out;
    };
    // The handshakes count, as they do for the bots.
    double const cpu_before = threads_cpu_seconds(threads);
    std::vector<quic::Connection> clients = asio::co_spawn(runtime, connect_all(), asio::use_future).get();
    auto const started = Clock::now();
    go = true;
    std::vector<std::future<void>> senders;
    for (auto& connection : clients) {
        asio::co_spawn(runtime, drain(connection), asio::detached);
        senders.push_back(asio::co_spawn(runtime, send_evenly(connection, up), asio::use_future));
    }
    for (auto& sender : senders)
        sender.get();
    double const cpu = threads_cpu_seconds(threads) - cpu_before;
    std::printf("the QUIC layer alone: %llu connections, %.1f s of traffic, %.2f s of CPU time on the client side\n",
        static_cast<unsigned long long>(connections), std::chrono::duration<double>(Clock::now() - started).count(), cpu);
    for (auto& connection : clients)
        connection.close(0, "bye");
    work.reset();
    runtime.stop();
    for (auto& thread : threads)
        thread.join();
    return cpu;
}

} // namespace

int main(int argc, char** argv)
{
    uint64_t const count = bench::option(argc, argv, "--count", 200);
    uint64_t const seconds = bench::option(argc, argv, "--seconds", 20);
    // As many workers as `client --headless` gives the same bots, unless told.
    unsigned const workers = static_cast<unsigned>(bench::option(argc, argv, "--threads",
        client::headless_worker_count(count, std::thread::hardware_concurrency())));

    test::TempFolder folder;
    auto server = bench::start_test_server(folder);
    if (server.address.empty())
        fail("the test server did not start:\n" + server.process->output());

    client::Args args;
    args.headless = true;
    args.count = count;
    args.seconds = double(seconds);
    args.dev_auth = true;
    args.insecure = true;
    bench::BotRun const run = bench::run_bots(args, server.address, workers);
    server.process->stop();

    if (!run.result)
        fail(run.result.error().one_line() + "\n" + run.out + run.err);
    std::printf("%s%s", run.out.c_str(), run.err.c_str());
    Traffic const traffic = read_traffic(server.process->output());
    std::printf("%llu bots for %llu s: %.1f s of wall time, %.2f s of CPU time, %u worker thread(s)\n",
        static_cast<unsigned long long>(count), static_cast<unsigned long long>(seconds), run.wall_seconds,
        run.cpu_seconds, workers);
    std::printf("datagrams: %llu sent by the bots (%llu bytes each on average), %llu received (%llu bytes)\n",
        static_cast<unsigned long long>(traffic.up),
        static_cast<unsigned long long>(traffic.up ? traffic.up_bytes / traffic.up : 0),
        static_cast<unsigned long long>(traffic.down),
        static_cast<unsigned long long>(traffic.down ? traffic.down_bytes / traffic.down : 0));

    double const transport_cpu = replay_transport(traffic, std::max<uint64_t>(1, count), double(seconds), workers);

    double const bot_seconds = double(count) * double(seconds);
    std::printf("bot_cpu_ms_per_bot_second=%.3f\n", run.cpu_seconds * 1000.0 / bot_seconds);
    std::printf("bot_cpu_vs_transport=%.2f\n", transport_cpu > 0 ? run.cpu_seconds / transport_cpu : NAN);
    return 0;
}
