// The chat lane of the test universe over QUIC on loopback, as a client
// whose chat is new (as after every world entry) finds it: its empty resume
// is answered with the recent lines of the global and system channels, to
// be caught up on page by page; a resume that names its channels is told
// only of what it missed.

#include "client/connection.h"
#include "tests/client/universe/universe_connection.h"
#include "tests/support/universe/universe_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tervanix::client::universe_chat_resume_test {
namespace {

using namespace std::chrono_literals;
namespace csm = net::chat_server_message;
namespace ccm = net::chat_client_message;
namespace ccr = net::chat_channel_ref;

constexpr const char* pilot_name = "Listener";
constexpr const char* herald = "Herald";
constexpr int system_lines = 60;

class UniverseChatResume : public UniverseConnectionTest {
protected:
    void SetUp() override
    {
        auto started = test::UniverseServer::start({});
        ASSERT_TRUE(started) << started.error().one_line();
        server = std::move(*started);
        // Talk that was going on before the pilot came.
        ASSERT_TRUE(server->add_bot_pilot(herald));
        for (int line = 1; line <= system_lines; ++line)
            ASSERT_TRUE(server->bot_say(herald, "line " + std::to_string(line)));
        ASSERT_TRUE(server->bot_say(herald, "hail", true));
        ASSERT_TRUE(server->bot_say(herald, "fair winds", true));
        auto opened = open_named_connection(io, server->address(), pilot_name);
        ASSERT_TRUE(opened) << opened.error().one_line();
        connection.emplace(std::move(*opened));
    }

    void between_polls() override
    {
        while (auto event = connection->chat.try_receive())
            if (auto* chat = std::get_if<connection_event::Chat>(&*event))
                chat_messages.push_back(std::move(chat->message));
    }

    void request(net::ChatRequest message)
    {
        auto sent = test::run_on(io, [&]() -> asio::awaitable<Result<void>> {
            co_return send_chat_lane_request(*connection, std::move(message));
        });
        ASSERT_TRUE(sent) << sent.error().one_line();
    }

    template<typename T>
    std::vector<T> chat_since(size_t mark) const
    {
        std::vector<T> found;
        for (size_t i = mark; i < chat_messages.size(); ++i)
            if (auto const* message = std::get_if<T>(&chat_messages[i]))
                found.push_back(*message);
        return found;
    }

    // Resumes with the cursors and takes the whole answer (it ends with the
    // conversation summaries); the gaps it named.
    std::vector<csm::Gap> resume(std::vector<net::ChatCursor> cursors)
    {
        size_t const mark = chat_messages.size();
        request(ccm::Resume { std::move(cursors) });
        EXPECT_TRUE(run_until([&] { return !chat_since<csm::ConversationSummaries>(mark).empty(); }))
            << "the resume was answered";
        return chat_since<csm::Gap>(mark);
    }

    // Catches up on one channel from `after` as the client does; the lines that came.
    std::vector<std::string> catch_up(const net::ChatChannelRef& channel, uint64_t after)
    {
        size_t const mark = chat_messages.size();
        net::ChatRequestId id;
        id.bytes[0] = uint8_t(after + 1);
        request(ccm::CatchUp { id, channel, after, 50 });
        EXPECT_TRUE(run_until([&] { return !chat_since<csm::CatchUpChunk>(mark).empty(); })) << "a catch-up page came";
        std::vector<std::string> lines;
        for (auto const& chunk : chat_since<csm::CatchUpChunk>(mark)) {
            EXPECT_FALSE(chunk.more_after) << "one page holds the recent lines";
            for (auto const& message : chunk.messages)
                lines.push_back(message.body);
        }
        return lines;
    }

    std::vector<net::ChatServerMessage> chat_messages;
};

TEST_F(UniverseChatResume, AnEmptyResumeIsAnsweredWithTheRecentLinesOfEachChannelThePilotReads)
{
    ASSERT_TRUE(run_until([&] { return !chat_since<csm::Bootstrap>(0).empty(); }, 20s)) << "the chat lane opened";
    net::ZoneId const zone = chat_since<csm::Bootstrap>(0).front().value.membership.zone;
    net::ChatChannelRef const system = ccr::System { zone };
    net::ChatChannelRef const global = ccr::Global {};

    auto const gaps = resume({});
    ASSERT_EQ(gaps.size(), 2u) << "a gap for the global and the system channel";
    EXPECT_EQ(gaps[0], (csm::Gap { global, 0 })) << "both global lines";
    EXPECT_EQ(gaps[1], (csm::Gap { system, system_lines - 50 })) << "the last page of the system's lines";

    std::vector<std::string> recent;
    for (int line = system_lines - 49; line <= system_lines; ++line)
        recent.push_back("line " + std::to_string(line));
    EXPECT_EQ(catch_up(system, gaps[1].after), recent);
    EXPECT_EQ(catch_up(global, gaps[0].after), (std::vector<std::string> { "hail", "fair winds" }));

    // A chat that holds the channels' newest lines is told of no gap.
    EXPECT_TRUE(resume({ { system, system_lines }, { global, 2 } }).empty());
    ASSERT_TRUE(server->bot_say(herald, "one more"));
    EXPECT_EQ(resume({ { system, system_lines } }), (std::vector<csm::Gap> { { system, system_lines } }))
        << "only the line it missed, on the channel it named";
}

} // namespace
} // namespace tervanix::client::universe_chat_resume_test
