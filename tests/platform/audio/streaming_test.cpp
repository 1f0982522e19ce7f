/*
 * Plays WAV files through streaming sounds, whose decoder runs apart from the render calls and
 * fills a buffer ahead of them. The fixture's stream opens a file, keeps a probe on the buffer and
 * hands the sound to the mixer; render_stream then waits on that probe before each block, so the
 * output can be compared frame by frame. After a seek the length of the gap depends on timing, and
 * render_after_gap skips it.
 */
#include "platform/audio/streaming_sound.h"
#include "tests/platform/audio/mixer_test_support.h"
#include "tests/support/wav_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace tervanix::audio::tests {
namespace {

constexpr size_t block = 128;

// A stereo file whose frame k holds (k / 1000, -k / 1000).
std::filesystem::path ramp_file(std::string const& name, size_t frames, uint32_t sample_rate = rate)
{
    std::vector<float> samples;
    for (size_t k = 0; k < frames; ++k) {
        samples.push_back(static_cast<float>(k) / 1000.0f);
        samples.push_back(-static_cast<float>(k) / 1000.0f);
    }
    return tervanix::test::write_wav_file(name, sample_rate, 2, samples);
}

class StreamingTest : public ::testing::Test {
protected:
    std::unique_ptr<Mixer> mixer = Mixer::create_offline(rate, {});
    StreamProbe probe;

    // Opens the file, builds the streaming sound and plays it on the main track. The fixture holds
    // one probe, so render_stream waits for the stream started last.
    SoundHandle stream(std::filesystem::path const& path, StreamingSoundSettings const& settings,
        PlaySettings const& play = {})
    {
        auto reader = SoundFileReader::open(path);
        EXPECT_TRUE(reader.has_value());
        auto sound = StreamingSound::create(std::move(*reader), settings);
        EXPECT_TRUE(sound.has_value());
        // Taken before the sound moves into the mixer, since the test cannot reach it afterwards.
        probe = (*sound)->probe();
        auto handle = mixer->play(mixer->main_track(), std::move(*sound), play);
        EXPECT_TRUE(handle.has_value());
        return *handle;
    }

    // Renders block by block, letting the decoder catch up before each block.
    std::vector<Frame> render_stream(size_t frames)
    {
        std::vector<Frame> out(frames);
        for (size_t done = 0; done < frames; done += block) {
            // The deadline starts anew for each block. If the decoder does not deliver within 5
            // seconds, the block is rendered anyway and the test fails on its values instead of
            // hanging.
            auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!probe.ready(block + 2) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            // The last piece may be shorter than a block: 1000 frames are seven blocks and 104
            // frames.
            mixer->render(std::span<Frame>(out).subspan(done, std::min(block, frames - done)));
        }
        return out;
    }

