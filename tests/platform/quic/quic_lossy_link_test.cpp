// A QUIC connection through a relay that loses datagrams, carrying what a
// game session carries: the server's state datagrams at a steady rate and
// bursts of reliable frames, the client's small input datagrams. Under 30 %
// loss both ways, under half of everything lost for a long while, and
// through total outages of one way or both (everything in flight lost, the
// congestion window full): once the loss ends the datagrams must come at
// their rate again within seconds, each way, and every reliable byte must
// have arrived.

#include "platform/quic/quic.h"
#include "tests/support/io_thread.h"
#include "tests/support/lossy_relay.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

using namespace tervanix;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<uint8_t> game_protocol { 't', 'e', 's', 't' };

// A datagram older than this when it arrives is not fresh: it waited out the
// loss in a queue and was let through at its end.
constexpr auto fresh_datagram_age = 500ms;
// A rate counts as back once it has held for this many whole seconds running.
constexpr int rate_held_seconds = 3;

// `size` bytes of `fill` that carry the time they were made in their first
// eight, so that the receiver can tell fresh datagrams from a backlog.
std::vector<uint8_t> stamped(size_t size, uint8_t fill)
{
    std::vector<uint8_t> datagram(std::max<size_t>(size, 8), fill);
    int64_t const made = Clock::now().time_since_epoch().count();
    std::memcpy(datagram.data(), &made, sizeof(made));
    return datagram;
}

bool fresh(const std::vector<uint8_t>& datagram)
{
    if (datagram.size() < 8)
        return false;
    int64_t made = 0;
    std::memcpy(&made, datagram.data(), sizeof(made));
    return Clock::now() - Clock::time_point(Clock::duration(made)) < fresh_datagram_age;
}

asio::awaitable<void> pause_for(std::chrono::milliseconds duration)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

class QuicLossyLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto certificate = quic::make_self_signed_certificate({ "localhost" }, { "127.0.0.1" });
        ASSERT_TRUE(certificate) << certificate.error().one_line();
        quic::ServerSettings settings;
        settings.certificate_pem = certificate->certificate_pem;
        settings.private_key_pem = certificate->private_key_pem;
        settings.alpns = { game_protocol };
        auto server_config = quic::make_server_config(std::move(settings));
        ASSERT_TRUE(server_config) << server_config.error().one_line();
        server = quic::Endpoint::bind(server_loop.executor(), { asio::ip::address_v4::loopback(), 0 }).value();
        server->listen(*server_config);
        relay.emplace(server->local_endpoint(), test::LossyRelayOptions { .seed = 30, .loss = 0.0 });

        client = quic::Endpoint::bind(client_loop.executor(), { asio::ip::address_v4::loopback(), 0 }).value();
        auto client_config = quic::make_client_config({ .alpn = game_protocol, .insecure = true });
        ASSERT_TRUE(client_config) << client_config.error().one_line();
        auto connected = test::run_on(client_loop, [&]() -> asio::awaitable<Result<quic::Connection>> {
            co_return co_await client->connect(*client_config, relay->address(), "localhost");
        });
        ASSERT_TRUE(connected) << connected.error().one_line();
        client_side = *connected;
        auto accepted = test::run_on(server_loop, [&]() -> asio::awaitable<Result<quic::Connection>> {
            co_return co_await server->accept();
        });
        ASSERT_TRUE(accepted) << accepted.error().one_line();
        server_side = *accepted;
    }

    void TearDown() override
    {
        stopping = true;
        if (relay)
            relay->set_loss(0.0);
        if (client)
            client->close();
        if (server)
            server->close();
        // The tasks see the end and leave before the members they use go.
        std::this_thread::sleep_for(200ms);
    }

    // The server: every 66 ms a state of `parts` datagrams; the reliable
    // frames the test queues, written on one stream in order.
    asio::awaitable<void> serve(size_t parts)
    {
        auto stream = co_await server_side.open_bi();
        if (!stream)
            co_return;
        asio::co_spawn(co_await asio::this_coro::executor, send_states(parts), asio::detached);
        std::vector<uint8_t> const frame(300, 0x42);
        while (!stopping) {
            if (frames_due > 0) {
                --frames_due;
                if (!co_await stream->send.write_all(frame))
                    co_return;
                reliable_sent += frame.size();
                continue;
            }
            co_await pause_for(5ms);
        }
    }

    asio::awaitable<void> send_states(size_t parts)
    {
        while (!stopping) {
            for (size_t i = 0; i < parts; ++i)
                (void)server_side.send_datagram(stamped(1000, 0x17));
            co_await pause_for(66ms);
        }
    }

    // The server's side of the inputs: each one noted as it arrives.
    asio::awaitable<void> read_inputs()
    {
        while (!stopping) {
            auto datagram = co_await server_side.read_datagram();
            if (!datagram)
                co_return;
            if (fresh(*datagram))
                inputs_received.note();
        }
    }

    // The client: reads datagrams and the reliable stream, sends an input
    // datagram every 33 ms.
    asio::awaitable<void> play()
    {
        asio::co_spawn(co_await asio::this_coro::executor, send_inputs(), asio::detached);
        asio::co_spawn(co_await asio::this_coro::executor, read_reliable(), asio::detached);
        while (!stopping) {
            auto datagram = co_await client_side.read_datagram();
            if (!datagram)
                co_return;
            if (fresh(*datagram))
                datagrams_received.note();
        }
    }

    asio::awaitable<void> send_inputs()
    {
        while (!stopping) {
            (void)client_side.send_datagram(stamped(40, 0x01));
            co_await pause_for(33ms);
        }
    }

    asio::awaitable<void> read_reliable()
    {
        auto stream = co_await client_side.accept_bi();
        if (!stream)
            co_return;
        std::vector<uint8_t> buffer(4096);
        for (;;) {
            auto got = co_await stream->recv.read_some(buffer);
            if (!got || *got == 0)
                co_return;
            reliable_received += *got;
        }
    }

    // The server sends 20,000 bytes on a stream, so that the empty frame a
    // datagram shares its packet with takes a four-byte offset, and the
    // client reads them and counts the datagrams marked 1.
    void carry_a_stream_far_along()
    {
        constexpr size_t carried = 20'000; // past 16 KiB: the frame's offset takes 4 bytes
        auto opened = test::run_on(server_loop, [&]() -> asio::awaitable<Result<quic::BiStream>> {
            auto stream = co_await server_side.open_bi();
            if (stream) {
                auto written = co_await stream->send.write_all(std::vector<uint8_t>(carried, 0x42));
                if (!written)
                    co_return std::unexpected(written.error());
            }
            co_return stream;
        });
        ASSERT_TRUE(opened) << opened.error().one_line();
        far_stream = std::move(*opened);
        asio::co_spawn(client_loop.io(), read_reliable(), asio::detached);
        asio::co_spawn(client_loop.io(), count_marked(client_side, 1), asio::detached);
        for (auto const until = Clock::now() + 5s; Clock::now() < until && reliable_received < carried;)
            std::this_thread::sleep_for(20ms);
        ASSERT_EQ(reliable_received.load(), carried) << "the stream's bytes arrived";
    }

    // The size of the packet that carries a datagram of `size` bytes alone:
    // sent on a second connection through the relay, which has no stream and
    // so no frame to share it with.
    size_t bare_packet_size(size_t size)
    {
        auto other = quic::Endpoint::bind(client_loop.executor(), { asio::ip::address_v4::loopback(), 0 }).value();
        auto client_config = quic::make_client_config({ .alpn = game_protocol, .insecure = true });
        EXPECT_TRUE(client_config);
        auto connected = test::run_on(client_loop, [&]() -> asio::awaitable<Result<quic::Connection>> {
            co_return co_await other->connect(*client_config, relay->address(), "localhost");
        });
        EXPECT_TRUE(connected);
        auto accepted = test::run_on(server_loop, [&]() -> asio::awaitable<Result<quic::Connection>> {
            co_return co_await server->accept();
        });
        EXPECT_TRUE(accepted);
        if (!connected || !accepted) {
            other->close();
            ADD_FAILURE() << "a second connection through the relay";
            return 0;
        }
        asio::co_spawn(client_loop.io(), count_marked(*connected, 2), asio::detached);
        std::this_thread::sleep_for(300ms); // the handshake's last packets are through
        size_t const from = relay->sizes_to_client().size();
        test::run_on(server_loop, [&]() -> asio::awaitable<void> {
            (void)accepted->send_datagram(std::vector<uint8_t>(size, 2));
            co_return;
        });
        for (auto const until = Clock::now() + 5s; Clock::now() < until && marked_received[2] < 1;)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(marked_received[2].load(), 1) << "the bare datagram arrived";
        auto const sizes = relay->sizes_to_client(from);
        size_t const packet = sizes.empty() ? 0 : *std::ranges::max_element(sizes);
        other->close();
        EXPECT_GT(packet, size) << "the packet of a bare datagram of " << size << " bytes";
        return packet;
    }

    // Of the packets of `sizes`, those that carry a datagram of `size` bytes
    // (the only packets that large), and those of them no larger than the
    // datagram is in a packet alone (`bare`). A packet number takes 1 to 4
    // bytes, so a bare packet is at most 3 bytes larger than the measured
    // one; the empty frame at a four-byte offset adds 7.
    struct DatagramPackets {
        size_t packets = 0;
        size_t bare = 0;
    };
    static DatagramPackets datagram_packets(const std::vector<size_t>& sizes, size_t size, size_t bare)
    {
        DatagramPackets counted;
        for (size_t packet : sizes) {
            if (packet < size)
                continue;
            ++counted.packets;
            if (packet <= bare + 3)
                ++counted.bare;
        }
        return counted;
    }

    // The stream carried far along, the largest datagram the server may send
    // on it and the size of its packet sent bare.
    void ready_the_largest_datagram_on_a_far_stream()
    {
        carry_a_stream_far_along();
        ASSERT_FALSE(HasFatalFailure());
        largest = server_side.max_datagram_size();
        ASSERT_GT(largest, 1000u);
        bare = bare_packet_size(largest);
        ASSERT_FALSE(HasFatalFailure());
    }
    DatagramPackets largest_datagram_packets(size_t sizes_from) const
    {
        return datagram_packets(relay->sizes_to_client(sizes_from), largest, bare);
    }
    void expect_none_bare(const DatagramPackets& carried) const
    {
        EXPECT_EQ(carried.bare, 0u) << "of " << carried.packets << " packets carrying a datagram of " << largest
                                    << " bytes, " << carried.bare << " were no larger than it is bare (" << bare
                                    << " bytes)";
    }

    // One datagram of the largest size the server may send now, marked 1.
    void send_largest_datagram()
    {
        test::run_on(server_loop, [&]() -> asio::awaitable<void> {
            (void)server_side.send_datagram(std::vector<uint8_t>(server_side.max_datagram_size(), 1));
            co_return;
        });
    }

    // A client that counts the datagrams whose first byte is its mark.
    asio::awaitable<void> count_marked(quic::Connection connection, uint8_t mark)
    {
        while (!stopping) {
            auto datagram = co_await connection.read_datagram();
            if (!datagram)
                co_return;
            if (!datagram->empty() && datagram->front() == mark)
                ++marked_received[mark];
        }
    }

    // Declared first: they outlive the endpoints.
    test::IoThread server_loop;
    test::IoThread client_loop;
    std::shared_ptr<quic::Endpoint> server;
    std::shared_ptr<quic::Endpoint> client;
    std::optional<test::LossyRelay> relay;
    quic::Connection client_side;
    quic::Connection server_side;
    std::optional<quic::BiStream> far_stream; // kept open: its frames ride with the datagrams
    size_t largest = 0; // the largest datagram the server may send on the far stream
    size_t bare = 0;    // the size of its packet sent alone
    test::ArrivalLog datagrams_received;
    test::ArrivalLog inputs_received;
    std::array<std::atomic<int>, 3> marked_received {};
    std::atomic<uint64_t> reliable_received { 0 };
    std::atomic<bool> stopping { false };
    std::atomic<int> frames_due { 0 };
    std::atomic<uint64_t> reliable_sent { 0 };
};

