// Feeds a composer line to the chat command parser and to composer submit.
#include "client/chat/chat_command.h"
#include "client/chat/composer_submit.h"

#include <cstdlib>
#include <string>
#include <vector>

using namespace tervanix;
using namespace tervanix::client::chat;

// An input that parses to an error still goes on to the second parse and the submit, since only an
// error without a text aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string const line(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> const server_words { "roll", "Dice", "tell" };
    ChatInput const input = parse_chat_input(line, server_words);
    if (auto const* error = std::get_if<chat_input::Error>(&input)) {
        if (chat_input_error_text(error->error).empty())
            std::abort();
    }
    // Parsing is a pure function of the line.
    if (!(parse_chat_input(line, server_words) == input))
        std::abort();

    // Gives the state a system, a party, a pending invite and one server command, so lines that
    // depend on them have something to act on.
    ChatState chat = new_chat_state();
    chat.store.membership = net::ChatSystemMembership { net::ZoneId { 1 }, "Sol", 1 };
    chat.party = net::PartyId { 1 };
    chat.pending_invite = net::PartyInviteId { 2 };
    chat.commands.push_back({ "roll", { "Dice" }, "/roll <dice>", "Roll dice", {} });
    // submit_chat_line takes no line argument, so the text has to be in the current draft before
    // the call.
    current_draft_mut(chat) = line;
    std::vector<net::ChatRequest> requests;
    submit_chat_line(chat, requests);
    if (chat.notices.size() > CHAT_NOTICES_MAX)
        std::abort();
    return 0;
}
