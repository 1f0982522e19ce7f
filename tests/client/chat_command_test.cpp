/*
 * Feeds typed chat lines to parse_chat_input and checks the ChatInput variant that comes back, for
 * plain messages, built-in commands, words offered by the server, and errors. Tables of lines and
 * expected values go through expect_parses, which compares whole variants. Unknown commands are
 * checked through chat_input_error_text instead, because the suggestion is easiest to read there.
 * The server's words are an argument of the call, so the tests keep no state between them and can
 * run in any order. The edit distance, in whose terms the suggestion ties are described, has a
 * table of its own.
 */
#include "client/chat/chat_command.h"

#include <gtest/gtest.h>

namespace tervanix::client::chat {
namespace {

namespace ci = chat_input;
namespace cie = chat_input_error;

struct ParseCase {
    const char* line;
    ChatInput expected;
};

// A mismatch prints both variant indices. Equal numbers mean the right kind of input with a wrong
// payload, different numbers mean the line was taken for another kind. The trace adds the line
// itself, since the failure is reported from this shared loop.
void expect_parses(const std::vector<ParseCase>& cases, const std::vector<std::string>& server_words)
{
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.line);
        ChatInput const parsed = parse_chat_input(c.line, server_words);
        EXPECT_TRUE(parsed == c.expected) << "variant " << parsed.index() << " expected " << c.expected.index();
    }
}

// A leading slash makes a command, and spaces between it and the word are skipped, so "/ g hi"
// still reaches the global channel. A doubled slash is the way to write a message that starts with
// one: "//help" loses its first slash and stays a message. An empty pair of quotes counts as no
// word at all, so it gives Empty and not an unknown command.
TEST(ChatCommand, MessagesAndEmptyLines)
{
    expect_parses(
        {
            { "   ", ci::Error { cie::Empty {} } },
            { "/", ci::Error { cie::Empty {} } },
            { "/   ", ci::Error { cie::Empty {} } },
            { "/\"\"", ci::Error { cie::Empty {} } },
            { "  hello  ", ci::Message { "hello" } },
            { "//help", ci::Message { "/help" } },
            { "//", ci::Message { "/" } },
            { "\u3000wide blank\u00A0", ci::Message { "wide blank" } },
            { "/ g hi", ci::Global { "hi" } },
        },
        {});
}

// Case is folded for the command word but not for its arguments: "/help Party" keeps the capital
// P, and "/block vega" stays in lower case. An omitted optional argument arrives as nullopt, which
// differs from an empty string in the comparison.
TEST(ChatCommand, WordsFoldAsciiCaseAndAliases)
{
    expect_parses(
        {
            { "/G hello", ci::Global { "hello" } },
            { "/gLoBaL hello", ci::Global { "hello" } },
            { "/global", ci::Global { std::nullopt } },
            { "/sector x", ci::System { "x" } },
            { "/s", ci::System { std::nullopt } },
            { "/p", ci::Party { std::nullopt } },
            { "/partyinvite Vega", ci::Invite { "Vega" } },
            { "/partyleave", ci::LeaveParty {} },
            { "/whisper Vega hi there", ci::Tell { "Vega", "hi there" } },
            { "/msg Vega", ci::Tell { "Vega", std::nullopt } },
            { "/r", ci::Reply { std::nullopt } },
            { "/r ok then", ci::Reply { "ok then" } },
            { "/help", ci::Help { std::nullopt } },
            { "/help Party", ci::Help { "Party" } },
            { "/report Vega spam bot", ci::Report { "Vega", "spam bot" } },
            { "/report Vega", ci::Report { "Vega", std::nullopt } },
            { "/block vega", ci::Block { "vega" } },
            { "/unblock Vega", ci::Unblock { "Vega" } },
            { "/blocked", ci::Blocked {} },
            { "/clear", ci::Clear {} },
            { "/accept", ci::Accept {} },
            { "/decline", ci::Decline {} },
            { "/partykick Vega", ci::PartyKick { "Vega" } },
            { "/partypromote Vega", ci::PartyPromote { "Vega" } },
        },
        {});
}

// Arguments are split into words and joined again with single spaces, so "a   b" shrinks unless
// quoted, and a tab becomes a space. An empty quoted word is dropped, which is why hi becomes the
// pilot in the "/tell" case. Inside quotes a backslash escapes a quote or another backslash;
// before other characters, as in \x, and outside quotes it stays as typed. Quotes may also open in
// the middle of a word.
TEST(ChatCommand, QuotesEscapesAndSpacing)
{
    expect_parses(
        {
            { "/g a   b", ci::Global { "a b" } },
            { "/g \"a   b\"", ci::Global { "a   b" } },
            { "/tell \"Jo Ann\" see you", ci::Tell { "Jo Ann", "see you" } },
            { "/tell \"\" hi", ci::Tell { "hi", std::nullopt } },
            { "/g \"abc", ci::Error { cie::UnterminatedQuote {} } },
            { "/g \"a\\\"b\"", ci::Global { "a\"b" } },
            { "/g \"a\\\\b\"", ci::Global { "a\\b" } },
            { "/g \"a\\xb\"", ci::Global { "a\\xb" } },
            { "/g a\\b", ci::Global { "a\\b" } },
            { "/g \"a\\", ci::Error { cie::UnterminatedQuote {} } },
            { "/g ab\"cd ef\"gh", ci::Global { "abcd efgh" } },
            { "/g one\ttwo", ci::Global { "one two" } },
        },
        {});
}