TEST_F(QuicLossyLink, StateDatagramsComeBackAtTheirRateSoonAfterABurstUnderThirtyPercentLoss)
{
    constexpr size_t parts = 3;
    asio::co_spawn(server_loop.io(), serve(parts), asio::detached);
    asio::co_spawn(client_loop.io(), play(), asio::detached);
    frames_due = 1; // the stream is known to the client once it carries something
    std::this_thread::sleep_for(1500ms);
    size_t const clean_rate = datagrams_received.in_second_before(Clock::now());
    ASSERT_GE(clean_rate, 10u) << "states flow before the loss";

    relay->set_loss(0.3);
    auto const loss_started = Clock::now();
    // A burst: twenty events, five a second, each a few reliable frames.
    for (int event = 0; event < 20; ++event) {
        frames_due += 4;
        std::this_thread::sleep_for(200ms);
    }
    std::this_thread::sleep_for(1s);
    relay->set_loss(0.0);
    auto const loss_ended = Clock::now();

    bool back = false;
    for (auto const until = loss_ended + 5s; Clock::now() < until && !back;) {
        std::this_thread::sleep_for(50ms);
        back = datagrams_received.in_second_before(Clock::now()) >= (clean_rate + 1) / 2;
    }
    auto const relayed = relay->counts();
    EXPECT_TRUE(back) << "datagrams per second from the start of the loss: "
                      << datagrams_received.per_second_since(loss_started) << "(clean " << clean_rate
                      << "); relayed to the server " << relayed.to_server << " lost " << relayed.lost_to_server
                      << ", to the client " << relayed.to_client << " lost " << relayed.lost_to_client
                      << "; reliable bytes " << reliable_received << " of " << reliable_sent << "; connection "
                      << (client_side.close_info() ? client_side.close_info()->description : std::string("open"));
    for (auto const until = Clock::now() + 5s; Clock::now() < until && reliable_received < reliable_sent;)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(reliable_received.load(), reliable_sent.load()) << "every reliable frame arrived";
}

