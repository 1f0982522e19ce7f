// The GM duty stream over real QUIC on loopback: the console pairs, the
// loopback server accepts and hands out a duty token, then the console
// observes a zone and reads its traffic.

#include "net/framing.h"
#include "net/gm_messages.h"
#include "net/quic_config.h"
#include "net/quic_stream.h"
#include "tests/support/family_samples.h"
#include "tests/support/io_thread.h"
#include "tests/support/server_samples.h"
#include "tests/support/test_server.h"

#include <gtest/gtest.h>

namespace tervanix::net {
namespace {

using test::IoThread;
using test::TestServer;

// Runs one duty session end to end over a single bidirectional QUIC stream. The console's half
// goes through the send and receive lambdas, which encode, frame and decode on the client's
// IoThread; the server's half is the object that accept returns. Each step writes on one side and
// then reads on the other, so the order matters: bootstrap, accept, duty token, attach, zone
// traffic. A failed step ends the test, because the later reads depend on it.
TEST(GmDutyStream, PairsAndObserves)
{
    auto started = TestServer::start();
    ASSERT_TRUE(started) << started.error().one_line();
    std::unique_ptr<TestServer> server = std::move(*started);
    // Declared ahead of the endpoint, connection and stream, so it is destroyed after them and its
    // executor outlives them.
    IoThread client;

    auto config = gm_client_config(true);
    ASSERT_TRUE(config);
    // Port 0 lets the system pick a free port, so runs side by side do not collide.
    auto endpoint = quic::Endpoint::bind(client.executor(), { asio::ip::address(asio::ip::address_v4::any()), 0 });
    ASSERT_TRUE(endpoint);
    auto connection = test::run_on(client, [&]() -> asio::awaitable<Result<quic::Connection>> {
        co_return co_await (*endpoint)->connect(*config, server->address(), "localhost");
    });
    ASSERT_TRUE(connection) << connection.error().one_line();
    EXPECT_EQ(connection->alpn(), GM_ALPN);
    auto stream = test::run_on(client, [&]() -> asio::awaitable<Result<quic::BiStream>> {
        co_return co_await connection->open_bi();
    });
    ASSERT_TRUE(stream);
    auto writer = byte_stream_writer(std::move(stream->send));
    auto reader = byte_stream_reader(std::move(stream->recv));

    auto send = [&](const GmClientMessage& message) {
        return test::run_on(client, [&]() -> asio::awaitable<Result<void>> {
            SecretBytes const payload = encode_protocol_message(message);
            co_return co_await write_frame(*writer, payload.bytes(), MAX_FRAME_LEN);
        });
    };
    auto receive = [&]() {
        return test::run_on(client, [&]() -> asio::awaitable<std::expected<GmServerMessage, std::string>> {
            auto frame = co_await read_frame(*reader, MAX_FRAME_LEN);
            // A read can fail, or succeed with an empty optional; both must be ruled out before
            // **frame is dereferenced below.
            if (!frame || !*frame)
                co_return std::unexpected(std::string("no frame"));
            auto message = decode_gm_message(**frame);
            if (!message)
                co_return std::unexpected(message.error().display());
            co_return std::move(*message);
        });
    };

    // A QUIC peer learns of a stream when the first bytes arrive on it, so the bootstrap is sent
    // before the server is asked to accept.
    ASSERT_TRUE(send(gm_pairing_bootstrap(SecretString("ABCDE-FGHJK-MNPQR-STVWX"))));
    auto accepted_connection = server->accept();
    ASSERT_TRUE(accepted_connection) << accepted_connection.error().one_line();
    auto side = *accepted_connection;
    EXPECT_EQ(side->alpn(), GM_ALPN);
    auto bootstrap = side->read_gm_client_message();
    ASSERT_TRUE(bootstrap && *bootstrap);
    // The text form hides the code while the decoded value still carries it, so both are checked
    // on the same message.
    EXPECT_EQ(wire_text(**bootstrap), "GmClientMessage::PairingBootstrap([REDACTED])");
    EXPECT_EQ(std::get<gm_client::PairingBootstrap>(**bootstrap).pairing_code.reveal(), "ABCDE-FGHJK-MNPQR-STVWX");

    auto all = samples::gm_server_messages();
    ASSERT_TRUE(side->write_gm_server_message(all[0]));
    auto answer = receive();
    ASSERT_TRUE(answer) << answer.error();
    auto* accepted = std::get_if<gm_server::Accepted>(&*answer);
    ASSERT_NE(accepted, nullptr);
    auto token = take_accepted_duty_token(*accepted);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->reveal(), "duty-token-123");

    ASSERT_TRUE(send(gm_client::AttachObserver { ZoneId { 2 }, { -1, 5 } }));
    auto attach = side->read_gm_client_message();
    ASSERT_TRUE(attach && *attach);
    EXPECT_EQ(std::get<gm_client::AttachObserver>(**attach).zone, ZoneId { 2 });

    // The zone's traffic, as a player's client would get it.
    for (size_t index : { size_t(3), size_t(6), size_t(7), size_t(2) }) {
        // Each message is read back before the next one is written, so a mismatch points at one
        // sample index. Sample 0 is the acceptance already consumed above.
        ASSERT_TRUE(side->write_gm_server_message(all[index]));
        auto observed = receive();
        ASSERT_TRUE(observed) << observed.error();
        EXPECT_EQ(*observed, all[index]) << wire_text(*observed);
    }
    side->close(0, "done");
}

} // namespace
} // namespace tervanix::net
