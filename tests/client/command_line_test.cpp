/*
 * Feeds argument lists to parse_command_line and checks both sides of its answer: the filled Args,
 * or a CommandLineExit with a status and the text to print. The parse helper puts the program name
 * in front, so the tests list only what follows it. Tables cover accepted and refused values, with
 * the refusals' first lines compared word for word, and further tests look at suggestions, the
 * help text and camera positions. Changing an option, its default or its wording can therefore
 * touch several tables here.
 */
#include "client/command_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace tervanix::client {
namespace {

std::expected<Args, CommandLineExit> parse(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "client");
    return parse_command_line(arguments);
}

// Options without a default stay nullopt, so a caller can tell an absent --zoom or --camera from
// any number the user might give.
TEST(CommandLine, NoArgumentsGiveTheDefaults)
{
    auto const args = parse({});
    ASSERT_TRUE(args) << args.error().text;
    EXPECT_EQ(args->server, std::nullopt);
    EXPECT_EQ(args->name, "pilot");
    EXPECT_EQ(args->server_name, std::nullopt);
    EXPECT_FALSE(args->headless);
    EXPECT_EQ(args->count, 1u);
    EXPECT_EQ(args->seconds, 30.0);
    EXPECT_FALSE(args->insecure);
    EXPECT_FALSE(args->dev_auth);
    EXPECT_EQ(args->account_ui, AccountUi::Tervanix);
    EXPECT_FALSE(args->gm_duty);
    EXPECT_EQ(args->cruise_seconds, 8.0);
    EXPECT_EQ(args->assets, std::nullopt);
    EXPECT_FALSE(args->autopilot);
    EXPECT_EQ(args->camera, std::nullopt);
    EXPECT_EQ(args->zoom, std::nullopt);
    EXPECT_FALSE(args->hostile);
    EXPECT_FALSE(args->miner);
    EXPECT_FALSE(args->jumper);
}

struct Accepted {
    std::vector<std::string> arguments;
    std::function<void(const Args&)> check;
};

TEST(CommandLine, AcceptedValues)
{
    // The rows sit on the edges of what is allowed. A count takes a leading plus, zero, and
    // 18446744073709551615, the largest 64-bit value; a duration may be zero. Text is kept as
    // typed, so the spaces around the server name survive, while the camera trims around each
    // number: "10 , -5" gives 10 and -5. A value may follow its option after a space or an equals
    // sign, and a leading hyphen, as in --zoom -2, doesn't turn it into an option.
    Accepted const cases[] = {
        { { "--server", "example.org:7777" }, [](const Args& a) { EXPECT_EQ(a.server, "example.org:7777"); } },
        // Any text at parse time; its form is checked later, by the modes that use it.
        { { "--server=not an address" }, [](const Args& a) { EXPECT_EQ(a.server, "not an address"); } },
        { { "--name", "Ödön" }, [](const Args& a) { EXPECT_EQ(a.name, "Ödön"); } },
        { { "--server-name", "  game.example  " }, [](const Args& a) { EXPECT_EQ(a.server_name, "  game.example  "); } },
        { { "--count", "+3" }, [](const Args& a) { EXPECT_EQ(a.count, 3u); } },
        { { "--count", "0" }, [](const Args& a) { EXPECT_EQ(a.count, 0u); } },
        { { "--count=18446744073709551615" }, [](const Args& a) { EXPECT_EQ(a.count, UINT64_MAX); } },
        { { "--seconds", "0.5" }, [](const Args& a) { EXPECT_EQ(a.seconds, 0.5); } },
        { { "--seconds", "0" }, [](const Args& a) { EXPECT_EQ(a.seconds, 0.0); } },
        { { "--cruise-seconds", "2.5" }, [](const Args& a) { EXPECT_EQ(a.cruise_seconds, 2.5); } },
        { { "--insecure", "true" }, [](const Args& a) { EXPECT_TRUE(a.insecure); } },
        { { "--insecure=false" }, [](const Args& a) { EXPECT_FALSE(a.insecure); } },
        { { "--account-ui", "legacy" }, [](const Args& a) { EXPECT_EQ(a.account_ui, AccountUi::Legacy); } },
        { { "--account-ui=tervanix" }, [](const Args& a) { EXPECT_EQ(a.account_ui, AccountUi::Tervanix); } },
        // The path option takes any bytes, not only valid UTF-8.
        { { "--assets", "/data/\xff\xfe" }, [](const Args& a) { EXPECT_EQ(a.assets, std::filesystem::path("/data/\xff\xfe")); } },
        { { "--camera", "10 , -5" }, [](const Args& a) { EXPECT_EQ(a.camera, (CameraPosition { 10, -5 })); } },
        { { "--camera=-1.5,2e3" }, [](const Args& a) { EXPECT_EQ(a.camera, (CameraPosition { -1.5, 2000 })); } },
        { { "--zoom", "350" }, [](const Args& a) { EXPECT_EQ(a.zoom, 350.0); } },
        { { "--zoom", "-2" }, [](const Args& a) { EXPECT_EQ(a.zoom, -2.0); } },
        { { "--headless", "--dev-auth", "--gm-duty", "--autopilot", "--hostile", "--miner", "--jumper" },
            [](const Args& a) {
                EXPECT_TRUE(a.headless && a.dev_auth && a.gm_duty && a.autopilot && a.hostile && a.miner && a.jumper);
            } },
    };
    for (const auto& c : cases) {
        auto const args = parse(c.arguments);
        ASSERT_TRUE(args) << c.arguments.front() << "\n" << args.error().text;
        c.check(*args);
    }
}

