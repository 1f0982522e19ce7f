#include "platform/quic/quic.h"

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <thread>

using namespace tervanix;
using namespace std::chrono_literals;

namespace {

struct Loop {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work { io.get_executor() };
    std::thread thread { [this] { io.run(); } };
    ~Loop()
    {
        work.reset();
        io.stop();
        thread.join();
    }
};

template<typename T>
T run_on(Loop& loop, asio::awaitable<T> task)
{
    auto future = asio::co_spawn(loop.io, std::move(task), asio::use_future);
    if (future.wait_for(20s) != std::future_status::ready) {
        ADD_FAILURE() << "timed out";
        std::abort();
    }
    return future.get();
}

std::vector<uint8_t> bytes(std::string_view text)
{
    return { text.begin(), text.end() };
}

TEST(Quic, HandshakeAndEcho)
{
    Loop server_loop;
    Loop client_loop;
    auto certificate = quic::make_self_signed_certificate({ "localhost" }, { "127.0.0.1" });
    ASSERT_TRUE(certificate) << certificate.error().one_line();
    quic::ServerSettings server_settings;
    server_settings.certificate_pem = certificate->certificate_pem;
    server_settings.private_key_pem = certificate->private_key_pem;
    server_settings.alpns = { bytes("tervanix-game/1") };
    auto server_config = quic::make_server_config(std::move(server_settings));
    ASSERT_TRUE(server_config) << server_config.error().one_line();
    auto server = quic::Endpoint::bind(server_loop.io.get_executor(), { asio::ip::make_address("127.0.0.1"), 0 });
    ASSERT_TRUE(server);
    (*server)->listen(*server_config);
    auto port = (*server)->local_endpoint().port();

    auto server_task = asio::co_spawn(server_loop.io, [&]() -> asio::awaitable<std::string> {
        auto connection = co_await (*server)->accept();
        if (!connection)
            co_return "accept: " + connection.error().one_line();
        auto stream = co_await connection->accept_bi();
        if (!stream)
            co_return "accept_bi: " + stream.error().one_line();
        std::vector<uint8_t> buffer(5);
        auto got = co_await stream->recv.read_exact(buffer);
        if (!got)
            co_return "read: " + got.error().one_line();
        auto wrote = co_await stream->send.write_all(buffer);
        if (!wrote)
            co_return "write: " + wrote.error().one_line();
        (void)stream->send.finish();
        auto info = co_await connection->closed();
        co_return info.description;
    }, asio::use_future);

    auto client = quic::Endpoint::bind(client_loop.io.get_executor(), { asio::ip::make_address("127.0.0.1"), 0 });
    ASSERT_TRUE(client);
    auto config = quic::make_client_config({ bytes("tervanix-game/1"), true });
    ASSERT_TRUE(config);
    auto result = run_on(client_loop, [&]() -> asio::awaitable<std::string> {
        auto connection = co_await (*client)->connect(*config, { asio::ip::make_address("127.0.0.1"), port }, "localhost");
        if (!connection)
            co_return "connect: " + connection.error().one_line();
        auto stream = co_await connection->open_bi();
        if (!stream)
            co_return "open: " + stream.error().one_line();
        auto hello = bytes("hello");
        auto wrote = co_await stream->send.write_all(hello);
        if (!wrote)
            co_return "write: " + wrote.error().one_line();
        std::vector<uint8_t> buffer(10);
        auto got = co_await stream->recv.read_exact(buffer);
        if (!got)
            co_return "read: " + got.error().one_line();
        connection->close(0, "bye");
        co_return std::string(buffer.begin(), buffer.begin() + *got);
    }());
    EXPECT_EQ(result, "hello");
    ASSERT_EQ(server_task.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(server_task.get(), "connection closed by peer: application code 0 \"bye\"");
}

} // namespace
