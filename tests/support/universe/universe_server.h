#pragma once
// The scripted test universe served over the loopback test server: every game
// connection's reliable messages and datagrams go to the universe, which is
// stepped at 30 Hz on the server's thread; what it queues goes back out as
// frames and datagrams, and a kicked client's connection is closed once the
// kick is delivered.
//
// The calls below may be made from any thread; they run on the server's
// thread and wait for it.

#include "common/error.h"
#include "tests/support/universe/gm_duty_desk.h"
#include "tests/support/test_server.h"
#include "tests/support/universe/test_universe.h"

#include <asio/ip/udp.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::test {

struct UniverseServerOptions {
    TestServerOptions server;
    UniverseSettings universe;
    // Told of connections coming and going, one line each (from the server's thread).
    std::function<void(std::string_view)> log;
    // The GM duty stream of "tervanix-gm/1" connections.
    GmDeskOptions gm;
};

// "127.0.0.1:7777", "[::1]:7777".
std::string endpoint_text(const asio::ip::udp::endpoint& endpoint);

// The source tree's game data folder, which the universe loads by default.
std::filesystem::path source_data_dir();

// The universe the stand-alone test server offers a person: the game data of
// `data_dir`, two ships parked near the start, and the on-foot worlds built
// from the cooked asset set at `assets_dir` (none when it is empty).
UniverseSettings stand_alone_universe(std::filesystem::path data_dir, std::filesystem::path assets_dir);

// The datagrams the server took from its clients and handed to the network
// for them, with their payload bytes.
struct DatagramTotals {
    uint64_t received = 0;
    uint64_t received_bytes = 0;
    uint64_t sent = 0;
    uint64_t sent_bytes = 0;
    ShipInputTotals ship_inputs;
};

class UniverseServer {
public:
    static Result<std::unique_ptr<UniverseServer>> start(UniverseServerOptions options);
    ~UniverseServer();
    UniverseServer(const UniverseServer&) = delete;
    UniverseServer& operator=(const UniverseServer&) = delete;

    asio::ip::udp::endpoint address() const;
    std::optional<asio::ip::udp::endpoint> address_v6() const;
    const std::string& certificate_fingerprint() const;
    const std::string& certificate_pem() const;

    DatagramTotals datagram_totals();

    // Kicks the pilot with the reason; false when no such pilot is signed in.
    bool kick(std::string_view pilot_name, std::string reason);
    std::optional<UniversePilot> pilot(std::string_view name);
    std::vector<std::string> pilot_names();
    // The universe's tick now (ticks of 1/30 s).
    uint64_t tick();
    // Waits until the pilot is signed in; false when `wait` passed first.
    bool wait_for_pilot(std::string_view name, std::chrono::milliseconds wait);
    // Waits until no pilot is signed in (the last goodbye may still be on its
    // way when a client exits); false when `wait` passed first.
    bool wait_for_no_pilots(std::chrono::milliseconds wait);

    // From now on the server answers nothing and closes nothing: its clients
    // hear no more from it, as if it had gone away.
    void vanish();

    // Closes the connection of the pilot as a failing network would, with no
    // word from the universe first; false when no such pilot is in the world.
    bool drop_connection(std::string_view pilot_name);
    size_t account_count();
    // TestUniverse::form_party, its party messages sent at once.
    std::optional<uint64_t> form_party(const std::vector<std::string>& pilot_names);
    // TestUniverse::place_ship, the new view sent at once.
    bool place_ship(std::string_view pilot_name, glm::dvec2 position);
    // TestUniverse::enter_station_interior, its message sent at once.
    bool enter_station_interior(std::string_view pilot_name);
    // TestUniverse::give_player_station, its record sent at once.
    std::optional<net::StationId> give_player_station(
        std::string_view pilot_name, std::string_view station_name, glm::dvec2 position);

    // Every pilot in the world gets a chat lane a few ticks after it arrives.
    // Holding a pilot's lane finishes the open one and opens none until the
    // hold is lifted; messages to the pilot meanwhile wait in the channels.
    // False when no such pilot is in the world.
    bool hold_chat_lane(std::string_view pilot_name, bool held);
    // Whether the pilot's chat lane is open and joined.
    bool chat_online(std::string_view pilot_name);

    // A scripted second pilot with no connection (TestUniverse::add_bot_pilot),
    // online for chat from now on; false when the name is taken.
    bool add_bot_pilot(std::string name);
    // The bot writes on the starting system's channel, or the global one.
    bool bot_say(std::string_view bot, std::string body, bool global = false);
    // The bot writes directly to a pilot in the world.
    bool bot_tell(std::string_view bot, std::string_view pilot_name, std::string body);
    // The bot invites a pilot into its party (TestUniverse::invite_to_party).
    std::optional<uint64_t> bot_invite(std::string_view bot, std::string_view pilot_name);
    // The direct lines pilots sent the bot, oldest first.
    std::vector<std::string> bot_direct_lines(std::string_view bot);

    // The pairing code a GM duty console pairs with.
    std::string gm_pairing_code();

    struct State;

private:
    UniverseServer(std::unique_ptr<TestServer> server, std::shared_ptr<State> state);
    std::unique_ptr<TestServer> m_server;
    std::shared_ptr<State> m_state;
};

} // namespace tervanix::test
