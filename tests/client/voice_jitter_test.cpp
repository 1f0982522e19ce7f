/*
 * Checks one speaker's jitter buffer: when a talk spurt starts to play, which packets are turned
 * away, how gaps are concealed and how the tick schedule recovers from a stall. The fixture owns a
 * playout on a silent audio system and a clock that moves on by one tick per tick() call, so its
 * results do not depend on real time. Its receive() puts a packet in at the current instant, its
 * tick() takes one frame out, and the tests read the outcome from the tick letters, the shared
 * counters and the buffer.
 */
#include "client/voice/jitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tervanix::client::voice {
namespace {

using namespace std::chrono_literals;

// One real Opus frame of quiet noise, so that decoding succeeds.
const OpusPayload& opus_frame()
{
    static OpusPayload const payload = [] {
        auto encoder = VoiceEncoder::create(VOICE_RATE, 24000);
        VoiceQueue<EncodedVoicePacket> queue(4);
        // Exactly one frame's worth of samples goes in, so the queue holds a packet for the pop
        // below.
        VoiceMediaShared shared;
        for (size_t i = 0; i < VOICE_FRAME_SAMPLES; ++i)
            encoder->push_sample({ 1, (i % 7) * 0.01f }, queue, shared);
        OpusPayload out;
        auto const packet = queue.pop(); // held: the loop must not range over a temporary's member
        for (uint8_t byte : packet->payload)
            out.push_back(byte);
        return out;
    }();
    return payload;
}

// One entry of the shipped configuration (target 3, maximum 10) on a
// silent voice stream, with a clock the test moves.
struct PeerFixture {
    PeerFixture()
        : audio(engine::silent_audio_system())
    {
        auto stream = engine::attach_voice_stream(audio, 11520, 1, false);
        auto made = make_peer_playout(std::move(*stream), 3, 10);
        peer.emplace(std::move(*made));
    }
    void receive(uint32_t sequence, uint32_t spurt = 1)
    {
        net::VoiceServerPacket packet { .sender = 5, .party = 1, .talk_spurt = spurt, .sequence = sequence };
        for (uint8_t byte : opus_frame())
            packet.opus.push_back(byte);
        accept_voice_packet(*peer, packet, now, shared);
    }
    // Ticks once: "P" a frame played from a packet, "C" concealed, "-" nothing.
    char tick()
    {
        uint64_t const concealed = shared.counter(VoiceCounter::ConcealedFrames);
        FramePlayed const played = play_peer_frame(*peer, now, shared);
        // The clock moves after the frame is played, so the first tick happens at the very instant
        // the packets before it arrived.
        now += VOICE_TICK;
        if (!played.produced)
            return '-';
        // The letter comes from the counter alone: a frame produced without raising
        // ConcealedFrames reads as 'P', whatever its payload was.
        return shared.counter(VoiceCounter::ConcealedFrames) > concealed ? 'C' : 'P';
    }
    std::string ticks(int count)
    {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += tick();
        return out;
    }
    uint64_t rejected() const { return shared.counter(VoiceCounter::RejectedPackets); }
    std::vector<uint32_t> buffered() const
    {
        std::vector<uint32_t> out;
        for (const auto& [sequence, payload] : peer->buffer)
            out.push_back(sequence);
        return out;
    }

    // Declared before the peer, whose stream was attached to it, so that the peer is destroyed
    // first.
    engine::AudioSystem audio;
    VoiceMediaShared shared;
    std::optional<PeerPlayout> peer;
    VoiceInstant now = VoiceInstant {} + 1h;
};

TEST(VoiceJitter, StartsAfterThreePacketsOrSixtyMilliseconds)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> packets; // all arriving before the first tick
        std::string ticks;
    };
    // Ticks fall at 0, 20, 40 ms and so on after the arrival. A lone packet is held at 0, 20 and
    // 40, plays at 60, is followed by concealment at 80 and 100, and the spurt is over at 120:
    // "---PCC-". Three packets reach the target at once and play at 0, 20 and 40, with concealment
    // at 60, 80 and 100.
    const Case cases[] = {
        { "three together play at once", { 0, 1, 2 }, "PPPCCC-" },
        { "two wait for 60 ms", { 0, 1 }, "---PPC-" },
        { "one waits for 60 ms", { 0 }, "---PCC-" },
        { "a gap is concealed between packets", { 0, 2, 3 }, "PCPPCC-" },
        { "starts at the lowest buffered sequence", { 4, 7, 5 }, "PPCPCC-" },
    };
    for (const Case& c : cases) {
        PeerFixture fixture;
        for (uint32_t sequence : c.packets)
            fixture.receive(sequence);
        // The concealment after the last packet runs for up to 100 ms (target
        // 3 plus 2 ticks) after its arrival, then the spurt ends.
        EXPECT_EQ(fixture.ticks(int(c.ticks.size())), c.ticks) << c.name;
        EXPECT_FALSE(fixture.peer->playing) << c.name;
    }
}

