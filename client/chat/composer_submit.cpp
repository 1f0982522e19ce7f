#include "client/chat/composer_submit.h"

#include "client/chat/chat_command.h"
#include "client/chat/chat_text.h"
#include "common/utf8.h"
#include "net/value_checks.h"

#include <algorithm>
#include <array>

namespace tervanix::client::chat {

namespace ci = chat_input;
namespace ccm = net::chat_client_message;
namespace ccr = net::chat_channel_ref;

namespace {

inline constexpr std::string_view SYSTEM_NOT_READY = "System chat is not ready";
inline constexpr std::string_view NO_REPLY_TARGET = "There is no direct conversation to reply to";
inline constexpr std::string_view NO_REPORT_CHANNEL = "Open a channel before reporting";
inline constexpr std::string_view DEFAULT_REPORT_REASON = "Reported from chat HUD";

struct LocalHelp {
    std::array<std::string_view, 2> words;
    std::string_view usage;
    std::string_view description;
};

constexpr std::array<LocalHelp, 7> LOCAL_HELP { {
    { { "party", "p" }, "/party [message]", "Select or message Party chat" },
    { { "invite", "partyinvite" }, "/invite <pilot>", "Invite a Pilot to your party" },
    { { "accept" }, "/accept", "Accept the pending party invite" },
    { { "decline" }, "/decline", "Decline the pending party invite" },
    { { "partykick" }, "/partykick <pilot>", "Remove a Pilot from the party" },
    { { "leaveparty", "partyleave" }, "/leaveparty", "Leave your current party" },
    { { "partypromote" }, "/partypromote <pilot>", "Transfer party leadership to a Pilot" },
} };

constexpr std::array<std::string_view, 9> LOCAL_WORDS { "clear", "help", "party", "invite", "accept", "decline",
    "leaveparty", "partykick", "partypromote" };


net::PartyStanding party_standing(const ChatState& chat)
{
    return { chat.party.has_value(), chat.pending_invite };
}

// Queues the command, or shows the notice that stands in its place.
bool run_party_action(ChatState& chat, net::PartyAction action)
{
    if (auto* command = std::get_if<net::PartyCommand>(&action)) {
        chat.party_commands.push_back(std::move(*command));
        return true;
    }
    push_chat_notice(chat, std::move(std::get<net::PartyLocalNotice>(action).text));
    return false;
}

std::vector<std::string> server_words(const ChatState& chat)
{
    std::vector<std::string> words;
    for (const net::ChatCommandSpec& spec : chat.commands) {
        words.push_back(spec.name);
        words.insert(words.end(), spec.aliases.begin(), spec.aliases.end());
    }
    return words;
}

std::string help_notice(const ChatState& chat, const std::optional<std::string>& argument)
{
    if (!argument) {
        std::vector<std::string> words(LOCAL_WORDS.begin(), LOCAL_WORDS.end());
        for (const net::ChatCommandSpec& spec : chat.commands)
            words.push_back(spec.name);
        std::sort(words.begin(), words.end());
        words.erase(std::unique(words.begin(), words.end()), words.end());
        std::string text = "Commands: /";
        for (size_t i = 0; i < words.size(); ++i)
            text += (i ? ", /" : "") + words[i];
        return text;
    }
    for (const LocalHelp& help : LOCAL_HELP) {
        for (std::string_view word : help.words) {
            if (!word.empty() && ascii_equal_ignoring_case(word, *argument))
                return std::string(help.usage) + " - " + std::string(help.description);
        }
    }
    for (const net::ChatCommandSpec& spec : chat.commands) {
        bool const named = ascii_equal_ignoring_case(spec.name, *argument)
            || std::any_of(spec.aliases.begin(), spec.aliases.end(),
                [&](const std::string& alias) { return ascii_equal_ignoring_case(alias, *argument); });
        if (named)
            return spec.usage + " - " + spec.description;
    }
    return "No help for /" + *argument;
}

std::string blocked_notice(const ChatState& chat)
{
    if (chat.store.blocked.empty())
        return "No blocked Pilots";
    std::string text = "Blocked: ";
    bool first = true;
    for (const auto& [id, name] : chat.store.blocked) {
        text += (first ? "" : ", ") + name;
        first = false;
    }
    return text;
}

// The channel the current tab shows, when the store knows it.
std::optional<net::ChatChannelRef> current_channel(const ChatState& chat)
{
    switch (chat.tab.kind) {
    case ChatTab::Kind::System:
        if (!chat.store.membership)
            return std::nullopt;
        return ccr::System { chat.store.membership->zone };
    case ChatTab::Kind::Global:
        return ccr::Global {};
    case ChatTab::Kind::Party:
        return std::nullopt;
    case ChatTab::Kind::Direct:
        if (auto const* summary = find_summary_by_peer(chat.store, net::PilotId { chat.tab.pilot }))
            return ccr::Direct { summary->conversation };
        return std::nullopt;
    }
    return std::nullopt;
}

void clear_current_tab(ChatState& chat)
{
    if (chat.tab.kind == ChatTab::Kind::Party) {
        chat.party_lines.clear();
        chat.party_unread = 0;
        return;
    }
    if (auto channel = current_channel(chat))
        clear_channel(chat.store, *channel);
}

struct Submitter {
    ChatState& chat;
    std::vector<net::ChatRequest>& requests;

    bool refuse(std::string_view notice)
    {
        push_chat_notice(chat, std::string(notice));
        return false;
    }