// Surplus arguments are refused just like missing ones where the command takes a fixed number, so
// "/invite a b" does not invite a pilot called "a b"; that name would need quotes.
TEST(ChatCommand, UsageErrors)
{
    expect_parses(
        {
            { "/invite", ci::Error { cie::Usage { "/invite <pilot>" } } },
            { "/invite a b", ci::Error { cie::Usage { "/invite <pilot>" } } },
            { "/accept now", ci::Error { cie::Usage { "/accept" } } },
            { "/help a b", ci::Error { cie::Usage { "/help [command]" } } },
            { "/tell", ci::Error { cie::Usage { "/tell <pilot> [message]" } } },
            { "/report", ci::Error { cie::Usage { "/report <pilot> [reason]" } } },
            { "/clear all", ci::Error { cie::Usage { "/clear" } } },
            { "/blocked x", ci::Error { cie::Usage { "/blocked" } } },
            { "/partykick", ci::Error { cie::Usage { "/partykick <pilot>" } } },
        },
        {});
    EXPECT_EQ(chat_input_error_text(cie::Usage { "/accept" }), "usage: /accept");
}

// The rendered text shows the folded word: "/TEL" is reported as /tel. Words from the server are
// candidates too, so "/rol" finds roll at a distance of 1, while "/xyzzy" has nothing near enough
// and gets no suggestion.
TEST(ChatCommand, UnknownCommandsAndSuggestions)
{
    struct Case {
        const char* line;
        std::vector<std::string> server_words;
        std::string text;
    };
    std::vector<Case> const cases {
        { "/tel", {}, "unknown command /tel; did you mean /tell?" },
        { "/partykik", {}, "unknown command /partykik; did you mean /partykick?" },
        { "/xyzzy", {}, "unknown command /xyzzy" },
        // Aliases are no candidates; party and partykick tie at 3, the shorter wins.
        { "/partyinv", {}, "unknown command /partyinv; did you mean /party?" },
        { "/rol", { "roll", "dice" }, "unknown command /rol; did you mean /roll?" },
        { "/TEL", {}, "unknown command /tel; did you mean /tell?" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ChatInput const parsed = parse_chat_input(c.line, c.server_words);
        auto const* error = std::get_if<ci::Error>(&parsed);
        // The fatal form leaves the test here, before the next line would read through a null
        // pointer when the line parsed as something other than an error.
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(chat_input_error_text(error->error), c.text);
    }
}

// Arguments of a server command stay a list of words and are not joined: "/ROLL 2d6 +1" gives two.
// The word is handed on as the server spelled it, roll, whatever case was typed.
TEST(ChatCommand, ServerCommands)
{
    std::vector<std::string> const words { "roll", "dice", "tell" };
    expect_parses(
        {
            { "/ROLL 2d6 +1", ci::ServerCommand { "roll", { "2d6", "+1" } } },
            { "/Dice", ci::ServerCommand { "dice", {} } },
            { "/tell Vega", ci::Tell { "Vega", std::nullopt } }, // built-in words win
        },
        words);
}

// The distance counts single inserts, deletes and replacements: kitten becomes sitting with k to
// s, e to i and an added g, so 3. It does not fold case, as Tell against tell gives 1, so a caller
// who wants case ignored must fold first.
TEST(ChatCommand, EditDistance)
{
    struct Case {
        const char* a;
        const char* b;
        size_t distance;
    };
    for (const Case& c : std::vector<Case> {
             { "", "abc", 3 }, { "abc", "", 3 }, { "kitten", "sitting", 3 }, { "tell", "tell", 0 },
             { "Tell", "tell", 1 }, { "partyinv", "partyinvite", 3 } }) {
        SCOPED_TRACE(std::string(c.a) + "/" + c.b);
        EXPECT_EQ(edit_distance(c.a, c.b), c.distance);
    }
}

// The bytes FF and FE cannot occur in UTF-8. With valid text the same "/g" line would be a Global
// input. The check covers the kind of the result and leaves its text open.
TEST(ChatCommand, TextThatIsNotUtf8StaysAMessage)
{
    ChatInput const parsed = parse_chat_input("/g \xff\xfe", {});
    EXPECT_TRUE(std::holds_alternative<ci::Message>(parsed));
}

} // namespace
} // namespace tervanix::client::chat