TEST(VoiceJitter, RejectsLateDuplicateOldAndSurplusPackets)
{
    struct Case {
        const char* name;
        void (*run)(PeerFixture&);
        uint64_t rejected;
        std::vector<uint32_t> buffered;
    };
    // Packets emptied out by a newer spurt do not count as rejected, while a repeated sequence
    // counts once although the buffer still holds it. Spurt ids are compared across the wrap: 0 is
    // newer than 0xFFFFFFFF, and 0xFFFFFFFE is older than 2.
    const Case cases[] = {
        { "late after concealment",
            [](PeerFixture& f) {
                f.receive(0), f.receive(2), f.receive(3);
                f.ticks(2); // 0 played, 1 concealed
                f.receive(1);
            },
            1, { 2, 3 } },
        { "duplicate replaces and counts", [](PeerFixture& f) { f.receive(0), f.receive(0); }, 1, { 0 } },
        { "older spurt", [](PeerFixture& f) { f.receive(0, 5), f.receive(1, 4); }, 1, { 0 } },
        { "newer spurt empties the buffer",
            [](PeerFixture& f) { f.receive(0, 5), f.receive(1, 5), f.receive(9, 6); }, 0, { 9 } },
        { "eleven trims the highest once",
            [](PeerFixture& f) {
                // 10 arrives ahead of 9, so the eleventh packet is not the one that goes: 9 stays
                // and 10 is trimmed.
                for (uint32_t s : { 0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 10u, 9u })
                    f.receive(s);
            },
            1, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 } },
        { "spurt ids wrap", [](PeerFixture& f) { f.receive(0, 0xFFFFFFFF), f.receive(3, 0); }, 0, { 3 } },
        { "wrapped id is older", [](PeerFixture& f) { f.receive(0, 2), f.receive(3, 0xFFFFFFFE); }, 1, { 0 } },
    };
    for (const Case& c : cases) {
        PeerFixture fixture;
        c.run(fixture);
        EXPECT_EQ(fixture.rejected(), c.rejected) << c.name;
        EXPECT_EQ(fixture.buffered(), c.buffered) << c.name;
    }
}

TEST(VoiceJitter, SequencesWrapAround)
{
    PeerFixture fixture;
    fixture.receive(0xFFFFFFFF);
    fixture.receive(0);
    // With a maximum of 1 the highest unsigned (0xFFFFFFFF) is trimmed.
    fixture.peer->jitter_max = 1;
    // Lowering the maximum trims nothing by itself; this repeated packet makes the buffer apply
    // it.
    fixture.receive(0);
    EXPECT_EQ(fixture.buffered(), std::vector<uint32_t> { 0 });

    PeerFixture playing;
    playing.receive(0xFFFFFFFE);
    playing.receive(0xFFFFFFFF);
    playing.receive(0);
    // The lowest unsigned sequence starts: 0, then nothing later remains.
    EXPECT_EQ(playing.tick(), 'P');
    EXPECT_EQ(playing.peer->next_sequence, 1u);

    PeerFixture across;
    // With a target of 1 a single packet starts the playout, so 0xFFFFFFFF plays at once and the
    // next sequence due is 0.
    across.peer->jitter_target = 1;
    across.receive(0xFFFFFFFF);
    EXPECT_EQ(across.tick(), 'P');
    across.receive(1);
    // 0 is missing and 1 is later across the wrap: 0 is concealed, then 1 plays.
    EXPECT_EQ(across.ticks(2), "CP");
}

