#pragma once
// The test universe's chat: the global channel, one channel per star system
// and direct conversations between two pilots, each an ordered history kept
// for the whole run. It answers the chat lane's requests (resume, send,
// history and catch-up pages, mark-read, pilot look-ups) with the messages
// each pilot should be sent. No transport here: the universe server opens the
// lanes and carries the frames.
//
// Pilots are known by id from their first join to the end of the run, so a
// pilot whose lane or connection came back finds its channels, its unread
// direct messages and the pilots it blocked where it left them; a chat that
// comes back empty (a resume naming no channel) is pointed at the recent
// lines of the global and system channels to catch up on. A blocked
// pilot's lines never reach the pilot who blocked it: not live, not in
// history or catch-up pages, not in unread counts.

#include "net/chat_messages.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tervanix::test {

// Who a chat lane speaks for.
struct ChatMember {
    net::PilotId id;
    std::string name;
    net::ZoneId zone;
    std::string zone_name;
};

// One message for one pilot.
struct ChatDelivery {
    net::PilotId to;
    net::ChatServerMessage message;
};

class UniverseChat {
public:
    // The pilot's lane opened: it is online for live messages from now on.
    // Returns the bootstrap for it.
    net::ChatServerMessage join(const ChatMember& member, int64_t now_ms);
    // The pilot's lane is gone; its messages are kept for its return.
    void leave(net::PilotId pilot);
    bool online(net::PilotId pilot) const;
    // The pilot is now in `zone`: when that is another system than its chat
    // was in, its system chat follows under a new membership epoch and the
    // pilot is told (none when nothing changed or the pilot is offline).
    std::optional<ChatDelivery> move_to_system(net::PilotId pilot, net::ZoneId zone, std::string zone_name,
        int64_t now_ms);
    // The epoch a send to the pilot's system chat quotes; none for a stranger.
    std::optional<uint64_t> membership_epoch(net::PilotId pilot) const;

    // Answers one request of an online pilot.
    std::vector<ChatDelivery> receive(net::PilotId from, const net::ChatClientMessage& request, int64_t now_ms);

private:
    struct Channel {
        std::vector<net::ChatMessage> messages; // sequence 1, 2, 3...
    };
    struct Conversation {
        uint64_t id = 0;
        net::PilotId a;
        net::PilotId b;
        std::map<uint64_t, uint64_t> read_through; // pilot id to the last sequence read
    };
    struct Known {
        ChatMember member;
        uint64_t membership_epoch = 1; // raised by every change of system
        bool online = false;
        std::map<uint64_t, std::string> blocked; // pilot id to name
    };

    static net::ChatSystemMembership membership_of(const Known& known);
    std::vector<ChatDelivery> send(const Known& from, const net::chat_client_message::Send& send, int64_t now_ms);
    std::vector<ChatDelivery> resume(const Known& from, const net::chat_client_message::Resume& resume);
    std::vector<ChatDelivery> set_blocked(Known& from, const net::chat_client_message::SetBlocked& request);
    net::ChatServerMessage blocked_list(const Known& pilot) const;
    // Whether `reader` blocked the pilot who wrote `message`.
    bool hides(const Known& reader, const net::ChatMessage& message) const;
    void drop_hidden(const Known& reader, std::vector<net::ChatMessage>& messages) const;
    net::ChatServerMessage history(const Known& reader, const net::chat_client_message::LoadHistory& request) const;
    net::ChatServerMessage catch_up(const Known& reader, const net::chat_client_message::CatchUp& request) const;
    net::ChatServerMessage summaries(net::PilotId pilot) const;
    uint32_t unread(const Conversation& conversation, net::PilotId pilot) const;
    uint32_t unread_direct(net::PilotId pilot) const;
    Conversation& conversation_between(net::PilotId a, net::PilotId b);
    const std::vector<net::ChatMessage>* channel(const net::ChatChannelRef& ref) const;
    net::ChatMessage& append(const net::ChatChannelRef& ref, const ChatMember& sender, std::string body, int64_t now_ms);
    const Known* find_by_name(const std::string& name) const;

    std::map<uint64_t, Known> m_pilots; // by pilot id
    std::map<std::pair<uint8_t, uint64_t>, Channel> m_channels;
    std::map<std::pair<uint64_t, uint64_t>, Conversation> m_conversations; // lower pilot id first
    uint64_t m_next_message = 1;
    uint64_t m_next_conversation = 1;
};

} // namespace tervanix::test
