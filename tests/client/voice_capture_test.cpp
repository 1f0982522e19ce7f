/*
 * Tests voice capture from the bottom up: checking the configuration, choosing a stream format,
 * converting samples, mixing them in the callback and handing them on through a ring. The later
 * tests start the whole of it on a fake host or on SDL's dummy driver and look at it through
 * voice_status. A device that cannot be used does not make starting fail; the status carries the
 * reason instead. The callback tests drive capture_callback directly, on the test's own thread, so
 * their results are exact and need no waiting.
 */
#include "client/voice/capture.h"
#include "client/voice/media.h"
#include "tests/client/fake_capture_host.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace tervanix::client::voice {
namespace {

using test::FakeCaptureHost;
using test::FakeDeviceSpec;
using namespace std::chrono_literals;

// ---- configuration checks ----

struct ConfigCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing. Each
    // edits a configuration that starts from the defaults.
    void (*change)(VoiceCaptureConfig&);
    const char* error; // none: accepted
};

// Where two settings are bad, the error is that of the earlier check. The rows "target 0", "gain
// before bitrate" and "ring before bitrate" each break two rules to fix that order.
TEST(VoiceCaptureConfig, ChecksRunInTableOrder)
{
    // The limits are tested on both sides: 960 samples pass and 959 do not, a maximum of 50 passes
    // and 51 does not. NaN has a row of its own because it compares false with both ends of a
    // range, so a check written as "below 0 or above 4" would let it through.
    const ConfigCase cases[] = {
        { "shipped", [](VoiceCaptureConfig&) {}, nullptr },
        { "gain 0", [](VoiceCaptureConfig& c) { c.microphone_gain = 0; }, nullptr },
        { "gain 4", [](VoiceCaptureConfig& c) { c.microphone_gain = 4; }, nullptr },
        { "gain 4.0001", [](VoiceCaptureConfig& c) { c.microphone_gain = 4.0001f; },
            "microphone gain must be within 0..=4" },
        { "gain negative", [](VoiceCaptureConfig& c) { c.microphone_gain = -0.1f; },
            "microphone gain must be within 0..=4" },
        { "gain NaN", [](VoiceCaptureConfig& c) { c.microphone_gain = std::numeric_limits<float>::quiet_NaN(); },
            "microphone gain must be within 0..=4" },
        { "gain infinite", [](VoiceCaptureConfig& c) { c.microphone_gain = INFINITY; },
            "microphone gain must be within 0..=4" },
        { "ring 960", [](VoiceCaptureConfig& c) { c.capture_queue_samples = 960; }, nullptr },
        { "ring 959", [](VoiceCaptureConfig& c) { c.capture_queue_samples = 959; },
            "capture queue must hold at least one voice frame" },
        { "encoded 0", [](VoiceCaptureConfig& c) { c.encoded_queue_packets = 0; },
            "encoded voice queue must be nonzero" },
        { "bitrate 6000", [](VoiceCaptureConfig& c) { c.bitrate = 6000; }, nullptr },
        { "bitrate 128000", [](VoiceCaptureConfig& c) { c.bitrate = 128000; }, nullptr },
        { "bitrate 5999", [](VoiceCaptureConfig& c) { c.bitrate = 5999; },
            "voice bitrate must be within 6000..=128000" },
        { "bitrate 128001", [](VoiceCaptureConfig& c) { c.bitrate = 128001; },
            "voice bitrate must be within 6000..=128000" },
        { "target 0", [](VoiceCaptureConfig& c) { c.jitter_target = 0; c.jitter_max = 100; },
            "voice jitter target must be nonzero" },
        { "max equals target", [](VoiceCaptureConfig& c) { c.jitter_max = c.jitter_target; }, nullptr },
        { "max below target", [](VoiceCaptureConfig& c) { c.jitter_max = 2; },
            "voice jitter maximum must cover its target" },
        { "max 50", [](VoiceCaptureConfig& c) { c.jitter_max = 50; }, nullptr },
        { "max 51", [](VoiceCaptureConfig& c) { c.jitter_max = 51; }, "voice jitter maximum is unreasonably large" },
        { "gain before bitrate", [](VoiceCaptureConfig& c) { c.microphone_gain = 5; c.bitrate = 5000; },
            "microphone gain must be within 0..=4" },
        { "ring before bitrate", [](VoiceCaptureConfig& c) { c.capture_queue_samples = 1; c.bitrate = 5000; },
            "capture queue must hold at least one voice frame" },
    };
    for (const ConfigCase& c : cases) {
        // A fresh configuration per row, so one row's change cannot leak into the next.
        VoiceCaptureConfig config;
        c.change(config);
        auto checked = check_voice_capture_config(config);
        if (c.error) {
            ASSERT_FALSE(checked) << c.name;
            EXPECT_EQ(checked.error().one_line(), c.error) << c.name;
        } else {
            // The error text is streamed when the expectation fails and not otherwise, so error()
            // is not asked of a good result.
            EXPECT_TRUE(checked) << c.name << ": " << checked.error().one_line();
        }
    }
}