// The relay stands in for a NAT: a second client through it is told apart
// from the first, and each gets the datagrams meant for it.
TEST_F(QuicLossyLink, TwoClientsThroughOneRelayEachGetTheirOwnDatagrams)
{
    auto other = quic::Endpoint::bind(client_loop.executor(), { asio::ip::address_v4::loopback(), 0 }).value();
    auto client_config = quic::make_client_config({ .alpn = game_protocol, .insecure = true });
    ASSERT_TRUE(client_config) << client_config.error().one_line();
    auto connected = test::run_on(client_loop, [&]() -> asio::awaitable<Result<quic::Connection>> {
        co_return co_await other->connect(*client_config, relay->address(), "localhost");
    });
    ASSERT_TRUE(connected) << connected.error().one_line();
    quic::Connection other_side = *connected;
    auto accepted = test::run_on(server_loop, [&]() -> asio::awaitable<Result<quic::Connection>> {
        co_return co_await server->accept();
    });
    ASSERT_TRUE(accepted) << accepted.error().one_line();
    quic::Connection other_server_side = *accepted;

    // Each client counts the datagrams that carry its own mark.
    asio::co_spawn(client_loop.io(), count_marked(client_side, 1), asio::detached);
    asio::co_spawn(client_loop.io(), count_marked(other_side, 2), asio::detached);
    auto const first_got = [&] { return marked_received[1].load(); };
    auto const second_got = [&] { return marked_received[2].load(); };
    // Nothing is lost on the way: every one of them must arrive.
    constexpr int sent = 60;
    for (int i = 0; i < sent; ++i) {
        test::run_on(server_loop, [&]() -> asio::awaitable<void> {
            (void)server_side.send_datagram(std::vector<uint8_t>(40, 1));
            (void)other_server_side.send_datagram(std::vector<uint8_t>(40, 2));
            co_return;
        });
        std::this_thread::sleep_for(20ms);
    }
    for (auto const until = Clock::now() + 5s; Clock::now() < until && (first_got() < sent || second_got() < sent);)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(first_got(), sent) << "datagrams for the first client";
    EXPECT_EQ(second_got(), sent) << "datagrams for the second client";
    EXPECT_EQ(relay->counts().clients, 2u);
    stopping = true;
    other->close();
}

