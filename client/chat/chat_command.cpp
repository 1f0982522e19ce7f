/*
 * Turns one composer line into a ChatInput value and finds the nearest command for a misspelt one.
 * parse_chat_input trims the line and tells messages from commands; command text then passes
 * through tokenize to dispatch, which tries the BUILT_INS table before the server's words. A table
 * entry holds the names, the allowed argument count and the function that builds the result, so a
 * new built-in needs an entry here and a ChatInput alternative to return. Bad input comes back as
 * an Error value, and no state is kept between calls.
 */
#include "client/chat/chat_command.h"
#include "client/chat/chat_text.h"

#include "common/unicode_tables.h"
#include "common/utf8.h"

#include <algorithm>
#include <array>
#include <expected>
#include <utility>

namespace tervanix::client::chat {

namespace ci = chat_input;
namespace cie = chat_input_error;

namespace {

using Tokens = std::vector<std::string>;

// How many arguments a built-in command takes.
enum class Arity : uint8_t { Any, None, One, AtLeastOne, AtMostOne };

struct BuiltIn {
    // Must be lower case, as must the aliases: dispatch lowers the typed word and then compares
    // bytes exactly.
    std::string_view word;
    // Slots that an entry does not fill are empty views.
    std::array<std::string_view, 3> aliases;
    Arity arity;
    // Read when the argument count is refused, which cannot happen for Arity::Any. The Usage error
    // keeps this view, so it must point at text that outlives the call, such as a literal.
    std::string_view usage;
    // May index args unchecked, because dispatch calls it after arity_allows has accepted the
    // count. Captureless lambdas convert to this pointer type, which keeps the table constexpr.
    ChatInput (*make)(Tokens& args);
};

std::optional<std::string> joined(std::span<const std::string> tokens)
{
    // No tokens gives an absent value, not an empty string, so "/global" alone can be told from
    // "/global hi".
    if (tokens.empty())
        return std::nullopt;
    std::string out = tokens.front();
    for (size_t i = 1; i < tokens.size(); ++i) {
        out += ' ';
        out += tokens[i];
    }
    return out;
}

std::optional<std::string> rest_after_first(const Tokens& args)
{
    // subspan(1) needs at least one argument. Both callers, tell and report, are AtLeastOne
    // commands.
    return joined(std::span<const std::string>(args).subspan(1));
}

// The built-in commands in suggestion order; aliases are never suggested.
constexpr std::array<BuiltIn, 17> BUILT_INS { {
    { "system", { "s", "area", "sector" }, Arity::Any, "", [](Tokens& a) -> ChatInput { return ci::System { joined(a) }; } },
    { "global", { "g" }, Arity::Any, "", [](Tokens& a) -> ChatInput { return ci::Global { joined(a) }; } },
    { "party", { "p" }, Arity::Any, "", [](Tokens& a) -> ChatInput { return ci::Party { joined(a) }; } },
    { "invite", { "partyinvite" }, Arity::One, "/invite <pilot>",
        [](Tokens& a) -> ChatInput { return ci::Invite { std::move(a[0]) }; } },
    { "accept", {}, Arity::None, "/accept", [](Tokens&) -> ChatInput { return ci::Accept {}; } },
    { "decline", {}, Arity::None, "/decline", [](Tokens&) -> ChatInput { return ci::Decline {}; } },
    { "leaveparty", { "partyleave" }, Arity::None, "/leaveparty", [](Tokens&) -> ChatInput { return ci::LeaveParty {}; } },
    { "partykick", {}, Arity::One, "/partykick <pilot>",
        [](Tokens& a) -> ChatInput { return ci::PartyKick { std::move(a[0]) }; } },
    { "partypromote", {}, Arity::One, "/partypromote <pilot>",
        [](Tokens& a) -> ChatInput { return ci::PartyPromote { std::move(a[0]) }; } },
    { "tell", { "w", "msg", "whisper" }, Arity::AtLeastOne, "/tell <pilot> [message]",
        [](Tokens& a) -> ChatInput { return ci::Tell { a[0], rest_after_first(a) }; } },
    { "reply", { "r" }, Arity::Any, "", [](Tokens& a) -> ChatInput { return ci::Reply { joined(a) }; } },
    { "clear", {}, Arity::None, "/clear", [](Tokens&) -> ChatInput { return ci::Clear {}; } },
    { "help", {}, Arity::AtMostOne, "/help [command]",
        [](Tokens& a) -> ChatInput { return ci::Help { a.empty() ? std::nullopt : std::optional(a[0]) }; } },
    { "block", {}, Arity::One, "/block <pilot>", [](Tokens& a) -> ChatInput { return ci::Block { std::move(a[0]) }; } },
    { "unblock", {}, Arity::One, "/unblock <pilot>",
        [](Tokens& a) -> ChatInput { return ci::Unblock { std::move(a[0]) }; } },
    { "blocked", {}, Arity::None, "/blocked", [](Tokens&) -> ChatInput { return ci::Blocked {}; } },
    { "report", {}, Arity::AtLeastOne, "/report <pilot> [reason]",
        [](Tokens& a) -> ChatInput { return ci::Report { a[0], rest_after_first(a) }; } },
} };

bool arity_allows(Arity arity, size_t count)
{
    switch (arity) {
    case Arity::Any: return true;
    case Arity::None: return count == 0;
    case Arity::One: return count == 1;
    case Arity::AtLeastOne: return count >= 1;
    case Arity::AtMostOne: return count <= 1;
    }
    // Reached for a value outside the enumerators; such a command would accept no arguments at
    // all.
    return false;
}


// Splits valid UTF-8 command text into tokens: double quotes group, a
// backslash inside quotes escapes a quote or a backslash, white space outside
// quotes separates, and empty tokens are never kept.
std::expected<Tokens, ChatInputError> tokenize(std::string_view text)
{
    Tokens tokens;
    std::string token;
    bool in_quotes = false;
    auto end_token = [&] {
        if (!token.empty())
            tokens.push_back(std::exchange(token, {}));
    };
    char const* p = text.data();
    char const* const end = text.data() + text.size();
    while (p < end) {
        char const* const start = p;
        char32_t const c = decode_utf8(p);
        if (c == U'"') {
            // A quote toggles grouping without ending the token, so a"b c"d becomes the single
            // token ab cd.
            in_quotes = !in_quotes;
        } else if (c == U'\\' && in_quotes) {
            // A backslash as the last character leaves the quote open, so the text still ends as
            // UnterminatedQuote below.
            if (p == end) {
                token += '\\';
            } else if (*p == '"' || *p == '\\') {
                token += *p++;
            } else {
                token += '\\'; // the next character is read by the usual rules
            }
        } else if (is_unicode_whitespace(c) && !in_quotes) {
            end_token();
        } else {
            // decode_utf8 has moved p past the character, so this copies all its bytes unchanged.
            // White space inside quotes and backslashes outside them also land here.
            token.append(start, p);
        }
    }
    if (in_quotes)
        return std::unexpected(cie::UnterminatedQuote {});
    end_token();
    // Reached by "/" alone and by "/" followed by nothing but white space or empty quotes.
    if (tokens.empty())
        return std::unexpected(cie::Empty {});
    return tokens;
}

// Needs at least one token, which tokenize guarantees on success. The first is the command word
// and the rest are its arguments.
ChatInput dispatch(Tokens tokens, std::span<const std::string> server_words)
{
    std::string const word = ascii_lowercase(tokens.front());
    Tokens args(std::make_move_iterator(tokens.begin() + 1), std::make_move_iterator(tokens.end()));
    for (const BuiltIn& command : BUILT_INS) {
        bool const named = command.word == word
            || std::find(command.aliases.begin(), command.aliases.end(), word) != command.aliases.end();
        // An empty word would equal the unfilled alias slots, so it must not count as a match.
        if (!named || word.empty())
            continue;
        // A wrong count ends the search here: "/accept now" reports the usage of accept and does
        // not go on to a server command of the same name.
        if (!arity_allows(command.arity, args.size()))
            return ci::Error { cie::Usage { command.usage } };
        return command.make(args);
    }
    for (const std::string& server_word : server_words) {
        // The result carries the typed word in lower case even when it matched an alias, so "/ROLL
        // 2" gives the name roll with the argument 2.
        if (ascii_equal_ignoring_case(word, server_word))
            return ci::ServerCommand { word, std::move(args) };
    }
    return ci::Error { cie::UnknownCommand { word, suggest_chat_command(word, server_words) } };
}

} // namespace

std::string chat_input_error_text(const ChatInputError& error)
{
    if (std::holds_alternative<cie::Empty>(error))
        return "message is empty";
    if (std::holds_alternative<cie::UnterminatedQuote>(error))
        return "unterminated quoted argument";
    if (auto const* usage = std::get_if<cie::Usage>(&error))
        return "usage: " + std::string(usage->usage);
    // The three other alternatives have returned above, so std::get finds the one it asks for.
    auto const& unknown = std::get<cie::UnknownCommand>(error);
    std::string text = "unknown command /" + unknown.word;
    if (unknown.suggestion)
        text += "; did you mean /" + *unknown.suggestion + "?";
    return text;
}

ChatInput parse_chat_input(std::string_view line, std::span<const std::string> server_words)
{
    // Text that is not UTF-8 cannot be split into characters; it goes on as a
    // message, which the chat text check then refuses.
    if (!is_valid_utf8(line))
        return ci::Message { std::string(line) };
    // Trimming comes before the slash tests, so a command may have white space in front of it.
    std::string_view const trimmed = trim_unicode_whitespace(line);
    if (trimmed.empty())
        return ci::Error { cie::Empty {} };
    // Must be tested before the single slash, or an escaped message would be read as a command.
    // One slash is dropped, so "///x" is sent as "//x".
    if (trimmed.starts_with("//"))
        return ci::Message { std::string(trimmed.substr(1)) };
    if (!trimmed.starts_with('/'))
        return ci::Message { std::string(trimmed) };
    // White space right after the slash is skipped by tokenize, so "/ help" works like "/help".
    auto tokens = tokenize(trimmed.substr(1));
    if (!tokens)
        return ci::Error { tokens.error() };
    return dispatch(std::move(*tokens), server_words);
}

std::optional<std::string> suggest_chat_command(std::string_view word, std::span<const std::string> server_words)
{
    // Views into BUILT_INS or server_words, both of which outlive this call; the winner is copied
    // on return.
    std::optional<std::string_view> best;
    size_t best_distance = 0;
    auto consider = [&](std::string_view candidate) {
        size_t const distance = edit_distance(word, candidate);
        if (distance > 3)
            return;
        // Strict comparisons keep the earlier word on a full tie. For "unblocked", unblock and
        // blocked are both 2 edits away and 7 bytes long, so unblock, earlier in the table, stays.
        if (!best || distance < best_distance || (distance == best_distance && candidate.size() < best->size())) {
            best = candidate;
            best_distance = distance;
        }
    };
    for (const BuiltIn& command : BUILT_INS)
        consider(command.word);
    for (const std::string& server_word : server_words)
        consider(server_word);
    if (!best)
        return std::nullopt;
    return std::string(*best);
}

// Keeps two rows of the distance table instead of all of it. Before each outer pass, previous[j]
// is the distance from the first i bytes of a to the first j bytes of b.
size_t edit_distance(std::string_view a, std::string_view b)
{
    std::vector<size_t> previous(b.size() + 1);
    std::vector<size_t> current(b.size() + 1);
    // Building j bytes from an empty prefix takes j insertions.
    for (size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (size_t i = 0; i < a.size(); ++i) {
        current[0] = i + 1;
        for (size_t j = 0; j < b.size(); ++j) {
            size_t const substitution = previous[j] + (a[i] == b[j] ? 0 : 1);
            // The three costs are dropping a byte of a, adding a byte of b, and replacing or
            // keeping one. For "tel" against "tell" the last row is 3 2 1 0 1, so the distance is
            // 1.
            current[j + 1] = std::min({ previous[j + 1] + 1, current[j] + 1, substitution });
        }
        std::swap(previous, current);
    }
    // The swap has put the finished row in previous. With an empty a the loop never ran, and the
    // first row gives b.size().
    return previous[b.size()];
}

} // namespace tervanix::client::chat