// ---- range ranking ----

TEST(VoiceCaptureConfig, ChoosesTheBestRange)
{
    using F = SampleFormat;
    struct Case {
        const char* name;
        std::vector<InputConfigRange> ranges;
        std::optional<InputStreamConfig> chosen;
    };
    // The rows pin down an order of preference. A range holding 48 kHz comes first, even mono U8
    // against stereo float without it; then two channels, then one, then the larger count; then
    // the format. The rate taken is 48000 where the range holds it, and otherwise the chosen
    // range's maximum in these rows, such as 32000 for 8000 to 32000.
    const Case cases[] = {
        { "two channels outrank the format",
            { { 2, 44100, 48000, F::I16 }, { 1, 48000, 48000, F::F32 } }, InputStreamConfig { 2, 48000, F::I16 } },
        { "mono outranks six channels", { { 6, 8000, 48000, F::F32 }, { 1, 8000, 48000, F::I16 } },
            InputStreamConfig { 1, 48000, F::I16 } },
        { "more channels when neither is mono or stereo", { { 4, 8000, 48000, F::F32 }, { 6, 8000, 48000, F::I16 } },
            InputStreamConfig { 6, 48000, F::I16 } },
        { "float before 16-bit", { { 1, 8000, 48000, F::I16 }, { 1, 8000, 48000, F::F32 } },
            InputStreamConfig { 1, 48000, F::F32 } },
        { "unsigned 24-bit before signed 16-bit", { { 1, 8000, 48000, F::I16 }, { 1, 8000, 48000, F::U24 } },
            InputStreamConfig { 1, 48000, F::U24 } },
        { "signed 64-bit below unsigned 16-bit", { { 1, 8000, 48000, F::U16 }, { 1, 8000, 48000, F::I64 } },
            InputStreamConfig { 1, 48000, F::U16 } },
        { "only 44.1 kHz", { { 1, 44100, 44100, F::F32 } }, InputStreamConfig { 1, 44100, F::F32 } },
        { "the range holding 44.1 kHz wins", { { 1, 22050, 44100, F::F32 }, { 1, 8000, 16000, F::F32 } },
            InputStreamConfig { 1, 44100, F::F32 } },
        { "higher maximum without 44.1 or 48 kHz", { { 1, 8000, 16000, F::F32 }, { 1, 8000, 32000, F::F32 } },
            InputStreamConfig { 1, 32000, F::F32 } },
        { "a 48 kHz range beats a better one without it",
            { { 1, 8000, 48000, F::U8 }, { 2, 96000, 192000, F::F32 } }, InputStreamConfig { 1, 48000, F::U8 } },
        { "unreadable formats are skipped", { { 2, 8000, 48000, F::Other }, { 1, 8000, 48000, F::I8 } },
            InputStreamConfig { 1, 48000, F::I8 } },
        { "nothing readable", { { 2, 8000, 48000, F::Other } }, std::nullopt },
        { "equal ranges: the later wins", { { 1, 8000, 48000, F::F32 }, { 1, 16000, 48000, F::F32 } },
            InputStreamConfig { 1, 48000, F::F32 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_stream_config(c.ranges), c.chosen) << c.name;
}

// ---- sample conversion ----

template<typename T>
float convert(SampleFormat format, T raw)
{
    // Eight bytes hold the widest format. The value is copied in as raw memory, the way a device
    // buffer would present it; the 24-bit formats are passed in a 32-bit integer.
    std::byte bytes[8] {};
    std::memcpy(bytes, &raw, sizeof raw);
    return sample_to_float(format, bytes);
}

// Signed values are divided by half their range, and unsigned ones first have their midpoint taken
// off, so both land in -1 to just under 1.
TEST(VoiceCapture, ConvertsEveryFormatToFloat)
{
    using F = SampleFormat;
    struct Case {
        const char* name;
        float got;
        float expected;
    };
    // For example, I16 16384 / 32768 is 0.5, U16 (49152 - 32768) / 32768 is 0.5, and I24 -4194304
    // / 8388608 is -0.5. These integers are fractions a float holds exactly, so the comparison
    // needs no tolerance.
    const Case cases[] = {
        { "i8 min", convert(F::I8, int8_t(-128)), -1.0f },
        { "i8 64", convert(F::I8, int8_t(64)), 0.5f },
        { "i16 min", convert(F::I16, int16_t(-32768)), -1.0f },
        { "i16 16384", convert(F::I16, int16_t(16384)), 0.5f },
        { "i24 in 32", convert(F::I24, int32_t(-4194304)), -0.5f },
        { "i32 min", convert(F::I32, int32_t(INT32_MIN)), -1.0f },
        { "i64 half", convert(F::I64, int64_t(1) << 62), 0.5f },
        { "u8 128 is zero", convert(F::U8, uint8_t(128)), 0.0f },
        { "u8 0", convert(F::U8, uint8_t(0)), -1.0f },
        { "u16 49152", convert(F::U16, uint16_t(49152)), 0.5f },
        { "u24 zero point", convert(F::U24, uint32_t(8388608)), 0.0f },
        { "u24 0", convert(F::U24, uint32_t(0)), -1.0f },
        { "u32 0", convert(F::U32, uint32_t(0)), -1.0f },
        { "u32 zero point", convert(F::U32, uint32_t(0x80000000u)), 0.0f },
        { "u64 0", convert(F::U64, uint64_t(0)), -1.0f },
        { "u64 three quarters", convert(F::U64, uint64_t(0xC000000000000000u)), 0.5f },
        { "f32", convert(F::F32, 0.25f), 0.25f },
        { "f64 rounded", convert(F::F64, 0.1), 0.1f },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
}

// ---- the capture callback ----

struct CallbackFixture {
    // Wires a callback state to objects the fixture owns, with no device and no encoder thread.
    // The state keeps pointers to the fixture's own members, so a fixture must stay where it was
    // built.
    explicit CallbackFixture(uint16_t channels, size_t ring_slots = 64, float gain = 1, bool transmitting = true)
        : ring(audio::make_spsc_ring<CapturedSample>(ring_slots))
    {
        shared.gain = gain;
        // The word holds the talk spurt, here 7, together with the transmit flag. Without the flag
        // the spurt is still there but no samples are queued.
        transmit = transmitting ? (TRANSMIT_BIT | 7) : 7;
        state.shared = &shared;
        state.transmit = &transmit;
        // The producer end moves to the callback, while the consumer end stays in `ring` for
        // drained() and the tests to pop from.
        state.ring = std::move(ring.producer);
        state.encoder_wake = &wake;
        state.channels = channels;
        state.format = SampleFormat::F32;
    }
    // The vector is taken by value and lives until the callback returns, which is as long as the
    // byte span over it is used.
    void feed(std::vector<float> samples) { capture_callback(state, std::as_bytes(std::span(samples))); }
    // Empties the ring and checks on the way that the samples carry spurt 7, the number put into
    // `transmit`.
    std::vector<float> drained()
    {
        std::vector<float> out;
        while (auto sample = ring.consumer.pop()) {
            EXPECT_EQ(sample->talk_spurt, 7u);
            out.push_back(sample->sample);
        }
        return out;
    }

    VoiceCaptureShared shared;
    std::atomic<uint64_t> transmit;
    Parker wake;
    audio::SpscRing<CapturedSample> ring;
    // Declared last and so destroyed first, before the shared data, the transmit word and the
    // parker it points to.
    CaptureCallbackState state;
};

// A frame is averaged to mono, multiplied by the gain and clamped to -1..1; the level is the
// largest magnitude after that. The level is measured whether or not the samples are sent.
TEST(VoiceCapture, CallbackDownmixesClampsAndMeters)
{
    struct Case {
        const char* name;
        uint16_t channels;
        float gain;
        bool transmitting;
        std::vector<float> buffer;
        std::vector<float> pushed;
        float level;
    };
    float const nan = std::numeric_limits<float>::quiet_NaN();
    // In the first row (0.2 + 0.4) / 2 is 0.3 and (-0.5 - 0.3) / 2 is -0.4; the fifth sample is
    // half a frame and is dropped. With gain 2, an average of 0.75 becomes 1.5 and is clamped to
    // 1. A NaN is queued as 0, so it does not reach the encoder.
    const Case cases[] = {
        { "stereo of 5 samples gives two frames", 2, 1, true, { 0.2f, 0.4f, -0.5f, -0.3f, 0.9f }, { 0.3f, -0.4f },
            0.4f },
        { "one sample on a stereo stream", 2, 1, true, { 0.7f }, {}, 0 },
        { "gain 2 clamps to 1", 2, 2, true, { 0.75f, 0.75f }, { 1.0f }, 1.0f },
        { "opposite channels cancel", 2, 2, true, { 0.5f, -0.5f }, { 0.0f }, 0 },
        { "negative clamp", 1, 4, true, { -0.5f, 0.1f }, { -1.0f, 0.4f }, 1.0f },
        { "not transmitting still meters", 1, 1, false, { 0.25f, -0.6f }, {}, 0.6f },
        { "a NaN is never the peak", 1, 1, true, { nan, 0.2f }, { 0.0f, 0.2f }, 0.2f },
        { "no channels counts as mono", 0, 1, true, { 0.1f, 0.2f }, { 0.1f, 0.2f }, 0.2f },
    };
    for (const Case& c : cases) {
        CallbackFixture fixture(c.channels, 64, c.gain, c.transmitting);
        // Starts from a level that no row expects. A row expecting 0 then proves that the callback
        // wrote the level, even when the buffer held no whole frame.
        fixture.shared.level = 0.99f;
        fixture.feed(c.buffer);
        std::vector<float> const pushed = fixture.drained();
        // Stops the test on a wrong count, since the loop below indexes the expected values by the
        // number pushed.
        ASSERT_EQ(pushed.size(), c.pushed.size()) << c.name;
        for (size_t i = 0; i < pushed.size(); ++i)
            EXPECT_FLOAT_EQ(pushed[i], c.pushed[i]) << c.name << " sample " << i;
        EXPECT_FLOAT_EQ(fixture.shared.level.load(), c.level) << c.name;
        // Samples held back because the pilot is not transmitting do not count as overruns; those
        // stand for a full ring.
        EXPECT_EQ(fixture.shared.overruns.load(), 0u) << c.name;
    }
}

// The ring has 4 slots. Of six samples four fit and two are counted as overruns; one pop frees a
// slot, so of the next two one fits and the count reaches 3. Full means the new sample is lost,
// unlike VoiceQueue below, which gives up its oldest.
TEST(VoiceCapture, FullRingCountsOverrunsAndResumesAfterAPop)
{
    CallbackFixture fixture(1, 4);
    fixture.feed({ 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f });
    EXPECT_EQ(fixture.shared.overruns.load(), 2u);
    ASSERT_TRUE(fixture.ring.consumer.pop());
    fixture.feed({ 0.2f, 0.2f });
    EXPECT_EQ(fixture.shared.overruns.load(), 3u);
    EXPECT_EQ(fixture.drained().size(), 4u);
}

TEST(VoiceCapture, SixteenBitStereoIsMixedFromItsOwnFormat)
{
    CallbackFixture fixture(2);
    // The fixture sets F32, so the format is replaced before the callback first sees the bytes.
    fixture.state.format = SampleFormat::I16;
    // (16384 + 0) / 2 is 8192, which is 0.25 of full scale; two samples of -32768 average to -1
    // without wrapping. The lone 5 is half a frame and yields nothing.
    std::vector<int16_t> const samples { 16384, 0, -32768, -32768, 5 };
    capture_callback(fixture.state, std::as_bytes(std::span(samples)));
    std::vector<float> const pushed = fixture.drained();
    ASSERT_EQ(pushed.size(), 2u);
    EXPECT_FLOAT_EQ(pushed[0], 0.25f);
    EXPECT_FLOAT_EQ(pushed[1], -1.0f);
}

// ---- the queue ----

TEST(VoiceQueue, DropsTheOldestWhenFullAndRefusesWhenClosed)
{
    // Pushing 3 into a queue of two drops 1 and says so in its result. Closing refuses new entries
    // but keeps those already queued, so 2 and 3 still come out before pop gives nothing.
    VoiceQueue<int> queue(2);
    EXPECT_EQ(queue.push(1), VoicePush::Queued);
    EXPECT_EQ(queue.push(2), VoicePush::Queued);
    EXPECT_EQ(queue.push(3), VoicePush::QueuedDroppedOldest);
    queue.close();
    EXPECT_EQ(queue.push(4), VoicePush::Closed);
    EXPECT_EQ(queue.pop(), 2);
    EXPECT_EQ(queue.pop(), 3);
    EXPECT_EQ(queue.pop(), std::nullopt);
}

// An unpark with nobody parked is remembered, so a wake sent just before the encoder goes to sleep
// is not lost. The time limits tell a real wake from a timeout: a park that ran its full 5 seconds
// would miss either bound.
TEST(VoiceParker, AnEarlierUnparkEndsTheNextParkAtOnce)
{
    Parker parker;
    parker.unpark();
    auto const start = std::chrono::steady_clock::now();
    parker.park_for(5s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    std::thread waker([&] {
        std::this_thread::sleep_for(20ms);
        parker.unpark();
    });
    parker.park_for(5s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // The thread refers to the local parker and must end before that goes out of scope.
    waker.join();
}

// ---- starting, status and the device list ----

TEST(VoiceMedia, MissingDeviceStillListensWithTheReason)
{
    FakeCaptureHost host;
    host.devices = { { "mic", "Mic" } };
    struct Case {
        const char* name;
        std::optional<std::string> device;
        std::optional<size_t> default_index;
        FakeDeviceSpec spec;
        std::string error;
    };
    FakeDeviceSpec const plain { "mic", "Mic" };
    FakeDeviceSpec no_pcm = plain;
    no_pcm.ranges = { { 2, 8000, 48000, SampleFormat::Other } };
    FakeDeviceSpec refuses = plain;
    refuses.fail_open = true;
    FakeDeviceSpec will_not_start = plain;
    will_not_start.fail_start = true;
    // Each row fails at a different stage. "fake:usb" is a well-formed id that is not in the list,
    // while "bogus" cannot be read as an id at all. The rows without a device ask for the default,
    // which the third row takes away.
    const Case cases[] = {
        { "absent device", "fake:usb", 0, plain, "voice input device fake:usb is not available" },
        { "unreadable id", "bogus", 0, plain, "parsing voice input device id" },
        { "no default", std::nullopt, std::nullopt, plain, "no default voice input device is available" },
        { "no PCM format", std::nullopt, 0, no_pcm, "voice input device has no PCM input format" },
        { "open refused", std::nullopt, 0, refuses, "fake device refused to open" },
        { "start refused", std::nullopt, 0, will_not_start, "starting voice input stream" },
    };
    for (const Case& c : cases) {
        host.devices = { c.spec };
        host.default_index = c.default_index;
        VoiceCaptureConfig config;
        config.input_device = c.device;
        auto media = start_voice_capture(config, host);
        // Starting succeeds in each row, since a pilot with no usable microphone must still hear
        // the others. The failure shows in the status alone.
        ASSERT_TRUE(media) << c.name << ": " << media.error().one_line();
        VoiceStatus const status = voice_status(**media);
        EXPECT_FALSE(status.capture_live) << c.name;
        EXPECT_EQ(status.capture_device, std::nullopt) << c.name;
        EXPECT_EQ(status.capture_error, c.error) << c.name;
    }
}

// Follows one stream through its life: opened on the named device, fed, ended by a device error
// and closed when the media is dropped.
TEST(VoiceMedia, CapturesFromTheChosenDeviceAndStopsOnDrop)
{
    FakeCaptureHost host;
    host.devices = { { "a", "A" }, { "b", "B", { { 2, 44100, 48000, SampleFormat::I16 } } } };
    VoiceCaptureConfig config;
    // Ids carry the host's prefix, so the device listed as "b" is asked for as "fake:b".
    config.input_device = "fake:b";
    auto media = start_voice_capture(config, host);
    ASSERT_TRUE(media);
    ASSERT_TRUE(host.last_stream);
    EXPECT_EQ(host.last_stream->config, (InputStreamConfig { 2, 48000, SampleFormat::I16 }));
    VoiceStatus status = voice_status(**media);
    EXPECT_TRUE(status.capture_live);
    EXPECT_EQ(status.capture_device, "fake:b");

    // A gain changed while capture runs is held to the same 0..=4 as in the configuration.
    EXPECT_FALSE(set_microphone_gain(**media, 4.5f));
    EXPECT_TRUE(set_microphone_gain(**media, 2));
    // 8192 / 32768 is 0.25, and gain 2 makes it 0.5, so the new gain reaches a stream that is
    // already open.
    std::vector<int16_t> const samples { 8192, 8192 };
    host.last_stream->on_data(std::as_bytes(std::span(samples)));
    EXPECT_FLOAT_EQ(voice_status(**media).level, 0.5f);

    // An error from the device takes capture from live to stopped and keeps the device's own words
    // as the reason.
    host.last_stream->on_error("device unplugged");
    status = voice_status(**media);
    EXPECT_FALSE(status.capture_live);
    EXPECT_EQ(status.capture_error, "device unplugged");

    auto record = host.last_stream;
    // Resets the media held inside the result, not the result itself. The stream's record was
    // taken beforehand, to be looked at after the drop.
    media->reset();
    EXPECT_TRUE(record->closed);
}

TEST(VoiceMedia, FullReceivedQueueDropsItsOldest)
{
    FakeCaptureHost host;
    VoiceCaptureConfig config;
    config.jitter_max = 3;
    config.jitter_target = 1;
    auto media = start_voice_capture(config, host);
    ASSERT_TRUE(media);
    // The bound follows from the jitter settings: a maximum of 3 gives 15 here.
    EXPECT_EQ((**media).received->bound(), 15u);
    // A queue the playout thread does not drain, so that it fills.
    (**media).received = std::make_shared<ReceivedVoiceQueue>(15);
    // Sixteen packets go into 15 places, so sequence 0 is dropped and 1 becomes the oldest.
    // Submitting still returns true for the packet that pushed it out; false is kept for a closed
    // queue.
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_TRUE(submit_received_voice(**media, net::VoiceServerPacket { .sequence = i }));
    EXPECT_EQ(voice_status(**media).received_dropped, 1u);
    EXPECT_EQ((**media).received->pop()->sequence, 1u);
    (**media).received->close();
    EXPECT_FALSE(submit_received_voice(**media, {}));
}

TEST(VoiceMedia, CountsPacketsFromUnattachedSenders)
{
    FakeCaptureHost host;
    auto media = start_voice_capture({}, host);
    ASSERT_TRUE(media);
    EXPECT_TRUE(submit_received_voice(**media, net::VoiceServerPacket { .sender = 9 }));
    // Another thread takes the packet from the queue and counts it, so the count appears some time
    // after submitting. The test polls until it does, for two seconds at most.
    auto const deadline = std::chrono::steady_clock::now() + 2s;
    while (voice_status(**media).unknown_sender == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(voice_status(**media).unknown_sender, 1u);
}

// Names are ordered without regard to case: plain byte order would put "Mic" before "b". "Mic" and
// "mic" then tie and are settled by id, 1 before 2.
TEST(VoiceInputDevices, SortedByNameThenId)
{
    FakeCaptureHost host;
    host.devices = { { "3", "b" }, { "2", "mic" }, { "1", "Mic" }, { "0", "A" } };
    // The index refers to the host's own order, where 1 is "mic". The default mark must follow
    // that device through the sorting to the last row.
    host.default_index = 1;
    auto rows = list_voice_input_devices(host);
    ASSERT_TRUE(rows);
    std::vector<VoiceInputDevice> const expected {
        { "fake:0", "A", false },
        { "fake:3", "b", false },
        { "fake:1", "Mic", false },
        { "fake:2", "mic", true },
    };
    EXPECT_EQ(*rows, expected);

    // A host with no devices gives an empty list, whereas a failed enumeration gives an error. The
    // default index left over from above does no harm to an empty list.
    host.devices.clear();
    EXPECT_EQ(list_voice_input_devices(host)->size(), 0u);
    host.enumeration_fails = true;
    auto failed = list_voice_input_devices(host);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().one_line(), "enumerating voice input devices: fake enumeration failure");
}

TEST(VoiceInputDevices, SdlDummyDriverListsWithoutFailing)
{
    // Set before the host is made, because SDL picks its audio driver when audio is initialised.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto host = sdl_capture_host();
    auto rows = list_voice_input_devices(*host);
    EXPECT_TRUE(rows) << rows.error().one_line();
    // Without a microphone, voice still starts and listens.
    auto media = start_voice_capture({}, *host);
    ASSERT_TRUE(media);
    // Accepts either outcome, but not a third one in which capture is off and no reason is given.
    EXPECT_TRUE(voice_status(**media).capture_live || voice_status(**media).capture_error);
}

// A microphone pulled out while it captures ends capture for good, with the
// reason; the removal of an output device, or of another capture device,
// leaves it alone. SDL numbers the devices it opens itself, so the removal
// is told for every number a test process can have given out.
TEST(VoiceInputDevices, AnSdlMicrophoneRemovedWhileCapturingEndsCaptureWithTheReason)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto host = sdl_capture_host();
    auto media = start_voice_capture({}, *host);
    ASSERT_TRUE(media);
    VoiceStatus status = voice_status(**media);
    ASSERT_TRUE(status.capture_live) << status.capture_error.value_or("no capture error");
    ASSERT_TRUE(status.capture_device);
    // The removal message quotes the bare device name, so the "sdl:" prefix of the id is cut off.
    std::string const device_name = status.capture_device->substr(std::string_view("sdl:").size());

    // Puts made-up removal events on SDL's queue, one per device number from `from` to `to`. SDL
    // uses the same event type for both directions and tells them apart by iscapture.
    auto const remove = [](bool capture, SDL_AudioDeviceID from, SDL_AudioDeviceID to) {
        for (SDL_AudioDeviceID id = from; id <= to; ++id) {
            SDL_Event event {};
            event.adevice.type = SDL_AUDIODEVICEREMOVED;
            event.adevice.which = id;
            event.adevice.iscapture = capture ? 1 : 0;
            SDL_PushEvent(&event);
        }
    };
    // These numbers take in the microphone's own, so what spares it is the direction flag.
    remove(false, 1, 64);
    status = voice_status(**media);
    EXPECT_TRUE(status.capture_live) << "an output device went";
    EXPECT_EQ(status.capture_error, std::nullopt);

    // The same 64 numbers again as capture devices. At least one must be the open microphone, and
    // the numbers that are not must neither clear nor replace the reason.
    remove(true, 1, 64);
    status = voice_status(**media);
    EXPECT_FALSE(status.capture_live);
    EXPECT_EQ(status.capture_error, "voice input device \"" + device_name + "\" was removed");
    // The events pushed above may still be queued, and SDL's queue is shared by the whole process,
    // so they are cleared before another test can meet them.
    SDL_FlushEvent(SDL_AUDIODEVICEREMOVED);
}

} // namespace
} // namespace tervanix::client::voice
