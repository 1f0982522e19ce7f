#pragma once
// Pilots that talk to each other by party voice over QUIC against the
// loopback test universe: each has its connection, a fake microphone, an
// offline audio output, the chat state, the party it was told of and its
// party voice session, and runs the client's voice steps one frame at a time.
//
//     VoicePilot alice("alice", io, server), bob("bob", io, server);
//     server.form_party({ "alice", "bob" });
//     alice.frame(true);   // push-to-talk held
//     bob.frame(false);
//
// `TwoPilotsInOneParty` is the fixture of a test that starts from that
// link: alice and bob in one party, bob with alice's stream attached.

#include "tests/client/client_test_namespace.h"
#include "client/connection.h"
#include "client/net_thread.h"
#include "client/voice/party_voice.h"
#include "tests/client/fake_capture_host.h"
#include "tests/support/io_thread.h"
#include "tests/support/universe/universe_server.h"

#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace tervanix::client::test {

inline constexpr uint32_t voice_output_rate = 48000;

struct VoicePilot {
    VoicePilot(std::string name, tervanix::test::IoThread& io, const tervanix::test::UniverseServer& server)
        : name(std::move(name))
        , io(io)
    {
        auto opened = tervanix::test::run_on(io, [&]() -> asio::awaitable<Result<GameConnection>> {
            // Named locals: temporaries inside a co_await expression are not
            // safe with this compiler.
            ConnectTarget const target { "localhost", server.address(), true };
            auto connection = co_await open_game_connection(target);
            if (!connection)
                co_return connection;
            HelloForm hello_form = HelloWithName { this->name };
            auto hello = co_await send_hello(*connection, std::move(hello_form));
            if (!hello)
                co_return std::unexpected(std::move(hello).error());
            co_return connection;
        });
        if (!opened) {
            ADD_FAILURE() << opened.error().one_line();
            return;
        }
        connection.emplace(std::move(*opened));
        host->devices = { { "mic", "Microphone" } };
        session.host = host;
    }
    ~VoicePilot()
    {
        voice::detach_party_voice(session, *audio);
        if (connection)
            tervanix::test::run_on(io, [&]() -> asio::awaitable<void> { co_await close_connection(*connection); });
    }
    VoicePilot(const VoicePilot&) = delete;
    VoicePilot& operator=(const VoicePilot&) = delete;

    // What the client does with the reliable messages voice cares about.
    void read_messages()
    {
        while (auto event = connection->inbound.try_receive()) {
            auto* reliable = std::get_if<connection_event::Reliable>(&*event);
            if (!reliable)
                continue;
            if (auto* welcome = std::get_if<net::server_reliable::Welcome>(&reliable->message))
                own_pilot = welcome->pilot_id.value;
            if (auto* party_message = std::get_if<net::server_reliable::Party>(&reliable->message))
                if (auto* state = std::get_if<net::party_server::State>(&party_message->value))
                    party = state->party;
        }
    }

    // One frame: the shell's voice drain, then the in-world frame's voice
    // steps, then what the network thread does with the outgoing packets.
    // The connection's received-voice queue holds 8 packets, as the network
    // thread's channel to the main thread does, and is drained here once a
    // frame as the shell drains that channel.
    void frame(bool push_to_talk)
    {
        read_messages();
        while (auto packet = connection->voice.try_receive())
            voice::route_voice_packet(session, *packet, chat);
        voice::run_party_voice_frame(session, *audio,
            { .party = &party, .own_pilot = own_pilot, .settings = &settings, .push_to_talk_held = push_to_talk,
                .chat = &chat, .voice_out = &outgoing.sender, .now = std::chrono::steady_clock::now() });
        while (auto packet = outgoing.receiver.try_receive()) {
            ++voice_packets_sent;
            asio::post(io.io(), [this, packet = *packet] { (void)send_voice_datagram(*connection, packet); });
        }
    }

    std::string name;
    tervanix::test::IoThread& io;
    std::optional<GameConnection> connection;
    std::shared_ptr<FakeCaptureHost> host = std::make_shared<FakeCaptureHost>();
    std::unique_ptr<engine::AudioSystem> audio = std::make_unique<engine::AudioSystem>(
        engine::live_audio_system(*engine::open_offline_audio_output(voice_output_rate)));
    chat::ChatState chat = chat::new_chat_state();
    ClientAudioSettings settings;
    std::optional<net::PartySnapshot> party;
    std::optional<uint64_t> own_pilot;
    voice::PartyVoiceSession session;
    ChannelEnds<net::OutgoingVoicePacket> outgoing = make_bounded_channel<net::OutgoingVoicePacket>(VOICE_OUT_CHANNEL);
    uint64_t voice_packets_sent = 0; // handed to the network
};

// Runs both pilots' frames until each follows the party with its voice
// started and `listener` has `talker`'s stream attached; false after 10 s.
inline bool wait_for_voice_link(VoicePilot& talker, VoicePilot& listener)
{
    using Clock = std::chrono::steady_clock;
    auto linked = [&] {
        return talker.own_pilot && talker.session.media && listener.session.media
            && listener.session.attached.contains(*talker.own_pilot) && talker.host->last_stream;
    };
    auto const deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline && !linked()) {
        talker.frame(false);
        listener.frame(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return linked();
}

// A test universe of its own with alice and bob in one party, each
// following it with its voice started and bob with alice's stream attached.
// A set-up that fails fails the test before its body runs.
class TwoPilotsInOneParty : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        auto started = tervanix::test::UniverseServer::start({});
        ASSERT_TRUE(started) << started.error().one_line();
        server = std::move(*started);
        alice.emplace("alice", io, *server);
        bob.emplace("bob", io, *server);
        ASSERT_TRUE(alice->connection && bob->connection);
        using namespace std::chrono_literals;
        ASSERT_TRUE(server->wait_for_pilot("alice", 5s) && server->wait_for_pilot("bob", 5s));
        ASSERT_TRUE(server->form_party({ "alice", "bob" }));
        ASSERT_TRUE(wait_for_voice_link(*alice, *bob));
    }

    // Declared in the order they are made: the pilots close their
    // connections while the I/O thread and the universe still run.
    std::unique_ptr<tervanix::test::UniverseServer> server;
    tervanix::test::IoThread io;
    std::optional<VoicePilot> alice;
    std::optional<VoicePilot> bob;
};

} // namespace tervanix::client::test
