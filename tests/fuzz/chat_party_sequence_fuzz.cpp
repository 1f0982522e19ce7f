// Feeds a sequence of chat lane and party messages to the chat state, as the
// play session applies them in arrival order: each piece is one tag byte and,
// for the tags that carry a message, a two-byte little-endian length and that
// many bytes. Tag % 5: 0 a chat lane message, 1 a party message, 2 the lane
// opening, 3 the lane closing, 4 events lost. Whatever arrives, the chat state
// and the party view keep their limits.
#include "client/chat/chat_events.h"
#include "client/chat/party_state.h"
#include "net/chat_messages.h"
#include "net/codec.h"
#include "net/party_messages.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstdint>
#include <cstdlib>
#include <span>

using tervanix::fuzz::fuzz_check;

namespace {

void chat_party_check_limits(const tervanix::client::chat::ChatState& chat,
    const std::optional<tervanix::net::PartySnapshot>& party_view)
{
    using namespace tervanix::client::chat;
    fuzz_check(chat.notices.size() <= CHAT_NOTICES_MAX);
    fuzz_check(chat.outgoing.size() <= CHAT_OUTGOING_MAX);
    fuzz_check(chat.party_lines.size() <= PARTY_LINES_MAX);
    fuzz_check(chat.drafts.size() <= CHAT_DRAFTS_MAX);
    fuzz_check(chat.pending_pilot_actions.size() <= CHAT_PILOT_LOOKUPS_MAX);
    fuzz_check(chat.store.channels.size() <= 32);
    fuzz_check(chat.store.pending_sends.size() <= 64);
    if (party_view)
        fuzz_check(party_view->members.size() <= PARTY_MEMBERS_SHOWN);
    for (const auto& [channel, record] : chat.store.channels) {
        for (size_t i = 1; i < record.history.size(); ++i)
            fuzz_check(record.history[i - 1].sequence < record.history[i].sequence);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tervanix;
    using namespace tervanix::client;
    chat::ChatState chat = chat::new_chat_state();
    std::optional<net::PartySnapshot> party_view;
    std::optional<net::PartyInvite> invite_view;
    auto now = chat::ChatClock::time_point {};
    uint64_t generation = 1;
    (void)chat::apply_chat_server_message(chat, chat_event::LaneOpened { generation }, now);

    std::span<const uint8_t> rest(data, size);
    while (!rest.empty()) {
        uint8_t const tag = rest[0] % 5;
        rest = rest.subspan(1);
        now += std::chrono::milliseconds(250);
        if (tag == 2) {
            (void)chat::apply_chat_server_message(chat, chat_event::LaneOpened { ++generation }, now);
        } else if (tag == 3) {
            (void)chat::apply_chat_server_message(chat, chat_event::LaneClosed { "lane lost", generation }, now);
        } else if (tag == 4) {
            (void)chat::apply_chat_server_message(chat, chat_event::EventsLost {}, now);
        } else {
            if (rest.size() < 2)
                break;
            size_t const length = std::min<size_t>(rest[0] | (size_t(rest[1]) << 8), rest.size() - 2);
            std::span<const uint8_t> const piece = rest.subspan(2, length);
            rest = rest.subspan(2 + length);
            if (tag == 0) {
                auto message = net::decode_message<net::ChatServerMessage>(piece);
                if (message)
                    (void)chat::apply_chat_server_message(chat, chat_event::Message { std::move(*message), generation }, now);
            } else {
                auto message = net::decode_message<net::PartyServerMessage>(piece);
                if (message) {
                    chat::apply_party_message(chat, *message, now);
                    chat::apply_party_view(party_view, invite_view, *message);
                }
            }
        }
        chat_party_check_limits(chat, party_view);
    }
    return 0;
}
