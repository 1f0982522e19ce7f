// Party voice between two pilots over QUIC against the loopback test
// universe: a tone from one pilot's fake microphone comes out of the other
// pilot's audio output.

#include "client/connection.h"
#include "client/net_thread.h"
#include "client/voice/party_voice.h"
#include "tests/client/fake_capture_host.h"
#include "tests/support/io_thread.h"
#include "tests/support/universe/universe_server.h"

#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tervanix::client::voice {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double tone_hz = 1000;
constexpr uint32_t output_rate = 48000;

// One pilot as the client would run it: its connection, the chat state, the
// party it was told of and its party voice session.
struct Pilot {
    Pilot(std::string name, tervanix::test::IoThread& io, const tervanix::test::UniverseServer& server)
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
    ~Pilot()
    {
        detach_party_voice(session, *audio);
        if (connection)
            tervanix::test::run_on(io, [&]() -> asio::awaitable<void> { co_await close_connection(*connection); });
    }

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

    // One frame: the shell's voice drain, then the in-world frame's voice steps,
    // then what the network thread does with the outgoing packets.
    void frame(bool push_to_talk)
    {
        read_messages();
        while (auto packet = connection->voice.try_receive())
            route_voice_packet(session, *packet, chat);
        run_party_voice_frame(session, *audio,
            { .party = &party, .own_pilot = own_pilot, .settings = &settings, .push_to_talk_held = push_to_talk,
                .chat = &chat, .voice_out = &outgoing.sender, .now = Clock::now() });
        while (auto packet = outgoing.receiver.try_receive())
            asio::post(io.io(), [this, packet = *packet] { (void)send_voice_datagram(*connection, packet); });
    }

    std::string name;
    tervanix::test::IoThread& io;
    std::optional<GameConnection> connection;
    std::shared_ptr<test::FakeCaptureHost> host = std::make_shared<test::FakeCaptureHost>();
    std::unique_ptr<engine::AudioSystem> audio
        = std::make_unique<engine::AudioSystem>(engine::live_audio_system(*engine::open_offline_audio_output(output_rate)));
    chat::ChatState chat = chat::new_chat_state();
    ClientAudioSettings settings;
    std::optional<net::PartySnapshot> party;
    std::optional<uint64_t> own_pilot;
    PartyVoiceSession session;
    ChannelEnds<net::OutgoingVoicePacket> outgoing = make_bounded_channel<net::OutgoingVoicePacket>(VOICE_OUT_CHANNEL);
};

// The frequency in 5 Hz steps from 100 to 4000 Hz with the most energy.
double spectrum_peak(std::span<const float> samples)
{
    double best = 0;
    double best_hz = 0;
    for (double hz = 100; hz <= 4000; hz += 5) {
        double re = 0;
        double im = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            // A Hann window keeps the side lobes of the edges low.
            double const window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(samples.size()));
            double const phase = 2 * std::numbers::pi * hz * double(i) / output_rate;
            re += window * samples[i] * std::cos(phase);
            im -= window * samples[i] * std::sin(phase);
        }
        if (re * re + im * im > best) {
            best = re * re + im * im;
            best_hz = hz;
        }
    }
    return best_hz;
}

TEST(VoiceEndToEnd, AToneFromOnePilotPlaysAtTheOtherWithTheJitterDelay)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto started = tervanix::test::UniverseServer::start({});
    ASSERT_TRUE(started) << started.error().one_line();
    auto& server = **started;
    tervanix::test::IoThread io;
    Pilot alice("alice", io, server);
    Pilot bob("bob", io, server);
    ASSERT_TRUE(alice.connection && bob.connection);
    ASSERT_TRUE(server.wait_for_pilot("alice", 5s) && server.wait_for_pilot("bob", 5s));
    ASSERT_TRUE(server.form_party({ "alice", "bob" }));

    // Both sessions follow the party and bob has alice's stream attached.
    auto const deadline = Clock::now() + 10s;
    while (Clock::now() < deadline && !(bob.session.attached.contains(alice.own_pilot.value_or(0))
               && alice.session.media && bob.session.media)) {
        alice.frame(false);
        bob.frame(false);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(alice.own_pilot && bob.session.attached.contains(*alice.own_pilot));
    ASSERT_TRUE(alice.host->last_stream);
    EXPECT_EQ(alice.host->last_stream->config.rate, 48000u);

    // Alice holds push-to-talk; her microphone delivers 10 ms buffers of the
    // tone in real time while bob's output is rendered in real time.
    alice.frame(true);
    std::vector<float> heard;
    size_t fed = 0;
    Clock::time_point const start = Clock::now();
    audio::Mixer* mixer = engine::audio_mixer(*bob.audio);
    ASSERT_NE(mixer, nullptr);
    while (Clock::now() - start < 1500ms) {
        double const elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        size_t const due = static_cast<size_t>(elapsed * output_rate);
        while (fed + 480 <= due) {
            std::vector<float> chunk(480);
            for (size_t i = 0; i < chunk.size(); ++i)
                chunk[i] = 0.5f * float(std::sin(2 * std::numbers::pi * tone_hz * double(fed + i) / output_rate));
            alice.host->last_stream->feed(chunk);
            fed += chunk.size();
        }
        alice.frame(true);
        bob.frame(false);
        std::vector<audio::Frame> frames(due - heard.size());
        mixer->render(frames);
        for (const audio::Frame& frame : frames)
            heard.push_back(frame.left);
        std::this_thread::sleep_for(2ms);
    }
    alice.frame(false);

    auto const first = std::find_if(heard.begin(), heard.end(), [](float s) { return std::fabs(s) > 0.05f; });
    ASSERT_NE(first, heard.end()) << "bob heard nothing; "
                                  << voice_status(*bob.session.media).samples_played << " samples played";
    double const delay_ms = double(first - heard.begin()) * 1000.0 / output_rate;
    // One 20 ms frame to fill, three packets (60 ms) of jitter buffer, a
    // playout tick and the rendering: about 80 to 120 ms on loopback.
    EXPECT_GE(delay_ms, 55) << "delay " << delay_ms << " ms";
    EXPECT_LE(delay_ms, 300) << "delay " << delay_ms << " ms";

    size_t const steady = size_t(first - heard.begin()) + output_rate / 5;
    ASSERT_GT(heard.size(), steady + 8192);
    double const peak = spectrum_peak(std::span(heard).subspan(steady, 8192));
    EXPECT_NEAR(peak, tone_hz, 20) << "delay " << delay_ms << " ms";
    RecordProperty("delay_ms", int(delay_ms));
    RecordProperty("peak_hz", int(peak));
    EXPECT_TRUE(std::find(bob.session.speaking.begin(), bob.session.speaking.end(), *alice.own_pilot)
            != bob.session.speaking.end()
        || voice_status(*bob.session.media).samples_played > 0);
}

} // namespace
} // namespace tervanix::client::voice