TEST(VoiceJitter, AFurtherPacketAfterTheEndPlaysAtTheNextTick)
{
    PeerFixture fixture;
    fixture.receive(0);
    EXPECT_EQ(fixture.ticks(9), "---PCC---");
    // Same spurt, so there is no second wait: this one packet plays at once, though it is below
    // the target of three and has only just arrived.
    fixture.receive(5);
    EXPECT_EQ(fixture.tick(), 'P');
}

TEST(VoiceJitter, NewerSpurtResetsAndBuffersAgain)
{
    PeerFixture fixture;
    fixture.receive(0), fixture.receive(1), fixture.receive(2);
    EXPECT_EQ(fixture.ticks(1), "P");
    // Arrives at 20 ms, while 1 and 2 of the first spurt are still buffered. They are discarded,
    // and the 60 ms wait runs afresh from this arrival: nothing at 20, 40 and 60, then sound at
    // 80.
    fixture.receive(0, 2);
    EXPECT_FALSE(fixture.peer->playing);
    EXPECT_EQ(fixture.ticks(4), "---P");
}

TEST(VoiceJitter, GarbledPayloadIsConcealedAndCounted)
{
    PeerFixture fixture;
    net::VoiceServerPacket packet { .sender = 5, .talk_spurt = 1, .sequence = 0 };
    for (uint8_t byte : { 0xff, 0xff, 0xff })
        packet.opus.push_back(byte);
    // Three packets reach the target, so the first tick already tries to decode one.
    for (uint32_t s = 0; s < 3; ++s) {
        packet.sequence = s;
        accept_voice_packet(*fixture.peer, packet, fixture.now, fixture.shared);
    }
    // A failed decode raises DecodeErrors and not ConcealedFrames, hence 'P'. The frame still has
    // its full 960 samples, so the output does not run short.
    EXPECT_EQ(fixture.tick(), 'P');
    EXPECT_EQ(fixture.shared.counter(VoiceCounter::DecodeErrors), 1u);
    EXPECT_EQ(fixture.shared.counter(VoiceCounter::SamplesPlayed), 960u);
}

TEST(VoiceJitter, TickDropsPeersWhoseStreamIsGoneAndListsSpeakers)
{
    PeerFixture fixture;
    VoicePeers peers;
    // The playout moves into the map, so fixture.peer must not be used from here on; the fixture
    // still supplies the audio system, clock and counters.
    peers.emplace(5, std::move(*fixture.peer));
    auto other = engine::attach_voice_stream(fixture.audio, 11520, 1, false);
    peers.emplace(6, std::move(*make_peer_playout(std::move(*other), 3, 10)));
    net::VoiceServerPacket packet { .sender = 5, .talk_spurt = 1 };
    for (uint32_t s = 0; s < 3; ++s) {
        packet.sequence = s;
        accept_voice_packet(peers.at(5), packet, fixture.now, fixture.shared);
    }
    // Peer 6 stays in the map with its stream gone; the tick below has to notice that and erase
    // the entry.
    engine::detach_voice_stream(fixture.audio, peers.at(6).stream.id(), engine::Duration::zero());
    std::vector<uint64_t> speaking;
    tick_voice_peers(peers, fixture.now, fixture.shared, speaking);
    EXPECT_EQ(speaking, std::vector<uint64_t> { 5 });
    EXPECT_EQ(peers.size(), 1u);
    EXPECT_TRUE(peers.contains(5));
}

TEST(VoiceJitter, MissedTicksAreSkipped)
{
    VoiceInstant const due = VoiceInstant {} + 1h;
    struct Case {
        const char* name;
        std::chrono::milliseconds late;
        VoiceInstant next;
    };
    // Up to 40 ms late the schedule keeps its grid, even when the next tick is already past: at 40
    // ms late it is due + 20 ms, so one missed tick is caught up. Beyond that the grid is dropped
    // and the next tick is one period from now: 41 + 20 = 61 ms. A 5 s stall therefore does not
    // set off a burst of some 250 ticks.
    const Case cases[] = {
        { "on time", 0ms, due + 20ms },
        { "a little late", 15ms, due + 20ms },
        { "exactly one tick behind", 40ms, due + 20ms },
        { "more than a tick behind", 41ms, due + 61ms },
        { "a long stall", 5000ms, due + 5020ms },
    };
    for (const Case& c : cases)
        EXPECT_EQ(next_tick_after(due, due + c.late), c.next) << c.name;
}

} // namespace
} // namespace tervanix::client::voice