struct Refused {
    std::vector<std::string> arguments;
    std::string message; // the usage error's first line, after "error: "
};

TEST(CommandLine, RefusedValuesNameTheOptionAndTheReason)
{
    // The order of the checks shows in the texts. 1e999 is a well-formed number that overflows to
    // infinity, so it meets the finite check rather than "invalid float literal". The camera is
    // split at its first comma before its numbers are read, so "1," complains of an empty number
    // and "10" of the missing comma. Quoted input is limited to 64 bytes: 64 nines appear whole,
    // 100000 letters shrink to 64 with the full size behind them, and the row with é has 63 + 2 +
    // 2 = 67 bytes.
    Refused const cases[] = {
        { { "--count", "-1" }, "invalid value '-1' for '--count <COUNT>': invalid digit found in string" },
        { { "--count", "" }, "invalid value '' for '--count <COUNT>': cannot parse integer from empty string" },
        { { "--count", "18446744073709551616" },
            "invalid value '18446744073709551616' for '--count <COUNT>': number too large to fit in target type" },
        { { "--count", "2.0" }, "invalid value '2.0' for '--count <COUNT>': invalid digit found in string" },
        { { "--seconds", "soon" }, "invalid value 'soon' for '--seconds <SECONDS>': invalid float literal" },
        { { "--seconds", "nan" },
            "invalid value 'nan' for '--seconds <SECONDS>': must be a finite number of seconds that is not negative" },
        { { "--seconds", "inf" },
            "invalid value 'inf' for '--seconds <SECONDS>': must be a finite number of seconds that is not negative" },
        { { "--seconds=-1" },
            "invalid value '-1' for '--seconds <SECONDS>': must be a finite number of seconds that is not negative" },
        { { "--cruise-seconds=-5" },
            "invalid value '-5' for '--cruise-seconds <CRUISE_SECONDS>': must be a finite number of seconds that is not negative" },
        { { "--cruise-seconds", "1e999" },
            "invalid value '1e999' for '--cruise-seconds <CRUISE_SECONDS>': must be a finite number of seconds that is not negative" },
        { { "--zoom", "far" }, "invalid value 'far' for '--zoom <ZOOM>': invalid float literal" },
        { { "--insecure", "yes" }, "invalid value 'yes' for '--insecure <INSECURE>'" },
        { { "--account-ui", "Legacy" }, "invalid value 'Legacy' for '--account-ui <ACCOUNT_UI>'" },
        { { "--camera", "10" }, "invalid value '10' for '--camera <CAMERA>': expected x,y" },
        { { "--camera", "1,2,3" }, "invalid value '1,2,3' for '--camera <CAMERA>': invalid float literal" },
        { { "--camera", "1," }, "invalid value '1,' for '--camera <CAMERA>': cannot parse float from empty string" },
        { { "--camera", "inf,0" }, "invalid value 'inf,0' for '--camera <CAMERA>': x and y must be finite numbers" },
        { { "--camera", "0, NaN" }, "invalid value '0, NaN' for '--camera <CAMERA>': x and y must be finite numbers" },
        { { "--camera=1e999,2" }, "invalid value '1e999,2' for '--camera <CAMERA>': x and y must be finite numbers" },
        { { "--zoom", "nan" }, "invalid value 'nan' for '--zoom <ZOOM>': must be a finite number of metres" },
        { { "--zoom=-inf" }, "invalid value '-inf' for '--zoom <ZOOM>': must be a finite number of metres" },
        { { "--zoom", "1e400" }, "invalid value '1e400' for '--zoom <ZOOM>': must be a finite number of metres" },
        // What was typed comes back escaped, so it cannot steer the terminal,
        // and cut, so it cannot flood it.
        { { "--server", "bad\xff" }, R"(invalid value 'bad\xff' for '--server <SERVER>': invalid UTF-8 was detected)" },
        { { "--name", "\xc0\x80" }, R"(invalid value '\xc0\x80' for '--name <NAME>': invalid UTF-8 was detected)" },
        { { "--server-name", "\xed\xa0\x80" },
            R"(invalid value '\xed\xa0\x80' for '--server-name <SERVER_NAME>': invalid UTF-8 was detected)" },
        { { "--zoom", "\x1b[2J\x1b]0;owned\x07" },
            R"(invalid value '\u{1b}[2J\u{1b}]0;owned\u{7}' for '--zoom <ZOOM>': invalid float literal)" },
        { { "--count", "1\r\n2\t\xe2\x80\xae" },
            R"(invalid value '1\r\n2\t\u{202e}' for '--count <COUNT>': invalid digit found in string)" },
        { { "--count", std::string(64, '9') },
            "invalid value '" + std::string(64, '9') + "' for '--count <COUNT>': number too large to fit in target type" },
        { { "--zoom", std::string(100'000, 'x') },
            "invalid value '" + std::string(64, 'x') + "...' (100000 bytes) for '--zoom <ZOOM>': invalid float literal" },
        { { "--camera", std::string(63, '1') + "\xc3\xa9,0" }, // the cut falls inside the é: it is left out whole
            "invalid value '" + std::string(63, '1') + "...' (67 bytes) for '--camera <CAMERA>': invalid float literal" },
        { { "stray" }, "unexpected argument 'stray' found" },
        { { "--nonsense" }, "unexpected argument '--nonsense' found" },
        { { "\x1b[31mred" }, R"(unexpected argument '\u{1b}[31mred' found)" },
        { { std::string(5000, 's') }, "unexpected argument '" + std::string(64, 's') + "...' (5000 bytes) found" },
    };
    for (const auto& c : cases) {
        auto const args = parse(c.arguments);
        ASSERT_FALSE(args) << c.arguments.front();
        EXPECT_EQ(args.error().status, usage_error_exit_status);
        std::string const& text = args.error().text;
        // Only the first line is compared, because hints such as the possible values come on lines
        // of their own. A line break in the input can't cut the comparison short, since it comes
        // back escaped as a backslash and a letter.
        EXPECT_EQ(text.substr(0, text.find('\n')), "error: " + std::string(c.message)) << text;
        EXPECT_TRUE(text.ends_with("\nUsage: client [OPTIONS]\n\nFor more information, try '--help'.\n")) << text;
    }
}

// These hints stand after the first line, which is all the refusal table compares in full. Choices
// are matched by exact case, so Legacy is refused, yet the similarity search still finds legacy
// and offers it.
TEST(CommandLine, ChoicesListTheirPossibleValues)
{
    auto const insecure = parse({ "--insecure", "yes" });
    EXPECT_NE(insecure.error().text.find("\n  [possible values: true, false]\n"), std::string::npos) << insecure.error().text;

    auto const ui = parse({ "--account-ui", "Legacy" });
    EXPECT_NE(ui.error().text.find("\n  [possible values: legacy, tervanix]\n"), std::string::npos) << ui.error().text;
    EXPECT_NE(ui.error().text.find("\n  tip: a similar value exists: 'legacy'\n"), std::string::npos) << ui.error().text;
}

// The shape of the options is wrong here, not their values: an option without the value it needs,
// an option given twice though both values are valid, and a value for a plain flag. --insecure is
// not such a flag; it takes true or false, so it can't stand alone.
TEST(CommandLine, MissingValuesAndRepeatsAreRefused)
{
    for (auto const& arguments : std::vector<std::vector<std::string>> {
             { "--insecure" }, { "--server" }, { "--count", "2", "--count", "3" }, { "--headless=false" } }) {
        auto const args = parse(arguments);
        ASSERT_FALSE(args) << arguments.front();
        EXPECT_EQ(args.error().status, usage_error_exit_status);
        EXPECT_TRUE(args.error().text.starts_with("error: ")) << args.error().text;
    }
}

// The suggestion looks at the name alone, so --sever-name=x is matched without its value, and the
// closer --server-name wins over --server.
TEST(CommandLine, MistypedOptionsGetASuggestion)
{
    struct Case {
        std::string_view typed;
        std::string_view suggestion; // empty: nothing alike
    };
    Case const cases[] = {
        { "--severs", "--server" },
        { "--sever-name=x", "--server-name" },
        { "--headles", "--headless" },
        { "--cruise-second", "--cruise-seconds" },
        { "--acount-ui", "--account-ui" },
        { "--xyzzy", {} },
    };
    for (const auto& c : cases) {
        auto const args = parse({ std::string(c.typed) });
        ASSERT_FALSE(args);
        std::string const& text = args.error().text;
        std::string const tip = "\n  tip: a similar argument exists: '" + std::string(c.suggestion) + "'\n";
        // With nothing alike the whole tip has to be absent. The other rows need the exact line,
        // newlines included, so a tip for the wrong option fails.
        if (c.suggestion.empty())
            EXPECT_EQ(text.find("tip:"), std::string::npos) << text;
        else
            EXPECT_NE(text.find(tip), std::string::npos) << text;
    }
}

// Help is not a refusal, but it too comes back on the error side, because there are no Args to run
// with. The status is what sets it apart, so a caller must look at it before treating the text as
// a failure.
TEST(CommandLine, HelpListsEveryOptionInOrder)
{
    auto const help = parse({ "--help" });
    ASSERT_FALSE(help);
    EXPECT_EQ(help.error().status, help_exit_status);
    std::string const& text = help.error().text;
    EXPECT_TRUE(text.starts_with(std::string(client_about_text) + "\n")) << text;

    std::string_view const in_order[] = { "--server <SERVER>", "--name <NAME>", "--server-name <SERVER_NAME>",
        "--headless", "--count <COUNT>", "--seconds <SECONDS>", "--insecure <INSECURE>", "--dev-auth",
        "--account-ui <ACCOUNT_UI>", "--gm-duty", "--cruise-seconds <CRUISE_SECONDS>", "--assets <ASSETS>",
        "--autopilot", "--camera <CAMERA>", "--zoom <ZOOM>", "--hostile", "--miner", "--jumper" };
    size_t at = 0;
    // Each search starts where the last match ended. An option that stands only earlier in the
    // text is therefore not found, and moving past the match keeps one entry from serving twice.
    for (std::string_view option : in_order) {
        size_t const found = text.find(option, at);
        ASSERT_NE(found, std::string::npos) << option << "\n" << text;
        at = found + option.size();
    }
    // These are searched from the start of the text, so their presence counts and not their place.
    // The defaults have to agree with those in NoArgumentsGiveTheDefaults, such as 30 and 8 for
    // the two durations.
    for (std::string_view shown : { "[default: pilot]", "[default: 1]", "[default: 30]", "[default: false]",
             "[default: tervanix]", "[default: 8]", "[possible values: legacy, tervanix]",
             "Server override (default: packaged config, otherwise localhost:7777)",
             "Bots (and graphical autopilot) warp to gates and jump along the chain" })
        EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
}

// Called without the command line around it, the parser gives the bare reason that the option's
// refusal ends with. The comma is looked for first: an empty string has none and gives "expected
// x,y", while ",5" has one and fails on its empty x. Trimming covers tabs and the no-break space
// as well as plain spaces.
TEST(CameraPosition, Parse)
{
    EXPECT_EQ(*parse_camera_position("10,-5"), (CameraPosition { 10, -5 }));
    EXPECT_EQ(*parse_camera_position("\t10 ,\u00a0-5 "), (CameraPosition { 10, -5 }));
    EXPECT_EQ(parse_camera_position("10").error().one_line(), "expected x,y");
    EXPECT_EQ(parse_camera_position("").error().one_line(), "expected x,y");
    EXPECT_EQ(parse_camera_position(",5").error().one_line(), "cannot parse float from empty string");
    EXPECT_EQ(parse_camera_position("1,").error().one_line(), "cannot parse float from empty string");
    EXPECT_EQ(parse_camera_position("x,1").error().one_line(), "invalid float literal");
    // A second comma stays in y and makes it fail.
    EXPECT_EQ(parse_camera_position("1,2,3").error().one_line(), "invalid float literal");
}

// These texts are also the spellings that --account-ui accepts and that the help and the refusals
// list, so they have to change together.
TEST(AccountUi, TextsAreTheLowerCaseVariantNames)
{
    EXPECT_EQ(account_ui_text(AccountUi::Legacy), "legacy");
    EXPECT_EQ(account_ui_text(AccountUi::Tervanix), "tervanix");
}

} // namespace
} // namespace tervanix::client
