/*
 * Checks two start-up decisions by filling Args by hand and calling the choosing functions
 * directly: the client mode, and the server text taken from the first source that has one.
 */
#include "client/client_main.h"

#include <gtest/gtest.h>

namespace tervanix::client {
namespace {

TEST(ClientMode, ChosenFromHeadlessGmDutyAndCount)
{
    struct Case {
        bool headless;
        bool gm_duty;
        uint64_t count;
        std::optional<ClientMode> mode; // nullopt: refused
    };
    // A count of 2 is where a plain start turns headless; 0 and 1 stay graphical. GM duty is
    // refused at that same count, and with headless even at 0 or 1.
    Case const cases[] = {
        { false, false, 0, ClientMode::graphical },
        { false, false, 1, ClientMode::graphical },
        { false, false, 2, ClientMode::headless },
        { true, false, 0, ClientMode::headless },
        { true, false, 1, ClientMode::headless },
        { false, true, 0, ClientMode::gm_duty },
        { false, true, 1, ClientMode::gm_duty },
        { false, true, 2, std::nullopt },
        { true, true, 1, std::nullopt },
        { true, true, 0, std::nullopt },
    };
    for (const auto& c : cases) {
        Args args;
        args.headless = c.headless;
        args.gm_duty = c.gm_duty;
        args.count = c.count;
        auto const mode = choose_client_mode(args);
        if (c.mode) {
            // Must be an ASSERT, as the next line dereferences mode. The streamed values run
            // together: a failing { false, true, 2 } row prints falsetrue2.
            ASSERT_TRUE(mode) << c.headless << c.gm_duty << c.count;
            EXPECT_EQ(*mode, *c.mode) << c.headless << c.gm_duty << c.count;
        } else {
            ASSERT_FALSE(mode) << c.headless << c.gm_duty << c.count;
            EXPECT_EQ(mode.error().one_line(), "--gm-duty cannot be combined with headless or multi-client mode");
        }
    }
}

TEST(ServerText, CommandLineThenPackagedThenDefault)
{
    Args args;
    EXPECT_EQ(choose_server_text(args, std::nullopt), "127.0.0.1:7777");
    // The spaces survive because choosing does not trim; that is left to parsing.
    EXPECT_EQ(choose_server_text(args, " packaged.example:7777 "), " packaged.example:7777 ");
    args.server = "cli.example:1";
    EXPECT_EQ(choose_server_text(args, "packaged.example:7777"), "cli.example:1");
}

} // namespace
} // namespace tervanix::client
