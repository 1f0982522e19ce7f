// The QUIC transport over loopback in one process: a server thread and a
// client thread, as the game client and the test server use them.
//   - reliable messages per second: framed client messages, encoded and
//     decoded with the real codec, from the client's write to the server's
//     decode of the last one;
//   - datagram round trips: a ship input datagram to the server and straight
//     back, one at a time.
// Last line: loopback_rtt_us=X, the median datagram round trip in microseconds.

#include "net/client_messages.h"
#include "net/framing.h"
#include "net/quic_config.h"
#include "net/quic_stream.h"
#include "tests/support/io_thread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

using namespace tervanix;
using Clock = std::chrono::steady_clock;

namespace {

// The run fails unless the server's count reaches exactly this number.
constexpr size_t RELIABLE_MESSAGES = 200'000;
// These first round trips are made but not recorded, so the figures leave out the start of the
// exchange.
constexpr size_t WARM_UP_ROUND_TRIPS = 200;
constexpr size_t ROUND_TRIPS = 5'000;

std::vector<uint8_t> bytes(std::string_view text)
{
    return { text.begin(), text.end() };
}

// Prints the result line with nan before exiting, so a reader of the last line finds the key on a
// failed run too. It ends the whole process, whichever thread calls it.
[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "transport bench: %s\n", what.c_str());
    std::printf("loopback_rtt_us=nan\n");
    std::exit(1);
}

// Unwraps a result or ends the bench through fail, with `what` naming the step that went wrong.
template<typename T>
T check(Result<T> result, const char* what)
{
    if (!result)
        fail(std::string(what) + ": " + result.error().one_line());
    // A Result<void> holds no value to move out, so that case returns nothing.
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// The server: counts and decodes every reliable frame, echoes every datagram.
asio::awaitable<void> serve(std::shared_ptr<quic::Endpoint> endpoint, size_t& decoded)
{
    auto connection = check(co_await endpoint->accept(), "accept");
    auto echo = [connection]() mutable -> asio::awaitable<void> {
        for (;;) {
            auto datagram = co_await connection.read_datagram();
            if (!datagram || !connection.send_datagram(*datagram))
                co_return;
        }
    };
    asio::co_spawn(co_await asio::this_coro::executor, echo(), asio::detached);
    auto stream = check(co_await connection.accept_bi(), "accept_bi");
    auto reader = net::byte_stream_reader(std::move(stream.recv));
    for (;;) {
        auto frame = co_await net::read_frame(*reader, net::MAX_FRAME_LEN);
        // An error and an empty frame both end the loop without a message. A stream that breaks
        // early therefore shows up only as a short count, which main compares with
        // RELIABLE_MESSAGES.
        if (!frame || !*frame)
            co_return;
        if (!net::decode_client_message(**frame))
            fail("a frame did not decode");
        ++decoded;
    }
}

} // namespace

int main()
{
    // Each side has its own thread, so main can block on one side's work while the other keeps
    // running.
    test::IoThread server_thread;
    test::IoThread client_thread;

    auto certificate = check(quic::make_self_signed_certificate({ "localhost" }, { "127.0.0.1" }), "certificate");
    quic::ServerSettings server_settings;
    server_settings.certificate_pem = certificate.certificate_pem;
    server_settings.private_key_pem = certificate.private_key_pem;
    server_settings.alpns = { bytes(net::GAME_ALPN) };
    auto server_config = check(quic::make_server_config(std::move(server_settings)), "server config");
    // Port 0 lets the system pick a free port. The client learns it from local_endpoint() when it
    // connects.
    auto server = check(quic::Endpoint::bind(server_thread.executor(), { asio::ip::make_address("127.0.0.1"), 0 }),
        "server bind");
    server->listen(server_config);
    size_t decoded = 0;
    // The server starts accepting before the client connects. The future becomes ready when serve
    // returns, which is after the message stream has ended.
    auto served = test::spawn_on(server_thread, [&]() { return serve(server, decoded); });

    auto client = check(quic::Endpoint::bind(client_thread.executor(), { asio::ip::make_address("127.0.0.1"), 0 }),
        "client bind");
    auto config = check(net::game_client_config(true), "client config");
    auto connection = check(test::run_on(client_thread, [&]() -> asio::awaitable<Result<quic::Connection>> {
        co_return co_await client->connect(config, server->local_endpoint(), "localhost");
    }), "connect");

    // Reliable messages, back to back on one stream.
    auto const message = net::hello_for_bot("bench-pilot");
    // The clock starts before the stream is opened, so the reliable figure includes opening it.
    auto const started = Clock::now();
    test::run_on(client_thread, [&]() -> asio::awaitable<void> {
        auto stream = check(co_await connection.open_bi(), "open_bi");
        auto writer = net::byte_stream_writer(std::move(stream.send));
        for (size_t i = 0; i < RELIABLE_MESSAGES; ++i) {
            // Encoded anew for each message, so that the cost of encoding is part of the measured
            // time.
            SecretBytes const payload = net::encode_client_message(message);
            check(co_await net::write_frame(*writer, payload.bytes(), net::MAX_FRAME_LEN), "write_frame");
        }
        // Ending the stream is what lets the server's read loop stop and `served` become ready.
        // Without it the wait below would run to its limit.
        check(co_await writer->finish(), "finish");
    });
    // The order of the two tests matters: `decoded` is written on the server thread, and is read
    // here only once the future is ready and the writing is over.
    if (served.wait_for(std::chrono::minutes(2)) != std::future_status::ready || decoded != RELIABLE_MESSAGES)
        fail("the server did not decode every message");
    double const reliable_seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // The payload plus four bytes of framing for each message.
    size_t const frame_bytes = 4 + net::encode_client_message(message).size();

    // Datagram round trips, one at a time.
    std::vector<uint8_t> const datagram
        = net::encode_client_datagram(net::client_datagram::ShipInput { 1234, net::FlightInput {} });
    std::vector<double> round_trips = test::run_on(client_thread, [&]() -> asio::awaitable<std::vector<double>> {
        std::vector<double> out;
        for (size_t i = 0; i < WARM_UP_ROUND_TRIPS + ROUND_TRIPS; ++i) {
            auto const sent = Clock::now();
            check(connection.send_datagram(datagram), "send_datagram");
            // Waits for the echo before the next send, so only one datagram is in flight and no
            // sample includes queueing behind another.
            check(co_await connection.read_datagram(), "read_datagram");
            // Passes 0 to 199 are dropped and 200 to 5,199 kept, which leaves 5,000 samples.
            if (i >= WARM_UP_ROUND_TRIPS)
                out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
        }
        co_return out;
    });
    // Both figures below are picked by position, so the samples must be in order first. With 5,000
    // of them the median is at index 2,500 and the 99th percentile at index 4,950.
    std::sort(round_trips.begin(), round_trips.end());
    double const median = round_trips[round_trips.size() / 2];
    double const p99 = round_trips[round_trips.size() * 99 / 100];

    connection.close(0, "bye");
    std::printf("reliable: %zu messages of %zu bytes framed in %.3f s: %.0f messages/s (%.1f MB/s)\n",
        RELIABLE_MESSAGES, frame_bytes, reliable_seconds, double(RELIABLE_MESSAGES) / reliable_seconds,
        double(RELIABLE_MESSAGES * frame_bytes) / reliable_seconds / 1e6);
    std::printf("datagram round trips: %zu, median %.1f us, 99th percentile %.1f us, smoothed rtt %.1f us\n",
        round_trips.size(), median, p99, double(connection.rtt().count()) / 1000.0);
    std::printf("loopback_rtt_us=%.1f\n", median);
    return 0;
}