    // Renders until `frames` frames were heard after a seek. Until the decoder
    // has caught up the stream may starve: it plays silence and its time
    // stands still, so the frames heard continue each other.
    std::vector<Frame> render_after_gap(size_t frames)
    {
        std::vector<Frame> heard;
        // Silence is told from sound by a left value of 0, so the frames expected after a seek
        // must not be 0 themselves; frame 0 of a ramp would be skipped. The limit of 100 blocks
        // ends the loop if the stream stays silent.
        for (int blocks = 0; blocks < 100 && heard.size() < frames; ++blocks) {
            for (auto const& frame : render_stream(block))
                if (frame.left != 0 && heard.size() < frames)
                    heard.push_back(frame);
        }
        // Fills up with silent frames if too few were heard, so the callers can index the result
        // and fail on the value.
        heard.resize(frames);
        return heard;
    }
};

TEST_F(StreamingTest, LoopingStreamWraps)
{
    // Starts at file frame 600 of 1000, so output frame 400 is the first to wrap to file frame 0.
    auto sound = stream(ramp_file("loop.wav", 1000), { .start_position_s = 600.0 / rate, .looping = true });
    auto out = render_stream(2560);
    for (size_t k = 0; k < out.size(); ++k) {
        float const expected = static_cast<float>((600 + k) % 1000) / 1000.0f;
        ASSERT_FLOAT_EQ(out[k].left, expected) << k;
        ASSERT_FLOAT_EQ(out[k].right, -expected) << k;
    }
    // The position wraps with the loop: 3160 % 1000 is file frame 160.
    EXPECT_NEAR(sound.position(), ((600 + 2560) % 1000) / double(rate), 1e-9);
    EXPECT_EQ(sound.state(), PlaybackState::playing);
}

TEST_F(StreamingTest, SeekMovesPlaybackAndPosition)
{
    auto sound = stream(ramp_file("seek.wav", 5000), { .looping = true });
    render_stream(256);
    sound.seek(3000.0 / rate);
    // Right after a seek the decoder catches up: silence, and the position
    // stays at the target meanwhile. Then playback goes on from the target.
    auto out = render_after_gap(256);
    // File frame 3000 holds 3.0. Frame 255 has to be 3.255, which shows that nothing was lost
    // while the decoder caught up.
    EXPECT_FLOAT_EQ(out[0].left, 3.0f);
    EXPECT_FLOAT_EQ(out[255].left, 3.255f);
    // A seek past the end wraps on a looping stream.
    sound.seek(6000.0 / rate);
    // 6000 % 5000 is file frame 1000, which holds 1.0.
    out = render_after_gap(128);
    EXPECT_FLOAT_EQ(out[0].left, 1.0f);
    EXPECT_FLOAT_EQ(out[127].left, 1.127f);
}

TEST_F(StreamingTest, StreamWithoutLoopEnds)
{
    auto sound = stream(ramp_file("once.wav", 500), {});
    // The file ends at frame 500, inside the fourth block; the rest of that block and the two
    // after it are silent.
    auto out = render_stream(768);
    for (size_t k = 0; k < 500; ++k)
        ASSERT_FLOAT_EQ(out[k].left, static_cast<float>(k) / 1000.0f) << k;
    EXPECT_EQ(out[600].left, 0.0f);
    EXPECT_EQ(sound.state(), PlaybackState::stopped);
}

TEST_F(StreamingTest, OtherFileRatesAreResampled)
{
    // 24000 Hz against 48000 advances half a file frame per output frame, hence k / 2000. Only 500
    // of the 2000 file frames are used, so the loop does not come into play.
    stream(ramp_file("half.wav", 2000, 24000), { .looping = true });
    auto out = render_stream(1000);
    for (size_t k = 0; k < 1000; ++k)
        ASSERT_NEAR(out[k].left, static_cast<float>(k) / 2000.0f, 1e-5f) << k;
}

TEST_F(StreamingTest, FadeInAndCrossfade)
{
    auto first = stream(ramp_file("cross-a.wav", 4000), { .looping = true });
    render_stream(256);
    auto second = stream(ramp_file("cross-b.wav", 4000), { .looping = true }, { .fade_in_s = 0.010 });
    first.stop(Tween { 0.010 });
    auto out = render_stream(1024);
    for (size_t k = 0; k < 1024; ++k) {
        float const t = std::min(1.0f, static_cast<float>(k) / tween_frames);
        // The first stream has already played 256 frames and goes on from there, while the second
        // starts at 0. At k = 240 the sum is 0.496 * 0.5 + 0.24 * 0.5 = 0.368.
        float const old_value = static_cast<float>(256 + k) / 1000.0f;
        float const new_value = static_cast<float>(k) / 1000.0f;
        ASSERT_NEAR(out[k].left, old_value * (1 - t) + new_value * t, 1e-4f) << k;
    }
    EXPECT_EQ(first.state(), PlaybackState::stopped);
}

TEST_F(StreamingTest, DecoderFailureIsReported)
{
    auto path = ramp_file("truncated.wav", 200000);
    auto reader = SoundFileReader::open(path);
    ASSERT_TRUE(reader.has_value());
    // A small buffer keeps the decoder near the start of the 200000 frames, so most of the file is
    // still unread when it is cut.
    auto sound = StreamingSound::create(std::move(*reader), { .looping = true, .buffer_frames = 1024 });
    ASSERT_TRUE(sound.has_value());
    probe = (*sound)->probe();
    auto handle = *mixer->play(mixer->main_track(), std::move(*sound), {});
    // The decoder stops once its 1024 frames are buffered; then the file loses its data.
    render_stream(block);
    std::filesystem::resize_file(path, 44);
    // The buffered frames still play after the cut, so the error shows up only once the decoder
    // needs more data. The loop stops at the first error.
    for (int i = 0; i < 200 && !handle.error(); ++i)
        render_stream(1024);
    ASSERT_TRUE(handle.error().has_value());
    // The frame number depends on how far the decoder had read, so only the fixed part of the text
    // is compared.
    EXPECT_NE(handle.error()->find("the file ended at frame"), std::string::npos) << *handle.error();
}

TEST(StreamingSound, RefusesAnEmptyFile)
{
    auto path = tervanix::test::write_wav_file("empty.wav", rate, 1, {});
    auto reader = SoundFileReader::open(path);
    ASSERT_TRUE(reader.has_value());
    // The file itself opens without error; it is create that refuses it, since there is no frame
    // to play or loop over.
    EXPECT_FALSE(StreamingSound::create(std::move(*reader), {}).has_value());
}

} // namespace
} // namespace tervanix::audio::tests