// A datagram of the largest size the connection offers still shares its
// packet with the empty STREAM frame that keeps it under the loss timer, even
// on a stream far enough along that the frame's offset takes four bytes:
// every datagram is one packet, none a frame-only packet and a bare datagram,
// and each such packet is the frame's room larger than the same datagram
// sent bare on a connection with no stream.
TEST_F(QuicLossyLink, TheLargestDatagramSharesItsPacketWithTheFrameOnAStreamFarAlong)
{
    ready_the_largest_datagram_on_a_far_stream();
    ASSERT_FALSE(HasFatalFailure());
    constexpr int sent = 20;
    uint64_t const packets_before = relay->counts().to_client;
    size_t const sizes_from = relay->sizes_to_client().size();
    for (int i = 0; i < sent; ++i) {
        send_largest_datagram();
        std::this_thread::sleep_for(20ms);
    }
    for (auto const until = Clock::now() + 5s; Clock::now() < until && marked_received[1] < sent;)
        std::this_thread::sleep_for(20ms);
    uint64_t const packets = relay->counts().to_client - packets_before;
    EXPECT_EQ(marked_received[1].load(), sent) << "every datagram of " << largest << " bytes arrived";
    // The client's acknowledgements carry a PING every few packets, and each
    // is acknowledged in a packet of its own; a datagram sent apart from its
    // frame would make two packets.
    EXPECT_LT(packets, uint64_t(sent + sent / 2)) << "packets toward the client for " << sent << " datagrams of " << largest
                                           << " bytes";
    auto const carried = largest_datagram_packets(sizes_from);
    EXPECT_EQ(carried.packets, size_t(sent));
    expect_none_bare(carried);
}

// When the server owes an acknowledgement as a datagram of the largest size
// goes out, the ACK is written ahead of the datagram's frame and leaves the
// datagram no room beside it: the datagram must go with a frame of its own in
// the next packet, not bare. With the client's datagrams coming every few
// milliseconds the server owes one often.
TEST_F(QuicLossyLink, TheLargestDatagramAfterAnAcknowledgementStillHasItsFrame)
{
    ready_the_largest_datagram_on_a_far_stream();
    ASSERT_FALSE(HasFatalFailure());

    std::atomic<bool> busy { true };
    asio::co_spawn(client_loop.io(), [&]() -> asio::awaitable<void> {
        while (busy) {
            (void)client_side.send_datagram(std::vector<uint8_t>(40, 0x03));
            co_await pause_for(2ms);
        }
    }, asio::detached);
    size_t const sizes_from = relay->sizes_to_client().size();
    constexpr int sent = 200;
    for (int i = 0; i < sent; ++i) {
        send_largest_datagram();
        std::this_thread::sleep_for(10ms);
    }
    busy = false;
    for (auto const until = Clock::now() + 5s; Clock::now() < until && marked_received[1] < sent;)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(marked_received[1].load(), sent) << "every datagram arrived";
    auto const carried = largest_datagram_packets(sizes_from);
    EXPECT_GE(carried.packets, size_t(sent));
    expect_none_bare(carried);
    std::this_thread::sleep_for(50ms); // the client's sender sees the end
}

// An outage of one way, the other or both, or a long stretch of heavy loss:
// the shares lost toward the server and toward the client, for how long, and
// whether reliable frames are sent meanwhile. A blackout in a quiet moment
// loses nothing but datagrams, the packets that are hardest to recover from.
struct Outage {
    const char* name;
    double to_server;
    double to_client;
    std::chrono::milliseconds lasts;
    bool reliable_meanwhile;
    // How soon after the loss ends both ways must be back at half their rate.
    std::chrono::milliseconds recovers_within = std::chrono::seconds(5);
};

// Named in test listings by its name, not its bytes.
void PrintTo(const Outage& outage, std::ostream* out)
{
    *out << outage.name;
}

