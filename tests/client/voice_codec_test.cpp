/*
 * Tests the voice codec without devices: samples go one at a time into VoiceEncoder, which cuts
 * them into frames of 960 and puts Opus packets on a queue. Packets are numbered from 0 within
 * each talk spurt, and most of the tests compare those numbers rather than the encoded bytes.
 * Input at another rate passes through VoiceResampler first. The last test feeds the encoder's
 * packets to VoiceDecoder.
 */
#include "client/voice/codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace tervanix::client::voice {
namespace {

float tone(size_t index, uint32_t rate, double frequency = 440)
{
    return 0.4f * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * double(index) / rate));
}

// An encoder with the queue and counters it writes to, at 24000 bits per second. Creating the
// encoder can fail, so a test using an unusual rate checks `encoder` before calling spurt().
struct EncoderFixture {
    explicit EncoderFixture(uint32_t rate = VOICE_RATE, size_t queue_bound = 64)
        : encoder(VoiceEncoder::create(rate, 24000))
        , queue(queue_bound)
        , rate(rate)
    {
    }
    // Pushes a tone that starts again at index 0 for each call. A failed ASSERT leaves this method
    // but not the calling test.
    void spurt(uint32_t id, size_t samples)
    {
        for (size_t i = 0; i < samples; ++i)
            ASSERT_EQ(encoder->push_sample({ id, tone(i, rate) }, queue, shared), EncoderStep::Continue);
    }
    // Takes out what is queued so far. The queue need not be closed, because pop gives nothing
    // when it is empty instead of waiting.
    std::vector<EncodedVoicePacket> packets()
    {
        std::vector<EncodedVoicePacket> out;
        while (auto packet = queue.pop())
            out.push_back(*packet);
        return out;
    }

    Result<VoiceEncoder> encoder;
    VoiceQueue<EncodedVoicePacket> queue;
    VoiceMediaShared shared;
    // Shares its name with the constructor's parameter. The initialiser of `encoder` uses the
    // parameter, so it does not matter that this member is set last.
    uint32_t rate;
};

struct PacketId {
    uint32_t talk_spurt;
    uint32_t sequence;
    bool operator==(const PacketId&) const = default;
};

// Reduces packets to the numbers the tests compare, and checks in passing that none has an empty
// payload.
std::vector<PacketId> ids(const std::vector<EncodedVoicePacket>& packets)
{
    std::vector<PacketId> out;
    for (const auto& packet : packets) {
        EXPECT_GT(packet.payload.size(), 0u);
        out.push_back({ packet.talk_spurt, packet.sequence });
    }
    return out;
}

TEST(VoiceEncoder, PacketisesTalkSpurts)
{
    struct Spurt {
        uint32_t id;
        size_t samples;
    };
    struct Case {
        const char* name;
        uint32_t rate;
        std::vector<Spurt> spurts;
        std::vector<PacketId> packets;
    };
    // 2500 samples are two frames of 960 and 580 left over; the next spurt throws those 580 away
    // and does not put them in front of its own. Spurt 5 coming back after 3 starts at 0 again,
    // since the encoder compares the id with the last one and not with earlier ones. The 44.1 kHz
    // row gives four packets because five would need 4800 samples.
    const Case cases[] = {
        { "2500 samples give two packets", VOICE_RATE, { { 1, 2500 } }, { { 1, 0 }, { 1, 1 } } },
        { "a new spurt starts again at 0 and drops the partial frame", VOICE_RATE, { { 1, 2500 }, { 2, 960 } },
            { { 1, 0 }, { 1, 1 }, { 2, 0 } } },
        { "any change of id is a new spurt", VOICE_RATE, { { 5, 1920 }, { 3, 1000 }, { 5, 960 } },
            { { 5, 0 }, { 5, 1 }, { 3, 0 }, { 5, 0 } } },
        { "one sample short of a frame", VOICE_RATE, { { 1, 959 } }, {} },
        // 4410 samples are 9 chunks of 480 (the rest waits), about 4700 at 48 kHz.
        { "44.1 kHz is converted", 44100, { { 1, 4410 } }, { { 1, 0 }, { 1, 1 }, { 1, 2 }, { 1, 3 } } },
    };
    for (const Case& c : cases) {
        EncoderFixture fixture(c.rate);
        ASSERT_TRUE(fixture.encoder) << c.name << ": " << fixture.encoder.error().one_line();
        for (const Spurt& spurt : c.spurts)
            fixture.spurt(spurt.id, spurt.samples);
        EXPECT_EQ(ids(fixture.packets()), c.packets) << c.name;
    }
}