    bool send_to_system(const std::string& text)
    {
        if (!chat.store.membership)
            return refuse(SYSTEM_NOT_READY);
        return send_channel_message(chat, net::chat_send_target::System { chat.store.membership->epoch }, text, requests);
    }

    bool send_to_global(const std::string& text)
    {
        return send_channel_message(chat, net::chat_send_target::Global {}, text, requests);
    }

    bool look_up_pilot(const std::string& name, PendingPilotAction action)
    {
        net::ChatRequestId const id = new_chat_request_id();
        remember_pilot_lookup(chat, id, std::move(action));
        requests.emplace_back(ccm::ResolvePilot { id, name });
        return true;
    }

    bool operator()(const ci::Message& message)
    {
        switch (chat.tab.kind) {
        case ChatTab::Kind::System: return send_to_system(message.text);
        case ChatTab::Kind::Global: return send_to_global(message.text);
        case ChatTab::Kind::Party: return send_party_chat(chat, message.text);
        case ChatTab::Kind::Direct:
            return send_channel_message(
                chat, net::chat_send_target::Direct { net::PilotId { chat.tab.pilot } }, message.text, requests);
        }
        return false;
    }

    bool operator()(const ci::System& system)
    {
        if (!system.message) {
            switch_tab(chat, ChatTab::system());
            return true;
        }
        return send_to_system(*system.message);
    }

    bool operator()(const ci::Global& global)
    {
        if (!global.message) {
            switch_tab(chat, ChatTab::global());
            return true;
        }
        return send_to_global(*global.message);
    }

    bool operator()(const ci::Party& party)
    {
        if (party.message)
            return send_party_chat(chat, *party.message);
        if (!chat.party)
            return refuse(net::PARTY_NOT_IN_PARTY);
        chat.party_unread = 0;
        switch_tab(chat, ChatTab::party());
        return true;
    }

    bool operator()(const ci::Invite& invite) { return run_party_action(chat, net::party_invite(invite.pilot)); }
    bool operator()(const ci::Accept&) { return run_party_action(chat, net::party_accept(party_standing(chat))); }
    bool operator()(const ci::Decline&) { return run_party_action(chat, net::party_decline(party_standing(chat))); }
    bool operator()(const ci::LeaveParty&) { return run_party_action(chat, net::party_leave(party_standing(chat))); }
    bool operator()(const ci::PartyKick& kick)
    {
        return run_party_action(chat, net::party_kick(party_standing(chat), kick.pilot));
    }
    bool operator()(const ci::PartyPromote& promote)
    {
        return run_party_action(chat, net::party_promote(party_standing(chat), promote.pilot));
    }

    bool operator()(const ci::Tell& tell)
    {
        if (tell.message) {
            if (auto checked = net::validate_chat_text(*tell.message); !checked)
                return refuse(net::chat_text_error_message(checked.error()));
        }
        return look_up_pilot(tell.pilot, pending_pilot_action::Tell { tell.message });
    }

    bool operator()(const ci::Reply& reply)
    {
        if (!chat.reply_target)
            return refuse(NO_REPLY_TARGET);
        net::ChatParticipant const target = *chat.reply_target;
        open_direct_conversation(chat, target);
        if (!reply.message)
            return true;
        return send_channel_message(chat, net::chat_send_target::Direct { target.id }, *reply.message, requests);
    }

    bool operator()(const ci::Clear&)
    {
        clear_current_tab(chat);
        return true;
    }

    bool operator()(const ci::Help& help)
    {
        push_chat_notice(chat, help_notice(chat, help.command));
        return true;
    }

    bool operator()(const ci::Block& block)
    {
        return look_up_pilot(block.pilot, pending_pilot_action::SetBlocked { true });
    }
    bool operator()(const ci::Unblock& unblock)
    {
        return look_up_pilot(unblock.pilot, pending_pilot_action::SetBlocked { false });
    }

    bool operator()(const ci::Blocked&)
    {
        push_chat_notice(chat, blocked_notice(chat));
        return true;
    }

    bool operator()(const ci::Report& report)
    {
        auto const channel = current_channel(chat);
        if (!channel)
            return refuse(NO_REPORT_CHANNEL);
        net::ChatMessage const* message = latest_message_from(chat.store, *channel, report.pilot);
        if (!message)
            return refuse("No visible message from " + report.pilot);
        requests.emplace_back(ccm::Report { new_chat_request_id(), message->id,
            report.reason.value_or(std::string(DEFAULT_REPORT_REASON)) });
        return true;
    }

    bool operator()(const ci::ServerCommand& command)
    {
        requests.emplace_back(ccm::Command { new_chat_request_id(), command.name, command.args });
        return true;
    }

    bool operator()(const ci::Error& error) { return refuse(chat_input_error_text(error.error)); }
};

} // namespace

void submit_chat_line(ChatState& chat, std::vector<net::ChatRequest>& requests)
{
    std::string const draft = current_draft(chat);
    // Composer text is UTF-8; anything else is parsed as it is and refused by the text check.
    std::string line = is_valid_utf8(draft) ? std::string(trim_unicode_whitespace(draft)) : draft;
    std::vector<std::string> const words = server_words(chat);
    ChatInput const input = parse_chat_input(line, words);
    if (std::visit(Submitter { chat, requests }, input))
        remember_sent_line(chat, std::move(line));
}

bool send_party_chat(ChatState& chat, std::string_view body)
{
    return run_party_action(chat, net::party_chat(party_standing(chat), body));
}

} // namespace tervanix::client::chat