class QuicLinkOutage : public QuicLossyLink, public ::testing::WithParamInterface<Outage> { };

TEST_P(QuicLinkOutage, InputsAndStatesComeBackAtTheirRatesSoonAfterTheEnd)
{
    Outage const outage = GetParam();
    constexpr size_t parts = 3;
    asio::co_spawn(server_loop.io(), serve(parts), asio::detached);
    asio::co_spawn(server_loop.io(), read_inputs(), asio::detached);
    asio::co_spawn(client_loop.io(), play(), asio::detached);
    frames_due = 1; // the stream is known to the client once it carries something
    std::this_thread::sleep_for(1500ms);
    size_t const clean_states = datagrams_received.in_second_before(Clock::now());
    size_t const clean_inputs = inputs_received.in_second_before(Clock::now());
    ASSERT_GE(clean_states, 10u) << "states flow before the loss";
    ASSERT_GE(clean_inputs, 20u) << "inputs flow before the loss";

    relay->set_loss(outage.to_server, outage.to_client);
    auto const loss_started = Clock::now();
    // Reliable frames now and then all through it, as events come, or none.
    for (auto const until = loss_started + outage.lasts; Clock::now() < until;) {
        if (outage.reliable_meanwhile)
            frames_due += 2;
        std::this_thread::sleep_for(250ms);
    }
    relay->set_loss(0.0);
    auto const loss_ended = Clock::now();

    // Back at half their clean rates in time, and held there: the seconds
    // that follow the first at that rate must keep to it too.
    auto const at_rate = [](const test::ArrivalLog& log, size_t clean) {
        return log.holds_rate((clean + 1) / 2, rate_held_seconds, Clock::now());
    };
    bool states_back = false;
    bool inputs_back = false;
    for (auto const until = loss_ended + outage.recovers_within + std::chrono::seconds(rate_held_seconds - 1);
         Clock::now() < until && !(states_back && inputs_back);) {
        std::this_thread::sleep_for(50ms);
        states_back = states_back || at_rate(datagrams_received, clean_states);
        inputs_back = inputs_back || at_rate(inputs_received, clean_inputs);
    }
    auto const relayed = relay->counts();
    std::string const story = std::string("; relayed to the server ") + std::to_string(relayed.to_server) + " lost "
        + std::to_string(relayed.lost_to_server) + ", to the client " + std::to_string(relayed.to_client) + " lost "
        + std::to_string(relayed.lost_to_client) + "; connection "
        + (client_side.close_info() ? client_side.close_info()->description : std::string("open"));
    EXPECT_TRUE(states_back) << "states per second from the start of the loss: "
                             << datagrams_received.per_second_since(loss_started) << "(clean " << clean_states << ")"
                             << story;
    EXPECT_TRUE(inputs_back) << "inputs per second from the start of the loss: "
                             << inputs_received.per_second_since(loss_started) << "(clean " << clean_inputs << ")"
                             << story;
    for (auto const until = Clock::now() + 5s; Clock::now() < until && reliable_received < reliable_sent;)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(reliable_received.load(), reliable_sent.load()) << "every reliable frame arrived";
}

INSTANTIATE_TEST_SUITE_P(Outages, QuicLinkOutage,
    ::testing::Values(Outage { "BlackoutBothWays", 1.0, 1.0, 2500ms, false },
        Outage { "BlackoutTowardTheClient", 0.0, 1.0, 2500ms, false },
        Outage { "BlackoutTowardTheServer", 1.0, 0.0, 2500ms, false },
        // Twenty seconds of heavy loss both ways can leave a sender whose
        // window is full of lost packets waiting out its probe timeout,
        // which doubles with every unanswered round and has no cap (about
        // 31 ms doubled nine times by the loss's end: the next probe may be
        // up to some 12 s away). What is checked is that the link comes back
        // by itself by then, with no packet lost for good.
        Outage { "HalfLostBothWaysForTwentySeconds", 0.5, 0.5, 20s, true, 20s }),
    [](const ::testing::TestParamInfo<Outage>& info) { return std::string(info.param.name); });

} // namespace
