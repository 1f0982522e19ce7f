#pragma once
// The chat composer's command language: one composer line becomes a plain
// message, one of the built-in slash commands with its arguments, a command
// the chat server announced, or an error with the text the composer shows.
//
//     parse_chat_input("/tell \"Jo Ann\" see you", {})  // Tell {"Jo Ann", "see you"}
//     parse_chat_input("//roll", {})                    // Message {"/roll"}
//     parse_chat_input("/tel hi", {})                   // unknown command /tel; did you mean /tell?
//
// Pure functions; nothing here fails other than through the Error variant.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tervanix::client::chat {

namespace chat_input_error {
struct Empty {
    bool operator==(const Empty&) const = default;
};
struct UnterminatedQuote {
    bool operator==(const UnterminatedQuote&) const = default;
};
struct Usage {
    std::string_view usage; // "/invite <pilot>"
    bool operator==(const Usage&) const = default;
};
struct UnknownCommand {
    std::string word; // lower-cased
    std::optional<std::string> suggestion;
    bool operator==(const UnknownCommand&) const = default;
};
} // namespace chat_input_error

using ChatInputError = std::variant<chat_input_error::Empty, chat_input_error::UnterminatedQuote,
    chat_input_error::Usage, chat_input_error::UnknownCommand>;

// "message is empty", "unterminated quoted argument", "usage: /accept",
// "unknown command /tel; did you mean /tell?".
std::string chat_input_error_text(const ChatInputError& error);

namespace chat_input {
// A message or reason is the remaining tokens joined by single spaces; a pilot
// is one token exactly as typed.
struct System { std::optional<std::string> message; bool operator==(const System&) const = default; };
struct Global { std::optional<std::string> message; bool operator==(const Global&) const = default; };
struct Party { std::optional<std::string> message; bool operator==(const Party&) const = default; };
struct Invite { std::string pilot; bool operator==(const Invite&) const = default; };
struct Accept { bool operator==(const Accept&) const = default; };
struct Decline { bool operator==(const Decline&) const = default; };
struct LeaveParty { bool operator==(const LeaveParty&) const = default; };
struct PartyKick { std::string pilot; bool operator==(const PartyKick&) const = default; };
struct PartyPromote { std::string pilot; bool operator==(const PartyPromote&) const = default; };
struct Tell {
    std::string pilot;
    std::optional<std::string> message;
    bool operator==(const Tell&) const = default;
};
struct Reply { std::optional<std::string> message; bool operator==(const Reply&) const = default; };
struct Clear { bool operator==(const Clear&) const = default; };
struct Help { std::optional<std::string> command; bool operator==(const Help&) const = default; };
struct Block { std::string pilot; bool operator==(const Block&) const = default; };
struct Unblock { std::string pilot; bool operator==(const Unblock&) const = default; };
struct Blocked { bool operator==(const Blocked&) const = default; };
struct Report {
    std::string pilot;
    std::optional<std::string> reason;
    bool operator==(const Report&) const = default;
};
struct ServerCommand {
    std::string name; // the typed word, lower-cased
    std::vector<std::string> args;
    bool operator==(const ServerCommand&) const = default;
};
struct Message { std::string text; bool operator==(const Message&) const = default; };
struct Error { ChatInputError error; bool operator==(const Error&) const = default; };
} // namespace chat_input

using ChatInput = std::variant<chat_input::System, chat_input::Global, chat_input::Party, chat_input::Invite,
    chat_input::Accept, chat_input::Decline, chat_input::LeaveParty, chat_input::PartyKick, chat_input::PartyPromote,
    chat_input::Tell, chat_input::Reply, chat_input::Clear, chat_input::Help, chat_input::Block, chat_input::Unblock,
    chat_input::Blocked, chat_input::Report, chat_input::ServerCommand, chat_input::Message, chat_input::Error>;

// `server_words`: for each command of the server's bootstrap, its name then
// its aliases. Built-in words win over server words spelled the same.
ChatInput parse_chat_input(std::string_view line, std::span<const std::string> server_words);
// The closest command word within 3 edits of `word` (already lower-cased):
// built-in names first, then the server words; a smaller distance wins, then a
// shorter word, then the earlier one.
std::optional<std::string> suggest_chat_command(std::string_view word, std::span<const std::string> server_words);
// Levenshtein distance over bytes.
size_t edit_distance(std::string_view a, std::string_view b);

} // namespace tervanix::client::chat
