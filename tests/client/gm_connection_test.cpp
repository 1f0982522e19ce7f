// The GM channel: pairing code rules, the secret text buffer, and the
// bootstrap exchange against the scripted loopback server over real QUIC.
#include "client/gm/gm_connection.h"

#include "tests/support/io_thread.h"
#include "tests/support/test_server.h"

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
namespace gs = net::gm_server;

constexpr std::string_view code = "ABCDE-FGHJK-MNPQR-STVWX";

TEST(GmPairingCode, NormalisesOrRefuses)
{
    struct Case {
        std::string_view typed;
        std::optional<std::string_view> canonical;
    };
    Case const cases[] = {
        { "ABCDE-FGHJK-MNPQR-STVWX", code },
        { "abcdefghjkmnpqrstvwx", code },
        { " ab cde\tfg-hjk\nmnp\r\fqrs--tvwx ", code },
        { "ABCDE-FGHJK-MNPQR-STVW", std::nullopt },   // 19
        { "ABCDE-FGHJK-MNPQR-STVWXY", std::nullopt }, // 21
        { "ABCDE-FGHJK-MNPQR-STVWI", std::nullopt },
        { "ABCDE-FGHJK-MNPQR-STVWL", std::nullopt },
        { "ABCDE-FGHJK-MNPQR-STVWO", std::nullopt },
        { "ABCDE-FGHJK-MNPQR-STVWU", std::nullopt },
        { "ABCDE-FGHJK-MNPQR-STV\vWX", std::nullopt },
        { "ABCDE-FGHJK-MNPQR-STV\xc3\xa9W", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases) {
        auto const parsed = parse_gm_pairing_code(c.typed);
        ASSERT_EQ(parsed.has_value(), c.canonical.has_value()) << c.typed;
        if (parsed) {
            EXPECT_EQ(parsed->reveal(), *c.canonical) << c.typed;
        }
    }
}

TEST(GmSecretText, KeepsAtMostSixtyFourCharacters)
{
    SecretString buffer;
    replace_secret_text(buffer, std::string(70, 'a'));
    EXPECT_EQ(buffer.size(), 64u);
    std::string accented;
    for (int i = 0; i < 70; ++i)
        accented += "\xc3\xa9";
    replace_secret_text(buffer, accented);
    EXPECT_EQ(buffer.size(), 128u); // 64 two-byte characters
    replace_secret_text(buffer, "short");
    EXPECT_EQ(buffer.reveal(), "short");
}

class GmChannelTest : public testing::Test {
protected:
    void SetUp() override
    {
        auto started = test::TestServer::start();
        ASSERT_TRUE(started) << started.error().one_line();
        server = std::move(*started);
        settings = GmConnectSettings { server->address(), "localhost", true };
    }

    Result<GmChannel> connect()
    {
        return test::run_on(io, [this]() -> asio::awaitable<Result<GmChannel>> {
            co_return co_await connect_gm_channel(settings);
        });
    }

    // Runs a bootstrap with the code on the thread, while the test plays the server.
    std::future<Result<void>> pair(GmChannel& channel, std::string typed)
    {
        return test::spawn_on(io, [&channel, typed]() -> asio::awaitable<Result<void>> {
            co_return co_await bootstrap_with_pairing_code(channel, typed);
        });
    }

    // The console's connection once its bootstrap request was read; null when none came.
    std::shared_ptr<test::TestConnection> accept_bootstrap()
    {
        auto console = server->accept();
        if (!console || !(*console)->read_gm_client_message())
            return nullptr;
        return *console;
    }

    std::unique_ptr<test::TestServer> server;
    GmConnectSettings settings;
    test::IoThread io;
};

TEST_F(GmChannelTest, AcceptedPairingKeepsTheNewTokenAndGoesOnDuty)
{
    auto channel = connect();
    ASSERT_TRUE(channel) << channel.error().one_line();
    EXPECT_EQ(channel->connection.alpn(), "tervanix-gm/1");
    auto done = pair(*channel, "abcde fghjk mnpqr stvwx");
    auto console = server->accept();
    ASSERT_TRUE(console);
    auto request = (*console)->read_gm_client_message();
    ASSERT_TRUE(request && *request);
    auto* bootstrap = std::get_if<net::gm_client::PairingBootstrap>(&**request);
    ASSERT_NE(bootstrap, nullptr);
    EXPECT_EQ(bootstrap->protocol_version, 3u);
    EXPECT_EQ(bootstrap->pairing_code.reveal(), code);
    net::GmPresenceProjection presence;
    presence.session_id = net::GmPresenceSessionId { 9 };
    ASSERT_TRUE((*console)->write_gm_server_message(gs::Accepted { presence, SecretString("token-1") }));
    auto result = done.get();
    ASSERT_TRUE(result) << result.error().one_line();
    ASSERT_TRUE(std::holds_alternative<gm_session::OnDuty>(channel->session_state));
    EXPECT_EQ(std::get<gm_session::OnDuty>(channel->session_state).presence, presence);
    ASSERT_TRUE(channel->duty_token);
    EXPECT_EQ(channel->duty_token->reveal(), "token-1");
}

TEST_F(GmChannelTest, TokenBootstrapKeepsTheSentTokenWhenNoneComesBack)
{
    auto channel = connect();
    ASSERT_TRUE(channel);
    auto done = test::spawn_on(io, [&]() -> asio::awaitable<Result<void>> {
        SecretString const token(std::string(256, 't'));
        co_return co_await bootstrap_with_duty_token(*channel, token);
    });
    auto console = server->accept();
    ASSERT_TRUE(console);
    auto request = (*console)->read_gm_client_message();
    ASSERT_TRUE(request && *request && std::holds_alternative<net::gm_client::TokenBootstrap>(**request));
    ASSERT_TRUE((*console)->write_gm_server_message(gs::Accepted { {}, std::nullopt }));
    ASSERT_TRUE(done.get());
    ASSERT_TRUE(channel->duty_token);
    EXPECT_EQ(channel->duty_token->size(), 256u);
}

TEST_F(GmChannelTest, RefusalIsAnOutcomeAndClosesTheConnection)
{
    auto channel = connect();
    ASSERT_TRUE(channel);
    auto done = pair(*channel, std::string(code));
    auto console = accept_bootstrap();
    ASSERT_TRUE(console);
    ASSERT_TRUE(console->write_gm_server_message(gs::Refused { net::GmRefusalCode::PairingUsed, "used" }));
    ASSERT_TRUE(done.get());
    EXPECT_EQ(channel->session_state,
        GmSessionState(gm_session::Refused { net::GmRefusalCode::PairingUsed, "used" }));
    auto closed = console->wait_closed();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->code, 0u);
    EXPECT_EQ(closed->reason, "GM bootstrap refused");
}

