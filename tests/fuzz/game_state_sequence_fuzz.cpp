// Feeds a sequence of server messages to the client's game state, as a
// session applies them in whatever order a server sends them: each piece is
// one tag byte (even: a reliable frame, odd: a datagram), a two-byte
// little-endian length and that many bytes. Pieces that decode are applied
// with apply_server_reliable and apply_snapshot; the state keeps its limits.
#include "client/game_state/entity_tracks.h"
#include "client/game_state/game_state.h"
#include "net/server_datagrams.h"
#include "net/server_messages.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstdint>
#include <cstdlib>
#include <span>

using tervanix::fuzz::fuzz_check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tervanix;
    client::GameState game;
    // Half the runs keep the tracks a window draws from, half run as a bot.
    game.keep_entity_tracks = size > 0 && (data[size - 1] & 1) != 0;
    std::span<const uint8_t> rest(data, size);
    while (rest.size() >= 3) {
        bool const datagram = (rest[0] & 1) != 0;
        size_t const length = std::min<size_t>(rest[1] | (size_t(rest[2]) << 8), rest.size() - 3);
        std::span<const uint8_t> const piece = rest.subspan(3, length);
        rest = rest.subspan(3 + length);
        if (datagram) {
            auto decoded = net::decode_server_datagram(piece);
            if (!decoded)
                continue;
            if (auto* snapshot = std::get_if<net::server_datagram::Snapshot>(&*decoded))
                (void)client::apply_snapshot(game, std::move(snapshot->value));
        } else {
            auto decoded = net::decode_server_reliable(piece);
            if (decoded)
                (void)client::apply_server_reliable(game, std::move(*decoded));
        }
        fuzz_check(game.kill_feed.size() <= client::kill_feed_limit);
        (void)client::hold_used_volume(game);
        (void)client::is_hold_full(game);
        (void)client::own_ship_mode(game);
    }
    return 0;
}
