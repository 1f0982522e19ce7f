// Feeds a sequence of server messages to the play session's event handler, as
// the shell passes on what the network thread decoded, in whatever order a
// server sends it: each piece is one tag byte, a two-byte little-endian length
// and that many bytes. Tag % 3: 0 a reliable message (the party's among
// them), 1 a snapshot datagram, 2 a chat lane message. The game state, the
// chat store and the party keep their limits, and the commands the handler
// queues stay bounded by what came in.
#include "client/chat/chat.h"
#include "client/play/play_events.h"
#include "net/chat_messages.h"
#include "net/server_datagrams.h"
#include "net/server_messages.h"
#include "sim/game_data.h"
#include "tests/fuzz/fuzz_check.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>

using tervanix::fuzz::fuzz_check;

namespace {

std::shared_ptr<const tervanix::sim::GameData> play_events_game_data()
{
    static auto const data = [] {
        auto loaded = tervanix::sim::load_game_data(std::filesystem::path(TERVANIX_FUZZ_DATA_DIR));
        fuzz_check(loaded.has_value());
        return std::make_shared<const tervanix::sim::GameData>(std::move(*loaded));
    }();
    return data;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tervanix;
    using namespace tervanix::client;
    auto [commands_in, commands_out] = make_unbounded_channel<NetCommand>();
    play::PlayState play;
    play.commands = std::move(commands_in);
    play.game_data = play_events_game_data();
    play::PlayAssets const assets = play::detached_play_assets();
    auto now = play::PlayClock::time_point {} + std::chrono::seconds(500);

    size_t pieces = 0;
    size_t commands = 0;
    std::span<const uint8_t> rest(data, size);
    while (rest.size() >= 3) {
        uint8_t const tag = rest[0] % 3;
        size_t const length = std::min<size_t>(rest[1] | (size_t(rest[2]) << 8), rest.size() - 3);
        std::span<const uint8_t> const piece = rest.subspan(3, length);
        rest = rest.subspan(3 + length);
        now += std::chrono::milliseconds(33);
        ++pieces;
        if (tag == 0) {
            if (auto message = net::decode_server_reliable(piece))
                play::handle_play_event(play, assets, now, net_event::Reliable { std::move(*message) });
        } else if (tag == 1) {
            auto datagram = net::decode_server_datagram(piece);
            if (datagram)
                if (auto* snapshot = std::get_if<net::server_datagram::Snapshot>(&*datagram))
                    play::handle_play_event(play, assets, now, net_event::Snapshot { std::move(snapshot->value) });
        } else {
            if (auto message = net::decode_message<net::ChatServerMessage>(piece))
                play::route_chat_event(play, chat_event::Message { std::move(*message), play.chat.session.value_or(0) }, now);
        }
        fuzz_check(play.game.kill_feed.size() <= kill_feed_limit);
        fuzz_check(play.chat.notices.size() <= chat::CHAT_NOTICES_MAX);
        fuzz_check(play.chat.party_lines.size() <= chat::PARTY_LINES_MAX);
        fuzz_check(play.chat.outgoing.size() <= chat::CHAT_OUTGOING_MAX);
        fuzz_check(play.chat.store.channels.size() <= 32);
        while (commands_out.try_receive())
            ++commands;
    }
    // A handful of commands answer one message (an acknowledgement, an
    // inventory request, a station's management view); never a flood.
    fuzz_check(commands <= 8 * pieces + 8);
    return 0;
}