TEST_F(GmChannelTest, BootstrapFailures)
{
    struct Case {
        std::string name;
        std::function<void(test::TestConnection&)> server_does;
        std::string error;
    };
    std::vector<Case> const cases = {
        { "heartbeat first", [](test::TestConnection& c) { (void)c.write_gm_server_message(gs::Heartbeat { 1, 2 }); },
            "unexpected GM bootstrap response: " + net::wire_text(net::GmServerMessage(gs::Heartbeat { 1, 2 })) },
        { "too long", [](test::TestConnection& c) { (void)c.write_raw(std::vector<uint8_t> { 0x01, 0x10, 0, 0 }); },
            "incoming frame too large: 4097" },
        { "closed", [](test::TestConnection& c) { (void)c.finish_reliable(); }, "GM server closed" },
    };
    for (auto const& c : cases) {
        auto channel = connect();
        ASSERT_TRUE(channel);
        auto done = pair(*channel, std::string(code));
        auto console = accept_bootstrap();
        ASSERT_TRUE(console);
        c.server_does(*console);
        auto result = done.get();
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().one_line(), c.error) << c.name;
        EXPECT_TRUE(std::holds_alternative<gm_session::Pairing>(channel->session_state)) << c.name;
    }
}

TEST_F(GmChannelTest, MalformedSecretsAreRefusedBeforeAnythingIsSent)
{
    auto channel = connect();
    ASSERT_TRUE(channel);
    auto bad_code = pair(*channel, "ABCDE-FGHJK-MNPQR-STVWO").get();
    ASSERT_FALSE(bad_code);
    EXPECT_EQ(bad_code.error().one_line(), "malformed pairing code");
    for (size_t length : { size_t(0), size_t(257) }) {
        auto bad_token = test::run_on(io, [&]() -> asio::awaitable<Result<void>> {
            SecretString const token(std::string(length, 't'));
            co_return co_await bootstrap_with_duty_token(*channel, token);
        });
        ASSERT_FALSE(bad_token);
        EXPECT_EQ(bad_token.error().one_line(), "malformed GM duty token");
    }
    EXPECT_TRUE(std::holds_alternative<gm_session::Connecting>(channel->session_state));
    auto console = server->accept(300ms);
    ASSERT_TRUE(console);
    EXPECT_FALSE((*console)->read_gm_client_message(300ms)) << "nothing was sent";
}

TEST(GmEndOfDuty, ReturnsAtItsDeadlineWhenTheServerStopsReading)
{
    test::TestServerOptions options;
    options.stream_receive_window = 2048;
    auto server = test::TestServer::start(options);
    ASSERT_TRUE(server);
    test::IoThread io;
    GmConnectSettings const settings { (*server)->address(), "localhost", true };
    auto channel = test::run_on(io, [&]() -> asio::awaitable<Result<GmChannel>> {
        co_return co_await connect_gm_channel(settings);
    });
    ASSERT_TRUE(channel);
    // The server reads nothing: frames are written until one cannot be taken.
    auto const stuck = test::run_on(io, [&]() -> asio::awaitable<bool> {
        for (int i = 0; i < 10'000; ++i) {
            asio::steady_timer timer(co_await asio::this_coro::executor, 200ms);
            net::GmClientMessage const filler = net::gm_client::PilotAction { "r", {}, {}, std::string(1000, 'x') };
            auto outcome = co_await (write_gm_message_frame(*channel, filler)
                || timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
            if (outcome.index() == 1)
                co_return true;
        }
        co_return false;
    });
    ASSERT_TRUE(stuck);
    auto const started = std::chrono::steady_clock::now();
    test::run_on(io, [&]() -> asio::awaitable<void> {
        co_await send_end_duty_message(*channel, std::chrono::steady_clock::now() + 1s);
    });
    auto const took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 1500ms);
}

} // namespace
} // namespace tervanix::client