TEST(VoiceEncoder, ResamplerTurnsEachChunkIntoAboutItsShareAt48k)
{
    auto resampler = VoiceResampler::create(44100, VOICE_RATE);
    ASSERT_TRUE(resampler);
    std::vector<float> chunk(VoiceResampler::INPUT_CHUNK, 0.1f);
    std::vector<float> out;
    // `out` is not cleared between the calls: the chunks add up there, and the total is divided by
    // 20 below. That spreads what the converter holds back at the start over the whole run.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(resampler->process(chunk, out));
    // 480 x 48000 / 44100 is about 522 a chunk; the converter holds back a few.
    EXPECT_NEAR(double(out.size()) / 20, 522.4, 6);
}

TEST(VoiceEncoder, FullQueueDropsTheOldestAndKeepsTheNumbering)
{
    EncoderFixture fixture(VOICE_RATE, 8);
    // Nine frames are numbered 0 to 8 and the queue holds eight, so 0 is lost and 1 to 8 remain. A
    // drop is not a reason to stop: spurt() asserts Continue for every sample.
    fixture.spurt(1, 9 * 960);
    std::vector<PacketId> const packets = ids(fixture.packets());
    ASSERT_EQ(packets.size(), 8u);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(packets[i].sequence, i + 1);
    EXPECT_EQ(fixture.shared.counter(VoiceCounter::EncodedDropped), 1u);
}

TEST(VoiceEncoder, ClosedQueueStopsTheEncoder)
{
    EncoderFixture fixture;
    fixture.queue.close();
    EncoderStep step = EncoderStep::Continue;
    // One frame's worth of samples is enough to make the encoder meet the closed queue. Being
    // closed is an ordinary end, so no media error is recorded.
    for (size_t i = 0; i < 960 && step == EncoderStep::Continue; ++i)
        step = fixture.encoder->push_sample({ 1, 0 }, fixture.queue, fixture.shared);
    EXPECT_EQ(step, EncoderStep::Stop);
    EXPECT_EQ(fixture.shared.media_error_copy(), std::nullopt);
}

// The text before the first colon tells which stage failed, the resampler or the Opus encoder; the
// rest is that stage's own reason.
TEST(VoiceEncoder, StartFailuresNameTheirStage)
{
    struct Case {
        uint32_t rate;
        uint32_t bitrate;
        const char* error;
    };
    const Case cases[] = {
        { 0, 24000, "starting voice capture resampler: capture sample rate must be nonzero" },
        { VOICE_RATE, 5000, "starting Opus voice encoder: voice bitrate must be within 6000..=128000" },
    };
    for (const Case& c : cases) {
        auto encoder = VoiceEncoder::create(c.rate, c.bitrate);
        ASSERT_FALSE(encoder);
        EXPECT_EQ(encoder.error().one_line(), c.error);
    }
}

TEST(VoiceEncoder, ThreadReportsAStartFailureAndEnds)
{
    auto ring = audio::make_spsc_ring<CapturedSample>(960);
    // The 0 is the sample rate, which the encoder refuses. The stop flag is left false, so it is
    // the failure that ends the run.
    EncoderThreadInputs inputs { std::move(ring.consumer), 0, 24000,
        std::make_shared<VoiceQueue<EncodedVoicePacket>>(8), std::make_shared<VoiceMediaShared>(),
        std::make_shared<std::atomic<bool>>(false), std::make_shared<Parker>() };
    // Keeps a hold on the shared state, because `inputs` is moved away in the call and the error
    // is read afterwards.
    auto shared = inputs.shared;
    run_voice_encoder(std::move(inputs)); // returns at once
    EXPECT_EQ(shared->media_error_copy(), "starting voice capture resampler: capture sample rate must be nonzero");
}

TEST(VoiceDecoder, DecodesWhatTheEncoderMadeAndConceals)
{
    EncoderFixture fixture;
    fixture.spurt(1, 960 * 3);
    auto packets = fixture.packets();
    ASSERT_EQ(packets.size(), 3u);
    auto decoder = VoiceDecoder::create();
    ASSERT_TRUE(decoder);
    std::array<float, VOICE_FRAME_SAMPLES> frame {};
    for (const auto& packet : packets)
        EXPECT_EQ(decoder->decode(std::span(packet.payload.data(), packet.payload.size()), frame), 960u);
    // Concealment fills a whole frame with no packet to work from, so playback keeps its pace
    // across a loss.
    EXPECT_EQ(decoder->conceal(frame), 960u);
    uint8_t const garbage[] = { 0xff, 0xff, 0xff };
    // Bytes that are not a valid packet come back as a failure, which the caller can tell from a
    // frame of 960 samples.
    EXPECT_FALSE(decoder->decode(garbage, frame));
}

} // namespace
} // namespace tervanix::client::voice
